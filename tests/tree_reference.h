// Reference suffix tree for the tests: a plain transcription of Ukkonen's construction with
// one record per node (the child lists in the order the construction leaves them), and the
// dump and leaf count of a built tree in the same terms.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "suffixtree/suffixtree.h"

namespace reference {

// Suffix links and growing leaf edges let the constructor read the text once from left to right.
// The active point is a node s plus the text range k..p still to be followed below it, and it is
// explicit when k > p. Positions are 1-based, and nodes are indices into rec, so they stay valid
// when the vector grows.
struct PlainSuffixTree {
    struct Rec {
        std::uint32_t start = 0;
        bool internal = true;
        int next = -1, link = -1, child = -1;
    };
    // Borrowed, not copied, so the text must outlive the tree.
    const unsigned char* t;
    std::uint32_t n;
    std::vector<Rec> rec;
    int bottom = -1, root = -1;
    std::uint32_t nodeCount = 0;

    // Position n reads as 256, which no byte can equal, so the last position acts as a unique
    // terminator whatever byte is stored there.
    int Sym(std::uint32_t p) const { return p == n ? 256 : t[p - 1]; }
    std::uint32_t End(int q) const {
        // An edge stores no end. The first child must therefore be the one whose start directly
        // follows this edge in the text; inserting and splitting both preserve that.
        if (rec[q].internal && rec[q].child >= 0) return rec[rec[q].child].start - 1;
        return n;
    }
    int New(bool internal) {
        rec.push_back(Rec{});
        rec.back().internal = internal;
        return static_cast<int>(rec.size()) - 1;
    }
    int gg(int node, int c, std::uint32_t& start, std::uint32_t& end) const {
        start = end = 0;
        if (!rec[node].internal) return -1;
        for (int q = rec[node].child; q >= 0; q = rec[q].next) {
            // Start 0 marks the edge from bottom to root, which matches any symbol and has length
            // one.
            if (rec[q].start == 0 || Sym(rec[q].start) == c) {
                start = rec[q].start;
                end = start == 0 ? 0 : End(q);
                return q;
            }
        }
        return -1;
    }
    void setgg(int node, std::uint32_t start, int child) {
        int first = rec[node].child;
        if (first < 0) {
            rec[node].child = child;
            rec[child].next = -1;
        } else {
            // A new child goes second, never first, because End reads the first child's start.
            // Adding A, B, C gives the order A, C, B.
            rec[child].next = rec[first].next;
            rec[first].next = child;
        }
        rec[child].start = start;
    }
    void setggFirstChild(int node, std::uint32_t start, int child) {
        rec[child].next = rec[node].child;
        rec[node].child = child;
        rec[child].start = start;
    }
    void cleargg(int node, int c) {
        int first = rec[node].child;
        if (first < 0) return;
        auto begins = [&](int q) { return rec[q].start == 0 || Sym(rec[q].start) == c; };
        if (begins(first)) {
            rec[node].child = rec[first].next;
            return;
        }
        for (int prev = first, q = rec[first].next; q >= 0; prev = q, q = rec[q].next) {
            if (begins(q)) {
                rec[prev].next = rec[q].next;
                return;
            }
        }
    }
    bool test_and_split(int s, std::uint32_t k, std::uint32_t p, int tc, int& r) {
        r = s;
        std::uint32_t k1, p1;
        if (k <= p) {
            int q = gg(s, Sym(k), k1, p1);
            if (q < 0 || k1 == 0) return false;
            if (Sym(k1 + (p - k) + 1) == tc) return true;
            r = New(true);
            ++nodeCount;
            // Must be read before cleargg unlinks q. If q was first, the split node has to take
            // over that place with the same start, or the end of s's own edge would change.
            const bool wasFirst = rec[s].child == q;
            cleargg(s, Sym(k));
            if (wasFirst)
                setggFirstChild(s, k1, r);
            else
                setgg(s, k1, r);
            // The old child keeps its subtree and only its start moves. With k1 = 1 and k = p = 2,
            // the new node covers position 1 and q now starts at 2.
            setgg(r, k1 + p - k + 1, q);
            return false;
        }
        return gg(s, tc, k1, p1) >= 0;
    }
    std::uint32_t canonize(int s, std::uint32_t k, std::uint32_t p, int& sOut) const {
        sOut = s;
        if (p < k) return k;
        std::uint32_t k1, p1;
        int q = gg(s, Sym(k), k1, p1);
        if (q < 0) return k;
        // Whole edges are skipped by length alone, comparing only first symbols, since the range
        // is known to be in the tree. The 64-bit operands keep the subtraction from wrapping.
        while (std::int64_t{p1} - k1 <= std::int64_t{p} - k) {
            k += p1 - k1 + 1;
            sOut = q;
            // Stops before Sym(k) could read past the text when p is n.
            if (k > p) break;
            q = gg(q, Sym(k), k1, p1);
            if (q < 0) break;
        }
        return k;
    }
    std::uint32_t update(int& s, std::uint32_t k, std::uint32_t i) {
        int oldr = root, r;
        bool endPoint = test_and_split(s, k, i - 1, Sym(i), r);
        while (!endPoint) {
            int leaf = New(false);
            ++nodeCount;
            setgg(r, i, leaf);
            // The node split in the previous round gets its suffix link now, once the node for the
            // next shorter suffix is known.
            if (oldr != root) rec[oldr].link = r;
            oldr = r;
            if (rec[s].link < 0) break;
            k = canonize(rec[s].link, k, i - 1, s);
            endPoint = test_and_split(s, k, i - 1, Sym(i), r);
        }
        // The last split node has no later round to set its link, so it is set to the end point
        // here.
        if (oldr != root) rec[oldr].link = s;
        return k;
    }
    PlainSuffixTree(const char* text, std::uint32_t length)
        : t(reinterpret_cast<const unsigned char*>(text)), n(length) {
        bottom = New(true);
        root = New(true);
        // Counts the root but not bottom.
        nodeCount = 1;
        rec[root].link = bottom;
        setgg(bottom, 0, root);
        int s = root;
        std::uint32_t k = 1;
        for (std::uint32_t i = 1; i <= n; ++i) {
            k = update(s, k, i);
            k = canonize(s, k, i, s);
        }
    }
    // Prints node and its following siblings, so the call starts from a child list. For a
    // three-byte text beginning "aa", the list under the root gives "(1: 2 3) 3".
    std::string Dump(int node) const {
        std::string out;
        for (int q = node; q >= 0; q = rec[q].next) {
            if (!out.empty()) out += ' ';
            if (rec[q].internal)
                out += '(' + std::to_string(rec[q].start) + ": " + Dump(rec[q].child) + ')';
            else
                out += std::to_string(rec[q].start);
        }
        return out;
    }
    // The depth histogram by the walk: each label adds one point per depth up to 999.
    std::vector<std::uint32_t> Nodes() const {
        std::vector<std::uint32_t> h(1000, 0);
        std::vector<std::pair<int, std::uint32_t>> stack{{rec[root].child, 1}};
        while (!stack.empty()) {
            auto [q, depth] = stack.back();
            stack.pop_back();
            for (; q >= 0; q = rec[q].next) {
                std::uint32_t d = depth;
                for (std::uint32_t j = rec[q].start; j <= End(q) && d <= 999; ++j) ++h[d++];
                // A subtree is entered only while its first depth still fits the table; the stack
                // carries that depth along.
                if (rec[q].internal && d <= 999) stack.push_back({rec[q].child, d});
            }
        }
        return h;
    }
};

// The built tree's list at node in the format of PlainSuffixTree::Dump.
inline std::string Dump(approxbench::NodeRef node) {
    using namespace approxbench;
    std::string out;
    for (NodeRef q = node; q != NullNode; q = NodeNext(q)) {
        if (!out.empty()) out += ' ';
        if (IsInternal(q))
            out += '(' + std::to_string(NodeStart(q)) + ": " + Dump(ChildOf(q)) + ')';
        else
            out += std::to_string(NodeStart(q));
    }
    return out;
}

// Counts leaves in the sibling list starting at node and in everything below it; NullNode gives 0.
// The explicit stack keeps deep trees from using up the call stack.
inline std::uint32_t CountLeaves(approxbench::NodeRef node) {
    using namespace approxbench;
    std::uint32_t leaves = 0;
    std::vector<NodeRef> stack{node};
    while (!stack.empty()) {
        NodeRef q = stack.back();
        stack.pop_back();
        for (; q != NullNode; q = NodeNext(q)) {
            if (IsInternal(q))
                stack.push_back(ChildOf(q));
            else
                ++leaves;
        }
    }
    return leaves;
}

}  // namespace reference
