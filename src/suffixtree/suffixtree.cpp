// Suffix tree construction: Ukkonen's online algorithm over the text of the search context,
// with child lists kept in list order (only the root has a side table, for lookups), the
// size report and the histogram of distinct substrings by length.
//
// Reference: E. Ukkonen, On-line construction of suffix trees, Algorithmica 14(3), 1995.
//
// Records live in two pools allocated at the start of a build for the largest tree the text
// can give (n leaves, n + 2 internal nodes with bottom and the root). Pages of a pool that
// the build never touches are never made resident, so the memory in use is the size that
// the report states; releasing a tree frees the two pools.
#include <cstdio>
#include <cstdlib>

#include "suffixtree/suffixtree.h"
#include "suffixtree/treestack.h"

namespace approxbench {

TSTreeNode* TreeNodes = nullptr;
TSTreeLeaf* TreeLeaves = nullptr;
NodeRef root = NullNode;
NodeRef bottom = NullNode;
std::uint32_t nodeCount = 0;

TreeStackEntry* TreeStack = nullptr;
std::size_t TreeStackRoom = 0;

void GrowTreeStack() {
    std::size_t room = TreeStackRoom ? TreeStackRoom * 2 : 1024;
    TreeStack = static_cast<TreeStackEntry*>(xrealloc(TreeStack, room * sizeof(TreeStackEntry)));
    TreeStackRoom = room;
}

// The text of the running build, read once by MakeSuffixTree.
static const unsigned char* T = nullptr;
static std::uint32_t N = 0;
static std::uint32_t internalCount = 0;  // records used in TreeNodes
static std::uint32_t leafCount = 0;      // records used in TreeLeaves
static std::uint32_t internalRoom = 0;
static std::uint32_t leafRoom = 0;

// The symbol at position p: its byte, or Terminal for position N.
static inline int Sym(std::uint32_t p) { return p == N ? Terminal : T[p - 1]; }

static inline NodeRef& NextOf(NodeRef r) {
    return IsInternal(r) ? InternalNode(r).next : LeafNode(r).next;
}

static inline void SetStart(NodeRef r, std::uint32_t start) {
    std::uint32_t& w = IsInternal(r) ? InternalNode(r).word : LeafNode(r).word;
    w = (w & InternalBit) | start;
}

static NodeRef NewInternal() {
    if (internalCount == internalRoom) Fatal("suffix tree: internal node pool exhausted");
    std::uint32_t i = internalCount++;
    TreeNodes[i] = TSTreeNode{InternalBit, NullNode, NullNode, NullNode};
    return i | InternalBit;
}

static NodeRef NewLeaf() {
    if (leafCount == leafRoom) Fatal("suffix tree: leaf pool exhausted");
    std::uint32_t i = leafCount++;
    TreeLeaves[i] = TSTreeLeaf{0, NullNode};
    return i;
}

// The children of the root by their first symbol: the root's list is searched for every
// suffix, and on large alphabets it is the longest list of the tree. Kept by setgg,
// setggFirstChild and cleargg beside the list, whose order it does not change.
static NodeRef rootChild[Terminal + 1];

// The child of node whose label begins with symbol c (bottom's only child, the root,
// matches every symbol), its label start in start; NullNode if none.
static inline NodeRef Find(NodeRef node, int c, std::uint32_t& start) {
    NodeRef q;
    if (node == root) {
        q = rootChild[c];
    } else if (node == bottom) {
        q = root;
    } else {
        for (q = InternalNode(node).child; q != NullNode; q = NodeNext(q))
            if (Sym(NodeStart(q)) == c) break;
    }
    if (q != NullNode) start = NodeStart(q);
    return q;
}

NodeRef gg(NodeRef node, int c, std::uint32_t& start, std::uint32_t& end) {
    if (node == NullNode) return NullNode;
    start = 0;
    end = 0;
    if (!IsInternal(node)) return NullNode;
    NodeRef q = Find(node, c, start);
    if (q != NullNode && start != 0) end = NodeEnd(q, N);
    return q;
}

void setgg(NodeRef node, std::uint32_t start, std::uint32_t /*end*/, NodeRef child) {
    TSTreeNode& p = InternalNode(node);
    if (p.child == NullNode) {
        p.child = child;
        NextOf(child) = NullNode;
    } else {
        NodeRef& firstNext = NextOf(p.child);
        NextOf(child) = firstNext;
        firstNext = child;
    }
    SetStart(child, start);
    if (node == root) rootChild[Sym(start)] = child;
}

void setggFirstChild(NodeRef node, std::uint32_t start, std::uint32_t /*end*/, NodeRef child) {
    TSTreeNode& p = InternalNode(node);
    NextOf(child) = p.child;
    p.child = child;
    SetStart(child, start);
    if (node == root) rootChild[Sym(start)] = child;
}

// Whether the label of q begins with symbol c (a start of 0 matches every symbol).
static inline bool BeginsWith(NodeRef q, int c) {
    std::uint32_t s = NodeStart(q);
    return s == 0 || Sym(s) == c;
}

void cleargg(NodeRef node, int c) {
    TSTreeNode& p = InternalNode(node);
    NodeRef first = p.child;
    if (first == NullNode) return;
    if (node == root) rootChild[c] = NullNode;
    if (BeginsWith(first, c)) {
        p.child = NextOf(first);
        return;
    }
    for (NodeRef prev = first, q = NextOf(first); q != NullNode; prev = q, q = NextOf(q)) {
        if (BeginsWith(q, c)) {
            NextOf(prev) = NextOf(q);
            return;
        }
    }
}

bool test_and_split(NodeRef s, std::uint32_t kPos, std::uint32_t pPos, int t, NodeRef& r) {
    r = s;
    std::uint32_t k1 = 0;
    if (kPos <= pPos) {
        NodeRef q = Find(s, Sym(kPos), k1);  // the end of q's label is not needed
        if (q == NullNode || k1 == 0) return false;
        std::uint32_t split = k1 + (pPos - kPos);  // last label position above the split
        if (Sym(split + 1) == t) return true;
        r = NewInternal();
        ++nodeCount;
        bool wasFirst = InternalNode(s).child == q;
        cleargg(s, Sym(kPos));
        if (wasFirst)
            setggFirstChild(s, k1, split, r);
        else
            setgg(s, k1, split, r);
        setgg(r, split + 1, NodeEnd(q, N), q);
        return false;
    }
    return Find(s, t, k1) != NullNode;
}

std::uint32_t canonize(NodeRef s, std::uint32_t kPos, std::uint32_t pPos, NodeRef& sOut) {
    sOut = s;
    if (pPos < kPos) return kPos;
    std::uint32_t k1 = 0, p1 = 0;
    NodeRef q = gg(s, Sym(kPos), k1, p1);
    if (q == NullNode) return kPos;
    while (std::int64_t{p1} - k1 <= std::int64_t{pPos} - kPos) {
        kPos += p1 - k1 + 1;
        sOut = q;
        if (kPos > pPos) break;
        q = gg(q, Sym(kPos), k1, p1);
        if (q == NullNode) break;
    }
    return kPos;
}

std::uint32_t update(NodeRef& s, std::uint32_t kPos, std::uint32_t i) {
    NodeRef oldr = root;  // no node yet
    NodeRef r;
    const int t = Sym(i);
    bool endPoint = test_and_split(s, kPos, i - 1, t, r);
    while (!endPoint) {
        NodeRef leaf = NewLeaf();
        ++nodeCount;
        setgg(r, i, N, leaf);
        if (oldr != root) InternalNode(oldr).suffixLink = r;
        oldr = r;
        NodeRef link = InternalNode(s).suffixLink;
        if (link == NullNode) break;
        kPos = canonize(link, kPos, i - 1, s);
        endPoint = test_and_split(s, kPos, i - 1, t, r);
    }
    if (oldr != root) InternalNode(oldr).suffixLink = s;
    return kPos;
}

void CalcSuffixTreeNodesAtEachDepth(NodeRef node, std::uint32_t depth) {
    // Each label adds 1 to a run of depths; the runs go into a difference table, and the
    // pending child lists onto an explicit stack (only lists above depth 1000 are pushed).
    static std::int64_t diff[1001];
    for (auto& x : diff) x = 0;
    const std::uint32_t nn = n;
    std::size_t top = 0;
    if (node != NullNode && depth <= 999) TreePush(top, node, depth);
    while (top != 0) {
        --top;
        NodeRef q = TreeStack[top].node;
        const std::uint32_t d = TreeStack[top].value;
        for (; q != NullNode; q = NodeNext(q)) {
            const std::uint32_t start = NodeStart(q);
            const std::uint32_t len = NodeEnd(q, nn) - start + 1;
            const std::uint64_t after = std::uint64_t{d} + len;  // depth after the label
            diff[d] += 1;
            diff[after <= 999 ? after : 1000] -= 1;
            if (IsInternal(q) && after <= 999)
                TreePush(top, InternalNode(q).child, static_cast<std::uint32_t>(after));
        }
    }
    std::int64_t run = 0;
    for (std::uint32_t d = 0; d <= 999; ++d) {
        run += diff[d];
        Nodes[d] += static_cast<std::uint32_t>(run);
    }
}

void MakeSuffixTree() {
    if (TreeNodes) {
        std::free(TreeNodes);
        std::free(TreeLeaves);
        TreeNodes = nullptr;
        TreeLeaves = nullptr;
        root = bottom = NullNode;
    }
    T = reinterpret_cast<const unsigned char*>(text);
    N = n;
    // A tree of n leaves has at most n - 1 branching nodes besides the root, plus bottom.
    leafRoom = N;
    internalRoom = N + 2;
    TreeLeaves = static_cast<TSTreeLeaf*>(xmalloc(std::size_t{leafRoom} * sizeof(TSTreeLeaf)));
    TreeNodes = static_cast<TSTreeNode*>(xmalloc(std::size_t{internalRoom} * sizeof(TSTreeNode)));
    internalCount = leafCount = 0;
    nodeCount = 0;

    for (auto& x : rootChild) x = NullNode;
    bottom = NewInternal();
    NodeRef r = NewInternal();
    nodeCount = 1;
    InternalNode(r).suffixLink = bottom;
    setgg(bottom, 0, 0, r);
    root = r;

    for (int c = 0; c < 256; ++c) V[c] = 0;
    NodeRef s = root;
    std::uint32_t kPos = 1;
    for (std::uint32_t i = 1; i <= N; ++i) {
        unsigned char c = T[i - 1];
        if (c != '#') ++V[c];
        kPos = update(s, kPos, i);
        kPos = canonize(s, kPos, i, s);
    }
    int distinct = 0;
    for (int c = 0; c < 256; ++c) distinct += V[c] != 0;

    for (auto& x : Nodes) x = 0;
    CalcSuffixTreeNodesAtEachDepth(ChildOf(root), 1);

    if (print) {
        const std::uint32_t internals = nodeCount - N;  // the root included
        const std::uint64_t total = 8 * std::uint64_t{N} + 16 * std::uint64_t{internals};
        std::printf("Text size is %uB, c=%d\n", N, distinct);
        std::printf("Tree takes %u*%dB + %u*%dB = %lluB space (%.4fs B/c)\n", N, 8, internals,
                    16, static_cast<unsigned long long>(total),
                    static_cast<double>(total) / N);
    }
    nodeCount = 0;
}

}  // namespace approxbench
