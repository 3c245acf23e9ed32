#!/usr/bin/env python3
"""Turns bench_online's JSON (median aggregates) into the MB/s table of the README with the
ratios of the targets: code 1 / the plain one-word Myers loop (per-character time, target at
most 1.15) and code 3 / edlib infix mode (target at most 1.0)."""
import json
import sys

data = json.load(open(sys.argv[1]))
rate = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name", "median") != "median":
        continue
    name = b.get("run_name", b["name"]).replace("_median", "")
    method, corpus, m, k = name.split("/")
    rate[(method, corpus, int(m[2:]), int(k[2:]))] = b["MB_s"]

methods = ["plain_myers", "plain_myers_bf", "code1", "code2", "code3", "code4", "code7",
           "edlib_hw"]
print("| text | m | k | " + " | ".join(methods) +
      " | code1 time / plain_bf | code1 time / plain | code3 time / edlib |")
print("|---|---:|---:|" + "---:|" * (len(methods) + 3))
for corpus in ["dna", "az26"]:
    for m in [8, 16, 32, 64, 256]:
        for k in [1, 2, 4]:
            row = [rate.get((x, corpus, m, k)) for x in methods]
            if all(v is None for v in row):
                continue
            cells = ["%.0f" % v if v else "-" for v in row]

            def ratio(a, b):
                ra, rb = rate.get((a, corpus, m, k)), rate.get((b, corpus, m, k))
                return "%.2f" % (rb / ra) if ra and rb else "-"

            print("| %s | %d | %d | %s | %s | %s | %s |" % (
                corpus, m, k, " | ".join(cells), ratio("code1", "plain_myers_bf"),
                ratio("code1", "plain_myers"), ratio("code3", "edlib_hw")))
print()
print("MB/s = 10^6 text bytes per second of CPU-bound scan; ns per character = 1000 / MB/s.")
print("A time ratio below 1 means the scan is faster than the yardstick.")
