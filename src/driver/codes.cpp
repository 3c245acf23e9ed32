/*
 * Ties a numeric code to a row that says which index it uses, how the pattern is prepared, which
 * search runs and which m, k and r it accepts. The small functions at the top give differently
 * shaped table builders and searches two common signatures, both taking the piece count r, so that
 * rows can hold plain function pointers. Preparation and search share their tables through
 * globals, so a row's preparation has to run before its search and with the same r. Lookups by
 * code go through an array of row positions built from the table. The code ranges, the JSON
 * listing and the help text are generated from the same rows, so editing a row changes both what
 * runs and what is reported.
 */
#include "driver/codes.h"

#include <array>
#include <cstdio>
#include <vector>

#include "driver/context.h"
#include "driver/records.h"
#include "fmindex/fmindex.h"
#include "fmindex/fmsearch.h"
#include "online/online.h"
#include "online/simd.h"
#include "partition/partition.h"
#include "schemes/bifmindex.h"
#include "schemes/schemesearch.h"
#include "suffixcactus/suffixcactus.h"
#include "suffixtree/suffixtree.h"
#include "suffixtree/treetop.h"

namespace approxbench {

namespace {

// ---- The functions the rows run ----------------------------------------------------------
// Each reads the pattern, m and k that prep stored and the text that exec stored.

void PrepOneWord(std::int32_t) { MPreComp(pattern); }
// Serves code 3 and also codes 13, 23 and 33, whose walks are the very functions of codes 11, 21
// and 31; those rows differ from them in this preparation alone.
void PrepBlocked(std::int32_t) { MPreCompUnstricted(pattern); }
void PrepAutomaton(std::int32_t) { NPrecomp(pattern); }
void PrepSimd(std::int32_t) { MPreCompSimd(pattern); }

// The partition is always rebuilt, so that a pass never searches the pieces of another
// pattern; with one piece the whole pattern's tables are prepared too.
void PrepBitvectorPieces(std::int32_t r) {
    // Runs before the test of r, so one piece also goes through the partitioning. With r > 1 the
    // pieces are all that the search reads, and the whole-pattern tables are left as they were.
    PatternPartition(r);
    if (r > 1) return;
    if (m <= 32)
        MPreComp(pattern);
    else
        MPreCompUnstricted(pattern);
}
// Makes no choice by m, unlike the bit-vector version: with one piece the pattern has to meet the
// automaton's own limit, which the rows express by naming code 4, 14, 24 or 34 as their one-piece
// code.
void PrepAutomatonPieces(std::int32_t r) {
    PatternPartition(r);
    if (r <= 1) NPrecomp(pattern);
}

// The scans ignore r and cast their counts to the common return type. This one and the filtered
// scan read the same tables, both rows being prepared by PrepOneWord.
std::uint32_t OneWordScan(std::int32_t) { return static_cast<std::uint32_t>(MComp()); }
std::uint32_t FilteredScan(std::int32_t) { return static_cast<std::uint32_t>(MCompFilter()); }
std::uint32_t BlockedScan(std::int32_t) { return static_cast<std::uint32_t>(MCompUnstricted()); }
std::uint32_t AutomatonScan(std::int32_t) { return static_cast<std::uint32_t>(NComp()); }
// Takes the pattern itself instead of prepared tables, which is why the row of code 7 has no
// preparation function.
std::uint32_t DPScan(std::int32_t) { return static_cast<std::uint32_t>(DPSearch(pattern)); }
std::uint32_t SimdScan(std::int32_t) { return static_cast<std::uint32_t>(MCompSimd()); }

// The index walks: of the whole pattern, or of its pieces (with one piece a partitioned
// code runs the whole-pattern walk); the partitioned dynamic programming counts nothing.
template <std::uint32_t (*Whole)()>
std::uint32_t Walk(std::int32_t) {
    // The search is a template argument, so each instantiation is an ordinary function whose
    // address fits in a row, with no captured state.
    return Whole();
}
template <std::uint32_t (*Whole)(), std::uint32_t (*Parted)(const char*)>
std::uint32_t WalkPieces(std::int32_t r) {
    // r is not handed on to Parted, so the pieces have to be those the preparation stored for the
    // same r. Whole needs the whole-pattern tables, which the preparation builds when r <= 1; r =
    // 3 would find them stale or unset.
    return r == 1 ? Whole() : Parted(pattern);
}
template <std::uint32_t (*Search)(const char*)>
std::uint32_t WalkPattern(std::int32_t) {
    // For walks that work from the pattern directly; codes 17 and 27 use it and have a null
    // preparation.
    return Search(pattern);
}
template <void (*Search)(const char*)>
std::uint32_t WalkUncounted(std::int32_t) {
    // The search has no result to pass on, so the 0 below means "not counted" and not "no
    // matches". The rows that use this, 18 and 28, are marked as not searching.
    Search(pattern);
    return 0;
}

// The FM index codes run the same methods as the cactus codes with the same units digit.
std::uint32_t FMBitvector(std::int32_t) { return MSearchFM(); }
std::uint32_t FMAutomaton(std::int32_t) { return NSearchFM(); }
// Follows the same rule as WalkPieces: only r == 1 takes the whole-pattern walk, and the other
// branch relies on the stored partition.
std::uint32_t FMBitvectorPieces(std::int32_t r) { return r == 1 ? MSearchFM() : MPartSearchFM(pattern); }
std::uint32_t FMAutomatonPieces(std::int32_t r) { return r == 1 ? NSearchFM() : NPartSearchFM(pattern); }
std::uint32_t FMDP(std::int32_t) { return DPSearchFM(pattern); }

// The flag must agree with the one given to SchemeSearchBiFM: false for the bit-vector pair in
// code 41, true for the dynamic-programming pair in code 47. Pairing functions across the two
// would prepare for one kind of column and search with the other.
void PrepSchemes(std::int32_t) { SchemePrepare(false); }
void PrepSchemesDP(std::int32_t) { SchemePrepare(true); }
std::uint32_t SchemesBitvector(std::int32_t) { return SchemeSearchBiFM(false); }
std::uint32_t SchemesDP(std::int32_t) { return SchemeSearchBiFM(true); }

// Stands in where an index has no size to report, so both size functions of an index row can be
// called without a null test.
std::uint64_t NoBytes() { return 0; }
// Reads the global index at the time of the call and gives 0 while none is built, so it may be
// called before construction.
std::uint64_t FMBytes() {
    return fmIndex ? fmIndex->rankBytes + fmIndex->markBytes + fmIndex->sampleBytes : 0;
}
std::uint64_t CactusBytes() { return SuffixCactusBytes(n); }

// IndexOf uses the enumerator's value as the position here, so the rows must stay in the order of
// IndexKind and a new kind needs its row at the matching place.
const IndexRow Indexes[] = {
    {IndexKind::None, "none", "", nullptr, NoBytes, NoBytes, 3},
    {IndexKind::SuffixTree, "suffixtree", "suffix tree", MakeSuffixTree, SuffixTreeBytes,
     TreeTopBytes, 11},
    {IndexKind::SuffixCactus, "suffixcactus", "suffix cactus", MakeSuffixCactus,
     CactusBytes, NoBytes, 21},
    {IndexKind::FMIndex, "fmindex", "FM index", MakeFMIndex, FMBytes, NoBytes, 31},
    {IndexKind::BiFMIndex, "bifmindex", "bidirectional FM index", MakeBiFMIndex,
     BiFMIndexBytes, NoBytes, 41},
};

// ---- The table -----------------------------------------------------------------------------

constexpr IndexKind None = IndexKind::None, Tree = IndexKind::SuffixTree,
                    Cactus = IndexKind::SuffixCactus, FM = IndexKind::FMIndex,
                    BiFM = IndexKind::BiFMIndex;

//                         maxM  k<m    autom. 1-piece 1<=r<=m
constexpr CodeLimits Any{0, false, false, -1, false};
// In these limits a maximum m of 0 means no maximum and a one-piece code of -1 means none.
constexpr CodeLimits OneWord{32, false, false, -1, false};
// The bound comes from the SIMD header, so the limit, the help text and the JSON follow it when it
// changes.
constexpr CodeLimits LaneWord{SimdMaxPattern, false, false, -1, false};
// Stands for k < m and (k+2)(m-k) <= 32 together. With m = 10, k = 2 gives 4 * 8 = 32 and fits,
// while k = 3 gives 5 * 7 = 35 and does not. The k-below-m flag stays false here; the JSON derives
// it from the automaton flag.
constexpr CodeLimits Automaton{0, false, true, -1, false};
constexpr CodeLimits KBelowM{0, true, false, -1, false};
// onePiece names the code whose limits apply when the pattern stays whole. withinM asks for 1 <= r
// <= m; the prepare-only codes 5 and 6 pass false, and 5 passes -1 as well because its preparation
// handles any m.
constexpr CodeLimits Pieces(std::int32_t onePiece, bool withinM) {
    return {0, false, false, onePiece, withinM};
}

// The help text merges rows by comparing these summaries, so rewording one changes the line of
// every code that shares it.
const char* const CopyOnly = "copy the pattern, search nothing";
const char* const PrepareOnly = "prepare a partition or tables, search nothing";
const char* const TreeOnly = "build the suffix tree only";
const char* const CactusOnly = "build the suffix cactus only";
const char* const FMOnly = "build the FM index only";
const char* const BiFMOnly = "build the bidirectional FM index only";

// Codes must be unique, since a later duplicate would replace the earlier one in the lookup, and
// ascending, since CodeRanges joins neighbours that differ by one. A null function pointer means
// there is nothing to run at that stage. The preparation must build what the search reads. Codes
// 18 and 28 do run a function although they are marked as not searching, so that flag does not
// tell whether the pointer is null.
const CodeRow Rows[] = {
    {0, None, "none", "none", "no search", CopyOnly, false, false, false, Any, nullptr, nullptr},
    {1, None, "bitvector-oneword", "bitvector-oneword", "Myers one word",
     "Myers' bit-vector, one word", true, false, false, OneWord, PrepOneWord, OneWordScan},
    {2, None, "bitvector-oneword-filter", "bitvector-oneword-filter", "Myers one word, filtered",
     "the same, skipping hopeless characters", true, false, false, OneWord, PrepOneWord,
     FilteredScan},
    {3, None, "bitvector-blocked", "bitvector-blocked", "Myers blocked",
     "blocks of 32 rows with cut-off", true, false, false, Any, PrepBlocked, BlockedScan},
    {4, None, "automaton", "automaton", "automaton by diagonals", "automaton by diagonals", true,
     false, false, Automaton, PrepAutomaton, AutomatonScan},
    {5, None, "bitvector-partitioned", "prepare-only", "Myers (code 5)", PrepareOnly, false, true,
     false, Pieces(-1, false), PrepBitvectorPieces, nullptr},
    {6, None, "automaton-partitioned", "prepare-only", "automaton (code 6)", PrepareOnly, false,
     true, false, Pieces(4, false), PrepAutomatonPieces, nullptr},
    {7, None, "dp", "dp", "dynamic programming", "dynamic programming with cut-off", true, false,
     false, Any, nullptr, DPScan},
    {8, None, "none", "none", "no search", CopyOnly, false, false, false, Any, nullptr, nullptr},
    {9, None, "bitvector-simd", "bitvector-simd", "Myers in SIMD lanes",
     "bit-vector scan, one column per SIMD lane", true, false, false, LaneWord, PrepSimd,
     SimdScan},

    {10, Tree, "build-only", "suffixtree-build-only", "suffix tree, build only", TreeOnly, false,
     false, false, Any, nullptr, nullptr},
    {11, Tree, "bitvector", "suffixtree-bitvector", "suffix tree, bit-vector",
     "tree walk, bit-vector", true, false, true, KBelowM, PrepOneWord, Walk<MSearchSuffixTree>},
    {12, Tree, "bitvector", "suffixtree-bitvector", "suffix tree, bit-vector",
     "tree walk, bit-vector", true, false, true, KBelowM, PrepOneWord, Walk<MSearchSuffixTree>},
    {13, Tree, "bitvector-blocked", "suffixtree-bitvector-blocked", "suffix tree, bit-vector",
     "as 11, blocked tables prepared", true, false, true, KBelowM,
     PrepBlocked, Walk<MSearchSuffixTree>},
    {14, Tree, "automaton", "suffixtree-automaton", "suffix tree, automaton",
     "tree walk, automaton", true, false, false, Automaton, PrepAutomaton, Walk<NSearchSuffixTree>},
    {15, Tree, "bitvector-partitioned", "suffixtree-bitvector-partitioned",
     "suffix tree, partitioned bit-vector", "r pieces searched in the tree", true, true, true,
     Pieces(11, true), PrepBitvectorPieces, WalkPieces<MSearchSuffixTree, MPartSearchST>},
    {16, Tree, "automaton-partitioned", "suffixtree-automaton-partitioned",
     "suffix tree, partitioned automaton", "the same with the automaton", true, true, false,
     Pieces(14, true), PrepAutomatonPieces, WalkPieces<NSearchSuffixTree, NPartSearchST>},
    {17, Tree, "dp", "suffixtree-dp", "suffix tree, dynamic programming",
     "tree walk, dynamic programming", true, false, false, KBelowM,
     nullptr, WalkPattern<DPSearchST>},
    {18, Tree, "dp-partitioned", "suffixtree-build-only",
     "suffix tree, partitioned dynamic programming", TreeOnly, false, false, false, Any, nullptr,
     WalkUncounted<DPPartSearchST>},
    {19, Tree, "build-only", "suffixtree-build-only", "suffix tree, build only", TreeOnly, false,
     false, false, Any, nullptr, nullptr},

    {20, Cactus, "build-only", "suffixcactus-build-only", "suffix cactus, build only", CactusOnly,
     false, false, false, Any, nullptr, nullptr},
    {21, Cactus, "bitvector", "suffixcactus-bitvector", "suffix cactus, bit-vector",
     "cactus walk, bit-vector", true, false, false, KBelowM,
     PrepOneWord, Walk<MSearchSuffixCactus>},
    {22, Cactus, "bitvector", "suffixcactus-bitvector", "suffix cactus, bit-vector",
     "cactus walk, bit-vector", true, false, false, KBelowM,
     PrepOneWord, Walk<MSearchSuffixCactus>},
    {23, Cactus, "bitvector-blocked", "suffixcactus-bitvector-blocked",
     "suffix cactus, bit-vector", "as 21, blocked tables prepared", true, false, false, KBelowM,
     PrepBlocked, Walk<MSearchSuffixCactus>},
    {24, Cactus, "automaton", "suffixcactus-automaton", "suffix cactus, automaton",
     "cactus walk, automaton", true, false, false, Automaton,
     PrepAutomaton, Walk<NSearchSuffixCactus>},
    {25, Cactus, "bitvector-partitioned", "suffixcactus-bitvector-partitioned",
     "suffix cactus, partitioned bit-vector", "r pieces searched in the cactus", true, true,
     false, Pieces(21, true), PrepBitvectorPieces, WalkPieces<MSearchSuffixCactus, MPartSearchSC>},
    {26, Cactus, "automaton-partitioned", "suffixcactus-automaton-partitioned",
     "suffix cactus, partitioned automaton", "the same with the automaton", true, true, false,
     Pieces(24, true), PrepAutomatonPieces, WalkPieces<NSearchSuffixCactus, NPartSearchSC>},
    {27, Cactus, "dp", "suffixcactus-dp", "suffix cactus, dynamic programming",
     "cactus walk, dynamic programming", true, false, false, KBelowM,
     nullptr, WalkPattern<DPSearchSC>},
    {28, Cactus, "dp-partitioned", "suffixcactus-build-only",
     "suffix cactus, partitioned dynamic programming", CactusOnly, false, false, false, Any,
     nullptr, WalkUncounted<DPPartSearchSC>},
    {29, Cactus, "build-only", "suffixcactus-build-only", "suffix cactus, build only",
     CactusOnly, false, false, false, Any, nullptr, nullptr},

    {30, FM, "build-only", "fmindex-build-only", "FM index, build only", FMOnly, false, false,
     false, Any, nullptr, nullptr},
    {31, FM, "bitvector", "fmindex-bitvector", "FM index, bit-vector", "FM index walk, bit-vector",
     true, false, false, KBelowM, PrepOneWord, FMBitvector},
    {32, FM, "bitvector", "fmindex-bitvector", "FM index, bit-vector", "FM index walk, bit-vector",
     true, false, false, KBelowM, PrepOneWord, FMBitvector},
    {33, FM, "bitvector-blocked", "fmindex-bitvector-blocked", "FM index, bit-vector",
     "as 31, blocked tables prepared", true, false, false, KBelowM, PrepBlocked, FMBitvector},
    {34, FM, "automaton", "fmindex-automaton", "FM index, automaton", "FM index walk, automaton",
     true, false, false, Automaton, PrepAutomaton, FMAutomaton},
    {35, FM, "bitvector-partitioned", "fmindex-bitvector-partitioned",
     "FM index, partitioned bit-vector", "r pieces searched in the FM index", true, true, false,
     Pieces(31, true), PrepBitvectorPieces, FMBitvectorPieces},
    {36, FM, "automaton-partitioned", "fmindex-automaton-partitioned",
     "FM index, partitioned automaton", "the same with the automaton", true, true, false,
     Pieces(34, true), PrepAutomatonPieces, FMAutomatonPieces},
    {37, FM, "dp", "fmindex-dp", "FM index, dynamic programming",
     "FM index walk, dynamic programming", true, false, false, KBelowM, nullptr, FMDP},
    {38, FM, "dp-partitioned", "fmindex-build-only", "FM index, partitioned dynamic programming",
     FMOnly, false, false, false, Any, nullptr, nullptr},
    {39, FM, "build-only", "fmindex-build-only", "FM index, build only", FMOnly, false, false,
     false, Any, nullptr, nullptr},

    // The search schemes (--scheme, or the cost model's choice); any m and k: with k >= m
    // every position matches, which a scan of the text finds.
    {40, BiFM, "build-only", "bifmindex-build-only", "bidirectional FM index, build only",
     BiFMOnly, false, false, false, Any, nullptr, nullptr},
    {41, BiFM, "scheme-bitvector", "bifmindex-scheme-bitvector",
     "bidirectional FM index, search schemes, bit-vector",
     "search schemes, bit-vector columns", true, false, false, Any, PrepSchemes,
     SchemesBitvector},
    {47, BiFM, "scheme-dp", "bifmindex-scheme-dp",
     "bidirectional FM index, search schemes, dynamic programming",
     "search schemes, dynamic-programming columns", true, false, false, Any, PrepSchemesDP,
     SchemesDP},
    {48, BiFM, "build-only", "bifmindex-build-only", "bidirectional FM index, build only",
     BiFMOnly, false, false, false, Any, nullptr, nullptr},
    {49, BiFM, "build-only", "bifmindex-build-only", "bidirectional FM index, build only",
     BiFMOnly, false, false, false, Any, nullptr, nullptr},
};

// What a code outside the table does: the pattern copy, nothing else.
const CodeRow Outside = {-1,    None,  "none", "none", "no search", CopyOnly, false,
                         false, false, Any,    nullptr, nullptr};

// Taken from the array itself, so adding a row needs no count to be changed.
constexpr std::size_t RowCount = sizeof Rows / sizeof Rows[0];
constexpr std::int32_t LookupSize = 100;  // codes 0..99 are looked up directly

// Row positions by code, -1 for none.
std::array<std::int16_t, LookupSize> MakeLookup() {
    // The braces fill the array with zeros, and 0 is a valid position, the row of code 0. Hence
    // the fill with -1 before any position is entered.
    std::array<std::int16_t, LookupSize> at{};
    at.fill(-1);
    // Positions and codes part company at the gap after 41: code 47 sits at position 42, so entry
    // 47 holds 42 while entries 42 to 46 keep -1. A code outside 0..99 gets no entry and is left
    // to the scan in FindCode.
    for (std::size_t i = 0; i < RowCount; ++i)
        if (Rows[i].code >= 0 && Rows[i].code < LookupSize)
            at[static_cast<std::size_t>(Rows[i].code)] = static_cast<std::int16_t>(i);
    return at;
}
// Has to stay below Rows, which MakeLookup reads, because objects in one file are initialised in
// order of definition. Static initialisers in other files should not look up codes, as this array
// may not be filled by then.
const std::array<std::int16_t, LookupSize> Lookup = MakeLookup();

// Adds the quotes and escapes nothing, so a text passed here must hold no quote, backslash or
// control character.
std::string JsonName(const char* s) { return std::string("\"") + s + "\""; }
const char* Bool(bool b) { return b ? "true" : "false"; }

// The limits of a row as --help states them, "" for a code that searches nothing.
std::string LimitText(const CodeRow& row) {
    // The tests run from the most specific case down. A line break in the result is meaningful:
    // CodeHelpLines indents what follows it, and a leading one also suppresses the colon after the
    // summary.
    const CodeLimits& l = row.limits;
    if (l.piecesWithinM)
        return "1 <= r <= m\n(r = 1: code " + std::to_string(l.onePieceCode) +
               ", with its limit)";
    if (!row.searches) {
        // Reached by code 6, whose preparation builds the whole-pattern automaton when r <= 1 and
        // so has the limits of code 4 although it searches nothing.
        if (l.onePieceCode >= 0)
            return "\n(r <= 1: the limits of code " + std::to_string(l.onePieceCode) + ")";
        return "";
    }
    if (l.maxM) return "m <= " + std::to_string(l.maxM);
    if (l.automaton) return "k < m, (k+2)(m-k) <= 32";
    if (l.kBelowM) return "k < m";
    return "any m";
}

}  // namespace

// Points to the first of CodeCount() rows in static storage, so the pointer stays valid for the
// whole run and must not be freed.
const CodeRow* CodeTable() { return Rows; }
std::size_t CodeCount() { return RowCount; }

// There is no range check: kind must be one of the enumerators that have a row in Indexes.
const IndexRow& IndexOf(IndexKind kind) { return Indexes[static_cast<std::size_t>(kind)]; }

// Gives null for a code without a row, for example 42, whose lookup entry is -1. Callers that want
// a usable row in that case call CodeOf.
const CodeRow* FindCode(std::int32_t code) {
    if (code >= 0 && code < LookupSize) {
        std::int16_t at = Lookup[static_cast<std::size_t>(code)];
        return at < 0 ? nullptr : &Rows[at];
    }
    // Reached only by codes below 0 or from 100 up, which the lookup array does not cover.
    for (const CodeRow& row : Rows)
        if (row.code == code) return &row;
    return nullptr;
}

// An unknown code yields the shared row Outside, whose own code is -1; the number asked for is not
// kept in it.
const CodeRow& CodeOf(std::int32_t code) {
    const CodeRow* row = FindCode(code);
    return row ? *row : Outside;
}

// Collapses runs of consecutive codes. With the present table, i = 0 runs on to 41 and gives
// "0-41", then 47 runs on to 49, so the result is "0-41, 47-49".
std::string CodeRanges() {
    std::string out;
    for (std::size_t i = 0; i < RowCount;) {
        std::size_t j = i;
        while (j + 1 < RowCount && Rows[j + 1].code == Rows[j].code + 1) ++j;
        if (!out.empty()) out += ", ";
        out += std::to_string(Rows[i].code);
        // A run of two is written as a pair, such as "7, 8", since a dash would save nothing; a
        // single code adds nothing here.
        if (j > i) out += (j == i + 1 ? ", " : "-") + std::to_string(Rows[j].code);
        // The loop header has no step of its own: this moves past the whole run.
        i = j + 1;
    }
    return out;
}

// Builds the JSON by hand in table order. A max_m of 0 means no maximum, and the summaries are
// left out because they serve the help text alone.
std::string CodeTableJson() {
    std::string out = "{\"codes\": [";
    for (std::size_t i = 0; i < RowCount; ++i) {
        const CodeRow& row = Rows[i];
        const CodeLimits& l = row.limits;
        // The separator goes before each row but the first, so no comma is left trailing, which
        // JSON would not allow.
        out += i ? ",\n  " : "\n  ";
        // k_below_m is also true for automaton rows, whose own flag is false, so a reader of the
        // JSON need not know that the automaton implies it. A missing one-piece code becomes null
        // instead of -1.
        out += "{\"code\": " + std::to_string(row.code) +
               ", \"index\": " + JsonName(IndexOf(row.index).name) +
               ", \"method\": " + JsonName(row.method) + ", \"name\": " + JsonName(row.name) +
               ", \"label\": " + JsonName(row.label) + ", \"searches\": " + Bool(row.searches) +
               ", \"partitioned\": " + Bool(row.partitioned) +
               ", \"statistics\": " + Bool(row.statistics) +
               ", \"limits\": {\"max_m\": " + std::to_string(l.maxM) +
               ", \"k_below_m\": " + Bool(l.kBelowM || l.automaton) +
               ", \"automaton\": " + Bool(l.automaton) + ", \"one_piece_code\": " +
               (l.onePieceCode >= 0 ? std::to_string(l.onePieceCode) : "null") +
               ", \"pieces_within_m\": " + Bool(l.piecesWithinM) + "}}";
    }
    // The field names come from the record code, so this list follows the records without an edit
    // here.
    out += "\n],\n \"record_fields\": [";
    const std::vector<std::string> fields = RecordFieldNames();
    for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? ", " : "") + JsonName(fields[i].c_str());
    return out + "]}\n";
}

std::string CodeHelpLines() {
    constexpr std::size_t Column = 40;  // where the descriptions begin
    std::string out;
    // Marks rows already folded into an earlier line, so that they do not get a line of their own.
    std::vector<bool> done(RowCount, false);
    for (std::size_t i = 0; i < RowCount; ++i) {
        if (done[i]) continue;
        const CodeRow& row = Rows[i];
        std::string codes = std::to_string(row.code);
        // Rows share a line when name, summary and limit text agree; they are compared as strings
        // because equal literals need not share an address. Methods are not compared, so 18 joins
        // 10 and 19 as "10, 18, 19". Codes 5 and 6 have the same name and summary but stay apart,
        // as their limit texts differ.
        for (std::size_t j = i + 1; j < RowCount; ++j)
            if (!done[j] && std::string(Rows[j].name) == row.name &&
                std::string(Rows[j].summary) == row.summary &&
                LimitText(Rows[j]) == LimitText(row)) {
                codes += ", " + std::to_string(Rows[j].code);
                done[j] = true;
            }
        // A first code of one digit, alone as in "3" or in a list as in "0, 8", gets one more
        // space, so that the units digits line up with those of "11, 12".
        std::string line = std::string(codes.find(',') == 1 || codes.size() == 1 ? 3 : 2, ' ') +
                           codes + "  " + row.name;
        // Keeps at least two spaces before the description. Code 15 makes a line of 38 characters
        // and is padded to exactly 40; code 25 makes one of 40, so its description starts at 42
        // instead.
        line += std::string(line.size() + 2 > Column ? 2 : Column - line.size(), ' ');
        std::string limit = LimitText(row);
        // The colon joins a limit that continues the summary's line. It is dropped when there is
        // no limit or when the limit starts on a new line, as for code 6.
        std::string words = std::string(row.summary) +
                            (limit.empty() || limit[0] == '\n' ? "" : ": ") + limit;
        // Indents continuation lines to the description column. The step of Column + 1 passes the
        // line break and the spaces just inserted; without it the same break would be found again
        // and the loop would not end.
        for (std::size_t at = 0; (at = words.find('\n', at)) != std::string::npos; at += Column + 1)
            words.insert(at + 1, std::string(Column, ' '));
        out += line + words + "\n";
    }
    return out;
}

}  // namespace approxbench
