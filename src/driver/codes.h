// The table of algorithm codes: one row per code with its index, its method, its limits and
// the functions it runs. Every part of the program that needs to know what a code means reads
// its row: the dispatch operations, the limit checks, the run harness, --help, --list-codes
// and the result records. A new code is one row plus its functions.
#pragma once

#include <cstdint>
#include <string>

namespace approxbench {

// The indexes a code can build. The enumerators index IndexTable().
enum class IndexKind : std::uint8_t { None, SuffixTree, SuffixCactus, FMIndex, BiFMIndex };

// One index: its name in --list-codes, the build and the size of the last build in bytes
// (as the index size lines give it; 0 for none).
struct IndexRow {
    IndexKind kind;
    const char* name;       // "none", "suffixtree", "suffixcactus", "fmindex", "bifmindex"
    const char* label;      // "suffix tree"; "" for none
    void (*build)();        // builds over text/n of the search context; null for none
    std::uint64_t (*bytes)();
    // What the walks keep beside the index, in bytes (outside the size lines): the suffix
    // tree's top trie; 0 for the others.
    std::uint64_t (*walkBytes)();
    std::int32_t wholeCode;  // the code that suggests itself for a pattern another code refuses
};

// What a pass of a code requires of a pattern of m characters and k differences.
struct CodeLimits {
    std::uint32_t maxM;    // longest pattern; 0 = any
    bool kBelowM;          // needs k < m
    bool automaton;        // needs k < m and (k + 2)(m - k) <= 32
    std::int32_t onePieceCode;  // a partitioned code: whose limits apply with r <= 1; -1 none
    bool piecesWithinM;    // the pass needs 1 <= r <= m
};

// Preparation of the pattern in the search context (pattern, m, k) for a pass of r pieces,
// and the search of the text (text, n); the search returns its match count.
using PrepareFn = void (*)(std::int32_t r);
using SearchFn = std::uint32_t (*)(std::int32_t r);

struct CodeRow {
    std::int32_t code;
    IndexKind index;
    const char* method;   // the method apart from the index: "bitvector-oneword", "dp"
    const char* name;     // the record's method field: "bitvector-oneword", "suffixcactus-dp"
    const char* label;    // for plots: "Myers one word", "suffix tree, bit-vector"
    const char* summary;  // the --help description, without the limits
    bool searches;        // false: the code prepares or builds and finds nothing
    bool partitioned;     // cuts the pattern into r pieces (for r > 1)
    bool statistics;      // the walk counts the label characters it steps (nodes_visited)
    CodeLimits limits;
    PrepareFn prepare;    // null: the pattern copy only
    SearchFn search;      // null: finds nothing (0)
};

// The rows in code order, and their number.
const CodeRow* CodeTable();
std::size_t CodeCount();
const IndexRow& IndexOf(IndexKind kind);

// The row of a code; null for a code outside the table.
const CodeRow* FindCode(std::int32_t code);
// The row of a code, or for a code outside the table the row that builds, prepares and
// searches nothing (code -1, name "none").
const CodeRow& CodeOf(std::int32_t code);

// The list of the table's codes as "0-29" ranges: "0-29" or "0-9, 11, 20-29".
std::string CodeRanges();

// The table and the record fields as one JSON object (the output of --list-codes).
std::string CodeTableJson();

// The code list of --help: one line per group of rows with the same name, description and
// limits.
std::string CodeHelpLines();

}  // namespace approxbench
