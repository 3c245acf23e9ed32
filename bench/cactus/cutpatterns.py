#!/usr/bin/env python3
"""cutpatterns.py FILE M COUNT: COUNT patterns of M characters cut from FILE at random
places (fixed seed), one per line; stretches holding a newline, NUL or '#' are skipped."""
import random
import sys

data = open(sys.argv[1], "rb").read()
m, count = int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(m * 1000 + count)
out = []
while len(out) < count:
    p = rng.randrange(0, len(data) - m)
    s = data[p:p + m]
    if b"\n" in s or b"\0" in s or b"#" in s or b"\r" in s:
        continue
    out.append(s)
sys.stdout.buffer.write(b"\n".join(out) + b"\n")
