// Suffix cactus: the arrays against the plain comparison sort, the sibling rings and the
// substring histogram against their definitions, the walks' match lists in walk order, and
// the positions of every cactus search against the brute-force reference, the online
// automaton scan and (once it is built) the suffix tree searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/dispatch.h"
#include "online/online.h"
#include "helpers.h"
#include "reference.h"
#include "suffix_reference.h"
#include "suffixcactus/cactuswalk.h"
#include "suffixcactus/suffixcactus.h"
#include "suffixtree/suffixtree.h"

using namespace approxbench;

namespace {

using helpers::SetText;

std::string Text() { return helpers::CurrentText(); }  // the bytes and the sentinel

std::vector<std::uint32_t> Array(const std::uint32_t* a) { return {a, a + n}; }
std::vector<std::uint32_t> Depths() { return {DepthCactus, DepthCactus + n}; }

// The order of the plain comparison sort.
std::vector<std::uint32_t> QuickSorted() {
    return reference::SortedSuffixes(text, n);
}

// Depths of the per-pair comparison of neighbouring entries.
std::vector<std::uint32_t> PairDepths(const std::vector<std::uint32_t>& sa) {
    std::vector<std::uint32_t> d(n, 0);
    for (std::uint32_t i = 1; i < n; ++i) {
        std::int64_t c = reference::CompareSuffixes(text, n, sa[i - 1], sa[i], 0);
        std::int64_t l = (c < 0 ? -c : c) - 1;
        d[i] = static_cast<std::uint32_t>(std::min<std::int64_t>(l, 255));
    }
    return d;
}

// Checks the sibling rings against their definition: parent of i is the largest j < i with
// depth[j] <= depth[i]; the first child x of x-1 links to the last child of x-1, any other
// child to the child of its parent just before it.
void ExpectSiblingRings(const std::string& what) {
    std::vector<std::vector<std::uint32_t>> children(n);
    for (std::uint32_t i = 1; i < n; ++i) {
        std::uint32_t j = i - 1;
        while (DepthCactus[j] > DepthCactus[i]) --j;  // entry 0 has depth 0
        children[j].push_back(i);
    }
    ASSERT_EQ(SiblingCactus[0], 1u) << what;
    for (std::uint32_t p = 0; p < n; ++p) {
        const auto& ch = children[p];
        for (std::size_t c = 0; c < ch.size(); ++c) {
            std::uint32_t x = ch[c];
            std::uint32_t expect = c == 0 ? ch.back() : ch[c - 1];
            ASSERT_EQ(SiblingCactus[x] - 1, expect) << what << " entry " << x;
        }
    }
}

// Nodes[d] is the number of distinct substrings of length d of the text, sentinel included.
void ExpectNodes(const std::string& what) {
    const std::string t = Text();
    ASSERT_EQ(Nodes[0], 0u) << what;
    for (std::uint32_t d = 1; d < 1000; ++d) {
        std::set<std::string> seen;
        for (std::uint32_t s = 0; s + d <= n; ++s) seen.insert(t.substr(s, d));
        ASSERT_EQ(Nodes[d], seen.size()) << what << " length " << d;
        if (d > n) break;
    }
}

using matchlines::Escaped;

// ---- Random texts --------------------------------------------------------------------------

using helpers::FromAlphabet;
using helpers::RandomText;

// ---- Runs through the dispatch ---------------------------------------------------------------

using helpers::IndexList;

// Positions printed by an online scan.
std::vector<std::uint32_t> OnlinePrinted(int code, const std::string& pat, std::uint32_t kk) {
    return helpers::PrintedPositions(code, pat, kk);
}

std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

// ---- Construction ----------------------------------------------------------------------------

TEST(SuffixCactusBuild, MississippiArrays) {
    SetText("mississippi");
    MakeSuffixCactus();
    EXPECT_EQ(Array(SuffixCactus), (std::vector<std::uint32_t>{11, 10, 7, 4, 1, 0, 9, 8, 6, 3, 5, 2}));
    EXPECT_EQ(Depths(), (std::vector<std::uint32_t>{0, 0, 1, 1, 4, 0, 0, 1, 0, 2, 1, 3}));
    EXPECT_EQ(Array(SiblingCactus), (std::vector<std::uint32_t>{1, 2, 6, 4, 5, 3, 7, 9, 8, 11, 10, 12}));
    EXPECT_EQ(V['i'], 4);
    EXPECT_EQ(V['s'], 4);
    EXPECT_EQ(V['#'], 0);
    ExpectNodes("mississippi");
}

TEST(SuffixCactusBuild, EmptyTextAndSizeLines) {
    SetText("");
    print = true;
    EXPECT_EQ(helpers::CaptureStdout([] { MakeSuffixCactus(); }),
              "Text size is 1 B, c=0\nArray takes 1*27 B = 27 B space (27.0000s B/c)\n");
    print = false;
    EXPECT_EQ(Array(SuffixCactus), std::vector<std::uint32_t>{0});
    EXPECT_EQ(Depths(), std::vector<std::uint32_t>{0});
    EXPECT_EQ(Array(SiblingCactus), std::vector<std::uint32_t>{1});
    EXPECT_EQ(Nodes[1], 1u);
}

TEST(SuffixCactusBuild, InnerSentinelSortsAfterItsExtensions) {
    SetText("a#");  // the text a##: order ##, #, a##
    MakeSuffixCactus();
    EXPECT_EQ(Array(SuffixCactus), (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_EQ(Depths(), (std::vector<std::uint32_t>{0, 1, 0}));
    EXPECT_EQ(V['a'], 1);
    EXPECT_EQ(V['#'], 0);
}

TEST(SuffixCactusBuild, LongRunSaturatesAt255AndRebuildIsEqual) {
    SetText(std::string(300, 'a'));
    MakeSuffixCactus();
    std::vector<std::uint32_t> sa(n), depth(n, 0);
    for (std::uint32_t i = 0; i < n; ++i) sa[i] = n - 1 - i;  // #, a#, aa#, ...
    for (std::uint32_t i = 1; i < n; ++i) depth[i] = std::min<std::uint32_t>(i - 1, 255);
    EXPECT_EQ(Array(SuffixCactus), sa);
    EXPECT_EQ(Depths(), depth);
    ExpectSiblingRings("run of 300");
    // Nodes counts the exact lengths, not the saturated ones: one substring per length
    // from 1 to 300 without '#', plus one with it for every length from 1 to 301.
    for (std::uint32_t d = 1; d <= 300; ++d) EXPECT_EQ(Nodes[d], 2u) << d;
    EXPECT_EQ(Nodes[301], 1u);
    EXPECT_EQ(Nodes[302], 0u);

    std::vector<std::uint32_t> sib = Array(SiblingCactus);
    std::vector<std::int32_t> v(V, V + 256);
    MakeSuffixCactus();
    EXPECT_EQ(Array(SuffixCactus), sa);
    EXPECT_EQ(Depths(), depth);
    EXPECT_EQ(Array(SiblingCactus), sib);
    EXPECT_EQ(std::vector<std::int32_t>(V, V + 256), v);
}

TEST(SuffixCactusBuild, FastArraysEqualTheComparisonSort) {
    std::mt19937 rng(20240501);
    for (int round = 0; round < 3000; ++round) {
        const int kind = round % 10;
        const std::size_t len = round < 200 ? round % 12 : rng() % 2001;
        SetText(RandomText(rng, len, kind));
        MakeSuffixCactus();
        const std::string what = "round " + std::to_string(round) + " kind " +
                                 std::to_string(kind) + " length " + std::to_string(len);
        std::vector<std::uint32_t> sa = QuickSorted();
        ASSERT_EQ(Array(SuffixCactus), sa) << what << " text " << Escaped(Text());
        ASSERT_EQ(Depths(), PairDepths(sa)) << what;
        if (len <= 400) ExpectSiblingRings(what);
        if (len <= 40) ExpectNodes(what);
    }
}

TEST(SuffixCactusBuild, MillionEqualCharacters) {
    SetText(std::string(1000000, 'z'));
    MakeSuffixCactus();
    EXPECT_EQ(SuffixCactus[0], n - 1);
    EXPECT_EQ(SuffixCactus[n - 1], 0u);
    EXPECT_EQ(DepthCactus[1], 0u);
    EXPECT_EQ(DepthCactus[n - 1], 255u);
    EXPECT_EQ(Nodes[999], 2u);
}

// ---- Match lists in walk order ----------------------------------------------------------------

TEST(SuffixCactusSearch, MatchListsInWalkOrder) {
    struct Case {
        const char* text;
        int code;
        const char* pat;
        std::uint32_t k;
        std::vector<std::uint32_t> list;
    };
    const Case cases[] = {
        {"xabyab", 21, "ab", 1, {5, 2, 6, 3, 4, 6, 3}},
        {"xabyab", 24, "ab", 1, {5, 2, 6, 3, 6, 3}},
        {"xabyab", 27, "ab", 1, {5, 2, 6, 3, 7, 4, 6, 3}},
        {"abcabc", 21, "abc", 0, {6, 3}},
        {"abcabc", 24, "abc", 0, {6, 3}},
        {"abcabc", 27, "abc", 0, {6, 3}},
        {"abcabc", 27, "abc", 1, {5, 2, 6, 3, 7, 4, 6, 3}},
        // The one-word walk's stop test reads the new score.
        {"ab", 21, "ab", 0, {2}},
        // Inner '#': the one-word walk reports a match ending at it, never position n.
        {"a#a", 21, "ax", 1, {1, 3, 2}},
        // The automaton walk never reports the last position.
        {"xa", 24, "a#", 0, {}},
        // The blocked and dynamic-programming walks report a match ending at the sentinel.
        {"xa", 27, "a#", 0, {3}},
        {"a", 27, "ab", 1, {1, 2}},
        {"", 21, "a", 0, {}},
        {"", 27, "a", 0, {}},
    };
    for (const Case& c : cases) {
        SetText(c.text);
        index(text, n, c.code, 0);
        EXPECT_EQ(IndexList(c.code, c.pat, c.k), c.list)
            << "text " << c.text << " code " << c.code << " pattern " << c.pat << " k " << c.k;
    }
}

TEST(SuffixCactusSearch, BlockedWalkReportsTheSentinel) {
    // A 40-character pattern whose last character is '#', found at the end of the text.
    std::string body = "abcdefghijklmnopqrstuvwxyzabcdefghijklm";
    SetText("xyz" + body);
    index(text, n, 23, 0);
    EXPECT_EQ(IndexList(23, body + "#", 0), std::vector<std::uint32_t>{n});
    // k a multiple of 32 starts with the block that holds row k + 1.
    std::string longPat(70, 'a');
    SetText(std::string(100, 'a'));
    index(text, n, 23, 0);
    std::vector<std::uint32_t> got = reference::Distinct(IndexList(23, longPat, 32));
    EXPECT_EQ(got, reference::EndPositions(Text(), longPat, 32));
}

TEST(SuffixCactusSearch, RepeatedWalkAppendsAgain) {
    SetText("xabyab");
    index(text, n, 21, 0);
    prep("ab", 2, 21, 1, 1, 0);
    MatchList->count = 0;
    for (int walk = 0; walk < 2; ++walk) {  // each walk from a walker made for the pattern
        OneWordWalker w;
        CactusNav nav;
        Walk(nav, w);
    }
    EXPECT_EQ(MatchList->count, 14u);
    DPPartSearchSC("ab");
    EXPECT_EQ(MatchList->count, 14u);
}

// ---- Randomized cross-checks -------------------------------------------------------------------

namespace {

using helpers::RandomPattern;

struct SearchCase {
    int code;
    std::uint32_t m, k;
};

SearchCase RandomSearch(std::mt19937& rng, int which) {
    switch (which % 4) {
    case 0: {  // one-word walk
        std::uint32_t mm = 1 + rng() % 12;
        if (rng() % 5 == 0) mm = 20 + rng() % 13;
        return {21, mm, static_cast<std::uint32_t>(rng() % std::min<std::uint32_t>(mm, 4))};
    }
    case 1: {  // blocked walk
        std::uint32_t mm = 33 + rng() % 40;
        return {23, mm, static_cast<std::uint32_t>(rng() % 8)};
    }
    case 2: {  // automaton walk: (k + 2)(m - k) <= 32
        std::uint32_t kk = rng() % 4;
        std::uint32_t maxM = kk + 32 / (kk + 2);
        std::uint32_t mm = kk + 1 + rng() % (maxM - kk);
        return {24, mm, kk};
    }
    default: {  // dynamic-programming walk
        std::uint32_t mm = 1 + rng() % 12;
        return {27, mm, static_cast<std::uint32_t>(rng() % std::min<std::uint32_t>(mm, 4))};
    }
    }
}

}  // namespace

TEST(SuffixCactusSearch, PositionsEqualReferenceAndOnlineAutomaton) {
    std::mt19937 rng(777);
    const int kinds[] = {0, 1, 2, 3, 4, 5, 7, 8, 9};
    for (int round = 0; round < 1600; ++round) {
        const int kind = kinds[round % 9];
        const std::size_t len = kind == 9 ? 300 + rng() % 400 : rng() % 120;
        const std::string bytes = RandomText(rng, len, kind);
        SetText(bytes);
        cactusTopNodes = round % 2 ? 1u << 16 : 0;  // a deep top trie, or the program's
        index(text, n, 20, 0);
        cactusTopNodes = 0;
        for (int q = 0; q < 4; ++q) {
            const SearchCase sc = RandomSearch(rng, q);
            const std::string pat = RandomPattern(rng, bytes, sc.m);
            const std::vector<std::uint32_t> got = reference::Distinct(IndexList(sc.code, pat, sc.k));
            std::vector<std::uint32_t> want;
            if (sc.code == 24)
                want = reference::Distinct(OnlinePrinted(4, pat, sc.k));
            else
                want = reference::EndPositions(Text(), pat, sc.k, 1, sc.code == 21 ? n - 1 : n);
            ASSERT_EQ(got, want) << "seed 777 round " << round << " code " << sc.code << " text "
                                 << Escaped(bytes) << " pattern " << Escaped(pat) << " k " << sc.k;
        }
    }
}

TEST(SuffixCactusSearch, MultisetsEqualTheSuffixTree) {
    std::mt19937 rng(4242);
    // The tree has one terminal; texts with an inner '#' are left out, as duplicates differ.
    const int kinds[] = {0, 1, 2, 3, 5, 7, 8, 9};
    const int treeCode[] = {11, 13, 14, 17};
    for (int round = 0; round < 800; ++round) {
        const int kind = kinds[round % 8];
        const std::size_t len = kind == 9 ? 300 + rng() % 300 : rng() % 100;
        std::string bytes = RandomText(rng, len, kind);
        std::replace(bytes.begin(), bytes.end(), '#', 'h');
        SetText(bytes);
        index(text, n, 10, 0);
        cactusTopNodes = round % 2 ? 1u << 16 : 0;
        index(text, n, 20, 0);
        cactusTopNodes = 0;
        for (int q = 0; q < 4; ++q) {
            const SearchCase sc = RandomSearch(rng, q);
            std::string pat = RandomPattern(rng, bytes, sc.m);
            std::replace(pat.begin(), pat.end(), '#', 'h');
            const std::vector<std::uint32_t> cactus = Sorted(IndexList(sc.code, pat, sc.k));
            const std::vector<std::uint32_t> tree = Sorted(IndexList(treeCode[q], pat, sc.k));
            ASSERT_EQ(cactus, tree) << "seed 4242 round " << round << " code " << sc.code
                                    << " text " << Escaped(bytes) << " pattern " << Escaped(pat)
                                    << " k " << sc.k;
        }
    }
}

// The top trie's layout, which the walk only reads ahead by (a fault there costs time, never
// a position): a node of the last depth spans the entries from its first one that begin with
// its string, and the shorter suffixes (ending after an inner '#') that its string extends;
// a node two levels above them or more knows where its grandchildren begin; a block of at most
// four children lies within one cache line when the layout says so.
TEST(SuffixCactusBuild, TopLeavesSpanTheirEntriesAndSmallBlocksStayInLines) {
    std::mt19937 rng(4242);
    const int kinds[] = {helpers::Dna, helpers::InnerHash, helpers::HighBytes, helpers::Runs,
                         helpers::LongRepeats, helpers::Skewed};
    for (int round = 0; round < 36; ++round) {
        const std::string bytes = RandomText(rng, 50 + rng() % 400, kinds[round % 6]);
        SetText(bytes);
        cactusTopNodes = round % 2 ? 1u << 16 : 0;  // a deep top, or the program's room
        index(text, n, 20, 0);
        cactusTopNodes = 0;
        if (CactusTopDepth == 0) continue;
        const std::string t = Text();
        const auto what = [&] { return "round " + std::to_string(round) + " text " + Escaped(bytes); };
        if (round % 2) {
            ASSERT_TRUE(CactusTopAligned) << what();  // room to spare
        }
        // Depth first from the root, with each node's string.
        std::vector<std::pair<std::uint32_t, std::string>> todo{{0, ""}};
        std::uint32_t leaves = 0;
        while (!todo.empty()) {
            const auto [u, str] = todo.back();
            todo.pop_back();
            const CactusTopNode& x = CactusTop[u];
            if (str.size() == CactusTopDepth) {
                ++leaves;
                std::uint32_t span = 0;
                for (std::uint32_t i = x.entry; i < n; ++i, ++span) {
                    const std::string suffix = t.substr(SuffixCactus[i]);
                    const bool begins = suffix.compare(0, str.size(), str) == 0;
                    const bool shorter = suffix.size() < str.size() && str.compare(0, suffix.size(), suffix) == 0;
                    if (!begins && !shorter) break;
                }
                ASSERT_EQ(x.span, span) << what() << " node " << u;
                continue;
            }
            if (str.size() + 2 <= CactusTopDepth && x.children > 0) {
                ASSERT_EQ(x.grandChildren, CactusTop[x.firstChild].firstChild) << what() << " node " << u;
            }
            if (CactusTopAligned && x.children >= 1 && x.children <= 4) {
                const auto at = reinterpret_cast<std::uintptr_t>(CactusTop + x.firstChild);
                ASSERT_LE(at % 64 + x.children * sizeof(CactusTopNode), 64u) << what() << " node " << u;
            }
            for (std::uint32_t c = 0; c < x.children; ++c) {
                const std::uint32_t v = x.firstChild + c;
                todo.push_back({v, str + static_cast<char>(CactusTop[v].c)});
            }
        }
        ASSERT_EQ(leaves, Nodes[CactusTopDepth]) << what();
    }
}

// The top trie changes where the walk finds an entry's children, never what it reports: with a
// deep top and without one, every code gives the same list, entry by entry, in the same order.
TEST(SuffixCactusSearch, TopTrieKeepsTheMatchLists) {
    const std::uint32_t seed = 8080;
    std::mt19937 rng(seed);
    const int kinds[] = {helpers::TwoLetters, helpers::Dna, helpers::InnerHash,
                         helpers::HighBytes, helpers::Periodic, helpers::Runs,
                         helpers::LongRepeats, helpers::Skewed};
    struct Run {
        int code, r;
    };
    const Run runs[] = {{21, 1}, {22, 1}, {23, 1}, {24, 1}, {27, 1}, {25, 2}, {26, 2}};
    for (int round = 0; round < 160; ++round) {
        const int kind = kinds[round % 8];
        const std::string bytes = RandomText(rng, kind == helpers::LongRepeats ? 700 : rng() % 300, kind);
        SetText(bytes);
        for (int trial = 0; trial < 3; ++trial) {
            const std::uint32_t mm = trial == 2 ? 33 + rng() % 10 : 2 + rng() % 12;
            const std::string pat = RandomPattern(rng, bytes, mm);
            const std::uint32_t kk = rng() % (mm < 4 ? mm : 4);
            for (const Run& run : runs) {
                std::string why;
                int suggest;
                if (!WithinLimits(run.code, run.r, mm, kk, why, suggest)) continue;
                std::vector<std::uint32_t> lists[2];
                std::string printed[2];
                for (int deep = 0; deep < 2; ++deep) {
                    cactusTopNodes = deep ? 1u << 16 : 1;  // 1: no room, no top
                    index(text, n, 20, 0);
                    cactusTopNodes = 0;
                    ASSERT_EQ(CactusTopDepth > 0, deep == 1 && n > 1) << "round " << round;
                    const helpers::DispatchRun got = helpers::RunDispatch(run.code, pat, kk, run.r, true);
                    printed[deep] = got.out;
                    lists[deep].assign(MatchList->items, MatchList->items + MatchList->count);
                }
                ASSERT_EQ(printed[1], printed[0])
                    << "seed " << seed << " round " << round << " code " << run.code << " text "
                    << Escaped(bytes) << " pattern " << Escaped(pat) << " k " << kk;
                ASSERT_EQ(lists[1], lists[0]) << "round " << round << " code " << run.code;
            }
        }
    }
}
