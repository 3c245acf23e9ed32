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

template <class Walker>
__attribute__((target("popcnt"), flatten)) void WalkCactusPopcnt(CactusNav& nav, Walker& w) {
    Walk<CactusNav, Walker>(nav, w);
}
template <class Walker>
__attribute__((flatten)) void WalkCactusPortable(CactusNav& nav, Walker& w) {
    Walk<CactusNav, Walker>(nav, w);
}

}  // namespace

template <class Walker>
void Walk(CactusNav& nav, Walker& w) {
    if constexpr (requires { w.exactCutOff; }) w.exactCutOff = true;
    if constexpr (requires { w.banded; }) w.banded = true;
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
