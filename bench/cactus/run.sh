#!/usr/bin/env bash
# Suffix cactus benchmark: build time and peak memory against libdivsufsort, and search time
# of the cactus codes 21, 24, 27 beside the tree codes 11, 14, 17 (when the tree is built)
# and the online code 1.
#   bench/cactus/run.sh [build-dir]     (default: build; needs a Release build)
# Tables go to bench/cactus/results/. Texts are generated (fixed seeds) into $DATA.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${1:-$root/build}/approxbench
DATA=${DATA:-/tmp/approxbench-cactus-data}
out=$here/results
mkdir -p "$DATA" "$out"

if ! [ -f /usr/include/divsufsort.h ]; then
    apt-get update -qq && apt-get install -y -qq libdivsufsort-dev
fi
g++ -O2 -o "$DATA/divsufsort_time" "$here/divsufsort_time.cpp" -ldivsufsort

# name:kind:size:index repetitions (the summary's i= is the mean over them, in 1/100 s)
texts="dna5m:dna:5000000:10 english5m:english:5000000:10 english50m:english:50000000:1 repeat50m:repeat:50000000:1 run1m:run:1000000:100"
for spec in $texts; do
    IFS=: read -r name kind size reps <<<"$spec"
    [ -f "$DATA/$name.txt" ] || python3 "$here/gen.py" "$kind" "$size" "$DATA/$name.txt"
done

# ---- Build: processor time of the whole cactus build (i= of the summary, mean of the index
# repetitions), wall time of one build, peak resident memory of one build and of a run that
# builds nothing (code 0: the process with its text buffer), so the difference is what the
# index takes; libdivsufsort's processor time on the same text.
{
    echo "| text | n | cactus build (s, cpu) | divsufsort (s, cpu) | ratio | wall (s) | peak RSS (KB) | RSS without index (KB) | index RSS / n (B) |"
    echo "|---|---|---|---|---|---|---|---|---|"
    for spec in $texts; do
        IFS=: read -r name kind size reps <<<"$spec"
        f=$DATA/$name.txt
        cpu=$("$bin" -a 20 -s 1 -i "$reps" x "$f" | sed -n 's/.* i=\([0-9.]*\)s.*/\1/p')
        log=$(/usr/bin/time -f "WALL %e RSS %M" "$bin" -a 20 -s 1 x "$f" 2>&1)
        wall=$(sed -n 's/WALL \([0-9.]*\) .*/\1/p' <<<"$log")
        rss=$(sed -n 's/.*RSS \([0-9]*\).*/\1/p' <<<"$log")
        base=$( (/usr/bin/time -f "RSS %M" "$bin" -a 0 -s 1 x "$f" >/dev/null) 2>&1 | sed -n 's/RSS \([0-9]*\)/\1/p')
        ds=$(for i in 1 2 3; do "$DATA/divsufsort_time" "$f"; done | awk '{print $4}' | sort -n | head -1)
        nn=$((size + 1))
        ratio=$(awk -v a="$cpu" -v b="$ds" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
        per=$(awk -v r="$rss" -v b="$base" -v n="$nn" 'BEGIN { printf "%.2f", (r - b) * 1024 / n }')
        echo "| $name | $nn | $cpu | $ds | $ratio | $wall | $rss | $base | $per |"
    done
} | tee "$out/build.md"

# ---- Search: e= of the summary (processor seconds for all 100 patterns, mean of -e reps).
tree_built() {
    "$bin" -a 10 -s 0 x "$DATA/run1m.txt" | grep -q "^Tree takes"
}
codes="1 21 24 27"
if tree_built; then codes="1 11 21 14 24 17 27"; fi
for name in dna5m english5m; do
    f=$DATA/$name.txt
    {
        echo "Search time on $name (s for 100 patterns, -s 1; '-' = outside the method's limits)"
        echo
        printf "| m | k |"; for c in $codes; do printf " %s |" "$c"; done; echo
        printf "|---|---|"; for c in $codes; do printf "%s" "---|"; done; echo
        for mm in 8 16 32; do
            python3 "$here/cutpatterns.py" "$f" "$mm" 100 > "$DATA/pat$mm.txt"
            for kk in 0 1 2 3; do
                printf "| %s | %s |" "$mm" "$kk"
                for c in $codes; do
                    d=$((c % 10))
                    if [ "$d" = 4 ] && [ $(( (kk + 2) * (mm - kk) )) -gt 32 ]; then printf " - |"; continue; fi
                    reps=5; [ "$c" = 1 ] && reps=2
                    res=$("$bin" -a "$c" -k "$kk" -s 1 -e "$reps" "$f" < "$DATA/pat$mm.txt" | sed -n 's/.* e=\([0-9.]*\)s.*/\1/p')
                    printf " %s |" "$res"
                done
                echo
            done
        done
    } | tee "$out/search_$name.md"
done
