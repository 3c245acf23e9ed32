// The top trie of the suffix tree: every point of the tree's first TreeTopDepth levels (every
// distinct substring of up to that many characters) as a node of one character, a node's
// children side by side and in the order of the tree's child lists, the levels one after the
// other. The walks step its nodes instead of reading a record, a label end and a text byte at
// a random place for each child of the tree's top levels; the trie (TreeTopBytesPerPosition
// bytes a text position at most) stays in the last-level cache where the tree does not.
//
// A node stands for a point of the tree: a position j on the label of a tree node, the
// character t[j - 1] at string depth `depth`. It reports what the tree reports there (the leaf
// positions below the point: ShowMatchesFromTree(child, rest)) and, at the last depth, hands
// the point over to the tree: the rest of the label after j, or the node's children.
#pragma once

#include <cstdint>

#include "suffixtree/suffixtree.h"

namespace approxbench {

// The first characters of a child list beside the records: after the build, the suffix-link
// field of every internal node but the root (which the construction no longer follows once
// the tree is built: the layout keeps no links) holds the first characters of the labels of
// its first TreeChildChars children, the first child's in the low byte. A walk that lists a
// node's children then reads the text only from the fifth child on.
constexpr std::uint32_t TreeChildChars = 4;
inline std::uint32_t ChildChars(NodeRef x) { return InternalNode(x).suffixLink; }

struct TreeTopNode {
    // Above the last depth: the index of the first child. At the last depth: j, the text
    // position of the node's character, from which the tree walk goes on, or where the
    // point ends the label of an internal node (rest 0), that node's ChildChars.
    std::uint32_t below;
    // At the last depth, child and rest name the point in the tree: the first child of the
    // tree node whose label holds it (NullNode: a leaf's label) and the label's last position
    // - j (n - j on a leaf's label). Above it they are in TreeTopReports, and child is the
    // slot of the node's first grandchild (the children of its children lie side by side
    // from there; 0 for none).
    NodeRef child;
    std::uint32_t rest;
    std::uint16_t children;  // at the last depth: the cache lines of the tree's records below
                             // the point (SubtreeLines), where a node's child is not NullNode
    std::uint8_t c;       // the character t[j - 1]
    std::uint8_t depth;   // the string depth (up to TreeTopDepthLimit) | the flags below
};
static_assert(sizeof(TreeTopNode) == 16);

constexpr std::uint8_t TreeTopLabelStart = 0x80;  // j is the first position of its label
constexpr std::uint8_t TreeTopAtEnd = 0x40;       // j is the text's last position n
constexpr std::uint8_t TreeTopDepthMask = 0x3f;
constexpr std::uint32_t TreeTopDepthLimit = 63;
// The room of the trie and its reports: 2 bytes a text position (on a genome of 5.3 MB the
// first 9 levels, 6.3 MB; on English text of 4.1 MB the first 5, 3.6 MB).
constexpr std::uint32_t TreeTopBytesPerPosition = 2;

// The point in the tree of a node above the last depth, read only where it reports.
struct TreeTopReport {
    NodeRef child;
    std::uint32_t rest;
};

extern TreeTopNode* TreeTop;         // node 0 is the root; null when no level fits
extern TreeTopReport* TreeTopReports;  // by slot, for the slots before TreeTopLastLevel
extern std::uint32_t TreeTopLastLevel;  // the slot of the first node of the last depth
extern std::uint32_t TreeTopDepth;   // its depth q, 0 for none
extern std::uint32_t TreeTopCount;   // its slots: the nodes and the gaps that keep a block of
                                     // two to four children within a cache line
// The room in nodes of 16 bytes when nonzero, instead of TreeTopBytesPerPosition bytes per
// position (the tests raise it to have deep tries on small texts, 1 leaves none).
extern std::uint32_t treeTopNodes;

// Writes the ChildChars of the built tree and builds its trie (MakeSuffixTree calls it last;
// Nodes must hold the counts of distinct substrings by length).
void BuildTreeTop();
// The bytes the trie takes.
inline std::uint64_t TreeTopBytes() {
    return std::uint64_t{TreeTopCount} * sizeof(TreeTopNode) + std::uint64_t{TreeTopLastLevel} * sizeof(TreeTopReport);
}

}  // namespace approxbench
