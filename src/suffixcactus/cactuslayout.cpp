// The suffix cactus laid out for its walk (CactusEntry): the walk lists an entry's children
// through the sibling ring, reading the sibling link and the depth of every child and the
// first character of its descent. In the three arrays those are four loads from four places
// (sibling, depth, suffix, text), each a cache miss once the index outgrows the cache; in the
// record they are one line, and the descent's first characters beside them spare the text
// until a path runs deeper.
#include <cstdlib>
#include <cstring>

#include "index/arrays.h"
#include "suffixcactus/suffixcactus.h"

namespace approxbench {

CactusEntry* CactusWalk = nullptr;
CactusTopNode* CactusTop = nullptr;
std::uint32_t CactusTopDepth = 0;
bool CactusTopAligned = false;
std::uint32_t cactusTopNodes = 0;

// The top trie. The nodes of depth 1..q arise in suffix order, each at the first entry whose
// suffix begins with its string: entry i (common prefix h with entry i - 1) opens the nodes of
// depths h + 1 .. q of its suffix, in preorder. Their children are then laid out in blocks:
// a node's children side by side, the blocks breadth first.
static void BuildCactusTop() {
    std::free(CactusTop);
    CactusTop = nullptr;
    CactusTopDepth = 0;
    CactusTopAligned = false;
    const std::uint32_t nn = n;
    const std::uint32_t room =
        cactusTopNodes ? cactusTopNodes : nn / sizeof(CactusTopNode) * CactusTopBytesPerPosition;
    // The deepest q whose nodes (the distinct substrings of lengths 1..q, and the root) fit.
    std::uint64_t count = 1;
    std::uint32_t q = 0;
    while (q < CactusTopDepthLimit && count + Nodes[q + 1] <= room && Nodes[q + 1] != 0) {
        count += Nodes[q + 1];
        ++q;
    }
    if (q == 0) return;
    const std::uint32_t* sa = SuffixCactus;
    const std::uint8_t* dc = DepthCactus;
    const std::uint32_t* sib = SiblingCactus;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const auto total = static_cast<std::uint32_t>(count);

    // Pass 1: the nodes in preorder with their parents.
    std::uint32_t* parent = static_cast<std::uint32_t*>(xmalloc(std::size_t{total} * 4));
    std::uint32_t* kids = static_cast<std::uint32_t*>(xcalloc(total, 4));
    CactusTopNode* pre = static_cast<CactusTopNode*>(xmalloc(std::size_t{total} * sizeof(CactusTopNode)));
    std::uint32_t open[256];
    open[0] = 0;
    pre[0] = CactusTopNode{0, 0, 0, 0, 0, 0};
    parent[0] = 0;
    std::uint32_t made = 1;
    for (std::uint32_t i = 0; i < nn; ++i) {
        const std::uint32_t h = dc[i];
        const std::uint32_t len = nn - sa[i];
        const std::uint32_t top = len < q ? len : q;
        for (std::uint32_t d = h + 1; d <= top; ++d) {
            if (made == total) Fatal("suffix cactus: more top nodes than distinct substrings");
            const std::uint32_t u = made++;
            // The node's character is the last of the text when the suffix ends there.
            const std::uint8_t atEnd = d == len ? CactusTopAtEnd : 0;
            pre[u] = CactusTopNode{i, 0, 0, 0, t[sa[i] + d - 1],
                                   static_cast<std::uint8_t>(d | atEnd)};
            parent[u] = open[d - 1];
            ++kids[open[d - 1]];
            open[d] = u;
        }
    }
    // Pass 2: the blocks in breadth-first order, the children of the nodes at slots 0, 1, 2,
    // ... in turn, so that the blocks of a node's children lie side by side: its
    // grandchildren are one run of slots. The children of a node in preorder are in
    // character order. A block that fits in a cache line starts where it does not cross one
    // (the nodes are 16 bytes: four a line, node 0 at a line's start), so that listing a
    // node's children costs one line, when those gaps still leave the nodes within the room.
    std::uint32_t* first = static_cast<std::uint32_t*>(xmalloc((std::size_t{made} + 1) * 4));
    first[0] = 0;
    for (std::uint32_t u = 0; u < made; ++u) first[u + 1] = first[u] + kids[u];
    std::uint32_t* child = static_cast<std::uint32_t*>(xmalloc(std::size_t{made} * 4));
    std::uint32_t* filled = static_cast<std::uint32_t*>(xcalloc(made, 4));
    for (std::uint32_t v = 1; v < made; ++v) child[first[parent[v]] + filled[parent[v]]++] = v;
    std::uint32_t* order = filled;  // the nodes breadth first (the counts are no longer needed)
    order[0] = 0;
    for (std::uint32_t h = 0, tail = 1; h < made; ++h)
        for (std::uint32_t x = first[order[h]]; x < first[order[h] + 1]; ++x) order[tail++] = child[x];
    constexpr std::uint32_t PerLine = 64 / sizeof(CactusTopNode);
    const auto Place = [](std::uint64_t at, std::uint32_t size) {
        return size <= PerLine && at % PerLine + size > PerLine ? (at + PerLine - 1) / PerLine * PerLine
                                                                : at;
    };
    std::uint64_t padded = 1;
    for (std::uint32_t h = 0; h < made; ++h) padded = Place(padded, kids[order[h]]) + kids[order[h]];
    const bool align = padded <= room;
    std::uint32_t* below = parent;  // each node's first child's slot (the parents are no longer needed)
    std::uint32_t* pos = static_cast<std::uint32_t*>(xmalloc(std::size_t{made} * 4));
    pos[0] = 0;
    std::uint64_t next = 1;
    for (std::uint32_t h = 0; h < made; ++h) {
        const std::uint32_t u = order[h];
        if (align) next = Place(next, kids[u]);
        below[u] = static_cast<std::uint32_t>(next);
        for (std::uint32_t x = 0; x < kids[u]; ++x) pos[child[first[u] + x]] = below[u] + x;
        next += kids[u];
    }
    CactusTop = static_cast<CactusTopNode*>(NewIndexArray(std::size_t{room} * sizeof(CactusTopNode)));
    for (std::uint32_t u = 0; u < made; ++u) {
        CactusTopNode node = pre[u];
        const std::uint32_t d = node.depth & ~CactusTopAtEnd;
        node.firstChild = below[u];
        node.children = static_cast<std::uint16_t>(kids[u]);
        // Two levels above the last depth or more: where the grandchildren begin.
        if (d + 2 <= q) node.grandChildren = kids[u] ? below[child[first[u]]] : below[u];
        // At the last depth: the node's entries, which end where the next node in preorder
        // (of that depth or less) begins, and the entry's ring from its first child of that
        // depth or more.
        if (d == q) {
            node.span = (u + 1 < made ? pre[u + 1].entry : nn) - node.entry;
            const std::uint32_t b = node.entry;
            std::int32_t last = -1;
            for (std::uint32_t r = b + 1; r < nn;) {
                const std::uint32_t j = sib[r] - 1;
                if (j <= b || static_cast<std::int32_t>(dc[j]) <= last) break;
                if (dc[j] >= q) {
                    node.ring = r;
                    break;
                }
                last = dc[j];
                r = j;
            }
        }
        CactusTop[pos[u]] = node;
    }
    std::free(parent);
    std::free(kids);
    std::free(pre);
    std::free(first);
    std::free(child);
    std::free(filled);
    std::free(pos);
    CactusTopDepth = q;
    CactusTopAligned = align;
}

void LayOutSuffixCactus() {
    std::free(CactusWalk);
    const std::uint32_t nn = n;
    CactusWalk = static_cast<CactusEntry*>(NewIndexArray(std::size_t{nn} * sizeof(CactusEntry)));
    const std::uint32_t* sa = SuffixCactus;
    const std::uint8_t* dc = DepthCactus;
    const std::uint32_t* sib = SiblingCactus;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    // The descent of entry i starts at a random place of the text: fetched some entries ahead.
    constexpr std::uint32_t Ahead = 16;
    for (std::uint32_t i = 0; i < nn; ++i) {
        if (i + Ahead < nn) __builtin_prefetch(t + sa[i + Ahead] + dc[i + Ahead]);
        CactusEntry& e = CactusWalk[i];
        e.suffix = sa[i];
        e.sibling = sib[i];
        e.depth = dc[i];
        const std::uint32_t from = sa[i] + dc[i];
        const std::uint32_t left = from < nn ? nn - from : 0;
        const std::uint32_t count = left < CactusEntryChars ? left : CactusEntryChars;
        std::memset(e.chars, 0, CactusEntryChars);
        std::memcpy(e.chars, t + from, count);
    }
    BuildCactusTop();
}

}  // namespace approxbench
