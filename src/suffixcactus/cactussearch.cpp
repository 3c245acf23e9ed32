// Depth-first searches of the suffix cactus: Myers' bit-vector column in one word or in
// blocks, the diagonal automaton, and the dynamic-programming column with Ukkonen's cut-off,
// carried down every distinct path of the cactus.
//
// Reference: J. Kärkkäinen, Suffix cactus: a cross between suffix tree and suffix array,
// CPM 1995; the column steps are those of the online matchers (online.h).
//
// The walk: entry b's branch is read from depth DepthCactus[b] (the columns above it were
// computed on its parent's path) at offset SuffixCactus[b] + DepthCactus[b], one column per
// character, until the step refuses the character or the pattern can no longer match
// (reach = the depth of that character). Then the children of b that leave its path above
// reach are pushed through the sibling ring in order of increasing depth, and the deepest
// is popped first: entries are visited in suffix order, and each resumed column is still the
// one of the parent's path, since everything walked in between lies deeper.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "online/online.h"
#include "online/walkers.h"
#include "suffixcactus/suffixcactus.h"

namespace approxbench {

void ShowMatchesFromCactus(std::uint32_t entry, std::uint32_t depth, std::uint32_t bound) {
    const std::uint32_t* sa = SuffixCactus;
    const std::uint8_t* dc = DepthCactus;
    const std::uint32_t nn = n;
    MatchBuffer* list = MatchList;
    Append(list, sa[entry] + depth);
    for (std::uint32_t i = entry + 1; i < nn && dc[i] >= depth; ++i)
        if (sa[i] + depth <= bound) Append(list, sa[i] + depth);
}

namespace {

// The walk shared by the four searches, for the column walker w (online/walkers.h), whose
// column 0 holds the column of the empty path.
template <class Walker>
void WalkCactus(Walker& w) {
    const std::uint32_t nn = n;
    const std::uint32_t* sa = SuffixCactus;
    const std::uint8_t* dc = DepthCactus;
    const std::uint32_t* sib = SiblingCactus;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    // A walker that does not report the sentinel stops its lists before it, too.
    const std::uint32_t lastPos = nn - 1;
    const std::uint32_t bound = Walker::ReportsSentinel ? nn : lastPos;
    WalkStack<CactusStackNode> stack;
    std::uint32_t b = 0;
    for (;;) {
        // Descent along entry b's branch.
        std::uint32_t d = dc[b];
        std::uint32_t p = sa[b] + d;
        std::uint32_t reach = d;
        while (p < nn) {
            const unsigned char c = t[p];
            reach = d + 1;
            if (!w.Accepts(d, c)) break;
            const unsigned r = w.Step(d, c);
            if ((r & WalkMatch) && (Walker::ReportsSentinel || p != lastPos))
                ShowMatchesFromCactus(b, d + 1, bound);
            if (!(r & WalkGoOn)) break;
            ++p;
            ++d;
        }
        // Children that leave b's path above reach, in order of increasing depth.
        std::int32_t last = -1;
        for (std::uint32_t i = b + 1; i < nn;) {
            const std::uint32_t j = sib[i] - 1;
            if (j <= b || dc[j] >= reach || static_cast<std::int32_t>(dc[j]) <= last) break;
            stack.Push(CactusStackNode{j});
            // The first character of j's descent: random loads, overlapped across the
            // children instead of each waiting when its descent starts.
            __builtin_prefetch(t + sa[j] + dc[j]);
            last = dc[j];
            i = j;
        }
        if (stack.count == 0) break;
        b = stack.Pop().entry;
    }
}

}  // namespace

// ---- Entry points --------------------------------------------------------------------------

void MScanSuffixCactus() {
    OneWordWalker w;
    w.Start(0, 0, AllOnes >> (32 - m), m);
    WalkCactus(w);
}

void MScanSuffixCactusUnstricted() {
    BlockWalker w;
    w.Start(0, Mv, Pv, Score, 0, InitialLastBlock(k, blockCount));
    WalkCactus(w);
}

std::uint32_t MSearchSuffixCactus() {
    SetLastRowBit();
    MatchList->count = 0;
    if (m > 32) {
        MPreCompUnstricted(pattern);
        MScanSuffixCactusUnstricted();
    } else {
        MScanSuffixCactus();
    }
    if (print) PrintMatchList(MatchList);
    return MatchList->count;
}

void NScanSuffixCactus() {
    AutomatonWalker w;
    w.Start(0, Din, 0);
    WalkCactus(w);
}

std::uint32_t NSearchSuffixCactus() {
    SetDiagonalZeroMasks();
    MatchList->count = 0;
    NScanSuffixCactus();
    if (print) PrintMatchList(MatchList);
    return MatchList->count;
}

void DPScanSuffixCactus(const char* pat) {
    const std::uint32_t rows = (k + 1 < m ? k + 1 : m) + 1;  // the rows the first column reads
    auto* first = static_cast<std::int32_t*>(xmalloc(std::size_t{rows} * sizeof(std::int32_t)));
    for (std::uint32_t i = 0; i < rows; ++i) first[i] = static_cast<std::int32_t>(i);
    DPWalker w(pat);
    w.Start(0, first, static_cast<std::int32_t>(k) + 1);
    std::free(first);
    WalkCactus(w);
}

std::uint32_t DPSearchSC(const char* pat) {
    FillS(pat, m, k);
    MatchList->count = 0;
    DPScanSuffixCactus(pat);
    if (print) PrintMatchList(MatchList);
    return MatchList->count;
}

void DPPartSearchSC(const char*) {}

}  // namespace approxbench
