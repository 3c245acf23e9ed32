// Suffix tree index: Ukkonen's online construction and the depth-first tree searches.
//
// The tree lives in one arena of 8-byte units, first in the order the build makes its records,
// then (LayOutSuffixTree) in depth-first order of the child lists:
// internal nodes (TSTreeNode, 16 bytes, two units) and leaves (TSTreeLeaf, 8 bytes, one
// unit), reached through 32-bit references. Only the start of an edge label is stored, in
// the record the edge leads to; its end is derived (the start of the first child minus one,
// or n for a leaf). Every child list keeps the invariant that the first child continues the
// parent's label in the text.
//
// The last position n is the terminal: wherever the construction compares characters, the
// character at position n differs from every byte (also from a '#' inside the text), so the
// tree has exactly n leaves. The walks read the byte stored there like any other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/context.h"

namespace approxbench {

// A reference to a tree record: the index of its first unit in the arena, with the top bit
// set for an internal node (TSTreeNode) and clear for a leaf (TSTreeLeaf). NullNode is none.
using NodeRef = std::uint32_t;
constexpr NodeRef NullNode = ~NodeRef{0};
constexpr std::uint32_t InternalBit = HighBit;      // top bit of a reference and of a word
constexpr std::uint32_t StartMask = ~InternalBit;   // low 31 bits: the label start

// An internal node. word: label start (low 31 bits) | internal (top bit, always set here).
struct TSTreeNode {
    std::uint32_t word;
    NodeRef next;        // next node of the parent's child list, or NullNode
    NodeRef suffixLink;  // the node of this path without its first character, or NullNode
    NodeRef child;       // first node of the child list, or NullNode
};

// A leaf: the first two fields of TSTreeNode, the internal bit clear.
struct TSTreeLeaf {
    std::uint32_t word;
    NodeRef next;
};

static_assert(sizeof(TSTreeNode) == 16 && sizeof(TSTreeLeaf) == 8);

// Symbol values of the construction: a byte 0..255, or Terminal for position n.
constexpr int Terminal = 256;

extern unsigned char* TreeArena;  // the records: bottom at unit 0, the root at unit 2
extern NodeRef root;              // the root; NullNode before the first build
extern NodeRef bottom;            // the auxiliary node above the root
extern std::uint32_t nodeCount;   // records made by the running build (0 outside a build)
extern std::uint32_t treeInternalNodes;  // internal nodes of the built tree, the root included
extern std::uint64_t sumstops;       // walks abandoned before the end of an edge
extern std::uint64_t sumdepths;      // sum of the depths of those stops
extern std::uint64_t sumnodedepths;  // label characters stepped over all visited nodes

// ---- Record access ---------------------------------------------------------------------
inline bool IsInternal(NodeRef r) { return (r & InternalBit) != 0; }
inline TSTreeNode& InternalNode(NodeRef r) {
    return *reinterpret_cast<TSTreeNode*>(TreeArena + std::size_t{r & StartMask} * 8);
}
inline TSTreeLeaf& LeafNode(NodeRef r) {
    return *reinterpret_cast<TSTreeLeaf*>(TreeArena + std::size_t{r} * 8);
}
// The word and next fields, which both records begin with, of either record (no test of
// the kind is needed to reach them).
inline std::uint32_t* NodeHead(NodeRef r) {
    return reinterpret_cast<std::uint32_t*>(TreeArena + std::size_t{r & StartMask} * 8);
}
inline std::uint32_t NodeStart(NodeRef r) { return NodeHead(r)[0] & StartMask; }
inline NodeRef NodeNext(NodeRef r) { return NodeHead(r)[1]; }
// First child of an internal node, NullNode for a leaf (r must be a record).
inline NodeRef ChildOf(NodeRef r) { return IsInternal(r) ? InternalNode(r).child : NullNode; }
// The derived end of the edge into r, for a text of nn positions.
inline std::uint32_t NodeEnd(NodeRef r, std::uint32_t nn) {
    if (IsInternal(r)) {
        NodeRef c = InternalNode(r).child;
        if (c != NullNode) return NodeStart(c) - 1;
    }
    return nn;
}

// ---- Construction ----------------------------------------------------------------------
void MakeSuffixTree();
// How the construction speeds up its lookups (suffixtree.cpp; the tree built is the same
// whatever they are, and the tests vary them): the bits of a label's first symbol kept beside
// its start (0 to 8, fewer where the start needs them), the rows of children (a node gets one
// when a lookup walked rowSteps records of its list, 0: no rows, while the rows take at most
// rowBytes bytes a text character), and the bits of a node's mask of its children's first
// symbols (at most maskBits, fewer where the references need them).
struct TreeBuildTuning {
    unsigned tagBits = 8;
    std::uint32_t rowSteps = 8;
    std::uint32_t rowBytes = 1;
    unsigned maskBits = 31;
};
extern TreeBuildTuning treeTuning;
// Moves the records of the built tree (unitsInUse units of TreeArena) into depth-first order
// of the child lists, in place (treelayout.cpp); MakeSuffixTree does it last. The child
// lists and labels stay (the label start is the startMask bits of a record's first word, the
// first child the childMask bits of a node's child field, all of them set for none; the other
// bits are cleared); suffix links are not kept. The arena must hold
// TreeLayoutRoom(unitsInUse) units: the new order may leave a few units free.
void LayOutSuffixTree(std::uint32_t unitsInUse, std::uint32_t startMask = StartMask,
                      std::uint32_t childMask = ~std::uint32_t{0});
std::size_t TreeLayoutRoom(std::uint32_t unitsInUse);
// The size of the built tree as its size line gives it: 8 bytes per leaf (one per text
// position) and 16 per internal node, the root included; 0 before the first build.
std::uint64_t SuffixTreeBytes();

// Ukkonen's generalized transition: the child of node whose label begins with symbol c (the
// child with start 0 matches every symbol), its label in start..end; NullNode if none.
NodeRef gg(NodeRef node, int c, std::uint32_t& start, std::uint32_t& end);
// Links child into node's list after the first child (as the only child of a childless
// node), with label start `start`; end follows from the list invariant and is not used.
void setgg(NodeRef node, std::uint32_t start, std::uint32_t end, NodeRef child);
void setggFirstChild(NodeRef node, std::uint32_t start, std::uint32_t end, NodeRef child);
// Unlinks the child of node whose label begins with symbol c.
void cleargg(NodeRef node, int c);
// Whether the position (s, kPos..pPos) has a transition on t; r gets the explicit node at
// that position, made by splitting an edge when the position lies inside one.
bool test_and_split(NodeRef s, std::uint32_t kPos, std::uint32_t pPos, int t, NodeRef& r);
// Moves (s, kPos..pPos) down to the deepest explicit node sOut on its path; returns new kPos.
std::uint32_t canonize(NodeRef s, std::uint32_t kPos, std::uint32_t pPos, NodeRef& sOut);
// Adds position i to the tree from the active point (s, kPos); returns the new kPos.
std::uint32_t update(NodeRef& s, std::uint32_t kPos, std::uint32_t i);
// Adds to Nodes the tree positions of the child list that begins at node, whose first
// label character lies at string depth `depth` (depths up to 999).
void CalcSuffixTreeNodesAtEachDepth(NodeRef node, std::uint32_t depth);

// ---- Searches ----------------------------------------------------------------------------
// Appends to MatchList the end position of every leaf in the list that begins at node
// (n - rest when node is NullNode): rest counts the path characters after the matched one.
void ShowMatchesFromTree(NodeRef node, std::uint32_t rest);

// The whole-pattern searches (MatchList, the match lines, the count): the bit-vector walk
// (one word for m <= 32, blocks otherwise; with the statistics line), the automaton walk and
// the dynamic-programming walk.
std::uint32_t MSearchSuffixTree();
std::uint32_t NSearchSuffixTree();
std::uint32_t DPSearchST(const char* pattern);
void DPPartSearchST(const char* pattern);

}  // namespace approxbench
