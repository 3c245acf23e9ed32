#!/usr/bin/env python3
"""A stand-in for approxbench in the tests of the sweep tools: the same command line (the
short options, --results, --repeat-min-ms, --version), the summary lines and one result
record per pass, with the matches counted by a plain dynamic-programming scan (every end
position within k differences).  Times are the scan's own processor time.

The environment variable FAKE_APPROXBENCH_VERSION replaces the version it reports;
FAKE_APPROXBENCH_WARN, when set, is written to standard error as a warning of every run.
"""

import csv
import datetime
import getopt
import hashlib
import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import abcommon  # noqa: E402

VERSION = os.environ.get("FAKE_APPROXBENCH_VERSION", "0.9.0-fake")
METHODS = {1: "bitvector-oneword", 3: "bitvector-blocked", 4: "automaton", 7: "dp",
           11: "suffixtree-bitvector", 14: "suffixtree-automaton",
           15: "suffixtree-bitvector-partitioned", 17: "suffixtree-dp",
           21: "suffixcactus-bitvector", 24: "suffixcactus-automaton",
           25: "suffixcactus-bitvector-partitioned", 27: "suffixcactus-dp"}


def count_ends(text, pattern, k):
    """End positions of substrings within edit distance k of pattern (Sellers' scan)."""
    m = len(pattern)
    column = list(range(m + 1))
    found = 0
    for c in text:
        previous, column[0] = column[0], 0
        for i in range(1, m + 1):
            cost = previous if pattern[i - 1] == c else previous + 1
            previous = column[i]
            column[i] = min(cost, column[i - 1] + 1, previous + 1)
        if column[m] <= k:
            found += 1
    return found


def main():
    try:
        opts, operands = getopt.getopt(sys.argv[1:], "k:s:e:p:a:r:i:",
                                       ["results=", "repeat-min-ms=", "version"])
    except getopt.GetoptError as error:
        sys.exit("approxbench: %s" % error)
    o = {"-k": 1, "-s": 0, "-e": None, "-p": 1, "-a": 1, "-r": 1, "-i": 1}
    results, repeat_min_ms = None, 0
    for key, value in opts:
        if key == "--version":
            print("approxbench %s (commit fake123)" % VERSION)
            return 0
        if key == "--results":
            results = value
        elif key == "--repeat-min-ms":
            repeat_min_ms = int(value)
        else:
            o[key] = int(value)
    if len(operands) not in (1, 2):
        sys.exit("usage: approxbench [options] [string] file")
    path = operands[-1]
    with open(path, "rb") as f:
        data = f.read()
    if len(operands) == 2:
        patterns = [operands[0]]
    else:
        lines = sys.stdin.buffer.read().decode("latin-1").split("\n")
        patterns = lines[:lines.index("")] if "" in lines else lines
    code, k, r_option = o["-a"], o["-k"], o["-r"]
    e = o["-e"] or 1
    text = data.decode("latin-1") + "#"
    for p in patterns:
        problem = abcommon.run_problem(code, r_option, len(p), k)
        if problem:
            sys.exit("approxbench: %s" % problem)
    mode = {-2: "sweep", 0: "statistic", -1: "exact"}.get(r_option, "given")
    passes = list(range(1, k + 2)) if r_option == -2 else [1 if r_option in (0, -1)
                                                          else r_option]
    records = []
    for r in passes:
        times, matches = [], 0
        for p in patterns:
            start = time.process_time_ns()
            matches += count_ends(text, p, k)
            times.append(time.process_time_ns() - start)
        print("alg=%s a=%d k=%d s=%d r=%d np=%d match=%d " % (sys.argv[0], code, k, o["-s"], r,
                                                              len(patterns), matches))
        print(" i=0.000000s p=0.0000s(0/%d) e=%.4fs(%d/%d)" % (o["-p"], sum(times) / 1e9,
                                                                sum(times) // 10**7, e))
        q = lambda f: None if not times else round(abcommon.quantile(times, f))  # noqa: E731
        records.append({
            "version": VERSION, "commit": "fake123", "host": socket.gethostname(),
            "cpu": "fake cpu", "date": datetime.datetime.now(datetime.timezone.utc)
            .strftime("%Y-%m-%dT%H:%M:%SZ"),
            "text_path": path, "text_n": len(text), "text_c": len(set(data)),
            "text_sha256": hashlib.sha256(data).hexdigest(), "code": code,
            "method": METHODS.get(code, "none"), "k": k, "r": r, "r_mode": mode,
            "np": len(patterns), "m_min": min(map(len, patterns), default=0),
            "m_max": max(map(len, patterns), default=0), "matches": matches,
            "index_reps": o["-i"], "prep_reps": o["-p"], "exec_reps": e,
            "repeat_min_ms": repeat_min_ms, "reps_min": 1 if patterns else 0,
            "reps_max": 1 if patterns else 0,
            "index_ns": 1000 if code >= 10 else 0, "prep_ns": 100 * len(patterns),
            "search_ns_sum": sum(times), "search_ns_min": min(times, default=None),
            "search_ns_p10": q(0.1), "search_ns_median": q(0.5), "search_ns_p90": q(0.9),
            "search_ns_max": max(times, default=None),
            "index_bytes": 9 * len(text) if code >= 10 else 0,
            "nodes_visited": 10 * len(patterns) if code >= 10 else None,
            "checked": r if code in (15, 25) else None, "peak_rss_kb": 1000,
            "clock_resolution_ns": 1, "clock_read_ns": 20, "skipped": 0,
            "search_ns": times, "reps": [1] * len(patterns)})
    if os.environ.get("FAKE_APPROXBENCH_WARN"):
        print("approxbench: warning: %s" % os.environ["FAKE_APPROXBENCH_WARN"], file=sys.stderr)
    if results:
        if results.endswith(".jsonl"):
            with open(results, "a") as f:
                for record in records:
                    f.write(json.dumps(record) + "\n")
        elif results.endswith(".csv"):
            new = not os.path.exists(results) or os.path.getsize(results) == 0
            with open(results, "a", newline="") as f:
                writer = csv.DictWriter(f, abcommon.RECORD_FIELDS, extrasaction="ignore",
                                        lineterminator="\n")
                if new:
                    writer.writeheader()
                for record in records:
                    writer.writerow(record)
        else:
            sys.exit("approxbench: --results FILE ends in .jsonl or .csv")
    return 0


if __name__ == "__main__":
    sys.exit(main())
