"""What the benchmark scripts of approxbench share: texts, patterns, the method table and
limits, running the program, its result records and the parsing of its text output.

Import it from a script anywhere in the repository with

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
    import abcommon

(one ".." per folder level between the script and the repository root).

Texts and patterns come from fixed seeds and are the same on every Python version: the
generators draw only through random.Random.random() (whose sequence Python keeps from
version to version) or through their own xorshift* generator.

Python 3 standard library only.
"""

import bisect
import collections
import csv
import hashlib
import json
import math
import os
import random
import re
import subprocess
import tempfile
import time

# ---------------------------------------------------------------------------------------
# Methods

# code -> (index, method) in words, for labels
METHOD_LABELS = {
    1: "Myers one word",
    2: "Myers one word, filtered",
    3: "Myers blocked",
    4: "automaton by diagonals",
    5: "Myers (code 5)",
    6: "automaton (code 6)",
    7: "dynamic programming",
    11: "suffix tree, bit-vector",
    12: "suffix tree, bit-vector",
    13: "suffix tree, bit-vector",
    14: "suffix tree, automaton",
    15: "suffix tree, partitioned bit-vector",
    16: "suffix tree, partitioned automaton",
    17: "suffix tree, dynamic programming",
    18: "suffix tree, partitioned dynamic programming",
    21: "suffix cactus, bit-vector",
    22: "suffix cactus, bit-vector",
    23: "suffix cactus, bit-vector",
    24: "suffix cactus, automaton",
    25: "suffix cactus, partitioned bit-vector",
    26: "suffix cactus, partitioned automaton",
    27: "suffix cactus, dynamic programming",
    28: "suffix cactus, partitioned dynamic programming",
}

PARTITIONED_CODES = frozenset({15, 16, 25, 26})


def method_label(code):
    """'Myers one word (1)', 'suffix tree, bit-vector (11)', 'code 99 (99)'."""
    return "%s (%d)" % (METHOD_LABELS.get(code, "code %d" % code), code)


def index_kind(code):
    """'tree' for the suffix tree codes, 'cactus' for the suffix cactus codes, else None."""
    if 10 <= code <= 19:
        return "tree"
    if 20 <= code <= 29:
        return "cactus"
    return None


def automaton_fits(m, k):
    """The diagonal automaton packs (k + 2)(m - k) bits into one 32-bit word."""
    return k < m and (k + 2) * (m - k) <= 32


def limit_problem(code, r, m, k):
    """Why approxbench refuses code with piece count r on patterns of m characters and k
    differences, or None when the pass can run."""
    d = code % 10
    if code in (1, 2) and m > 32:
        return "the one-word bit-vector scan takes at most 32 characters (m=%d)" % m
    if code in PARTITIONED_CODES and r < 1:
        return "code %d needs a piece count of at least 1 (r=%d)" % (code, r)
    if code >= 0 and (d == 4 or (d == 6 and r <= 1)):
        if k >= m:
            return "the automaton needs k < m (k=%d, m=%d)" % (k, m)
        if not automaton_fits(m, k):
            return "the automaton needs (k + 2)(m - k) <= 32, here %d" % ((k + 2) * (m - k))
    if (code in (11, 12, 13, 17, 21, 22, 23, 27) or (code in (15, 25) and r == 1)) and k >= m:
        return "the index searches need k < m (k=%d, m=%d)" % (k, m)
    return None


def run_problem(code, r_option, m, k):
    """The limit problem of the first pass of a run with -r r_option, or None.

    With -r -2 the passes are r = 1 .. k + 1; the first one that approxbench refuses ends
    the run, so a run is refused only when its first pass is.  The piece count of -r 0
    and -r -1 is chosen inside the run and cannot be checked here.
    """
    if r_option == -2:
        return limit_problem(code, 1, m, k)
    if r_option in (0, -1):
        return None
    return limit_problem(code, r_option, m, k)


# ---------------------------------------------------------------------------------------
# Texts

SENTINEL = ord("#")


class _Draw:
    """Draws through random.Random.random() only, so that a seed gives the same text on
    every Python version."""

    def __init__(self, seed):
        self._random = random.Random(seed).random

    def below(self, n):
        return int(self._random() * n)

    def chance(self):
        return self._random()

    def weighted(self, items, cumulative):
        """One of items, drawn by the running totals of their weights."""
        return items[bisect.bisect(cumulative, self._random() * cumulative[-1],
                                   0, len(cumulative) - 1)]


def _running_totals(weights):
    totals, s = [], 0.0
    for w in weights:
        s += w
        totals.append(s)
    return totals


def uniform_text(alphabet, size, seed):
    """size letters drawn uniformly from alphabet with a 64-bit xorshift* generator.

    The generator is written out here, not taken from the random module, so that the
    bytes of the standard random texts stay those that earlier results were measured on.
    """
    state = (seed * 0x9E3779B97F4A7C15 + len(alphabet)) & 0xFFFFFFFFFFFFFFFF or 1
    sigma = len(alphabet)
    table = alphabet.encode("ascii") if isinstance(alphabet, str) else bytes(alphabet)
    out = bytearray(size)
    mask = 0xFFFFFFFFFFFFFFFF
    for i in range(size):
        state ^= state >> 12
        state ^= (state << 25) & mask
        state ^= state >> 27
        word = (state * 0x2545F4914F6CDD1D) & mask
        out[i] = table[(word >> 32) * sigma >> 32]
    return bytes(out)


def dna_like_text(size, seed, repeats=True):
    """size letters over acgt from an order-2 Markov chain (random transition weights);
    with repeats, about 2 % of the steps copy an earlier stretch of 200 to 5000 letters
    with a point change every 100 letters, as genomes repeat themselves."""
    draw = _Draw(seed)
    alphabet = b"acgt"
    chain = {}
    for a in alphabet:
        for b in alphabet:
            chain[(a, b)] = _running_totals([draw.chance() + 0.2 for _ in range(4)])
    out = bytearray()
    while len(out) < size:
        if repeats and len(out) > 10000 and draw.chance() < 0.02:
            length = 200 + draw.below(4801)
            start = draw.below(len(out) - length)
            piece = bytearray(out[start:start + length])
            for _ in range(length // 100):
                piece[draw.below(length)] = alphabet[draw.below(4)]
            out += piece
            continue
        chunk = bytearray([alphabet[draw.below(4)], alphabet[draw.below(4)]])
        for _ in range(4096):
            chunk.append(draw.weighted(alphabet, chain[(chunk[-2], chunk[-1])]))
        out += chunk
    return bytes(out[:size])


ENGLISH_LETTERS = "etaoinshrdlcumwfgypbvkjxqz"
ENGLISH_LETTER_WEIGHTS = [12.7, 9.1, 8.2, 7.5, 7.0, 6.7, 6.3, 6.1, 6.0, 4.3, 4.0, 2.8, 2.8,
                          2.4, 2.4, 2.2, 2.0, 2.0, 1.9, 1.5, 1.0, 0.8, 0.15, 0.15, 0.1, 0.07]


def english_like_text(size, seed, vocabulary=20000, line_width=72):
    """size bytes of words from a fixed random vocabulary (letters by their English
    frequencies, lengths 1 to 12, word frequencies by Zipf's law), a capital after each
    sentence end, commas and full stops, and lines of about line_width characters."""
    draw = _Draw(seed)
    letter_totals = _running_totals(ENGLISH_LETTER_WEIGHTS)
    words, seen = [], set()
    while len(words) < vocabulary:
        # lengths roughly normal around 5 (the sum of three uniform draws)
        length = min(12, max(1, int(sum(draw.chance() for _ in range(3)) * 3.5 - 0.25)))
        word = "".join(draw.weighted(ENGLISH_LETTERS, letter_totals) for _ in range(length))
        if word not in seen:
            seen.add(word)
            words.append(word)
    word_totals = _running_totals([1.0 / (rank + 1) for rank in range(len(words))])
    parts, written, line, capital = [], 0, 0, True
    while written < size:
        word = draw.weighted(words, word_totals)
        if capital:
            word = word.capitalize()
            capital = False
        u = draw.chance()
        if u < 0.06:
            word += "."
            capital = True
        elif u < 0.11:
            word += ","
        line += len(word) + 1
        if line > line_width:
            word += "\n"
            line = 0
        else:
            word += " "
        parts.append(word)
        written += len(word)
    return "".join(parts).encode("ascii")[:size]


def repeated_text(unit, size):
    """unit repeated until size bytes (long common prefixes for the indexes)."""
    if not unit:
        raise ValueError("cannot repeat an empty text")
    return (unit * (size // len(unit) + 1))[:size]


def run_text(size, letter=b"a"):
    """size equal letters (the worst case of the suffix sort)."""
    return letter * size


TEXT_KINDS = ("uniform4", "uniform26", "dna", "english", "repeat", "run")


def make_text(kind, size, seed):
    """A generated text of one of TEXT_KINDS."""
    if kind == "uniform4":
        return uniform_text("acgt", size, seed)
    if kind == "uniform26":
        return uniform_text("abcdefghijklmnopqrstuvwxyz", size, seed)
    if kind == "dna":
        return dna_like_text(size, seed)
    if kind == "english":
        return english_like_text(size, seed)
    if kind == "repeat":
        return repeated_text(english_like_text(1 << 20, seed), size)
    if kind == "run":
        return run_text(size)
    raise ValueError("unknown text kind %r (known: %s)" % (kind, ", ".join(TEXT_KINDS)))


def write_atomically(path, data):
    """Writes bytes (or str) to path through a temporary file beside it, so that an
    interrupted script never leaves half a file under the final name."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".tmp-" + os.path.basename(path))
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data.encode("latin-1") if isinstance(data, str) else data)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def ensure_text(path, kind, size, seed):
    """Makes the text at path unless it is there already; returns path."""
    if not os.path.exists(path):
        data = make_text(kind, size, seed)
        check_text(data, path)
        write_atomically(path, data)
    return path


def check_text(data, name="text"):
    """Refuses a text that holds '#', the sentinel approxbench appends."""
    if SENTINEL in data:
        raise ValueError("%s contains '#', the sentinel of approxbench" % name)


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


# ---------------------------------------------------------------------------------------
# Patterns

FORBIDDEN_IN_PATTERN = frozenset(b"\n\r\0#")


def cut_patterns(data, m, count, seed):
    """count patterns of m characters cut from data at positions drawn with a fixed seed.

    Windows that hold a line break, NUL or '#' are drawn again (a pattern is one line of
    approxbench's standard input).  The same data, m, count and seed give the same list.
    Patterns are str (latin-1, one character a byte).
    """
    if m < 1 or len(data) < m:
        raise ValueError("cannot cut patterns of %d characters from %d bytes" % (m, len(data)))
    rng = random.Random("%s:%d" % (seed, m))
    patterns = []
    attempts = 0
    while len(patterns) < count:
        attempts += 1
        if attempts > 1000 * count + 1000:
            raise ValueError("found only %d of %d patterns of %d characters without line "
                             "breaks" % (len(patterns), count, m))
        start = rng.randrange(len(data) - m + 1)
        window = data[start:start + m]
        if FORBIDDEN_IN_PATTERN.intersection(window):
            continue
        patterns.append(window.decode("latin-1"))
    return patterns


def write_patterns(path, patterns):
    """One pattern a line, as approxbench reads its standard input."""
    write_atomically(path, "".join(p + "\n" for p in patterns))
    return path


def read_patterns(path):
    """Patterns one per line, up to the first empty line (as approxbench reads them)."""
    patterns = []
    with open(path, encoding="latin-1", newline="\n") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                break
            patterns.append(line)
    if not patterns:
        raise ValueError("%s holds no pattern" % path)
    return patterns


def ensure_patterns(path, text_path, m, count, seed):
    """Cuts the patterns into path unless it is there already; returns path."""
    if not os.path.exists(path):
        with open(text_path, "rb") as f:
            write_patterns(path, cut_patterns(f.read(), m, count, seed))
    return path


# ---------------------------------------------------------------------------------------
# Result records (--results FILE)

RECORD_FIELDS = [
    "version", "commit", "host", "cpu", "date",
    "text_path", "text_n", "text_c", "text_sha256",
    "code", "method", "k", "r", "r_mode", "np", "m_min", "m_max", "matches",
    "index_reps", "prep_reps", "exec_reps", "repeat_min_ms", "reps_min", "reps_max",
    "index_ns", "prep_ns",
    "search_ns_sum", "search_ns_min", "search_ns_p10", "search_ns_median", "search_ns_p90",
    "search_ns_max",
    "index_bytes", "nodes_visited", "checked", "peak_rss_kb",
    "clock_resolution_ns", "clock_read_ns", "skipped",
]
RECORD_TEXT_FIELDS = frozenset({"version", "commit", "host", "cpu", "date", "text_path",
                                "text_sha256", "method", "r_mode"})
# carried by JSON lines only: per pattern, in list order
RECORD_LIST_FIELDS = ("search_ns", "reps")


class RecordError(ValueError):
    pass


def _record_number(word, field, where):
    if word is None or word == "":
        return None
    try:
        return int(word)
    except ValueError:
        try:
            return float(word)
        except ValueError:
            raise RecordError("%s: %s is not a number: %r" % (where, field, word))


def _checked_record(record, where):
    missing = [f for f in RECORD_FIELDS if f not in record]
    if missing:
        raise RecordError("%s: record without %s" % (where, ", ".join(missing)))
    return record


def parse_record_lines(lines, where="records"):
    """Records of JSON Lines (an iterable of str); blank lines are skipped."""
    records = []
    for number, line in enumerate(lines, 1):
        if not line.strip():
            continue
        at = "%s line %d" % (where, number)
        try:
            record = json.loads(line)
        except ValueError as error:
            raise RecordError("%s: not JSON: %s" % (at, error))
        if not isinstance(record, dict):
            raise RecordError("%s: not a JSON object" % at)
        records.append(_checked_record(record, at))
    return records


def parse_record_csv(stream, where="records"):
    """Records of the CSV form: numbers become int (or float), empty cells None."""
    reader = csv.DictReader(stream)
    missing = [f for f in RECORD_FIELDS if f not in (reader.fieldnames or [])]
    if reader.fieldnames is None:
        return []
    if missing:
        raise RecordError("%s: CSV header without %s" % (where, ", ".join(missing)))
    records = []
    for row in reader:
        at = "%s line %d" % (where, reader.line_num)
        record = {}
        for key, word in row.items():
            if key is None:
                raise RecordError("%s: more cells than columns" % at)
            if key in RECORD_TEXT_FIELDS:
                record[key] = word
            else:
                record[key] = _record_number(word, key, at)
        records.append(record)
    return records


def read_records(path):
    """The records of a --results file: JSON Lines when path ends in .jsonl, CSV with a
    header when it ends in .csv.  A missing file is an error; an empty one has none."""
    if path.endswith(".jsonl"):
        with open(path, encoding="utf-8") as f:
            return parse_record_lines(f, path)
    if path.endswith(".csv"):
        with open(path, newline="", encoding="utf-8") as f:
            return parse_record_csv(f, path)
    raise RecordError("%s: records end in .jsonl or .csv" % path)


def per_pattern_seconds(record, field="search_ns_median"):
    """A record's search figure in seconds (None when the record has none)."""
    value = record.get(field)
    return None if value is None else value / 1e9


# ---------------------------------------------------------------------------------------
# Running approxbench

Run = collections.namedtuple("Run", "command status stdout stderr wall records")
Run.__doc__ = """One run of approxbench: status is the exit status (None after a time-out),
stdout and stderr str (latin-1), wall seconds, records the list read from --results
(empty when the run wrote none)."""


def approxbench_command(exe, code, k=1, r=1, e=None, p=None, i=None, silent=True,
                        pattern=None, text=None, repeat_min_ms=None, results=None, extra=()):
    """The argument list of one run (never a shell string); e, p, i None leave the
    option out."""
    command = [exe]
    if results is not None:
        command += ["--results", results]
    if repeat_min_ms is not None:
        command += ["--repeat-min-ms", str(repeat_min_ms)]
    command += list(extra)
    command += ["-s", "1" if silent else "0", "-k", str(k), "-a", str(code), "-r", str(r)]
    for option, value in (("-e", e), ("-p", p), ("-i", i)):
        if value is not None:  # None: the program's default (with --repeat-min-ms, no cap)
            command += [option, str(value)]
    if text is None:
        raise ValueError("approxbench_command needs a text")
    if pattern is not None:
        command += ["--", pattern] if pattern.startswith("-") else [pattern]
    command.append(text)
    return command


def run_approxbench(command, patterns_path=None, timeout=None, results=None):
    """Runs one argument list with the pattern file on standard input (none: an empty
    input) and reads the records it wrote to results (a .jsonl or .csv path given with
    --results in command; None: no records are read)."""
    start = time.monotonic()
    stdin = open(patterns_path, "rb") if patterns_path else subprocess.DEVNULL
    try:
        done = subprocess.run(command, stdin=stdin, capture_output=True, timeout=timeout)
        status, out, err = done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired as expired:
        status, out = None, expired.stdout or b""
        err = (expired.stderr or b"") + (b"timed out after %g s" % timeout)
    finally:
        if patterns_path:
            stdin.close()
    wall = time.monotonic() - start
    records = []
    if results is not None and os.path.exists(results):
        records = read_records(results)
    return Run(command, status, out.decode("latin-1"), err.decode("latin-1"), wall, records)


def records_of(exe, code, text, patterns_path=None, timeout=None, **options):
    """Runs approxbench with --results into a temporary file and returns the Run with its
    records; options as approxbench_command takes them."""
    with tempfile.TemporaryDirectory(prefix="approxbench-") as tmp:
        results = os.path.join(tmp, "records.jsonl")
        command = approxbench_command(exe, code, text=text, results=results, **options)
        return run_approxbench(command, patterns_path, timeout, results)


def approxbench_with_records(paths):
    """The first of paths that is an approxbench answering --version (the builds that
    write result records), as an absolute path; None when none is."""
    for path in paths:
        if path and os.path.isfile(path) and os.access(path, os.X_OK):
            try:
                program_version(path)
                return os.path.abspath(path)
            except ValueError:
                pass
    return None


def program_version(exe, timeout=30):
    """The first line of `exe --version`, stripped (ValueError when it fails)."""
    try:
        done = subprocess.run([exe, "--version"], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise ValueError("%s --version: %s" % (exe, error))
    lines = done.stdout.decode("latin-1").splitlines()
    if done.returncode != 0 or not lines:
        raise ValueError("%s --version failed (exit status %d): %s"
                         % (exe, done.returncode, done.stderr.decode("latin-1").strip()))
    return lines[0].strip()


# ---------------------------------------------------------------------------------------
# CSV

def csv_cell(value):
    """A cell: None empty, whole floats without '.0', other floats to 6 digits."""
    if value is None:
        return ""
    if isinstance(value, float):
        if math.isnan(value):
            return "nan"
        if value == int(value) and abs(value) < 1e15:
            return str(int(value))
        return "%.6g" % value
    return str(value)


def write_csv(path_or_stream, columns, rows):
    """Writes rows (dicts) under the header columns with csv.DictWriter; a key outside the
    columns is an error.  Returns the number of rows."""
    def write(stream):
        writer = csv.DictWriter(stream, fieldnames=columns, lineterminator="\n")
        writer.writeheader()
        count = 0
        for row in rows:
            writer.writerow({key: csv_cell(value) for key, value in row.items()})
            count += 1
        return count
    if isinstance(path_or_stream, str):
        with open(path_or_stream, "w", newline="", encoding="utf-8") as stream:
            return write(stream)
    return write(path_or_stream)


# ---------------------------------------------------------------------------------------
# Parsing the text output (for outputs recorded before --results, and the lines that no
# record carries: match lines, the cost model's estimates)

_NUM = r"[-+]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+|nan|inf)(?:[eE][-+]?[0-9]+)?"
_INT = r"-?[0-9]+"

SUMMARY_FIRST = re.compile(
    r"^alg=(?P<alg>.*) a=(?P<code>%s) k=(?P<k>%s) s=(?P<s>%s) r=(?P<r>%s) np=(?P<np>%s) "
    r"match=(?P<match>%s) ?$" % ((_INT,) * 6))
SUMMARY_SECOND = re.compile(
    r"^ i=\s*(?P<index>%s)s p=(?P<prep>%s)s\((?P<prep_ticks>%s)/(?P<p>%s)\) "
    r"e=(?P<search>%s)s\((?P<search_ticks>%s)/(?P<e>%s)\)$" % (_NUM, _NUM, _INT, _INT, _NUM,
                                                             _INT, _INT), re.IGNORECASE)
NODES_VISITED = re.compile(
    r"^Nodes visited (?P<nodes>%s), average depth (?P<depth>-?%s), checked (?P<checked>%s)$"
    % (_INT, _NUM, _NUM), re.IGNORECASE)
TREE_TEXT = re.compile(r"^Text size is (?P<bytes>%s) ?B, c=(?P<sigma>%s)$" % (_INT, _INT))
TREE_SIZE = re.compile(
    r"^Tree takes (?P<leaves>%s)\*(?P<leaf>%s)B \+ (?P<nodes>%s)\*(?P<node>%s)B = "
    r"(?P<total>%s)B space \((?P<per>%s)s B/c\)$" % (_INT, _INT, _INT, _INT, _INT, _NUM))
ARRAY_SIZE = re.compile(
    r"^Array takes (?P<entries>%s)\*(?P<entry>%s) B = (?P<total>%s) B space "
    r"\((?P<per>%s)s B/c\)$" % (_INT, _INT, _INT, _NUM))
MODEL_EXACT = re.compile(r"^Nodes (?P<nodes>-?%s), checks (?P<checks>-?%s)$" % (_NUM, _NUM))
MODEL_STATISTIC = re.compile(
    r"^Nodes (?P<nodes>-?%s), depth (?P<depth>-?%s), checks (?P<checks>-?%s)$"
    % (_NUM, _NUM, _NUM))
MODEL_CHOICE = re.compile(r"^r=(?P<r>%s) ==> takes c\*(?P<cost>%s) time$" % (_INT, _INT))
MATCH = re.compile(r"^Match at (?P<pos>%s) ?$" % _INT)


def _float(word):
    """float() that also reads the '-nan' and 'nan' of printf's %f."""
    return float(word.lower().replace("-nan", "nan"))


class ParseError(ValueError):
    pass


def _new_pass():
    return {"nodes_visited": None, "checked": None, "depths": [], "stat_lines": 0,
            "matches_printed": 0}


def parse_output(output):
    """Parses the standard output of one approxbench run.

    Returns a dict with
      passes      one dict per summary line, in order: alg, code, k, s, r, np, match,
                  index_s, prep_s, prep_ticks, p, search_s, search_ticks, e, and the
                  statistics of the searches of that pass: nodes_visited and checked (sums
                  over the "Nodes visited" lines of the pass, None when none was printed),
                  avg_depth (mean of the finite average depths, None when there is none),
                  stat_lines, matches_printed
      text_bytes, sigma   from "Text size is ..." (None when not printed)
      index_kind  "tree" or "cactus" when a size line was printed, else None
      index_bytes         the total of the size line
      model       list of (r, cost) from the cost model's "r=... ==> takes c*... time"
      model_lines number of "Nodes ..., checks ..." lines
      matches     the positions of the "Match at" lines, in order
      unparsed    lines that matched nothing
    A first summary line without its second line raises ParseError.
    """
    lines = output.splitlines() if isinstance(output, str) else list(output)
    result = {"passes": [], "text_bytes": None, "sigma": None, "index_kind": None,
              "index_bytes": None, "model": [], "model_lines": 0, "matches": [],
              "unparsed": []}
    current = _new_pass()
    first = None
    for line in lines:
        line = line.rstrip("\r\n")
        if first is not None:
            second = SUMMARY_SECOND.match(line)
            if not second:
                raise ParseError("summary line without its second line: %r then %r"
                                 % (first.group(0), line))
            done = dict(current)
            depths = done.pop("depths")
            finite = [d for d in depths if not math.isnan(d) and not math.isinf(d)]
            done["avg_depth"] = sum(finite) / len(finite) if finite else None
            for key in ("code", "k", "s", "r", "np", "match"):
                done[key] = int(first.group(key))
            done["alg"] = first.group("alg")
            done["index_s"] = _float(second.group("index"))
            done["prep_s"] = _float(second.group("prep"))
            done["prep_ticks"] = int(second.group("prep_ticks"))
            done["p"] = int(second.group("p"))
            done["search_s"] = _float(second.group("search"))
            done["search_ticks"] = int(second.group("search_ticks"))
            done["e"] = int(second.group("e"))
            result["passes"].append(done)
            current = _new_pass()
            first = None
            continue
        m = SUMMARY_FIRST.match(line)
        if m:
            first = m
            continue
        m = NODES_VISITED.match(line)
        if m:
            current["nodes_visited"] = (current["nodes_visited"] or 0) + int(m.group("nodes"))
            current["checked"] = (current["checked"] or 0) + _float(m.group("checked"))
            current["depths"].append(_float(m.group("depth")))
            current["stat_lines"] += 1
            continue
        m = MATCH.match(line)
        if m:
            current["matches_printed"] += 1
            result["matches"].append(int(m.group("pos")))
            continue
        m = TREE_TEXT.match(line)
        if m:
            result["text_bytes"] = int(m.group("bytes"))
            result["sigma"] = int(m.group("sigma"))
            continue
        m = TREE_SIZE.match(line)
        if m:
            result["index_kind"] = "tree"
            result["index_bytes"] = int(m.group("total"))
            continue
        m = ARRAY_SIZE.match(line)
        if m:
            result["index_kind"] = "cactus"
            result["index_bytes"] = int(m.group("total"))
            continue
        m = MODEL_CHOICE.match(line)
        if m:
            result["model"].append((int(m.group("r")), int(m.group("cost"))))
            continue
        if MODEL_STATISTIC.match(line) or MODEL_EXACT.match(line):
            result["model_lines"] += 1
            continue
        if line.strip():
            result["unparsed"].append(line)
    if first is not None:
        raise ParseError("output ends inside a summary line: %r" % first.group(0))
    return result


# ---------------------------------------------------------------------------------------
# Small statistics

def quantile(values, q):
    """The nearest-rank q-quantile (0..1) of values, as approxbench's records give them:
    the value of rank ceil(q * n) in increasing order (at least rank 1), so the median of
    an even count is the lower middle value; None for no values."""
    if not values:
        return None
    ordered = sorted(values)
    rank = max(1, math.ceil(q * len(ordered) - 1e-9))
    return ordered[min(rank, len(ordered)) - 1]
