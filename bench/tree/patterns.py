#!/usr/bin/env python3
"""patterns.py FILE M COUNT SEED: COUNT patterns of M characters cut from FILE at random
places (no line breaks inside), one a line."""
import random
import sys

path, m, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
data = open(path, "rb").read()
rng = random.Random(seed)
got = 0
while got < count:
    at = rng.randrange(0, len(data) - m)
    piece = data[at:at + m]
    if b"\n" in piece or b"#" in piece:
        continue
    sys.stdout.buffer.write(piece + b"\n")
    got += 1
