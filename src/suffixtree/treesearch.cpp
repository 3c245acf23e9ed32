// The depth-first searches of the suffix tree: the index walk (index/walk.h) over the tree's
// navigation (suffixtree/treewalk.h) with each column walker, one column step per label
// character, with row 0 growing by one per character (a match starts at the start of the
// path). Where the last row is within k, every leaf below the point gives one end position.
#include <cstdio>
#include <cstdlib>

#include "index/index.h"
#include "suffixtree/suffixtree.h"
#include "suffixtree/treewalk.h"

namespace approxbench {

std::uint64_t sumstops = 0, sumdepths = 0, sumnodedepths = 0;

void ShowMatchesFromTree(NodeRef node, std::uint32_t rest) {
    MatchBuffer* list = MatchList;
    if (node == NullNode) {
        Append(list, n - rest);
        return;
    }
    // The later siblings of the lists entered, each with the count of path characters
    // below the matched point at its labels' start; kept for the next listing.
    struct Pending {
        NodeRef node;
        std::uint32_t rest;
    };
    static WalkStack<Pending> stack;
    stack.Clear();
    // A leaf with label start s below rest further path characters ends its occurrence of
    // the matched point at n - (rest + n - s + 1) = s - 1 - rest.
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
                if (x.next != NullNode) stack.Push(Pending{x.next, r});
                r += NodeStart(x.child) - (x.word & StartMask);
                q = x.child;
            }
        }
        if (stack.Empty()) return;
        const Pending p = stack.Pop();
        q = p.node;
        r = p.rest;
    }
}

std::uint32_t MSearchSuffixTree() {
    sumdepths = sumstops = sumnodedepths = 0;
    return IndexSearch([] {
        WithBitVectorWalker(pattern, BitVectorTables::Prepared, [](auto& w) {
            TreeNav nav;
            Walk(nav, w);
            nav.AddToStatistics();
        });
        if (debug)
            std::printf("Nodes visited %llu, average depth %f, checked 0.0\n",
                        static_cast<unsigned long long>(sumnodedepths),
                        static_cast<double>(sumdepths) / static_cast<double>(sumstops));
    });
}

std::uint32_t NSearchSuffixTree() {
    return IndexSearch([] {
        AutomatonWalker w;
        TreeNav nav;  // this walk reports no statistics
        Walk(nav, w);
    });
}

std::uint32_t DPSearchST(const char* pat) {
    FillS(pat, m, k);
    return IndexSearch([pat] {
        DPWalker w(pat);
        TightenBounds(w);  // this walk reports no statistics
        TreeNav nav;
        Walk(nav, w);
    });
}

void DPPartSearchST(const char*) {}

}  // namespace approxbench
