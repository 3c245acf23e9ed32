#!/usr/bin/env python3
"""Benchmark texts: gentext.py dna|english BYTES SEED > file.

dna: four letters, uniform. english: words of a fixed random vocabulary (Zipf-distributed
frequencies, lengths 1..12), capitals after sentence ends, punctuation and line breaks.
"""
import random
import sys

kind, size, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
out = sys.stdout
if kind == "dna":
    chunk = 1 << 20
    left = size
    while left > 0:
        step = min(chunk, left)
        out.write("".join(rng.choices("acgt", k=step)))
        left -= step
else:
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    weights = [12.7, 9.1, 8.2, 7.5, 7.0, 6.7, 6.3, 6.1, 6.0, 4.3, 4.0, 2.8, 2.8, 2.4, 2.4,
               2.2, 2.0, 2.0, 1.9, 1.5, 1.0, 0.8, 0.15, 0.15, 0.1, 0.07]
    vocab = set()
    while len(vocab) < 20000:
        length = min(12, max(1, int(rng.gauss(5, 2.5))))
        vocab.add("".join(rng.choices(letters, weights=weights, k=length)))
    vocab = sorted(vocab)
    rng.shuffle(vocab)
    zipf = [1.0 / (r + 1) for r in range(len(vocab))]
    written, line, capital = 0, 0, True
    parts = []
    while written < size:
        words = rng.choices(vocab, weights=zipf, k=4096)
        for w in words:
            if capital:
                w = w.capitalize()
                capital = False
            r = rng.random()
            if r < 0.06:
                w += "."
                capital = True
            elif r < 0.11:
                w += ","
            line += len(w) + 1
            if line > 72:
                w += "\n"
                line = 0
            else:
                w += " "
            parts.append(w)
            written += len(w)
        out.write("".join(parts))
        parts = []
