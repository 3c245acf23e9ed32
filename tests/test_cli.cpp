// End-to-end runs of the built executable: match lines, summary lines (times masked), the
// pattern list from standard input, usage errors, unreadable texts and every rejection of a
// pattern outside the limits of the method a pass runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifndef APPROXBENCH_EXE
#error "APPROXBENCH_EXE must name the built executable"
#endif

namespace {

struct RunResult {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The working directory of every run, holding the text files the cases name.
std::string& Dir() {
    static std::string dir;
    return dir;
}

// Runs the executable in Dir() with the given arguments and standard input, and returns its
// exit status and both output streams.
RunResult RunExe(const std::vector<std::string>& args, const std::string& input) {
    const std::string in = Dir() + "/.stdin", out = Dir() + "/.stdout", err = Dir() + "/.stderr";
    Spit(in, input);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(Dir().c_str()) != 0) _exit(127);
        int fd0 = open(in.c_str(), O_RDONLY);
        int fd1 = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fd2 = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd0 < 0 || fd1 < 0 || fd2 < 0) _exit(127);
        dup2(fd0, 0);
        dup2(fd1, 1);
        dup2(fd2, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(APPROXBENCH_EXE));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(APPROXBENCH_EXE, argv.data());
        _exit(127);
    }
    RunResult r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

// Replaces the times of every summary line by '*', keeping the repetition counts; a line
// whose time fields do not have the exact format is left as it is (and then fails).
std::string MaskTimes(const std::string& out) {
    static const std::regex times(
        R"( i=[0-9]+\.[0-9]{6}s p=[0-9]+\.[0-9]{4}s\([0-9]+/([0-9]+)\) e=[0-9]+\.[0-9]{4}s\([0-9]+/([0-9]+)\)\n)");
    return std::regex_replace(out, times, " i=*s p=*s(*/$1) e=*s(*/$2)\n");
}

std::string Sum(int a, int kk, int s, int r, int np, long match, int p = 1, int e = 1) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "alg=%s a=%d k=%d s=%d r=%d np=%d match=%ld \n i=*s p=*s(*/%d) e=*s(*/%d)\n",
                  APPROXBENCH_EXE, a, kk, s, r, np, match, p, e);
    return line;
}

std::string Lines(std::initializer_list<int> positions, const char* tail = "\n") {
    std::string o;
    for (int p : positions) o += "Match at " + std::to_string(p) + tail;
    return o;
}

const std::string Usage = std::string("usage: ") + APPROXBENCH_EXE +
                          " [-k err] [-s sil] [-e nex] [-p npp] [-a alg] [-r npp] [-i nidx] [string] file\n";

const std::string Long33(33, 'a');
const std::string Twelve = "abcdefghijkl";

struct CliCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;  // standard input
    int status;
    std::string out;                  // expected standard output, times masked
    std::vector<std::string> errHas;  // pieces standard error must contain (empty: none)
};

class Cli : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/approxbench-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir() = tmpl;
        Spit(Dir() + "/xabcabc.txt", "xabcabc");
        Spit(Dir() + "/empty.txt", "");
        Spit(Dir() + "/high.bin", "i\xe9\x80\xff" "abc\xe9\xe9");
        mkdir((Dir() + "/adir").c_str(), 0755);
        // A sparse file of 2^31 - 2 bytes: refused from its length, before anything is read.
        int fd = open((Dir() + "/huge.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, (off_t{1} << 31) - 2), 0);
        close(fd);
    }
    static void TearDownTestSuite() {
        std::string cmd = "rm -rf '" + Dir() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    static void Check(const CliCase& c) {
        RunResult r = RunExe(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.name << "\n stderr: " << r.err;
        EXPECT_EQ(MaskTimes(r.out), c.out) << c.name;
        if (c.errHas.empty()) {
            EXPECT_EQ(r.err, "") << c.name;
        }
        for (const std::string& piece : c.errHas)
            EXPECT_NE(r.err.find(piece), std::string::npos)
                << c.name << ": stderr lacks \"" << piece << "\"\n stderr: " << r.err;
    }
};

TEST_F(Cli, MatchLinesAndSummaryLines) {
    const CliCase cases[] = {
        {"one word, k=0", {"-a", "1", "-k", "0", "abc", "xabcabc.txt"}, "", 0,
         Lines({4, 7}) + Sum(1, 0, 0, 1, 1, 2), {}},
        {"defaults: code 1, k=1", {"abc", "xabcabc.txt"}, "", 0,
         Lines({3, 4, 5, 6, 7}) + Sum(1, 1, 0, 1, 1, 5), {}},
        {"filter", {"-a", "2", "abc", "xabcabc.txt"}, "", 0,
         Lines({3, 4, 5, 6, 7}) + Sum(2, 1, 0, 1, 1, 5), {}},
        {"blocked scans the sentinel", {"-a", "3", "abc", "xabcabc.txt"}, "", 0,
         Lines({3, 4, 5, 6, 7, 8}) + Sum(3, 1, 0, 1, 1, 6), {}},
        {"automaton resets after a report", {"-a", "4", "abc", "xabcabc.txt"}, "", 0,
         Lines({3, 4, 6, 7}) + Sum(4, 1, 0, 1, 1, 4), {}},
        {"dynamic programming prints a blank", {"-a", "7", "abc", "xabcabc.txt"}, "", 0,
         Lines({3, 4, 5, 6, 7, 8}, " \n") + Sum(7, 1, 0, 1, 1, 6), {}},
        {"-s 5 silences match lines", {"-s", "5", "abc", "xabcabc.txt"}, "", 0,
         Sum(1, 1, 5, 1, 1, 5), {}},
        {"-e 3 divides the match sum", {"-e", "3", "-k", "0", "abc", "xabcabc.txt"}, "", 0,
         Lines({4, 7, 4, 7, 4, 7}) + Sum(1, 0, 0, 1, 1, 2, 1, 3), {}},
        {"-p 2", {"-p", "2", "-a", "3", "-k", "0", "abc", "xabcabc.txt"}, "", 0,
         Lines({4, 7}) + Sum(3, 0, 0, 1, 1, 2, 2, 1), {}},
        {"-i 2", {"-i", "2", "-s", "1", "-k", "0", "abc", "xabcabc.txt"}, "", 0,
         Sum(1, 0, 1, 1, 1, 2), {}},
        {"-r -2 -k 2: three passes", {"-r", "-2", "-k", "2", "-s", "1", "-a", "3", "abc",
                                      "xabcabc.txt"}, "", 0,
         Sum(3, 2, 1, 1, 1, 7) + Sum(3, 2, 1, 2, 1, 7) + Sum(3, 2, 1, 3, 1, 7), {}},
        {"-r -2 -k 0: one pass", {"-r", "-2", "-k", "0", "abc", "xabcabc.txt"}, "", 0,
         Lines({4, 7}) + Sum(1, 0, 0, 1, 1, 2), {}},
        {"-r -3: one pass with r=-3", {"-r", "-3", "-k", "0", "-s", "1", "abc", "xabcabc.txt"},
         "", 0, Sum(1, 0, 1, -3, 1, 2), {}},
        {"code 0 searches nothing", {"-a", "0", "abc", "xabcabc.txt"}, "", 0,
         Sum(0, 1, 0, 1, 1, 0), {}},
        {"code -1 searches nothing", {"-a", "-1", "abc", "xabcabc.txt"}, "", 0,
         Sum(-1, 1, 0, 1, 1, 0), {}},
        {"a newline inside the operand is one pattern", {"-a", "7", "-k", "0", "b\nc",
                                                         "xabcabc.txt"}, "", 0,
         Sum(7, 0, 0, 1, 1, 0), {}},
        {"a pattern may begin with '-' after '--'", {"-a", "7", "-k", "0", "--", "-x",
                                                     "xabcabc.txt"}, "", 0,
         Sum(7, 0, 0, 1, 1, 0), {}},
    };
    for (const CliCase& c : cases) Check(c);
}

TEST_F(Cli, PatternListFromStandardInput) {
    const CliCase cases[] = {
        {"two patterns", {"-k", "0", "-s", "1", "xabcabc.txt"}, "abc\nxab\n", 0,
         Sum(1, 0, 1, 1, 2, 3), {}},
        {"the last line without a newline", {"-k", "0", "xabcabc.txt"}, "abc", 0,
         Lines({4, 7}) + Sum(1, 0, 0, 1, 1, 2), {}},
        {"an empty line ends the list", {"-k", "0", "xabcabc.txt"}, "abc\n\nbca\n", 0,
         Lines({4, 7}) + Sum(1, 0, 0, 1, 1, 2), {}},
        {"a first empty line: no pattern", {"-k", "0", "xabcabc.txt"}, "\nabc\n", 0,
         Sum(1, 0, 0, 1, 0, 0), {}},
        {"empty input", {"-a", "3", "xabcabc.txt"}, "", 0, Sum(3, 1, 0, 1, 0, 0), {}},
        {"empty pattern operand", {"-a", "7", "", "xabcabc.txt"}, "", 0,
         Sum(7, 1, 0, 1, 0, 0), {}},
        {"every pass walks the whole list", {"-r", "-2", "-k", "1", "-s", "1", "xabcabc.txt"},
         "abc\nca\n", 0, Sum(1, 1, 1, 1, 2, 5 + 5) + Sum(1, 1, 1, 2, 2, 10), {}},
    };
    for (const CliCase& c : cases) Check(c);
}

TEST_F(Cli, EmptyTextIsTheSentinelAlone) {
    const CliCase cases[] = {
        {"dp k=3", {"-a", "7", "-k", "3", "abc", "empty.txt"}, "", 0,
         Lines({1}, " \n") + Sum(7, 3, 0, 1, 1, 1), {}},
        {"dp k=0", {"-a", "7", "-k", "0", "abc", "empty.txt"}, "", 0, Sum(7, 0, 0, 1, 1, 0), {}},
        {"blocked k=3", {"-a", "3", "-k", "3", "abc", "empty.txt"}, "", 0,
         Lines({1}) + Sum(3, 3, 0, 1, 1, 1), {}},
        {"one word never scans the sentinel", {"-a", "1", "-k", "3", "abc", "empty.txt"}, "", 0,
         Sum(1, 3, 0, 1, 1, 0), {}},
        {"automaton", {"-a", "4", "-k", "1", "abc", "empty.txt"}, "", 0,
         Sum(4, 1, 0, 1, 1, 0), {}},
    };
    for (const CliCase& c : cases) Check(c);
}

TEST_F(Cli, HighBytesInTextAndPattern) {
    for (int code : {1, 2, 3, 4, 7}) {
        const char* tail = code == 7 ? " \n" : "\n";
        CliCase c{"bytes 128..255", {"-a", std::to_string(code), "-k", "0", "\xe9\x80\xff",
                                     "high.bin"}, "", 0,
                  Lines({4}, tail) + Sum(code, 0, 0, 1, 1, 1), {}};
        Check(c);
        CliCase twice{"bytes 128..255 twice", {"-a", std::to_string(code), "-k", "0",
                                               "\xe9\xe9", "high.bin"}, "", 0,
                      Lines({9}, tail) + Sum(code, 0, 0, 1, 1, 1), {}};
        Check(twice);
    }
}

TEST_F(Cli, UsageErrors) {
    const CliCase cases[] = {
        {"no operand", {}, "", 1, "", {Usage}},
        {"options but no operand", {"-k", "2"}, "", 1, "", {Usage}},
        {"three operands", {"abc", "xabcabc.txt", "more"}, "", 1, "", {Usage}},
        {"options end at the first operand", {"-a", "7", "abc", "xabcabc.txt", "-s", "1"}, "",
         1, "", {Usage}},
        {"unknown option", {"-x", "abc", "xabcabc.txt"}, "", 1, "", {"-- 'x'", Usage}},
        {"missing value of the last option", {"-k"}, "", 1, "", {"requires an argument", Usage}},
        {"negative -k", {"-k", "-1", "abc", "xabcabc.txt"}, "", 1, "", {"-k", Usage}},
        {"negative -k with -r -2", {"-r", "-2", "-k", "-3", "abc", "xabcabc.txt"}, "", 1, "",
         {"-k", Usage}},
        {"-e 0", {"-e", "0", "abc", "xabcabc.txt"}, "", 1, "", {"-e", Usage}},
        {"-p 0", {"-p", "0", "abc", "xabcabc.txt"}, "", 1, "", {"-p", Usage}},
        {"-i 0", {"-i", "0", "abc", "xabcabc.txt"}, "", 1, "", {"-i", Usage}},
        {"-e -2", {"-e", "-2", "abc", "xabcabc.txt"}, "", 1, "", {"-e", Usage}},
    };
    for (const CliCase& c : cases) Check(c);
}

TEST_F(Cli, TextsThatCannotBeRead) {
    const CliCase cases[] = {
        {"no such file", {"abc", "nosuch.txt"}, "", 1, "",
         {"nosuch.txt: No such file or directory\n"}},
        {"a directory", {"abc", "adir"}, "", 1, "", {"adir", "directory"}},
        {"a directory, patterns from stdin", {"adir"}, "abc\n", 1, "", {"adir", "directory"}},
        {"a text of 2^31 - 2 bytes", {"abc", "huge.txt"}, "", 1, "", {"huge.txt", "too large"}},
    };
    for (const CliCase& c : cases) Check(c);
}

TEST_F(Cli, PatternsOutsideTheLimitsAreRejectedBeforeAnySearch) {
    const std::string Thirty1(31, 'q');
    const CliCase cases[] = {
        {"code 1, m > 32", {"-a", "1", Long33, "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 33", "code 3"}},
        {"code 2, m > 32", {"-a", "2", "-k", "0", Long33, "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 33"}},
        {"second pattern of the list, first one not searched", {"-a", "1", "xabcabc.txt"},
         "abc\n" + Long33 + "\n", 1, "", {"pattern 2", "length 33"}},
        {"code 4, k >= m", {"-a", "4", "-k", "3", "abc", "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 3"}},
        {"code 4, (k+2)(m-k) > 32", {"-a", "4", "-k", "1", Twelve, "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 12"}},
        {"code 14", {"-a", "14", "-s", "1", "-k", "1", Twelve, "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 12"}},
        {"code 24", {"-a", "24", "-s", "1", "-k", "5", "abc", "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 3"}},
        {"code 6, r=1", {"-a", "6", "-r", "1", "-k", "1", Twelve, "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 12"}},
        {"code 16, r=1", {"-a", "16", "-s", "1", "-k", "1", Twelve, "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 12"}},
        {"code 26, r=1", {"-a", "26", "-s", "1", "-k", "3", "abc", "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 3"}},
        {"code 16, -r -2: the first pass is checked", {"-a", "16", "-r", "-2", "-s", "1", "-k",
                                                       "1", Twelve, "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 12"}},
        {"code 11, k >= m", {"-a", "11", "-s", "1", "-k", "3", "abc", "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 3"}},
        {"code 13, k >= m", {"-a", "13", "-s", "1", "-k", "4", "abc", "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 3"}},
        {"code 17, k >= m", {"-a", "17", "-s", "1", "-k", "3", "abc", "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 3"}},
        {"code 21, k >= m", {"-a", "21", "-s", "1", "-k", "3", "abc", "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 3"}},
        {"code 23, k >= m", {"-a", "23", "-s", "1", "-k", "3", "abc", "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 3"}},
        {"code 27, k >= m", {"-a", "27", "-s", "1", "-k", "3", "abc", "xabcabc.txt"}, "", 1, "",
         {"pattern 1", "length 3"}},
        {"code 15, r < 1", {"-a", "15", "-r", "-3", "-s", "1", "abc", "xabcabc.txt"}, "", 1, "",
         {"15", "piece count"}},
        {"code 16, r < 1", {"-a", "16", "-r", "-3", "-s", "1", "abc", "xabcabc.txt"}, "", 1, "",
         {"16", "piece count"}},
        {"code 25, r < 1", {"-a", "25", "-r", "-3", "-s", "1", "abc", "xabcabc.txt"}, "", 1, "",
         {"25", "piece count"}},
        {"code 26, r < 1", {"-a", "26", "-r", "-3", "-s", "1", "abc", "xabcabc.txt"}, "", 1, "",
         {"26", "piece count"}},
    };
    for (const CliCase& c : cases) Check(c);

    // Inside the limits the same methods run.
    const CliCase accepted[] = {
        {"code 4 at (k+2)(m-k) = 32", {"-a", "4", "-k", "30", "-s", "1", Thirty1,
                                        "xabcabc.txt"}, "", 0, Sum(4, 30, 1, 1, 1, 0), {}},
        {"code 6 partitions with r=2", {"-a", "6", "-r", "2", "-k", "1", Twelve,
                                        "xabcabc.txt"}, "", 0, Sum(6, 1, 0, 2, 1, 0), {}},
        {"code 1 at m = 32", {"-a", "1", "-s", "1", "-k", "0", std::string(32, 'a'),
                              "xabcabc.txt"}, "", 0, Sum(1, 0, 1, 1, 1, 0), {}},
        {"code 3 with k >= m", {"-a", "3", "-s", "1", "-k", "40", Long33, "xabcabc.txt"}, "",
         0, Sum(3, 40, 1, 1, 1, 8), {}},
        {"code 7 with k near 2^31", {"-a", "7", "-s", "1", "-k", "2147483647", "abc",
                                     "xabcabc.txt"}, "", 0, Sum(7, 2147483647, 1, 1, 1, 8), {}},
        {"code 3 with k near 2^31", {"-a", "3", "-s", "1", "-k", "2147483647", "abc",
                                     "xabcabc.txt"}, "", 0, Sum(3, 2147483647, 1, 1, 1, 8), {}},
        {"code 1 with k near 2^31", {"-a", "1", "-s", "1", "-k", "2147483647", "abc",
                                     "xabcabc.txt"}, "", 0, Sum(1, 2147483647, 1, 1, 1, 7), {}},
    };
    for (const CliCase& c : accepted) Check(c);
}

TEST_F(Cli, EveryPassShowsTheSameIndexTime) {
    RunResult r = RunExe({"-r", "-2", "-k", "2", "-s", "1", "abc", "xabcabc.txt"}, "");
    ASSERT_EQ(r.status, 0);
    std::regex itime(R"( i=([0-9.]+)s)");
    std::vector<std::string> seen;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), itime), end; it != end; ++it)
        seen.push_back((*it)[1]);
    ASSERT_EQ(seen.size(), 3u) << r.out;
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[1], seen[2]);
    EXPECT_EQ(r.out.rfind("alg=", 0), 0u);
}

}  // namespace
