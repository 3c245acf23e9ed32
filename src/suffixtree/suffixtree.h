// Suffix tree index: Ukkonen's online construction and the depth-first tree searches.
#pragma once

#include <cstdint>

#include "driver/context.h"

namespace approxbench {

// A reference to a tree record: the index of the record in its pool, with the top bit set
// for an internal node (TSTreeNode) and clear for a leaf (TSTreeLeaf). NullNode is none.
using NodeRef = std::uint32_t;
constexpr NodeRef NullNode = ~NodeRef{0};

extern NodeRef root;                 // the root; NullNode before the first build
extern std::uint64_t sumstops;       // walks abandoned before the end of an edge
extern std::uint64_t sumdepths;      // sum of the depths of those stops
extern std::uint64_t sumnodedepths;  // label characters stepped over all visited nodes

void MakeSuffixTree();
NodeRef FirstChild(NodeRef node);    // first child of an internal node, NullNode for a leaf

std::uint32_t MSearchSuffixTree();
void MScanSuffixTree(NodeRef node, Word Mv, Word Pv, std::int32_t score, std::uint32_t depth);
// Copies the given column (blocks 0..blockCount); does not change or release the arrays.
void MScanSuffixTreeUnstricted(NodeRef node, const Word* Mv, const Word* Pv,
                               const std::uint32_t* Score, std::uint32_t depth,
                               std::uint32_t aboveDepth, std::uint32_t lastBlock);
std::uint32_t NSearchSuffixTree();
void NScanSuffixTree(NodeRef node, Word D, Word mask, std::uint32_t depth);
std::uint32_t DPSearchST(const char* pattern);
void DPPartSearchST(const char* pattern);

}  // namespace approxbench
