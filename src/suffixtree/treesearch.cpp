// The depth-first searches of the suffix tree. Every root-to-point path spells a distinct
// substring of the text read from the start of some suffix; a walk carries one column of the
// edit-distance table of the pattern against that substring down the path, one column step
// per label character, with row 0 growing by one per character (a match starts at the start
// of the path). Where the last row is within k, every leaf below the point gives one end
// position. A branch is abandoned when no extension can come back within k.
//
// The column walkers of online/walkers.h (one word, blocks, automaton, dynamic programming)
// do the column work, with their filters, stop tests and cut-offs; WalkTree below does the
// navigation (child lists, label ends) and the statistics of the bit-vector searches. A stop
// counts when a character is refused (it is not stepped) or when the walker says that no
// extension can match any more: the length bound of m + k characters, and in the bit-vector
// walks Ukkonen's cut-off, when no row of the column is within k.
//
// The walk is iterative: an explicit stack holds the sibling lists still to walk, so its
// depth follows the paths, never the number of siblings; the columns, one per depth, live in
// the walker and grow with the depth reached.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "online/online.h"
#include "online/walkers.h"
#include "suffixtree/suffixtree.h"
#include "suffixtree/treestack.h"

namespace approxbench {

std::uint64_t sumstops = 0, sumdepths = 0, sumnodedepths = 0;

void ShowMatchesFromTree(NodeRef node, std::uint32_t rest) {
    MatchBuffer* list = MatchList;
    if (node == NullNode) {
        Append(list, n - rest);
        return;
    }
    // A leaf with label start s below rest further path characters ends its occurrence of
    // the matched point at n - (rest + n - s + 1) = s - 1 - rest.
    std::size_t top = 0;
    NodeRef q = node;
    std::uint32_t r = rest;
    for (;;) {
        while (q != NullNode) {
            if (!IsInternal(q)) {
                const TSTreeLeaf& leaf = LeafNode(q);
                Append(list, (leaf.word & StartMask) - 1 - r);
                q = leaf.next;
            } else {
                const TSTreeNode& x = InternalNode(q);
                if (x.next != NullNode) TreePush(top, x.next, r);
                r += NodeStart(x.child) - (x.word & StartMask);
                q = x.child;
            }
        }
        if (top == 0) return;
        --top;
        q = TreeStack[top].node;
        r = TreeStack[top].value;
    }
}

// Reports the point at label position j of a node whose edge ends at last and whose first
// child is child (NullNode for a leaf).
static inline void ReportPoint(NodeRef child, std::uint32_t last, std::uint32_t j) {
    if (child == NullNode)
        Append(MatchList, j);  // the leaf's own occurrence ends at j
    else
        ShowMatchesFromTree(child, last - j);
}

namespace {

// What the walks count: paths abandoned before the end of an edge, the sum of the depths
// of the characters where that happened, and the label characters stepped over all visited
// nodes (1 for a node where none was).
struct TreeCounts {
    std::uint64_t stops = 0, depths = 0, nodeDepths = 0;
};

// Asks for the record of r ahead of its use.
inline void PrefetchRecord(NodeRef r) { __builtin_prefetch(NodeHead(r)); }

// One entry of the walk's stack: a child list still to walk and the depth of the first
// character of its labels.
struct TreeWalkEntry {
    NodeRef node;
    std::uint32_t depth;
};

// The walk shared by the four searches: node, every later node of its child list and their
// subtrees, depth-first in child-list order, for the walker w whose column depth - 1 holds
// the column at the end of the parent's path. Siblings start from their parent's column,
// which the walk below them never overwrites: it works at greater depths only.
template <class Walker>
void WalkTree(Walker& w, NodeRef node, std::uint32_t depth, TreeCounts& counts) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const std::uint32_t nn = n;
    WalkStack<TreeWalkEntry> stack;
    NodeRef q = node;
    for (;;) {
        while (q != NullNode) {
            const NodeRef child = ChildOf(q);
            // The label end comes from the first child's record, a load of its own: it is
            // taken only once the walk needs it (a path often ends at a label's first
            // character), and asked for ahead of time.
            std::uint32_t last = child != NullNode ? 0 : nn;
            if (child != NullNode) PrefetchRecord(child);
            const NodeRef next = NodeNext(q);
            if (next != NullNode) PrefetchRecord(next);
            const std::uint32_t first = NodeStart(q);
            std::uint32_t j = first;
            std::uint32_t d = depth - 1;  // characters of the path before position j
            bool stopped = false;
            for (;; ++j, ++d) {  // a label has at least one character
                const unsigned char c = t[j - 1];
                if (!w.Accepts(d, c)) {  // refused: the character is not stepped
                    stopped = true;
                    break;
                }
                const unsigned r = w.Step(d, c);
                if (last == 0 && (r & (WalkMatch | WalkGoOn))) last = NodeStart(child) - 1;
                if ((r & WalkMatch) && (Walker::ReportsSentinel || j != nn))
                    ReportPoint(child, last, j);
                if (!(r & WalkGoOn)) {
                    ++j;
                    stopped = true;
                    break;
                }
                if (j == last) {  // the whole label is read
                    ++j;
                    ++d;
                    break;
                }
            }
            const std::uint32_t stepped = j - first;
            counts.nodeDepths += stepped ? stepped : 1;
            if (stopped) {
                counts.stops += 1;
                counts.depths += d + 1;  // the depth of the refused or the last stepped character
            } else if (child != NullNode) {
                if (next != NullNode) stack.Push(TreeWalkEntry{next, depth});
                // Every child will be visited: run down the list of records
                // first and ask for each first label character and each first child's record
                // (the label end), so that those random loads overlap instead of each waiting
                // for its record.
                for (NodeRef x = child; x != NullNode; x = NodeNext(x)) {
                    __builtin_prefetch(t + NodeStart(x) - 1);
                    const NodeRef below = ChildOf(x);
                    if (below != NullNode) PrefetchRecord(below);
                }
                q = child;
                depth = d + 1;
                continue;
            }
            q = next;
        }
        if (stack.count == 0) return;
        const TreeWalkEntry e = stack.Pop();
        q = e.node;
        depth = e.depth;
    }
}

void AddCounts(const TreeCounts& c) {
    sumstops += c.stops;
    sumdepths += c.depths;
    sumnodedepths += c.nodeDepths;
}

}  // namespace

// ---- Bit-vector walks --------------------------------------------------------------------

void MScanSuffixTree(NodeRef node, Word Mv_, Word Pv_, std::int32_t score, std::uint32_t depth) {
    OneWordWalker w;
    w.Start(depth - 1, Mv_, Pv_, static_cast<std::uint32_t>(score));
    TreeCounts counts;
    WalkTree(w, node, depth, counts);
    AddCounts(counts);
}

void MScanSuffixTreeUnstricted(NodeRef node, const Word* Mv_, const Word* Pv_,
                               const std::uint32_t* Score_, std::uint32_t depth,
                               std::uint32_t aboveDepth, std::uint32_t lastBlock) {
    BlockWalker w;
    w.Start(depth - 1, Mv_, Pv_, Score_, aboveDepth, lastBlock);
    TreeCounts counts;
    WalkTree(w, node, depth, counts);
    AddCounts(counts);
}

std::uint32_t MSearchSuffixTree() {
    sumdepths = sumstops = sumnodedepths = 0;
    MatchList->count = 0;
    if (m <= 32) {
        SetLastRowBit();
        MScanSuffixTree(ChildOf(root), 0, AllOnes >> (32 - m), static_cast<std::int32_t>(m), 1);
    } else {
        MPreCompUnstricted(pattern);
        MScanSuffixTreeUnstricted(ChildOf(root), Mv, Pv, Score, 1, 0,
                                  InitialLastBlock(k, blockCount));
    }
    if (debug)
        std::printf("Nodes visited %llu, average depth %f, checked 0.0\n",
                    static_cast<unsigned long long>(sumnodedepths),
                    static_cast<double>(sumdepths) / static_cast<double>(sumstops));
    if (print) PrintMatchList(MatchList);
    return MatchList->count;
}

// ---- Automaton walk ----------------------------------------------------------------------

void NScanSuffixTree(NodeRef node, Word D_, Word mask, std::uint32_t depth) {
    AutomatonWalker w;
    w.Start(depth - 1, D_, mask);
    TreeCounts counts;  // this walk reports no statistics
    WalkTree(w, node, depth, counts);
}

std::uint32_t NSearchSuffixTree() {
    MatchList->count = 0;
    SetDiagonalZeroMasks();
    NScanSuffixTree(ChildOf(root), Din, 0, 1);
    if (print) PrintMatchList(MatchList);
    return MatchList->count;
}

// ---- Dynamic-programming walk ------------------------------------------------------------

void DPScanSuffixTree(NodeRef node, const std::int32_t* col, std::int32_t lastActive,
                      std::int32_t read, const char* pat) {
    DPWalker w(pat);
    w.Start(static_cast<std::uint32_t>(read), col, lastActive);
    TreeCounts counts;  // this walk reports no statistics
    WalkTree(w, node, static_cast<std::uint32_t>(read) + 1, counts);
}

std::uint32_t DPSearchST(const char* pat) {
    const std::uint32_t rows = (k + 1 < m ? k + 1 : m) + 1;  // the rows the first column reads
    auto* col = static_cast<std::int32_t*>(xmalloc(std::size_t{rows} * sizeof(std::int32_t)));
    for (std::uint32_t i = 0; i < rows; ++i) col[i] = static_cast<std::int32_t>(i);
    FillS(pat, m, k);
    MatchList->count = 0;
    DPScanSuffixTree(ChildOf(root), col, static_cast<std::int32_t>(k) + 1, 0, pat);
    std::free(col);
    if (print) PrintMatchList(MatchList);
    return MatchList->count;
}

void DPPartSearchST(const char*) {}

}  // namespace approxbench
