#!/usr/bin/env bash
# Online scan throughput: configures a Release build with the benchmarks, installs the edlib
# peer when it is missing, runs bench_online (median of 3 repetitions) and writes
# results/online.txt (the raw table followed by the MB/s table with the ratios).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
results="$here/results"
mkdir -p "$results"

if [ ! -e /usr/include/edlib.h ]; then
  (apt-get install -y libedlib-dev || { apt-get update && apt-get install -y libedlib-dev; }) \
    >/dev/null 2>&1 || echo "edlib could not be installed; its cases are left out" >&2
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DAPPROXBENCH_BENCH=ON >/dev/null
make -C "$build" -j"${JOBS:-3}" bench_online >/dev/null

"$build/bench/bench_online" --benchmark_min_time="${MIN_TIME:-0.3}" \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$results/online.json" --benchmark_out_format=json \
  "$@" > "$results/online.raw.txt"

{
  echo "# bench_online on $(uname -m), $(nproc) cores, $(date -u +%Y-%m-%d)"
  echo "# text: 12,000,000 random characters (dna: acgt; az26: a..z), fixed seed; print off"
  echo
  python3 "$here/table.py" "$results/online.json"
  echo
  echo "# raw Google Benchmark output (median of 3)"
  grep -E '_median|^Benchmark|^---' "$results/online.raw.txt" || cat "$results/online.raw.txt"
} > "$results/online.txt"
rm -f "$results/online.raw.txt"
cat "$results/online.txt"
