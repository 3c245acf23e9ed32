#!/usr/bin/env python3
"""Plots a sweep.csv of tools/sweep.py as PNG files (matplotlib, Debian's python3-matplotlib).

For every text and pattern length m:
  TEXT-mM-k.png  search time per pattern against k, one line per method; the partitioned
                 codes are drawn at their best piece count r for each k (dashed), and at the
                 cost model's choice when the sweep ran them with -r 0 (dotted)
  TEXT-mM-r.png  search time per pattern against r for the partitioned codes, one line per
                 code and k (only when the CSV has partitioned rows with several r)
The search time of a pass is the processor time of all its searches divided by the number
of patterns (and by the search repetitions -e).  A pass that took less than one clock tick
(10 ms) in all is drawn as a hollow marker at the height of one tick per pattern: its time
is below that.  The y axis is logarithmic when the times span more than a factor of 10.

Usage: plot.py SWEEP.csv [--out FOLDER]   (default: the folder of the CSV)
"""

import argparse
import csv
import os
import sys

TICK_SECONDS = 0.01  # approxbench reads processor time in ticks of 1/100 s

try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.lines import Line2D
except ImportError:
    # matplotlib comes from Debian's python3-matplotlib, which only the system Python sees.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != \
            os.path.realpath("/usr/bin/python3") and not os.environ.get("PLOT_REEXEC"):
        os.environ["PLOT_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    sys.exit("plot: matplotlib is missing; install it with: apt-get install -y "
             "python3-matplotlib")

PARTITIONED_CODES = {15, 16, 25, 26}

# One colour and marker per code, so that a method looks the same in every plot.
STYLE = {
    1: ("tab:blue", "o"), 2: ("tab:cyan", "o"), 3: ("tab:orange", "s"),
    4: ("tab:olive", "^"), 7: ("tab:gray", "v"),
    11: ("tab:green", "o"), 12: ("tab:green", "o"), 13: ("tab:green", "o"),
    14: ("tab:red", "^"), 15: ("tab:purple", "D"), 16: ("tab:pink", "D"),
    17: ("tab:brown", "v"),
    21: ("darkgreen", "s"), 22: ("darkgreen", "s"), 23: ("darkgreen", "s"),
    24: ("darkred", "^"), 25: ("indigo", "P"), 26: ("hotpink", "P"), 27: ("saddlebrown", "v"),
}


def number(word, kind=float):
    if word is None or word == "":
        return None
    try:
        return kind(word)
    except ValueError:
        return None


def load(path):
    rows = []
    with open(path, newline="") as f:
        for raw in csv.DictReader(f):
            row = dict(raw)
            for key in ("code", "m", "k", "r", "r_option", "np", "e", "search_ticks"):
                row[key] = number(raw.get(key), int)
            for key in ("search_s", "search_per_pattern_s", "index_s", "text_bytes"):
                row[key] = number(raw.get(key))
            if row["code"] is None or row["k"] is None or not row["np"]:
                continue
            rows.append(row)
    return rows


def per_pattern(row):
    """(seconds per pattern, below resolution?) of one pass."""
    e = row["e"] or 1
    floor = TICK_SECONDS / (row["np"] * e)
    if not row["search_ticks"]:
        return floor, True
    value = row["search_per_pattern_s"]
    if value is None:
        value = row["search_s"] / row["np"]
    return value, False


def group_key(row):
    return row["text"], row["m"]


def method_label(row):
    return row.get("method") or "code %d" % row["code"]


def style(code):
    return STYLE.get(code, ("black", "x"))


def draw_series(ax, xs, points, label, colour, marker, linestyle="-"):
    """points: list of (seconds, below) in the order of xs.  Measured points get filled
    markers, points below the clock tick hollow ones."""
    ys = [p[0] for p in points]
    filled = [i for i, p in enumerate(points) if not p[1]]
    ax.plot(xs, ys, linestyle=linestyle, color=colour, label=label, linewidth=1.6,
            marker=marker, markersize=6, markevery=filled if filled else [])
    hollow = [i for i, p in enumerate(points) if p[1]]
    if hollow:
        ax.plot([xs[i] for i in hollow], [ys[i] for i in hollow], linestyle="none",
                marker=marker, markersize=6, color=colour, markerfacecolor="white")


def finish_axes(ax, values, xlabel, integer_x):
    positive = [v for v in values if v > 0]
    if positive and max(positive) / min(positive) > 10:
        ax.set_yscale("log")
    ax.set_xlabel(xlabel)
    ax.set_ylabel("search time per pattern (seconds of processor time)")
    if integer_x:
        ax.xaxis.get_major_locator().set_params(integer=True)
    ax.grid(True, which="major", alpha=0.4)
    ax.grid(True, which="minor", alpha=0.12)


def legend_with_resolution(ax, any_below):
    handles, labels = ax.get_legend_handles_labels()
    if any_below:
        handles.append(Line2D([], [], marker="o", color="black", markerfacecolor="white",
                              linestyle="none"))
        labels.append("hollow: below the 10 ms clock tick (drawn at one tick)")
    ax.legend(handles, labels, fontsize=8, loc="upper left", bbox_to_anchor=(1.01, 1.0),
              borderaxespad=0.0, framealpha=0.9)


def title_of(rows):
    row = rows[0]
    title = row.get("title") or row["text"]
    return title, row["m"], row["np"]


def plot_k(rows, path):
    """Search time per pattern against k, one line per method."""
    fig, ax = plt.subplots(figsize=(12.5, 6), dpi=100)
    values, any_below = [], False
    by_code = {}
    for row in rows:
        by_code.setdefault(row["code"], []).append(row)
    for code in sorted(by_code):
        code_rows = by_code[code]
        label = method_label(code_rows[0])
        builds = sorted(r["index_s"] for r in code_rows if r["index_s"] is not None)
        if code >= 10 and builds:
            label += "; index %.2f s" % builds[len(builds) // 2]
        if code in PARTITIONED_CODES:
            series = [("best r", lambda r: r["r"] >= 1 and r["r_option"] not in (0, -1), "--"),
                      ("r by cost model", lambda r: r["r_option"] in (0, -1), ":")]
        else:
            series = [(None, lambda r: True, "-")]
        for suffix, keep, linestyle in series:
            best = {}
            for row in code_rows:
                if not keep(row):
                    continue
                point = per_pattern(row)
                k = row["k"]
                if k not in best or point[0] < best[k][0][0]:
                    best[k] = (point, row["r"])
            if not best:
                continue
            ks = sorted(best)
            points = [best[k][0] for k in ks]
            values += [p[0] for p in points]
            any_below |= any(p[1] for p in points)
            name = label if suffix is None else "%s, %s" % (label, suffix)
            colour, marker = style(code)
            draw_series(ax, ks, points, name, colour, marker, linestyle)
            if suffix == "best r":
                for k in ks:
                    ax.annotate("r=%d" % best[k][1], (k, best[k][0][0]), fontsize=7,
                                textcoords="offset points", xytext=(4, -10),
                                color=style(code)[0])
    title, m, np = title_of(rows)
    ax.set_title("%s\n%d patterns of %d characters cut from the text: search time against k"
                 % (title, np, m), fontsize=11)
    finish_axes(ax, values, "k (differences allowed)", True)
    legend_with_resolution(ax, any_below)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def plot_r(rows, path):
    """Search time per pattern against r for the partitioned codes, one line per code and k."""
    parted = [r for r in rows if r["code"] in PARTITIONED_CODES and r["r"] >= 1
              and r["r_option"] not in (0, -1)]
    if len({r["r"] for r in parted}) < 2:
        return False
    fig, ax = plt.subplots(figsize=(12.5, 6), dpi=100)
    values, any_below = [], False
    ks = sorted({r["k"] for r in parted})
    shades = plt.get_cmap("viridis")
    linestyles = ["-", "--", "-.", ":"]
    for ci, code in enumerate(sorted({r["code"] for r in parted})):
        for ki, k in enumerate(ks):
            sel = sorted((r for r in parted if r["code"] == code and r["k"] == k),
                         key=lambda r: r["r"])
            if len(sel) < 2:
                continue
            xs = [r["r"] for r in sel]
            points = [per_pattern(r) for r in sel]
            values += [p[0] for p in points]
            any_below |= any(p[1] for p in points)
            colour = shades(ki / max(1, len(ks) - 1) * 0.85)
            draw_series(ax, xs, points, "%s, k=%d" % (method_label(sel[0]), k), colour,
                        style(code)[1], linestyles[ci % 4])
    title, m, np = title_of(rows)
    ax.set_title("%s\n%d patterns of %d characters: partitioned search time against the "
                 "number of pieces r (r=1: whole pattern)" % (title, np, m), fontsize=11)
    finish_axes(ax, values, "r (pieces the pattern is cut into)", True)
    legend_with_resolution(ax, any_below)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)
    return True


def main(argv=None):
    parser = argparse.ArgumentParser(description="Plots the CSV of tools/sweep.py.")
    parser.add_argument("csv", help="sweep.csv")
    parser.add_argument("--out", help="folder for the PNG files (default: the CSV's folder)")
    args = parser.parse_args(argv)
    out = args.out or os.path.dirname(os.path.abspath(args.csv))
    os.makedirs(out, exist_ok=True)
    rows = load(args.csv)
    if not rows:
        sys.exit("plot: %s has no rows" % args.csv)
    groups = {}
    for row in rows:
        groups.setdefault(group_key(row), []).append(row)
    written = []
    for (text, m), group in sorted(groups.items(), key=lambda kv: (kv[0][0], kv[0][1] or 0)):
        base = os.path.join(out, "%s-m%s" % (text, m))
        plot_k(group, base + "-k.png")
        written.append(base + "-k.png")
        if plot_r(group, base + "-r.png"):
            written.append(base + "-r.png")
    for path in written:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
