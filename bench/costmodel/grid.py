#!/usr/bin/env python3
"""The cost model's piece count against the best piece count: codes 15 and 25 on the genome
and the King James text (tools/make_texts.py), m = 16 and 32, k = 1 to 4.

Every cell is one -r -2 run (one pass for each r from 1 to k + 1) over 100 distinct patterns
cut from the text, timed cold (each pattern searched once per pass; the per-pattern times
of the records), repeated --rounds times in separate processes; a pass's figure is the median
over the rounds of its mean per pattern.  The models' choices come from one run each over the
same list, for every -r value given with --models (default 0; the published models read the
first pattern only, the calibrated one up to 128 patterns of the list); --extra adds options
to those runs (e.g. --extra=--cost-model=statistic).

With --separate every r of a cell is a process of its own (-r R), as a user's run of one
piece count is and as the peers table times them: no pass runs after another pass has
brought the index and the text into the caches.  The raw figures then also hold each
pass's index points and candidates (nodes_visited, checked), per pattern.

  python3 -m bench.costmodel.grid [--build DIR] [--exe PATH] [--cpu LIST] [--rounds N]
                                  [--separate] [--models LIST] [--extra OPTIONS]
                                  [--times GRID_JSON] [--out DIR] [--update]

The table goes to the fresh results folder (results/DATE-costmodel-grid/) and, with --update,
to bench/costmodel/results/grid.md (grid-separate.md with --separate); the raw figures to
grid.json (grid-separate.json) beside it.
"""
import json
import os

from bench import benchlib
from bench.benchlib import log, median

HERE = os.path.dirname(os.path.abspath(__file__))

CODES = (15, 25)
LENGTHS = (16, 32)
KS = (1, 2, 3, 4)
PATTERNS = 100
TARGET = 1.2


def main():
    ap = benchlib.parser(__doc__)
    ap.add_argument("--rounds", type=int, default=3, help="rounds of every cell (default 3)")
    ap.add_argument("--models", default="0",
                    help="comma list of -r values whose choice is reported (default 0)")
    ap.add_argument("--texts", default="genome,kjv", help="comma list of texts")
    ap.add_argument("--codes", default=",".join(map(str, CODES)),
                    help="comma list of codes (default %s)" % ",".join(map(str, CODES)))
    ap.add_argument("--extra", default="", help="options added to the model runs")
    ap.add_argument("--separate", action="store_true",
                    help="each r in a process of its own instead of one -r -2 run a cell")
    ap.add_argument("--times", metavar="GRID_JSON",
                    help="take the times by r from an earlier run's grid.json (no sweeps)")
    args = ap.parse_args()
    setup = benchlib.Setup(args, "costmodel-grid")
    setup.check_exe()
    texts = benchlib.debian_texts(setup.data)
    labels = [t.strip() for t in args.texts.split(",") if t.strip()]
    models = [int(v) for v in args.models.split(",") if v.strip()]
    extra = args.extra.split()
    codes = [int(v) for v in args.codes.split(",") if v.strip()]
    cells = [(label, code, m, k) for label in labels for code in codes for m in LENGTHS
             for k in KS]
    samples = {cell: [] for cell in cells}
    counts = {cell: {} for cell in cells}  # r: (index points, candidates) per pattern

    def pats(label, m):
        return benchlib.patterns(setup, label, texts[label], m, PATTERNS)

    def sweep(item, cpu):
        cell, _ = item
        label, code, m, k = cell
        res, passes = benchlib.approxbench(setup, cpu, code, texts[label], pats(label, m),
                                           k=k, r=-2)
        if not res.ok:
            log("failed %r: %s" % (cell, res.stderr.strip()[-300:]))
            return
        samples[cell].append({p["r"]: p["search_ns_sum"] / p["np"] for p in passes})

    def sweep_one(item, cpu):
        cell, r, rnd = item
        label, code, m, k = cell
        res, passes = benchlib.approxbench(setup, cpu, code, texts[label], pats(label, m),
                                           k=k, r=r)
        if not res.ok or len(passes) != 1:
            log("failed %r r=%d: %s" % (cell, r, res.stderr.strip()[-300:]))
            return
        p = passes[0]
        while len(samples[cell]) <= rnd:
            samples[cell].append({})
        samples[cell][rnd][r] = p["search_ns_sum"] / p["np"]
        counts[cell][r] = ((p.get("nodes_visited") or 0) / p["np"],
                           (p.get("checked") or 0) / p["np"])

    if args.times:
        for entry in json.load(open(args.times)):
            cell = (entry["text"], entry["code"], entry["m"], entry["k"])
            if cell in samples:
                samples[cell].append({int(r): t for r, t in entry["ns_by_r"].items()})
                counts[cell].update({int(r): tuple(c) for r, c in
                                     entry.get("counts_by_r", {}).items()})
    elif args.separate:
        work = [(cell, r, rnd) for rnd in range(args.rounds) for cell in cells
                for r in range(1, cell[3] + 2)]
        benchlib.parallel(work, setup.cpus, sweep_one)
    else:
        work = [(cell, rnd) for rnd in range(args.rounds) for cell in cells]
        benchlib.parallel(work, setup.cpus, sweep)

    choices = {}

    def choose(item, cpu):
        cell, mode = item
        label, code, m, k = cell
        res, passes = benchlib.approxbench(setup, cpu, code, texts[label], pats(label, m), k=k,
                                           r=mode, extra=extra)
        choices[(cell, mode)] = passes[0]["r"] if res.ok and passes else None

    benchlib.parallel([(cell, mode) for cell in cells for mode in models], setup.cpus, choose,
                      "model runs")

    raw, lines = [], []
    lines.append("# The cost model's r against the best r (codes 15 and 25)")
    lines.append("")
    lines.append("`python3 -m bench.costmodel.grid%s` (%s): %s." % (
        " --separate" if args.separate else "",
        "the times by r of an earlier run, %s" % os.path.basename(args.times) if args.times
        else "%d rounds" % args.rounds, setup.describe()))
    lines.append("Cold: %d distinct patterns cut from the text, each searched once per pass%s; "
                 "mean per pattern (µs), median over the rounds. Ratio: the time at the "
                 "model's r over the best r's time (target ≤ %.1f)." % (
                     PATTERNS, ", every r in a process of its own" if args.separate
                     else ", one -r -2 run a cell", TARGET))
    lines.append("")
    head = "| text | code | m | k | µs by r = 1 .. k + 1 | best r |"
    rule = "|---|---:|---:|---:|---|---:|"
    for mode in models:
        head += " -r %d: r | ratio |" % mode
        rule += "---:|---:|"
    lines += [head, rule]
    worst = {mode: 0.0 for mode in models}
    for cell in cells:
        label, code, m, k = cell
        by_r = {}
        for r in range(1, k + 2):
            values = [s[r] for s in samples[cell] if r in s]
            if values:
                by_r[r] = median(values)
        if not by_r:
            continue
        best = min(by_r, key=by_r.get)
        row = "| %s | %d | %d | %d | %s | %d |" % (
            label, code, m, k, " / ".join("%.0f" % (by_r[r] / 1e3) for r in sorted(by_r)), best)
        entry = {"text": label, "code": code, "m": m, "k": k, "ns_by_r": by_r, "best": best,
                 "models": {}}
        if counts[cell]:
            entry["counts_by_r"] = counts[cell]
        for mode in models:
            r = choices.get((cell, mode))
            ratio = by_r[r] / by_r[best] if r in by_r else None
            entry["models"][mode] = {"r": r, "ratio": ratio}
            if ratio is not None:
                worst[mode] = max(worst[mode], ratio)
            row += " %s | %s |" % (r, "%.2f" % ratio if ratio is not None else "-")
        raw.append(entry)
        lines.append(row)
    lines.append("")
    for mode in models:
        lines.append("-r %d: worst ratio %.2f." % (mode, worst[mode]))
    table = "\n".join(lines) + "\n"
    name = "grid-separate" if args.separate else "grid"
    setup.write(name + ".md", table, os.path.join(HERE, "results", name + ".md"))
    with open(os.path.join(setup.out, name + ".json"), "w") as f:
        json.dump(raw, f, indent=1)
    print(table)


if __name__ == "__main__":
    main()
