// The suffix cactus as a navigation of the index walk (index/walk.h).
//
// An entry is a branch b of the cactus: suffix SuffixCactus[b] from depth DepthCactus[b] (the
// columns above it were computed on its parent's path) down to its end, read from its record
// in CactusWalk (the first CactusEntryChars characters) and then from the text at
// SuffixCactus[b] + DepthCactus[b] + CactusEntryChars. Once the descent ends (reach = the depth of the last
// character considered), the children of b that leave its path above reach are pushed through
// the sibling ring in order of increasing depth, and the deepest is popped first: entries are
// visited in suffix order, and each resumed column is still the one of the parent's path,
// since everything walked in between lies deeper.
//
// The first CactusTopDepth levels are walked in the top trie instead (CactusTop): a node is
// one character, its children side by side, visited in the same order as the cactus visits
// those points (suffix order is the trie's preorder), each reporting what the cactus reports
// there (the entries of its range). A node of the last top depth hands its point over to the
// cactus: its first entry's descent goes on from that depth, and of that entry's children
// only those leaving at that depth or below are listed (from the ring position the node
// keeps), as the shallower ones are nodes of the trie. The searches run the cactus's own
// schedule of this walk (Walk(CactusNav&, w), cactussearch.cpp), which steps the children of
// a top node where it lists them; the entries and the lists are the same.
#pragma once

#include <cstdint>

#include "index/walk.h"
#include "suffixcactus/suffixcactus.h"

namespace approxbench {

struct CactusNav {
    static constexpr bool Statistics = false;  // the cactus walks print no counts
    static constexpr std::uint32_t TopBit = 0x80000000u;  // an entry that is a top node
    static constexpr std::uint32_t NoRing = ~std::uint32_t{0};
    static constexpr std::uint32_t SpanAhead = 64;  // entries fetched ahead at a top leaf
    static constexpr std::uint32_t GrandAhead = 16;  // top nodes fetched two levels ahead

    // A top node (TopBit | its index in CactusTop), or a cactus entry with the depth its
    // descent starts from and where its children's ring starts: 0 for entry + 1, NoRing for
    // none; an entry taken over from a top node of the last depth starts there.
    struct Entry {
        std::uint32_t id;
        std::uint32_t column;
        std::uint32_t ring;
    };

    struct Label {
        const unsigned char* inl;  // characters kept beside the record (a record's first
        std::uint32_t inlLeft;     // ones, or a top node's character), and how many are left
        const unsigned char* t;
        std::uint32_t p;       // the text offset of the current character
        std::uint32_t end;     // one past the last offset of the label
        std::uint32_t b;       // the entry whose suffix the label reads
        std::uint32_t column;  // the depth of the path before the first character
        std::uint32_t nn;
        const CactusTopNode* node;  // the top node, or null
        std::uint32_t ring;

        std::uint32_t Column() const { return column; }
        bool Empty() const { return p >= end; }
        unsigned char Char() const { return inlLeft ? *inl : t[p]; }
        bool AtSentinel() const { return p == nn - 1; }
        // A walker that does not report the sentinel stops its lists before it, too.
        void Report(std::uint32_t d, bool sentinel) const {
            ShowMatchesFromCactus(b, d, sentinel ? nn : nn - 1);
        }
        bool Advance() {
            if (inlLeft) {
                ++inl;
                --inlLeft;
            }
            return ++p < end;
        }
    };

    const CactusEntry* recs = CactusWalk;
    const CactusTopNode* top = CactusTop;
    std::uint32_t q = CactusTopDepth;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    std::uint32_t nn = n;

    bool First(Entry& e) const {
        e = q ? Entry{TopBit, 0, 0} : Entry{0, 0, 0};
        return nn != 0;
    }

    // The entries of a top node of the last depth hold every entry its walk can visit: asked
    // for at once, up to SpanAhead entries, rather than one sibling link after the other
    // (the line of the first record too unless asked for already).
    void FetchSpan(const CactusTopNode* x, bool first) const {
        const std::uint32_t span = x->span < SpanAhead ? x->span : SpanAhead;
        const auto from = reinterpret_cast<std::uintptr_t>(recs + x->entry);
        const auto last = reinterpret_cast<std::uintptr_t>(recs + x->entry + span) - 1;
        for (std::uintptr_t a = (from & ~std::uintptr_t{63}) + (first ? 0 : 64); a <= last; a += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(a));
    }

    // The blocks of the children of x's children (up to GrandAhead nodes), which lie side by
    // side from x's first grandchild on.
    void FetchGrandChildren(const CactusTopNode* x) const {
        const auto from = reinterpret_cast<std::uintptr_t>(top + x->grandChildren);
        const auto last = from + GrandAhead * sizeof(CactusTopNode) - 1;
        for (std::uintptr_t a = from & ~std::uintptr_t{63}; a <= last; a += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(a));
    }

    Label Open(const Entry& e) const {
        if (e.id & TopBit) {
            const CactusTopNode* x = top + (e.id & ~TopBit);
            const std::uint32_t d = x->depth & ~CactusTopAtEnd;
            if (d == 0) return Label{nullptr, 0, t, 0, 0, 0, 0, nn, x, 0};  // the root
            // One character; its offset stands for the text's end or for any other place.
            const std::uint32_t p = (x->depth & CactusTopAtEnd) ? nn - 1 : 0;
            // Its children, read as soon as its character is taken, or its entries.
            if (d < q)
                __builtin_prefetch(top + x->firstChild);
            else
                FetchSpan(x, false);
            return Label{&x->c, 1, t, p, p + 1, x->entry, d - 1, nn, x, 0};
        }
        const CactusEntry* r = recs + e.id;
        const std::uint32_t o = e.column - r->depth;  // characters of the descent passed
        const std::uint32_t left = o < CactusEntryChars ? CactusEntryChars - o : 0;
        return Label{r->chars + (left ? o : 0), left, t, r->suffix + e.column, nn, e.id,
                     e.column, nn, nullptr, e.ring};
    }

    // After a top node's character was taken and its path goes on: its children, the first
    // one on top, or at the last top depth its first entry, which the cactus takes over.
    void PushTopChildren(const CactusTopNode* x, WalkStack<Entry>& stack) const {
        const std::uint32_t d = x->depth & ~CactusTopAtEnd;
        if (d == q) {
            stack.Push(Entry{x->entry, q, x->ring ? x->ring : NoRing});
            return;
        }
        const CactusTopNode* kids = top + x->firstChild;
        for (std::uint32_t c = x->children; c-- > 0;) stack.Push(Entry{TopBit | (x->firstChild + c), 0, 0});
        // What each child reads next: its own children, or at the last depth the records of
        // its first entry.
        if (d + 1 < q) {
            for (std::uint32_t c = 0; c < x->children; ++c) __builtin_prefetch(top + kids[c].firstChild);
        } else {
            for (std::uint32_t c = 0; c < x->children; ++c) __builtin_prefetch(recs + kids[c].entry);
        }
    }

    // After the descent of an entry came to r: its children that leave its path above reach,
    // in order of increasing depth, each one's link and depth from its record, which its own
    // descent reads next. An entry taken over at the last top depth lists only its children
    // below it.
    void PushEntryChildren(const Label& l, const Descent& r, WalkStack<Entry>& stack) const {
        if (l.ring == NoRing) return;
        const std::uint32_t b = l.b, reach = r.reach;
        std::int32_t last = l.ring ? static_cast<std::int32_t>(l.column) - 1 : -1;
        for (std::uint32_t i = l.ring ? l.ring : b + 1; i < nn;) {
            const std::uint32_t j = recs[i].sibling - 1;
            if (j <= b) break;
            const std::uint32_t dj = recs[j].depth;
            if (dj >= reach || static_cast<std::int32_t>(dj) <= last) break;
            stack.Push(Entry{j, dj, 0});
            last = static_cast<std::int32_t>(dj);
            i = j;
        }
    }

    // The entry after the one just popped, when that one has no children to visit first, is
    // the next on the stack: its record is asked for now.
    void FetchNext(const WalkStack<Entry>& stack) const {
        if (!stack.Empty() && !(stack.Top().id & TopBit)) __builtin_prefetch(recs + stack.Top().id);
    }

    bool Next(const Label& l, const Descent& r, WalkStack<Entry>& stack, Entry& e) const {
        if (l.node) {
            if (!r.stopped) PushTopChildren(l.node, stack);
        } else {
            PushEntryChildren(l, r, stack);
        }
        if (stack.Empty()) return false;
        e = stack.Pop();
        FetchNext(stack);
        return true;
    }

    void AddToStatistics() const {}
};

// The cactus's schedule of the walk (cactussearch.cpp): the walk of index/walk.h with the
// exact cut-off of the one-word walker and the banded dynamic-programming column turned on
// (the same positions, fewer entries and less work a column; the cactus walks print no
// statistics), compiled for the popcnt instruction where the processor has it.
template <class Walker>
void Walk(CactusNav& nav, Walker& w);

}  // namespace approxbench
