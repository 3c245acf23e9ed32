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

// The stack of entries still to walk: contiguous, doubled when full.
struct CactusStack {
    CactusStackNode* items;
    std::uint32_t count;
    std::uint32_t capacity;

    explicit CactusStack(std::uint32_t initial)
        : items(static_cast<CactusStackNode*>(xmalloc(std::size_t{initial} * sizeof(CactusStackNode)))),
          count(0), capacity(initial) {}
    ~CactusStack() { std::free(items); }
    CactusStack(const CactusStack&) = delete;
    CactusStack& operator=(const CactusStack&) = delete;

    void Push(std::uint32_t entry) {
        if (count == capacity) {
            capacity *= 2;
            items = static_cast<CactusStackNode*>(
                xrealloc(items, std::size_t{capacity} * sizeof(CactusStackNode)));
        }
        items[count++].entry = entry;
    }
};

// The walk shared by the four searches. Walker::Step(b, d, c, p) advances column d into
// column d + 1 by character c (at 0-based text offset p on entry b's suffix), reports a
// match, and returns false when the descent ends at this character.
template <class Walker>
void WalkCactus(Walker& w) {
    const std::uint32_t nn = n;
    const std::uint32_t* sa = SuffixCactus;
    const std::uint8_t* dc = DepthCactus;
    const std::uint32_t* sib = SiblingCactus;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    CactusStack stack(2 * (m + k) + 16);
    std::uint32_t b = 0;
    for (;;) {
        // Descent along entry b's branch.
        std::uint32_t d = dc[b];
        std::uint32_t p = sa[b] + d;
        std::uint32_t reach = d;
        while (p < nn) {
            reach = d + 1;
            if (!w.Step(b, d, t[p], p)) break;
            ++p;
            ++d;
        }
        // Children that leave b's path above reach, in order of increasing depth.
        std::int32_t last = -1;
        for (std::uint32_t i = b + 1; i < nn;) {
            const std::uint32_t j = sib[i] - 1;
            if (j <= b || dc[j] >= reach || static_cast<std::int32_t>(dc[j]) <= last) break;
            stack.Push(j);
            last = dc[j];
            i = j;
        }
        if (stack.count == 0) break;
        b = stack.items[--stack.count].entry;
    }
}

// ---- One-word bit-vector walk --------------------------------------------------------------

struct OneWordWalker {
    CactusColumn* col;
    const Word* peq;
    const unsigned char* s;
    Word last;
    Word rows;                    // the low m bits: the deltas of rows 1..m
    std::uint32_t m, k, lastPos;  // lastPos: offset of the text's last position (n - 1)

    bool Step(std::uint32_t b, std::uint32_t d, unsigned char c, std::uint32_t p) {
        const CactusColumn& o = col[d];
        if (o.score == m && !s[c]) return false;
        CactusColumn& nw = col[d + 1];
        Word pv = o.pv, mv = o.mv;
        std::uint32_t score = o.score;
        MStep(peq[c], pv, mv, score, last, 1);
        nw.pv = pv;
        nw.mv = mv;
        nw.score = score;
        // A match ending at the text's last position (the sentinel) is not reported.
        if (score <= k && p != lastPos) ShowMatchesFromCactus(b, d + 1, lastPos);
        if (score - k + (d + 1) > k + m) return false;
        // Ukkonen's cut-off from the deltas: every row of the new column, row 0 (the depth
        // d + 1) included, is at least score - (+1 steps in the column) and at least
        // d + 1 - (-1 steps in the column). When either bound exceeds k, no row is within k,
        // and since values never fall along a diagonal no extension comes back within k. It
        // ends only descents that would report nothing more, so the output is unchanged.
        const auto up = static_cast<std::uint32_t>(__builtin_popcount(pv & rows));
        const auto down = static_cast<std::uint32_t>(__builtin_popcount(mv & rows));
        const std::uint32_t fromBottom = score > up ? score - up : 0;
        const std::uint32_t fromTop = d + 1 > down ? d + 1 - down : 0;
        return fromBottom <= k && fromTop <= k;
    }
};

// ---- Blocked bit-vector walk ---------------------------------------------------------------

struct BlockWalker {
    CactusBlockColumn* col;
    Word* const* peq;
    const unsigned char* s;
    BlockShape shape;
    std::uint32_t m, k, bound;

    bool Step(std::uint32_t b, std::uint32_t d, unsigned char c, std::uint32_t) {
        const CactusBlockColumn& o = col[d];
        std::uint32_t y = o.lastBlock;
        std::uint32_t a = o.aboveDepth;
        if (y == 0 && o.score[0] == 32 && !s[c]) return false;
        CactusBlockColumn& nw = col[d + 1];
        const std::size_t words = std::size_t{y} + 1;
        std::memcpy(nw.pv, o.pv, words * sizeof(Word));
        std::memcpy(nw.mv, o.mv, words * sizeof(Word));
        std::memcpy(nw.score, o.score, words * sizeof(std::uint32_t));
        BlockColumn(peq, c, nw.pv, nw.mv, nw.score, y, a, d + 1, 1, shape);
        nw.lastBlock = y;
        nw.aboveDepth = a;
        if (y == shape.blockCount && nw.score[y] <= k) ShowMatchesFromCactus(b, d + 1, bound);
        if (nw.score[y] - k + (d + 1) > k + m) return false;
        // Ukkonen's cut-off, as in the one-word walk: no row of the active blocks is below
        // the depth minus the -1 steps above it (rows below them exceed k).
        std::int64_t low = d + 1;
        for (std::uint32_t l = 0; l <= y; ++l) low -= __builtin_popcount(nw.mv[l]);
        return low <= std::int64_t{k};
    }
};

// ---- Automaton walk ------------------------------------------------------------------------

struct AutomatonWalker {
    CactusAutomatonColumn* col;
    const Word* Bt;
    const unsigned char* s;
    AutomatonShape shape;
    Word g, m3, zf, zl;
    std::uint32_t mk, lastPos;  // mk = m + k

    bool Step(std::uint32_t b, std::uint32_t d, unsigned char c, std::uint32_t p) {
        const Word state = col[d].state, x = col[d].mask;
        if (state == shape.Din && (!s[c] || (x & zl))) return false;
        Word nd = NStep(state, Bt[c], x, shape);
        if ((nd & g) == 0) {
            nd |= m3;
            // Like the online scan, the walk never reports the last position.
            if (p != lastPos) ShowMatchesFromCactus(b, d + 1, lastPos);
        }
        col[d + 1].state = nd;
        col[d + 1].mask = (x & zl) ? x : (x | (x + zf));
        return d + 1 <= mk;
    }
};

// ---- Dynamic-programming walk --------------------------------------------------------------

struct DPWalker {
    CactusDPColumn* col;
    const unsigned char* pat;
    const unsigned char* s;
    std::uint32_t m, k, bound;

    bool Step(std::uint32_t b, std::uint32_t d, unsigned char c, std::uint32_t) {
        if (d == 0 && !s[c]) return false;
        const CactusDPColumn& o = col[d];
        CactusDPColumn& nw = col[d + 1];
        bool alive;
        const std::int32_t la = DPColumn(o.values, nw.values, static_cast<std::int32_t>(d + 1), c,
                                         pat, m, k, o.lastActive, alive);
        nw.lastActive = la;
        const auto mi = static_cast<std::int32_t>(m);
        if (la > mi && static_cast<std::uint32_t>(nw.values[m]) <= k)
            ShowMatchesFromCactus(b, d + 1, bound);
        // No row within k (row 0 included): values never fall along a diagonal.
        if (!alive && d + 1 > k) return false;
        const std::uint32_t v = static_cast<std::uint32_t>(la < mi ? nw.values[la] : nw.values[m]);
        return v - k + (d + 1) <= m + k;
    }
};

}  // namespace

// ---- Entry points --------------------------------------------------------------------------

void MScanSuffixCactus() {
    const std::uint32_t columns = m + k + 2;
    auto* col = static_cast<CactusColumn*>(xmalloc(std::size_t{columns} * sizeof(CactusColumn)));
    col[0].mv = 0;
    col[0].pv = AllOnes >> (32 - m);
    col[0].score = m;
    OneWordWalker w{col, Peq[0], S, twopowmminusone, AllOnes >> (32 - m), m, k, n - 1};
    WalkCactus(w);
    std::free(col);
}

void MScanSuffixCactusUnstricted() {
    const std::uint32_t columns = m + k + 2;
    const std::size_t words = std::size_t{blockCount} + 1;
    auto* col = static_cast<CactusBlockColumn*>(xmalloc(std::size_t{columns} * sizeof(CactusBlockColumn)));
    auto* store = static_cast<Word*>(xmalloc(std::size_t{columns} * 3 * words * sizeof(Word)));
    for (std::uint32_t d = 0; d < columns; ++d) {
        col[d].mv = store + (std::size_t{d} * 3) * words;
        col[d].pv = col[d].mv + words;
        col[d].score = col[d].pv + words;
    }
    std::memcpy(col[0].mv, Mv, words * sizeof(Word));
    std::memcpy(col[0].pv, Pv, words * sizeof(Word));
    std::memcpy(col[0].score, Score, words * sizeof(std::uint32_t));
    col[0].lastBlock = InitialLastBlock(k, blockCount);
    col[0].aboveDepth = 0;
    BlockWalker w{col, Peq, S, BlockShape{blockCount, lastBlockLength, twopowmpos, k}, m, k, n};
    WalkCactus(w);
    std::free(store);
    std::free(col);
}

std::uint32_t MSearchSuffixCactus() {
    twopowmminusone = Word{1} << ((m - 1) & 31);
    MatchList->count = 0;
    if (m > 32) {
        MPreCompUnstricted(pattern);
        MScanSuffixCactusUnstricted();
    } else {
        MScanSuffixCactus();
    }
    if (print)
        PrintMatchList(MatchList);
    return MatchList->count;
}

void NScanSuffixCactus() {
    const std::uint32_t columns = m + k + 2;
    auto* col = static_cast<CactusAutomatonColumn*>(
        xmalloc(std::size_t{columns} * sizeof(CactusAutomatonColumn)));
    col[0].state = Din;
    col[0].mask = 0;
    AutomatonWalker w{col, B, S, AutomatonShape{M1, M2, Din, k + 2, k + 3}, G, M3, zerofirst, zerolast,
                      m + k, n - 1};
    WalkCactus(w);
    std::free(col);
}

std::uint32_t NSearchSuffixCactus() {
    zerolast = Word{1} << (((k + 2) * (m - k) - 2) & 31);
    zerofirst = Word{1} << (((m - k - 1) * (k + 2)) & 31);
    MatchList->count = 0;
    NScanSuffixCactus();
    if (print)
        PrintMatchList(MatchList);
    return MatchList->count;
}

void DPScanSuffixCactus(const char* pat) {
    const std::uint32_t columns = m + k + 2;
    const std::size_t rows = std::size_t{m} + 1;
    auto* col = static_cast<CactusDPColumn*>(xmalloc(std::size_t{columns} * sizeof(CactusDPColumn)));
    auto* store = static_cast<std::int32_t*>(xmalloc(std::size_t{columns} * rows * sizeof(std::int32_t)));
    for (std::uint32_t d = 0; d < columns; ++d) col[d].values = store + std::size_t{d} * rows;
    for (std::uint32_t i = 0; i <= m; ++i) col[0].values[i] = static_cast<std::int32_t>(i);
    col[0].lastActive = static_cast<std::int32_t>(k) + 1;
    DPWalker w{col, reinterpret_cast<const unsigned char*>(pat), S, m, k, n};
    WalkCactus(w);
    std::free(store);
    std::free(col);
}

std::uint32_t DPSearchSC(const char* pat) {
    FillS(pat, m, k);
    MatchList->count = 0;
    DPScanSuffixCactus(pat);
    if (print)
        PrintMatchList(MatchList);
    return MatchList->count;
}

void DPPartSearchSC(const char*) {}

}  // namespace approxbench
