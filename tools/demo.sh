#!/usr/bin/env bash
# Runs a small benchmark: a generated DNA-like sample text of 2 MB, 20 patterns of 10
# characters cut from it, every method with k = 2 (one summary line each).
set -euo pipefail
exe=${1:-build/approxbench}
dir=$(dirname "$exe")/demo
mkdir -p "$dir"
python3 - "$dir" <<'PY'
import random, sys, os
d = sys.argv[1]
rng = random.Random(20261222)
text = ''.join(rng.choice('ACGT') for _ in range(2_000_000))
open(os.path.join(d, 'sample.txt'), 'w').write(text)
with open(os.path.join(d, 'patterns.txt'), 'w') as f:
    for _ in range(20):
        p = rng.randrange(0, len(text) - 10)
        f.write(text[p:p + 10] + '\n')
PY
text="$dir/sample.txt"
echo "sample text: $text ($(wc -c < "$text") bytes), 20 patterns of 10 characters, k = 2"
run() { "$exe" -s 1 -k 2 "$@" "$text" < "$dir/patterns.txt" | grep -v '^Nodes visited' || true; }
for a in 1 3 4 7 11 14 17 21 24 27; do run -a "$a"; done
for a in 15 25; do run -a "$a" -r -2; done
