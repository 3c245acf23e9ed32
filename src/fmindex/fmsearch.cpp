// Depth-first searches of the FM index: the column walkers of the tree and the cactus
// (online/walkers.h) carried down every distinct path of the text, the paths extended to the
// right by backward steps in the index of the reversed text.
//
// The walk: a stack of (interval, depth, code) entries, each a path of depth + 1 characters
// whose last character is code and whose occurrences are the rows of the interval. Popping
// one steps column depth by the character; a match reports the end positions of all rows
// (located through the samples), and a path that can still match pushes its children: the
// codes preceding its rows, from the largest to the smallest code, so that the smallest is
// walked first and the paths come in the cactus's order (codes follow the signed bytes). A
// child that the walker refuses at once (Accepts) is never pushed; column depth stays valid
// while the entry waits, since everything walked in between lies deeper.
//
// Children of an interval [lo, hi):
//   Planes  one row: its code and one backward step; more: the four plane counts at lo and
//           at hi (one cache line each, the same one for a narrow interval);
//   Bytes   up to NarrowRows rows: the codes of the rows read directly and one rank for each
//           distinct one; more: the counts of every code at lo (block counts and the bytes up
//           to lo) and the codes of the rows counted directly, or the counts at hi as well
//           beyond WideRows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "driver/context.h"
#include "fmindex/fmindex.h"
#include "fmindex/fmsearch.h"
#include "fmindex/fmwalk.h"
#include "index/index.h"
#include "online/online.h"

namespace approxbench {

namespace {

constexpr std::uint64_t NarrowRows = 16;
constexpr std::uint64_t WideRows = 512;

// The stack of the walk: one array grown by doubling, with room made for a whole family of
// children before they are written.
template <class Node>
struct FMStack {
    Node* items = static_cast<Node*>(xmalloc(256 * sizeof(Node)));
    std::uint32_t count = 0;
    std::uint32_t capacity = 256;

    FMStack() = default;
    ~FMStack() { std::free(items); }
    FMStack(const FMStack&) = delete;
    FMStack& operator=(const FMStack&) = delete;

    void Push(const Node& node) {
        if (count == capacity) {
            capacity *= 2;
            items = static_cast<Node*>(xrealloc(items, std::size_t{capacity} * sizeof(Node)));
        }
        items[count++] = node;
    }
    Node Pop() { return items[--count]; }
};

// Counts of every code in rows [0, i) of the Bytes layout ($ counted as code 0).
inline void ByteRankAll(const FMIndex& fm, std::uint64_t i, std::uint64_t* out) {
    const std::uint64_t b = i / FMByteRows;
    const unsigned r = static_cast<unsigned>(i % FMByteRows);
    const unsigned sigma = fm.sigma;
    const bool fromNext = r > FMByteRows / 2;
    const std::uint64_t cb = fromNext ? b + 1 : b;
    const std::uint8_t* counts = fm.ByteBlock(cb);
    const std::uint32_t* sup = fm.super + (cb * FMByteRows / FMSuperRows) * sigma;
    for (unsigned c = 0; c < sigma; ++c) {
        std::uint16_t x;
        std::memcpy(&x, counts + 2 * c, 2);
        out[c] = std::uint64_t{sup[c]} + x;
    }
    const std::uint8_t* data = fm.ByteBlock(b) + fm.countBytes;
    if (fromNext) {
        for (unsigned x = r; x < FMByteRows; ++x) --out[data[x]];
    } else {
        for (unsigned x = 0; x < r; ++x) ++out[data[x]];
    }
}

// Calls visit(code, lo, rows) for every child of the path of [lo, hi) at the given depth
// that the walker accepts, from the largest code down.
template <FMLayout Layout, class Walker, class Visit>
inline void ForEachChild(const FMIndex& fm, const Walker& w, std::uint64_t lo, std::uint64_t hi,
                         std::uint32_t depth, Visit&& visit) {
    const std::uint8_t* byteOf = fm.byteOf;
    const std::uint64_t* C = fm.C;
    if constexpr (Layout == FMLayout::Planes) {
        if (hi - lo == 1) {
            if (lo == fm.EndRow) return;  // the path ends the text
            const unsigned c = fm.CodeAt(lo);
            if (!w.Accepts(depth, byteOf[c])) return;
            const std::uint64_t nl = C[c] + fm.Rank(c, lo);
            __builtin_prefetch(&fm.planes[nl / FMPlaneRows]);
            visit(c, nl, std::uint64_t{1});
            return;
        }
        std::uint64_t a[4], b[4];
        fm.PlaneRankAll(lo, a);
        fm.PlaneRankAll(hi, b);
        const bool extra = fm.extraCode >= 0;
        a[0] -= (lo > fm.EndRow) + (extra && lo > fm.ExtraRow);
        b[0] -= (hi > fm.EndRow) + (extra && hi > fm.ExtraRow);
        if (!extra || lo > fm.ExtraRow || fm.ExtraRow >= hi) {
            for (unsigned p = fm.planeCodes; p-- > 0;) {
                const unsigned c = fm.codeOfPlane[p];
                const std::uint64_t nl = C[c] + a[p], cnt = b[p] - a[p];
                if (cnt == 0 || !w.Accepts(depth, byteOf[c])) continue;
                __builtin_prefetch(&fm.planes[nl / FMPlaneRows]);
                visit(c, nl, cnt);
            }
            return;
        }
        for (unsigned c = fm.sigma; c-- > 0;) {
            std::uint64_t nl, cnt;
            if (static_cast<std::int32_t>(c) == fm.extraCode) {
                nl = C[c];
                cnt = 1;
            } else {
                const unsigned p = fm.planeOf[c];
                cnt = b[p] - a[p];
                if (cnt == 0) continue;
                nl = C[c] + a[p];
            }
            if (!w.Accepts(depth, byteOf[c])) continue;
            visit(c, nl, cnt);
        }
    } else {
        const std::uint64_t width = hi - lo;
        if (width == 1) {
            if (lo == fm.EndRow) return;  // the path ends the text
            const unsigned c = fm.CodeAt(lo);
            if (!w.Accepts(depth, byteOf[c])) return;
            visit(c, C[c] + fm.Rank(c, lo), std::uint64_t{1});
            return;
        }
        if (width <= NarrowRows) {
            // The distinct codes of the rows, kept sorted (at most 16).
            unsigned codes[NarrowRows], counts[NarrowRows], distinct = 0;
            for (std::uint64_t i = lo; i < hi; ++i) {
                if (i == fm.EndRow) continue;
                const unsigned c = fm.ByteAt(i);
                unsigned x = 0;
                while (x < distinct && codes[x] < c) ++x;
                if (x < distinct && codes[x] == c) {
                    ++counts[x];
                    continue;
                }
                for (unsigned y = distinct; y > x; --y) {
                    codes[y] = codes[y - 1];
                    counts[y] = counts[y - 1];
                }
                codes[x] = c;
                counts[x] = 1;
                ++distinct;
            }
            for (unsigned x = distinct; x-- > 0;) {
                const unsigned c = codes[x];
                if (!w.Accepts(depth, byteOf[c])) continue;
                visit(c, C[c] + fm.Rank(c, lo), std::uint64_t{counts[x]});
            }
            return;
        }
        std::uint64_t at[256], cnt[256];
        ByteRankAll(fm, lo, at);
        if (width <= WideRows) {
            std::memset(cnt, 0, fm.sigma * sizeof(std::uint64_t));
            for (std::uint64_t i = lo; i < hi; ++i) ++cnt[fm.ByteAt(i)];
        } else {
            ByteRankAll(fm, hi, cnt);
            for (unsigned c = 0; c < fm.sigma; ++c) cnt[c] -= at[c];
        }
        // $ is held as code 0.
        if (lo > fm.EndRow) --at[0];
        if (lo <= fm.EndRow && fm.EndRow < hi) --cnt[0];
        for (unsigned c = fm.sigma; c-- > 0;) {
            if (cnt[c] == 0 || !w.Accepts(depth, byteOf[c])) continue;
            visit(c, C[c] + at[c], cnt[c]);
        }
    }
}

// Walkers whose column is a small record in one array per depth (the one-word and automaton
// walkers): the walk steps every child as its parent lists it and keeps only those that can
// go on, each with its column, which is put back when it is popped. A child that cannot go
// on (most of them) costs its step and nothing more.
template <class Walker>
concept SmallColumns = requires(Walker& w) { w.cols.col[0]; } &&
                       std::is_trivially_copyable_v<std::remove_reference_t<decltype(Walker{}.cols.col[0])>>;

// The walk shared by the four searches, for the column walker w whose column 0 holds the
// column of the empty path.
template <FMLayout Layout, class Walker>
inline void WalkFM(const FMIndex& fm, Walker& w) {
    const std::uint32_t nn = fm.textLength;
    const std::uint32_t bound = Walker::ReportsSentinel ? nn : nn - 1;
    const std::uint8_t* byteOf = fm.byteOf;
    MatchBuffer* list = MatchList;
    if constexpr (SmallColumns<Walker>) {
        using Column = std::remove_reference_t<decltype(w.cols.col[0])>;
        struct Node {
            std::uint32_t lo, count, depth;  // the rows and the length of a path
            Column column;                   // the walker's column after it
        };
        FMStack<Node> stack;
        auto expand = [&](std::uint64_t lo, std::uint64_t hi, std::uint32_t depth) {
            ForEachChild<Layout>(fm, w, lo, hi, depth, [&](unsigned c, std::uint64_t nl, std::uint64_t cnt) {
                const unsigned r = w.Step(depth, byteOf[c]);
                if (r & WalkMatch) ReportRows(fm, nl, cnt, bound, list);
                if (r & WalkGoOn)
                    stack.Push(Node{static_cast<std::uint32_t>(nl), static_cast<std::uint32_t>(cnt),
                                    depth + 1, w.cols.col[depth + 1]});
            });
        };
        expand(0, fm.rows, 0);
        while (stack.count != 0) {
            const Node node = stack.Pop();
            w.cols.col[node.depth] = node.column;
            expand(node.lo, std::uint64_t{node.lo} + node.count, node.depth);
        }
    } else {
        // Paths wait unstepped: (rows, the length before the last character, that character).
        struct Node {
            std::uint32_t lo, count, depth, code;
        };
        FMStack<Node> stack;
        auto push = [&](std::uint32_t depth) {
            return [&stack, depth](unsigned c, std::uint64_t nl, std::uint64_t cnt) {
                stack.Push(Node{static_cast<std::uint32_t>(nl), static_cast<std::uint32_t>(cnt), depth, c});
            };
        };
        ForEachChild<Layout>(fm, w, 0, fm.rows, 0, push(0));
        while (stack.count != 0) {
            const Node node = stack.Pop();
            const unsigned r = w.Step(node.depth, byteOf[node.code]);
            if (r & WalkMatch) ReportRows(fm, node.lo, node.count, bound, list);
            if (r & WalkGoOn)
                ForEachChild<Layout>(fm, w, node.lo, std::uint64_t{node.lo} + node.count,
                                     node.depth + 1, push(node.depth + 1));
        }
    }
}

// The walk compiled twice: for processors with the popcnt instruction (every function it
// calls inlined into it, so the rank's popcounts become the instruction) and portably.
template <FMLayout Layout, class Walker>
__attribute__((target("popcnt"), flatten)) void WalkFMPopcnt(const FMIndex& fm, Walker& w) {
    WalkFM<Layout>(fm, w);
}
template <FMLayout Layout, class Walker>
__attribute__((flatten)) void WalkFMPortable(const FMIndex& fm, Walker& w) {
    WalkFM<Layout>(fm, w);
}

}  // namespace

// The walk of the FM navigation: the exact cut-off and the banded column switched on (they
// change the work, never the positions), then the schedule above for the index's layout,
// compiled for the popcnt instruction where the processor has it.
template <class Walker>
void Walk(FMNav& nav, Walker& w) {
    TightenBounds(w);
    static const bool popcnt = __builtin_cpu_supports("popcnt");
    const FMIndex& fm = *nav.fm;
    if (fm.layout == FMLayout::Planes) {
        if (popcnt)
            WalkFMPopcnt<FMLayout::Planes>(fm, w);
        else
            WalkFMPortable<FMLayout::Planes>(fm, w);
    } else {
        if (popcnt)
            WalkFMPopcnt<FMLayout::Bytes>(fm, w);
        else
            WalkFMPortable<FMLayout::Bytes>(fm, w);
    }
}

template void Walk<OneWordWalker>(FMNav&, OneWordWalker&);
template void Walk<BlockWalker>(FMNav&, BlockWalker&);
template void Walk<AutomatonWalker>(FMNav&, AutomatonWalker&);
template void Walk<DPWalker>(FMNav&, DPWalker&);

// ---- Entry points --------------------------------------------------------------------------

std::uint32_t MSearchFM() { return BitVectorIndexSearch<FMNav>(); }

std::uint32_t NSearchFM() { return AutomatonIndexSearch<FMNav>(); }

std::uint32_t DPSearchFM(const char* pat) { return DPIndexSearch<FMNav>(pat); }

}  // namespace approxbench
