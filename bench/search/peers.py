"""The peers table: approxbench beside SeqAn 3, libdivsufsort and edlib on the 5.3 MB
Klebsiella genome and the 4.1 MB King James text (tools/make_texts.py), in one run.

Rows (ratios are time over time, so below 1 approxbench is faster; for the scans also given
as the speed of code 3 over its yardstick's):
  code 3 against code 1, m = 8, 16, 32, k = 1, 2, 4 (10 patterns, one scan each)
  code 9 (the scan in SIMD lanes, the path the processor offers) against code 1, the same
  code 3 against edlib's infix mode, m = 64 and 256, k = m/4 (5 patterns)
  code 9 against edlib's infix mode, m = 64, k = 16
  the suffix tree build (code 10) and the suffix cactus build (code 20) against
    libdivsufsort (and SeqAn 3's fm_index and bi_fm_index builds, for scale)
  the FM index build (code 30) against the cactus build, with its bytes a character
  the cactus walks 21 and 27 and the FM index walks 31 and 37, m = 16, k = 1 and 2, against
    SeqAn 3's fm_index and bi_fm_index search with errors (100 patterns), and the tree walks
    11 and 17 against the cactus walks
  the partitioned cactus search 25 and FM index search 35 at the cost model's r and at its
    best r against the bi_fm_index (genome, m = 16, k = 1 and 2; 100 patterns)
  the cost model's r for code 15 against code 15's best r (genome, m = 16, k = 1 and 2, and
    m = 32, k = 3; 10 patterns)

Rounds: at least --rounds (default 3), then more rounds of the cells whose ratios are not
yet known well enough (fewer than 5 rounds on a side, or an interval too wide), until the
95 % interval of every ratio lies within ±10 % of it
(--within), or --max-rounds (default 25) or --max-minutes (default 30) is reached.  The
interval is a percentile bootstrap over the rounds (the median of each side's resampled
rounds); the table ends with every ratio, its interval and its rounds.

The index searches are timed cold: each pattern is searched once per pass, in list order,
and the list is repeated to reach the clock (never -e).  A search figure is the pass's
search time over the patterns searched (the mean per pattern).  Every cell runs in its own
process pinned to a processor, rounds of all cells are interleaved (the order rotates from
round to round) and each figure is the median over the rounds.

What each one reports: approxbench every end position of an occurrence with at most k
differences (the index walks report entries, which may repeat a position); SeqAn 3 the
start positions of its hits, missing the end positions reached only through trailing text
characters, so it does less output work; edlib (EDLIB_TASK_DISTANCE) the best distance and
the end positions of that distance only.
"""

import json
import math
import os
import random
import threading
import time

from bench import benchlib
from bench.benchlib import log, median
from tools.abcommon import quantile

SHORT = [(m, k) for m in (8, 16, 32) for k in (1, 2, 4)]
LONG = [(64, 16), (256, 64)]
WALK_CASES = [(16, 1), (16, 2)]
WALK_CODES = (21, 27, 11, 17, 31, 37)  # the cactus walks, the tree walks and the FM walks
# The longer cases of the tree walks against the cactus walks, per text.
TREE_WALK_CASES = {"genome": [(32, 3)], "kjv": [(32, 2)]}
SEQAN_CASES = WALK_CASES + [(32, 3)]  # (32, 3) for the partitioned tree search


def walk_cases(label):
    """The cases of the index walks on a text: the FM rows take WALK_CASES alone."""
    return WALK_CASES + TREE_WALK_CASES.get(label, [])
PART_CASES = [(16, 1), (16, 2)]
TREE_PART_CASES = [(16, 1), (16, 2), (32, 3)]
ONLINE_PATTERNS, LONG_PATTERNS, INDEX_PATTERNS, TREE_PATTERNS = 10, 5, 100, 10
SIMD_MAX_M = 64  # code 9 takes patterns of at most 64 characters
SEQAN_PASSES = 5


class Job:
    """One cell: a process to run once per round.  repeat is how often its pattern list is
    written one after the other (chosen by calibrate)."""

    def __init__(self, key, kind, **spec):
        self.key, self.kind, self.spec = key, kind, spec
        self.repeat = 1
        self.samples = []
        self.skipped = None

    def __repr__(self):
        return "/".join(str(part) for part in self.key)


class Peers:
    def __init__(self, setup, rounds, max_rounds=None, max_minutes=None, within=0.10):
        self.setup, self.rounds = setup, rounds
        self.max_rounds = max(rounds, max_rounds or rounds)
        self.max_minutes, self.within = max_minutes, within
        self.model = {}
        self.stopped = None  # why the rounds stopped before every ratio was within bounds
        self.texts = benchlib.debian_texts(setup.data)
        self.peer = benchlib.peers_binary(setup)
        self.sizes = {label: os.path.getsize(path) for label, path in self.texts.items()}
        # passes of about 0.2 s: the records time in nanoseconds
        self.target = 0.2
        self.raw = open(os.path.join(setup.out, "raw.jsonl"), "w")
        self.lock = threading.Lock()
        self.jobs = self.make_jobs()

    # -- the cells ---------------------------------------------------------------------

    def pats(self, label, m, count, repeat=1):
        return benchlib.patterns(self.setup, label, self.texts[label], m, count, 1, repeat)

    def make_jobs(self):
        jobs = []
        for label in self.texts:
            for m, k in SHORT:
                for code in (1, 3, 9):
                    jobs.append(Job(("scan", label, code, m, k), "approxbench", label=label,
                                    code=code, m=m, k=k, count=ONLINE_PATTERNS))
            for m, k in LONG:
                for code in (3, 9) if m <= SIMD_MAX_M else (3,):
                    jobs.append(Job(("scan", label, code, m, k), "approxbench", label=label,
                                    code=code, m=m, k=k, count=LONG_PATTERNS))
                jobs.append(Job(("edlib", label, m, k), "edlib", label=label, m=m, k=k,
                                count=LONG_PATTERNS))
            for code in (10, 20, 30):
                jobs.append(Job(("build", label, code), "build", label=label, code=code))
            jobs.append(Job(("peerbuild", label), "peerbuild", label=label))
            for code in WALK_CODES:
                for m, k in walk_cases(label):
                    jobs.append(Job(("walk", label, code, m, k), "approxbench", label=label,
                                    code=code, m=m, k=k, count=INDEX_PATTERNS, calibrate=True))
            # Code 11 at the cactus's form of the cut-off: the two indexes at one cut-off.
            for m, k in walk_cases(label):
                jobs.append(Job(("walk-exact", label, 11, m, k), "approxbench", label=label,
                                code=11, m=m, k=k, count=INDEX_PATTERNS, calibrate=True,
                                extra=("--cut-off", "exact")))
            jobs.append(Job(("seqan", label), "seqan", label=label))
        for m, k in PART_CASES:
            for r in range(1, k + 2):
                for code in (25, 35):
                    jobs.append(Job(("part", "genome", code, m, k, r), "approxbench",
                                    label="genome", code=code, m=m, k=k, r=r,
                                    count=INDEX_PATTERNS, calibrate=True))
        for m, k in TREE_PART_CASES:
            for r in range(1, k + 2):
                jobs.append(Job(("part", "genome", 15, m, k, r), "approxbench", label="genome",
                                code=15, m=m, k=k, r=r, count=TREE_PATTERNS, calibrate=True))
        return jobs

    def run_job(self, job, cpu):
        """Runs the cell once; returns its figures (a dict) or None when it failed."""
        s, setup = job.spec, self.setup
        label = s["label"]
        text = self.texts[label]
        if job.kind == "approxbench":
            path = self.pats(label, s["m"], s["count"], job.repeat)
            res, passes = benchlib.approxbench(setup, cpu, s["code"], text, path, k=s["k"],
                                               r=s.get("r", 1), extra=s.get("extra", ()))
            if not res.ok or len(passes) != 1:
                return self.failed(job, res)
            p = passes[0]
            per = None
            if p["search_ns"] and len(p["search_ns"]) == s["count"] * job.repeat:
                # each pattern's mean over the repetitions of the list
                per = [sum(p["search_ns"][i::s["count"]]) / job.repeat for i in range(s["count"])]
            return {"ns": p["search_ns_sum"] / p["np"] if p["np"] else None, "per": per,
                    "pass_s": p["search_ns_sum"] / 1e9, "matches": p["matches"] // job.repeat,
                    "index_ns": p["index_ns"], "nodes": p["nodes_visited"],
                    "checked": p["checked"], "np": p["np"]}
        if job.kind == "build":
            res, passes = benchlib.approxbench(setup, cpu, s["code"], text, os.devnull)
            if not res.ok or not passes:
                return self.failed(job, res)
            return {"ns": passes[0]["index_ns"],
                    "rss_kb": passes[0]["peak_rss_kb"] or res.maxrss_kb,
                    "bytes": passes[0].get("index_bytes")}
        if job.kind == "edlib":
            path = self.pats(label, s["m"], s["count"])
            res, lines = benchlib.peer(self.peer, cpu, setup.budget, "edlib", text, s["k"], path)
            if not res.ok or len(lines) != 1:
                return self.failed(job, res)
            return {"ns": lines[0]["search_ns_sum"] / lines[0]["np"], "hits": lines[0]["hits"],
                    "positions": lines[0]["positions"]}
        if job.kind == "peerbuild":
            res, lines = benchlib.peer(self.peer, cpu, setup.budget, "build", text)
            if not res.ok:
                return self.failed(job, res)
            return {line["peer"]: line["index_ns"] for line in lines}
        if job.kind == "seqan":
            cases = SEQAN_CASES if label == "genome" else walk_cases(label)
            specs = ["%d:%s" % (k, self.pats(label, m, INDEX_PATTERNS)) for m, k in cases]
            res, lines = benchlib.peer(self.peer, cpu, setup.budget, "seqan", text,
                                       SEQAN_PASSES, *specs)
            if not res.ok:
                return self.failed(job, res)
            out = {}
            for line in lines:
                out["%s/%d/%d" % (line["peer"], line["m_max"], line["k"])] = {
                    "ns": line["search_ns_sum"] / line["np"], "hits": line["hits"],
                    "positions": line["positions"], "per": line["search_ns"]}
            return out
        raise ValueError(job.kind)

    def failed(self, job, res):
        why = ("stopped after the budget of %g s" % self.setup.budget if res.status is None
               else "exit status %s: %s" % (res.status, res.stderr.strip()[-300:]))
        job.skipped = why
        log("skipped %r: %s" % (job, why))
        return None

    # -- the rounds ----------------------------------------------------------------------

    def calibrate(self, job, cpu):
        """Chooses how often the pattern list is repeated so that a pass takes about
        self.target seconds (and the cell stays inside half the budget).  A run at one
        repetition that is kept becomes the cell's first sample."""
        first = self.run_job(job, cpu)
        if first is None:
            return
        once = first["pass_s"]
        cap = max(50, 5000 // job.spec["count"])  # at most about 5000 searches a pass
        repeat = cap if once <= 0 else math.ceil(self.target / once)
        repeat = max(1, min(cap, repeat, int(self.setup.budget * 0.5 / max(once, 1e-9))))
        job.repeat = repeat
        if repeat == 1:
            self.keep(job, first)

    def keep(self, job, sample):
        job.samples.append(sample)
        with self.lock:
            self.raw.write(json.dumps({"cell": repr(job), "repeat": job.repeat,
                                       "sample": sample}) + "\n")
            self.raw.flush()

    def run_all(self, jobs, step):
        """Runs step(job, cpu) for every job not skipped, one worker per processor."""
        benchlib.parallel(jobs, self.setup.cpus,
                          lambda job, cpu: getattr(job, "skipped", None) is None and step(job, cpu))

    def measure(self):
        start = time.monotonic()
        calibrated = [j for j in self.jobs if j.spec.get("calibrate")]
        log("calibrating %d index cells (list repetitions for passes of about %g s)"
            % (len(calibrated), self.target))
        self.run_all(calibrated, self.calibrate)
        self.model = self.model_choices()
        rnd = 0
        while True:
            if rnd < self.rounds:
                wanted = list(self.jobs)
                why = "round %d of at least %d" % (rnd + 1, self.rounds)
            else:
                wide = [r for r in ratios(self) if not r.within(self.within)]
                if not wide:
                    break
                minutes = (time.monotonic() - start) / 60
                if rnd >= self.max_rounds or (self.max_minutes and minutes >= self.max_minutes):
                    self.stopped = "%d ratios still outside ±%g %% after %d rounds (%.1f " \
                                   "minutes; caps: --max-rounds %d, --max-minutes %s)" % (
                                       len(wide), self.within * 100, rnd, minutes,
                                       self.max_rounds, self.max_minutes or "none")
                    log("stopped: " + self.stopped)
                    break
                cells = {job for r in wide for job in r.jobs}
                wanted = [j for j in self.jobs if j in cells]
                why = "round %d: %d ratios outside ±%g %% (%s)" % (
                    rnd + 1, len(wide), self.within * 100,
                    ", ".join(r.name for r in wide[:4]) + (" ..." if len(wide) > 4 else ""))
            shift = (rnd * len(wanted)) // max(1, self.rounds)
            order = wanted[shift:] + wanted[:shift]
            if rnd % 2:
                order.reverse()
            order = [j for j in order if len(j.samples) <= rnd]
            log("%s: %d cells" % (why, len(order)))

            def step(job, cpu):
                sample = self.run_job(job, cpu)
                if sample is not None:
                    self.keep(job, sample)

            self.run_all(order, step)
            rnd += 1
        self.rounds_taken = rnd
        self.raw.close()

    def model_choices(self):
        """The cost model's r (-r 0, the calibrated model, and -r -1, the exact model) for
        the pattern list of each partitioned case (the exact model reads its first pattern,
        the calibrated one the list): {(code, m, k, mode): r}."""
        cases = [(code, m, k, mode)
                 for code, cs in ((25, PART_CASES), (35, PART_CASES), (15, TREE_PART_CASES))
                 for m, k in cs for mode in (0, -1)]
        choices = {}

        def step(case, cpu):
            code, m, k, mode = case
            count = INDEX_PATTERNS if code == 25 else TREE_PATTERNS
            res, passes = benchlib.approxbench(self.setup, cpu, code, self.texts["genome"],
                                               self.pats("genome", m, count), k=k, r=mode)
            choices[case] = passes[0]["r"] if res.ok and passes else None
            with self.lock:
                self.raw.write(json.dumps({"model": list(case), "r": choices[case]}) + "\n")
            log("  model -r %d: code %d m=%d k=%d: r=%s" % (mode, code, m, k, choices[case]))

        self.run_all(cases, step)
        return choices

    # -- the table -----------------------------------------------------------------------

    def fig(self, key, field="ns"):
        job = next((j for j in self.jobs if j.key == key), None)
        if job is None or not job.samples:
            return None
        return median([s.get(field) for s in job.samples])

    def peer_fig(self, kind, label, name, field="ns"):
        job = next(j for j in self.jobs if j.key == (kind, label))
        if not job.samples:
            return None
        values = [s.get(name) for s in job.samples]
        if values and isinstance(values[0], dict):
            values = [v.get(field) if v else None for v in values]
        return median(values)

    def per_pattern(self, key, name=None):
        """Each pattern's time (the median over the rounds), or None."""
        job = next((j for j in self.jobs if j.key == key), None)
        if job is None or not job.samples:
            return None
        lists = [(smp.get(name) or {}).get("per") if name else smp.get("per")
                 for smp in job.samples]
        lists = [v for v in lists if v]
        if not lists or len({len(v) for v in lists}) != 1:
            return None
        return [median(column) for column in zip(*lists)]

    def skipped(self, key):
        job = next((j for j in self.jobs if j.key == key), None)
        return job.skipped if job else None


# ---------------------------------------------------------------------------------------
# Every ratio of the table with its interval

BOOTSTRAP_RESAMPLES = 2000
MIN_ROUNDS = 5  # the fewest rounds on a side before a ratio's interval is trusted


class Ratio:
    """One ratio of two cells' figures: the median of a's rounds over the median of b's,
    with a percentile bootstrap interval over the rounds (each side resampled on its own:
    a round of one cell and a round of the other ran at different moments)."""

    def __init__(self, name, a, b, jobs):
        self.name, self.jobs = name, jobs
        self.a = [v for v in a if v is not None]
        self.b = [v for v in b if v is not None]
        self.value = self.low = self.high = None
        if self.a and self.b and median(self.b):
            self.value = median(self.a) / median(self.b)
            self.low, self.high = bootstrap_ratio(self.a, self.b)

    def within(self, bound):
        """Whether the interval lies within ±bound of the ratio (a ratio with fewer than
        MIN_ROUNDS rounds on a side, whose bootstrap says little, or none at all, counts as
        not known; one that cannot be measured - a skipped cell - as known)."""
        if any(job.skipped for job in self.jobs):
            return True
        if self.value is None or min(len(self.a), len(self.b)) < MIN_ROUNDS:
            return False
        return self.low >= self.value * (1 - bound) and self.high <= self.value * (1 + bound)


def bootstrap_ratio(a, b, level=0.95, resamples=BOOTSTRAP_RESAMPLES, seed=1):
    draw = random.Random(seed)
    values = []
    for _ in range(resamples):
        mb = median([draw.choice(b) for _ in b])
        if mb:
            values.append(median([draw.choice(a) for _ in a]) / mb)
    if not values:
        return None, None
    values.sort()
    tail = (1 - level) / 2
    return values[int(tail * (len(values) - 1))], values[int((1 - tail) * (len(values) - 1))]


def ratios(p):
    """Every ratio the table gives, as Ratio objects (approxbench's time over the peer's, or
    over code 3's for the speed comparisons)."""
    jobs = {j.key: j for j in p.jobs}

    def own(key, field="ns"):
        job = jobs.get(key)
        return ([s.get(field) for s in job.samples], [job]) if job else ([], [])

    def peer(kind, label, name):
        job = jobs.get((kind, label))
        if not job:
            return [], []
        values = [s.get(name) for s in job.samples]
        return [v.get("ns") if isinstance(v, dict) else v for v in values], [job]

    out = []

    def add(name, a, b):
        out.append(Ratio(name, a[0], b[0], a[1] + b[1]))

    for label in p.texts:
        for m, k in SHORT:
            add("%s code 1 / code 3, m=%d k=%d" % (label, m, k), own(("scan", label, 1, m, k)),
                own(("scan", label, 3, m, k)))
        for m, k in LONG:
            add("%s edlib / code 3, m=%d k=%d" % (label, m, k), peer_edlib(jobs, label, m, k),
                own(("scan", label, 3, m, k)))
        for code in (10, 20):
            add("%s build %d / libdivsufsort" % (label, code), own(("build", label, code)),
                peer("peerbuild", label, "divsufsort"))
        for code in (21, 27):
            for m, k in WALK_CASES:
                for index in ("fm_index", "bi_fm_index"):
                    add("%s code %d / %s, m=%d k=%d" % (label, code, index, m, k),
                        own(("walk", label, code, m, k)),
                        peer("seqan", label, "seqan3_%s/%d/%d" % (index, m, k)))
    for m, k in PART_CASES:
        for r in range(1, k + 2):
            add("genome code 25 r=%d / bi_fm_index, m=%d k=%d" % (r, m, k),
                own(("part", "genome", 25, m, k, r)),
                peer("seqan", "genome", "seqan3_bi_fm_index/%d/%d" % (m, k)))
    for m, k in TREE_PART_CASES:
        by_r = {r: p.fig(("part", "genome", 15, m, k, r)) for r in range(1, k + 2)}
        known = [(v, r) for r, v in by_r.items() if v is not None]
        model_r = p.model.get((15, m, k, 0))
        if known and model_r in by_r:
            best_r = min(known)[1]
            if best_r != model_r:
                add("genome code 15 at -r 0's r=%d / at the best r=%d, m=%d k=%d"
                    % (model_r, best_r, m, k), own(("part", "genome", 15, m, k, model_r)),
                    own(("part", "genome", 15, m, k, best_r)))
    return out


def peer_edlib(jobs, label, m, k):
    job = jobs.get(("edlib", label, m, k))
    return ([s.get("ns") for s in job.samples], [job]) if job else ([], [])


def ratio_section(p):
    out = ["## Every ratio with its 95 % interval", ""]
    rs = ratios(p)
    good = sum(1 for r in rs if r.within(p.within))
    out.append("The median over the rounds of the first cell over that of the second, and a "
               "95 %% percentile bootstrap interval over the rounds (%d resamples); "
               "%d of %d ratios lie within ±%g %%%s."
               % (BOOTSTRAP_RESAMPLES, good, len(rs), p.within * 100,
                  "" if not p.stopped else " (" + p.stopped + ")"))
    out.append("")
    out.append("| ratio | value | 95 %% interval | rounds | within ±%g %% |" % (p.within * 100))
    out.append("|---|---:|---|---:|---|")
    for r in rs:
        if r.value is None:
            out.append("| %s | - | - | %d / %d | %s |" % (
                r.name, len(r.a), len(r.b),
                "skipped" if any(j.skipped for j in r.jobs) else "no"))
            continue
        out.append("| %s | %.3f | %.3f–%.3f | %d / %d | %s |" % (
            r.name, r.value, r.low, r.high, len(r.a), len(r.b),
            "yes" if r.within(p.within) else "**no**"))
    out.append("")
    return "\n".join(out)


def span(values, fmt="%.2f"):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    lo, hi = min(values), max(values)
    return fmt % lo if fmt % lo == fmt % hi else (fmt % lo) + "–" + (fmt % hi)


def mbs(size, ns):
    return size / ns * 1e3 if ns else None


def ratio(a, b):
    return a / b if a is not None and b else None


def cell(v, fmt):
    return fmt % v if v is not None else "-"


def table(p, minutes):
    t = p.texts
    out = []
    w = out.append
    w("# The peers table")
    w("")
    w("Measured by `python3 -m bench.search.run --table peers` (%s rounds, %.1f minutes): %s."
      % (rounds_note(p), minutes, getattr(p, "described", None) or p.setup.describe()))
    w("Texts: genome = %s (%d bytes), kjv = %s (%d bytes), from tools/make_texts.py."
      % (os.path.relpath(t["genome"], benchlib.ROOT), p.sizes["genome"],
         os.path.relpath(t["kjv"], benchlib.ROOT), p.sizes["kjv"]))
    w("Each figure is the median over the rounds of one process per cell, the cells of a "
      "round interleaved. Search figures: the pass's search time over the patterns "
      "searched. Ratios are approxbench's time over the peer's (below 1: approxbench is "
      "faster), except where the speed is compared (\"× the speed\").")
    w("")
    # summary rows
    rows = []
    short = {}
    for label in t:
        for m, k in SHORT:
            t1, t3 = p.fig(("scan", label, 1, m, k)), p.fig(("scan", label, 3, m, k))
            short[(label, m, k)] = (t1, t3)
    sp3 = [mbs(p.sizes[l], v[1]) for (l, m, k), v in short.items()]
    sp1 = [mbs(p.sizes[l], v[0]) for (l, m, k), v in short.items()]
    rs = {key: ratio(v[0], v[1]) for key, v in short.items()}
    worst = min((v, key) for key, v in rs.items() if v is not None) if any(rs.values()) else None
    rows.append(("code 3, m ≤ 32 (m = 8, 16, 32; k = 1, 2, 4)", span(sp3, "%.0f") + " MB/s",
                 "code 1, " + span(sp1, "%.0f") + " MB/s",
                 span(rs.values()) + "× the speed of code 1" +
                 (" (%.2f× at %s m = %d, k = %d)" % (worst[0], worst[1][0], worst[1][1],
                                                    worst[1][2]) if worst else ""), "≥ 0.9×"))
    lsp3, lsped, lr = [], [], []
    for label in t:
        for m, k in LONG:
            a, b = p.fig(("scan", label, 3, m, k)), p.fig(("edlib", label, m, k))
            lsp3.append(mbs(p.sizes[label], a))
            lsped.append(mbs(p.sizes[label], b))
            lr.append(ratio(b, a))
    rows.append(("code 3, m = 64 and 256, k = m/4", span(lsp3, "%.0f") + " MB/s",
                 "edlib infix mode, " + span(lsped, "%.0f") + " MB/s",
                 span(lr) + "× edlib's speed", "≥ 1.0×"))
    # code 9 against code 1 (m = 8, 16, 32) and against edlib (m = 64)
    sp9 = [mbs(p.sizes[l], p.fig(("scan", l, 9, m, k))) for l in t for m, k in SHORT]
    r91 = [ratio(p.fig(("scan", l, 1, m, k)), p.fig(("scan", l, 9, m, k)))
           for l in t for m, k in SHORT]
    rows.append(("code 9 (SIMD lanes), m ≤ 32 (m = 8, 16, 32; k = 1, 2, 4)",
                 span(sp9, "%.0f") + " MB/s", "code 1, " + span(sp1, "%.0f") + " MB/s",
                 span(r91) + "× the speed of code 1", "≥ 5× (m = 16, 32)"))
    long9 = [(m, k) for m, k in LONG if m <= SIMD_MAX_M]
    sp9l = [mbs(p.sizes[l], p.fig(("scan", l, 9, m, k))) for l in t for m, k in long9]
    r9e = [ratio(p.fig(("edlib", l, m, k)), p.fig(("scan", l, 9, m, k)))
           for l in t for m, k in long9]
    rows.append(("code 9 (SIMD lanes), %s" % ", ".join("m = %d, k = %d" % c for c in long9),
                 span(sp9l, "%.0f") + " MB/s", "edlib infix mode",
                 span(r9e) + "× edlib's speed", "≥ 10×"))
    for code, what, target in ((10, "suffix tree build (code 10)", "≤ 6×, memory as today"),
                               (20, "suffix cactus build (code 20)", "≤ 1.5×")):
        a = [p.fig(("build", l, code)) for l in t]
        b = [p.peer_fig("peerbuild", l, "divsufsort") for l in t]
        rows.append((what, span([v / 1e9 if v else None for v in a]) + " s",
                     "libdivsufsort, " + span([v / 1e9 if v else None for v in b]) + " s",
                     span([ratio(x, y) for x, y in zip(a, b)]) + "×", target))
    fmb = [p.fig(("build", l, 30)) for l in t]
    cab = [p.fig(("build", l, 20)) for l in t]
    rows.append(("FM index build (code 30)", span([v / 1e9 if v else None for v in fmb]) + " s",
                 "suffix cactus build (code 20), " +
                 span([v / 1e9 if v else None for v in cab]) + " s",
                 span([ratio(x, y) for x, y in zip(fmb, cab)]) + "× the cactus build",
                 "≤ 1.5×"))
    sizes = []
    for l in t:
        b = p.fig(("build", l, 30), "bytes")
        sizes.append("%s %s" % (l, cell(b and b / (p.sizes[l] + 1), "%.2f")))
    rows.append(("FM index size at the default sampling (code 30)",
                 ", ".join(sizes) + " bytes a character", "", "",
                 "genome ≤ 1.5, kjv ≤ 3"))
    for label in t:
        for m, k in WALK_CASES:
            a31, a37 = p.fig(("walk", label, 31, m, k)), p.fig(("walk", label, 37, m, k))
            fm = p.peer_fig("seqan", label, "seqan3_fm_index/%d/%d" % (m, k))
            bi = p.peer_fig("seqan", label, "seqan3_bi_fm_index/%d/%d" % (m, k))
            target = "≤ 1.0× the fm_index" if label == "genome" else (
                "≤ 0.5× the fm_index" if k == 2 else "keep ahead")
            rows.append(("FM index walks 31 / 37, %s, m = %d, k = %d" % (label, m, k),
                         "%s / %s µs" % (cell(a31 and a31 / 1e3, "%.0f"),
                                         cell(a37 and a37 / 1e3, "%.0f")),
                         "fm_index %s µs, bi_fm_index %s µs" % (cell(fm and fm / 1e3, "%.0f"),
                                                               cell(bi and bi / 1e3, "%.0f")),
                         "%s× / %s× the fm_index" % (cell(ratio(a31, fm), "%.2f"),
                                                    cell(ratio(a37, fm), "%.2f")), target))
    for label in t:
        for m, k in walk_cases(label):
            a21, a27 = p.fig(("walk", label, 21, m, k)), p.fig(("walk", label, 27, m, k))
            fm = p.peer_fig("seqan", label, "seqan3_fm_index/%d/%d" % (m, k))
            bi = p.peer_fig("seqan", label, "seqan3_bi_fm_index/%d/%d" % (m, k))
            rows.append(("cactus walks 21 / 27, %s, m = %d, k = %d" % (label, m, k),
                         "%s / %s µs" % (cell(a21 and a21 / 1e3, "%.0f"),
                                         cell(a27 and a27 / 1e3, "%.0f")),
                         "fm_index %s µs, bi_fm_index %s µs" % (cell(fm and fm / 1e3, "%.0f"),
                                                               cell(bi and bi / 1e3, "%.0f")),
                         "%s× / %s× the fm_index" % (cell(ratio(a21, fm), "%.1f"),
                                                    cell(ratio(a27, fm), "%.1f")),
                         "-" if (m, k) not in WALK_CASES else
                         "≤ 1.5× the fm_index" if label == "genome" else "keep ahead"))
            a11, a17 = p.fig(("walk", label, 11, m, k)), p.fig(("walk", label, 17, m, k))
            rows.append(("tree walks 11 / 17, %s, m = %d, k = %d" % (label, m, k),
                         "%s / %s µs" % (cell(a11 and a11 / 1e3, "%.0f"),
                                         cell(a17 and a17 / 1e3, "%.0f")),
                         "cactus walks 21 / 27",
                         "%s× / %s× the cactus" % (cell(ratio(a11, a21), "%.2f"),
                                                   cell(ratio(a17, a27), "%.2f")),
                         "≤ 1.2× the cactus"))
            x11 = p.fig(("walk-exact", label, 11, m, k))
            rows.append(("tree walk 11 at --cut-off exact, %s, m = %d, k = %d" % (label, m, k),
                         "%s µs" % cell(x11 and x11 / 1e3, "%.0f"),
                         "cactus walk 21 (the same cut-off)",
                         "%s× the cactus" % cell(ratio(x11, a21), "%.2f"), "-"))
    part = {}
    for code, cases in ((25, PART_CASES), (35, PART_CASES), (15, TREE_PART_CASES)):
        for m, k in cases:
            by_r = {r: p.fig(("part", "genome", code, m, k, r)) for r in range(1, k + 2)}
            known = [(v, r) for r, v in by_r.items() if v is not None]
            best = min(known) if known else (None, None)
            part[(code, m, k)] = (by_r, best)
    for pcode in (25, 35):
        bits = []
        for m, k in PART_CASES:
            by_r, (best_t, best_r) = part[(pcode, m, k)]
            bi = p.peer_fig("seqan", "genome", "seqan3_bi_fm_index/%d/%d" % (m, k))
            mr = p.model.get((pcode, m, k, 0))
            bits.append((k, cell(ratio(by_r.get(mr), bi), "%.1f"), mr,
                         cell(ratio(best_t, bi), "%.1f"), best_r))
        rows.append(("partitioned %d at the cost model's r (-r 0), genome, m = 16, k = 1 / 2"
                     % pcode,
                     " / ".join("r = %s: %s×" % (b[2], b[1]) for b in bits) + " bi",
                     "bi_fm_index",
                     "best r: " + " / ".join("%s× (r = %s)" % (b[3], b[4]) for b in bits),
                     "≤ 2×" if pcode == 25 else "-"))
    mr = [p.model.get((15, m, k, 0)) for m, k in TREE_PART_CASES]
    br = [part[(15, m, k)][1][1] for m, k in TREE_PART_CASES]
    rat = [ratio(part[(15, m, k)][0].get(p.model.get((15, m, k, 0))), part[(15, m, k)][1][0])
           for m, k in TREE_PART_CASES]
    rows.append(("the cost model's r (-r 0) for code 15, genome, m = 16, k = 1 / 2 and "
                 "m = 32, k = 3", "r = " + " / ".join(map(str, mr)),
                 "code 15's best r (%s)" % " / ".join(map(str, br)),
                 " / ".join(cell(v, "%.1f") + "×" for v in rat) + " the best r's time",
                 "within 1.5× of the best r"))
    w("| what | approxbench | peer | ratio | target |")
    w("|---|---|---|---|---|")
    for row in rows:
        w("| " + " | ".join(row) + " |")
    w("")
    # details
    w("## Scans (MB/s; %d patterns of m characters cut from the text, one scan each)"
      % ONLINE_PATTERNS)
    w("")
    w("| text | m | k | code 1 | code 3 | code 9 | code 3 speed / code 1 | "
      "code 9 speed / code 1 |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|")
    for (label, m, k), (t1, t3) in short.items():
        t9 = p.fig(("scan", label, 9, m, k))
        w("| %s | %d | %d | %s | %s | %s | %s | %s |" % (
            label, m, k, cell(mbs(p.sizes[label], t1), "%.0f"),
            cell(mbs(p.sizes[label], t3), "%.0f"), cell(mbs(p.sizes[label], t9), "%.0f"),
            cell(ratio(t1, t3), "%.2f"), cell(ratio(t1, t9), "%.2f")))
    w("")
    w("Long patterns (%d patterns): edlib's infix mode with EDLIB_TASK_DISTANCE gives the "
      "best distance and its end positions; code 3 every end position within k."
      % LONG_PATTERNS)
    w("")
    w("| text | m | k | code 3 MB/s | code 9 MB/s | edlib MB/s | code 3 speed / edlib | "
      "code 9 speed / edlib | code 3 positions | edlib best-distance positions |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for label in t:
        for m, k in LONG:
            a, b = p.fig(("scan", label, 3, m, k)), p.fig(("edlib", label, m, k))
            a9 = p.fig(("scan", label, 9, m, k))
            w("| %s | %d | %d | %s | %s | %s | %s | %s | %s | %s |" % (
                label, m, k, cell(mbs(p.sizes[label], a), "%.0f"),
                cell(mbs(p.sizes[label], a9), "%.0f"),
                cell(mbs(p.sizes[label], b), "%.0f"), cell(ratio(b, a), "%.2f"),
                cell(ratio(b, a9), "%.2f"),
                cell(p.fig(("scan", label, 3, m, k), "matches"), "%d"),
                cell(p.fig(("edlib", label, m, k), "positions"), "%d")))
    w("")
    w("## Builds (s of processor time; peak resident memory of the approxbench process)")
    w("")
    w("| text | tree (10) | tree RSS MB | cactus (20) | cactus RSS MB | FM index (30) | "
      "FM RSS MB | FM bytes/char | libdivsufsort | SeqAn fm_index | SeqAn bi_fm_index | "
      "tree / divsufsort | cactus / divsufsort | FM / cactus |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for label in t:
        tr, ca = p.fig(("build", label, 10)), p.fig(("build", label, 20))
        ds = p.peer_fig("peerbuild", label, "divsufsort")
        rss = [p.fig(("build", label, code), "rss_kb") for code in (10, 20, 30)]
        f30 = p.fig(("build", label, 30))
        fbytes = p.fig(("build", label, 30), "bytes")
        fm = p.peer_fig("peerbuild", label, "seqan3_fm_index")
        bi = p.peer_fig("peerbuild", label, "seqan3_bi_fm_index")
        w("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            label, cell(tr and tr / 1e9, "%.2f"), cell(rss[0] and rss[0] / 1024, "%.1f"),
            cell(ca and ca / 1e9, "%.3f"), cell(rss[1] and rss[1] / 1024, "%.1f"),
            cell(f30 and f30 / 1e9, "%.3f"), cell(rss[2] and rss[2] / 1024, "%.1f"),
            cell(fbytes and fbytes / (p.sizes[label] + 1), "%.2f"),
            cell(ds and ds / 1e9, "%.3f"), cell(fm and fm / 1e9, "%.3f"),
            cell(bi and bi / 1e9, "%.3f"),
            cell(ratio(tr, ds), "%.1f"), cell(ratio(ca, ds), "%.2f"), cell(ratio(f30, ca), "%.2f")))
    w("")
    w("## Index searches (µs per pattern, %d patterns, cold)" % INDEX_PATTERNS)
    w("")
    w("approxbench reports entries (end positions, repeats possible) per list pass; SeqAn "
      "hits (start positions, SeqAn's own duplicates removed).")
    w("")
    w("The last column: the ratio pattern by pattern (21's time of the pattern over the "
      "fm_index's), its median and 10th–90th percentile over the patterns (from the records; "
      "'-' for an executable without them).")
    w("")
    w("| text | m | k | 21 | 27 | 11 | 17 | 31 | 37 | fm_index | bi_fm_index | 21 / fm | 27 / fm | "
      "31 / fm | 37 / fm | 21 / bi | 27 / bi | 11 / 21 | 17 / 27 | entries 21 | entries 31 | "
      "hits fm | 21 / fm per pattern | 31 / fm per pattern |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
      "---:|---:|---:|---|---|")
    for label in t:
        for m, k in walk_cases(label):
            a21, a27 = p.fig(("walk", label, 21, m, k)), p.fig(("walk", label, 27, m, k))
            fm = p.peer_fig("seqan", label, "seqan3_fm_index/%d/%d" % (m, k))
            bi = p.peer_fig("seqan", label, "seqan3_bi_fm_index/%d/%d" % (m, k))
            a31, a37 = p.fig(("walk", label, 31, m, k)), p.fig(("walk", label, 37, m, k))
            b = p.per_pattern(("seqan", label), "seqan3_fm_index/%d/%d" % (m, k))
            spreads = []
            for code in (21, 31):
                a = p.per_pattern(("walk", label, code, m, k))
                spread = "-"
                if a and b and len(a) == len(b) and all(b):
                    rs = [x / y for x, y in zip(a, b)]
                    spread = "%.2f (%.2f–%.2f)" % (median(rs), quantile(rs, 0.1),
                                                  quantile(rs, 0.9))
                spreads.append(spread)
            a11, a17 = p.fig(("walk", label, 11, m, k)), p.fig(("walk", label, 17, m, k))
            w("| %s | %d | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s "
              "| %s | %s | %s | %s | %s | %s | %s | %s |" % (
                label, m, k, cell(a21 and a21 / 1e3, "%.1f"), cell(a27 and a27 / 1e3, "%.1f"),
                cell(a11 and a11 / 1e3, "%.1f"), cell(a17 and a17 / 1e3, "%.1f"),
                cell(a31 and a31 / 1e3, "%.1f"), cell(a37 and a37 / 1e3, "%.1f"),
                cell(fm and fm / 1e3, "%.1f"), cell(bi and bi / 1e3, "%.1f"),
                cell(ratio(a21, fm), "%.2f"), cell(ratio(a27, fm), "%.2f"),
                cell(ratio(a31, fm), "%.2f"), cell(ratio(a37, fm), "%.2f"),
                cell(ratio(a21, bi), "%.2f"), cell(ratio(a27, bi), "%.2f"),
                cell(ratio(a11, a21), "%.2f"), cell(ratio(a17, a27), "%.2f"),
                cell(p.fig(("walk", label, 21, m, k), "matches"), "%d"),
                cell(p.fig(("walk", label, 31, m, k), "matches"), "%d"),
                cell(p.peer_fig("seqan", label, "seqan3_fm_index/%d/%d" % (m, k), "hits"),
                     "%d"), spreads[0], spreads[1]))
    w("")
    w("## Partitioned searches on the genome (µs per pattern, cold; codes 25 and 35: %d patterns, "
      "code 15: the first %d of them)" % (INDEX_PATTERNS, TREE_PATTERNS))
    w("")
    w("| code | m | k | by r = 1 .. k + 1 | best r | model r (-r 0 / -r -1) | at -r 0's r / "
      "best | bi_fm_index | best / bi |")
    w("|---|---:|---:|---|---:|---|---:|---:|---:|")
    for code, cases in ((25, PART_CASES), (35, PART_CASES), (15, TREE_PART_CASES)):
        for m, k in cases:
            by_r, (best_t, best_r) = part[(code, m, k)]
            bi = p.peer_fig("seqan", "genome", "seqan3_bi_fm_index/%d/%d" % (m, k))
            mr0, mr1 = p.model.get((code, m, k, 0)), p.model.get((code, m, k, -1))
            w("| %d | %d | %d | %s | %s | %s / %s | %s | %s | %s |" % (
                code, m, k, " ".join(cell(v and v / 1e3, "%.1f") for v in by_r.values()),
                cell(best_r, "%d"), mr0, mr1, cell(ratio(by_r.get(mr0), best_t), "%.2f"),
                cell(bi and bi / 1e3, "%.1f"), cell(ratio(best_t, bi), "%.2f")))
    skipped = [(repr(j), j.skipped) for j in p.jobs if j.skipped]
    if skipped:
        w("")
        w("Skipped cells: " + "; ".join("%s (%s)" % s for s in skipped) + ".")
    w("")
    w(ratio_section(p))
    return "\n".join(out)


def rounds_note(p):
    """'3' or '3 to 11': the fewest and most rounds a cell got."""
    counts = [len(j.samples) for j in p.jobs if not j.skipped]
    if not counts:
        return "0"
    low, high = min(counts), max(counts)
    return "%d" % low if low == high else "%d to %d" % (low, high)


def save_state(p, path, minutes):
    state = {"rounds": p.rounds, "describe": p.setup.describe(), "minutes": minutes,
             "within": p.within, "stopped": p.stopped,
             "jobs": [{"key": list(j.key), "repeat": j.repeat, "samples": j.samples,
                       "skipped": j.skipped} for j in p.jobs],
             "model": [[list(case), r] for case, r in p.model.items()]}
    with open(path, "w") as f:
        json.dump(state, f)


def load_state(p, path):
    with open(path) as f:
        state = json.load(f)
    jobs = {tuple(j.key): j for j in p.jobs}
    for saved in state["jobs"]:
        job = jobs[tuple(saved["key"])]
        job.repeat, job.samples, job.skipped = saved["repeat"], saved["samples"], saved["skipped"]
    p.model = {tuple(case): r for case, r in state["model"]}
    p.rounds = state["rounds"]
    p.described = state["describe"]
    p.stopped = state.get("stopped")
    return state.get("minutes", 0.0)


def main(argv=None):
    import time
    ap = benchlib.parser(__doc__)
    ap.add_argument("--rounds", type=int, default=3,
                    help="rounds of every cell before the intervals decide (default 3)")
    ap.add_argument("--within", type=float, default=10.0, metavar="PERCENT",
                    help="more rounds until every ratio's 95 %% interval lies within "
                         "±PERCENT of it (default 10)")
    ap.add_argument("--max-rounds", type=int, default=25,
                    help="the most rounds a cell gets (default 25)")
    ap.add_argument("--max-minutes", type=float, default=30.0,
                    help="no new round after this many minutes (default 30; 0: no cap)")
    ap.add_argument("--tag", default="", help="the committed table is "
                    "bench/search/results/peers[-TAG].md (with --update)")
    ap.add_argument("--render", metavar="STATE",
                    help="only write the table again from the state.json of an earlier run")
    args = ap.parse_args(argv)
    setup = benchlib.Setup(args, "peers")
    setup.check_exe()
    start = time.monotonic()
    p = Peers(setup, args.rounds, args.max_rounds, args.max_minutes, args.within / 100)
    if args.render:
        minutes = load_state(p, args.render)
    else:
        log("%d cells, at least %d rounds, then until every ratio is within ±%g %% (at most "
            "%d rounds, %g minutes), on processor(s) %s; raw figures in %s"
            % (len(p.jobs), args.rounds, args.within, p.max_rounds, args.max_minutes,
               ",".join(map(str, setup.cpus)), os.path.join(setup.out, "raw.jsonl")))
        p.measure()
        minutes = (time.monotonic() - start) / 60
        save_state(p, os.path.join(setup.out, "state.json"), minutes)
    text = table(p, minutes)
    name = "peers%s.md" % ("-" + args.tag if args.tag else "")
    setup.write(name, text, os.path.join(benchlib.BENCH, "search", "results", name))
    print(text)
