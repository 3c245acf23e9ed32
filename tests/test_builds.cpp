// The index builds against simple references, on many small random texts (small and large
// alphabets, bytes of 128 and more, NUL and '#' inside the text, runs and periodic texts):
// - the suffix tree against a plain transcription of Ukkonen's construction with one record
//   per node (the whole tree in child order, the leaf count, the size lines) and its depth
//   histogram against the walk CalcSuffixTreeNodesAtEachDepth and the distinct substrings;
// - the suffix cactus's suffix array against the comparison sort and a linear check, its
//   depths against the pairwise comparison, its sibling rings against their definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "driver/context.h"
#include "helpers.h"
#include "suffix_reference.h"
#include "tree_reference.h"
#include "suffixcactus/suffixcactus.h"
#include "suffixtree/suffixtree.h"

using namespace approxbench;

namespace {

using reference::CountLeaves;
using reference::Dump;

// ---- Texts -------------------------------------------------------------------------------

using helpers::RandomText;
using helpers::TextKinds;

using matchlines::Escaped;

// The text of one round of the random builds, made the current text: the kinds in turn, the
// first 300 rounds of lengths 0..12, then of random lengths below maxLen.
std::string RoundText(std::mt19937& rng, int round, std::size_t maxLen) {
    const int kind = round % TextKinds;
    const std::size_t len = round < 300 ? round % 13 : rng() % maxLen;
    const std::string bytes = RandomText(rng, len, kind);
    helpers::SetText(bytes);
    return bytes;
}

// What a failure in that round names.
std::string RoundName(int round, const std::string& bytes) {
    return "round " + std::to_string(round) + " text " + Escaped(bytes);
}

// ---- Suffix cactus references ----------------------------------------------------------------

// Depths by the pairwise comparison of neighbouring entries, capped at 255.
std::vector<std::uint8_t> PairDepths(const std::vector<std::uint32_t>& sa) {
    std::vector<std::uint8_t> d(n, 0);
    for (std::uint32_t i = 1; i < n; ++i) {
        std::int64_t c = reference::CompareSuffixes(text, n, sa[i - 1], sa[i], 0);
        std::int64_t l = (c < 0 ? -c : c) - 1;
        d[i] = static_cast<std::uint8_t>(l < 255 ? l : 255);
    }
    return d;
}

// The sibling links by their definition: the parent of i is the largest j < i with
// depth[j] <= depth[i]; the first child x of x - 1 links to the last child of x - 1, every
// other child to the child of its parent just before it; entry 0 holds 1.
std::vector<std::uint32_t> DefinedSiblings() {
    std::vector<std::vector<std::uint32_t>> children(n);
    for (std::uint32_t i = 1; i < n; ++i) {
        std::uint32_t j = i - 1;
        while (DepthCactus[j] > DepthCactus[i]) --j;
        children[j].push_back(i);
    }
    std::vector<std::uint32_t> sib(n, 0);
    sib[0] = 1;
    for (const auto& ch : children)
        for (std::size_t c = 0; c < ch.size(); ++c) sib[ch[c]] = (c == 0 ? ch.back() : ch[c - 1]) + 1;
    return sib;
}

// ---- Tests -----------------------------------------------------------------------------------

TEST(TreeBuild, MatchesThePlainConstruction) {
    std::mt19937 rng(1515);
    for (int round = 0; round < 2500; ++round) {
        const std::string bytes = RoundText(rng, round, 400);
        print = true;
        const std::string lines = helpers::CaptureStdout([] { MakeSuffixTree(); });
        print = false;
        const reference::PlainSuffixTree ref(text, n);
        const std::string what = RoundName(round, bytes);

        ASSERT_EQ(Dump(ChildOf(root)), ref.Dump(ref.rec[ref.root].child)) << what;
        ASSERT_EQ(CountLeaves(ChildOf(root)), n) << what;
        const std::uint32_t internals = ref.nodeCount - n;
        std::set<int> chars(bytes.begin(), bytes.end());
        chars.erase('#');
        char expect[200];
        std::snprintf(expect, sizeof expect,
                      "Text size is %uB, c=%zu\nTree takes %u*8B + %u*16B = %uB space (%.4fs B/c)\n",
                      n, chars.size(), n, internals, 8 * n + 16 * internals,
                      (8.0 * n + 16.0 * internals) / n);
        ASSERT_EQ(lines, expect) << what;

        const std::vector<std::uint32_t> nodes(Nodes, Nodes + 1000);
        ASSERT_EQ(nodes, ref.Nodes()) << what;
        for (auto& x : Nodes) x = 0;
        CalcSuffixTreeNodesAtEachDepth(ChildOf(root), 1);
        ASSERT_EQ(std::vector<std::uint32_t>(Nodes, Nodes + 1000), nodes) << what;
        if (bytes.size() <= 60) {
            // Nodes[d] is the number of distinct substrings of length d, sentinel included;
            // the sentinel at position n differs from a '#' inside the text.
            const std::string all = helpers::CurrentText();
            for (std::uint32_t d = 1; d <= n; ++d) {
                std::set<std::string> distinct;
                for (std::uint32_t s = 0; s + d <= n; ++s)
                    distinct.insert(all.substr(s, d) + (s + d == n ? "$" : ""));
                ASSERT_EQ(nodes[d], distinct.size()) << what << " depth " << d;
            }
        }
    }
}

// The list primitives of the construction (gg, cleargg, setgg, setggFirstChild) on a built
// tree against the same operations of the plain tree: every lookup from every node, then
// children unlinked and linked again, at the head and after the first child, with the whole
// tree compared after each change.
TEST(TreeBuild, ListPrimitivesAgreeWithThePlainTree) {
    std::mt19937 rng(3131);
    for (int round = 0; round < 300; ++round) {
        const int kind = round % TextKinds;
        const std::string bytes = RandomText(rng, 1 + rng() % 60, kind);
        helpers::SetText(bytes);
        MakeSuffixTree();
        reference::PlainSuffixTree ref(text, n);
        const std::string what = RoundName(round, bytes);
        ASSERT_EQ(Dump(ChildOf(root)), ref.Dump(ref.rec[ref.root].child)) << what;

        // The records of both trees side by side, in list order from the root.
        std::vector<std::pair<NodeRef, int>> pairs;
        std::vector<std::pair<NodeRef, int>> todo{{root, ref.root}};
        while (!todo.empty()) {
            auto [q, rq] = todo.back();
            todo.pop_back();
            pairs.push_back({q, rq});
            NodeRef c = ChildOf(q);
            int rc = ref.rec[rq].internal ? ref.rec[rq].child : -1;
            for (; c != NullNode && rc >= 0; c = NodeNext(c), rc = ref.rec[rc].next)
                todo.push_back({c, rc});
            ASSERT_TRUE(c == NullNode && rc < 0) << what;
        }
        auto refOf = [&](NodeRef q) {
            for (const auto& [x, rx] : pairs)
                if (x == q) return rx;
            return -1;
        };
        auto recordOf = [&](int rq) {
            for (const auto& [x, rx] : pairs)
                if (rx == rq) return x;
            return NullNode;
        };
        auto symbol = [&](std::uint32_t start) {
            return start == n ? Terminal : static_cast<unsigned char>(text[start - 1]);
        };
        // Every symbol of the text, the terminal, and '{', which most texts lack.
        std::set<int> lookups{Terminal, '{'};
        for (unsigned char c : bytes) lookups.insert(c);

        auto expectSameLookups = [&](const std::string& when) {
            ASSERT_EQ(Dump(ChildOf(root)), ref.Dump(ref.rec[ref.root].child)) << what << when;
            for (const auto& [x, rx] : pairs) {
                for (int c : lookups) {
                    std::uint32_t start = 7, end = 7, refStart, refEnd;
                    const NodeRef got = gg(x, c, start, end);
                    const int want = ref.gg(rx, c, refStart, refEnd);
                    ASSERT_EQ(refOf(got), want) << what << when << " symbol " << c;
                    ASSERT_EQ(start, refStart) << what << when << " symbol " << c;
                    ASSERT_EQ(end, refEnd) << what << when << " symbol " << c;
                }
            }
        };
        expectSameLookups("");
        std::uint32_t start = 7, end = 7;
        EXPECT_EQ(gg(NullNode, 'a', start, end), NullNode);

        // A child of a few internal nodes (the root among them) unlinked and linked again.
        for (int edit = 0; edit < 4; ++edit) {
            const auto& [x, rx] = pairs[edit == 0 ? 0 : rng() % pairs.size()];
            if (!IsInternal(x) || ChildOf(x) == NullNode) continue;
            std::vector<int> children;
            for (int rc = ref.rec[rx].child; rc >= 0; rc = ref.rec[rc].next) children.push_back(rc);
            const int rq = children[rng() % children.size()];
            const NodeRef q = recordOf(rq);
            const std::uint32_t qStart = ref.rec[rq].start;
            const int c = symbol(qStart);
            const std::string when = " edit " + std::to_string(edit) + " symbol " + std::to_string(c);

            cleargg(x, c);
            ref.cleargg(rx, c);
            ASSERT_EQ(gg(x, c, start, end), NullNode) << what << when;
            expectSameLookups(when + " unlinked");

            setggFirstChild(x, qStart, 0, q);
            ref.setggFirstChild(rx, qStart, rq);
            expectSameLookups(when + " linked first");

            cleargg(x, c);
            ref.cleargg(rx, c);
            setgg(x, qStart, 0, q);
            ref.setgg(rx, qStart, rq);
            expectSameLookups(when + " linked second");
        }
    }
    helpers::SetText("");
    MakeSuffixTree();
}

// The records after the layout, which moves them in place along cycles: on longer texts of
// every kind (many cycles, interleaved), the tree is still the plain construction's, and the
// arena is in the walk's order: the children of a node are consecutive records after the
// node itself, no internal node straddles a cache line, every record has units of its own.
TEST(TreeBuild, LayoutKeepsTheTreeInWalkOrder) {
    std::mt19937 rng(1919);
    for (int round = 0; round < 3 * TextKinds; ++round) {
        const int kind = round % TextKinds;
        const std::size_t len = round < TextKinds ? 1 + rng() % 40 : 500 + rng() % 6000;
        const std::string bytes = RandomText(rng, len, kind);
        helpers::SetText(bytes);
        MakeSuffixTree();
        const reference::PlainSuffixTree ref(text, n);
        const std::string what = "round " + std::to_string(round) + " kind " + std::to_string(kind) +
                                 " length " + std::to_string(len);
        ASSERT_EQ(Dump(ChildOf(root)), ref.Dump(ref.rec[ref.root].child)) << what;

        std::set<std::uint32_t> units;  // the units of every record
        std::uint32_t records = 0;
        std::vector<NodeRef> nodes{root};
        while (!nodes.empty()) {
            const NodeRef x = nodes.back();
            nodes.pop_back();
            for (NodeRef q = ChildOf(x); q != NullNode; q = NodeNext(q)) {
                const std::uint32_t p = q & StartMask, size = IsInternal(q) ? 2 : 1;
                ++records;
                ASSERT_GT(p, x & StartMask) << what;
                for (std::uint32_t u = p; u < p + size; ++u) ASSERT_TRUE(units.insert(u).second) << what;
                if (IsInternal(q)) {
                    ASSERT_NE(p & 7, 7u) << what;
                    nodes.push_back(q);
                }
                const NodeRef after = NodeNext(q);
                if (after == NullNode) continue;
                const std::uint32_t a = after & StartMask;
                // Right after q, or after one free unit before a node at the end of a line.
                ASSERT_TRUE(a == p + size || (IsInternal(after) && a == p + size + 1 && (p + size) % 8 == 7))
                    << what << " record " << p << " next " << a;
            }
        }
        ASSERT_EQ(records, n + treeInternalNodes - 1) << what;  // every record but the root
    }
    helpers::SetText("");
    MakeSuffixTree();
}

// The construction's lookups under other tunings build the same tree: tags of fewer bits than
// a byte (a match of the tag is then checked in the text), no tags at all, masks of child
// symbols with fewer bits than symbols (a set bit may stand for another symbol) or none, and
// rows of children for nearly every node (made after a single step, when the list may already
// be long, or after a few) with room to spare or with room for a few rows only, so that the
// other nodes keep walking their lists. Longer texts of many letters or every byte give long
// lists below the root; the terminal, '#' and bytes of 128 and more are in the kinds.
TEST(TreeBuild, LookupTuningsBuildTheSameTree) {
    struct Case {
        TreeBuildTuning tuning;
        const char* what;
    } const cases[] = {
        {{0, 0, 1, 0}, "no tags, no rows, no masks"},
        {{1, 1, 64, 1}, "1-bit tags, a row after one step, 1-bit masks"},
        {{3, 2, 64, 3}, "3-bit tags, a row after two steps, 3-bit masks"},
        {{7, 3, 1, 31}, "7-bit tags, rows for a few nodes only"},
        {{8, 1, 4, 2}, "whole-byte tags, rows until the room is used, 2-bit masks"},
    };
    const TreeBuildTuning saved = treeTuning;
    std::mt19937 rng(4242);
    for (const Case& c : cases) {
        treeTuning = c.tuning;
        for (int round = 0; round < 6 * TextKinds; ++round) {
            const int kind = round % TextKinds;
            const std::size_t len = round < 2 * TextKinds ? rng() % 60 : 200 + rng() % 3000;
            const std::string bytes = RandomText(rng, len, kind);
            helpers::SetText(bytes);
            MakeSuffixTree();
            const reference::PlainSuffixTree ref(text, n);
            const std::string what = std::string(c.what) + ", round " + std::to_string(round) +
                                     " kind " + std::to_string(kind) + " length " + std::to_string(len);
            ASSERT_EQ(Dump(ChildOf(root)), ref.Dump(ref.rec[ref.root].child)) << what;
            ASSERT_EQ(treeInternalNodes, ref.nodeCount - n) << what;
            ASSERT_EQ(std::vector<std::uint32_t>(Nodes, Nodes + 1000), ref.Nodes()) << what;
        }
    }
    treeTuning = saved;
    helpers::SetText("");
    MakeSuffixTree();
}

TEST(TreeBuild, DeepTextsAndRebuilds) {
    // Repeats longer than 999 characters (the histogram stops there), and a second build of
    // another text in the same run, then of the first again.
    std::mt19937 rng(77);
    const std::string unit = RandomText(rng, 700, helpers::Dna);
    const std::string texts[] = {unit + unit + unit, std::string(2500, 'q'),
                                 RandomText(rng, 3000, helpers::NearlyPeriodic)};
    for (const std::string& bytes : texts) {
        helpers::SetText(bytes);
        const reference::PlainSuffixTree ref(text, n);
        for (int rebuild = 0; rebuild < 2; ++rebuild) {
            MakeSuffixTree();
            ASSERT_EQ(Dump(ChildOf(root)), ref.Dump(ref.rec[ref.root].child));
            ASSERT_EQ(std::vector<std::uint32_t>(Nodes, Nodes + 1000), ref.Nodes());
        }
    }
}

TEST(CactusBuild, MatchesTheComparisonSort) {
    std::mt19937 rng(2020);
    for (int round = 0; round < 4000; ++round) {
        const std::string bytes = RoundText(rng, round, 1500);
        MakeSuffixCactus();
        const std::string what = RoundName(round, bytes);
        const std::vector<std::uint32_t> sa(SuffixCactus, SuffixCactus + n);
        ASSERT_EQ(sa, reference::SortedSuffixes(text, n)) << what;
        ASSERT_EQ(reference::CheckSuffixArray(text, n, sa), "") << what;
        ASSERT_EQ(std::vector<std::uint8_t>(DepthCactus, DepthCactus + n), PairDepths(sa)) << what;
        ASSERT_EQ(std::vector<std::uint32_t>(SiblingCactus, SiblingCactus + n), DefinedSiblings())
            << what;
    }
}

TEST(CactusBuild, LargeTextsPassTheLinearCheck) {
    // Texts large enough for several levels of the sort's recursion.
    std::mt19937 rng(99);
    for (int kind = 0; kind < TextKinds; ++kind) {
        const std::string bytes = RandomText(rng, 150000 + rng() % 1000, kind);
        helpers::SetText(bytes);
        MakeSuffixCactus();
        const std::vector<std::uint32_t> sa(SuffixCactus, SuffixCactus + n);
        ASSERT_EQ(reference::CheckSuffixArray(text, n, sa), "") << "kind " << kind;
        for (std::uint32_t i = 1; i < n; i += 97) {
            std::int64_t c = reference::CompareSuffixes(text, n, sa[i - 1], sa[i], 0);
            std::int64_t l = (c < 0 ? -c : c) - 1;
            ASSERT_LT(c, 0) << "kind " << kind << " entry " << i;
            ASSERT_EQ(DepthCactus[i], l < 255 ? l : 255) << "kind " << kind << " entry " << i;
        }
    }
}

}  // namespace
