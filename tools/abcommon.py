"""What the benchmark tools and scripts of approxbench share: texts, patterns, running a
process (the one runner), the program's result records, CSV writing, and the nearest-rank
quantiles that the records use.

    from tools import abcommon      (from the project root: python3 -m tools.NAME, or
                                     python3 -m bench.NAME.run)

Texts and patterns come from fixed seeds and are the same on every Python version: the
generators draw only through random.Random.random() (whose sequence Python keeps from
version to version) or through their own xorshift* generator.

Python 3 standard library only.
"""

import atexit
import bisect
import collections
import csv
import hashlib
import json
import math
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time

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
#
# The fields of a record and their order are the program's: `approxbench --list-codes`
# names them (tools/codes.py).  What the tools read of a record is checked here.

# The fields that the tools themselves read from every record.
CORE_FIELDS = ("code", "k", "r", "np", "m_min", "m_max", "matches", "text_sha256",
               "search_ns_sum", "search_ns_median")
# Fields of words, not numbers, in the CSV form (any other cell that reads as a number is
# one).
TEXT_FIELDS = frozenset({"version", "commit", "host", "cpu", "date", "text_path",
                         "text_sha256", "method", "r_mode", "build_sha256", "build_flags",
                         "repeat_mode", "simd", "scheme", "cut_off"})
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


def _checked_record(record, where, fields):
    missing = [f for f in fields if f not in record]
    if missing:
        raise RecordError("%s: record without %s" % (where, ", ".join(missing)))
    return record


def parse_record_lines(lines, where="records", fields=CORE_FIELDS):
    """Records of JSON Lines (an iterable of str); blank lines are skipped.  Each record
    must hold the given fields."""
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
        records.append(_checked_record(record, at, fields))
    return records


def parse_record_csv(stream, where="records", fields=CORE_FIELDS):
    """Records of the CSV form: numbers become int (or float), empty cells None; the
    header must name the given fields."""
    reader = csv.DictReader(stream)
    if reader.fieldnames is None:
        return []
    missing = [f for f in fields if f not in reader.fieldnames]
    if missing:
        raise RecordError("%s: CSV header without %s" % (where, ", ".join(missing)))
    records = []
    for row in reader:
        at = "%s line %d" % (where, reader.line_num)
        record = {}
        for key, word in row.items():
            if key is None:
                raise RecordError("%s: more cells than columns" % at)
            if word is None:
                raise RecordError("%s: fewer cells than columns" % at)
            if key in TEXT_FIELDS:
                record[key] = word
            else:
                try:
                    record[key] = _record_number(word, key, at)
                except RecordError:
                    if key in fields:
                        raise
                    record[key] = word  # a field of words that this reader does not know
        records.append(record)
    return records


def read_records(path, fields=CORE_FIELDS):
    """The records of a --results file: JSON Lines when path ends in .jsonl, CSV with a
    header when it ends in .csv.  A missing file is an error; an empty one has none; a
    file that is not text of records is a RecordError."""
    try:
        if path.endswith(".jsonl"):
            with open(path, encoding="utf-8") as f:
                return parse_record_lines(f, path, fields)
        if path.endswith(".csv"):
            with open(path, newline="", encoding="utf-8") as f:
                return parse_record_csv(f, path, fields)
    except UnicodeDecodeError as error:
        raise RecordError("%s: not text: %s" % (path, error))
    except csv.Error as error:
        raise RecordError("%s: not CSV: %s" % (path, error))
    raise RecordError("%s: records end in .jsonl or .csv" % path)


def per_pattern_seconds(record, field="search_ns_median"):
    """A record's search figure in seconds (None when the record has none)."""
    value = record.get(field)
    return None if value is None else value / 1e9


# ---------------------------------------------------------------------------------------
# Running processes (the one runner of the tools and the bench scripts)

class Run(collections.namedtuple("Run", "command status stdout stderr wall records "
                                        "maxrss_kb")):
    """One process: status is the exit status (negative: killed by that signal; None:
    stopped at its time limit), stdout and stderr str (latin-1), wall seconds, records the
    list read from --results (empty when none were asked for or written), maxrss_kb the
    peak resident memory in KB (None unless measured)."""

    __slots__ = ()

    @property
    def ok(self):
        return self.status == 0

_SIGNALS = {s.value for s in signal.Signals}
_LIVE = set()  # process groups of the runs under way
TIME = "/usr/bin/time"


def exit_words(status):
    """'exit status 1', 'killed by signal 9 (SIGKILL)', 'timed out'."""
    if status is None:
        return "timed out"
    if status < 0:
        return "killed by signal %d (%s)" % (-status, signal.Signals(-status).name
                                             if -status in _SIGNALS else "unknown")
    return "exit status %d" % status


def stop_live_runs():
    """Kills the process groups of the runs under way (each run is a group of its own, so
    that a time limit or an interrupted script stops it whole)."""
    for group in list(_LIVE):
        try:
            os.killpg(group, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass


atexit.register(stop_live_runs)


def process_alive(pid):
    """Whether pid is a process that has not ended: a zombie (ended, not reaped yet) has;
    one of another user's that cannot be signalled is taken as alive."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[-1][:1] != "Z"
    except OSError:
        return False


def wait_for(predicate, seconds, what, poll=0.2, error=RuntimeError):
    """Calls predicate every poll seconds until it is true; after seconds raises error
    ("waited S s for WHAT")."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(poll)
    raise error("waited %g s for %s" % (seconds, what))


def run_process(command, stdin_path=None, timeout=None, cpu=None, measure_rss=False,
                results=None, records_fields=CORE_FIELDS, env=None):
    """Runs one argument list (never a shell string) with the file stdin_path on standard
    input (None: an empty input), in a process group of its own, and waits for it; after
    timeout seconds the group is killed and the status is None.

    cpu pins the run to that processor (taskset, when installed).  measure_rss runs it as
    a child of /usr/bin/time, which reports its peak resident memory: Linux carries a
    process's peak across exec, so a program started straight from this Python process
    would count Python's own memory as its peak.  results: the --results file of the run,
    whose records are read afterwards (when it is there).  env: the environment of the run
    (None: this process's)."""
    full = list(command)
    if cpu is not None and shutil.which("taskset"):
        full = ["taskset", "-c", str(cpu)] + full
    with tempfile.TemporaryDirectory(prefix="approxbench-run-") as tmp:
        memory = os.path.join(tmp, "maxrss")
        if measure_rss and os.access(TIME, os.X_OK):
            full = [TIME, "-f", "%M", "-o", memory] + full
        start = time.monotonic()
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        try:
            with open(os.path.join(tmp, "out"), "w+b") as out, \
                    open(os.path.join(tmp, "err"), "w+b") as err:
                try:
                    proc = subprocess.Popen(full, stdin=stdin, stdout=out, stderr=err,
                                            start_new_session=True, env=env)
                except OSError as error:
                    return Run(list(command), 127, "", "%s: %s" % (full[0], error),
                               time.monotonic() - start, [], None)
                _LIVE.add(proc.pid)
                status = None
                try:
                    status = proc.wait(timeout=timeout)
                except subprocess.TimeoutExpired:
                    status = None
                finally:
                    if status is None or proc.poll() is None:
                        try:
                            os.killpg(proc.pid, signal.SIGKILL)
                        except (ProcessLookupError, PermissionError):
                            pass
                        proc.wait()
                    _LIVE.discard(proc.pid)
                wall = time.monotonic() - start
                out.seek(0)
                err.seek(0)
                stdout = out.read().decode("latin-1")
                stderr = err.read().decode("latin-1")
        finally:
            if stdin_path:
                stdin.close()
        if status is None:
            stderr += "timed out after %g s" % timeout
        maxrss = None
        if measure_rss:
            try:
                with open(memory) as f:
                    words = f.read().split()
                maxrss = int(words[-1]) if words else None
            except (OSError, ValueError):
                pass
    records = []
    if results is not None and os.path.exists(results):
        records = read_records(results, records_fields)
    return Run(list(command), status, stdout, stderr, wall, records, maxrss)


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


def records_of(exe, code, text, patterns_path=None, timeout=None, **options):
    """Runs approxbench with --results into a temporary file and returns the Run with its
    records; options as approxbench_command takes them."""
    with tempfile.TemporaryDirectory(prefix="approxbench-") as tmp:
        results = os.path.join(tmp, "records.jsonl")
        command = approxbench_command(exe, code, text=text, results=results, **options)
        return run_process(command, patterns_path, timeout, results=results)


def approxbench_with_records(paths):
    """The first of paths that is an approxbench answering --version and --list-codes
    (the builds that write result records and list their codes), as an absolute path;
    None when none is."""
    for path in paths:
        if path and os.path.isfile(path) and os.access(path, os.X_OK):
            try:
                program_version(path)
            except ValueError:
                continue
            if run_process([path, "--list-codes"], timeout=30).status == 0:
                return os.path.abspath(path)
    return None


def writes_build(exe):
    """Whether the records of exe name its build (build_sha256 among the fields that its
    --list-codes names); programs from before that field do not."""
    done = run_process([exe, "--list-codes"], timeout=30)
    try:
        return done.status == 0 and "build_sha256" in json.loads(done.stdout)["record_fields"]
    except (ValueError, KeyError, TypeError):
        return False


def version_lines(exe, timeout=30):
    """The lines of `exe --version`, stripped (ValueError when it fails)."""
    done = run_process([exe, "--version"], timeout=timeout)
    lines = [line.strip() for line in done.stdout.splitlines()]
    if done.status != 0 or not lines:
        raise ValueError("%s --version failed (%s): %s"
                         % (exe, exit_words(done.status), done.stderr.strip()))
    return lines


def program_version(exe, timeout=30):
    """The first line of `exe --version` (ValueError when it fails)."""
    return version_lines(exe, timeout)[0]


def program_build(exe, timeout=30):
    """The build the program reports on its `build: SHA256` line of --version, None when
    it prints none."""
    for line in version_lines(exe, timeout)[1:]:
        word, sep, value = line.partition(":")
        if sep and word == "build" and value.strip():
            return value.strip()
    return None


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


def median(values):
    """The nearest-rank median of the values that are not None (the lower middle value of
    an even count, as the records give it), or None."""
    return quantile([v for v in values if v is not None], 0.5)
