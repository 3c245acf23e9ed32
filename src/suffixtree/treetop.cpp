// The top trie of the suffix tree (treetop.h), built from the laid-out tree level by level:
// the children of the nodes of one level, each node's in the order of the tree's child list,
// make the next level. So a node's children lie side by side, and so do the children of
// siblings.
#include <algorithm>
#include <cstdlib>

#include "index/arrays.h"
#include "index/stack.h"
#include "suffixtree/treetop.h"

namespace approxbench {

TreeTopNode* TreeTop = nullptr;
TreeTopReport* TreeTopReports = nullptr;
std::uint32_t TreeTopLastLevel = 0;
std::uint32_t TreeTopDepth = 0;
std::uint32_t TreeTopCount = 0;
std::uint32_t treeTopNodes = 0;

// The ChildChars of every internal node below the root, depth first. A node's list is run
// down when it is taken from the stack, asking for its first label characters, and the
// characters are read Lag nodes later, so that the random loads of the text overlap.
static void KeepChildChars() {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    constexpr std::uint32_t Lag = 16;
    NodeRef ring[Lag];
    std::uint32_t held = 0;  // nodes taken, Lag at most of them waiting in the ring
    const auto finish = [t](NodeRef x) {
        std::uint32_t chars = 0, i = 0;
        for (NodeRef c = InternalNode(x).child; c != NullNode && i < TreeChildChars; c = NodeNext(c), ++i)
            chars |= std::uint32_t{t[NodeStart(c) - 1]} << (8 * i);
        InternalNode(x).suffixLink = chars;
    };
    // The internal children of a list pushed last first: the nodes come in the layout's
    // order, which reads the arena forward.
    WalkStack<NodeRef> stack;
    NodeRef inner[257];
    const auto pushInner = [&](NodeRef list) {
        std::uint32_t count = 0, i = 0;
        for (NodeRef c = list; c != NullNode; c = NodeNext(c), ++i) {
            if (i < TreeChildChars) __builtin_prefetch(t + NodeStart(c) - 1);
            if (IsInternal(c)) {
                if (count == 257) Fatal("suffix tree: a node with more children than symbols");
                inner[count++] = c;
            }
        }
        while (count > 0) stack.Push(inner[--count]);
    };
    pushInner(ChildOf(root));
    while (!stack.Empty()) {
        const NodeRef x = stack.Pop();
        pushInner(InternalNode(x).child);
        if (held >= Lag) finish(ring[held % Lag]);
        ring[held++ % Lag] = x;
    }
    for (std::uint32_t i = held > Lag ? held - Lag : 0; i < held; ++i) finish(ring[i % Lag]);
}

// The cache lines from the record `list` to the end of the last list of the subtree below it
// (capped). The layout puts the lists in depth-first order, a few dozen lists at a time, so a
// subtree's lists come after its node's list, mixed with those of its cousins, and the last
// of them is the one reached through the last internal node of each list, down to a list
// without one. On a random DNA text of 2 MB the span, capped at 64 lines, holds about two
// thirds of the subtree's records (the walk only fetches it ahead).
static std::uint16_t SubtreeLines(NodeRef list) {
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(NodeHead(list));
    std::uintptr_t end = from;
    for (;;) {
        NodeRef deeper = NullNode;
        for (NodeRef c = list; c != NullNode; c = NodeNext(c)) {
            end = reinterpret_cast<std::uintptr_t>(NodeHead(c)) + (IsInternal(c) ? 16 : 8);
            if (IsInternal(c)) deeper = c;
        }
        if (deeper == NullNode) break;
        list = InternalNode(deeper).child;
    }
    const std::uintptr_t lines = ((end + 63) >> 6) - (from >> 6);
    return static_cast<std::uint16_t>(lines < 0xffff ? lines : 0xffff);
}

void BuildTreeTop() {
    if (root != NullNode) KeepChildChars();
    std::free(TreeTop);
    std::free(TreeTopReports);
    TreeTop = nullptr;
    TreeTopReports = nullptr;
    TreeTopDepth = TreeTopCount = TreeTopLastLevel = 0;
    if (root == NullNode) return;
    const std::uint32_t nn = n;
    // The room in bytes, for the nodes and the reports of the upper levels.
    const std::uint64_t room = treeTopNodes ? std::uint64_t{treeTopNodes} * sizeof(TreeTopNode)
                                            : std::uint64_t{nn} * TreeTopBytesPerPosition;
    // The deepest q whose points (the distinct substrings of lengths 1..q) and the root fit,
    // with the reports of the levels above q.
    std::uint64_t count = 1, upper = 0;
    std::uint32_t q = 0;
    while (q < TreeTopDepthLimit && Nodes[q + 1] != 0 &&
           (count + Nodes[q + 1]) * sizeof(TreeTopNode) + count * sizeof(TreeTopReport) <= room) {
        upper = count;
        count += Nodes[q + 1];
        ++q;
    }
    if (q == 0) return;
    const auto total = static_cast<std::uint32_t>(count);
    // A block of two to four children that would cross a cache line starts at the next line
    // instead (the nodes are 16 bytes, four a line, node 0 at a line's start), so that
    // listing them reads one line, while the gaps stay within the room.
    constexpr std::uint32_t PerLine = 64 / sizeof(TreeTopNode);
    // A gap above the last depth takes a report too: the slots s keep 16 s + 8 (upper + s -
    // count) within the room.
    const std::uint64_t slots = std::min<std::uint64_t>(
        count + count / 2, (room - upper * sizeof(TreeTopReport) + count * sizeof(TreeTopReport)) /
                               (sizeof(TreeTopNode) + sizeof(TreeTopReport)));
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    TreeTopNode* top = static_cast<TreeTopNode*>(NewIndexArray(static_cast<std::size_t>(slots) * sizeof(TreeTopNode)));
    // While a level is made, `below` holds each node's j; the root stands at the end of a
    // label whose node's first child is the root's.
    top[0] = TreeTopNode{0, ChildOf(root), 0, 0, 0, 0};
    std::uint32_t made = 1;  // slots used
    std::uint32_t real = 1;  // nodes made
    std::uint32_t lastLevel = 0;  // the slot of the first node of depth q
    const auto add = [&](const TreeTopNode& node) {
        if (real == total) Fatal("suffix tree: more top points than distinct substrings");
        if ((node.depth & TreeTopDepthMask) == q && lastLevel == 0) lastLevel = made;
        top[made++] = node;
        ++real;
    };
    // The nodes above the last depth, in order: the levels follow one another (a gap's depth
    // is 0, and it has no children).
    constexpr std::uint32_t Ahead = 8;  // the records of a list asked for this many nodes ahead
    for (std::uint32_t x = 0; x < made && (lastLevel == 0 || x < lastLevel); ++x) {
        if (x + Ahead < made && top[x + Ahead].rest == 0 && top[x + Ahead].child != NullNode)
            __builtin_prefetch(NodeHead(top[x + Ahead].child));
        const TreeTopNode p = top[x];
        const auto d = static_cast<std::uint8_t>((p.depth & TreeTopDepthMask) + 1);
        std::uint32_t first = made;
        if (p.rest != 0) {
            // Inside a label: the next position of the same label.
            const std::uint32_t j = p.below + 1;
            add(TreeTopNode{j, p.child, p.rest - 1, 0, t[j - 1],
                            static_cast<std::uint8_t>(d | (j == nn ? TreeTopAtEnd : 0))});
        } else if (p.child != NullNode) {
            std::uint32_t kids = 0;
            for (NodeRef c = p.child; c != NullNode; c = NodeNext(c)) ++kids;
            const std::uint32_t gap = PerLine - made % PerLine;
            if (kids > 1 && kids <= PerLine && gap < kids && std::uint64_t{made} + gap + (total - real) <= slots) {
                for (std::uint32_t g = 0; g < gap; ++g) top[made++] = TreeTopNode{0, NullNode, 0, 0, 0, 0};
                first = made;
            }
            // At a label's end: the first position of each child's label.
            for (NodeRef c = p.child; c != NullNode; c = NodeNext(c)) {
                const std::uint32_t j = NodeStart(c);
                const NodeRef below = ChildOf(c);
                const std::uint32_t last = below != NullNode ? NodeStart(below) - 1 : nn;
                add(TreeTopNode{j, below, last - j, 0, t[j - 1],
                                static_cast<std::uint8_t>(d | TreeTopLabelStart |
                                                          (j == nn ? TreeTopAtEnd : 0))});
            }
        }
        top[x].below = first;
        top[x].children = static_cast<std::uint16_t>(made - first);
    }
    if (real != total) Fatal("suffix tree: fewer top points than distinct substrings");
    // A node of the last depth that ends an internal node's label keeps the first characters
    // of that node's children instead of its j (the ChildChars of a node it does not name).
    for (std::uint32_t x = lastLevel; x < made; ++x) {
        if (x + Ahead < made && top[x + Ahead].rest == 0 && top[x + Ahead].child != NullNode)
            __builtin_prefetch(t + NodeStart(top[x + Ahead].child) - 1);
        TreeTopNode& p = top[x];
        if (p.child == NullNode) continue;
        p.children = SubtreeLines(p.child);
        if (p.rest != 0) continue;
        std::uint32_t chars = 0, i = 0;
        for (NodeRef c = p.child; c != NullNode && i < TreeChildChars; c = NodeNext(c), ++i)
            chars |= std::uint32_t{t[NodeStart(c) - 1]} << (8 * i);
        p.below = chars;
    }
    // Above the last depth the points move to the reports, their slots of the first
    // grandchildren take their place.
    TreeTopReport* reports = static_cast<TreeTopReport*>(NewIndexArray(std::size_t{lastLevel} * sizeof(TreeTopReport)));
    for (std::uint32_t x = 0; x < lastLevel; ++x) {
        TreeTopNode& p = top[x];
        reports[x] = TreeTopReport{p.child, p.rest};
        p.child = p.children != 0 && (p.depth & TreeTopDepthMask) + 2u <= q ? top[p.below].below : 0;
        p.rest = 0;
    }
    TreeTop = top;
    TreeTopReports = reports;
    TreeTopLastLevel = lastLevel;
    TreeTopDepth = q;
    TreeTopCount = made;
}

}  // namespace approxbench
