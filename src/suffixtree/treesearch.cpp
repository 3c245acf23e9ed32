// The depth-first searches of the suffix tree. Every root-to-point path spells a distinct
// substring of the text read from the start of some suffix; a walk carries one column of the
// edit-distance table of the pattern against that substring down the path, one column step
// per label character, with row 0 growing by one per character (a match starts at the start
// of the path). Where the last row is within k, every leaf below the point gives one end
// position. A branch is abandoned when no extension can come back within k.
//
// Column steps: Myers' bit vector in one word (MStep) or in blocks with the cut-off of the
// last active block (BlockColumn), the automaton of Baeza-Yates and Navarro (NStep), and the
// dynamic-programming column with Ukkonen's cut-off (DPColumn), all from online.h.
//
// Filter: while the last row still holds m (the bit-vector walks; for the blocked walk,
// while block 0 is the only active block and its bottom row holds 32) or at the first
// character of the path (the dynamic-programming walk), a character outside S (the
// characters of pattern positions 1..k+1) ends the branch. Every end position such a
// branch would report is also the end of a substring that starts later and is found there,
// so the filter changes the number of duplicates only.
//
// The walks loop over the siblings of a list and recurse only into children, so their
// depth is bounded by the path length (at most m + 2k + 1 characters), never by the number
// of siblings. The blocked and dynamic-programming walks keep one column per level in a
// buffer allocated once per search.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "online/online.h"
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

// The stop test of the bit-vector walks: a match is at most m + k characters long and each
// further character lowers the score by at most 1 (signed, so that it never wraps).
static inline bool PastReach(std::uint32_t at, std::uint32_t score, std::uint32_t m_,
                             std::uint32_t k_) {
    return std::int64_t{at} + score - k_ > std::int64_t{m_} + k_;
}

// ---- One-word bit-vector walk ----------------------------------------------------------

struct OneWordWalk {
    const unsigned char* t;
    const Word* peq;
    const unsigned char* s;
    std::uint32_t m, k, n;
    Word last;  // twopowmminusone
    std::uint64_t stops, depths, nodeDepths;
};

static void OneWordScan(OneWordWalk& w, NodeRef node, Word Mv_, Word Pv_, std::uint32_t score0,
                        std::uint32_t depth) {
    for (NodeRef q = node; q != NullNode; q = NodeNext(q)) {
        const NodeRef child = ChildOf(q);
        const std::uint32_t last = child != NullNode ? NodeStart(child) - 1 : w.n;
        Word pv = Pv_, mv = Mv_;
        std::uint32_t score = score0;
        std::uint32_t at = depth;
        std::uint32_t j = NodeStart(q);
        const std::uint32_t first = j;
        bool stopped = false;
        for (; j <= last; ++j, ++at) {
            const unsigned char c = w.t[j - 1];
            if (score == w.m && !w.s[c]) {  // the filter of the online scan
                stopped = true;
                break;
            }
            MStep(w.peq[c], pv, mv, score, w.last, 1);
            if (score <= w.k && j != w.n) ReportPoint(child, last, j);
            if (PastReach(at, score, w.m, w.k)) {
                ++j;
                stopped = true;
                break;
            }
        }
        const std::uint32_t stepped = j - first;
        w.nodeDepths += stepped ? stepped : 1;
        if (stopped) {
            w.stops += 1;
            w.depths += at;
        } else if (child != NullNode) {
            OneWordScan(w, child, mv, pv, score, at);
        }
    }
}

void MScanSuffixTree(NodeRef node, Word Mv_, Word Pv_, std::int32_t score, std::uint32_t depth) {
    OneWordWalk w{reinterpret_cast<const unsigned char*>(text), Peq[0], S, m, k, n,
                  twopowmminusone, 0, 0, 0};
    OneWordScan(w, node, Mv_, Pv_, static_cast<std::uint32_t>(score), depth);
    sumstops += w.stops;
    sumdepths += w.depths;
    sumnodedepths += w.nodeDepths;
}

// ---- Blocked bit-vector walk ----------------------------------------------------------

struct BlockWalk {
    const unsigned char* t;
    Word* const* peq;
    const unsigned char* s;
    BlockShape shape;
    std::uint32_t m, k, n;
    std::uint32_t stride;    // words per block array (blockCount + 1)
    std::uint32_t levels;    // columns in columns
    Word* columns;           // per level: Mv, Pv, Score, stride words each
    std::uint64_t stops, depths, nodeDepths;
};

static Word* blockColumns = nullptr;
static std::size_t blockColumnsRoom = 0;

static void BlockScan(BlockWalk& w, NodeRef node, const Word* pMv, const Word* pPv,
                      const std::uint32_t* pScore, std::uint32_t depth, std::uint32_t above0,
                      std::uint32_t lastBlock0, std::uint32_t level) {
    if (level >= w.levels) Fatal("suffix tree walk deeper than its column storage");
    Word* mv = w.columns + std::size_t{level} * 3 * w.stride;
    Word* pv = mv + w.stride;
    std::uint32_t* score = pv + w.stride;
    const std::uint32_t bc = w.shape.blockCount;
    for (NodeRef q = node; q != NullNode; q = NodeNext(q)) {
        // Blocks beyond the last active one are set up by the step that activates them.
        const std::size_t used = (std::size_t{lastBlock0} + 1) * sizeof(Word);
        std::memcpy(mv, pMv, used);
        std::memcpy(pv, pPv, used);
        std::memcpy(score, pScore, used);
        std::uint32_t lastBlock = lastBlock0, above = above0;
        const NodeRef child = ChildOf(q);
        const std::uint32_t last = child != NullNode ? NodeStart(child) - 1 : w.n;
        std::uint32_t at = depth;
        std::uint32_t j = NodeStart(q);
        const std::uint32_t first = j;
        bool stopped = false;
        for (; j <= last; ++j, ++at) {
            const unsigned char c = w.t[j - 1];
            if (lastBlock == 0 && score[0] == 32 && !w.s[c]) {  // block 0 still at its start
                stopped = true;
                break;
            }
            BlockColumn(w.peq, c, pv, mv, score, lastBlock, above, at, 1, w.shape);
            if (lastBlock == bc && score[bc] <= w.k) ReportPoint(child, last, j);
            if (PastReach(at, score[lastBlock], w.m, w.k)) {
                ++j;
                stopped = true;
                break;
            }
        }
        const std::uint32_t stepped = j - first;
        w.nodeDepths += stepped ? stepped : 1;
        if (stopped) {
            w.stops += 1;
            w.depths += at;
        } else if (child != NullNode) {
            BlockScan(w, child, mv, pv, score, at, above, lastBlock, level + 1);
        }
    }
}

void MScanSuffixTreeUnstricted(NodeRef node, const Word* Mv_, const Word* Pv_,
                               const std::uint32_t* Score_, std::uint32_t depth,
                               std::uint32_t aboveDepth, std::uint32_t lastBlock) {
    // A path is abandoned by depth m + 2k + 1 at the latest (the score is never negative),
    // so no walk holds more columns than that.
    const std::uint32_t stride = blockCount + 1;
    const std::uint64_t levels = std::uint64_t{m} + 2 * std::uint64_t{k} + 2;
    const std::size_t words = static_cast<std::size_t>(levels) * 3 * stride;
    if (words > blockColumnsRoom) {
        std::free(blockColumns);
        blockColumns = static_cast<Word*>(xmalloc(words * sizeof(Word)));
        blockColumnsRoom = words;
    }
    BlockWalk w{reinterpret_cast<const unsigned char*>(text),
                Peq,
                S,
                BlockShape{blockCount, lastBlockLength, twopowmpos, k},
                m,
                k,
                n,
                stride,
                static_cast<std::uint32_t>(levels),
                blockColumns,
                0,
                0,
                0};
    BlockScan(w, node, Mv_, Pv_, Score_, depth, aboveDepth, lastBlock, 0);
    sumstops += w.stops;
    sumdepths += w.depths;
    sumnodedepths += w.nodeDepths;
}


std::uint32_t MSearchSuffixTree() {
    sumdepths = sumstops = sumnodedepths = 0;
    MatchList->count = 0;
    if (m <= 32) {
        twopowmminusone = Word{1} << (m - 1);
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

// ---- Automaton walk --------------------------------------------------------------------

struct AutomatonWalk {
    const unsigned char* t;
    const unsigned char* s;
    AutomatonShape shape;
    Word g, m3, first, full;  // G, M3, zerofirst, zerolast
    std::uint32_t reach;      // m + k: the longest match
    std::uint32_t n;
};

static void AutomatonScan(const AutomatonWalk& w, NodeRef node, Word D0, Word mask0,
                          std::uint32_t depth) {
    const Word din = w.shape.Din;
    for (NodeRef q = node; q != NullNode; q = NodeNext(q)) {
        const NodeRef child = ChildOf(q);
        const std::uint32_t last = child != NullNode ? NodeStart(child) - 1 : w.n;
        Word d = D0, mask = mask0;
        const bool full = (mask & w.full) != 0;  // diagonal 0 closed: taken at node entry
        std::uint32_t Dp = depth;
        bool stopped = false;
        for (std::uint32_t j = NodeStart(q); j <= last; ++j, ++Dp) {
            const unsigned char c = w.t[j - 1];
            if (d == din && (full || !w.s[c])) {
                stopped = true;
                break;
            }
            d = NStep(d, B[c], mask, w.shape);
            if ((d & w.g) == 0) {
                d |= w.m3;
                if (j != w.n) ReportPoint(child, last, j);  // the online scan stops before n
            }
            if (!full) mask |= mask + w.first;
            if (Dp > w.reach) {
                stopped = true;
                break;
            }
        }
        if (!stopped && child != NullNode) AutomatonScan(w, child, d, mask, Dp);
    }
}

void NScanSuffixTree(NodeRef node, Word D_, Word mask, std::uint32_t depth) {
    const AutomatonWalk w{reinterpret_cast<const unsigned char*>(text),
                          S,
                          AutomatonShape{M1, M2, Din, k + 2, k + 3},
                          G,
                          M3,
                          zerofirst,
                          zerolast,
                          m + k,
                          n};
    AutomatonScan(w, node, D_, mask, depth);
}

std::uint32_t NSearchSuffixTree() {
    MatchList->count = 0;
    zerolast = Word{1} << ((k + 2) * (m - k) - 2);
    zerofirst = Word{1} << ((k + 2) * (m - k - 1));
    NScanSuffixTree(ChildOf(root), Din, 0, 1);
    if (print) PrintMatchList(MatchList);
    return MatchList->count;
}

// ---- Dynamic-programming walk ----------------------------------------------------------

struct DPWalk {
    const unsigned char* t;
    const unsigned char* pat;
    const unsigned char* s;
    std::uint32_t m, k, n;
    std::uint32_t stride;  // m + 1 rows
    std::uint32_t levels;
    std::int32_t* columns;
};

static std::int32_t* dpColumns = nullptr;
static std::size_t dpColumnsRoom = 0;

// The list at node below a parent whose column (rows 0..min(lastActive0, m) valid) is col
// and whose path has read0 characters. The first step of each label reads the parent's
// column and writes this level's; the following steps run in place.
static void DPScan(const DPWalk& w, NodeRef node, const std::int32_t* col, std::int32_t lastActive0,
                   std::int32_t read0, std::uint32_t level) {
    if (level >= w.levels) Fatal("suffix tree walk deeper than its column storage");
    std::int32_t* cur = w.columns + std::size_t{level} * w.stride;
    const std::int64_t reach = std::int64_t{w.m} + w.k;
    const std::int32_t mm = static_cast<std::int32_t>(w.m);
    for (NodeRef q = node; q != NullNode; q = NodeNext(q)) {
        const NodeRef child = ChildOf(q);
        const std::uint32_t last = child != NullNode ? NodeStart(child) - 1 : w.n;
        const std::int32_t* old = col;
        std::int32_t lastActive = lastActive0, read = read0;
        bool stopped = false;
        for (std::uint32_t j = NodeStart(q); j <= last; ++j) {
            const unsigned char c = w.t[j - 1];
            if (read == 0 && !w.s[c]) {
                stopped = true;
                break;
            }
            bool alive;
            lastActive = DPColumn(old, cur, read + 1, c, w.pat, w.m, w.k, lastActive, alive);
            old = cur;
            if (lastActive >= mm && static_cast<std::uint32_t>(cur[mm]) <= w.k)
                ReportPoint(child, last, j);
            ++read;
            const std::int32_t v = lastActive < mm ? cur[lastActive] : cur[mm];
            // Past the longest match; or every row (row 0 = read included) above k: values
            // never fall along a diagonal, so no extension comes back within k.
            if (std::int64_t{read} - 1 + v - w.k > reach ||
                (!alive && static_cast<std::uint32_t>(read) > w.k)) {
                stopped = true;
                break;
            }
        }
        if (!stopped && child != NullNode) DPScan(w, child, old, lastActive, read, level + 1);
    }
}

void DPScanSuffixTree(NodeRef node, const std::int32_t* col, std::int32_t lastActive,
                      std::int32_t read, const char* pat) {
    const std::uint32_t stride = m + 1;
    const std::uint64_t levels = std::uint64_t{m} + 2 * std::uint64_t{k} + 3;
    const std::size_t words = static_cast<std::size_t>(levels) * stride;
    if (words > dpColumnsRoom) {
        std::free(dpColumns);
        dpColumns = static_cast<std::int32_t*>(xmalloc(words * sizeof(std::int32_t)));
        dpColumnsRoom = words;
    }
    const DPWalk w{reinterpret_cast<const unsigned char*>(text),
                   reinterpret_cast<const unsigned char*>(pat),
                   S,
                   m,
                   k,
                   n,
                   stride,
                   static_cast<std::uint32_t>(levels),
                   dpColumns};
    DPScan(w, node, col, lastActive, read, 0);
}

std::uint32_t DPSearchST(const char* pat) {
    const std::uint32_t mm = m;
    auto* col = static_cast<std::int32_t*>(xmalloc((std::size_t{mm} + 1) * sizeof(std::int32_t)));
    for (std::uint32_t i = 0; i <= mm; ++i) col[i] = static_cast<std::int32_t>(i);
    FillS(pat, m, k);
    MatchList->count = 0;
    DPScanSuffixTree(ChildOf(root), col, static_cast<std::int32_t>(k) + 1, 0, pat);
    std::free(col);
    if (print) PrintMatchList(MatchList);
    return MatchList->count;
}

void DPPartSearchST(const char*) {}

}  // namespace approxbench
