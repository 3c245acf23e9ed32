// End-to-end runs of the built executable: match lines, summary lines (times masked), the
// pattern list from standard input, usage errors, unreadable texts and every rejection of a
// pattern outside the limits of the method a pass runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/records.h"
#include "helpers.h"

#ifndef APPROXBENCH_EXE
#error "APPROXBENCH_EXE must name the built executable"
#endif

namespace {

using helpers::RunResult;
using helpers::Slurp;
using helpers::Spit;

// The working directory of every run, holding the text files the cases name.
std::string& Dir() {
    // A function-local static exists from the first call on and is returned by reference, so the
    // suite's set-up can assign the folder and every later call sees it.
    static std::string dir;
    return dir;
}

// Where a run's standard streams go: from a file (inPath) or closed (closeIn) instead of
// the given bytes, to a file (outPath, which is not read back) instead of a captured one.
struct Redirect {
    // A relative inPath is resolved after the child has changed to Dir(), as it is opened there.
    // An empty one means that the bytes given to RunExe are used.
    std::string inPath;
    // Closing wins over inPath: with closeIn set nothing is opened for descriptor 0, and the input
    // bytes given to RunExe go unread.
    bool closeIn = false;
    // An outPath is not read back because it may name a device such as /dev/full, which yields
    // zero bytes without end when read; RunResult::out then stays empty.
    std::string outPath;
    bool closeOut = false;
    unsigned alarmSeconds = 0;  // nonzero: the run is killed (SIGALRM) after this long
};

// Runs the executable in Dir() with the given arguments and standard input, and returns its
// exit status and both output streams.
RunResult RunExe(const std::vector<std::string>& args, const std::string& input,
                 const Redirect& redirect = {}) {
    // A run without any redirection goes through the shared helper. The fork below is for the runs
    // that need a closed stream, a device or an alarm.
    if (redirect.inPath.empty() && !redirect.closeIn && redirect.outPath.empty() &&
        !redirect.closeOut && redirect.alarmSeconds == 0)
        return helpers::RunApproxbench(Dir(), args, input);
    const std::string in = redirect.inPath.empty() ? Dir() + "/.stdin" : redirect.inPath;
    const std::string out = redirect.outPath.empty() ? Dir() + "/.stdout" : redirect.outPath;
    const std::string err = Dir() + "/.stderr";
    // The input goes through a file and not a pipe, so its size does not matter: no writer has to
    // stay alive beside the child to feed it.
    if (redirect.inPath.empty()) Spit(in, input);
    pid_t pid = fork();
    if (pid == 0) {
        // Status 127 stands for a child that never became the program, here and after a failed
        // open or execv, so a broken set-up does not look like the program's own status 1.
        if (chdir(Dir().c_str()) != 0) _exit(127);
        // With closeIn the 0 is only a placeholder that passes the test for failed opens; the
        // descriptor itself is closed further down.
        int fd0 = redirect.closeIn ? 0 : open(in.c_str(), O_RDONLY);
        int fd1 = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fd2 = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd0 < 0 || fd1 < 0 || fd2 < 0) _exit(127);
        // Descriptors 0 and 1 are closed only after all three files are open. open() returns the
        // lowest free number, so an earlier close would hand number 0 or 1 to one of these files
        // and the program would not start with a closed stream.
        if (redirect.closeIn)
            close(0);
        else
            dup2(fd0, 0);
        // With closeOut the capture file has been made empty but nothing is connected to it, and
        // it is not read back, so r.out is empty.
        if (redirect.closeOut)
            close(1);
        else
            dup2(fd1, 1);
        dup2(fd2, 2);
        // A pending alarm survives execv, and the default action of SIGALRM ends the process. A
        // run that hangs is then reported as 128 + 14 = 142 instead of blocking the suite in
        // waitpid.
        if (redirect.alarmSeconds) alarm(redirect.alarmSeconds);
        std::vector<char*> argv;
        // The program gets its full path as argv[0]. Sum and Usage expect that same path in the
        // output, so the two have to stay equal.
        argv.push_back(const_cast<char*>(APPROXBENCH_EXE));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(APPROXBENCH_EXE, argv.data());
        // Reached only when execv fails. _exit leaves at once, without flushing the stdio buffers
        // copied from the test process or running its exit handlers.
        _exit(127);
    }
    RunResult r;
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit gives its own code and a death by signal gives 128 plus the signal number, as
    // shells do, so a crash cannot equal an expected status of 0 or 1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (redirect.outPath.empty() && !redirect.closeOut) r.out = Slurp(out);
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

// Builds the two output lines of one pass in the form MaskTimes leaves them, including the blank
// before the first line end. The arguments p and e are the repetition counts shown after the
// slash, not times; match is the count for one repetition, whatever e is.
std::string Sum(int a, int kk, int s, int r, int np, long match, int p = 1, int e = 1) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "alg=%s a=%d k=%d s=%d r=%d np=%d match=%ld \n i=*s p=*s(*/%d) e=*s(*/%d)\n",
                  APPROXBENCH_EXE, a, kk, s, r, np, match, p, e);
    return line;
}

// Positions count from 1 and name the last character of a match: "abc" in "xabcabc" ends at 4 and
// 7. The tail differs for code 7, which prints a blank before the line end.
std::string Lines(std::initializer_list<int> positions, const char* tail = "\n") {
    std::string o;
    for (int p : positions) o += "Match at " + std::to_string(p) + tail;
    return o;
}

// Must stay above UsageTry, which is built from it: objects of one source file are initialized in
// the order of their definitions.
const std::string Usage = std::string("usage: ") + APPROXBENCH_EXE +
                          " [-k err] [-s sil] [-e nex] [-p npp] [-a alg] [-r npp] [-i nidx] [string] file\n";

// A usage error ends with the usage line and the line that points to --help.
const std::string UsageTry = Usage + "Try '" + APPROXBENCH_EXE + " --help' for more information.\n";

// One character more than the 32 that codes 1 and 2 accept.
const std::string Long33(33, 'a');
// The shortest length that breaks (k+2)(m-k) <= 32 at k=1: 3 * 11 = 33, while 11 letters would
// give 3 * 10 = 30.
const std::string Twelve = "abcdefghijkl";

// One run and everything expected of it. The output is compared as a whole, while standard error
// is searched for pieces, so a message can be pinned down by the parts that matter.
struct CliCase {
    // A borrowed pointer: a name put together in a loop must live in a string that outlasts the
    // Check call.
    const char* name;
    std::vector<std::string> args;
    std::string input;  // standard input
    int status;
    std::string out;                  // expected standard output, times masked
    // An empty list is a check of its own: it demands that standard error is empty, so an
    // unexpected warning fails the case.
    std::vector<std::string> errHas;  // pieces standard error must contain (empty: none)
};

// The scratch folder is made once for the whole suite and its files are shared. A test that needs
// other contents writes a file of its own, and one that counts the records in a file removes that
// file first, because the program appends.
class Cli : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir() = helpers::MakeScratchDir("approxbench-cli");
        // ASSERT stops the set-up here; with an empty folder name the paths below would land in
        // the root directory.
        ASSERT_FALSE(Dir().empty());
        Spit(Dir() + "/xabcabc.txt", "xabcabc");
        // 300,000 letters over acgt, with XYZ ending at 1003 and QRS at 200003: a scan of it
        // takes long enough for the clock to time one search.
        std::string dna;
        // A fixed seed makes the text the same on every run. The unsigned arithmetic wraps at 2^32
        // by definition, so the sequence does not depend on the platform.
        std::uint32_t x = 12345;
        for (int i = 0; i < 300000; ++i) {
            x = x * 1103515245u + 12345u;
            // Bits 16 and 17 choose the letter. The lowest bits of such a generator repeat after a
            // few steps and would give a periodic text.
            dna.push_back("acgt"[(x >> 16) & 3]);
        }
        // Offsets 1000 to 1002 counted from 0 are positions 1001 to 1003 counted from 1, hence the
        // match at 1003. Capitals do not occur elsewhere in the text, so each of the two words is
        // found exactly once at k=0.
        dna.replace(1000, 3, "XYZ");
        dna.replace(200000, 3, "QRS");
        Spit(Dir() + "/dna.txt", dna);
        Spit(Dir() + "/empty.txt", "");
        // The literal is split because a hexadecimal escape takes every hex digit that follows:
        // written together, the a, b and c would belong to the escape after \xff. The nine bytes
        // put the end of e9 80 ff at 4 and the end of e9 e9 at 9.
        Spit(Dir() + "/high.bin", "i\xe9\x80\xff" "abc\xe9\xe9");
        mkdir((Dir() + "/adir").c_str(), 0755);
        // A sparse file of 2^31 - 2 bytes: refused from its length, before anything is read.
        int fd = open((Dir() + "/huge.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // The cast makes the shift 64 bits wide where off_t is; 1 << 31 does not fit an int.
        // Extending the file writes no data, so the test costs no disk space.
        ASSERT_EQ(ftruncate(fd, (off_t{1} << 31) - 2), 0);
        close(fd);
    }
    static void TearDownTestSuite() { EXPECT_TRUE(helpers::RemoveScratchDir(Dir())); }

    // Runs one case through RunExe and compares status, masked output and standard error. All
    // checks are EXPECTs, so a failing case still shows its other differences and the cases after
    // it still run.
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

// With k=1 "abc" ends at 3 ("ab", one letter missing), 4, 5 ("abca", one too many), 6 and 7. Codes
// 3 and 7 also report 8, the sentinel after the seven letters, so their count is 6 instead of 5.
// With k=2 position 2 joins them and code 3 counts 7. With -e 3 the match lines appear three times
// but match= stays at 2.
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
        {"-r -3: one pass with r=-3, which code 1 does not cut",
         {"-r", "-3", "-k", "0", "-s", "1", "abc", "xabcabc.txt"}, "", 0, Sum(1, 0, 1, -3, 1, 2),
         {"approxbench: warning: code 1 does not cut the pattern: -r -3 runs the whole pattern"}},
        {"code 0 searches nothing", {"-a", "0", "abc", "xabcabc.txt"}, "", 0,
         Sum(0, 1, 0, 1, 1, 0), {}},
        {"code 10 builds and searches nothing", {"-a", "10", "-s", "1", "abc", "xabcabc.txt"},
         "", 0, Sum(10, 1, 1, 1, 1, 0), {}},
        {"a newline inside the operand is one pattern", {"-a", "7", "-k", "0", "b\nc",
                                                         "xabcabc.txt"}, "", 0,
         Sum(7, 0, 0, 1, 1, 0), {}},
        {"a pattern may begin with '-' after '--'", {"-a", "7", "-k", "0", "--", "-x",
                                                     "xabcabc.txt"}, "", 0,
         Sum(7, 0, 0, 1, 1, 0), {}},
    };
    for (const CliCase& c : cases) Check(c);
}

// Without a pattern operand the patterns are the lines of standard input, and np counts those read
// before the list ended. The match figure adds up the whole list: "abc" twice and "xab" once make
// 3. In the last case "abc" and "ca" have 5 ends each at k=1, and each of the two passes reports
// 10.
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

// A code that scans the sentinel sees one character in an empty text. At k=3 that matches "abc" at
// position 1, by one substitution and two missing letters; at k=0 it does not. Codes 1 and 4
// report nothing here even when k would allow it.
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

// Bytes from 128 up are negative in a signed char, so a table indexed by the plain character would
// be read outside its bounds. The five codes must all treat such bytes as ordinary letters.
TEST_F(Cli, HighBytesInTextAndPattern) {
    for (int code : {1, 2, 3, 4, 7}) {
        const char* tail = code == 7 ? " \n" : "\n";
        CliCase c{"bytes 128..255", {"-a", std::to_string(code), "-k", "0", "\xe9\x80\xff",
                                     "high.bin"}, "", 0,
                  Lines({4}, tail) + Sum(code, 0, 0, 1, 1, 1), {}};
        Check(c);
        // The second pattern is the same high byte twice and ends on the last byte of the text, at
        // position 9, so it also covers a match directly before the sentinel.
        CliCase twice{"bytes 128..255 twice", {"-a", std::to_string(code), "-k", "0",
                                               "\xe9\xe9", "high.bin"}, "", 0,
                      Lines({9}, tail) + Sum(code, 0, 0, 1, 1, 1), {}};
        Check(twice);
    }
}

// Status 1 and an empty standard output are required for each case, together with the usage line
// and the pointer to --help. The fourth case shows that option parsing stops at the first operand:
// "-s" and "1" after the text name count as operands.
TEST_F(Cli, UsageErrors) {
    const CliCase cases[] = {
        {"no operand", {}, "", 1, "", {"approxbench: missing operand: the text file", UsageTry}},
        {"options but no operand", {"-k", "2"}, "", 1, "", {"missing operand", UsageTry}},
        {"three operands", {"abc", "xabcabc.txt", "more"}, "", 1, "", {UsageTry}},
        {"options end at the first operand", {"-a", "7", "abc", "xabcabc.txt", "-s", "1"}, "",
         1, "", {UsageTry}},
        {"unknown option", {"-x", "abc", "xabcabc.txt"}, "", 1, "", {"-- 'x'", UsageTry}},
        {"missing value of the last option", {"-k"}, "", 1, "", {"requires an argument", UsageTry}},
        {"negative -k", {"-k", "-1", "abc", "xabcabc.txt"}, "", 1, "", {"-k", UsageTry}},
        {"negative -k with -r -2", {"-r", "-2", "-k", "-3", "abc", "xabcabc.txt"}, "", 1, "",
         {"-k", UsageTry}},
        {"-e 0", {"-e", "0", "abc", "xabcabc.txt"}, "", 1, "", {"-e", UsageTry}},
        {"-p 0", {"-p", "0", "abc", "xabcabc.txt"}, "", 1, "", {"-p", UsageTry}},
        {"-i 0", {"-i", "0", "abc", "xabcabc.txt"}, "", 1, "", {"-i", UsageTry}},
        {"-e -2", {"-e", "-2", "abc", "xabcabc.txt"}, "", 1, "", {"-e", UsageTry}},
        {"an unknown cost model", {"--cost-model", "exact", "abc", "xabcabc.txt"}, "", 1, "",
         {"--cost-model: 'exact' is not a model (calibrated or statistic)", UsageTry}},
    };
    for (const CliCase& c : cases) Check(c);
    // A code outside the table is refused before anything is read; the codes that search
    // nothing are codes.
    for (const char* code : {"-1", "50", "99", "2147483647", "-2147483648"}) {
        // Kept in a variable because CliCase holds only a pointer to it; the string lives until
        // the end of the loop body, after Check has returned.
        const std::string name = std::string("code ") + code;
        // The text file named here does not exist. If the program opened it before checking the
        // code, the message would be about the file and the expected piece would be absent.
        Check({name.c_str(), {"-a", code, "abc", "nosuch.txt"}, "", 1, "",
               {std::string("approxbench: -a: no algorithm code '") + code +
                    "' (the codes are 0-41, 47-49; --list-codes describes them)\n" + UsageTry}});
    }
    // The message comes first, the pointer to --help last.
    RunResult none = RunExe({}, "");
    // Compared as a whole, because searching for pieces as Check does cannot show the order of the
    // message and the usage lines.
    EXPECT_EQ(none.err, "approxbench: missing operand: the text file (after the options, and "
                        "after the pattern when one is given)\n" + UsageTry);
}

// The directory is tried both with a pattern operand and with patterns from standard input, since
// the two forms take the text name from different places. The too-large file is sparse, so a
// program that read it would see only zero bytes.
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

// m is the pattern length and k the number of errors. A rejected case must leave standard output
// empty, and that is what shows that no search ran: in the list case the valid first pattern "abc"
// would otherwise have printed its match lines before the second one was refused.
TEST_F(Cli, PatternsOutsideTheLimitsAreRejectedBeforeAnySearch) {
    // With k=30 this length meets the limit exactly: (30+2)*(31-30) = 32. It is used below for the
    // accepted side of the boundary.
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
    };
    for (const CliCase& c : cases) Check(c);
    // The index walks need k < m.
    const std::pair<const char*, const char*> kAtLeastM[] = {
        {"11", "3"}, {"13", "4"}, {"17", "3"}, {"21", "3"}, {"23", "3"}, {"27", "3"}};
    // Each code gets a k equal to the length 3, and code 13 gets 4, so both the boundary and a
    // value past it are refused.
    for (const auto& [code, k] : kAtLeastM) {
        const std::string name = std::string("code ") + code + ", k >= m";
        Check({name.c_str(), {"-a", code, "-s", "1", "-k", k, "abc", "xabcabc.txt"}, "", 1, "",
               {"pattern 1", "length 3"}});
    }
    // The partitioned codes need at least one piece.
    for (const char* code : {"15", "16", "25", "26"}) {
        // Only -r -1, 0 and -2 ask for a way of choosing the piece count; -3 has no such meaning
        // and counts as a number of pieces below one. Code 1 only warns about the same value,
        // since it does not cut the pattern.
        const std::string name = std::string("code ") + code + ", r < 1";
        Check({name.c_str(), {"-a", code, "-r", "-3", "-s", "1", "abc", "xabcabc.txt"}, "", 1,
               "", {code, "piece count"}});
    }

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
    // The large k values also guard the arithmetic: k + 1 at 2147483647 does not fit 32 bits. With
    // k at least m every end position matches, so code 1 reports the 7 letters and codes 3 and 7
    // report 8 with the sentinel.
    for (const CliCase& c : accepted) Check(c);
}

// The index belongs to the run and not to a pass, so the three passes for r=1, 2 and 3 must repeat
// one figure. The raw output is used here because MaskTimes would erase it.
TEST_F(Cli, EveryPassShowsTheSameIndexTime) {
    RunResult r = RunExe({"-r", "-2", "-k", "2", "-s", "1", "abc", "xabcabc.txt"}, "");
    ASSERT_EQ(r.status, 0);
    std::regex itime(R"( i=([0-9.]+)s)");
    std::vector<std::string> seen;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), itime), end; it != end; ++it)
        seen.push_back((*it)[1]);
    // Has to be an ASSERT: the comparisons below index the vector, and fewer than three summary
    // lines would read past its end.
    ASSERT_EQ(seen.size(), 3u) << r.out;
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[1], seen[2]);
    // rfind with start position 0 can only match at the beginning, so this tests for a prefix;
    // with -s 1 nothing may come before the first summary line.
    EXPECT_EQ(r.out.rfind("alg=", 0), 0u);
}


TEST_F(Cli, HelpAndVersion) {
    RunResult help = RunExe({"--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // The help text opens with the same usage line that ends an error message, so a change of that
    // line has to be made in Usage alone.
    EXPECT_EQ(help.out.rfind(Usage, 0), 0u) << help.out;
    for (const char* piece : {"-i nidx", "--results FILE", "--repeat-min-ms T", "--version",
                              "bitvector-oneword", "suffixcactus-build-only",
                              "suffixtree-automaton-partitioned", "(k+2)(m-k) <= 32",
                              "empty line", "Exit status", "--simd=PATH", "bitvector-simd"})
        EXPECT_NE(help.out.find(piece), std::string::npos) << piece;

    RunResult version = RunExe({"--version"}, "");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    // regex_match must cover the entire output, so a further line or a missing final line end
    // fails. The simd line names one of three paths, followed by the list of the available ones.
    EXPECT_TRUE(std::regex_match(version.out,
                                 std::regex("approxbench 1\\.0\\.0 \\(commit [0-9a-z]+\\)\n"
                                            "build: [0-9a-f]{64}\n"
                                            "flags: [^ \n]+ [^\n]*\n"
                                            "simd: (avx512|avx2|portable) \\(available: [a-z0-9, ]+\\)\n")))
        << version.out;
    // The build line is the SHA-256 of the executable file.
    std::ifstream exe(APPROXBENCH_EXE, std::ios::binary);
    // The extra parentheses around the first argument keep this a definition of a string; without
    // them the line would declare a function.
    std::string bytes((std::istreambuf_iterator<char>(exe)), std::istreambuf_iterator<char>());
    // The digest is computed here from the file on disk, so the test needs the executable to stay
    // unchanged between the --version run and this read.
    EXPECT_NE(version.out.find("\nbuild: " +
                               approxbench::Sha256Hex(
                                   reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size()) +
                               "\n"),
              std::string::npos)
        << version.out;

    // -h is --help.
    RunResult h = RunExe({"-h"}, "");
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, help.out);

    // Options come before the operands, so --help after them is an operand too many.
    Check({"--help after the operands", {"abc", "xabcabc.txt", "--help"}, "", 1, "",
           {"too many operands", UsageTry}});
    // Options of the long form report their errors in the same shape as the short ones: one
    // message that names the option, then the usage lines.
    Check({"unknown long option", {"--frobnicate", "abc", "xabcabc.txt"}, "", 1, "",
           {"approxbench: unrecognized option '--frobnicate'", UsageTry}});
    Check({"--results without its value", {"--results"}, "", 1, "",
           {"approxbench: option '--results' requires an argument", UsageTry}});
}

TEST_F(Cli, OptionValuesMustBeWholeNumbersInRange) {
    // The numbers sit just past the borders of several widths: 2147483648 and -2147483649 are one
    // beyond the signed 32-bit range, 4294967296 would turn into 0 if cut to 32 bits, and the last
    // one does not fit 64 bits either. The others are partly numeric and would pass a parser that
    // stops at the first odd character.
    const std::vector<std::string> everywhereBad = {"", "abc", "2x", "1.5", " 1", "+1", "--1",
                                                    "0x10", "4294967296", "2147483648",
                                                    "-2147483649", "99999999999999999999"};
    // Every option meets every bad value, 8 * 12 = 96 runs, so an option read by a different
    // parser would stand out. The message must quote the value exactly as it was given, blank and
    // empty values included.
    for (const char* option : {"-k", "-s", "-e", "-p", "-a", "-r", "-i", "--repeat-min-ms"}) {
        for (const std::string& value : everywhereBad) {
            std::string name = std::string(option) + " '" + value + "'";
            Check({name.c_str(), {option, value, "abc", "xabcabc.txt"}, "", 1, "",
                   {std::string("approxbench: ") + option + ": invalid value '" + value + "'",
                    UsageTry}});
        }
    }
    // These are well-formed numbers that the option itself refuses. An option takes the next
    // argument as its value even when that begins with '-', so "-1" gets as far as the range
    // check. The longest accepted minimum time is 3600000 ms, one hour.
    const std::pair<const char*, const char*> outOfRange[] = {
        {"-k", "-1"}, {"-e", "0"}, {"-p", "-3"}, {"-i", "0"}, {"--repeat-min-ms", "-1"},
        {"--repeat-min-ms", "3600001"}};
    for (const auto& [option, value] : outOfRange)
        Check({"out of range", {option, value, "abc", "xabcabc.txt"}, "", 1, "",
               {std::string("approxbench: ") + option + ": invalid value '" + value + "'",
                UsageTry}});
    // The ends of the 32-bit range are values.
    Check({"-s at the ends of 32 bits", {"-s", "-2147483648", "-a", "0", "abc", "xabcabc.txt"},
           "", 0, Sum(0, 1, INT32_MIN, 1, 1, 0), {}});
    // The form of the records follows from the file name, so a name that ends neither in .csv nor
    // in .jsonl is a usage error and not a write error.
    Check({"a results file of another kind", {"--results", "r.txt", "abc", "xabcabc.txt"}, "",
           1, "", {"--results", "r.txt", UsageTry}});
}

TEST_F(Cli, CrlfListSearchesTheSamePatternsAsItsLfCopy) {
    // The empty fourth line ends the list, so "ca" after it must not be searched. In the CRLF copy
    // that line is "\r\n": if the carriage return stayed, it would be a pattern of one character
    // and the list would run on to five.
    const std::string lf = "abc\nxab\nbc\n\nca\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const char* code : {"1", "7", "21"}) {
        RunResult a = RunExe({"-a", code, "-k", "0", "xabcabc.txt"}, lf);
        RunResult b = RunExe({"-a", code, "-k", "0", "xabcabc.txt"}, crlf);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(b.status, 0);
        EXPECT_EQ(MaskTimes(a.out), MaskTimes(b.out)) << "code " << code;
        // Comparing the two outputs would also succeed if both lists were read wrongly in the same
        // way; np=3 ties the result to the three lines before the empty one.
        EXPECT_NE(a.out.find(" np=3 "), std::string::npos) << a.out;
    }
    // A carriage return elsewhere is a pattern character like any other.
    Check({"a CR inside a line", {"-a", "7", "-k", "0", "xabcabc.txt"}, "a\rb\n", 0,
           Sum(7, 0, 0, 1, 1, 0), {}});
    // The last line has no line feed, yet its final CR is dropped all the same: "abc" is found
    // twice at k=0, while "abc\r" would be found nowhere.
    Check({"the last line ends in CR", {"-a", "1", "-k", "0", "-s", "1", "xabcabc.txt"},
           "abc\r", 0, Sum(1, 0, 1, 1, 1, 2), {}});
}

TEST_F(Cli, PatternListsThatCannotBeRead) {
    // The second member of Redirect is closeIn, so the program starts without a descriptor 0 and
    // its first read fails with EBADF.
    RunResult closed = RunExe({"-k", "0", "xabcabc.txt"}, "", Redirect{"", true, ""});
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.out, "");
    EXPECT_EQ(closed.err,
              "approxbench: standard input: cannot read the pattern list: Bad file descriptor\n");

    // Opening a directory for reading succeeds; it is the read that fails, with EISDIR. This
    // covers the error path after a valid open.
    RunResult dir = RunExe({"-k", "0", "xabcabc.txt"}, "", Redirect{Dir() + "/adir", false, ""});
    EXPECT_EQ(dir.status, 1);
    EXPECT_EQ(dir.out, "");
    EXPECT_EQ(dir.err,
              "approxbench: standard input: cannot read the pattern list: Is a directory\n");

    // The length 11 is given because a string built from a plain literal would end at the NUL:
    // "abc\n" is 4 bytes, "x\0b\n" 4 and "bc\n" 3.
    Check({"a NUL inside the second pattern", {"-k", "0", "xabcabc.txt"},
           std::string("abc\nx\0b\nbc\n", 11), 1, "", {"approxbench: standard input: pattern 2 "
                                                       "holds a NUL byte"}});
    // Reading ends with the empty line, so the NUL in the bytes behind it does not matter. The two
    // matches belong to "abc".
    Check({"a NUL after the empty line that ends the list", {"-k", "0", "-s", "1", "xabcabc.txt"},
           std::string("abc\n\nx\0b\n", 9), 0, Sum(1, 0, 1, 1, 1, 2), {}});
}

TEST_F(Cli, WriteErrorsEndTheRun) {
    // Every write to /dev/full fails with ENOSPC. The output is buffered in memory first, so the
    // error may only show when the buffer is flushed, and the status must still become 1.
    const Redirect full{"", false, "/dev/full"};
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-k", "1", "abc", "xabcabc.txt"},              // match lines and summary
             {"-s", "1", "abc", "xabcabc.txt"},              // the summary line alone
             {"-a", "11", "-k", "1", "abc", "xabcabc.txt"},  // size and statistics lines too
             {"--help"},
             {"--version"}}) {
        // The list ranges from runs with a lot of output to a single line, so failures at
        // different places of the output have to end in the same single message.
        RunResult r = RunExe(args, "", full);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "approxbench: write error on standard output: No space left on device\n")
            << args[0];
    }
}

// A closed standard stream is not taken by the files the run opens: the text file does not
// become standard output, nor the records file.
TEST_F(Cli, ClosedStandardStreams) {
    // With descriptor 1 free, the next file opened would receive that number, and lines meant for
    // standard output would go into it. The run must therefore fail with EBADF although the search
    // itself can be done.
    Redirect closedOut;
    closedOut.closeOut = true;
    RunResult out = RunExe({"-k", "0", "abc", "xabcabc.txt"}, "", closedOut);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.err, "approxbench: write error on standard output: Bad file descriptor\n");

    // Removed because the program appends: records left from an earlier run would break the
    // comparison with the empty string below.
    std::remove((Dir() + "/closed.jsonl").c_str());
    // With both streams closed the free numbers are 0 and 1. There is no pattern operand here, so
    // the pattern list is read from descriptor 0, and that read must fail instead of finding the
    // text or the records file there.
    Redirect both = closedOut;
    both.closeIn = true;
    RunResult in = RunExe({"-k", "0", "--results", "closed.jsonl", "xabcabc.txt"}, "", both);
    EXPECT_EQ(in.status, 1);
    EXPECT_EQ(in.err,
              "approxbench: standard input: cannot read the pattern list: Bad file descriptor\n");
    EXPECT_EQ(Slurp(Dir() + "/closed.jsonl"), "");

    // The records file opened while standard output is closed holds records alone.
    RunResult rec = RunExe({"-k", "0", "--results", "closed.jsonl", "abc", "xabcabc.txt"}, "",
                           closedOut);
    // The summary cannot be written, so the run fails, but the record is in its file all the same.
    // The checks below read that file for a record at its start and for summary text that ended up
    // in it.
    EXPECT_EQ(rec.status, 1);
    const std::string records = Slurp(Dir() + "/closed.jsonl");
    EXPECT_EQ(records.rfind("{\"version\":", 0), 0u) << records;
    EXPECT_EQ(records.find("alg="), std::string::npos) << records;
}

// With SIGPIPE ignored, a reader that goes away after the first line stops the run at the
// next write: status 1, one message, although the search would print millions of lines.
TEST_F(Cli, ClosedPipeStopsTheRun) {
    // Every one of the 1,048,576 letters is a match of "a", and -e 100 repeats the search, so
    // there are up to 104,857,600 match lines. That is far more than a pipe can hold, so the
    // program is still writing when the reader leaves.
    Spit(Dir() + "/many.txt", std::string(1 << 20, 'a'));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string err = Dir() + "/.pipe-stderr";
    pid_t pid = fork();
    if (pid == 0) {
        // An ignored signal stays ignored across exec. With the default action SIGPIPE would kill
        // the program at the write, and it could neither print its message nor return status 1.
        signal(SIGPIPE, SIG_IGN);
        if (chdir(Dir().c_str()) != 0) _exit(127);
        int fd2 = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fds[1], 1);
        dup2(fd2, 2);
        // The child must give up its copy of the read end: as long as any process holds one, the
        // pipe has a reader and a write blocks when the pipe is full instead of failing with
        // EPIPE.
        close(fds[0]);
        close(fds[1]);
        execl(APPROXBENCH_EXE, APPROXBENCH_EXE, "-k", "0", "-e", "100", "a", "many.txt",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Without this close the test process would itself count as a writer, and the read loop would
    // wait for ever if the child ended without printing a line.
    close(fds[1]);
    char c = 0;
    std::string first;
    while (read(fds[0], &c, 1) == 1 && c != '\n') first += c;
    // This is the event under test: the last reader is gone and the next write fails. It has to
    // come before waitpid, or the child would block on the full pipe while the parent waits for it
    // to end.
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(first, "Match at 1");
    // WEXITSTATUS means something only after a normal exit, so a death by signal stops the test
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(Slurp(err), "approxbench: write error on standard output: Broken pipe\n");
}

TEST_F(Cli, PieceCountsBeyondThePatternLength) {
    // The counts cover one piece too many for m=3, a count large enough to be costly if anything
    // were allocated by it, and the largest int. All must be refused with the same text, including
    // the count as it was given.
    for (const char* code : {"15", "16", "25", "26"})
        for (const char* r : {"4", "20000000", "2147483647"})
            Check({"r > m", {"-a", code, "-k", "2", "-r", r, "-s", "1", "abc", "xabcabc.txt"},
                   "", 1, "",
                   {"approxbench: pattern 1 (length 3, k=2) cannot be searched with code " +
                        std::string(code) + ": a pattern is cut into at most m pieces (r=" + r +
                        " > m)"}});
    // r = m is still a partition: one character per piece.
    Check({"r = m", {"-a", "25", "-k", "2", "-r", "3", "-s", "1", "abc", "xabcabc.txt"}, "", 0,
           Sum(25, 2, 1, 3, 1, 6), {}});
    // A sweep ends at the longest pattern's length, whatever k says.
    Check({"-r -2 with the largest k",
           {"-a", "3", "-k", "2147483647", "-r", "-2", "-s", "1", "xabcabc.txt"}, "ab\nabc\n",
           0,
           Sum(3, INT32_MAX, 1, 1, 2, 16) + Sum(3, INT32_MAX, 1, 2, 2, 16) +
               Sum(3, INT32_MAX, 1, 3, 2, 16),
           {}});
    // There is no longest pattern to end the sweep, yet one pass with r=1 still runs and prints
    // its summary with np=0.
    Check({"-r -2 on an empty list: one pass", {"-a", "3", "-k", "2", "-r", "-2", "xabcabc.txt"},
           "", 0, Sum(3, 2, 0, 1, 0, 0), {}});
}

// ---- Result records --------------------------------------------------------------------

// One value of a flat JSON record: its text as written (strings without their quotes).
using FlatRecord = std::vector<std::pair<std::string, std::string>>;

// Reads one JSON object of strings, integers, null and lists of integers, as the program
// writes them; fails the test on anything else.
FlatRecord ParseJsonLine(const std::string& line) {
    // A list of pairs and not a map, because the order of the fields is part of what the callers
    // check.
    FlatRecord out;
    std::size_t i = 0;
    // A mismatch marks the test as failed but does not stop it. The position moves on in both
    // cases, so the loops below still make progress on a malformed line.
    auto expect = [&](char c) {
        EXPECT_LT(i, line.size());
        EXPECT_EQ(line[i], c) << "at " << i << " of " << line;
        ++i;
    };
    auto str = [&]() {
        expect('"');
        std::string v;
        while (i < line.size() && line[i] != '"') {
            if (line[i] == '\\') ++i;
            v += line[i++];
        }
        expect('"');
        return v;
    };
    expect('{');
    while (i < line.size() && line[i] != '}') {
        // A comma is demanded before every field but the first, so a missing or doubled separator
        // fails the test.
        if (!out.empty()) expect(',');
        std::string key = str();
        expect(':');
        std::string value;
        if (line[i] == '"') {
            value = str();
        } else if (line[i] == '[') {
            // A list is kept as written with its brackets, for example "[6,6]"; NumberList takes
            // it apart where the numbers are needed.
            std::size_t end = line.find(']', i);
            value = line.substr(i, end + 1 - i);
            i = end + 1;
        } else {
            // A bare value runs to the next comma or closing brace. Only null and whole numbers
            // are accepted, so a decimal fraction or an exponent fails the test.
            std::size_t end = line.find_first_of(",}", i);
            value = line.substr(i, end - i);
            i = end;
            EXPECT_TRUE(value == "null" || std::regex_match(value, std::regex("-?[0-9]+")))
                << key << "=" << value;
        }
        // Quotes are gone by now, so a string that reads null and the bare null look alike to the
        // callers.
        out.emplace_back(key, value);
    }
    expect('}');
    return out;
}

// Follows the usual CSV quoting: a comma inside quotes belongs to the cell and a doubled quote
// there stands for one. The input "a,b",c gives two cells, a,b and c. A quoted line break is not
// handled, because the callers pass single lines.
std::vector<std::string> SplitCsv(const std::string& line) {
    // Starts with one cell, so the result always has one cell more than there are separating
    // commas, and an empty line gives a single empty cell.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            // The pre-increment steps onto the second quote of the pair and the loop then moves
            // past it, so it cannot be taken for the closing quote.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') cells.back() += line[++i];
            else if (c == '"') quoted = false;
            else cells.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

// Expects the brackets to be there and cuts off the first and last character: "[3,3]" gives 3 and
// 3, and "[]" gives an empty list. The elements are read as long long because nanosecond counts
// outgrow 32 bits after about two seconds.
std::vector<long long> NumberList(const std::string& list) {
    std::vector<long long> v;
    std::string inner = list.substr(1, list.size() - 2);
    std::stringstream s(inner);
    std::string item;
    while (std::getline(s, item, ',')) v.push_back(std::stoll(item));
    return v;
}

// The order is significant: it is the CSV header, the order of the fields in a JSON record and the
// record_fields of --list-codes. A JSON record has two more at its end, search_ns and reps, which
// the CSV form leaves out. A field added to the program has to be added here at the same place.
const std::vector<std::string> RecordFields = {
    "version", "commit", "host", "cpu", "date", "text_path", "text_n", "text_c", "text_sha256",
    "code", "method", "k", "r", "r_mode", "np", "m_min", "m_max", "matches", "index_reps",
    "prep_reps", "exec_reps", "repeat_min_ms", "reps_min", "reps_max", "index_ns", "prep_ns",
    "search_ns_sum", "search_ns_min", "search_ns_p10", "search_ns_median", "search_ns_p90",
    "search_ns_max", "index_bytes", "nodes_visited", "checked", "peak_rss_kb",
    "clock_resolution_ns", "clock_read_ns", "skipped", "repeat_mode", "build_sha256",
    "build_flags", "simd", "scheme", "walk_bytes", "cut_off"};

// A final line end does not produce an extra empty line, so the size of the result is the number
// of lines written; blank lines in between are kept.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) lines.push_back(line);
    return lines;
}

// --cut-off: the same match lines in every form; with the exact form the tree's statistics
// line counts the shorter walk, and the record says which form was asked for.
TEST_F(Cli, CutOffFormsKeepTheMatches) {
    // The standard fixes the output of mt19937 for a given seed, so the text and with it the node
    // counts are the same on every platform.
    std::mt19937 rng(77);
    std::string dna;
    for (int i = 0; i < 3000; ++i) dna += "acgt"[rng() % 4];
    Spit(Dir() + "/cutoff.txt", dna);
    // Both patterns are cut from the text, so each is certain to match and the comparison of match
    // lines cannot be one of two empty strings.
    const std::string pats = dna.substr(100, 12) + "\n" + dna.substr(2000, 12) + "\n";
    // Runs one code with one form and returns the match lines and the node counts, the latter
    // separated by blanks. An empty form leaves the option out.
    const auto run = [&](int code, const char* form) {
        std::vector<std::string> args = {"-a", std::to_string(code), "-k", "2"};
        if (*form) args.insert(args.end(), {"--cut-off", form});
        // Each run starts without the file, so the record read below at index 0 is the one this
        // run wrote.
        std::remove((Dir() + "/c.jsonl").c_str());
        args.insert(args.end(), {"--results", "c.jsonl", "cutoff.txt"});
        RunResult r = RunExe(args, pats);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string matches, nodes;
        for (const std::string& line : SplitLines(r.out)) {
            if (line.rfind("Match at ", 0) == 0) matches += line + "\n";
            // "Nodes visited " is 14 characters long, so this takes the digits between it and the
            // next comma.
            if (line.rfind("Nodes visited ", 0) == 0) nodes += line.substr(14, line.find(',') - 14) + " ";
        }
        FlatRecord rec = ParseJsonLine(SplitLines(Slurp(Dir() + "/c.jsonl")).at(0));
        std::string cutOff;
        for (const auto& [key, value] : rec)
            if (key == "cut_off") cutOff = value;
        // The record repeats the form as it was asked for, and holds an empty value when the
        // option was absent.
        EXPECT_EQ(cutOff, form) << code;
        return std::pair<std::string, std::string>{matches, nodes};
    };
    for (int code : {11, 21}) {
        const auto published = run(code, ""), exact = run(code, "exact"), bounds = run(code, "bounds");
        ASSERT_FALSE(published.first.empty());
        EXPECT_EQ(exact.first, published.first) << code;
        EXPECT_EQ(bounds.first, published.first) << code;
        // Node counts are compared for code 11 only; for code 21 the match lines alone have to
        // agree.
        if (code != 11) continue;
        // Two statistics lines, one a pattern: the exact form visits fewer points.
        EXPECT_EQ(bounds.second, published.second);
        std::istringstream a(published.second), b(exact.second);
        long long pa, pb, counted = 0;
        while (a >> pa && b >> pb) {
            EXPECT_LT(pb, pa);
            ++counted;
        }
        // The loop ends as soon as either stream runs out, so without this count two empty lists
        // would pass.
        EXPECT_EQ(counted, 2);
    }
}

TEST_F(Cli, RecordOfASmallPass) {
    const std::string list = "abc\nxab\nbc\nca\n";
    std::remove((Dir() + "/r.jsonl").c_str());
    RunResult r = RunExe({"-k", "0", "-s", "1", "-e", "3", "--results", "r.jsonl", "xabcabc.txt"},
                         list);
    ASSERT_EQ(r.status, 0) << r.err;
    // At k=0 "abc" ends twice, "xab" once, "bc" twice and "ca" once, so 6 in all. The three
    // repetitions appear as the divisor of the search time and do not multiply the matches.
    EXPECT_EQ(MaskTimes(r.out), Sum(1, 0, 1, 1, 4, 2 + 1 + 2 + 1, 1, 3));
    // Searches of an 8-byte text take far less than 100 reads of the clock.
    EXPECT_NE(r.err.find("approxbench: warning: pass r=1: search time "), std::string::npos)
        << r.err;
    std::vector<std::string> lines = SplitLines(Slurp(Dir() + "/r.jsonl"));
    ASSERT_EQ(lines.size(), 1u);
    FlatRecord rec = ParseJsonLine(lines[0]);
    std::vector<std::string> keys;
    std::map<std::string, std::string> v;
    // The keys are kept in their order for the comparison with the field list, and the values go
    // into a map to be looked up by name.
    for (const auto& [key, value] : rec) {
        keys.push_back(key);
        v[key] = value;
    }
    std::vector<std::string> expected = RecordFields;
    expected.push_back("search_ns");
    expected.push_back("reps");
    EXPECT_EQ(keys, expected);
    // The length 8 is the seven letters and the sentinel. Figures that a code does not have are
    // null and not 0, so code 1 reports null for the visited nodes but a true 0 for the size of
    // its index.
    const std::pair<const char*, const char*> fixed[] = {
        {"version", "1.0.0"}, {"text_path", "xabcabc.txt"}, {"text_n", "8"}, {"text_c", "4"},
        {"text_sha256", "7e83a12f82b592479c7e25603e369c4c17936e3846406169a476a51910b8029b"},
        {"method", "bitvector-oneword"}, {"r_mode", "given"}, {"np", "4"}, {"m_min", "2"},
        {"m_max", "3"}, {"matches", "6"},  // matches: the summary's match=
        {"exec_reps", "3"}, {"reps_min", "3"}, {"reps_max", "3"}, {"index_bytes", "0"},
        {"nodes_visited", "null"}, {"checked", "null"}, {"skipped", "0"},
        {"simd", ""},  // code 1 runs no SIMD path
    };
    for (const auto& [field, value] : fixed) EXPECT_EQ(v[field], value) << field;
    EXPECT_TRUE(std::regex_match(v["date"], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    std::vector<long long> times = NumberList(v["search_ns"]);
    // search_ns holds one time for each of the four patterns, and reps one count each. An ASSERT,
    // because min_element on an empty list must not be dereferenced below.
    ASSERT_EQ(times.size(), 4u);
    EXPECT_EQ(NumberList(v["reps"]), std::vector<long long>(4, 3));
    long long sum = 0;
    for (long long t : times) sum += t;
    // The total has to agree with the listed times to the nanosecond, so it must be the sum of the
    // rounded values and not a separately rounded figure.
    EXPECT_EQ(std::to_string(sum), v["search_ns_sum"]);
    const long long mn = std::stoll(v["search_ns_min"]), p10 = std::stoll(v["search_ns_p10"]),
                    med = std::stoll(v["search_ns_median"]), p90 = std::stoll(v["search_ns_p90"]),
                    mx = std::stoll(v["search_ns_max"]);
    // The percentiles must be in order, and the two extremes must be values that occur in the
    // list. Exact percentiles cannot be foretold, as the times vary from run to run.
    EXPECT_LE(mn, p10);
    EXPECT_LE(p10, med);
    EXPECT_LE(med, p90);
    EXPECT_LE(p90, mx);
    EXPECT_EQ(mn, *std::min_element(times.begin(), times.end()));
    EXPECT_EQ(mx, *std::max_element(times.begin(), times.end()));

    // The CSV form: the same columns, the same values (times aside), appended under one header.
    std::remove((Dir() + "/r.csv").c_str());
    // The first run creates the file with its header and the second must recognize that header and
    // add only a row, so three lines result.
    for (int run = 0; run < 2; ++run) {
        RunResult c = RunExe(
            {"-k", "0", "-s", "1", "-e", "3", "--results", "r.csv", "xabcabc.txt"}, list);
        ASSERT_EQ(c.status, 0) << c.err;
    }
    std::vector<std::string> csv = SplitLines(Slurp(Dir() + "/r.csv"));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(SplitCsv(csv[0]), RecordFields);
    for (int row = 1; row <= 2; ++row) {
        std::vector<std::string> cells = SplitCsv(csv[row]);
        ASSERT_EQ(cells.size(), RecordFields.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string& f = RecordFields[i];
            // Times, the date and the peak memory differ between runs, so they are left out. Every
            // field with "_ns" in its name is a time, the clock's own figures included; text_n is
            // not touched by that test.
            if (f.find("_ns") != std::string::npos || f == "date" || f == "peak_rss_kb") continue;
            // CSV has no null, so a figure that does not apply is an empty cell where the JSON
            // record says null.
            EXPECT_EQ(cells[i], v[f] == "null" ? "" : v[f]) << f;
        }
    }
}

TEST_F(Cli, RecordsOfTheIndexCodesCarryTheirStatistics) {
    struct Case {
        std::vector<std::string> args;
        std::regex bytes, nodes, checked;  // figures of the output lines, or empty
    };
    // Stands for a figure that the code does not print. When the search for it finds nothing, the
    // record has to say null.
    const std::regex none("^$");
    const Case cases[] = {
        {{"-a", "11", "-k", "1", "abc"}, std::regex(R"(= ([0-9]+)B space)"),
         std::regex(R"(Nodes visited ([0-9]+),)"), none},
        {{"-a", "15", "-k", "1", "-r", "2", "abc"}, std::regex(R"(= ([0-9]+)B space)"),
         std::regex(R"(Nodes visited ([0-9]+),)"), std::regex(R"(checked ([0-9]+)\n)")},
        {{"-a", "21", "-k", "1", "abc"}, std::regex(R"(= ([0-9]+) B space)"), none, none},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The pattern is the last argument at this point, so the option goes in before it; the
        // program stops reading options at the first operand.
        args.insert(args.end() - 1, {"--results", "-"});
        args.push_back("xabcabc.txt");
        RunResult r = RunExe(args, "");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines = SplitLines(r.out);
        ASSERT_FALSE(lines.empty());
        std::map<std::string, std::string> v;
        // The record is written after everything else, so it is the last line when both share
        // standard output.
        for (const auto& [key, value] : ParseJsonLine(lines.back())) v[key] = value;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, c.bytes)) << r.out;
        // The printed line and the record must show the same number, so the record's figure is
        // tested against the output and not against a constant that depends on the size of a node.
        EXPECT_EQ(v["index_bytes"], m[1]) << c.args[1];
        if (std::regex_search(r.out, m, c.nodes))
            EXPECT_EQ(v["nodes_visited"], m[1]) << c.args[1];
        else
            EXPECT_EQ(v["nodes_visited"], "null") << c.args[1];
        if (std::regex_search(r.out, m, c.checked))
            EXPECT_EQ(v["checked"], m[1]) << c.args[1];
        else
            EXPECT_EQ(v["checked"], "null") << c.args[1];
    }
}

TEST_F(Cli, RecordsSayHowThePieceCountWasChosen) {
    // The first string of r is the value of -r, and any further ones are options added after it.
    // The list modes has one entry for each pass: a sweep with k=2 makes three passes and so three
    // records.
    const struct {
        std::vector<std::string> r;
        std::vector<std::string> modes;
    } cases[] = {{{"2"}, {"given"}},
                 {{"-2"}, {"sweep", "sweep", "sweep"}},
                 {{"0"}, {"calibrated"}},
                 {{"0", "--cost-model", "calibrated"}, {"calibrated"}},
                 {{"0", "--cost-model=statistic"}, {"statistic"}},
                 {{"-1", "--cost-model", "statistic"}, {"exact"}},
                 {{"-1"}, {"exact"}}};
    for (const auto& c : cases) {
        // Ends with "-r" on purpose, so that the strings of the case, inserted next, begin with
        // its value.
        std::vector<std::string> args = {"-a", "25", "-k", "2", "-s", "1", "--results", "-",
                                          "-r"};
        args.insert(args.end(), c.r.begin(), c.r.end());
        args.insert(args.end(), {"abcdef", "xabcabc.txt"});
        RunResult r = RunExe(args, "");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> modes;
        for (const std::string& line : SplitLines(r.out)) {
            // Size, statistics and summary lines share the stream with the records; only the
            // latter begin with a brace.
            if (line.empty() || line[0] != '{') continue;
            for (const auto& [key, value] : ParseJsonLine(line))
                if (key == "r_mode") modes.push_back(value);
        }
        // A cost model matters only where it is asked to choose, with -r 0: there the record names
        // the model, calibrated unless another is given. With -r -1 the mode stays "exact" even if
        // a model is named.
        EXPECT_EQ(modes, c.modes) << "-r " << c.r[0] << " " << c.r.size();
    }
}

// The peak memory of a record is the program's own, not that of the process that started it:
// a large sweep runner that execs the program must not show up in its figures.
TEST_F(Cli, RecordsDoNotInheritThePeakMemoryOfTheStartingProcess) {
    const std::string records = Dir() + "/peak.jsonl";
    std::remove(records.c_str());
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        const std::size_t bytes = std::size_t{256} << 20;  // touched, so that it is resident
        char* big = static_cast<char*>(std::malloc(bytes));
        if (!big) _exit(126);
        // One write in each 4096-byte page is enough to make the whole block resident; memory that
        // is only allocated would not raise the peak.
        for (std::size_t i = 0; i < bytes; i += 4096) big[i] = 1;
        if (chdir(Dir().c_str()) != 0) _exit(127);
        int null = open("/dev/null", O_WRONLY);
        if (null < 0) _exit(127);
        dup2(null, 1);
        // exec replaces the process while the block is still held. The kernel's record of the
        // maximum belongs to the process and can outlive the exec, which is the figure that must
        // not appear in the record.
        execl(APPROXBENCH_EXE, APPROXBENCH_EXE, "-s", "1", "--results", records.c_str(), "abc",
              "xabcabc.txt", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> lines = SplitLines(Slurp(records));
    ASSERT_FALSE(lines.empty());
    // Starts below zero, so a record without the field fails the check that the peak is positive.
    long long peak = -1;
    for (const auto& [key, value] : ParseJsonLine(lines[0]))
        if (key == "peak_rss_kb") peak = std::stoll(value);
    EXPECT_GT(peak, 0);
    // The bound of 131,072 kB is half of the block held before the exec, which leaves wide room on
    // both sides: the program needs far less for a text of seven letters.
    EXPECT_LT(peak, 128 * 1024) << "the starting process's 256 MB counted as the program's";
}

TEST_F(Cli, RecordsThatCannotBeWrittenEndTheRunBeforeAnySearch) {
    Spit(Dir() + "/other.csv", "a,b,c\n1,2,3\n");
    const CliCase cases[] = {
        {"no such folder", {"--results", "nodir/r.jsonl", "abc", "xabcabc.txt"}, "", 1, "",
         {"approxbench: nodir/r.jsonl: cannot write the results: No such file or directory"}},
        {"a folder", {"--results", "adir/", "abc", "xabcabc.txt"}, "", 1, "", {"--results"}},
        {"a CSV file of other columns", {"--results", "other.csv", "abc", "xabcabc.txt"}, "", 1,
         "", {"approxbench: other.csv: has other columns"}},
        {"standard output full", {"-s", "1", "--results", "-", "abc", "xabcabc.txt"}, "", 0,
         "", {}},
    };
    // The last case is left out of the loop because its standard output has to be /dev/full, which
    // Check cannot arrange. Only its arguments are used below.
    for (std::size_t i = 0; i + 1 < std::size(cases); ++i) Check(cases[i]);
    // The file with other columns must be unchanged: the header is compared before anything is
    // appended.
    EXPECT_EQ(Slurp(Dir() + "/other.csv"), "a,b,c\n1,2,3\n");
    RunResult r = RunExe(cases[3].args, "", Redirect{"", false, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("write error on standard output"), std::string::npos) << r.err;
}

TEST_F(Cli, RepeatMinMsDoublesUpToTheCap) {
    // One second is never reached by searches of so short a text, so the cap given by -e decides.
    // This makes the repetition count predictable although it depends on measured time.
    RunResult r = RunExe({"-k", "0", "-s", "1", "-e", "6", "--repeat-min-ms", "1000", "--results",
                          "-", "xabcabc.txt"},
                         "abc\nbc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = SplitLines(r.out);
    // Two lines for the summary and one for the record; -s 1 keeps the match lines out.
    ASSERT_EQ(lines.size(), 3u);
    // The summary line reads as for -e 6 repetitions of each pattern.
    EXPECT_EQ(MaskTimes(lines[0] + "\n" + lines[1] + "\n"), Sum(1, 0, 1, 1, 2, 4, 1, 6));
    std::map<std::string, std::string> v;
    for (const auto& [key, value] : ParseJsonLine(lines[2])) v[key] = value;
    // Blocks of 1, 1, 2 and then the 2 left to the cap: 6 each, far from a second.
    EXPECT_EQ(v["reps"], "[6,6]");
    EXPECT_EQ(v["repeat_min_ms"], "1000");
    EXPECT_EQ(v["matches"], "4");
}

}  // namespace

// --list-codes: one JSON object (read back by Python's json module, as the sweep tools read
// it) whose codes carry the record's method names and whose record fields are the fields
// that a record holds, in order.
TEST_F(Cli, ListCodesGivesTheTableAndTheRecordFields) {
    RunResult r = RunExe({"--list-codes"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Spit(Dir() + "/codes.json", r.out);
    // Prints two lines, the record fields and then "code=name" for each code, both separated by
    // blanks. The paths are in single quotes for the shell, so the scratch folder's name must not
    // contain one.
    const std::string check =
        "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
        "print(' '.join(d['record_fields'])); "
        "print(' '.join('%d=%s' % (c['code'], c['name']) for c in d['codes']))\" '" +
        Dir() + "/codes.json' > '" + Dir() + "/codes.txt'";
    // Python is probed first, so a machine without it skips the test, while a JSON text that
    // Python cannot parse fails it.
    if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 not found";
    ASSERT_EQ(std::system(check.c_str()), 0) << r.out;
    std::vector<std::string> lines = SplitLines(Slurp(Dir() + "/codes.txt"));
    ASSERT_EQ(lines.size(), 2u);
    std::string fields;
    // Each name is followed by a blank, so the two fields of the JSON form can be added directly
    // to the end.
    for (const std::string& f : RecordFields) fields += f + " ";
    // The blank at the end of a piece marks the end of the name, so a longer name that begins in
    // the same way does not count. The last piece has none and may stand at the end of the line.
    EXPECT_EQ(lines[0], fields + "search_ns reps");
    for (const char* piece : {"0=none ", "1=bitvector-oneword ", "11=suffixtree-bitvector ",
                              "15=suffixtree-bitvector-partitioned ", "29=suffixcactus-build-only"})
        EXPECT_NE(lines[1].find(piece), std::string::npos) << piece << " in " << lines[1];
}

namespace {

// For lookups by name. The order of the fields is lost, and operator[] on a field that is absent
// gives an empty string instead of an error.
std::map<std::string, std::string> RecordOf(const std::string& line) {
    std::map<std::string, std::string> v;
    for (const auto& [key, value] : ParseJsonLine(line)) v[key] = value;
    return v;
}

// The JSON records among the lines of standard output (--results -).
std::vector<std::map<std::string, std::string>> RecordsIn(const std::string& out) {
    std::vector<std::map<std::string, std::string>> records;
    for (const std::string& line : SplitLines(out))
        if (line.rfind("{\"version\"", 0) == 0) records.push_back(RecordOf(line));
    return records;
}

}  // namespace

// Many runs appending to one new records file at once: one header, every record whole on a
// line of its own.
TEST_F(Cli, ConcurrentRunsAppendWholeRecordsUnderOneHeader) {
    // The word "abc" with k=2 and -r -2 makes three passes, so 24 runs leave 72 records, and the
    // CSV file one header line more.
    constexpr int Runs = 24, Passes = 3;
    for (const char* name : {"many.csv", "many.jsonl"}) {
        const std::string path = Dir() + "/" + name;
        std::remove(path.c_str());
        // All children are started before the first is waited for, so that they overlap and
        // several of them find the file new and empty at the same time.
        std::vector<pid_t> pids;
        for (int i = 0; i < Runs; ++i) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                if (chdir(Dir().c_str()) != 0) _exit(127);
                int null = open("/dev/null", O_RDWR);
                dup2(null, 1);
                dup2(null, 2);
                execl(APPROXBENCH_EXE, APPROXBENCH_EXE, "-s", "1", "-a", "3", "-k", "2", "-r",
                      "-2", "--results", name, "abc", "xabcabc.txt", static_cast<char*>(nullptr));
                _exit(127);
            }
            pids.push_back(pid);
        }
        // Every child is waited for before the file is read; a run still going could add its
        // records after the lines were counted.
        for (pid_t pid : pids) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
        }
        std::vector<std::string> lines = SplitLines(Slurp(path));
        const bool csv = std::string(name) == "many.csv";
        // The exact count excludes both lost and torn records: two records written into one line
        // would lower it, and one split over two lines would raise it.
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(Runs * Passes + (csv ? 1 : 0))) << name;
        std::size_t headers = 0;
        for (const std::string& line : lines) {
            if (csv) {
                std::vector<std::string> cells = SplitCsv(line);
                ASSERT_EQ(cells.size(), RecordFields.size()) << line;
                headers += cells == RecordFields;
            } else {
                // Two more than the CSV columns, for the lists search_ns and reps. ParseJsonLine
                // itself fails on text from another run mixed into the line.
                EXPECT_EQ(ParseJsonLine(line).size(), RecordFields.size() + 2) << line;
            }
        }
        if (csv) {
            EXPECT_EQ(headers, 1u);
            // A single header is not enough: it also has to be the first line, ahead of the
            // records of all runs.
            EXPECT_EQ(SplitCsv(lines[0]), RecordFields);
        }
    }
}

// A records file that is a device is never read: /dev/zero takes the records, /dev/full
// refuses them with a write error; neither reads without end. A pattern list of NUL bytes
// without a line end is refused at its first NUL.
TEST_F(Cli, DevicesAreNeverReadWithoutEnd) {
    // The form of the records is chosen by the name's ending, so the devices are reached through
    // links that end in .csv and .jsonl. The links must not exist yet, because symlink does not
    // replace a file.
    const std::string zero = Dir() + "/zero.csv", full = Dir() + "/full.jsonl";
    std::remove(zero.c_str());
    std::remove(full.c_str());
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    Redirect guard;
    // Reading such a device to its end would never finish. The alarm turns that into status 142
    // after 20 seconds, which fails the checks instead of hanging the suite.
    guard.alarmSeconds = 20;
    RunResult z = RunExe({"-s", "1", "--results", "zero.csv", "abc", "xabcabc.txt"}, "", guard);
    // A write to /dev/zero succeeds and is discarded, so the run ends normally although its record
    // is kept nowhere.
    EXPECT_EQ(z.status, 0) << z.err;
    RunResult f = RunExe({"-s", "1", "--results", "full.jsonl", "abc", "xabcabc.txt"}, "", guard);
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.err.find("approxbench: full.jsonl: write error: No space left on device"),
              std::string::npos)
        << f.err;
    // Both devices deliver zero bytes without end when read, so the list never shows a line end,
    // and a reader that collected a whole line first would grow without limit.
    for (const char* device : {"/dev/full", "/dev/zero"}) {
        // Copied from guard to keep the alarm.
        Redirect in = guard;
        in.inPath = device;
        RunResult r = RunExe({"-s", "1", "xabcabc.txt"}, "", in);
        EXPECT_EQ(r.status, 1) << device;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("approxbench: standard input: pattern 1 holds a NUL byte"),
                  std::string::npos)
            << device << ": " << r.err;
    }
}

// A record appended to a file whose last line has no line end starts on a line of its own.
TEST_F(Cli, AppendingStartsOnANewLine) {
    Spit(Dir() + "/open.jsonl", "{\"old\":1}");
    RunResult j = RunExe({"-s", "1", "--results", "open.jsonl", "abc", "xabcabc.txt"}, "");
    ASSERT_EQ(j.status, 0) << j.err;
    std::vector<std::string> lines = SplitLines(Slurp(Dir() + "/open.jsonl"));
    // If the record had been joined to the old text, there would be a single line that is not
    // valid JSON.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"old\":1}");
    EXPECT_EQ(RecordOf(lines[1])["method"], "bitvector-oneword");

    std::string header;
    for (const std::string& f : RecordFields) header += (header.empty() ? "" : ",") + f;
    // The program has to recognize this as its own header although the line is unfinished, then
    // end that line and write only the row: two lines in all, not a second header.
    Spit(Dir() + "/open.csv", header);  // the header alone, without its line end
    RunResult c = RunExe({"-s", "1", "--results", "open.csv", "abc", "xabcabc.txt"}, "");
    ASSERT_EQ(c.status, 0) << c.err;
    lines = SplitLines(Slurp(Dir() + "/open.csv"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], header);
    EXPECT_EQ(SplitCsv(lines[1]).size(), RecordFields.size());
}

// A run refused for a limit leaves no records file, or the file as it was; and the limits
// of every pass are checked before the index is built (no size lines, no pass).
TEST_F(Cli, RefusedRunsLeaveTheRecordsAsTheyWere) {
    // In the first case r=5 exceeds the three letters of "abc". In the second the sweep goes up to
    // r=4 for "abcd", which "ab" cannot be cut into. In the third the count chosen by the cost
    // model is too large for "a".
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {"a piece count beyond the pattern", {"-a", "15", "-k", "1", "-r", "5", "abc", "xabcabc.txt"}, ""},
        {"a later pass of -r -2", {"-a", "25", "-k", "3", "-r", "-2", "xabcabc.txt"}, "abcd\nab\n"},
        {"the piece count the cost model chose", {"-a", "15", "-k", "3", "-r", "0", "-s", "1", "xabcabc.txt"},
         "abcabc\na\n"},
    };
    for (const auto& c : cases) {
        for (const char* name : {"refused.csv", "refused.jsonl"}) {
            const std::string path = Dir() + "/" + name;
            std::remove(path.c_str());
            // The results option goes in front, since the case's arguments end with operands.
            std::vector<std::string> args = {"--results", name};
            args.insert(args.end(), c.args.begin(), c.args.end());
            RunResult r = RunExe(args, c.input);
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_NE(r.err.find("cannot be searched with code"), std::string::npos) << r.err;
            // access returns -1 for a name that does not exist, so the refusal must come before
            // the records file is created.
            EXPECT_EQ(access(path.c_str(), F_OK), -1) << c.name << ": " << name << " was made";
            // The sixth argument is the value of -r in all three cases. With 0 the piece count is
            // chosen during the run, so output before the refusal is allowed there; otherwise
            // nothing may have been printed.
            if (std::string(c.args[5]) != "0") {  // before the build: nothing on stdout
                EXPECT_EQ(r.out, "") << c.name;
            }
            // The second half repeats the run over an existing file whose contents are no record
            // at all. It must survive byte for byte, and the run must still be refused.
            Spit(path, "kept\n");
            EXPECT_EQ(RunExe(args, c.input).status, 1);
            EXPECT_EQ(Slurp(path), "kept\n") << c.name;
        }
    }
}

// The summary line's products of a repetition count and the clock's ticks per second are
// 64-bit: at 21,474,837 repetitions a 32-bit product overflows and the times turn negative.
TEST_F(Cli, LargeRepetitionCountsKeepTheTimesPositive) {
    // With the usual 100 ticks a second the product is 2,147,483,700, just above the largest int,
    // 2,147,483,647. Code 0 does no searching, so this many repetitions stay affordable.
    const std::string count = "21474837";
    RunResult r = RunExe({"-a", "0", "-e", count, "-p", count, "-i", count, "abc", "xabcabc.txt"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    // MaskTimes accepts digits only, so a time with a minus sign would remain in the output and
    // differ from the expected line.
    EXPECT_EQ(MaskTimes(r.out), Sum(0, 1, 0, 1, 1, 0, 21474837, 21474837)) << r.out;
}

// Codes that do not cut the pattern say so when given another piece count, and their
// records say that the pass ran whole.
TEST_F(Cli, ACodeThatCutsNothingRunsWhole) {
    for (const char* code : {"1", "11", "27"}) {
        RunResult r = RunExe({"-a", code, "-k", "0", "-s", "1", "-r", "2", "--results", "-", "abc",
                              "xabcabc.txt"},
                             "");
        ASSERT_EQ(r.status, 0) << r.err;
        // The message quotes the count as given, and the run still ends with status 0, because
        // searching the whole pattern gives a valid result.
        EXPECT_NE(r.err.find(std::string("approxbench: warning: code ") + code +
                             " does not cut the pattern: -r 2 runs the whole pattern"),
                  std::string::npos)
            << r.err;
        auto records = RecordsIn(r.out);
        ASSERT_EQ(records.size(), 1u);
        // The record keeps the requested count in r, so r_mode is the field that tells a reader
        // that no cutting took place.
        EXPECT_EQ(records[0]["r"], "2");
        EXPECT_EQ(records[0]["r_mode"], "whole");
    }
    // The counterpart: code 15 does cut, so the same -r 2 brings no warning and is recorded as
    // given.
    RunResult cut = RunExe({"-a", "15", "-k", "1", "-s", "1", "-r", "2", "--results", "-", "abcd",
                            "xabcabc.txt"},
                           "");
    ASSERT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.err.find("does not cut"), std::string::npos) << cut.err;
    EXPECT_EQ(RecordsIn(cut.out).at(0)["r_mode"], "given");
}

// --repeat-min-ms searches the list in rounds by default: every pattern once per round, so
// that the match lines of two patterns alternate; back to back, each pattern's come
// together. The records say which ran and name the build.
TEST_F(Cli, RepetitionsRunInRoundsUnlessBackToBack) {
    // The end positions of the two words planted in dna.txt. Each occurs once, so the sequence of
    // match lines shows directly in which order the patterns were searched.
    const std::string a = Lines({1003}), b = Lines({200003});
    const struct {
        std::vector<std::string> mode;
        std::string matches, recorded;
    } cases[] = {
        {{}, a + b + a + b + a + b, "rounds"},
        {{"--repeat-mode", "rounds"}, a + b + a + b + a + b, "rounds"},
        {{"--repeat-mode", "back-to-back"}, a + a + a + b + b + b, "back-to-back"},
    };
    for (const auto& c : cases) {
        // A minimum of 100 seconds cannot be met in three short searches, so the cap of 3 applies
        // to each pattern and the output has a fixed length.
        std::vector<std::string> args = {"-a", "3", "-k", "0", "-e", "3", "--repeat-min-ms",
                                         "100000", "--results", "r.jsonl"};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        args.push_back("dna.txt");
        std::remove((Dir() + "/r.jsonl").c_str());
        RunResult r = RunExe(args, "XYZ\nQRS\n");
        ASSERT_EQ(r.status, 0) << r.err;
        // The order of the match lines is the evidence for the mode. The summary is the same in
        // all three cases: two matches for two patterns, divided by 3 repetitions.
        EXPECT_EQ(MaskTimes(r.out), c.matches + Sum(3, 0, 0, 1, 2, 2, 1, 3)) << c.recorded;
        std::vector<std::string> lines = SplitLines(Slurp(Dir() + "/r.jsonl"));
        ASSERT_EQ(lines.size(), 1u);
        auto v = RecordOf(lines[0]);
        EXPECT_EQ(v["repeat_mode"], c.recorded);
        EXPECT_EQ(v["reps"], "[3,3]");
    }
    // -e alone repeats back to back.
    RunResult e = RunExe({"-k", "0", "-e", "2", "--results", "-", "abc", "xabcabc.txt"}, "");
    ASSERT_EQ(e.status, 0) << e.err;
    auto v = RecordsIn(e.out).at(0);
    // Without a minimum time the default is the other way round from the cases above.
    EXPECT_EQ(v["repeat_mode"], "back-to-back");
    // The build of the records is the one --version names.
    RunResult version = RunExe({"--version"}, "");
    std::smatch m;
    // The same hash and flags must come from --version and from the record, so a record can be
    // matched to the executable that wrote it.
    ASSERT_TRUE(std::regex_search(version.out, m, std::regex("\nbuild: ([0-9a-f]{64})\nflags: ([^\n]*)\n")));
    EXPECT_EQ(v["build_sha256"], m[1].str());
    EXPECT_EQ(v["build_flags"], m[2].str());
}

// Under --repeat-min-ms the summary line's search time is the records' (one search of every
// pattern), not the ticks of the clock of times(), which a millisecond search never moves;
// a pass whose repetitions took their time draws no warning about the clock.
TEST_F(Cli, RepeatedSearchesShowTheirTimeInTheSummary) {
    for (const char* mode : {"rounds", "back-to-back"}) {
        RunResult r = RunExe({"-a", "3", "-k", "2", "-s", "1", "--repeat-min-ms", "30",
                              "--repeat-mode", mode, "--results", "-", "acgtacgtacgt", "dna.txt"},
                             "");
        ASSERT_EQ(r.status, 0) << r.err;
        // An empty standard error shows that the short-time warning, which a tiny text draws, is
        // absent once the repetitions have filled the minimum time.
        EXPECT_EQ(r.err, "") << mode;
        std::smatch e;
        // Captures the seconds and the tick count in front of the slash. The divisor must be 1,
        // because the figure stands for one search of every pattern.
        ASSERT_TRUE(std::regex_search(r.out, e, std::regex(R"( e=([0-9.]+)s\(([0-9]+)/1\))")));
        const double seconds = std::stod(e[1].str());
        const auto v = RecordsIn(r.out).at(0);
        const double recorded = std::stod(v.at("search_ns_sum")) / 1e9;
        EXPECT_GT(seconds, 0.0) << mode;
        // The summary rounds to four decimals, so it may differ from the record by half of the
        // last digit, 0.00005; the small excess allows for binary fractions.
        EXPECT_NEAR(seconds, recorded, 0.00006) << mode;
        // The tick count is derived from the same recorded time in hundredths of a second: 0.0123
        // s gives 1.23 and is shown as 1.
        EXPECT_EQ(std::stol(e[2].str()), std::lround(recorded * 100)) << mode;
    }
}
