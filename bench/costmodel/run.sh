#!/bin/sh
# Run time of the exact cost model (-r -1): patterns of 16 to 256 characters, k = 4, a small
# text, codes 15 and 25. The model runs once, outside every timed interval of the summary
# line, so the whole process is timed (hyperfine). While no index fills the text statistics
# (V, Nodes) the program answers r = 1 without the model; the stand-in driver
# optpart_driver.cpp fills them from the text itself and calls CalcOptPart, so the model's
# own cost is measured either way. Results: bench/costmodel/results/.
#
# usage: bench/costmodel/run.sh [build-dir]   (from the repository root)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
results=$root/bench/costmodel/results
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$results"

command -v hyperfine >/dev/null 2>&1 || apt-get install -y hyperfine >/dev/null
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
make -C "$build" -j3 approxbench >/dev/null
libs=""
for lib in costmodel partition suffixtree suffixcactus online driver; do
    libs="$libs $build/libab_$lib.a"
done
g++ -O2 -std=c++20 -I"$root/src" "$root/bench/costmodel/optpart_driver.cpp" $libs \
    -o "$work/optpart_driver"

# A 20000-character random DNA text (fixed seed); patterns are cut from it.
python3 -c "
import random
random.seed(20240611)
print(''.join(random.choice('acgt') for _ in range(20000)), end='')" > "$work/text"

cases="16 32 64 128 256"
k=4
table=$results/optpart_r-1.md
{
    echo "# -r -1 run time, k = $k, text of 20000 random DNA characters"
    echo
    echo "$(date -u +%Y-%m-%dT%H:%MZ), $(uname -m), $(nproc) cores"
    echo
    echo "Rows a15/a25: the whole approxbench run. Row driver: the stand-in driver (suffix sort of"
    echo "the text included); model s is the time of CalcOptPart alone inside the driver."
    echo
    echo "| m | run | model ran | chosen r | model s | mean s | stddev s |"
    echo "|---|---|---|---|---|---|---|"
} > "$table"

for len in $cases; do
    pat=$(cut -c 3001-$((3000 + len)) "$work/text")
    for run in "a15" "a25" "driver"; do
        case $run in
        a15) cmd="$build/approxbench -s 1 -a 15 -k $k -r -1 $pat $work/text" ;;
        a25) cmd="$build/approxbench -s 1 -a 25 -k $k -r -1 $pat $work/text" ;;
        driver) cmd="$work/optpart_driver -1 $k $pat $work/text" ;;
        esac
        out=$($cmd 2>"$work/err")
        model=$(sed -n 's/^model \([0-9.]*\) s$/\1/p' "$work/err")
        [ -n "$model" ] || model=-
        if echo "$out" | grep -q '==> takes'; then ran=yes; else ran=no; fi
        if [ $run = driver ]; then
            chosen=$(echo "$out" | sed -n 's/^chosen r=//p')
        else
            chosen=$(echo "$out" | sed -n 's/.* r=\([0-9-]*\) np=.*/\1/p')
        fi
        runs=10
        [ "$len" -ge 256 ] && runs=5
        hyperfine -N -w 1 -r $runs --export-json "$work/h.json" "$cmd" >/dev/null 2>&1
        stats=$(python3 -c "
import json
r = json.load(open('$work/h.json'))['results'][0]
print('%.4f | %.4f' % (r['mean'], r['stddev']))")
        echo "| $len | $run | $ran | $chosen | $model | $stats |" >> "$table"
    done
done
cat "$table"
