// Suffix cactus index: the sorted suffixes with depth and sibling arrays, and the
// depth-first cactus searches.
//
// Suffix order: bytes compared as (signed) char values; a suffix that ends while equal to a
// longer one sorts after it. Entry i of the cactus is the branch of suffix SuffixCactus[i]
// from depth DepthCactus[i] down to its end; its parent is the largest j < i with
// DepthCactus[j] <= DepthCactus[i], and SiblingCactus links the children of every entry into
// a ring (first child b+1, then from the last child down the indices back to b+1).
#pragma once

#include <cstdint>

#include "driver/context.h"

namespace approxbench {

extern std::uint32_t* SuffixCactus;   // entry i: offset of the i-th smallest suffix
extern std::uint8_t* DepthCactus;     // entry i: common prefix with entry i-1, capped at 255
extern std::uint32_t* SiblingCactus;  // entry i: 1 + the next entry of its sibling ring

// The cactus laid out for its walk: one record per entry, the three values that listing an
// entry's children reads and the first characters of its descent, so that a child costs one
// cache line and a short descent reads no text.
constexpr std::uint32_t CactusEntryChars = 7;
struct CactusEntry {
    std::uint32_t suffix;   // SuffixCactus[i]
    std::uint32_t sibling;  // SiblingCactus[i]
    std::uint8_t depth;     // DepthCactus[i]
    std::uint8_t chars[CactusEntryChars];  // text[suffix + depth ..], as far as the text
                                           // goes (0 beyond)
};
static_assert(sizeof(CactusEntry) == 16);
extern CactusEntry* CactusWalk;       // entry i's record; built with the arrays

// The top of the cactus as a trie: one node per distinct substring of at most CactusTopDepth
// characters (every string of the first levels, where nearly every path exists), the children
// of a node next to each other, so that the dense top of a walk indexes instead of following
// sibling rings through the whole index. CactusTopDepth is the largest depth whose nodes fit
// in CactusTopBytesPerPosition bytes per text position (CactusTop has room for that many
// bytes: n / 8 nodes of 16 bytes; on a genome of 5 MB the first 9 levels, 5.6 MB that stay
// in the last-level cache); 0 when not even the first level fits.
constexpr std::uint32_t CactusTopBytesPerPosition = 2;
struct CactusTopNode {
    std::uint32_t entry;       // the first entry whose suffix begins with the node's string
    union {
        std::uint32_t firstChild;  // above the last depth: the index of the first child in
                                   // CactusTop (children adjacent)
        std::uint32_t span;        // at the last depth: the number of entries whose suffix
                                   // begins with the node's string (entry .. entry + span - 1)
    };
    union {
        std::uint32_t ring;           // at the last depth: where the entry's sibling ring
                                      // reaches its first child of that depth or more (0: none)
        std::uint32_t grandChildren;  // two depths above it or more: the slot of the first
                                      // grandchild (the blocks of the children follow each
                                      // other from there)
    };
    std::uint16_t children;    // number of children
    std::uint8_t c;            // the node's last character
    std::uint8_t depth;        // the length of the node's string, CactusTopAtEnd added when
                               // the first entry's suffix ends with it (at position n)
};
constexpr std::uint8_t CactusTopAtEnd = 0x80;
constexpr std::uint32_t CactusTopDepthLimit = 100;
static_assert(sizeof(CactusTopNode) == 16);
extern CactusTopNode* CactusTop;      // node 0 is the empty string
extern std::uint32_t CactusTopDepth;
// Whether every block of at most four children lies within one cache line (64 bytes from
// CactusTop): the layout leaves gaps for that where they still fit in the room.
extern bool CactusTopAligned;
// The most nodes the top trie may take; 0 (the program's setting): the room of
// CactusTopBytesPerPosition bytes per position. The tests raise it to have deep tops on
// small texts.
extern std::uint32_t cactusTopNodes;

// ---- Construction --------------------------------------------------------------------------

// Builds the three arrays for text/n (CreateSuffixCactus, CalcDepthCactus, CalcSiblingCactus),
// fills V and Nodes and, when print is set, prints the two size lines.
void MakeSuffixCactus();
// The size of the cactus of a text of nn positions as its size line gives it: 27 bytes per
// position (the suffix array and the sibling ring of 4 bytes, the depth byte, the walk's
// record of 16 bytes and two bytes of room for the top trie).
constexpr int CactusBytesPerPosition =
    9 + static_cast<int>(sizeof(CactusEntry) + CactusTopBytesPerPosition);
constexpr std::uint64_t SuffixCactusBytes(std::uint32_t nn) {
    return std::uint64_t{CactusBytesPerPosition} * nn;
}
// Releases the old arrays, allocates all three, counts V and sorts SuffixCactus
// (SuffixSortSAIS; the depth and sibling buffers serve as its working storage).
void CreateSuffixCactus();
// DepthCactus from Kasai's common-prefix lengths (working array in the sibling buffer), and the
// histogram Nodes of distinct substrings per length 1..999 from the exact lengths.
void CalcDepthCactus();
// The sibling rings, with a stack of entries kept inside the array itself.
void CalcSiblingCactus();
// CactusWalk and CactusTop from the three arrays and the text (cactuslayout.cpp).
void LayOutSuffixCactus();

// ---- Searches ------------------------------------------------------------------------------

// Appends SuffixCactus[entry] + depth and the end positions of the following entries that
// share the path of that depth, those at most bound (n - 1 for the one-word and automaton
// walks, n for the blocked and dynamic-programming walks).
void ShowMatchesFromCactus(std::uint32_t entry, std::uint32_t depth, std::uint32_t bound);

// The whole-pattern searches (MatchList, the match lines, the count): the bit-vector walk
// (one word for m <= 32, blocks otherwise), the automaton walk and the dynamic-programming
// walk.
std::uint32_t MSearchSuffixCactus();
std::uint32_t NSearchSuffixCactus();
std::uint32_t DPSearchSC(const char* pattern);
void DPPartSearchSC(const char* pattern);

}  // namespace approxbench
