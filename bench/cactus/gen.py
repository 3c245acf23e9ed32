#!/usr/bin/env python3
"""Benchmark texts for the cactus build and searches (fixed seeds, no downloads).

gen.py KIND SIZE OUT
  dna      ACGT from an order-2 Markov chain, with copied and mutated segments (repeats)
  english  words of a synthetic Zipf-distributed vocabulary, punctuation, lines of ~70
  repeat   one 1 MB English-like text repeated until SIZE (long common prefixes)
  run      SIZE equal characters
"""
import random
import sys


def dna(size, rng):
    out = bytearray()
    probs = {}
    alphabet = b"acgt"
    for a in alphabet:
        for b in alphabet:
            w = [rng.random() + 0.2 for _ in range(4)]
            probs[(a, b)] = w
    while len(out) < size:
        if len(out) > 10000 and rng.random() < 0.02:
            # a repeat: copy an earlier segment with a few point changes
            ln = rng.randint(200, 5000)
            st = rng.randint(0, len(out) - ln - 1)
            seg = bytearray(out[st:st + ln])
            for _ in range(ln // 100):
                seg[rng.randrange(ln)] = rng.choice(alphabet)
            out += seg
            continue
        chunk = bytearray(rng.choices(alphabet, k=2))
        for _ in range(4096):
            w = probs[(chunk[-2], chunk[-1])]
            chunk.append(rng.choices(alphabet, weights=w)[0])
        out += chunk
    return bytes(out[:size])


def english(size, rng):
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    lw = [12.7, 9.1, 8.2, 7.5, 7.0, 6.7, 6.3, 6.1, 6.0, 4.3, 4.0, 2.8, 2.8, 2.4, 2.4, 2.2,
          2.0, 2.0, 1.9, 1.5, 1.0, 0.8, 0.2, 0.2, 0.1, 0.1]
    vocab = []
    seen = set()
    while len(vocab) < 20000:
        ln = max(1, min(14, int(rng.gauss(5, 2.5))))
        w = "".join(rng.choices(letters, weights=lw, k=ln))
        if w not in seen:
            seen.add(w)
            vocab.append(w)
    weights = [1.0 / (i + 1) for i in range(len(vocab))]
    parts = []
    total = 0
    line = 0
    while total < size:
        words = rng.choices(vocab, weights=weights, k=2000)
        buf = []
        for i, w in enumerate(words):
            if i % 15 == 0:
                w = w.capitalize()
            buf.append(w)
            r = rng.random()
            if r < 0.06:
                buf.append(", ")
            elif r < 0.1:
                buf.append(". ")
            else:
                buf.append(" ")
            line += len(w) + 1
            if line > 70:
                buf.append("\n")
                line = 0
        s = "".join(buf)
        parts.append(s)
        total += len(s)
    return "".join(parts).encode()[:size]


def main():
    kind, size, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rng = random.Random({"dna": 1, "english": 2, "repeat": 3, "run": 4}[kind])
    if kind == "dna":
        data = dna(size, rng)
    elif kind == "english":
        data = english(size, rng)
    elif kind == "repeat":
        unit = english(1 << 20, rng)
        data = (unit * (size // len(unit) + 1))[:size]
    else:
        data = b"a" * size
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
