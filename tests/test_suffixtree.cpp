// The suffix tree: construction (child order, depth histogram, size report) and the four
// tree walks, against the worked examples, the brute-force reference and the online scans.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/dispatch.h"
#include "online/online.h"
#include "index/walkers.h"
#include "helpers.h"
#include "reference.h"
#include "tree_reference.h"
#include "suffixtree/suffixtree.h"
#include "suffixtree/treetop.h"
#include "suffixtree/treewalk.h"

using namespace approxbench;

namespace {

using helpers::SetText;

void Build(const std::string& bytes) {
    SetText(bytes);
    MakeSuffixTree();
}

using reference::CountLeaves;
using reference::Dump;

using helpers::IndexList;

// Distinct positions reported by an online scan.
std::vector<std::uint32_t> OnlinePositions(int code, const std::string& pat, std::uint32_t k_) {
    return reference::Distinct(helpers::PrintedPositions(code, pat, k_));
}

// Which substrings the walk's filter leaves out of the count.
enum class Filter {
    None,       // none: every substring counts
    FirstChar,  // those whose first character is outside S (the dynamic-programming walk)
    Score,      // also those with a shorter one from the same start at distance m that is
                // followed by a character outside S (the one-word walk ends such a branch)
};

// Counts the (start, end) substrings of the text (sentinel included) within k of the
// pattern that the filter keeps; ends below `endLimit` only.
std::uint64_t CountPairs(const std::string& t, const std::string& pat, std::uint32_t k_,
                         std::uint32_t endLimit, Filter filter) {
    std::set<unsigned char> s;
    for (std::size_t i = 0; i < pat.size() && i <= k_; ++i) s.insert(pat[i]);
    const std::size_t mm = pat.size();
    std::uint64_t pairs = 0;
    for (std::size_t start = 0; start < t.size(); ++start) {
        if (filter != Filter::None && !s.count(static_cast<unsigned char>(t[start]))) continue;
        std::vector<std::uint32_t> col = reference::FirstColumn(pat);
        for (std::size_t e = start; e < t.size() && e + 1 < endLimit; ++e) {
            if (filter == Filter::Score && col[mm] == mm &&
                !s.count(static_cast<unsigned char>(t[e])))
                break;
            reference::NextColumn(col, pat, t[e], static_cast<std::uint32_t>(e - start + 1));
            if (col[mm] <= k_) ++pairs;
        }
    }
    return pairs;
}

class SuffixTreeTest : public testing::Test {
protected:
    void SetUp() override {
        print = false;
        debug = false;
    }
    void TearDown() override { debug = true; }
};

}  // namespace

// ---- Construction ------------------------------------------------------------------------

TEST_F(SuffixTreeTest, ChildListsKeepTheirOrder) {
    struct Case {
        const char* text;
        const char* tree;
    };
    const Case cases[] = {
        {"", "1"},
        {"abab", "(1: 3 5) 5 (2: 3 5)"},
        {"xabyab", "1 7 (3: 4 7) (2: 4 7) 4"},
        {"aaaa", "(1: (2: (3: 4 5) 5) 5) 5"},
        {"mississippi",
         "1 12 (9: 10 11) (2: (3: 6 9) 12 9) (3: (4: 6 9) (5: 6 9))"},
    };
    for (const Case& c : cases) {
        Build(c.text);
        EXPECT_EQ(Dump(ChildOf(root)), c.tree) << c.text;
        EXPECT_EQ(CountLeaves(ChildOf(root)), n) << c.text;
    }
}

TEST_F(SuffixTreeTest, DepthHistogram) {
    Build("abab");
    const std::uint32_t abab[] = {0, 3, 3, 3, 2, 1, 0};
    for (int d = 0; d <= 6; ++d) EXPECT_EQ(Nodes[d], abab[d]) << d;
    Build("");
    EXPECT_EQ(Nodes[0], 0u);
    EXPECT_EQ(Nodes[1], 1u);
    EXPECT_EQ(Nodes[2], 0u);
    // A repeat longer than 999: a^d and a^(d-1)# at every depth up to 999, nothing beyond.
    Build(std::string(1200, 'a'));
    EXPECT_EQ(Nodes[1], 2u);
    EXPECT_EQ(Nodes[999], 2u);
}

TEST_F(SuffixTreeTest, DepthHistogramCountsDistinctSubstrings) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        std::string t;
        const int sigma = 1 + round % 4;
        const int len = static_cast<int>(rng() % 30);
        for (int i = 0; i < len; ++i) t += static_cast<char>(round % 5 == 0 ? "a#b"[rng() % 3] : 'a' + rng() % sigma);
        Build(t);
        // The terminal is unique by position: code it as 256.
        std::vector<int> sym(t.begin(), t.end());
        for (int& x : sym) x &= 0xff;
        sym.push_back(256);
        for (std::size_t d = 1; d <= sym.size() + 1; ++d) {
            std::set<std::vector<int>> distinct;
            for (std::size_t s = 0; s + d <= sym.size(); ++s)
                distinct.insert(std::vector<int>(sym.begin() + s, sym.begin() + s + d));
            ASSERT_EQ(Nodes[d], distinct.size()) << "text " << t << " depth " << d;
        }
    }
}

TEST_F(SuffixTreeTest, SizeLines) {
    struct Case {
        const char* text;
        const char* lines;
    };
    const Case cases[] = {
        {"", "Text size is 1B, c=0\nTree takes 1*8B + 1*16B = 24B space (24.0000s B/c)\n"},
        {"abab", "Text size is 5B, c=2\nTree takes 5*8B + 3*16B = 88B space (17.6000s B/c)\n"},
        {"mississippi",
         "Text size is 12B, c=4\nTree takes 12*8B + 7*16B = 208B space (17.3333s B/c)\n"},
        {"aaaa", "Text size is 5B, c=1\nTree takes 5*8B + 4*16B = 104B space (20.8000s B/c)\n"},
        // Inner '#': still one leaf per position, and '#' is not counted in c.
        {"a#a#", "Text size is 5B, c=1\nTree takes 5*8B + 3*16B = 88B space (17.6000s B/c)\n"},
    };
    for (const Case& c : cases) {
        SetText(c.text);
        for (int build = 0; build < 2; ++build) {  // a rebuild prints the same lines
            print = true;
            EXPECT_EQ(helpers::CaptureStdout([] { MakeSuffixTree(); }), c.lines) << c.text;
            EXPECT_EQ(nodeCount, 0u);
        }
    }
    // print off: nothing printed, V and Nodes filled.
    SetText("abab");
    EXPECT_EQ(helpers::CaptureStdout([] { MakeSuffixTree(); }), "");
    EXPECT_EQ(V['a'], 2);
    EXPECT_EQ(V['b'], 2);
    EXPECT_EQ(V['#'], 0);
    EXPECT_EQ(Nodes[1], 3u);
}

// ---- Searches: the worked examples -------------------------------------------------------

TEST_F(SuffixTreeTest, MatchListsInWalkOrder) {
    struct Case {
        const char* text;
        const char* pattern;
        std::uint32_t k;
        int code;
        std::vector<std::uint32_t> list;
    };
    const Case cases[] = {
        {"xabyab", "ab", 1, 11, {3, 6, 2, 5, 3, 6, 4}},
        {"xabyab", "ab", 1, 13, {3, 6, 2, 5, 3, 6, 4}},
        {"xabyab", "ab", 1, 14, {3, 6, 2, 5, 3, 6}},
        {"xabyab", "ab", 1, 17, {3, 6, 2, 5, 3, 6, 4, 7}},
        {"abcabc", "abc", 0, 11, {3, 6}},
        {"abcabc", "abc", 0, 14, {3, 6}},
        {"abcabc", "abc", 0, 17, {3, 6}},
        {"abcabc", "abc", 1, 17, {2, 5, 3, 6, 4, 7, 3, 6}},
        // The automaton walk never reports position n, like the online scan.
        {"xa", "a#", 0, 14, {}},
        {"xa", "a#", 0, 17, {3}},
        {"xa", "a#", 0, 11, {}},
    };
    for (const Case& c : cases) {
        Build(c.text);
        EXPECT_EQ(IndexList(c.code, c.pattern, c.k), c.list)
            << c.text << " " << c.pattern << " k=" << c.k << " code " << c.code;
    }
    Build("xabyab");
    IndexList(11, "ab", 1);
    DPPartSearchST("ab");  // searches nothing, leaves the list as it was
    EXPECT_EQ(MatchList->count, 7u);
}

TEST_F(SuffixTreeTest, StatisticsLine) {
    Build("xabyab");
    prep("ab", 2, 11, 1, 1, 0);
    debug = true;
    // Three branches (#, x, y) end at the filter at depth 1; the cut-off ends both children
    // of b (yab# and #) at depth 2, where no row is within k, and ab's child yab# at depth 4.
    EXPECT_EQ(helpers::CaptureStdout([] { exec(text, n, 11, 1, 1, 0); }),
              "Nodes visited 11, average depth 1.833333, checked 0.0\n");
    EXPECT_EQ(sumdepths, 11u);
    EXPECT_EQ(sumstops, 6u);
    EXPECT_EQ(sumnodedepths, 11u);
    // Without it, b's child yab# runs on to the length bound at depth 3 and b's child # is
    // read to its end.
    bitVectorCutOff = false;
    EXPECT_EQ(helpers::CaptureStdout([] { exec(text, n, 11, 1, 1, 0); }),
              "Nodes visited 12, average depth 2.000000, checked 0.0\n");
    bitVectorCutOff = true;
    EXPECT_EQ(sumdepths, 10u);
    EXPECT_EQ(sumstops, 5u);
}

TEST_F(SuffixTreeTest, WholePatternCodesRejectTooManyDifferences) {
    std::string why;
    int suggest = 0;
    for (int code : {11, 12, 13, 14, 17}) {
        EXPECT_FALSE(WithinLimits(code, 1, 3, 3, why, suggest)) << code;
        EXPECT_TRUE(WithinLimits(code, 1, 3, 2, why, suggest) || code == 14) << code;
    }
    EXPECT_FALSE(WithinLimits(15, 1, 3, 3, why, suggest));
    EXPECT_FALSE(WithinLimits(16, 1, 3, 3, why, suggest));
}

// ---- Searches: cross-checks ----------------------------------------------------------------

// Every walk on many small random texts against Sellers' table, the online automaton scan
// and a brute-force count of the (matching path point, leaf) pairs.
TEST_F(SuffixTreeTest, RandomTextsAgainstReference) {
    struct Alphabet {
        const char* name;
        std::string letters;
    };
    std::string high;
    for (int c = 0xc0; c < 0xc4; ++c) high += static_cast<char>(c);
    const Alphabet alphabets[] = {
        {"1", "a"}, {"2", "ab"}, {"4", "acgt"}, {"26", "abcdefghijklmnopqrstuvwxyz"},
        {"hash", "ab#"}, {"high", high + "a"},
    };
    const std::uint32_t seed = 12345;
    std::mt19937 rng(seed);
    for (const Alphabet& alpha : alphabets) {
        for (int round = 0; round < 40; ++round) {
            std::string t;
            const int len = static_cast<int>(rng() % 48);
            for (int i = 0; i < len; ++i) t += alpha.letters[rng() % alpha.letters.size()];
            Build(t);
            const std::string full = t + '#';
            for (int trial = 0; trial < 6; ++trial) {
                const bool longer = trial >= 4;  // the blocked walk
                const std::uint32_t mm =
                    longer ? 33 + rng() % 8 : 1 + rng() % 10;
                std::string pat;
                if (trial % 2 == 0 && t.size() >= mm) {  // a stretch of the text, then edits
                    std::size_t at = rng() % (t.size() - mm + 1);
                    pat = t.substr(at, mm);
                    pat[rng() % mm] = alpha.letters[rng() % alpha.letters.size()];
                } else {
                    for (std::uint32_t i = 0; i < mm; ++i)
                        pat += alpha.letters[rng() % alpha.letters.size()];
                }
                std::vector<std::uint32_t> ks{0, 1, 2, mm / 2, mm - 1};
                if (longer) ks.push_back(32);
                for (std::uint32_t kk : ks) {
                    if (kk >= mm) continue;
                    const std::string what = "seed " + std::to_string(seed) + " alphabet " +
                                             alpha.name + " text '" + t + "' pattern '" + pat +
                                             "' k=" + std::to_string(kk);
                    const auto upToN = reference::EndPositions(full, pat, kk, 1, n);
                    const auto belowN = reference::EndPositions(full, pat, kk, 1, n - 1);
                    const std::uint64_t pairsAll = CountPairs(full, pat, kk, n + 1, Filter::FirstChar);
                    const std::uint64_t pairsBelowN = CountPairs(full, pat, kk, n, Filter::Score);
                    const std::uint64_t pairsUnfiltered = CountPairs(full, pat, kk, n + 1, Filter::None);

                    auto bitvector = IndexList(longer ? 13 : 11, pat, kk);
                    if (longer) {
                        ASSERT_EQ(reference::Distinct(bitvector), upToN) << what;
                        // The blocked filter depends on the active blocks: at most all pairs.
                        ASSERT_LE(bitvector.size(), pairsUnfiltered) << what;
                        // The walk copies the prepared column: a second run finds the same.
                        ASSERT_EQ(IndexList(13, pat, kk), bitvector) << what;
                    } else {
                        ASSERT_EQ(reference::Distinct(bitvector), belowN) << what;
                        ASSERT_EQ(bitvector.size(), pairsBelowN) << what;
                    }
                    auto dp = IndexList(17, pat, kk);
                    ASSERT_EQ(reference::Distinct(dp), upToN) << what;
                    ASSERT_EQ(dp.size(), pairsAll) << what;

                    std::string why;
                    int suggest;
                    if (WithinLimits(14, 1, mm, kk, why, suggest)) {
                        auto automaton = IndexList(14, pat, kk);
                        ASSERT_EQ(reference::Distinct(automaton), OnlinePositions(4, pat, kk))
                            << what;
                    }
                }
            }
        }
    }
}

// Ukkonen's cut-off in the bit-vector walks ends only paths that would report nothing more:
// with and without it, and in each of its forms (--cut-off), the walks of both indexes and the
// piece searches of the partitioned codes give the same lists, entry by entry, in the same
// order.
TEST_F(SuffixTreeTest, CutOffKeepsTheMatchLists) {
    const std::uint32_t seed = 2718;
    std::mt19937 rng(seed);
    const std::string alphabets[] = {"ab", "acgt", "abcdefghij"};
    struct Run {
        int code;
        int r;
    };
    const Run runs[] = {{11, 1}, {13, 1}, {21, 1}, {23, 1}, {15, 2}, {15, 3}, {25, 2}};
    for (int round = 0; round < 120; ++round) {
        const std::string& letters = alphabets[round % 3];
        const std::size_t len = 20 + rng() % 400;
        std::string t;
        for (std::size_t i = 0; i < len; ++i) t += letters[rng() % letters.size()];
        Build(t);
        index(text, n, 20, 0);
        for (int trial = 0; trial < 4; ++trial) {
            const std::uint32_t mm = trial < 2 ? 1 + rng() % 32 : 33 + rng() % 60;
            std::string pat;
            if (trial % 2 == 0 && t.size() >= mm) {
                pat = t.substr(rng() % (t.size() - mm + 1), mm);
                pat[rng() % mm] = letters[rng() % letters.size()];
            } else {
                for (std::uint32_t i = 0; i < mm; ++i) pat += letters[rng() % letters.size()];
            }
            const std::uint32_t kk = rng() % (mm < 8 ? mm : 8);
            for (const Run& run : runs) {
                // No cut-off, then each form of --cut-off: as published, exact and bounds
                // for every index.
                std::vector<std::uint32_t> lists[4];
                for (int cut = 0; cut < 4; ++cut) {
                    bitVectorCutOff = cut != 0;
                    indexCutOff = cut == 2 ? IndexCutOff::Exact : cut == 3 ? IndexCutOff::Bounds : IndexCutOff::Published;
                    prep(pat.c_str(), mm, run.code, run.r, static_cast<int>(kk), 0);
                    exec(text, n, run.code, run.r, static_cast<int>(kk), 0);
                    // The whole-pattern list, or the last piece's candidates.
                    lists[cut].assign(MatchList->items, MatchList->items + MatchList->count);
                }
                bitVectorCutOff = true;
                indexCutOff = IndexCutOff::Published;
                for (int cut = 1; cut < 4; ++cut)
                    ASSERT_EQ(lists[cut], lists[0])
                        << "seed " << seed << " round " << round << " code " << run.code << " r "
                        << run.r << " cut-off form " << cut << " text '" << t << "' pattern '" << pat
                        << "' k=" << kk;
            }
        }
    }
}

// A run of 10^6 equal characters makes a chain of 10^6 internal nodes.
TEST_F(SuffixTreeTest, DegenerateTextWithEveryCode) {
    const std::string t(1000000, 'a');
    Build(t);
    const std::string full = t + '#';
    struct Case {
        int code;
        std::string pattern;
        std::uint32_t k;
    };
    const Case cases[] = {
        {11, "aaaa", 1}, {12, "aaba", 1}, {13, std::string(40, 'a'), 2},
        {14, "aaaa", 1}, {17, "aaaa", 1}, {15, "aaaa", 0}, {16, "aaa", 0},
    };
    for (const Case& c : cases) {
        auto got = reference::Distinct(IndexList(c.code, c.pattern, c.k));
        // Every position from the first one at which the pattern fits up to n - 1 (the
        // one-word and automaton walks) or n (the blocked and dynamic-programming walks).
        const bool toN = c.code == 13 || c.code == 17;
        const std::uint32_t first =
            reference::EndPositions(full.substr(0, 100), c.pattern, c.k).front();
        ASSERT_FALSE(got.empty()) << c.code;
        EXPECT_EQ(got.front(), first) << c.code;
        EXPECT_EQ(got.back(), toN ? n : n - 1) << c.code;
        EXPECT_EQ(got.size(), got.back() - first + 1) << c.code;
    }
    Build("");  // release the large tree
}

// A pattern of a few hundred characters on a text of several megabytes: the blocked and
// dynamic-programming walks, whose sibling lists run long near the root.
TEST_F(SuffixTreeTest, LongPatternOnLargeText) {
    std::mt19937 rng(99);
    std::string t(3000000, 'a');
    for (char& c : t) c = "acgt"[rng() % 4];
    Build(t);
    std::string pat = t.substr(1234567, 300);
    pat[10] = pat[10] == 'a' ? 'c' : 'a';
    pat.erase(200, 1);
    const std::uint32_t kk = 5;
    const auto online = OnlinePositions(3, pat, kk);
    ASSERT_FALSE(online.empty());
    EXPECT_EQ(reference::Distinct(IndexList(13, pat, kk)), online);
    EXPECT_EQ(reference::Distinct(IndexList(17, pat, kk)), online);
    Build("");
}

// A pattern far longer than the text: the walks that keep a column per depth hold only the
// depths they reach (at most the longest path of the index) and in each column only the rows
// or blocks the cut-off can have reached, so memory follows the text, not m + k. The pattern
// repeats the text, so the walks go down the longest paths. Run in a child process, whose peak
// memory the parent reads.
TEST_F(SuffixTreeTest, LongPatternOnShortTextStaysInBoundedMemory) {
    std::mt19937 rng(100000);
    std::string t(2000, 'a');
    for (char& c : t) c = "acgt"[rng() % 4];
    std::string pat;
    while (pat.size() < 100000) pat += t;
    pat.resize(100000);
    const std::uint32_t kk = 3;
    const std::string full = t + '#';
    const auto expect = reference::EndPositions(full, pat, kk);
    std::fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int failed = 0;
        for (int code : {17, 27, 13, 23}) {
            Build(t);
            index(text, n, code < 20 ? 10 : 20, 0);
            if (reference::Distinct(IndexList(code, pat, kk)) != expect) failed |= 1;
        }
        _exit(failed);
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the searches did not finish";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a search found other positions than the reference";
    EXPECT_LT(usage.ru_maxrss, 1024L * 1024) << "peak kB of the searches";
}

// More than 100000 entries: nothing is dropped.
TEST_F(SuffixTreeTest, HeavyMatchListKeepsEveryPosition) {
    std::mt19937 rng(2024);
    std::string t(1 << 20, 'a');
    for (char& c : t) c = "acgt"[rng() % 4];
    Build(t);
    const std::string pat = t.substr(5000, 8);
    const auto online = OnlinePositions(1, pat, 3);
    ASSERT_GT(online.size(), 100000u);
    auto bitvector = IndexList(11, pat, 3);
    EXPECT_GT(bitvector.size(), 100000u);
    EXPECT_EQ(reference::Distinct(bitvector), online);
    EXPECT_EQ(reference::Distinct(IndexList(17, pat, 3)),
              reference::EndPositions(t + '#', pat, 3, 1, n));
    EXPECT_EQ(reference::Distinct(IndexList(14, pat, 3)), OnlinePositions(4, pat, 3));
    Build("");
}

// ---- The top trie and the schedule of the walk -----------------------------------------------

// The trie holds every point of its levels once: its nodes of depth d spell the distinct
// substrings of length d (the terminal told apart from a '#' inside the text), a node's
// characters are the tree's, and the ChildChars of every internal node below the root are
// the first label characters of its first children.
TEST_F(SuffixTreeTest, TopTrieHoldsEveryPointOnce) {
    std::mt19937 rng(6060);
    const int kinds[] = {helpers::OneLetter, helpers::Dna, helpers::InnerHash, helpers::HighBytes,
                         helpers::Runs, helpers::LongRepeats, helpers::Skewed};
    for (int round = 0; round < 28; ++round) {
        const std::string bytes = helpers::RandomText(rng, rng() % 400, kinds[round % 7]);
        SetText(bytes);
        treeTopNodes = 1u << 16;
        MakeSuffixTree();
        treeTopNodes = 0;
        const std::string what = "round " + std::to_string(round) + " text " + matchlines::Escaped(bytes);
        ASSERT_GT(TreeTopDepth, 0u) << what;
        // The strings by depth, the terminal as the string's end: a path through it is a
        // suffix of the text, which no other point spells.
        std::vector<std::set<std::string>> seen(TreeTopDepth + 1);
        std::vector<std::pair<std::uint32_t, std::string>> todo{{0, ""}};
        std::uint32_t count = 0;
        while (!todo.empty()) {
            const auto [u, str] = todo.back();
            todo.pop_back();
            ++count;
            const TreeTopNode& x = TreeTop[u];
            const std::uint32_t d = x.depth & TreeTopDepthMask;
            ASSERT_EQ(d, str.size()) << what << " node " << u;
            if (d > 0) {
                ASSERT_TRUE(seen[d].insert(str).second) << what << " node " << u;
            }
            if (d == TreeTopDepth) continue;
            if (x.children >= 2 && x.children <= 4) {  // the room leaves space for the gaps
                ASSERT_LE(x.below % 4 + x.children, 4u) << what << " node " << u;
            }
            for (std::uint32_t c = 0; c < x.children; ++c) {
                const TreeTopNode& kid = TreeTop[x.below + c];
                const bool end = (kid.depth & TreeTopAtEnd) != 0;
                ASSERT_FALSE(str.size() && str.back() == '\0') << what;  // nothing below the end
                todo.push_back({x.below + c, str + (end ? std::string(1, '\0') : std::string(1, static_cast<char>(kid.c)))});
            }
        }
        std::uint32_t points = 1;
        for (std::uint32_t d = 1; d <= TreeTopDepth; ++d) points += Nodes[d];
        ASSERT_EQ(count, points) << what;
        ASSERT_LE(count, TreeTopCount) << what;
        const std::string full = bytes + '\0';  // the terminal as a byte of its own
        for (std::uint32_t d = 1; d <= TreeTopDepth; ++d) {
            std::set<std::string> want;
            for (std::size_t i = 0; i + d <= full.size(); ++i) want.insert(full.substr(i, d));
            ASSERT_EQ(seen[d], want) << what << " depth " << d;
            ASSERT_EQ(seen[d].size(), Nodes[d]) << what << " depth " << d;
        }
        std::vector<NodeRef> nodes;
        for (NodeRef c = ChildOf(root); c != NullNode; c = NodeNext(c)) nodes.push_back(c);
        while (!nodes.empty()) {
            const NodeRef x = nodes.back();
            nodes.pop_back();
            if (!IsInternal(x)) continue;
            std::uint32_t i = 0;
            for (NodeRef c = ChildOf(x); c != NullNode; c = NodeNext(c), ++i) {
                if (i < TreeChildChars) {
                    ASSERT_EQ((ChildChars(x) >> (8 * i)) & 255u, static_cast<unsigned char>(text[NodeStart(c) - 1]))
                        << what;
                }
                nodes.push_back(c);
            }
        }
    }
}

// The trie and the children stepped where they are listed change how the walk reaches the
// points of the tree, never what it reports or counts: with a deep trie, with the program's
// room and with none, every tree code prints the same lines, the statistics line included,
// entry by entry. The positions are those of Sellers' table (of the online automaton for the
// automaton walk), and the entries those of the cactus walk with the same method.
TEST_F(SuffixTreeTest, TopTrieKeepsListsAndStatistics) {
    const std::uint32_t seed = 9090;
    std::mt19937 rng(seed);
    const int kinds[] = {helpers::TwoLetters, helpers::Dna, helpers::InnerHash, helpers::HighBytes,
                         helpers::Periodic, helpers::Runs, helpers::LongRepeats, helpers::Skewed,
                         helpers::HashAndNul};
    struct Run {
        int code, r, cactus;  // the cactus code of the same walk, 0 for none
    };
    const Run runs[] = {{11, 1, 21}, {12, 1, 22}, {13, 1, 23}, {14, 1, 24}, {17, 1, 27}, {15, 2, 0}, {16, 2, 0}, {15, 3, 0}};
    const std::uint32_t rooms[] = {1, 1u << 16, 0};  // none, deep, the program's
    for (int round = 0; round < 180; ++round) {
        const int kind = kinds[round % 9];
        const std::string bytes =
            helpers::RandomText(rng, kind == helpers::LongRepeats ? 600 : rng() % 300, kind);
        SetText(bytes);
        const std::string full = helpers::CurrentText();
        const bool innerHash = bytes.find('#') != std::string::npos;
        struct Search {
            std::string pat;
            std::uint32_t k;
        };
        std::vector<Search> searches;
        for (int trial = 0; trial < 3; ++trial) {
            const std::uint32_t mm = trial == 2 ? 33 + rng() % 10 : 2 + rng() % 12;
            searches.push_back({helpers::RandomPattern(rng, bytes, mm), static_cast<std::uint32_t>(rng() % (mm < 4 ? mm : 4))});
        }
        std::vector<std::string> printed[3];
        std::vector<std::vector<std::uint32_t>> lists[3];
        for (int room = 0; room < 3; ++room) {
            treeTopNodes = rooms[room];
            print = false;
            MakeSuffixTree();
            treeTopNodes = 0;
            if (room == 0) {
                ASSERT_EQ(TreeTopDepth, 0u);
            }
            if (room == 1 && n > 1) {
                ASSERT_GT(TreeTopDepth, 0u);
            }
            for (const Search& sc : searches) {
                for (const Run& run : runs) {
                    std::string why;
                    int suggest;
                    if (!WithinLimits(run.code, run.r, static_cast<std::uint32_t>(sc.pat.size()), sc.k, why, suggest)) continue;
                    debug = true;
                    printed[room].push_back(helpers::RunDispatch(run.code, sc.pat, sc.k, run.r, true).out);
                    debug = false;
                    lists[room].emplace_back(MatchList->items, MatchList->items + MatchList->count);
                }
            }
        }
        const std::string what = "seed " + std::to_string(seed) + " round " + std::to_string(round) +
                                 " text " + matchlines::Escaped(bytes);
        ASSERT_EQ(printed[1], printed[0]) << what;
        ASSERT_EQ(printed[2], printed[0]) << what;
        ASSERT_EQ(lists[1], lists[0]) << what;
        ASSERT_EQ(lists[2], lists[0]) << what;
        // The whole-pattern walks against the reference and the cactus.
        print = false;
        index(text, n, 20, 0);
        std::size_t at = 0;
        for (const Search& sc : searches) {
            const std::uint32_t mm = static_cast<std::uint32_t>(sc.pat.size());
            for (const Run& run : runs) {
                std::string why;
                int suggest;
                if (!WithinLimits(run.code, run.r, mm, sc.k, why, suggest)) continue;
                const std::vector<std::uint32_t>& got = lists[0][at++];
                if (run.r != 1) continue;
                const std::string where = what + " code " + std::to_string(run.code) + " pattern " +
                                          matchlines::Escaped(sc.pat) + " k " + std::to_string(sc.k);
                if (run.code == 14) {
                    ASSERT_EQ(reference::Distinct(got), OnlinePositions(4, sc.pat, sc.k)) << where;
                } else {
                    const bool toN = run.code == 17 || mm > 32;
                    ASSERT_EQ(reference::Distinct(got), reference::EndPositions(full, sc.pat, sc.k, 1, toN ? n : n - 1))
                        << where;
                }
                // The cactus keeps an inner '#' apart from the terminal in another way.
                if (innerHash) continue;
                std::vector<std::uint32_t> tree = got, cactus = IndexList(run.cactus, sc.pat, sc.k);
                std::sort(tree.begin(), tree.end());
                std::sort(cactus.begin(), cactus.end());
                ASSERT_EQ(tree, cactus) << where;
            }
        }
    }
}

// The tree's schedule of the walk against the walk of index/walk.h over TreeNav, which reads
// every child's record and label from the tree: with each walker (the exact cut-off of the
// one-word walker and the banded column too), with a deep trie and with none, in one lane and
// in several (their stretches of reports put back in walk order), the same list entry by
// entry and the same counts of stops, their depths and the characters stepped.
TEST_F(SuffixTreeTest, ScheduleEqualsThePlainWalk) {
    struct LanesBack {
        std::uint32_t was = treeWalkLanes;
        ~LanesBack() { treeWalkLanes = was; }
    } lanesBack;
    const std::uint32_t laneCounts[] = {1, 3, 8, 40};  // 40: more than the schedule keeps
    struct Result {
        std::vector<std::uint32_t> list;
        std::uint64_t stops, depths, nodeDepths;
        bool operator==(const Result&) const = default;
    };
    const auto run = [](auto& w, bool plain, bool tight) {
        if (tight) TightenBounds(w);
        TreeNav nav;
        MatchList->count = 0;
        if (plain)
            Walk<TreeNav>(nav, w);
        else
            Walk(nav, w);
        return Result{{MatchList->items, MatchList->items + MatchList->count}, nav.stops, nav.depths, nav.nodeDepths};
    };
    std::mt19937 rng(5150);
    const int kinds[] = {helpers::TwoLetters, helpers::Dna, helpers::InnerHash, helpers::HighBytes,
                         helpers::Runs, helpers::LongRepeats, helpers::Skewed};
    for (int round = 0; round < 84; ++round) {
        const int kind = kinds[round % 7];
        const std::string bytes = helpers::RandomText(rng, kind == helpers::LongRepeats ? 500 : rng() % 300, kind);
        SetText(bytes);
        // No trie, a deep one and a shallow one (its points of the last depth lead to large
        // subtrees, walked side by side in the lanes).
        const std::uint32_t rooms[] = {1, 1u << 16, 48};
        treeTopNodes = rooms[round % 3];
        MakeSuffixTree();
        treeTopNodes = 0;
        treeWalkLanes = laneCounts[(round / 3) % 4];
        for (int trial = 0; trial < 4; ++trial) {
            const std::uint32_t mm = trial == 3 ? 33 + rng() % 8 : 2 + rng() % 10;
            const std::string pat = helpers::RandomPattern(rng, bytes, mm);
            const auto kk = static_cast<std::uint32_t>(rng() % (mm < 4 ? mm : 4));
            const std::string what = "round " + std::to_string(round) + " lanes " + std::to_string(treeWalkLanes) +
                                     " text " + matchlines::Escaped(bytes) + " pattern " + matchlines::Escaped(pat) +
                                     " k " + std::to_string(kk);
            prep(pat.c_str(), mm, 17, 1, static_cast<int>(kk), 0);
            FillS(pat.c_str(), mm, kk);
            for (bool tight : {false, true}) {
                Result got[2];
                for (int plain = 0; plain < 2; ++plain) {
                    DPWalker w(pat.c_str());
                    got[plain] = run(w, plain, tight);
                }
                ASSERT_EQ(got[0], got[1]) << what << " dp tight " << tight;
                if (mm <= 32) {
                    MPreComp(pat.c_str());
                    for (int plain = 0; plain < 2; ++plain) {
                        OneWordWalker w;
                        got[plain] = run(w, plain, tight);
                    }
                    ASSERT_EQ(got[0], got[1]) << what << " one word tight " << tight;
                }
                MPreCompUnstricted(pat.c_str());
                for (int plain = 0; plain < 2; ++plain) {
                    BlockWalker w;
                    got[plain] = run(w, plain, tight);
                }
                ASSERT_EQ(got[0], got[1]) << what << " blocks";
            }
            std::string why;
            int suggest;
            if (WithinLimits(14, 1, mm, kk, why, suggest)) {
                prep(pat.c_str(), mm, 14, 1, static_cast<int>(kk), 0);
                Result got[2];
                for (int plain = 0; plain < 2; ++plain) {
                    AutomatonWalker w;
                    got[plain] = run(w, plain, false);
                }
                ASSERT_EQ(got[0], got[1]) << what << " automaton";
            }
        }
    }
}
