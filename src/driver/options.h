// The command line and the pattern list, parsed without side effects beyond the result: the
// harness prints the messages and decides the exit status, so these functions can also be
// driven by tests and fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace approxbench {

struct Options {
    std::int32_t k = 1;        // -k: differences, 0 or more
    std::int32_t silent = 0;   // -s: nonzero silences match lines and index size lines
    std::int32_t exec = 1;     // -e: search repetitions per pattern, 1 or more
    std::int32_t prep = 1;     // -p: preparation repetitions per pattern, 1 or more
    std::int32_t code = 1;     // -a: algorithm code
    std::int32_t r = 1;        // -r: piece count (0, -1: cost model; -2: every r from 1 to k + 1)
    bool statisticModel = false;  // --cost-model statistic: -r 0 runs the published statistic
                                  // estimate instead of the calibrated one
    std::string cutOff;        // --cut-off: "exact" or "bounds" for every index walk; "" as published
    std::int32_t index = 1;    // -i: index builds, 1 or more
    bool execGiven = false;    // -e appeared on the command line (caps --repeat-min-ms)
    std::int32_t repeatMinMs = 0;  // --repeat-min-ms: 0 = exactly -e repetitions
    bool backToBack = false;   // --repeat-mode back-to-back (default rounds)
    std::string results;       // --results: "" for none, "-" for standard output
    std::string simd;          // --simd: "avx512", "avx2" or "portable"; "" when not given
    std::int32_t fmSample = 0;     // --fm-sample: the FM index's sample rate, 0 = the default
    std::string scheme;        // --scheme: search scheme of codes 40-49 ("" = cost model)
    bool help = false;         // --help or -h
    bool version = false;      // --version
    bool listCodes = false;    // --list-codes
    int firstOperand = 0;      // argv index of the first operand
    int operands = 0;          // operands after the options: 1 (file) or 2 (string file)
};

// Parses argv (argv[0] is the invocation name) into options. Returns true when the command
// line is usable; otherwise error holds the message (without the program's name). With
// --help, --version or --list-codes the operands are not checked. A code outside the table
// of codes is an error. Uses getopt_long, whose state it resets
// first: not for use from several threads at once.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// Turns the bytes of a pattern list (one pattern per line) into the list form of wbuf: each
// pattern followed by a NUL, the list closed by one more NUL. A '\r' right before a line's
// end is not part of the pattern; an empty line ends the list (the bytes after it are not
// read). Returns false, with a message in error, for a NUL byte inside a pattern.
bool MakePatternList(const char* bytes, std::size_t size, std::string& list, std::string& error);

// Reads one option value: a whole decimal number (an optional '-' and digits, nothing else)
// from least to most. Returns false for anything else.
bool ParseNumber(const char* text, std::int64_t least, std::int64_t most, std::int32_t& value);

// The one-line usage (with its newline) for the invocation name argv0, and the line after
// it in a usage error that points to --help.
std::string UsageLine(const char* argv0);
std::string TryHelpLine(const char* argv0);
// The text of --help and of --version (the version, the commit, the executable's SHA-256
// and the build's compiler flags).
std::string HelpText(const char* argv0);
std::string VersionText();

// Version and the commit the program was built from ("unknown" outside a git checkout).
const char* ProgramVersion();
const char* ProgramCommit();
// The compiler, build type and compiler flags the program was built with.
const char* ProgramBuildFlags();

}  // namespace approxbench
