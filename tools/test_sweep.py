"""Tests of tools/sweep.py: the output parser, the CSV rows and writer, the limits, the
pattern cutter, and (when an approxbench executable is at hand) one small sweep.

Run: python3 -m unittest discover -s tools -p 'test_*.py'
The end-to-end test uses $APPROXBENCH, or build/approxbench of the work tree; it is
skipped when neither exists.
"""

import contextlib
import csv
import io
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep  # noqa: E402

# A run with -r -2 -k 1 of a one-word code, as approxbench prints it (two passes).
RECORDED_TWO_PASSES = (
    "alg=build/approxbench a=1 k=1 s=1 r=1 np=20 match=592 \n"
    " i=0.000000s p=0.0000s(0/1) e=0.0700s(7/1)\n"
    "alg=build/approxbench a=1 k=1 s=1 r=2 np=20 match=592 \n"
    " i=0.000000s p=0.0100s(1/1) e=0.0800s(8/1)\n"
)

# A suffix tree run with size lines (print on), match lines and one statistics line per
# pattern, the second pattern's walk never stopping early (average depth not a number).
RECORDED_TREE = (
    "Text size is 7B, c=4\n"
    "Tree takes 7*8B + 4*16B = 120B space (17.1429s B/c)\n"
    "Nodes visited 12, average depth 2.000000, checked 0.0\n"
    "Match at 3\n"
    "Match at 6\n"
    "Nodes visited 4, average depth -nan, checked 0.0\n"
    "alg=./approxbench a=11 k=1 s=0 r=1 np=2 match=2 \n"
    " i=0.010000s p=0.0000s(0/1) e=0.0000s(0/1)\n"
)

# A partitioned cactus run with -r 0: the cost model's lines come before the pass.
RECORDED_MODEL = (
    "Text size is 1048577 B, c=62\n"
    "Array takes 1048577*9 B = 9437193 B space (9.0000s B/c)\n"
    "Nodes 1234.500000, checks 0.000000\n"
    "r=1 ==> takes c*1234 time\n"
    "Nodes 99.000000, depth 3.250000, checks 12.000000\n"
    "r=2 ==> takes c*-2147483648 time\n"
    "Nodes visited 300, average depth 4.500000, checked 17\n"
    "Nodes visited 100, average depth nan, checked 3\n"
    "alg=approxbench a=25 k=1 s=1 r=2 np=2 match=4 \n"
    " i=1.230000s p=0.0000s(0/1) e=0.0200s(4/2)\n"
)


class SummaryLineTest(unittest.TestCase):
    def test_two_passes_of_minus_two(self):
        parsed = sweep.parse_output(RECORDED_TWO_PASSES)
        self.assertEqual(len(parsed["passes"]), 2)
        first, second = parsed["passes"]
        self.assertEqual((first["code"], first["k"], first["s"], first["r"], first["np"],
                          first["match"]), (1, 1, 1, 1, 20, 592))
        self.assertEqual(first["alg"], "build/approxbench")
        self.assertEqual((first["index_s"], first["prep_s"], first["search_s"]),
                         (0.0, 0.0, 0.07))
        self.assertEqual((first["prep_ticks"], first["p"], first["search_ticks"], first["e"]),
                         (0, 1, 7, 1))
        self.assertEqual((second["r"], second["prep_ticks"], second["search_ticks"]), (2, 1, 8))
        self.assertIsNone(first["nodes_visited"])
        self.assertIsNone(first["avg_depth"])
        self.assertEqual(parsed["unparsed"], [])

    def test_second_line_needs_its_leading_blank(self):
        without_blank = RECORDED_TWO_PASSES.replace("\n i=", "\ni=", 1)
        with self.assertRaises(sweep.ParseError):
            sweep.parse_output(without_blank)

    def test_output_cut_inside_a_summary_line(self):
        cut = RECORDED_TWO_PASSES.rsplit("\n", 2)[0] + "\n"  # drop the last second line
        with self.assertRaises(sweep.ParseError):
            sweep.parse_output(cut)

    def test_invocation_name_with_blanks_and_field_names(self):
        line = ("alg=/opt/my tools/a=b k=3/approxbench a=21 k=2 s=0 r=1 np=3 match=10 \n"
                " i=12.340000s p=0.0100s(1/1) e=1.5000s(150/1)\n")
        p = sweep.parse_output(line)["passes"][0]
        self.assertEqual(p["alg"], "/opt/my tools/a=b k=3/approxbench")
        self.assertEqual((p["code"], p["k"], p["np"], p["match"], p["index_s"]),
                         (21, 2, 3, 10, 12.34))

    def test_negative_and_wide_fields(self):
        # -r -3 passes through; match counts beyond 32 bits; index time over %4f's width.
        line = ("alg=a a=15 k=-1 s=5 r=-3 np=0 match=5000000000 \n"
                " i=123.450000s p=0.0000s(0/3) e=0.0000s(0/7)\n")
        p = sweep.parse_output(line)["passes"][0]
        self.assertEqual((p["k"], p["s"], p["r"], p["np"], p["match"], p["p"], p["e"]),
                         (-1, 5, -3, 0, 5000000000, 3, 7))
        self.assertEqual(p["index_s"], 123.45)

    def test_carriage_returns_are_tolerated(self):
        parsed = sweep.parse_output(RECORDED_TWO_PASSES.replace("\n", "\r\n"))
        self.assertEqual([p["r"] for p in parsed["passes"]], [1, 2])


class StatisticsLineTest(unittest.TestCase):
    def test_tree_search_statistics_and_size_lines(self):
        parsed = sweep.parse_output(RECORDED_TREE)
        self.assertEqual((parsed["text_bytes"], parsed["sigma"]), (7, 4))
        self.assertEqual((parsed["index_kind"], parsed["index_bytes"]), ("tree", 120))
        p = parsed["passes"][0]
        self.assertEqual(p["nodes_visited"], 16)
        self.assertEqual(p["stat_lines"], 2)
        self.assertEqual(p["avg_depth"], 2.0)  # the not-a-number depth is left out
        self.assertEqual(p["checked"], 0.0)
        self.assertEqual(p["matches_printed"], 2)
        self.assertEqual(parsed["unparsed"], [])

    def test_not_a_number_depth_in_every_spelling(self):
        for word in ("-nan", "nan", "NAN", "-NaN", "inf"):
            with self.subTest(word=word):
                out = ("Nodes visited 0, average depth %s, checked 0.0\n" % word
                       + RECORDED_TWO_PASSES.split("alg=", 2)[0]
                       + "alg=" + RECORDED_TWO_PASSES.split("alg=")[1])
                p = sweep.parse_output(out)["passes"][0]
                self.assertEqual(p["nodes_visited"], 0)
                self.assertIsNone(p["avg_depth"])

    def test_cactus_size_and_cost_model_lines(self):
        parsed = sweep.parse_output(RECORDED_MODEL)
        self.assertEqual((parsed["text_bytes"], parsed["sigma"]), (1048577, 62))
        self.assertEqual((parsed["index_kind"], parsed["index_bytes"]), ("cactus", 9437193))
        self.assertEqual(parsed["model"], [(1, 1234), (2, -2147483648)])
        self.assertEqual(parsed["model_lines"], 2)
        p = parsed["passes"][0]
        self.assertEqual((p["nodes_visited"], p["checked"], p["avg_depth"]), (400, 20, 4.5))

    def test_statistics_belong_to_the_pass_they_precede(self):
        out = ("Nodes visited 5, average depth 1.000000, checked 2\n"
               "alg=a a=15 k=1 s=1 r=1 np=1 match=1 \n i=0.000000s p=0.0000s(0/1) "
               "e=0.0000s(0/1)\n"
               "Nodes visited 7, average depth 3.000000, checked 4\n"
               "Nodes visited 1, average depth 1.000000, checked 0\n"
               "alg=a a=15 k=1 s=1 r=2 np=1 match=1 \n i=0.000000s p=0.0000s(0/1) "
               "e=0.0000s(0/1)\n"
               "alg=a a=15 k=1 s=1 r=3 np=1 match=1 \n i=0.000000s p=0.0000s(0/1) "
               "e=0.0000s(0/1)\n")
        passes = sweep.parse_output(out)["passes"]
        self.assertEqual([(p["nodes_visited"], p["checked"], p["avg_depth"]) for p in passes],
                         [(5, 2, 1.0), (8, 4, 2.0), (None, None, None)])

    def test_unknown_lines_are_kept(self):
        parsed = sweep.parse_output("something else\n\n" + RECORDED_TWO_PASSES)
        self.assertEqual(parsed["unparsed"], ["something else"])
        self.assertEqual(len(parsed["passes"]), 2)


class RowsAndCsvTest(unittest.TestCase):
    def rows(self, recorded, m=16, r_option=-2):
        return sweep.pass_rows(sweep.parse_output(recorded), "english-1M",
                               "English, first 1 MB", 1048576, m, r_option, 1, 2.5,
                               "english-1M-m16.txt")

    def test_rows_per_pass(self):
        rows = self.rows(RECORDED_TWO_PASSES)
        self.assertEqual([r["r"] for r in rows], [1, 2])
        self.assertEqual(rows[0]["method"], "Myers one word (1)")
        self.assertAlmostEqual(rows[0]["search_per_pattern_s"], 0.0035)
        self.assertEqual(rows[0]["r_option"], -2)
        self.assertIsNone(rows[0]["nodes_visited"])

    def test_statistics_count_one_search_repetition(self):
        # -e 2: each repetition printed its statistics line, the row gives one repetition.
        row = self.rows(RECORDED_MODEL, r_option=0)[0]
        self.assertEqual((row["e"], row["nodes_visited"], row["checked"]), (2, 200, 10))
        self.assertEqual(row["model_cost"], -2147483648)  # the estimate of the chosen r=2
        self.assertEqual((row["index_bytes"], row["sigma"]), (9437193, 62))
        self.assertEqual(row["method"], "suffix cactus, partitioned bit-vector (25)")

    def test_no_patterns_gives_no_time_per_pattern(self):
        out = "alg=a a=3 k=1 s=1 r=1 np=0 match=0 \n i=0.000000s p=0.0000s(0/1) e=0.0000s(0/1)\n"
        self.assertIsNone(self.rows(out)[0]["search_per_pattern_s"])

    def test_writer_round_trip(self):
        stream = io.StringIO()
        writer = sweep.CsvWriter(stream)
        for row in self.rows(RECORDED_TREE) + self.rows(RECORDED_MODEL):
            writer.write(row)
        self.assertEqual(writer.rows, 2)
        lines = stream.getvalue().splitlines()
        self.assertEqual(lines[0], ",".join(sweep.CSV_COLUMNS))
        read = list(csv.DictReader(io.StringIO(stream.getvalue())))
        self.assertEqual(len(read), 2)
        tree, cactus = read
        self.assertEqual(tree["title"], "English, first 1 MB")  # the comma is quoted
        self.assertEqual(tree["method"], "suffix tree, bit-vector (11)")
        self.assertEqual((tree["nodes_visited"], tree["avg_depth"], tree["checked"]),
                         ("16", "2", "0"))
        self.assertEqual(tree["model_cost"], "")  # None is an empty cell
        self.assertEqual((tree["index_s"], tree["search_s"], tree["wall_s"]),
                         ("0.01", "0", "2.5"))
        self.assertEqual((cactus["search_per_pattern_s"], cactus["index_bytes"]),
                         ("0.01", "9437193"))

    def test_cells(self):
        cases = [(None, ""), (3, "3"), (2.0, "2"), (0.0035, "0.0035"), (1 / 3, "0.333333"),
                 (float("nan"), "nan"), (1e20, "1e+20"), ("a,b", "a,b")]
        for value, cell in cases:
            with self.subTest(value=value):
                self.assertEqual(sweep._cell(value), cell)

    def test_writer_refuses_unknown_columns(self):
        writer = sweep.CsvWriter(io.StringIO())
        with self.assertRaises(KeyError):
            writer.write({"text": "x", "speed": 1})

    def test_writer_without_header_appends(self):
        stream = io.StringIO()
        sweep.CsvWriter(stream, header=False).write({"text": "x", "code": 1})
        self.assertEqual(stream.getvalue().count("\n"), 1)
        self.assertTrue(stream.getvalue().startswith("x,,,1,"))


class LimitsTest(unittest.TestCase):
    def test_table(self):
        # (code, r option, m, k, refused?)
        cases = [
            (1, 1, 32, 3, False), (1, 1, 33, 3, True), (3, 1, 200, 10, False),
            (4, 1, 8, 3, False), (4, 1, 16, 0, False), (4, 1, 16, 1, True), (4, 1, 5, 5, True),
            (14, 1, 9, 4, False), (24, 1, 10, 3, True),
            (11, 1, 8, 7, False), (11, 1, 8, 8, True), (17, 1, 4, 4, True),
            (27, 1, 4, 9, True), (21, 1, 40, 8, False),
            (15, -2, 8, 8, True), (15, -2, 8, 7, False), (25, 3, 8, 8, False),
            (15, 0, 8, 9, False), (25, -3, 8, 1, True), (16, -2, 16, 1, True),
            (16, 2, 16, 1, False),
        ]
        for code, r, m, k, refused in cases:
            with self.subTest(code=code, r=r, m=m, k=k):
                self.assertEqual(sweep.run_problem(code, r, m, k) is not None, refused)


class PatternTest(unittest.TestCase):
    def test_cut_is_reproducible_and_clean(self):
        data = b"ab\ncd#ef" * 50 + b"ghijklmnop" * 20
        first = sweep.cut_patterns(data, 5, 30, "1:text")
        self.assertEqual(first, sweep.cut_patterns(data, 5, 30, "1:text"))
        self.assertNotEqual(first, sweep.cut_patterns(data, 5, 30, "2:text"))
        for p in first:
            self.assertEqual(len(p), 5)
            self.assertFalse(set(p) & set("\n\r#\0"))
            self.assertIn(p.encode("latin-1"), data)

    def test_impossible_cuts(self):
        with self.assertRaises(ValueError):
            sweep.cut_patterns(b"abc", 4, 1, "1")
        with self.assertRaises(ValueError):
            sweep.cut_patterns(b"a\nb\nc\nd\n" * 10, 3, 2, "1")

    def test_pattern_file_ends_at_an_empty_line(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write("abc\nde\n\nnot read\n")
        try:
            self.assertEqual(sweep.read_pattern_file(f.name), ["abc", "de"])
        finally:
            os.unlink(f.name)


# A stand-in for approxbench: prints what the real program prints for a suffix tree code
# (size lines when not silenced, one statistics line per search, the summary lines), with
# 3 clock ticks per pattern and search repetition.
FAKE_APPROXBENCH = r'''#!/usr/bin/env python3
import sys
opts = {"-k": "1", "-s": "0", "-e": "1", "-p": "1", "-a": "1", "-r": "1", "-i": "1"}
argv = sys.argv[1:]
while argv and argv[0] in opts:
    opts[argv[0]] = argv[1]
    argv = argv[2:]
k, e, r = int(opts["-k"]), int(opts["-e"]), int(opts["-r"])
patterns = [p for p in sys.stdin.read().split("\n")]
patterns = patterns[:patterns.index("")] if "" in patterns else patterns
if opts["-s"] == "0":
    print("Text size is 7B, c=4")
    print("Tree takes 7*8B + 4*16B = 120B space (17.1429s B/c)")
for rr in (range(1, k + 2) if r == -2 else [r]):
    for p in patterns:
        for _ in range(e):
            print("Nodes visited 10, average depth -nan, checked %d" % rr)
    ticks = 3 * e * len(patterns)
    print("alg=%s a=%s k=%d s=%s r=%d np=%d match=%d " % (sys.argv[0], opts["-a"], k,
          opts["-s"], rr, len(patterns), 2 * len(patterns)))
    print(" i=0.500000s p=0.0000s(0/%s) e=%.4fs(%d/%d)" % (opts["-p"], ticks / (e * 100),
          ticks, e))
'''


class FakeApproxbenchTest(unittest.TestCase):
    def test_sizes_statistics_and_repetitions(self):
        with tempfile.TemporaryDirectory() as tmp:
            fake = os.path.join(tmp, "approxbench")
            with open(fake, "w") as f:
                f.write(FAKE_APPROXBENCH)
            os.chmod(fake, 0o755)
            text = os.path.join(tmp, "small.txt")
            with open(text, "w") as f:
                f.write("abcabcabd" * 30)
            with open(os.path.join(tmp, "small.info"), "w") as f:
                f.write("name: small\ntitle: a small text, made here\n")
            out = os.path.join(tmp, "out")
            # 4 patterns x 3 ticks = 12 ticks with -e 1: below 20, so repeated with -e 2
            progress = io.StringIO()
            with contextlib.redirect_stderr(progress):
                sweep.main(["--approxbench", fake, "--text", text, "--codes", "11",
                            "--part-codes", "15", "--m", "5", "--k", "1", "--patterns", "4",
                            "--min-ticks", "20", "--max-e", "8", "--out", out])
            self.assertIn("[1/3] small index size, suffix tree, bit-vector (11)",
                          progress.getvalue())
            self.assertIn("[3/3] small m=5 k=1 r=-2 suffix tree, partitioned bit-vector (15)",
                          progress.getvalue())
            self.assertIn("left ~0:00", progress.getvalue())
            with open(os.path.join(out, "sweep.csv"), newline="") as f:
                rows = list(csv.DictReader(f))
            self.assertEqual([(r["code"], r["r"]) for r in rows],
                             [("11", "1"), ("15", "1"), ("15", "2")])
            for row in rows:
                self.assertEqual(row["title"], "a small text, made here")
                self.assertEqual((row["index_bytes"], row["sigma"]), ("120", "4"))
                self.assertEqual((row["e"], row["search_ticks"]), ("2", "24"))
                self.assertEqual((row["nodes_visited"], row["avg_depth"]), ("40", ""))
                self.assertEqual(row["index_s"], "0.5")
            self.assertEqual([r["checked"] for r in rows], ["4", "4", "8"])


def find_approxbench():
    here = os.path.dirname(os.path.abspath(__file__))
    for path in (os.environ.get("APPROXBENCH"),
                 os.path.join(here, "..", "build", "approxbench")):
        if path and os.path.isfile(path) and os.access(path, os.X_OK):
            return os.path.abspath(path)
    return None


@unittest.skipUnless(find_approxbench(), "no approxbench executable (set APPROXBENCH)")
class EndToEndTest(unittest.TestCase):
    def test_small_sweep(self):
        binary = find_approxbench()
        with tempfile.TemporaryDirectory() as tmp:
            text = os.path.join(tmp, "tiny.txt")
            with open(text, "w") as f:
                f.write("the quick brown fox jumps over the lazy dog\n" * 40)
            out = os.path.join(tmp, "out")
            # the three online codes must find the same number of matches
            args = ["--approxbench", binary, "--text", text, "--codes", "1,3,7",
                    "--part-codes", "15", "--m", "6", "--k", "0,1,2", "--patterns", "5",
                    "--out", out]
            done = subprocess.run([sys.executable, os.path.join(os.path.dirname(
                os.path.abspath(__file__)), "sweep.py")] + args, capture_output=True,
                text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("[13/13]", done.stderr)  # 12 runs and one index size run
            with open(os.path.join(out, "sweep.csv"), newline="") as f:
                rows = list(csv.DictReader(f))
            online = [r for r in rows if r["code"] in ("1", "3", "7")]
            self.assertEqual(len(online), 9)
            for k in ("0", "1", "2"):
                matches = {r["match"] for r in online if r["k"] == k}
                self.assertEqual(len(matches), 1, "codes 1, 3, 7 disagree at k=%s" % k)
            self.assertTrue(all(r["np"] == "5" and r["m"] == "6" for r in rows))
            self.assertEqual(sorted(int(r["r"]) for r in rows if r["code"] == "15"),
                             [1, 1, 1, 2, 2, 3])
            with open(os.path.join(out, "patterns", "tiny-m6.txt")) as f:
                self.assertEqual(len(f.read().splitlines()), 5)

    def test_failed_run_is_reported_and_the_sweep_goes_on(self):
        binary = find_approxbench()
        with tempfile.TemporaryDirectory() as tmp:
            text = os.path.join(tmp, "tiny.txt")
            with open(text, "w") as f:
                f.write("abcdefghij" * 20)
            patterns = os.path.join(tmp, "p.txt")
            with open(patterns, "w") as f:
                f.write("abcdefghijklmnopqrstuvwxyzabcdefghij\nabc\n")  # 36 and 3 chars
            out = os.path.join(tmp, "out")
            # a mixed list is checked before the run with its longest pattern only, so
            # code 11 with k=3 is started and refuses the 3-character pattern itself
            args = ["--approxbench", binary, "--text", text, "--codes", "3,11",
                    "--pattern-file", patterns, "--k", "1,3", "--out", out]
            done = subprocess.run([sys.executable, os.path.join(os.path.dirname(
                os.path.abspath(__file__)), "sweep.py")] + args, capture_output=True,
                text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("FAILED: ", done.stderr)
            self.assertIn("-a 11", done.stderr)
            self.assertIn("1 failed", done.stderr)
            with open(os.path.join(out, "sweep.csv"), newline="") as f:
                rows = list(csv.DictReader(f))
            self.assertEqual(sorted((r["code"], r["k"]) for r in rows),
                             [("11", "1"), ("3", "1"), ("3", "3")])
            with open(os.path.join(out, "sweep.log")) as f:
                self.assertIn("FAILED: ", f.read())


if __name__ == "__main__":
    unittest.main()
