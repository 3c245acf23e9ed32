// The suffix tree as a navigation of the index walk (index/walk.h).
//
// Every root-to-point path spells a distinct substring of the text read from the start of
// some suffix. An entry is a child list still to walk and the depth of its labels' first
// character; a label is the edge into one node, read from the text at its start, its end
// derived from the node's first child (n for a leaf). Where the pattern matches, every leaf
// below the point gives one end position. A node's children are walked when its whole label
// was read; its later siblings wait on the stack meanwhile, so the stack's depth follows the
// paths, never the number of siblings. The walk goes depth-first in child-list order.
//
// The statistics of the bit-vector searches: a stop counts when a character is refused (it
// is not stepped) or when the walker says that no extension can match any more (the length
// bound of m + k characters and, in the bit-vector walks, Ukkonen's cut-off); with it the
// depth of that character, and for every visited node the label characters stepped (1 where
// none was).
#pragma once

#include <cstdint>

#include "index/walk.h"
#include "suffixtree/suffixtree.h"

namespace approxbench {

// Reports the point at label position j of a node whose edge ends at last and whose first
// child is child (NullNode for a leaf).
inline void ReportTreePoint(NodeRef child, std::uint32_t last, std::uint32_t j) {
    if (child == NullNode)
        Append(MatchList, j);  // the leaf's own occurrence ends at j
    else
        ShowMatchesFromTree(child, last - j);
}

// Asks for the record of r ahead of its use.
inline void PrefetchTreeRecord(NodeRef r) { __builtin_prefetch(NodeHead(r)); }

struct TreeNav {
    static constexpr bool Statistics = true;  // the bit-vector searches print the counts

    struct Entry {
        NodeRef node;        // the first node of a child list still to walk
        std::uint32_t depth;  // the depth of the first character of its labels
    };

    struct Label {
        const unsigned char* t;
        NodeRef child;        // the node's first child, NullNode for a leaf
        NodeRef next;         // the node's next sibling
        std::uint32_t depth;  // the depth of the label's first character
        std::uint32_t j;      // the text position of the current character
        std::uint32_t last;   // the label's last position; 0 while not yet needed
        std::uint32_t nn;

        std::uint32_t Column() const { return depth - 1; }
        bool Empty() const { return false; }  // every label has a character
        unsigned char Char() const { return t[j - 1]; }
        bool AtSentinel() const { return j == nn; }
        // The end comes from the first child's record, a load of its own: it is taken only
        // once the walk needs it (a path often ends at a label's first character).
        std::uint32_t Last() {
            if (last == 0) last = NodeStart(child) - 1;
            return last;
        }
        void Report(std::uint32_t, bool) { ReportTreePoint(child, Last(), j); }
        bool Advance() {
            if (j == Last()) return false;
            ++j;
            return true;
        }
    };

    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    std::uint32_t nn = n;
    std::uint64_t stops = 0, depths = 0, nodeDepths = 0;  // the counts of this walk

    bool First(Entry& e) const {
        e = Entry{ChildOf(root), 1};
        return e.node != NullNode;
    }

    Label Open(const Entry& e) const {
        const NodeRef q = e.node;
        const NodeRef child = ChildOf(q);
        // The first child's record gives the label end; asked for ahead of its use, as the
        // next sibling's record.
        if (child != NullNode) PrefetchTreeRecord(child);
        const NodeRef next = NodeNext(q);
        if (next != NullNode) PrefetchTreeRecord(next);
        return Label{t, child, next, e.depth, NodeStart(q), child != NullNode ? 0 : nn, nn};
    }

    // Every node of the list that begins at x will be visited: runs down the list of records
    // first and asks for each first label character and each first child's record (the
    // label end), so that those random loads overlap instead of each waiting for its record.
    void FetchList(NodeRef x) const {
        for (; x != NullNode; x = NodeNext(x)) {
            __builtin_prefetch(t + NodeStart(x) - 1);
            const NodeRef below = ChildOf(x);
            if (below != NullNode) PrefetchTreeRecord(below);
        }
    }

    bool Next(const Label& l, const Descent& r, WalkStack<Entry>& stack, Entry& e) {
        nodeDepths += r.stepped ? r.stepped : 1;
        if (r.stopped) {
            stops += 1;
            depths += r.reach;
        } else if (l.child != NullNode) {
            if (l.next != NullNode) stack.Push(Entry{l.next, e.depth});
            FetchList(l.child);
            e = Entry{l.child, r.reach + 1};
            return true;
        }
        if (l.next != NullNode) {
            e.node = l.next;
            return true;
        }
        if (stack.Empty()) return false;
        e = stack.Pop();
        return true;
    }

    // Adds this walk's counts to the process-wide statistics.
    void AddToStatistics() const {
        sumstops += stops;
        sumdepths += depths;
        sumnodedepths += nodeDepths;
    }
};

// The lanes of the tree's schedule below its top trie: how many points of the trie's last depth
// are walked below side by side (the tests vary it; 1 walks one at a time).
inline std::uint32_t treeWalkLanes = 16;

// The tree's schedule of the walk (treesearch.cpp): the first TreeTopDepth levels from the top
// trie (treetop.h), the rest from the tree's records, the children of every point stepped
// where it lists them. The same points, reports, their order and statistics as the walk of
// index/walk.h over TreeNav alone (Walk<TreeNav>, which the tests compare it with).
template <class Walker>
void Walk(TreeNav& nav, Walker& w);

}  // namespace approxbench
