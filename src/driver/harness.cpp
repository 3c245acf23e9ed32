// The run harness: options, the text file, the pattern list, the timed loops of index
// builds, preparations and searches, the summary line of each pass and its result record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "costmodel/costmodel.h"
#include "driver/codes.h"
#include "driver/context.h"
#include "driver/dispatch.h"
#include "driver/options.h"
#include "driver/records.h"
#include "online/simd.h"
#include "schemes/schemesearch.h"
#include "driver/timing.h"
#include "fmindex/fmindex.h"
#include "index/cutoff.h"
#include "suffixtree/suffixtree.h"

namespace approxbench {

// The largest text of each code. The FM index codes take texts of up to 2^32 - 2 bytes, so
// that n (the sentinel counted) and every row of the index of n + 1 rows stay within 32 bits
// and positions are printed unsigned. The other codes keep every position, the sentinel's
// included, below 2^31 - 1: a text must be smaller than 2^31 - 2 bytes.
constexpr std::size_t MaxTextBytes = std::size_t{INT32_MAX} - 1;
constexpr std::size_t MaxFMTextBytes = std::size_t{UINT32_MAX} - 1;

static bool FMCode(int code) { return CodeOf(code).index == IndexKind::FMIndex; }

// The message for a text that is too large for code: what its index would need, and the
// codes that can take it.
static std::string TooLarge(int code, std::size_t bytes) {
    const double gb = static_cast<double>(bytes) / 1e9;
    const IndexKind index = CodeOf(code).index;
    char what[200];
    if (index == IndexKind::SuffixTree)
        std::snprintf(what, sizeof what, "the suffix tree of code %d needs 9-17 bytes a character "
                      "(at least %.1f GB here) and positions below 2^31", code, 9 * gb);
    else if (index == IndexKind::SuffixCactus)
        std::snprintf(what, sizeof what, "the suffix cactus of code %d needs 9 bytes a character "
                      "(%.1f GB here) and positions below 2^31", code, 9 * gb);
    else
        std::snprintf(what, sizeof what, "code %d takes texts smaller than %zu bytes", code,
                      MaxTextBytes);
    return std::string(what) + "; the FM index codes 30-39 take texts of up to " +
           std::to_string(MaxFMTextBytes) +
           " bytes (their build needs about 5.4 bytes a character, the text included)";
}

static const char* argv0 = "approxbench";

[[noreturn]] static void UsageError(const std::string& message) {
    std::fflush(stdout);
    if (!message.empty()) std::fprintf(stderr, "approxbench: %s\n", message.c_str());
    std::fputs(UsageLine(argv0).c_str(), stderr);
    std::fputs(TryHelpLine(argv0).c_str(), stderr);
    std::exit(1);
}

// Ends the run when standard output has failed since the last check.
static void CheckOutput() {
    if (ferror_unlocked(stdout)) OutputFailed();
}

// Flushes and closes standard output: the last buffered lines may fail only here.
static void FinishOutput() {
    errno = 0;
    if (std::fflush(stdout) != 0 || ferror_unlocked(stdout)) OutputFailed();
    if (std::fclose(stdout) != 0) OutputFailed();
}

// A standard stream that the caller closed is held by /dev/null opened the wrong way round,
// so that the files the run opens never take its number: reading a closed standard input and
// writing a closed standard output then fail as they would on the closed descriptor
// (EBADF), and what the run writes never lands in the text or the records file.
static void HoldClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held != fd) {  // the lower numbers are open, so the new one takes fd
            std::fputs("approxbench: cannot hold a closed standard stream\n", stderr);
            std::_Exit(1);
        }
    }
}

// Reads the whole file into buf from byte 1 on, appends the sentinel '#' and a NUL, and
// returns the number of bytes read.
static std::size_t LoadText(const char* path, int code) {
    const std::size_t limit = FMCode(code) ? MaxFMTextBytes + 1 : MaxTextBytes;
    int fd = open(path, O_RDONLY);
    if (fd < 0) Fatal("%s: %s", path, std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0) Fatal("%s: %s", path, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) Fatal("%s: is a directory, not a text file", path);
    if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) >= limit) {
        if (FMCode(code) || static_cast<std::size_t>(st.st_size) > MaxFMTextBytes)
            Fatal("%s: %lld bytes is too large; a text must be at most %zu bytes", path,
                  static_cast<long long>(st.st_size), MaxFMTextBytes);
        Fatal("%s: %lld bytes is too large for code %d: %s", path,
              static_cast<long long>(st.st_size), code,
              TooLarge(code, static_cast<std::size_t>(st.st_size)).c_str());
    }
    std::size_t length = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
    std::size_t room = length + 1027;
    buf = static_cast<char*>(xmalloc(room));
    std::size_t got = 0;
    for (;;) {
        if (got + 3 >= room) {  // a file that grew, or a pipe: make room for more
            room = room * 2;
            buf = static_cast<char*>(xrealloc(buf, room));
        }
        ssize_t r = read(fd, buf + 1 + got, room - got - 3);
        if (r < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            Fatal("%s: read failed: %s", path, std::strerror(saved));
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
        if (got >= limit) {
            if (FMCode(code))
                Fatal("%s: too large; a text must be at most %zu bytes", path, MaxFMTextBytes);
            Fatal("%s: too large for code %d: %s", path, code, TooLarge(code, got).c_str());
        }
    }
    close(fd);
    buf[got + 1] = '#';
    buf[got + 2] = '\0';
    return got;
}

// How far the bytes read so far settle the pattern list: the list ends at an empty line (the
// bytes after it are not read), and a NUL byte inside a pattern is an error as soon as it
// is read, so that an endless input without line ends (/dev/full, /dev/zero) ends the read.
struct ListScan {
    std::size_t lineStart = 0;  // start of the line not yet complete
    std::size_t nulChecked = 0;  // bytes before this are known to hold no NUL of that line
    bool complete = false;      // an empty line was read: bytes.substr(0, lineStart) is the list
    bool nul = false;           // a NUL byte inside a pattern

    void Scan(const std::string& bytes) {
        while (!complete && !nul) {
            const std::size_t from = std::max(lineStart, nulChecked);
            const std::size_t end = bytes.find('\n', lineStart);
            const std::size_t stop = end == std::string::npos ? bytes.size() : end;
            nul = std::memchr(bytes.data() + from, '\0', stop - from) != nullptr;
            nulChecked = stop;
            if (end == std::string::npos || nul) return;
            const std::size_t length = end - lineStart;
            complete = length == 0 || (length == 1 && bytes[lineStart] == '\r');
            lineStart = end + 1;
        }
    }
};

// The pattern list from standard input, one pattern per line (see MakePatternList). Standard
// input that cannot be read (closed, a directory) ends the run.
static void ReadPatternList() {
    std::string bytes;
    ListScan scan;
    char chunk[1 << 16];
    while (!scan.complete && !scan.nul) {
        ssize_t got = read(0, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fatal("standard input: cannot read the pattern list: %s", std::strerror(errno));
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
        scan.Scan(bytes);
    }
    std::string list, error;
    if (!MakePatternList(bytes.data(), bytes.size(), list, error))
        Fatal("standard input: %s", error.c_str());
    wbuf = static_cast<char*>(xmalloc(list.size() + 1));
    std::memcpy(wbuf, list.data(), list.size());
    wbuf[list.size()] = '\0';
}

// Checks every pattern of the list against the limits of the pass before it runs: a pattern
// outside them ends the run.
static void CheckPass(int code, int r, int kk) {
    std::string why;
    if (!PassRunnable(code, r, why)) Fatal("%s", why.c_str());
    int number = 0;
    for (const char* p = wbuf; *p; p += std::strlen(p) + 1) {
        ++number;
        std::uint32_t len = static_cast<std::uint32_t>(std::strlen(p));
        int suggest = 0;
        if (!WithinLimits(code, r, len, static_cast<std::uint32_t>(kk), why, suggest))
            Fatal("pattern %d (length %u, k=%d) cannot be searched with code %d: %s; code %d "
                  "can search it",
                  number, len, kk, code, why.c_str(), suggest);
    }
}

static void OutOfMemory() { Fatal("out of memory"); }

// The fields of a record that stay the same for every pass of the run.
static ResultRecord RunRecord(const Options& o, const char* textPath, std::size_t got,
                              const std::string& date) {
    ResultRecord record;
    record.version = ProgramVersion();
    record.commit = ProgramCommit();
    record.host = HostName();
    record.cpu = CpuModel();
    record.date = date;
    record.textPath = textPath;
    record.textN = static_cast<std::uint32_t>(got + 1);
    bool seen[256] = {};
    for (std::size_t i = 1; i <= got; ++i) seen[static_cast<unsigned char>(buf[i])] = true;
    for (bool s : seen) record.textC += s;
    record.textSha256 = Sha256Hex(reinterpret_cast<const unsigned char*>(buf + 1), got);
    record.code = o.code;
    record.method = MethodName(o.code);
    record.k = o.k;
    record.rMode = o.r == -2  ? "sweep"
                   : o.r == 0 ? (o.statisticModel ? "statistic" : "calibrated")
                   : o.r == -1 ? "exact"
                               : "given";
    if (record.rMode == "given" && o.r != 1 && !CodeOf(o.code).partitioned) record.rMode = "whole";
    record.indexReps = o.index;
    record.prepReps = o.prep;
    record.execReps = o.exec;
    record.repeatMinMs = o.repeatMinMs;
    // -e repetitions without --repeat-min-ms always run back to back.
    record.repeatMode = o.repeatMinMs > 0 && !o.backToBack ? "rounds" : "back-to-back";
    record.buildSha256 = ExecutableSha256();
    record.buildFlags = ProgramBuildFlags();
    record.simd = o.code == 9 ? SimdPathName(CurrentSimdPath()) : "";
    record.cutOff = o.cutOff;
    return record;
}

// ---- The run -----------------------------------------------------------------------------

// What every pass of the run shares.
struct Run {
    Options o;
    const CodeRow* row = nullptr;     // the -a code's row
    const char* textPath = nullptr;
    std::uint32_t textLength = 0;     // n: the text and the sentinel
    int printSwitch = 0;              // 1 unless -s is nonzero
    ClockFigures clock{};
    RepeatPlan plan;
    bool recording = false;           // --results given
    RecordFile records;
    ResultRecord record;              // the fields every pass shares, once recording
    std::int32_t indexTicks = 0;
};

// The figures of one pass over the pattern list.
struct PassFigures {
    std::int32_t np = 0, prepTicks = 0, execTicks = 0;
    long long matchSum = 0;
    std::int64_t prepNs = 0;
    std::uint64_t nodesVisited = 0, checked = 0;
    std::uint32_t mMin = UINT32_MAX, mMax = 0;
    std::vector<std::int64_t> searchNs, reps, intervals;  // per pattern
};

// The SIMD path of code 9: --simd, else the environment variable APPROXBENCH_SIMD, else the
// fastest one available. A path that is named but cannot run here ends the run.
static void ChooseSimdPath(const Options& o) {
    const char* env = std::getenv("APPROXBENCH_SIMD");
    const bool fromOption = !o.simd.empty();
    if (!fromOption && (!env || !*env)) return;
    const std::string name = fromOption ? o.simd : env;
    const std::string source = fromOption ? "--simd=" + name : "APPROXBENCH_SIMD=" + name;
    SimdPath path;
    if (!ParseSimdPath(name.c_str(), path))
        Fatal("%s: not a SIMD path (avx512, avx2 or portable)", source.c_str());
    if (!SimdPathAvailable(path))
        Fatal("%s: this processor or build cannot run the %s path (available: %s)",
              source.c_str(), name.c_str(), SimdAvailableList().c_str());
    SetSimdPath(path);
}

// Options from the command line; --help and --version are answered here.
static Options OptionsOrExit(int argc, char** argv) {
    Options o;
    std::string error;
    if (!ParseOptions(argc, argv, o, error)) UsageError(error);
    ChooseSimdPath(o);
    if (o.help || o.version || o.listCodes) {
        std::fputs(o.help      ? HelpText(argv0).c_str()
                   : o.version ? VersionText().c_str()
                               : CodeTableJson().c_str(),
                   stdout);
        FinishOutput();
        std::exit(0);
    }
    return o;
}

// The text (the last operand) and the pattern list (the first operand, or standard input).
static std::size_t LoadInputs(Run& run, int argc, char** argv) {
    run.textPath = argv[argc - 1];
    std::size_t got = LoadText(run.textPath, run.o.code);
    // A suffix tree or cactus that cannot fit the machine's memory is refused before it is
    // built, with what it would need (9 bytes a character at least, and the text).
    const IndexKind index = run.row->index;
    if (index == IndexKind::SuffixTree || index == IndexKind::SuffixCactus) {
        const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        const double need = 10.0 * static_cast<double>(got + 1);
        const double have = static_cast<double>(pages) * static_cast<double>(pageSize);
        if (pages > 0 && pageSize > 0 && need > have)
            Fatal("%s: %zu bytes is too large for this machine's %.1f GB of memory: %s",
                  run.textPath, got, have / 1e9, TooLarge(run.o.code, got).c_str());
    }
    if (run.o.fmSample > 0) fmSampleRate = static_cast<std::uint32_t>(run.o.fmSample);
    run.textLength = static_cast<std::uint32_t>(got + 1);
    if (run.o.operands == 2) {
        const char* single = argv[run.o.firstOperand];
        std::size_t len = std::strlen(single);
        wbuf = static_cast<char*>(xmalloc(len + 3));
        std::memcpy(wbuf, single, len + 1);
        wbuf[len + 1] = '\0';
    } else {
        ReadPatternList();
    }
    return got;
}

// Builds the index -i times as one timed interval.
static void BuildIndex(Run& run) {
    const int nin = run.o.index;
    startclock();
    std::int64_t t0 = NowNs();
    for (int i = 0; i < nin; ++i) index(buf + 1, run.textLength, run.o.code, run.printSwitch);
    std::int64_t t1 = NowNs();
    run.indexTicks += stopclock();
    CheckOutput();
    run.record.indexNs = Interval(t0, t1, 1, run.clock.readNs) / nin;
    if (run.recording) {
        run.record.indexBytes = IndexOf(run.row->index).bytes();
        run.record.walkBytes = IndexOf(run.row->index).walkBytes();
    }
}

// The piece counts of the passes, first to last; counted in 64 bits: with -r -2 the last
// piece count is k + 1, which overflows an int for the largest -k.
// The walk whose points the calibrated cost model counts: the bounds for the walks with a
// statistics line (the tree's) unless --cut-off says otherwise.
static WalkCutOff ModelCutOff(const CodeRow& row) {
    if (indexCutOff == IndexCutOff::Exact) return WalkCutOff::Exact;
    if (indexCutOff == IndexCutOff::Bounds) return WalkCutOff::Bounds;
    return row.statistics ? WalkCutOff::Bounds : WalkCutOff::Exact;
}

static std::pair<std::int64_t, std::int64_t> PassRange(const Run& run) {
    const int r = run.o.r, kk = run.o.k;
    if (r == -2) {
        // No pass beyond the longest pattern: a pattern cannot be cut into more pieces than
        // it has characters (one pass is left for an empty list).
        std::size_t longest = 1;
        for (const char* p = wbuf; *p; p += std::strlen(p) + 1)
            longest = std::max(longest, std::strlen(p));
        return {1, std::min<std::int64_t>(std::int64_t{kk} + 1,
                                          static_cast<std::int64_t>(longest))};
    }
    if (r == 0 || r == -1) {
        const int model =
            r == -1 ? ExactModel : run.o.statisticModel ? StatisticModel : CalibratedModel;
        std::int64_t chosen = CalcOptPart(run.textLength, static_cast<unsigned>(std::strlen(wbuf)),
                                          static_cast<unsigned>(kk), model, wbuf, wbuf,
                                          ModelCutOff(*run.row));
        CheckOutput();
        return {chosen, chosen};
    }
    return {r, r};
}

// The patterns of the list, in order.
static std::vector<const char*> Patterns() {
    std::vector<const char*> list;
    for (const char* p = wbuf; *p; p += std::strlen(p) + 1) list.push_back(p);
    return list;
}

// Prepares pattern p -p times as one timed interval.
static void TimedPrep(const Run& run, int pass, const char* p, PassFigures& f) {
    const unsigned len = static_cast<unsigned>(std::strlen(p));
    const int npp = run.o.prep;
    startclock();
    std::int64_t p0 = NowNs();
    for (int i = 0; i < npp; ++i) prep(p, len, run.o.code, pass, run.o.k, run.printSwitch);
    std::int64_t p1 = NowNs();
    f.prepTicks += stopclock();
    f.prepNs += Interval(p0, p1, 1, run.clock.readNs) / npp;
}

// What a pattern's first search leaves in the walk's counters.
static void AddCounters(const Run& run, int pass, PassFigures& f) {
    if (run.row->statistics) f.nodesVisited += sumnodedepths;
    if (run.row->partitioned && run.row->index != IndexKind::None && pass > 1)
        f.checked += checkedCandidates;
}

// Prepares and searches every pattern of the list for a pass of r pieces, each pattern's
// searches back to back.
static PassFigures RunPass(const Run& run, int pass) {
    PassFigures f;
    for (const char* p : Patterns()) {
        const std::uint32_t len = static_cast<std::uint32_t>(std::strlen(p));
        ++f.np;
        f.mMin = std::min(f.mMin, len);
        f.mMax = std::max(f.mMax, len);
        TimedPrep(run, pass, p, f);
        SearchTiming t = TimeSearches(run.plan, *run.row, pass, run.o.k, run.printSwitch,
                                      buf + 1, run.textLength);
        f.matchSum += t.matchSum;
        f.execTicks += t.ticks;
        f.searchNs.push_back(t.ns);
        f.reps.push_back(t.reps);
        f.intervals.push_back(t.intervals);
        AddCounters(run, pass, f);
        CheckOutput();
    }
    return f;
}

// The same in rounds: every pattern is prepared and searched once per round, and a pattern
// leaves the rounds when its searches have taken the --repeat-min-ms time (or reached -e).
// Each visit is one timed interval: one search, or for a search too short for the clock a
// block of as many as make the shortest interval it times well. Only the first preparation
// of a pattern is timed.
static PassFigures RunPassInRounds(const Run& run, int pass) {
    const std::vector<const char*> list = Patterns();
    const RepeatPlan& plan = run.plan;
    PassFigures f;
    std::vector<std::int64_t> total(list.size(), 0), block(list.size(), 1);
    f.reps.assign(list.size(), 0);
    f.intervals.assign(list.size(), 0);
    auto visit = [&](std::size_t i) {
        const std::int64_t searches = std::min(block[i], plan.cap - f.reps[i]);
        std::int32_t count = 0;
        const std::int64_t ns = TimeBlock(*run.row, searches, pass, run.o.k, run.printSwitch,
                                          buf + 1, run.textLength, plan.readNs, count);
        total[i] += ns;
        f.reps[i] += searches;
        ++f.intervals[i];
        // The next visit's block: as many searches as fill the shortest interval.
        if (ns < plan.shortestNs)
            block[i] = searches * std::min<std::int64_t>(
                                      1024, (plan.shortestNs + std::max<std::int64_t>(ns, 1) - 1) /
                                                std::max<std::int64_t>(ns, 1));
        CheckOutput();
        return count;
    };
    auto more = [&](std::size_t i) { return total[i] < plan.minNs && f.reps[i] < plan.cap; };
    std::vector<std::size_t> left;  // patterns still to search in the next round
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::uint32_t len = static_cast<std::uint32_t>(std::strlen(list[i]));
        ++f.np;
        f.mMin = std::min(f.mMin, len);
        f.mMax = std::max(f.mMax, len);
        TimedPrep(run, pass, list[i], f);
        f.matchSum += static_cast<long long>(visit(i)) * plan.exec;
        AddCounters(run, pass, f);
        if (more(i)) left.push_back(i);
    }
    while (!left.empty()) {
        std::size_t kept = 0;
        for (std::size_t i : left) {
            prep(list[i], static_cast<unsigned>(std::strlen(list[i])), run.o.code, pass, run.o.k,
                 run.printSwitch);
            visit(i);
            if (more(i)) left[kept++] = i;
        }
        left.resize(kept);
    }
    for (std::size_t i = 0; i < list.size(); ++i) f.searchNs.push_back(total[i] / f.reps[i]);
    return f;
}

// The two-line summary of a pass. The products of a repetition count and hz are taken in
// 64 bits. Under --repeat-min-ms the search time is that of the records (one search of
// every pattern), and the ticks those of -e such searches.
static void PrintSummary(const Run& run, int pass, const PassFigures& f) {
    const Options& o = run.o;
    const std::int64_t hz64 = hz;
    double execSeconds = static_cast<double>(f.execTicks) / static_cast<double>(o.exec * hz64);
    long execTicks = f.execTicks;
    if (run.plan.repeat) {
        std::int64_t searchSum = 0;
        for (std::int64_t t : f.searchNs) searchSum += t;
        execSeconds = static_cast<double>(searchSum) / 1e9;
        execTicks = std::lround(execSeconds * static_cast<double>(o.exec * hz64));
    }
    std::printf("alg=%s a=%d k=%d s=%d r=%d np=%d match=%ld \n i=%4fs p=%.4fs(%ld/%d) "
                "e=%.4fs(%ld/%d)\n",
                argv0, o.code, o.k, o.silent, pass, f.np,
                static_cast<long>(f.matchSum / o.exec),
                static_cast<double>(run.indexTicks) / static_cast<double>(o.index * hz64),
                static_cast<double>(f.prepTicks) / static_cast<double>(o.prep * hz64),
                static_cast<long>(f.prepTicks), o.prep, execSeconds, execTicks, o.exec);
    CheckOutput();
}

// A warning when the pass's timed intervals are too short for the clock: on average below
// 100 times its resolution (or the cost of a read, when larger).
static void WarnCoarseClock(const Run& run, int pass, const PassFigures& f) {
    const std::int64_t effective = ShortestInterval(run.clock) / 100;
    std::int64_t measured = 0, intervals = 0;
    for (std::size_t i = 0; i < f.searchNs.size(); ++i) {
        measured += f.searchNs[i] * f.reps[i];
        intervals += f.intervals[i];
    }
    if (!(run.recording || run.plan.repeat) || intervals == 0 ||
        measured >= ShortestInterval(run.clock) * intervals)
        return;
    std::fprintf(stderr,
                 "approxbench: warning: pass r=%d: search time %lld ns per timed interval is "
                 "below 100 times the clock's resolution (%lld ns, the larger of its resolution "
                 "and the cost of a read); %s\n",
                 pass, static_cast<long long>(measured / intervals),
                 static_cast<long long>(effective),
                 run.plan.repeat ? "use a larger --repeat-min-ms or -e" : "use --repeat-min-ms");
}

// The record of a pass: the run's fields with the pass's figures.
static void RecordPass(Run& run, int pass, PassFigures& f) {
    ResultRecord& record = run.record;
    record.r = pass;
    record.np = f.np;
    record.mMin = f.np ? f.mMin : 0;
    record.mMax = f.mMax;
    record.matches = f.matchSum / run.o.exec;
    record.prepNs = f.prepNs;
    record.searchNs = std::move(f.searchNs);
    record.reps = std::move(f.reps);
    record.nodesVisited.reset();
    record.checked.reset();
    if (run.row->statistics) record.nodesVisited = f.nodesVisited;
    if (run.row->partitioned && run.row->index != IndexKind::None && pass > 1)
        record.checked = f.checked;
    record.peakRssKb = PeakRssKb();
    record.clockResolutionNs = run.clock.resolutionNs;
    record.clockReadNs = run.clock.readNs;
    record.skipped = 0;  // every limit is checked before the pass: none is skipped
    record.scheme = run.row->index == IndexKind::BiFMIndex ? SchemeRan : "";
    SchemeRan.clear();
    WriteRecord(run.records, record);
}

// What the process sets up before anything else: the standard streams, the answer to
// memory that runs out, the buffer of standard output and the invocation name.
static void StartProcess(int argc, char** argv) {
    HoldClosedStandardStreams();
    std::set_new_handler(OutOfMemory);
    static char outbuf[1 << 16];
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
    if (argc > 0 && argv[0]) argv0 = argv[0];
}

// Checks the limits of every pass whose piece count is known before the index is built, so
// that a refused pattern costs no build.
static void CheckPasses(const Run& run, std::int64_t first, std::int64_t last) {
    for (std::int64_t count = first; count <= last; ++count)
        CheckPass(run.o.code, static_cast<int>(count), run.o.k);
}

// A code that cuts nothing runs every pass on the whole pattern, whatever -r says.
static void WarnWholePattern(const Run& run) {
    const Options& o = run.o;
    if (run.row->partitioned || o.r == 1 || o.r == -2 || o.r == 0 || o.r == -1) return;
    std::fprintf(stderr,
                 "approxbench: warning: code %d does not cut the pattern: -r %d runs the whole "
                 "pattern (r_mode \"whole\" in the records)\n",
                 o.code, o.r);
}

int RunHarness(int argc, char** argv) {
    StartProcess(argc, argv);
    const std::string date = UtcNow();
    Run run;
    run.o = OptionsOrExit(argc, argv);
    run.row = &CodeOf(run.o.code);
    run.printSwitch = run.o.silent == 0 ? 1 : 0;
    indexCutOff = run.o.cutOff == "exact"    ? IndexCutOff::Exact
                  : run.o.cutOff == "bounds" ? IndexCutOff::Bounds
                                             : IndexCutOff::Published;
    // The search scheme of codes 40-49: a scheme file is read and checked before anything.
    SchemeOption = run.o.scheme;
    if (run.row->index == IndexKind::BiFMIndex) {
        std::string error;
        if (!CheckSchemeOption(run.o.k, error)) Fatal("%s", error.c_str());
    } else if (!run.o.scheme.empty()) {
        std::fprintf(stderr, "approxbench: warning: --scheme applies to codes 40-49 only\n");
    }
    const std::size_t got = LoadInputs(run, argc, argv);
    const bool chosenByModel = run.o.r == 0 || run.o.r == -1;
    if (!chosenByModel) {
        const auto [first, last] = PassRange(run);
        CheckPasses(run, first, last);
    }
    WarnWholePattern(run);
    run.recording = !run.o.results.empty();
    if (run.recording) {
        run.records = OpenRecords(run.o.results);
        run.record = RunRecord(run.o, run.textPath, got, date);
    }
    run.clock = MeasureClock();
    run.plan = {run.o.exec, run.o.repeatMinMs > 0, !run.o.backToBack,
                std::int64_t{run.o.repeatMinMs} * 1000000,
                run.o.execGiven ? run.o.exec : INT32_MAX, run.clock.readNs,
                ShortestInterval(run.clock)};

    BuildIndex(run);
    const auto [first, last] = PassRange(run);
    if (chosenByModel) CheckPasses(run, first, last);
    for (std::int64_t count = first; count <= last; ++count) {
        const int pass = static_cast<int>(count);
        PassFigures figures = run.plan.repeat && run.plan.rounds ? RunPassInRounds(run, pass)
                                                                 : RunPass(run, pass);
        PrintSummary(run, pass, figures);
        WarnCoarseClock(run, pass, figures);
        if (run.recording) RecordPass(run, pass, figures);
    }
    CloseRecords(run.records);
    FinishOutput();
    return 0;
}

}  // namespace approxbench
