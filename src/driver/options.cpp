/*
 * Turns the command line into an Options value, splits raw pattern bytes into a list of
 * NUL-terminated strings, and builds the usage, help and version texts. ParseOptions drives
 * getopt_long and passes each option that carries a value to ReadValue, which checks it through
 * ParseNumber or by comparing words. A failure travels as a false return with a message in the
 * caller's error string; nothing here prints or exits. Parsing works through getopt's global
 * variables, so two parses must not run at the same time.
 */
#include "driver/options.h"

#include <getopt.h>

#include <climits>
#include <cstring>

#include "driver/codes.h"
#include "driver/records.h"
#include "driver/version.h"
#include "online/simd.h"

namespace approxbench {

const char* ProgramVersion() { return APPROXBENCH_VERSION; }
const char* ProgramCommit() { return APPROXBENCH_COMMIT; }
const char* ProgramBuildFlags() { return APPROXBENCH_BUILD_FLAGS; }

// The whole string must be an optional '-' and decimal digits: "", "-", "+5" and "5 " are all
// refused. On failure value keeps what it held. s must not be null.
bool ParseNumber(const char* s, std::int64_t least, std::int64_t most, std::int32_t& value) {
    const char* p = s;
    bool negative = *p == '-';
    if (negative) ++p;
    if (*p == '\0') return false;
    std::int64_t v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        // Testing after each digit keeps v small enough that the next multiplication cannot
        // overflow 64 bits, however long the input. The extra 1 lets 2147483648 through, because
        // "-2147483648" is a valid INT32_MIN; without the minus sign the range test below refuses
        // it.
        if (v > std::int64_t{INT32_MAX} + 1) return false;  // beyond 32 bits whatever follows
    }
    if (negative) v = -v;
    // The 32-bit limits are tested besides least and most, so the cast below keeps the value even
    // when a caller passes wider bounds.
    if (v < least || v > most || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::string UsageLine(const char* argv0) {
    return std::string("usage: ") + argv0 +
           " [-k err] [-s sil] [-e nex] [-p npp] [-a alg] [-r npp] [-i nidx] [string] file\n";
}

std::string TryHelpLine(const char* argv0) {
    return std::string("Try '") + argv0 + " --help' for more information.\n";
}

namespace {

// Numbering starts above every character code, so a long option cannot be mistaken for a short
// option's letter. The order must match the rows of LongOptions, because Misuse finds a row by
// subtracting Results.
enum LongOption {
    Results = 1000, RepeatMinMs, RepeatMode, Help, Version, ListCodes, CostModel, Simd,
    FmSample, SchemeName, CutOff
};

// With a null flag pointer, getopt_long returns the last field of the row. The all-zero row marks
// the end of the table and must stay last.
const option LongOptions[] = {
    {"results", required_argument, nullptr, Results},
    {"repeat-min-ms", required_argument, nullptr, RepeatMinMs},
    {"repeat-mode", required_argument, nullptr, RepeatMode},
    {"help", no_argument, nullptr, Help},
    {"version", no_argument, nullptr, Version},
    {"list-codes", no_argument, nullptr, ListCodes},
    {"cost-model", required_argument, nullptr, CostModel},
    {"simd", required_argument, nullptr, Simd},
    {"fm-sample", required_argument, nullptr, FmSample},
    {"scheme", required_argument, nullptr, SchemeName},
    {"cut-off", required_argument, nullptr, CutOff},
    {nullptr, 0, nullptr, 0},
};

// Words the accepted range for an error message. An upper bound beyond 32 bits is shown as
// INT32_MAX, since ParseNumber accepts nothing larger.
std::string Range(std::int64_t least, std::int64_t most) {
    if (most >= INT32_MAX && least <= INT32_MIN) return "a whole number of 32 bits";
    if (most >= INT32_MAX) return "a whole number from " + std::to_string(least) + " to " +
                                  std::to_string(INT32_MAX);
    return "a whole number from " + std::to_string(least) + " to " + std::to_string(most);
}

// Adds the message that ParseNumber lacks: "-e 0" gives "-e: invalid value '0' (a whole number
// from 1 to 2147483647)".
bool Value(const char* name, const char* text, std::int64_t least, std::int64_t most,
           std::int32_t& value, std::string& error) {
    if (ParseNumber(text, least, most, value)) return true;
    error = std::string(name) + ": invalid value '" + text + "' (" + Range(least, most) + ")";
    return false;
}

// The comparison is strict, so a name that is nothing but the suffix, such as ".csv", does not
// count.
bool EndsWith(const std::string& s, const char* tail) {
    std::size_t t = std::strlen(tail);
    return s.size() > t && s.compare(s.size() - t, t, tail) == 0;
}

}  // namespace

namespace {

// Reads the value of option c (an option that takes one) into o.
bool ReadValue(int c, const char* arg, Options& o, std::string& error) {
    // Several cases store into o before they check, so o is meaningful only after a true return.
    // When an option is repeated, the last value wins.
    switch (c) {
    case 'k': return Value("-k", arg, 0, INT32_MAX, o.k, error);
    case 's': return Value("-s", arg, INT32_MIN, INT32_MAX, o.silent, error);
    // The flag tells an explicit "-e 1" from the default of 1, which matters because -e caps
    // --repeat-min-ms only when it is given.
    case 'e': o.execGiven = true; return Value("-e", arg, 1, INT32_MAX, o.exec, error);
    case 'p': return Value("-p", arg, 1, INT32_MAX, o.prep, error);
    case 'r': return Value("-r", arg, INT32_MIN, INT32_MAX, o.r, error);
    case 'i': return Value("-i", arg, 1, INT32_MAX, o.index, error);
    case 'a':
        // Any 32-bit number passes this first test; FindCode then decides whether the code exists,
        // so that an unknown code gets the message naming the valid ranges.
        if (!Value("-a", arg, INT32_MIN, INT32_MAX, o.code, error)) return false;
        if (FindCode(o.code)) return true;
        error = std::string("-a: no algorithm code '") + arg + "' (the codes are " +
                CodeRanges() + "; --list-codes describes them)";
        return false;
    case Results:
        o.results = arg;
        if (o.results == "-" || EndsWith(o.results, ".jsonl") || EndsWith(o.results, ".csv"))
            return true;
        error = "--results: '" + o.results +
                "' must end in .jsonl (JSON Lines) or .csv, or be - (standard output)";
        return false;
    case RepeatMinMs: return Value("--repeat-min-ms", arg, 0, 3600000, o.repeatMinMs, error);
    case RepeatMode:
        // False here means either "rounds" or a misspelling, so the next line must compare again.
        // Assigning rather than only setting true lets a later "rounds" undo an earlier
        // "back-to-back".
        o.backToBack = std::strcmp(arg, "back-to-back") == 0;
        if (o.backToBack || std::strcmp(arg, "rounds") == 0) return true;
        error = std::string("--repeat-mode: invalid value '") + arg + "' (rounds or back-to-back)";
        return false;
    // The upper limit is 1048576, which HelpText repeats as a literal; change both together.
    case FmSample: return Value("--fm-sample", arg, 1, 1 << 20, o.fmSample, error);
    case SchemeName:
        o.scheme = arg;
        // Only an empty value is refused at this point; whether the text names a built-in scheme
        // or a file is not settled here.
        if (!o.scheme.empty()) return true;
        error = "--scheme: a built-in scheme (pigeonhole, 01*0, kucherov, kianfar) or a scheme "
                "file";
        return false;
    case CostModel:
        o.statisticModel = std::strcmp(arg, "statistic") == 0;
        if (o.statisticModel || std::strcmp(arg, "calibrated") == 0) return true;
        error = std::string("--cost-model: '") + arg + "' is not a model (calibrated or statistic)";
        return false;
    case CutOff:
        o.cutOff = arg;
        if (o.cutOff == "exact" || o.cutOff == "bounds") return true;
        error = "--cut-off: invalid value '" + o.cutOff + "' (exact or bounds)";
        return false;
    case Simd:
        // Checks the spelling alone, not whether the processor offers that path.
        o.simd = arg;
        if (o.simd == "avx512" || o.simd == "avx2" || o.simd == "portable") return true;
        error = "--simd: invalid value '" + o.simd + "' (avx512, avx2 or portable)";
        return false;
    default: return false;
    }
}

// getopt's answer c for an option that lacks its value (':') or is unknown ('?').
std::string Misuse(int c, char** argv) {
    // For a missing value getopt leaves the option's own code in optopt. A bare "--simd" gives
    // 1007, and 1007 - 1000 selects row 7, whose name is "simd".
    if (c == ':' && optopt >= Results)
        return std::string("option '--") + LongOptions[optopt - Results].name +
               "' requires an argument";
    if (c == ':') return std::string("option requires an argument -- '") +
                         static_cast<char>(optopt) + "'";
    // An unknown short option leaves its letter in optopt, while an unknown long one leaves 0. In
    // the latter case the whole word is quoted from argv, one before optind, because getopt has
    // already stepped past it.
    if (optopt > 0 && optopt < 256)
        return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
    return std::string("unrecognized option '") + argv[optind - 1] + "'";
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    o = Options{};
    error.clear();
    optind = 0;  // a full re-initialisation of glibc's getopt
    opterr = 0;  // the messages are ours
    // The leading '+' keeps getopt from permuting: the options end at the first operand, so
    // "pattern file -s 1" has four operands, and a pattern may begin with '-' once it follows
    // "--". The leading ':' reports a missing value apart from an unknown option.
    const char* shortOptions = "+:k:s:e:p:a:r:i:h";
    // c must be an int: the LongOption values and the -1 that ends the loop do not fit in a char.
    int c, longIndex = -1;
    while ((c = getopt_long(argc, argv, shortOptions, LongOptions, &longIndex)) != -1) {
        switch (c) {
        case 'h':
        case Help: o.help = true; break;
        case Version: o.version = true; break;
        case ListCodes: o.listCodes = true; break;
        case ':':
        case '?': error = Misuse(c, argv); return false;
        default:
            // The first bad option ends the parse, leaving o partly filled.
            if (!ReadValue(c, optarg, o, error)) return false;
        }
    }
    // After the loop optind is the index of the first operand. For "prog -k 2 ACGT text", argc is
    // 5 and optind is 3, which leaves 2 operands.
    o.firstOperand = optind;
    o.operands = argc - optind;
    // These requests need no text file, so they skip the operand checks. They do not excuse a bad
    // option, which has already returned from the loop.
    if (o.help || o.version || o.listCodes) return true;
    if (o.operands < 1) {
        error = "missing operand: the text file (after the options, and after the pattern "
                "when one is given)";
        return false;
    }
    if (o.operands > 2) {
        error = "too many operands (" + std::to_string(o.operands) +
                "): a pattern string and a text file at most; options come before them";
        return false;
    }
    return true;
}

// Each pattern is stored with a NUL after it, and one more NUL closes the list: "AC\r\nGT\n"
// becomes AC, NUL, GT, NUL, NUL. Empty input yields a single NUL and still succeeds.
bool MakePatternList(const char* bytes, std::size_t size, std::string& list, std::string& error) {
    list.clear();
    error.clear();
    std::size_t number = 0, at = 0;
    while (at < size) {
        const char* line = bytes + at;
        // The search is bounded by size, so the bytes need no terminator; a last line without a
        // newline runs to the end of the input.
        const void* nl = std::memchr(line, '\n', size - at);
        std::size_t length = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - line)
                                : size - at;
        // The position moves on before '\r' is trimmed, since the next line's start depends on the
        // untrimmed length.
        at += length + (nl ? 1 : 0);
        // Only one '\r' is dropped, and a line holding nothing else becomes empty and so ends the
        // list.
        if (length > 0 && line[length - 1] == '\r') --length;
        if (length == 0) break;  // an empty line ends the list
        ++number;
        // NUL separates the patterns in the list, so one inside a pattern would split it in two.
        if (std::memchr(line, '\0', length)) {
            error = "pattern " + std::to_string(number) +
                    " holds a NUL byte (a pattern is one line of non-NUL bytes)";
            list.clear();
            return false;
        }
        list.append(line, length);
        list.push_back('\0');
    }
    // Stored patterns are never empty, so this NUL straight after another one can only mean the
    // end.
    list.push_back('\0');
    return true;
}

// Version, commit and flags are macros fixed at compile time; the hash and the SIMD names come
// from calls made while the text is built.
std::string VersionText() {
    return std::string("approxbench ") + APPROXBENCH_VERSION + " (commit " + APPROXBENCH_COMMIT +
           ")\nbuild: " + ExecutableSha256() + "\nflags: " + APPROXBENCH_BUILD_FLAGS + "\nsimd: " +
           SimdPathName(CurrentSimdPath()) + " (available: " + SimdAvailableList() + ")\n";
}

// The table of codes comes from CodeHelpLines, but the defaults, limits and option names are
// written out by hand, so a change to LongOptions or ReadValue needs a matching edit here.
std::string HelpText(const char* argv0) {
    return UsageLine(argv0) + R"(
Approximate string matching under the k-differences model: reports every text position where
a substring within edit distance k of the pattern ends, and times each method.

With two operands the first is the pattern and the second the text file. With one operand the
patterns are read from standard input, one per line: a '\r' before the line end is dropped, an
empty line (or the end of input) ends the list, and a NUL byte inside a pattern is an error.
The text is read whole, in binary; the sentinel '#' is appended as position n.

Options (values are whole decimal numbers):
  -k err    differences k, 0 or more (default 1)
  -s sil    nonzero: no match lines and no index size lines (default 0)
  -e nex    search repetitions per pattern, 1 or more (default 1)
  -p npp    preparation repetitions per pattern, 1 or more (default 1)
  -a alg    algorithm code, below (default 1); other codes are refused
  -r npp    piece count r (default 1); 0: chosen by a cost model (the calibrated one
            unless --cost-model says otherwise), -1: by the exact cost model, -2: one
            pass for each r from 1 to k + 1 (at most the longest pattern's length);
            codes that cut nothing warn and search the whole pattern
  -i nidx   index builds, 1 or more (default 1)
  --results FILE       one result record per pass: FILE.jsonl (JSON Lines), FILE.csv
                       (CSV with a header), or - (JSON Lines on standard output); appended
  --repeat-min-ms T    repeat each pattern's search until it has taken T ms of
                       processor time (at most -e times when -e is given)
  --repeat-mode M      rounds (default): every pattern once per round, cold;
                       back-to-back: each pattern's repetitions in a row, in doubling
                       blocks, warm
  --cost-model M       the model of -r 0: calibrated (default; index points and
                       candidates at costs measured on this program's searches) or
                       statistic (the published statistic estimate)
  --cut-off F          the cut-off of the one-word bit-vector index walks, for every
                       index: exact (no row within k; the tree's statistics line then
                       counts that walk) or bounds (Ukkonen's bounds from the deltas);
                       default: the tree's walks the bounds, the others exact
  --fm-sample N        the FM index (codes 30-39) keeps the position of every suffix
                       starting at a multiple of N, 1 to 1048576 (default 4)
  --scheme NAME|FILE   the search scheme of codes 41 and 47: pigeonhole, 01*0, kucherov,
                       kianfar, or a file of searches (default: the cost model's choice)
  --list-codes         the table of algorithm codes and the record fields as JSON
  --simd=PATH          the kernel of code 9: avx512, avx2 or portable (default: the
                       fastest this processor offers; also APPROXBENCH_SIMD=PATH)
  -h, --help           this text
  --version            the version, the commit, the executable's SHA-256, the flags and
                       the SIMD path of code 9

Algorithm codes (m: pattern length; --list-codes gives the table as JSON):
)" + CodeHelpLines() + R"(
Output (standard output): "Match at P" lines, the index size lines, the statistics lines and
a two-line summary per pass; warnings and errors on standard error.

Exit status: 0 after the last pass; 1 for a usage error (a code outside the table
included), a text or pattern list that cannot be read, a pattern outside its method's
limits, a failed write, or memory that runs out.
)";
}

}  // namespace approxbench
