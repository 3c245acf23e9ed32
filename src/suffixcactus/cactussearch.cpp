// Depth-first searches of the suffix cactus: Myers' bit-vector column in one word or in
// blocks, the diagonal automaton, and the dynamic-programming column with Ukkonen's cut-off,
// carried down every distinct path of the cactus by the index walk (index/walk.h) over the
// cactus's navigation (suffixcactus/cactuswalk.h).
//
// Reference: J. Kärkkäinen, Suffix cactus: a cross between suffix tree and suffix array,
// CPM 1995; the column steps are those of the online matchers (online.h).
#include <cstdio>
#include <cstdlib>

#include "index/index.h"
#include "suffixcactus/cactuswalk.h"
#include "suffixcactus/suffixcactus.h"

namespace approxbench {

void ShowMatchesFromCactus(std::uint32_t entry, std::uint32_t depth, std::uint32_t bound) {
    const CactusEntry* recs = CactusWalk;
    const std::uint32_t nn = n;
    MatchBuffer* list = MatchList;
    Append(list, recs[entry].suffix + depth);
    for (std::uint32_t i = entry + 1; i < nn && recs[i].depth >= depth; ++i)
        if (recs[i].suffix + depth <= bound) Append(list, recs[i].suffix + depth);
}

namespace {

// The walk of index/walk.h, with the top trie walked the way its nodes are laid out: a node's
// children are stepped where the node lists them (they sit side by side, one character each,
// each from the node's column), and only those that report or go on are pushed, with what
// their step said; most end at their character and never reach the stack. What a pushed
// child reads next is asked for then: its children's block and their children's blocks, or
// its entries' records. A popped node reports, so the lists come in the order of the plain
// walk, and lists its own children or hands its first entry over to the cactus walk. Its
// column is the one its step left unless a sibling stepped after it, in which case the step
// is taken again (its parent's column is still in place: everything walked since lies
// deeper).
template <class Walker>
inline void WalkCactus(CactusNav& nav, Walker& w) {
    if (nav.q == 0) {
        Walk<CactusNav, Walker>(nav, w);
        return;
    }
    const CactusNav local = nav;
    const CactusTopNode* top = local.top;
    const std::uint32_t q = local.q;
    const std::uint32_t bound = Walker::ReportsSentinel ? local.nn : local.nn - 1;
    constexpr unsigned Fresh = 4;  // the node's column is still the one its step left
    struct Pending {
        std::uint32_t node;
        unsigned step;  // WalkMatch and WalkGoOn as its step returned them, and Fresh
    };
    WalkStack<Pending> pending;
    WalkStack<CactusNav::Entry> below;  // the cactus walk below one node of the last depth
    // Steps the children of x (of depth d, its column in place), the last one first, so
    // that the first is on top and its column is the last one made.
    const auto list = [&](const CactusTopNode* x, std::uint32_t d) {
        const CactusTopNode* kids = top + x->firstChild;
        bool fresh = false;  // no step has come after the last child pushed
        for (std::uint32_t c = x->children; c-- > 0;) {
            const CactusTopNode& kid = kids[c];
            if (!w.Accepts(d, kid.c)) continue;
            unsigned r = w.Step(d, kid.c);
            fresh = false;
            // A node marked at the end stands for the text's last position.
            if (!Walker::ReportsSentinel && (kid.depth & CactusTopAtEnd)) r &= ~WalkMatch;
            if (r == 0) continue;
            if (r & WalkGoOn) {
                if (d + 1 == q) {
                    local.FetchSpan(&kid, true);
                } else {
                    __builtin_prefetch(top + kid.firstChild);
                    if (d + 3 <= q)
                        local.FetchGrandChildren(&kid);
                    else  // its first child's first records, where the cactus walk starts
                        __builtin_prefetch(local.recs + kid.entry);
                }
            }
            pending.Push(Pending{x->firstChild + c, r});
            fresh = true;
        }
        if (fresh) {
            Pending firstChild = pending.Pop();
            firstChild.step |= Fresh;
            pending.Push(firstChild);
        }
    };
    list(top, 0);  // the root: the empty path goes on
    while (!pending.Empty()) {
        const Pending p = pending.Pop();
        const CactusTopNode* x = top + p.node;
        const std::uint32_t d = x->depth & ~CactusTopAtEnd;
        if (p.step & WalkMatch) ShowMatchesFromCactus(x->entry, d, bound);
        if (!(p.step & WalkGoOn)) continue;
        if (!(p.step & Fresh)) w.Step(d - 1, x->c);
        if (d < q) {
            list(x, d);
            continue;
        }
        CactusNav::Entry e{x->entry, q, x->ring ? x->ring : CactusNav::NoRing};
        for (;;) {
            CactusNav::Label label = local.Open(e);
            const Descent r = Descend(w, label);
            local.PushEntryChildren(label, r, below);
            if (below.Empty()) break;
            e = below.Pop();
            local.FetchNext(below);
        }
    }
}

template <class Walker>
__attribute__((target("popcnt"), flatten)) void WalkCactusPopcnt(CactusNav& nav, Walker& w) {
    WalkCactus(nav, w);
}
template <class Walker>
__attribute__((flatten)) void WalkCactusPortable(CactusNav& nav, Walker& w) {
    WalkCactus(nav, w);
}

}  // namespace

template <class Walker>
void Walk(CactusNav& nav, Walker& w) {
    TightenBounds(w);
    static const bool popcnt = __builtin_cpu_supports("popcnt");
    if (popcnt)
        WalkCactusPopcnt(nav, w);
    else
        WalkCactusPortable(nav, w);
}

template void Walk<OneWordWalker>(CactusNav&, OneWordWalker&);
template void Walk<BlockWalker>(CactusNav&, BlockWalker&);
template void Walk<AutomatonWalker>(CactusNav&, AutomatonWalker&);
template void Walk<DPWalker>(CactusNav&, DPWalker&);

std::uint32_t MSearchSuffixCactus() { return BitVectorIndexSearch<CactusNav>(); }

std::uint32_t NSearchSuffixCactus() { return AutomatonIndexSearch<CactusNav>(); }

std::uint32_t DPSearchSC(const char* pat) { return DPIndexSearch<CactusNav>(pat); }

void DPPartSearchSC(const char*) {}

}  // namespace approxbench
