#!/bin/sh
# Suffix tree benchmark: build time and peak memory of the tree on a 5 MB DNA-like text, a
# 5 MB English-like text and a 50 MB DNA-like text; search time of the tree walks (codes 11,
# 14, 17) against the online one-word scan (code 1) for m = 8, 16, 32 and k = 0..3 with 100
# patterns cut from the text (-s 1).
#
# usage: bench/tree/run.sh [build-dir]   (default: build; run from the repository root)
# Writes bench/tree/results/build.md and bench/tree/results/search.md.
set -eu
BUILD=${1:-build}
EXE=$BUILD/approxbench
HERE=bench/tree
DATA=$HERE/data
OUT=$HERE/results
mkdir -p "$DATA" "$OUT"
[ -x "$EXE" ] || { echo "no $EXE: build first" >&2; exit 1; }

[ -f "$DATA/dna5.txt" ] || python3 $HERE/gentext.py dna 5000000 1 > "$DATA/dna5.txt"
[ -f "$DATA/eng5.txt" ] || python3 $HERE/gentext.py english 5000000 2 > "$DATA/eng5.txt"
[ -f "$DATA/dna50.txt" ] || python3 $HERE/gentext.py dna 50000000 3 > "$DATA/dna50.txt"

# ---- Build: processor time (the harness's i=), peak resident set, reported size ----
{
echo "| text | n | reported tree (B) | text buffer (B) | peak RSS (B) | RSS / (tree + buffer) | build (s) |"
echo "|---|---|---|---|---|---|---|"
for t in dna5 eng5 dna50; do
    f=$DATA/$t.txt
    /usr/bin/time -v "$EXE" -a 10 x "$f" > "$OUT/.out" 2> "$OUT/.time"
    tree=$(sed -n 's/^Tree takes .* = \([0-9]*\)B space.*/\1/p' "$OUT/.out")
    nn=$(sed -n 's/^Text size is \([0-9]*\)B.*/\1/p' "$OUT/.out")
    build=$(sed -n 's/^ i=\([0-9.]*\)s.*/\1/p' "$OUT/.out")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\)/\1/p' "$OUT/.time")
    bytes=$(stat -c %s "$f")
    bufsize=$((bytes + 1027))
    ratio=$(python3 -c "print(f'{$rss*1024/($tree+$bufsize):.3f}')")
    echo "| $t | $nn | $tree | $bufsize | $((rss * 1024)) | $ratio | $build |"
done
} > "$OUT/build.md"
cat "$OUT/build.md"

# ---- Search: exec time over 100 patterns (summed over patterns, averaged over -e runs) ----
# e= is processor time in ticks of 10 ms; tree walks are repeated (-e 20) for resolution.
# Prints "seconds matches" (matches: entries per search repetition, summed over patterns).
search() {  # code k reps file patterns
    "$EXE" -a "$1" -k "$2" -s 1 -e "$3" "$4" < "$5" 2>/dev/null |
        sed -n 's/.*match=\([0-9]*\).*/\1/p; s/.* e=\([0-9.]*\)s.*/\1/p' | tr '\n' ' '
}
table() {  # text
    t=$1
    f=$DATA/$t.txt
    for m in 8 16 32; do
        p=$DATA/$t.m$m.pat
        [ -f "$p" ] || python3 $HERE/patterns.py "$f" $m 100 $m > "$p"
        for k in 0 1 2 3; do
            on=$(search 1 $k 1 "$f" "$p")
            t11=$(search 11 $k 20 "$f" "$p")
            t17=$(search 17 $k 20 "$f" "$p")
            if [ $(( (k + 2) * (m - k) )) -le 32 ]; then t14=$(search 14 $k 20 "$f" "$p"); else t14="- -"; fi
            python3 - "$t" $m $k $on $t11 $t14 $t17 <<'PY'
import sys
t, m, k, m1, on, m11, t11, m14, t14, m17, t17 = sys.argv[1:]
ms = lambda v: "-" if v == "-" else f"{float(v) * 1000:.1f}"
ratio = f"{float(on) / float(t11):.0f}x" if float(t11) > 0 else ">%.0fx" % (float(on) / 0.0005)
print(f"| {t} | {m} | {k} | {ms(on)} | {ms(t11)} | {ms(t14)} | {ms(t17)} | {ratio} | {m1} | {m11} |")
PY
        done
    done
}
table dna5 > "$OUT/.dna5" &
table eng5 > "$OUT/.eng5" &
wait
{
echo "Times in ms for 100 patterns (one search each, mean of 20 runs for the tree codes, 1 run"
echo "online); '-' where the automaton does not fit a word. matches: positions reported by the"
echo "online scan; entries: MatchList entries of code 11 (duplicates included)."
echo
echo "| text | m | k | online 1 | tree 11 | tree 14 | tree 17 | 1 / 11 | matches (1) | entries (11) |"
echo "|---|---|---|---|---|---|---|---|---|---|"
cat "$OUT/.dna5" "$OUT/.eng5"
} > "$OUT/search.md"
cat "$OUT/search.md"
rm -f "$OUT/.out" "$OUT/.time" "$OUT/.dna5" "$OUT/.eng5"
