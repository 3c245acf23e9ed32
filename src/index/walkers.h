// The column walkers of the index searches: one per column representation (Myers' bit
// vector in one word and in blocks, the automaton by diagonals, the dynamic-programming
// column). A walker knows no index. It keeps one column per path depth d (the column after
// the first d characters of the path) and, for a character c at depth d + 1,
//   Accepts(d, c)  tells whether the path may take c at all (the filters of the searches),
//   Step(d, c)     advances column d into column d + 1 and returns WalkMatch when the pattern
//                  matches the path of depth d + 1 and WalkGoOn when an extension still can.
// The index walk (index/walk.h) feeds it the characters of a navigation's paths; the
// navigation does the reporting. Along an index path the row above the pattern holds the
// depth: every match begins at the start of the path.
//
// A walker is made for the current pattern with column 0 already holding the column of the
// empty path. It reads the pattern's lengths (m, k) and the tables of its preparation (Peq and
// S of MPreComp, the block shape of MPreCompUnstricted, B and the masks of NPrecomp); every
// other constant it derives itself.
//
// Scratch storage: a walker allocates its columns when it is made, grows them with the depth
// that the walk reaches (at most the longest path of the index, at most m + k + 1 for the
// stop tests) and releases them when it is done. A column holds only the rows or blocks that
// the cut-offs can have activated at its depth, so memory follows the walk, not m alone.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "index/cutoff.h"
#include "online/online.h"
#include "online/scans.h"

namespace approxbench {

// What Step returns.
constexpr unsigned WalkMatch = 1;  // the pattern matches the path of the new depth
constexpr unsigned WalkGoOn = 2;   // an extension of the path can still match

// Ukkonen's cut-off in the bit-vector walks: a path ends as soon as no row of its column is
// within k. It ends only paths that would report nothing more; the tests switch it off to
// show that the match lists stay the same.
inline bool bitVectorCutOff = true;

// The stop test of every walk: a match is at most m + k characters long and each further
// character lowers the last row by at most 1, so past that the path cannot match again.
// Signed, so that it never wraps when k is close to m.
inline bool PastLongestMatch(std::uint32_t depth, std::uint32_t score, std::uint32_t m_,
                             std::uint32_t k_) {
    return std::int64_t{depth} + score - k_ > std::int64_t{m_} + k_;
}

// The number of set bits of a word. Written out, since without a popcount instruction in the
// target the builtin becomes a library call.
inline std::uint32_t PopCount(Word x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0fu;
    return (x * 0x01010101u) >> 24;
}

// The exact form of Ukkonen's cut-off for a one-word column: whether no row 0..m of the
// column of an index path of the given depth (row 0) with deltas pv, mv (rows 1..m, no bits
// above m) is within k. Row i is depth + (+1 steps) - (-1 steps) of rows 1..i, and at least
// |depth - i| (the length difference), so only rows depth - k .. depth + k are read: the
// first from the popcounts of the deltas above it, the others four at a time, each nibble's
// sum and lowest prefix read from a table. The walker's weaker bounds need no popcount
// instruction; this test is for the walks compiled with it (the cactus's and the FM index's).
struct NibbleSteps {
    std::int8_t sum[256];     // index: pv nibble | mv nibble << 4
    std::int8_t lowest[256];  // the lowest prefix sum of the four rows (at most 0: none taken)
    constexpr NibbleSteps() : sum(), lowest() {
        for (int x = 0; x < 256; ++x) {
            int s = 0, low = 0;
            for (int b = 0; b < 4; ++b) {
                s += ((x >> b) & 1) - ((x >> (b + 4)) & 1);
                if (s < low) low = s;
            }
            sum[x] = static_cast<std::int8_t>(s);
            lowest[x] = static_cast<std::int8_t>(low);
        }
    }
};
inline constexpr NibbleSteps nibbleSteps{};

inline bool NoRowWithinExact(Word pv, Word mv, std::uint32_t depth, std::uint32_t k_,
                             std::uint32_t m_) {
    if (depth <= k_) return false;  // row 0
    const std::uint32_t first = depth - k_;
    if (first > m_) return true;
    const Word above = first >= 32 ? AllOnes : (Word{1} << first) - 1;  // rows 1..first
    std::int64_t v = std::int64_t{depth} + __builtin_popcount(pv & above) - __builtin_popcount(mv & above);
    const std::int64_t limit = k_;
    if (v <= limit) return false;
    const std::uint32_t last = depth + k_ < m_ ? depth + k_ : m_;
    for (std::uint32_t r = first; r < last; r += 4) {  // rows r + 1 .. r + 4
        const unsigned x = ((pv >> r) & 15u) | (((mv >> r) & 15u) << 4);
        if (v + nibbleSteps.lowest[x] <= limit) return false;
        v += nibbleSteps.sum[x];
    }
    return true;
}

// Columns of a fixed size, one per depth, grown by doubling.
template <class Column>
struct DepthColumns {
    Column* col;
    std::uint32_t room = 64;

    DepthColumns() : col(static_cast<Column*>(xmalloc(64 * sizeof(Column)))) {}
    ~DepthColumns() { std::free(col); }
    DepthColumns(const DepthColumns&) = delete;
    DepthColumns& operator=(const DepthColumns&) = delete;

    // Makes column d exist.
    void Reserve(std::uint32_t d) {
        if (d < room) return;
        while (room <= d) room *= 2;
        col = static_cast<Column*>(xrealloc(col, std::size_t{room} * sizeof(Column)));
    }
    // Makes o's column d this one's column d.
    void Take(const DepthColumns& o, std::uint32_t d) {
        Reserve(d);
        col[d] = o.col[d];
    }
};

// Columns that each own a block of storage (the blocked and dynamic-programming columns),
// made when the walk first reaches their depth and released with the walker. Storage(column)
// names a column's block.
template <class Column>
struct StoredColumns {
    DepthColumns<Column> cols;
    std::uint32_t built = 0;  // columns 0..built-1 exist

    StoredColumns() = default;
    ~StoredColumns() {
        for (std::uint32_t d = 0; d < built; ++d) std::free(Storage(cols.col[d]));
    }
    StoredColumns(const StoredColumns&) = delete;
    StoredColumns& operator=(const StoredColumns&) = delete;

    // Makes columns 0..d exist; make(column, depth) gives a new column its storage.
    template <class Make>
    void Reserve(std::uint32_t d, Make&& make) {
        cols.Reserve(d);
        for (; built <= d; ++built) make(cols.col[built], built);
    }
    Column& operator[](std::uint32_t d) { return cols.col[d]; }
    const Column& operator[](std::uint32_t d) const { return cols.col[d]; }
};

// ---- One-word bit-vector column (m <= 32) -----------------------------------------------

struct OneWordWalkColumn {
    Word mv;              // negative vertical deltas
    Word pv;              // positive vertical deltas
    std::uint32_t score;  // edit distance of the whole pattern to the path string
};

struct OneWordWalker {
    static constexpr bool ReportsSentinel = false;  // as the online scan, which stops before n
    DepthColumns<OneWordWalkColumn> cols;
    const Word* peq = Peq[0];
    const unsigned char* s = S;
    Word last = LastRowBit(m);           // the bit of row m
    Word rows = AllOnes >> (32 - m);     // the bits of rows 1..m
    std::uint32_t m_ = m, k_ = k;
    bool cutOff = bitVectorCutOff;
    // The exact cut-off as well (NoRowWithinExact): ends every path as soon as no row is
    // within k. Off by default, as the statistics lines of the tree count the stops of the
    // bounds alone; the cactus and FM index walks, which print none, set it (TightenBounds).
    bool exactCutOff = indexCutOff == IndexCutOff::Exact;

    // Column 0: the column of the empty path, row i holding i.
    OneWordWalker() {
        const OneWordColumn<Word> first = InitialOneWordColumn<Word>(m_);
        cols.col[0] = OneWordWalkColumn{first.Mv, first.Pv, first.score};
    }
    // For a walk of its own below a point of o's (the tree's lanes, kept from walk to walk):
    // Rebind takes o's pattern and settings and keeps its own column storage, false where
    // that storage does not suit o's pattern (the walker is then made anew); TakeColumn makes
    // o's column d its own (the columns above it are left as they are).
    bool Rebind(const OneWordWalker& o) {
        peq = o.peq;
        s = o.s;
        last = o.last;
        rows = o.rows;
        m_ = o.m_;
        k_ = o.k_;
        cutOff = o.cutOff;
        exactCutOff = o.exactCutOff;
        return true;
    }
    void TakeColumn(const OneWordWalker& o, std::uint32_t d) { cols.Take(o.cols, d); }
    // The filter of the online scan: while the last row holds m, a character outside S
    // starts no match that a later start would not find too.
    bool Accepts(std::uint32_t d, unsigned char c) const {
        return cols.col[d].score != m_ || s[c];
    }
    unsigned Step(std::uint32_t d, unsigned char c) {
        cols.Reserve(d + 1);
        const OneWordWalkColumn& o = cols.col[d];
        Word pv = o.pv, mv = o.mv;
        std::uint32_t score = o.score;
        OneWordStep<Word>(peq[c], pv, mv, score, last, 1);
        cols.col[d + 1] = OneWordWalkColumn{mv, pv, score};
        const unsigned match = score <= k_ ? WalkMatch : 0;
        if (PastLongestMatch(d + 1, score, m_, k_)) return match;
        // Ukkonen's cut-off from the deltas: every row, row 0 (the depth) included, is at least
        // score - (the +1 steps of the column) and at least depth - (its -1 steps). When either
        // bound exceeds k, no row is within k, and as values never fall along a diagonal, no
        // extension comes back within k. (Neither can while row m or row 0 is within k.)
        if (exactCutOff) {
            if (cutOff && score > k_ && d + 1 > k_ && NoRowWithinExact(pv & rows, mv & rows, d + 1, k_, m_))
                return match;
        } else if (cutOff && score > k_ && d + 1 > k_ &&
                   (score > k_ + PopCount(pv & rows) || d + 1 > k_ + PopCount(mv & rows))) {
            return match;
        }
        return match | WalkGoOn;
    }
};

// ---- Blocked bit-vector column (m > 32) -------------------------------------------------

struct BlockWalkColumn {
    Word* mv;                  // blockCount + 1 words at most, per block of 32 rows
    Word* pv;
    std::uint32_t* score;      // per block: the value at its bottom row
    std::uint32_t lastBlock;   // last active block of this column
    std::uint32_t aboveDepth;  // 0, or the depth at which the block above the last active
                               // one rose above k and has stayed above it since
};

inline void* Storage(const BlockWalkColumn& c) { return c.mv; }

struct BlockWalker {
    static constexpr bool ReportsSentinel = true;
    StoredColumns<BlockWalkColumn> col;
    std::uint32_t firstLastBlock = 0;  // the last active block of the column it starts from
    Word* const* peq = Peq;
    const unsigned char* s = S;
    BlockShape shape{blockCount, lastBlockLength, twopowmpos, k};
    Word lastRows = AllOnes >> (32 - lastBlockLength);  // the rows of the last block
    std::uint32_t m_ = m, k_ = k;
    bool cutOff = bitVectorCutOff;

    // The last active block a column of depth d can have. Block l + 1 becomes active only
    // when the bottom row of block l, row 32 (l + 1), is within k; as a value is at least the
    // distance between its row and the depth, that needs 32 (l + 1) <= k + d.
    std::uint32_t MaxLastBlock(std::uint32_t d) const {
        std::uint32_t reach = (k_ + d) / 32;
        if (reach < firstLastBlock) reach = firstLastBlock;
        return reach < shape.blockCount ? reach : shape.blockCount;
    }
    // The blocks stored for depth d: one more than it can need, as a margin that the step
    // checks.
    std::size_t Blocks(std::uint32_t d) const {
        const std::uint32_t last = MaxLastBlock(d);
        return std::size_t{last < shape.blockCount ? last + 1 : last} + 1;
    }
    void Reserve(std::uint32_t d) {
        col.Reserve(d, [this](BlockWalkColumn& c, std::uint32_t depth) {
            const std::size_t words = Blocks(depth);
            Word* store = static_cast<Word*>(xmalloc(3 * words * sizeof(Word)));
            c.mv = store;
            c.pv = store + words;
            c.score = store + 2 * words;
        });
    }

    // Column 0: the column of the empty path (row i holding i) in blocks 0..the block that
    // holds row k + 1.
    BlockWalker() {
        const std::uint32_t lastBlock = InitialLastBlock(k_, shape.blockCount);
        firstLastBlock = lastBlock;
        Reserve(0);
        BlockWalkColumn& c = col[0];
        for (std::uint32_t b = 0; b <= lastBlock; ++b) {
            const bool lastOne = b == shape.blockCount;
            c.pv[b] = lastOne ? lastRows : AllOnes;
            c.mv[b] = 0;
            c.score[b] = lastOne ? m_ : 32 * (b + 1);
        }
        c.lastBlock = lastBlock;
        c.aboveDepth = 0;
    }
    bool Rebind(const BlockWalker& o) {  // the storage of a column follows k and the blocks
        if (o.k_ != k_ || o.shape.blockCount != shape.blockCount || o.firstLastBlock != firstLastBlock) return false;
        peq = o.peq;
        s = o.s;
        shape = o.shape;
        lastRows = o.lastRows;
        m_ = o.m_;
        cutOff = o.cutOff;
        return true;
    }
    void TakeColumn(const BlockWalker& o, std::uint32_t d) {
        Reserve(d);
        const BlockWalkColumn& from = o.col[d];
        BlockWalkColumn& to = col[d];
        const std::size_t bytes = (std::size_t{from.lastBlock} + 1) * sizeof(Word);
        std::memcpy(to.mv, from.mv, bytes);
        std::memcpy(to.pv, from.pv, bytes);
        std::memcpy(to.score, from.score, bytes);
        to.lastBlock = from.lastBlock;
        to.aboveDepth = from.aboveDepth;
    }
    // The filter, while block 0 is the only active block and still holds 32 at its bottom.
    bool Accepts(std::uint32_t d, unsigned char c) const {
        const BlockWalkColumn& o = col[d];
        return o.lastBlock != 0 || o.score[0] != 32 || s[c];
    }
    unsigned Step(std::uint32_t d, unsigned char c) {
        Reserve(d + 1);
        const BlockWalkColumn& o = col[d];
        BlockWalkColumn& nw = col[d + 1];
        std::uint32_t y = o.lastBlock, a = o.aboveDepth;
        const std::size_t bytes = (std::size_t{y} + 1) * sizeof(Word);
        std::memcpy(nw.mv, o.mv, bytes);
        std::memcpy(nw.pv, o.pv, bytes);
        std::memcpy(nw.score, o.score, bytes);
        BlockColumn(peq, c, nw.pv, nw.mv, nw.score, y, a, d + 1, 1, shape);
        if (y > MaxLastBlock(d + 1)) Fatal("blocked walk beyond its column storage");
        nw.lastBlock = y;
        nw.aboveDepth = a;
        const unsigned match = y == shape.blockCount && nw.score[y] <= k_ ? WalkMatch : 0;
        if (PastLongestMatch(d + 1, nw.score[y], m_, k_)) return match;
        if (cutOff && d + 1 > k_ && NoRowWithin(nw, y, d + 1)) return match;
        return match | WalkGoOn;
    }
    // Ukkonen's cut-off over the active blocks 0..y (rows below them exceed k): the bounds of
    // the one-word walk. From the top: every row is at least the depth minus the -1 steps
    // above it. From the bottom, block by block: every row of block l (and row 0, above
    // block 0) is at least the block's bottom value minus its +1 steps.
    bool NoRowWithin(const BlockWalkColumn& c, std::uint32_t y, std::uint32_t depth) const {
        std::uint32_t down = 0;
        bool bottomAbove = true;
        for (std::uint32_t l = 0; l <= y; ++l) {
            const Word rowsOf = l == shape.blockCount ? lastRows : AllOnes;
            down += PopCount(c.mv[l] & rowsOf);
            if (c.score[l] <= k_ + PopCount(c.pv[l] & rowsOf)) bottomAbove = false;
        }
        return depth > k_ + down || bottomAbove;
    }
};

// ---- Automaton column -------------------------------------------------------------------

struct AutomatonWalkColumn {
    Word state;  // the automaton word after the path
    Word mask;   // the cells of diagonal 0 that the row above the pattern no longer feeds
};

struct AutomatonWalker {
    static constexpr bool ReportsSentinel = false;  // as the online scan
    DepthColumns<AutomatonWalkColumn> cols;
    const Word* Bt = B;
    const unsigned char* s = S;
    AutomatonShape shape{M1, M2, Din, k + 2, k + 3};
    Word g = G, m3 = M3, zf = ZeroFirst(m, k), zl = ZeroLast(m, k);
    std::uint32_t longest = m + k;

    // Column 0: no cell active, every cell of diagonal 0 fed.
    AutomatonWalker() { cols.col[0] = AutomatonWalkColumn{shape.Din, 0}; }
    bool Rebind(const AutomatonWalker& o) {
        Bt = o.Bt;
        s = o.s;
        shape = o.shape;
        g = o.g;
        m3 = o.m3;
        zf = o.zf;
        zl = o.zl;
        longest = o.longest;
        return true;
    }
    void TakeColumn(const AutomatonWalker& o, std::uint32_t d) { cols.Take(o.cols, d); }
    // With no active cell, a character outside S starts nothing a later start would not
    // find, and once diagonal 0 is closed nothing can become active again.
    bool Accepts(std::uint32_t d, unsigned char c) const {
        const AutomatonWalkColumn& o = cols.col[d];
        return o.state != shape.Din || (s[c] && !(o.mask & zl));
    }
    unsigned Step(std::uint32_t d, unsigned char c) {
        cols.Reserve(d + 1);
        const AutomatonWalkColumn o = cols.col[d];
        Word nd = NStep(o.state, Bt[c], o.mask, shape);
        unsigned match = 0;
        if ((nd & g) == 0) {
            nd |= m3;
            match = WalkMatch;
        }
        // One more cell of diagonal 0 closes per character, until its last one is closed.
        cols.col[d + 1] = AutomatonWalkColumn{nd, (o.mask & zl) ? o.mask : (o.mask | (o.mask + zf))};
        return d + 1 <= longest ? match | WalkGoOn : match;
    }
};

// ---- Dynamic-programming column ---------------------------------------------------------

struct DPWalkColumn {
    std::int32_t* values;     // rows 0..lastActive (at most m); rows beyond stand for > k
    std::int32_t lastActive;  // last row to compute for the next character
};

inline void* Storage(const DPWalkColumn& c) { return c.values; }

struct DPWalker {
    static constexpr bool ReportsSentinel = true;
    StoredColumns<DPWalkColumn> col;
    std::int32_t firstLastActive = static_cast<std::int32_t>(k) + 1;
    const unsigned char* pat;
    const unsigned char* s = S;
    std::uint32_t m_ = m, k_ = k;
    // Compute each column only from the first row that can be within k (depth - k on):
    // the same values within k, less work on deep paths (set by the walks that print no statistics: TightenBounds).
    bool banded = false;

    // Column 0: the column of the empty path, rows 0..min(k + 1, m) holding their row number,
    // row k + 1 the last active one.
    explicit DPWalker(const char* pattern_)
        : pat(reinterpret_cast<const unsigned char*>(pattern_)) {
        Reserve(0);
        const std::size_t rows = Rows(0);
        for (std::size_t i = 0; i < rows; ++i) col[0].values[i] = static_cast<std::int32_t>(i);
        col[0].lastActive = firstLastActive;
    }
    // The rows a column of depth d can need: the last active row grows by at most one per
    // character, and the column writes k + 1 into its last active row.
    std::size_t Rows(std::uint32_t d) const {
        std::int64_t last = std::int64_t{firstLastActive} + d;
        if (last < 0) last = 0;
        return static_cast<std::size_t>(last < m_ ? last : m_) + 1;
    }
    void Reserve(std::uint32_t d) {
        col.Reserve(d, [this](DPWalkColumn& c, std::uint32_t depth) {
            c.values = static_cast<std::int32_t*>(xmalloc(Rows(depth) * sizeof(std::int32_t)));
        });
    }

    bool Rebind(const DPWalker& o) {  // the storage of a column follows m and k
        if (o.m_ != m_ || o.k_ != k_ || o.firstLastActive != firstLastActive) return false;
        pat = o.pat;
        s = o.s;
        banded = o.banded;
        return true;
    }
    void TakeColumn(const DPWalker& o, std::uint32_t d) {
        Reserve(d);
        std::memcpy(col[d].values, o.col[d].values, Rows(d) * sizeof(std::int32_t));
        col[d].lastActive = o.col[d].lastActive;
    }
    // The filter at the first character of the path.
    bool Accepts(std::uint32_t d, unsigned char c) const { return d != 0 || s[c]; }
    unsigned Step(std::uint32_t d, unsigned char c) {
        Reserve(d + 1);
        const DPWalkColumn& o = col[d];
        DPWalkColumn& nw = col[d + 1];
        bool alive;
        const std::int32_t first = banded ? static_cast<std::int32_t>(d + 1) - static_cast<std::int32_t>(k_) : 1;
        const std::int32_t la = DPColumnFrom(o.values, nw.values, static_cast<std::int32_t>(d + 1),
                                             first, c, pat, m_, k_, o.lastActive, alive);
        nw.lastActive = la;
        const auto mi = static_cast<std::int32_t>(m_);
        const unsigned match =
            la > mi && static_cast<std::uint32_t>(nw.values[m_]) <= k_ ? WalkMatch : 0;
        // No row within k, row 0 (the depth) included: values never fall along a diagonal.
        if (!alive && d + 1 > k_) return match;
        const auto v = static_cast<std::uint32_t>(la < mi ? nw.values[la] : nw.values[m_]);
        return PastLongestMatch(d + 1, v, m_, k_) ? match : match | WalkGoOn;
    }
};

// Switches on what a walker has of the exact cut-off and the banded column, for a walk that
// prints no statistics: the same positions, fewer paths and less work a column.
template <class Walker>
inline void TightenBounds(Walker& w) {
    if constexpr (requires { w.exactCutOff; }) w.exactCutOff = indexCutOff != IndexCutOff::Bounds;
    if constexpr (requires { w.banded; }) w.banded = true;
}

}  // namespace approxbench
