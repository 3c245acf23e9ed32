#!/usr/bin/env bash
# Partitioned search against the whole-pattern and online codes: on 5 MB DNA-like and
# English-like texts, patterns of 16, 32 and 64 characters, k from 1 to 8, search time of
# codes 15 and 25 for every r from 1 to k + 1 beside codes 11/13 and 1/3 (-s 1).
# Usage: bench/partition/run.sh [build-dir]   (results in bench/partition/results/)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
exe=$build/approxbench
out=$root/bench/partition/results
data=$out/data
mkdir -p "$data"
[ -x "$exe" ] || { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release && cmake --build "$build" -j; }

python3 - "$data" <<'PY'
import os, random, sys
d = sys.argv[1]
rng = random.Random(5)
if not os.path.exists(os.path.join(d, 'dna5.txt')):
    open(os.path.join(d, 'dna5.txt'), 'w').write(''.join(rng.choice('ACGT') for _ in range(5_000_000)))
if not os.path.exists(os.path.join(d, 'english5.txt')):
    # Words drawn with a Zipf-like law from a fixed vocabulary of letter strings.
    letters = 'etaoinshrdlcumwfgypbvkjxqz'
    weights = [12.7, 9.1, 8.2, 7.5, 7.0, 6.7, 6.3, 6.1, 6.0, 4.3, 4.0, 2.8, 2.8, 2.4, 2.4, 2.2,
               2.0, 2.0, 1.9, 1.5, 1.0, 0.8, 0.15, 0.15, 0.1, 0.07]
    vocab = [''.join(rng.choices(letters, weights, k=rng.randint(1, 10))) for _ in range(20000)]
    zipf = [1.0 / (i + 1) for i in range(len(vocab))]
    parts, size = [], 0
    while size < 5_000_000:
        w = rng.choices(vocab, zipf, k=1000)
        s = ' '.join(w) + '.\n'
        parts.append(s)
        size += len(s)
    open(os.path.join(d, 'english5.txt'), 'w').write(''.join(parts)[:5_000_000])
for name in ('dna5', 'english5'):
    text = open(os.path.join(d, name + '.txt')).read()
    for m in (16, 32, 64):
        path = os.path.join(d, f'{name}.m{m}.pat')
        if os.path.exists(path):
            continue
        r = random.Random(m)
        with open(path, 'w') as f:
            for _ in range(20):
                p = r.randrange(0, len(text) - m)
                f.write(text[p:p + m].replace('\n', ' ') + '\n')
PY

table=$out/partition.txt
: > "$table"
printf '%-9s %3s %2s %-18s %s\n' text m k method "search s per pattern (by r for 15/25)" | tee -a "$table"
for name in dna5 english5; do
  for m in 16 32 64; do
    pats=$data/$name.m$m.pat
    for k in 1 2 4 8; do
      line() { # code r -> seconds per pattern
        "$exe" -s 1 -a "$1" -k "$k" -r "$2" "$data/$name.txt" < "$pats" 2>/dev/null |
          awk '/^ i=/{split($3,a,"="); sub("s.*","",a[2]); print a[2]/20}'
      }
      online=$([ "$m" -le 32 ] && echo 1 || echo 3)
      whole=$([ "$m" -le 32 ] && echo 11 || echo 13)
      printf '%-9s %3s %2s %-18s %s\n' $name $m $k "online $online" "$(line $online 1)" | tee -a "$table"
      printf '%-9s %3s %2s %-18s %s\n' $name $m $k "tree $whole" "$(line $whole 1)" | tee -a "$table"
      for code in 15 25; do
        times=$("$exe" -s 1 -a $code -k "$k" -r -2 "$data/$name.txt" < "$pats" 2>/dev/null |
          awk '/^alg=/{for(i=1;i<=NF;i++) if($i ~ /^r=/) r=substr($i,3)}
               /^ i=/{split($3,a,"="); sub("s.*","",a[2]); t=a[2]/20; printf "r%d=%.4f ", r, t;
                      if (best=="" || t<bt) {best=r; bt=t}} END{printf "best r=%s", best}')
        printf '%-9s %3s %2s %-18s %s\n' $name $m $k "partitioned $code" "$times" | tee -a "$table"
      done
    done
  done
done
echo "table written to $table"
