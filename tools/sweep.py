#!/usr/bin/env python3
"""Runs approxbench over a grid of texts, codes, pattern lengths, k and r; writes a CSV.

One run of approxbench is made for every (text, pattern length m, code, r option, k),
with all patterns of the combination on standard input and -s 1 (no match lines).  The
output of a run is parsed into passes (one per summary line, so -r -2 gives k + 1 rows),
each written as one CSV row.  Failed runs (non-zero exit, or a time-out) are reported on
standard error and in the log with their command line; the sweep goes on.

Python 3 standard library only.  See tools/README.md for the columns and examples.
"""

import argparse
import csv
import math
import os
import shlex
import shutil
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from abcommon import (PARTITIONED_CODES, ParseError, csv_cell as _cell,  # noqa: E402
                      cut_patterns, index_kind, limit_problem, method_label as method_name,
                      parse_output, read_patterns as read_pattern_file, run_problem)


# ---------------------------------------------------------------------------------------
# CSV

CSV_COLUMNS = [
    "text", "title", "text_bytes", "code", "method", "m", "k", "r", "r_option", "np", "match",
    "index_s", "prep_s", "search_s", "search_per_pattern_s", "search_ticks", "e", "p", "i",
    "nodes_visited", "avg_depth", "checked", "index_bytes", "sigma", "model_cost", "wall_s",
    "patterns",
]


class CsvWriter:
    """Writes rows with CSV_COLUMNS; the header once, each row flushed at once so that an
    interrupted sweep leaves every finished row on disk.  Safe to call from threads."""

    def __init__(self, stream, header=True):
        self._stream = stream
        self._writer = csv.writer(stream, lineterminator="\n")
        if header:
            self._writer.writerow(CSV_COLUMNS)
        self._lock = threading.Lock()
        self.rows = 0

    def write(self, row):
        unknown = set(row) - set(CSV_COLUMNS)
        if unknown:
            raise KeyError("unknown CSV columns: %s" % ", ".join(sorted(unknown)))
        with self._lock:
            self._writer.writerow([_cell(row.get(c)) for c in CSV_COLUMNS])
            self._stream.flush()
            self.rows += 1


def pass_rows(parsed, text, title, text_bytes, m, r_option, i_reps, wall, patterns_name):
    """The CSV rows of one parsed run (one per pass)."""
    model = dict(parsed["model"])
    rows = []
    for p in parsed["passes"]:
        e = max(p["e"], 1)
        nodes = p["nodes_visited"]
        checked = p["checked"]
        rows.append({
            "text": text,
            "title": title,
            "text_bytes": text_bytes if text_bytes is not None else
            (parsed["text_bytes"] - 1 if parsed["text_bytes"] else None),
            "code": p["code"],
            "method": method_name(p["code"]),
            "m": m,
            "k": p["k"],
            "r": p["r"],
            "r_option": r_option,
            "np": p["np"],
            "match": p["match"],
            "index_s": p["index_s"],
            "prep_s": p["prep_s"],
            "search_s": p["search_s"],
            "search_per_pattern_s": p["search_s"] / p["np"] if p["np"] else None,
            "search_ticks": p["search_ticks"],
            "e": p["e"],
            "p": p["p"],
            "i": i_reps,
            # every search repetition prints its statistics line: report one repetition
            "nodes_visited": nodes / e if nodes is not None else None,
            "avg_depth": p["avg_depth"],
            "checked": checked / e if checked is not None else None,
            "index_bytes": parsed["index_bytes"],
            "sigma": parsed["sigma"],
            "model_cost": model.get(p["r"]),
            "wall_s": round(wall, 3),
            "patterns": patterns_name,
        })
    return rows


# ---------------------------------------------------------------------------------------
# Progress on standard error

def _clock(seconds):
    seconds = int(round(seconds))
    return "%d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60) \
        if seconds >= 3600 else "%d:%02d" % (seconds // 60, seconds % 60)


class Progress:
    def __init__(self, total, stream=None, log=None):
        self.total = total
        self.done = 0
        self.start = time.monotonic()
        self.stream = stream if stream is not None else sys.stderr
        self.log = log
        self.tty = self.stream.isatty()
        self.lock = threading.Lock()
        self._width = 0

    def _write(self, text, keep):
        if self.tty:
            text = text[:max(20, shutil.get_terminal_size().columns - 1)]  # one screen line
            pad = max(0, self._width - len(text))
            self.stream.write("\r" + text + " " * pad + ("\n" if keep else ""))
            self._width = 0 if keep else len(text)
        else:
            self.stream.write(text + "\n")
        self.stream.flush()

    def note(self, message):
        """A message that stays (failures, skips), also written to the log."""
        with self.lock:
            if self.tty and self._width:
                self.stream.write("\r" + " " * self._width + "\r")
                self._width = 0
            self.stream.write(message + "\n")
            self.stream.flush()
            if self.log:
                self.log.write(message + "\n")
                self.log.flush()

    def step(self, what, count=1):
        with self.lock:
            self.done += count
            elapsed = time.monotonic() - self.start
            left = elapsed / self.done * (self.total - self.done) if self.done else 0.0
            self._write("[%d/%d] %s  elapsed %s, left ~%s"
                        % (self.done, self.total, what, _clock(elapsed), _clock(left)),
                        keep=self.done == self.total)
            if self.log:
                self.log.write("[%d/%d] %s\n" % (self.done, self.total, what))
                self.log.flush()


# ---------------------------------------------------------------------------------------
# Runs

def build_command(binary, code, k, r_option, e, p, i, text_path):
    return [binary, "-s", "1", "-k", str(k), "-a", str(code), "-r", str(r_option),
            "-e", str(e), "-p", str(p), "-i", str(i), text_path]


def run_command(command, patterns_path, timeout):
    """Runs one command with the pattern list on standard input.
    Returns (exit status or None on time-out, stdout, stderr, wall seconds)."""
    start = time.monotonic()
    with open(patterns_path, "rb") as stdin:
        try:
            done = subprocess.run(command, stdin=stdin, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired as expired:
            out = expired.stdout or b""
            return None, out.decode("latin-1"), "timed out after %g s" % timeout, \
                time.monotonic() - start
    return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1"), \
        time.monotonic() - start


class Sweep:
    def __init__(self, args, writer, progress):
        self.args = args
        self.writer = writer
        self.progress = progress
        self.failures = 0
        self.skips = 0
        self.lock = threading.Lock()
        # (text, index kind) -> (index_bytes, sigma) from one unsilenced run without patterns
        self.index_sizes = {}

    def measure_index_size(self, text, text_path, code):
        """Runs code once with printing on and an empty pattern list: approxbench then
        prints only the index size lines (the sweep's own runs are silenced)."""
        command = [self.args.approxbench, "-a", str(code), text_path]
        what = "%s index size, %s" % (text, method_name(code))
        status, out, err, wall = run_command(command, os.devnull, self.args.timeout)
        if status != 0:
            self._fail(command, os.devnull, err if status is None else
                       "exit status %d: %s" % (status, err))
        else:
            try:
                parsed = parse_output(out)
                self.index_sizes[(text, index_kind(code))] = (parsed["index_bytes"],
                                                              parsed["sigma"])
            except ParseError as error:
                self._fail(command, os.devnull, "unreadable output: %s" % error)
        self.progress.step("%s  (%.1fs)" % (what, wall))

    def _fail(self, command, patterns_path, why):
        with self.lock:
            self.failures += 1
        self.progress.note("FAILED: %s < %s\n        %s"
                           % (shlex.join(command), patterns_path, why.strip() or "(no message)"))

    def _skip(self, what, why):
        with self.lock:
            self.skips += 1
        self.progress.step("%s  skipped: %s" % (what, why))

    def run_series(self, series):
        """Runs the k values of one (text, m, code, r option) in increasing order."""
        a = self.args
        text, title, text_path, text_bytes, m, code, r_option, ks, patterns_path = series
        stop_reason = None
        for index, k in enumerate(ks):
            what = "%s m=%d k=%d r=%d %s" % (text, m, k, r_option, method_name(code))
            if stop_reason:
                self._skip(what, stop_reason)
                continue
            problem = run_problem(code, r_option, m, k)
            if problem:
                self._skip(what, "outside the method's limits: " + problem)
                continue
            command = build_command(a.approxbench, code, k, r_option, a.e, a.p, a.i, text_path)
            status, out, err, wall = run_command(command, patterns_path, a.timeout)
            parsed = None
            if status == 0:
                try:
                    parsed = parse_output(out)
                except ParseError as error:
                    self._fail(command, patterns_path, "unreadable output: %s" % error)
            elif status is None:
                self._fail(command, patterns_path, err)
            else:
                self._fail(command, patterns_path, "exit status %d: %s" % (status, err))
            if parsed is not None and parsed["passes"]:
                parsed, wall, command = self._maybe_repeat(parsed, wall, command, code, k,
                                                           r_option, text_path, patterns_path)
                size, sigma = self.index_sizes.get((text, index_kind(code)), (None, None))
                for row in pass_rows(parsed, text, title, text_bytes, m, r_option, a.i, wall,
                                     os.path.basename(patterns_path)):
                    if row["index_bytes"] is None:
                        row["index_bytes"], row["sigma"] = size, sigma
                    self.writer.write(row)
            self.progress.step("%s  (%.1fs)" % (what, wall))
            if a.slow and wall > a.slow and index + 1 < len(ks):
                stop_reason = "k=%d took %.1f s (> --slow %g s)" % (k, wall, a.slow)
            if status is None:
                stop_reason = "k=%d timed out" % k

    def _maybe_repeat(self, parsed, wall, command, code, k, r_option, text_path, patterns_path):
        """Runs again with more search repetitions when the search time of a pass is below
        --min-ticks clock ticks and the run was cheap (--rerun-budget)."""
        a = self.args
        ticks = min(p["search_ticks"] for p in parsed["passes"])
        if a.min_ticks <= 0 or ticks >= a.min_ticks or a.e >= a.max_e:
            return parsed, wall, command
        e_new = a.max_e if ticks <= 0 else min(a.max_e, math.ceil(a.e * a.min_ticks / ticks))
        search_once = sum(p["search_s"] for p in parsed["passes"])  # one repetition
        estimate = wall + search_once * (e_new - a.e)
        if estimate > a.rerun_budget:
            return parsed, wall, command
        again = build_command(a.approxbench, code, k, r_option, e_new, a.p, a.i, text_path)
        status, out, err, wall2 = run_command(again, patterns_path, a.timeout)
        if status != 0:
            self._fail(again, patterns_path,
                       "repetition run: %s" % (err if status is None else
                                               "exit status %d: %s" % (status, err)))
            return parsed, wall, command
        try:
            return parse_output(out), wall2, again
        except ParseError as error:
            self._fail(again, patterns_path, "unreadable output: %s" % error)
            return parsed, wall, command


# ---------------------------------------------------------------------------------------
# Command line

def int_list(word):
    try:
        return [int(x) for x in word.split(",") if x.strip()]
    except ValueError:
        raise argparse.ArgumentTypeError("expected a comma list of integers: %r" % word)


def k_override(word):
    m, sep, ks = word.partition("=")
    if not sep:
        raise argparse.ArgumentTypeError("expected M=K,K,...: %r" % word)
    return int(m), int_list(ks)


def read_info(text_path):
    """The fields of NAME.info beside NAME.txt (empty when there is none)."""
    info = {}
    base = os.path.splitext(text_path)[0] + ".info"
    if os.path.exists(base):
        with open(base, encoding="utf-8") as f:
            for line in f:
                key, sep, value = line.partition(":")
                if sep:
                    info[key.strip()] = value.strip()
    return info


def make_parser():
    p = argparse.ArgumentParser(
        description="Runs approxbench over texts x pattern lengths x codes x k (x r) and "
                    "writes one CSV row per pass.")
    p.add_argument("--approxbench", required=True, help="the approxbench executable")
    p.add_argument("--text", action="append", required=True,
                   help="a text file (repeatable); its name in the CSV is the file name "
                        "without .txt")
    p.add_argument("--codes", type=int_list, default=[1, 3],
                   help="algorithm codes run with each --r value (default 1,3)")
    p.add_argument("--r", type=int_list, default=[1],
                   help="piece counts for --codes (default 1)")
    p.add_argument("--part-codes", type=int_list, default=[],
                   help="partitioned codes, run with each --part-r value (e.g. 15,25)")
    p.add_argument("--part-r", type=int_list, default=[-2],
                   help="piece counts for --part-codes (default -2: every r from 1 to k+1)")
    p.add_argument("--m", type=int_list, default=[16],
                   help="pattern lengths (default 16); ignored with --pattern-file")
    p.add_argument("--k", type=int_list, default=[0, 1, 2, 3],
                   help="numbers of differences (default 0,1,2,3)")
    p.add_argument("--k-for", type=k_override, action="append", default=[],
                   metavar="M=K,K,..", help="k values for one pattern length (repeatable)")
    p.add_argument("--patterns", type=int, default=20,
                   help="patterns cut from each text per length (default 20)")
    p.add_argument("--seed", default="1", help="seed for cutting patterns (default 1)")
    p.add_argument("--pattern-file", help="use these patterns (one a line) instead of cutting")
    p.add_argument("-e", type=int, default=1, help="search repetitions (default 1)")
    p.add_argument("-p", type=int, default=1, help="preparation repetitions (default 1)")
    p.add_argument("-i", type=int, default=1, help="index repetitions (default 1)")
    p.add_argument("--min-ticks", type=int, default=0,
                   help="repeat a run with more search repetitions when a pass searched for "
                        "fewer clock ticks (1/100 s) than this (default 0: never)")
    p.add_argument("--max-e", type=int, default=10,
                   help="at most this many search repetitions for such a repeat (default 10)")
    p.add_argument("--rerun-budget", type=float, default=3.0,
                   help="repeat only when the repeat is expected to take at most this many "
                        "seconds (default 3)")
    p.add_argument("--timeout", type=float, default=600,
                   help="seconds before a run is stopped and reported (default 600)")
    p.add_argument("--slow", type=float, default=0,
                   help="after a run longer than this many seconds, skip the larger k of "
                        "the same text, length, code and r (default 0: never)")
    p.add_argument("--jobs", type=int, default=1,
                   help="runs at the same time (default 1; each run is timed in processor "
                        "time, but runs side by side share caches)")
    p.add_argument("--out", default="results/sweep",
                   help="folder for sweep.csv, sweep.log and the pattern lists")
    p.add_argument("--no-index-size", action="store_true",
                   help="do not run each index once unsilenced to read its size lines")
    p.add_argument("--append", action="store_true",
                   help="add the rows to an existing sweep.csv of --out (same columns)")
    p.add_argument("--dry-run", action="store_true", help="list the runs and stop")
    return p


def main(argv=None):
    args = make_parser().parse_args(argv)
    if not (os.path.isfile(args.approxbench) and os.access(args.approxbench, os.X_OK)):
        sys.exit("sweep: %s is not an executable" % args.approxbench)
    os.makedirs(os.path.join(args.out, "patterns"), exist_ok=True)
    k_for = dict(args.k_for)

    jobs = [(c, r) for c in args.codes for r in args.r] + \
           [(c, r) for c in args.part_codes for r in args.part_r]
    series = []
    for text_path in args.text:
        text = os.path.splitext(os.path.basename(text_path))[0]
        title = read_info(text_path).get("title", text)
        with open(text_path, "rb") as f:
            data = f.read()
        if b"#" in data:
            sys.exit("sweep: %s contains '#', the sentinel of approxbench" % text_path)
        if args.pattern_file:
            patterns = read_pattern_file(args.pattern_file)
            lengths = sorted({len(p) for p in patterns})
            groups = [(lengths[0] if len(lengths) == 1 else max(lengths), patterns,
                       args.pattern_file)]
        else:
            groups = []
            for m in args.m:
                patterns = cut_patterns(data, m, args.patterns, "%s:%s" % (args.seed, text))
                path = os.path.join(args.out, "patterns", "%s-m%d.txt" % (text, m))
                with open(path, "w", encoding="latin-1", newline="\n") as f:
                    f.write("\n".join(patterns) + "\n")
                groups.append((m, patterns, path))
        for m, patterns, path in groups:
            ks = sorted(set(k_for.get(m, args.k)))
            for code, r_option in jobs:
                series.append((text, title, text_path, len(data), m, code, r_option, ks, path))

    size_runs = []  # one per text and index kind, with the first code of that kind
    for text, _title, text_path, _bytes, _m, code, *_ in series:
        kind = index_kind(code)
        if kind and not args.no_index_size and \
                not any(t == text and index_kind(c) == kind for t, _, c in size_runs):
            size_runs.append((text, text_path, code))
    total = sum(len(s[7]) for s in series) + len(size_runs)
    if args.dry_run:
        for text, _, _, _, m, code, r_option, ks, path in series:
            for k in ks:
                print("%s m=%d k=%d r=%d %s  %s" % (text, m, k, r_option, method_name(code),
                                                    run_problem(code, r_option, m, k) or ""))
        print("%d runs" % total)
        return 0

    csv_path = os.path.join(args.out, "sweep.csv")
    header = True
    if args.append and os.path.exists(csv_path) and os.path.getsize(csv_path) > 0:
        with open(csv_path, newline="") as f:
            if next(csv.reader(f), None) != CSV_COLUMNS:
                sys.exit("sweep: %s has other columns; cannot append" % csv_path)
        header = False
    mode = "w" if header else "a"
    with open(csv_path, mode, newline="") as stream, \
            open(os.path.join(args.out, "sweep.log"), "a" if args.append else "w") as log:
        log.write("command: %s\n" % shlex.join(sys.argv))
        writer = CsvWriter(stream, header=header)
        progress = Progress(total, log=log)
        sweep = Sweep(args, writer, progress)
        for text, text_path, code in size_runs:
            sweep.measure_index_size(text, text_path, code)
        if args.jobs <= 1:
            for s in series:
                sweep.run_series(s)
        else:
            with ThreadPoolExecutor(max_workers=args.jobs) as pool:
                for future in [pool.submit(sweep.run_series, s) for s in series]:
                    future.result()
        elapsed = time.monotonic() - progress.start
        progress.note("sweep: %d runs in %s, %d rows in %s, %d failed, %d skipped"
                      % (total, _clock(elapsed), writer.rows, csv_path, sweep.failures,
                         sweep.skips))
    return 0


if __name__ == "__main__":
    sys.exit(main())
