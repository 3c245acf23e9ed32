#!/usr/bin/env python3
"""Search-time tables of the index walks beside the online scans, one process per cell and
several cells side by side (each run is single-threaded and timed in processor time).

  bench/search/run.py [--exe build/approxbench] [--jobs 8] [--table index|partition]

index:     codes 1, 11, 21, 14, 24, 17, 27 for m = 8, 16, 32 and k = 0..3, 100 patterns cut
           from 5 MB DNA-like and English-like texts (-s 1); seconds for all 100 patterns.
partition: codes 15 and 25 for every r from 1 to k + 1 beside 11/13 and 1/3, m = 16, 32, 64,
           k = 1, 2, 4, 8, 20 patterns; seconds per pattern, and the r at which each line is
           fastest.
Tables go to bench/search/results/. Texts are generated with fixed seeds into --data.
"""
import argparse
import concurrent.futures
import os
import random
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def write_atomically(path, content):
    open(path + '.tmp', 'w').write(content)
    os.replace(path + '.tmp', path)


def make_texts(data):
    os.makedirs(data, exist_ok=True)
    rng = random.Random(5)
    dna = os.path.join(data, 'dna5.txt')
    if not os.path.exists(dna):
        write_atomically(dna, ''.join(rng.choice('ACGT') for _ in range(5_000_000)))
    eng = os.path.join(data, 'english5.txt')
    if not os.path.exists(eng):
        # Words drawn with a Zipf-like law from a vocabulary of letter strings whose letters
        # follow English letter frequencies.
        letters = 'etaoinshrdlcumwfgypbvkjxqz'
        weights = [12.7, 9.1, 8.2, 7.5, 7.0, 6.7, 6.3, 6.1, 6.0, 4.3, 4.0, 2.8, 2.8, 2.4, 2.4,
                   2.2, 2.0, 2.0, 1.9, 1.5, 1.0, 0.8, 0.15, 0.15, 0.1, 0.07]
        vocab = [''.join(rng.choices(letters, weights, k=rng.randint(1, 10))) for _ in range(20000)]
        zipf = [1.0 / (i + 1) for i in range(len(vocab))]
        parts, size = [], 0
        while size < 5_000_000:
            s = ' '.join(rng.choices(vocab, zipf, k=1000)) + '.\n'
            parts.append(s)
            size += len(s)
        write_atomically(eng, ''.join(parts)[:5_000_000])
    return {'dna5': dna, 'english5': eng}


def patterns(data, name, path, m, count):
    out = os.path.join(data, f'{name}.m{m}.n{count}.pat')
    if not os.path.exists(out):
        text = open(path).read()
        rng = random.Random(m * 1000 + count)
        pats = []
        while len(pats) < count:
            p = rng.randrange(0, len(text) - m)
            s = text[p:p + m]
            if '\n' not in s:
                pats.append(s)
        write_atomically(out, '\n'.join(pats) + '\n')
    return out


def run(exe, text, pats, code, k, r):
    """Returns {r: search seconds} of the summary lines (e=)."""
    cmd = [exe, '-s', '1', '-a', str(code), '-k', str(k), '-r', str(r), text]
    with open(pats) as f:
        p = subprocess.run(cmd, stdin=f, capture_output=True, text=True)
    if p.returncode != 0:
        return None
    out, cur = {}, None
    for line in p.stdout.splitlines():
        m = re.search(r' r=(-?\d+) ', line)
        if line.startswith('alg=') and m:
            cur = int(m.group(1))
        m = re.match(r' i=\S+ p=\S+ e=([0-9.]+)s', line)
        if m and cur is not None:
            out[cur] = float(m.group(1))
    return out


def automaton_fits(m, k):
    return k < m and (k + 2) * (m - k) <= 32


def index_table(exe, texts, data, jobs):
    codes = [1, 11, 21, 14, 24, 17, 27]
    cells = {}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for name, path in texts.items():
            for m in (8, 16, 32):
                pats = patterns(data, name, path, m, 100)
                for k in range(4):
                    for c in codes:
                        if c % 10 == 4 and not automaton_fits(m, k):
                            continue
                        cells[(name, m, k, c)] = pool.submit(run, exe, path, pats, c, k, 1)
    lines = []
    for name in texts:
        lines += [f'Search time on {name}: seconds of processor time for 100 patterns (-s 1); '
                  "'-' = outside the method's limits", '',
                  '| m | k | ' + ' | '.join(f'code {c}' for c in codes) + ' |',
                  '|---|---|' + '---|' * len(codes)]
        for m in (8, 16, 32):
            for k in range(4):
                row = []
                for c in codes:
                    f = cells.get((name, m, k, c))
                    res = f.result() if f else None
                    row.append(f'{next(iter(res.values())):.2f}' if res else '-')
                lines.append(f'| {m} | {k} | ' + ' | '.join(row) + ' |')
        lines.append('')
    return '\n'.join(lines)


def partition_table(exe, texts, data, jobs):
    cells = {}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for name, path in texts.items():
            for m in (16, 32, 64):
                pats = patterns(data, name, path, m, 20)
                for k in (1, 2, 4, 8):
                    online, whole = (1, 11) if m <= 32 else (3, 13)
                    cells[(name, m, k, 'online')] = pool.submit(run, exe, path, pats, online, k, 1)
                    cells[(name, m, k, 'whole')] = pool.submit(run, exe, path, pats, whole, k, 1)
                    for c in (15, 25):
                        for r in range(1, k + 2):
                            cells[(name, m, k, c, r)] = pool.submit(run, exe, path, pats, c, k, r)
    lines = ['Search time per pattern (seconds of processor time, 20 patterns, -s 1); a clock '
             'tick is 0.01 s, so 0.0005 per pattern is the resolution.', '',
             '| text | m | k | online | whole tree | code 15 by r (1..k+1) | best r | '
             'code 25 by r (1..k+1) | best r |', '|---|---|---|---|---|---|---|---|---|']
    for name in texts:
        for m in (16, 32, 64):
            for k in (1, 2, 4, 8):
                def get(key):
                    res = cells[key].result()  # one pass: its own r
                    return next(iter(res.values())) / 20 if res else None
                row = [name, str(m), str(k)]
                for key in ('online', 'whole'):
                    v = get((name, m, k, key))
                    row.append(f'{v:.4f}' if v is not None else '-')
                for c in (15, 25):
                    vals = [get((name, m, k, c, r)) for r in range(1, k + 2)]
                    row.append(' '.join(f'{v:.4f}' if v is not None else '-' for v in vals))
                    ok = [(v, r) for r, v in enumerate(vals, 1) if v is not None]
                    row.append(str(min(ok)[1]) if ok else '-')
                lines.append('| ' + ' | '.join(row) + ' |')
    return '\n'.join(lines) + '\n'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--exe', default=os.path.join(ROOT, 'build', 'approxbench'))
    ap.add_argument('--jobs', type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument('--data', default=os.path.join(HERE, 'data'))
    ap.add_argument('--table', choices=['index', 'partition'], default='index')
    a = ap.parse_args()
    texts = make_texts(a.data)
    out = os.path.join(HERE, 'results')
    os.makedirs(out, exist_ok=True)
    table = (index_table if a.table == 'index' else partition_table)(a.exe, texts, a.data, a.jobs)
    path = os.path.join(out, f'{a.table}.md')
    open(path, 'w').write(table)
    print(table)
    print('written to', path, file=sys.stderr)


if __name__ == '__main__':
    main()
