// The partition cost model: numeric edge cases, the two-slice difference table against a
// naive full table, the choice loop of OptPartition and its output, and whole runs with the
// piece count chosen by the model.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "costmodel/costmodel.h"
#include "costmodel_previous.h"
#include "driver/context.h"
#include "helpers.h"
#include "partition/partition.h"
#include "reference.h"
#include "suffixcactus/suffixcactus.h"
#include "suffixtree/suffixtree.h"

using namespace approxbench;

namespace {

std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The search context as the cost model expects it after CalcOptPart: n, m, k and the pattern.
void SetPattern(const char* pat, unsigned N, unsigned K) {
    n = N;
    m = static_cast<std::uint32_t>(std::strlen(pat));
    k = K;
    std::free(pattern);
    pattern = SubString(pat, 1, m);
}

struct NodesGuard {  // Nodes and V are process-wide: every test leaves them zero
    NodesGuard() { Clear(); }
    ~NodesGuard() { Clear(); }
    static void Clear() {
        std::memset(Nodes, 0, sizeof Nodes);
        std::memset(V, 0, sizeof V);
    }
};

std::uint32_t Bits(float x) {
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

}  // namespace

// ---- Numeric edge cases ----------------------------------------------------------------

TEST(CostModelNumeric, EdgeCases) {
    NodesGuard guard;
    int freq[256] = {};
    for (char c : std::string("acgt")) freq[static_cast<unsigned char>(c)] = 100;  // N / 4 each
    const unsigned N = 400;
    const long double nan = std::numeric_limits<long double>::quiet_NaN();

    struct Case {
        std::string what;
        std::function<long double()> value;
        long double expected;  // NaN: the value must not be a number
    };
    std::vector<Case> cases = {
        {"factorial(3,2)", [] { return factorial(3, 2); }, 1},
        {"factorial(1,5)", [] { return factorial(1, 5); }, 120},
        {"factorial(0,0)", [] { return factorial(0, 0); }, 0},
        {"AoverB(6,4)", [] { return AoverB(6, 4); }, 15},
        {"AoverB(10,8)", [] { return AoverB(10, 8); }, 45},
        {"AoverB(10,2)", [] { return AoverB(10, 2); }, 45},
        {"AoverB(4,-1)", [] { return AoverB(4, -1); }, 1},
        {"AoverB(4,6)", [] { return AoverB(4, 6); }, 1},
        {"AoverB(20,10)", [] { return AoverB(20, 10); }, 184756},
        {"powld(3.7,0.5)", [] { return powld(3.7L, 0.5L); }, 1},
        {"powld(2,3.9)", [] { return powld(2, 3.9L); }, 8},
        {"powld(2,NaN)", [&] { return powld(2, nan); }, 1},
        {"powld(5,-2)", [] { return powld(5, -2); }, 1},
        {"sigma(5,0,4)", [] { return sigma(5, 0, 4); }, 0.25L},
        {"sigma(9,0,5)", [] { return sigma(9, 0, 5); }, 1.0f / 5},
        {"CalcProbOfMatchExact(1,0,4)", [] { return CalcProbOfMatchExact(1, 0, 4); }, 0.25L},
        {"CalcProbOfMatchExact(3,0,2)", [] { return CalcProbOfMatchExact(3, 0, 2); }, 0.125L},
        {"CalcEstimatedNodeCount K>M", [] { return CalcEstimatedNodeCount(2, 3, 4); }, nan},
        {"CalcEstimatedNodeCount Nodes=0", [] { return CalcEstimatedNodeCount(6, 1, 4); }, 0},
        {"CalcEstimatedNodeCount Nodes=0 K=0", [] { return CalcEstimatedNodeCount(5, 0, 3); }, 0},
        {"ProbOfPartPattern e=0", [&] { return ProbOfPartPattern(N, 0, 0, pattern, freq); }, 1},
        {"ProbOfPartPattern e=-3", [&] { return ProbOfPartPattern(N, -3, 1, pattern, freq); }, 1},
        {"ProbOfPartPattern N/4 e=2", [&] { return ProbOfPartPattern(N, 2, 0, pattern, freq); },
         0.0625L},
        {"ProbOfPartPattern N/4 e=3 piece 1",
         [&] { return ProbOfPartPattern(N, 3, 1, pattern, freq); }, 0.015625L},
        // K = 0: (L choose L) p^L; piece 0 is "acg", p = 1/4.
        {"CalcProbOfMatchStatistic K=0",
         [&] { return CalcProbOfMatchStatistic(N, 3, 0, 0, pattern, freq); }, 1.0L / 64},
        // K = 1 over the piece "acg": 3 p^2 + p^3.
        {"CalcProbOfMatchStatistic K=1",
         [&] { return CalcProbOfMatchStatistic(N, 3, 1, 0, pattern, freq); },
         3.0L / 16 + 1.0L / 64},
    };
    SetPattern("acgtac", N, 2);
    PatternPartition(2);  // pieces "acg" and "tac"
    for (const Case& c : cases) {
        const long double v = c.value();
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(v)) << c.what << " = " << static_cast<double>(v);
        else
            EXPECT_EQ(v, c.expected) << c.what;
    }
    for (int a = 0; a <= 30; ++a) {
        EXPECT_EQ(AoverB(a, a), 1) << a;
        EXPECT_EQ(AoverB(a, 0), 1) << a;
    }
    // A piece's characters are its own: a rare character lowers the mean.
    // Piece 0 is positions 1..3: (1/2 + 1/8 + 1/2) / 3 = 3/8; the 'x' past it is not read.
    int skewed[256] = {};
    skewed['a'] = 200;
    skewed['c'] = 50;
    EXPECT_EQ(ProbOfPartPattern(N, 1, 0, "acaxxx", skewed), 0.375f);
    PatternPartition(1);
}

TEST(CostModelNumeric, SigmaWithDifferences) {
    // alpha = 1/4 over 4 characters: (1 / (4 * 0.25^(2/3) * 0.75^2))^0.75 = 1.08863...
    EXPECT_NEAR(sigma(4, 1, 4), 1.08863, 1e-4);
    // The base grows with the error level and falls with the alphabet.
    EXPECT_LT(sigma(10, 1, 4), sigma(10, 3, 4));
    EXPECT_GT(sigma(10, 2, 4), sigma(10, 2, 20));
}

// The depth factor of the statistic model for S = 4 is 1 / (1 - 1.09 / 2) = 2.1978...,
// so D = 3 * 2.1978 = 6.593407 for floor(K / R) = 2.
TEST(CostModelNumeric, StatisticDepthForFourCharacters) {
    int freq[256] = {};
    for (char c : std::string("acgt")) freq[static_cast<unsigned char>(c)] = 250;
    SetPattern("acgtacgtac", 1001, 2);
    PatternPartition(1);
    std::string out = helpers::CaptureStdout([&] { CalcPartitionTimeStatistic(1001, 10, 2, 1, 4, pattern, freq); });
    EXPECT_NE(out.find("depth 6.593407,"), std::string::npos) << out;
}

// One distinct character: 1 - 1.09 < 0 makes D negative and H infinite (or 0 / 0 for a text
// of one position); no loop adds anything, T = 0, and nothing converts a negative or NaN
// start to an unsigned counter (UBSan would flag it).
TEST(CostModelNumeric, StatisticOneCharacter) {
    int freq[256] = {};
    freq['a'] = 50;
    SetPattern("aaaa", 51, 1);
    for (unsigned N : {51u, 1u}) {
        PatternPartition(1);
        long double est = 0;
        std::string out = helpers::CaptureStdout([&] { est = CalcPartitionTimeStatistic(N, 4, 1, 1, 1, pattern, freq); });
        EXPECT_EQ(est, 0) << N;
        EXPECT_EQ(out.rfind("Nodes 0.000000, depth -", 0), 0u) << out;
    }
}

// ---- The difference table against the naive full table ---------------------------------

namespace {

// The whole table T[i][j][l] exactly as its definition reads: the three boundary steps over
// the whole table in order, then the recurrence in the order i, j, l, b with a rounding to
// single precision after every addition and the quotients by S as long doubles.
struct NaiveTable {
    int M, J, L;
    std::vector<float> t;
    float& at(int i, int j, int l) {
        return t[(static_cast<std::size_t>(i) * (J + 1) + j) * (L + 1) + l];
    }
    NaiveTable(int M_, int K, int S, int Lmax, bool cap) : M(M_), J(M_ + K), L(Lmax) {
        t.assign(static_cast<std::size_t>(M + 1) * (J + 1) * (L + 1), -1.0f);
        for (int i = 0; i <= M; ++i)
            for (int l = 0; l <= L; ++l) at(i, 0, l) = i <= l ? 1 : 0;
        for (int j = 0; j <= J; ++j)
            for (int l = 0; l <= L; ++l) at(0, j, l) = j <= l ? 1 : 0;
        for (int i = 0; i <= M; ++i)
            for (int j = 0; j <= J; ++j) {
                float power = static_cast<float>(std::pow(static_cast<double>(S), static_cast<double>(i)));
                at(i, j, 0) = i == j ? static_cast<float>(1.0L / power) : 0;
            }
        for (int i = 1; i <= M; ++i)
            for (int j = 1; j <= J; ++j)
                for (int l = 1; l <= L; ++l) {
                    float v = static_cast<float>(static_cast<long double>(at(i, j - 1, l - 1)) +
                                                 at(i - 1, j - 1, l - 1));
                    for (int b = 0; b <= l && b <= i - 1; ++b)
                        v = static_cast<float>(static_cast<long double>(v) +
                                               static_cast<long double>(at(i - 1 - b, j - 1, l - b)) / S);
                    if (cap && v > 1) v = 1;
                    at(i, j, l) = v;
                }
    }
};

// CalcEstimatedNodeCount over the naive table.
float NaiveNodeCount(NaiveTable& t, int M, int K) {
    auto at = [](long long x) { return static_cast<long double>(Nodes[x > 999 ? 999 : x]); };
    long double count = 0, weighted = 0, total = 0;
    for (long long x = 2; x <= 2LL * K; ++x) count += at(x);
    for (long long d = 2LL * K; d <= M + K; ++d) {
        count += at(d + 1);
        long double w = t.at(M, static_cast<int>(d), static_cast<int>(M + 2 * K - d));
        weighted += w * count;
        total += w;
    }
    return static_cast<float>(weighted / total);
}

float NaiveProbOfMatch(NaiveTable& t, int M, int K) {
    float result = 0;
    for (int j = std::max(0, M - K); j <= M + K; ++j) {
        float x = t.at(M, j, K);
        if (result < x) result = static_cast<float>(static_cast<long double>(result) + x);
    }
    return result;
}

}  // namespace

// The restricted table against the naive full table: every entry of the last row within the
// spare asked for (the spare the estimates need, and every spare: the whole band), and both
// estimates.
TEST(CostModelTable, SpareTableMatchesTheFullTableBitForBit) {
    NodesGuard guard;
    std::mt19937 rng(20240611);
    for (int d = 1; d < 1000; ++d) Nodes[d] = static_cast<std::uint32_t>(rng() % 5000 + d);
    struct Shape { int M, K; };
    std::vector<Shape> shapes;
    for (int M = 0; M <= 12; ++M)
        for (int K = 0; K <= 4; ++K) shapes.push_back({M, K});
    shapes.push_back({24, 2});
    shapes.push_back({33, 4});
    shapes.push_back({40, 1});
    for (int S : {1, 2, 3, 4, 5, 7, 20, 95}) {
        for (const Shape& sh : shapes) {
            if (sh.M > 12 && S != 3 && S != 4 && S != 20) continue;
            const int M = sh.M, K = sh.K, J = M + K;
            for (bool nodeCount : {false, true}) {
                const int Lmax = nodeCount ? M : K;
                const long long reach = nodeCount ? M + 2LL * K : J + Lmax + 1;
                NaiveTable naive(M, K, S, Lmax, nodeCount);
                for (int maxSpare : {nodeCount ? 2 * K : K, Lmax}) {
                    const int W = maxSpare + 1;
                    std::vector<float> fast(static_cast<std::size_t>(J + 1) * W, -7.0f);
                    DifferenceTableLastRow(M, K, S, Lmax, nodeCount, maxSpare, reach, fast.data());
                    for (int j = 0; j <= J; ++j)
                        for (int sp = 0; sp <= maxSpare; ++sp) {
                            const int l = std::abs(M - j) + sp;
                            const float got = fast[static_cast<std::size_t>(j) * W + sp];
                            if (l > Lmax || j + l > reach) {
                                ASSERT_EQ(got, -7.0f) << "written past the bound";
                                continue;
                            }
                            ASSERT_EQ(Bits(got), Bits(naive.at(M, j, l)))
                                << "M=" << M << " K=" << K << " S=" << S << " Lmax=" << Lmax
                                << " maxSpare=" << maxSpare << " j=" << j << " l=" << l;
                        }
                }
                if (nodeCount) {
                    if (K <= M) {
                        EXPECT_EQ(Bits(CalcEstimatedNodeCount(M, K, S)), Bits(NaiveNodeCount(naive, M, K)))
                            << "M=" << M << " K=" << K << " S=" << S;
                    }
                } else {
                    EXPECT_EQ(Bits(CalcProbOfMatchExact(M, K, S)), Bits(NaiveProbOfMatch(naive, M, K)))
                        << "M=" << M << " K=" << K << " S=" << S;
                }
            }
        }
    }
}

// Both estimates against the previous computation (two full slices of the band) on lengths
// where the naive table is too slow, over the alphabet sizes of DNA, protein, English text
// and bytes, where the values decay at different rates along the table's diagonals.
TEST(CostModelTable, EstimatesMatchThePreviousComputationBitForBit) {
    NodesGuard guard;
    std::mt19937 rng(20240612);
    for (int d = 1; d < 1000; ++d) Nodes[d] = static_cast<std::uint32_t>(rng() % 100000 + d);
    struct Case { int M, K; };
    const Case cases[] = {{50, 0}, {50, 1}, {50, 3}, {50, 7}, {64, 2}, {75, 5}, {90, 1},
                          {100, 2}, {120, 4}, {130, 1}};
    for (int S : {2, 4, 20, 62, 95, 256})
        for (const Case& c : cases) {
            EXPECT_EQ(Bits(CalcEstimatedNodeCount(c.M, c.K, S)),
                      Bits(previous::CalcEstimatedNodeCount(c.M, c.K, S)))
                << "M=" << c.M << " K=" << c.K << " S=" << S;
            EXPECT_EQ(Bits(CalcProbOfMatchExact(c.M, c.K, S)),
                      Bits(previous::CalcProbOfMatchExact(c.M, c.K, S)))
                << "M=" << c.M << " K=" << c.K << " S=" << S;
        }
}

// ---- The choice of the piece count -------------------------------------------------------

namespace {

// Nodes of a random text over four characters, roughly: all 4^d strings up to the depth
// where the text runs out, then about one per position.
void FillNodesLikeText(std::uint32_t textLength) {
    double all = 1;
    for (int d = 1; d < 1000; ++d) {
        all *= 4;
        Nodes[d] = static_cast<std::uint32_t>(std::min<double>(all, textLength - d > 0 ? textLength - d : 0));
    }
}

struct ModelRun {
    int chosen;
    std::vector<std::string> lines;
};

ModelRun RunModel(unsigned N, const char* pat, unsigned K, int model, unsigned S, const int* freq) {
    SetPattern(pat, N, K);
    ModelRun run{};
    const unsigned M = static_cast<unsigned>(std::strlen(pat));
    run.lines = Lines(helpers::CaptureStdout([&] { run.chosen = OptPartition(N, M, K, model, S, pattern, freq); }));
    return run;
}

}  // namespace

TEST(CostModelChoice, KZeroTriesOnlyOnePiece) {
    NodesGuard guard;
    FillNodesLikeText(5000);
    int freq[256] = {};
    for (char c : std::string("acgt")) freq[static_cast<unsigned char>(c)] = 1250;
    for (int model : {-1, 0}) {
        ModelRun run = RunModel(5001, "acgtacgtca", 0, model, 4, freq);
        EXPECT_EQ(run.chosen, 1);
        ASSERT_EQ(run.lines.size(), 2u) << model;
        EXPECT_EQ(run.lines[0].rfind("Nodes ", 0), 0u);
        EXPECT_EQ(run.lines[0].find("depth") != std::string::npos, model == 0) << run.lines[0];
        EXPECT_EQ(run.lines[1].rfind("r=1 ==> takes c*", 0), 0u) << run.lines[1];
        EXPECT_EQ(part_r, 1);  // K + 1 = 1 piece: no partition left
    }
}

// Every r from 1 to K + 1 prints the model's line, then its "r=" line; the chosen r is one
// with the smallest printed estimate; the partition of the last r stays behind.
TEST(CostModelChoice, EveryPieceCountPrintsInOrder) {
    NodesGuard guard;
    FillNodesLikeText(100000);
    int freq[256] = {};
    const char* chars = "acgt";
    const int counts[4] = {40000, 30000, 20000, 10000};
    for (int c = 0; c < 4; ++c) freq[static_cast<unsigned char>(chars[c])] = counts[c];
    const char* pat = "acgtgcatgcaacgttgcatgcatcgat";  // 28 characters
    for (int model : {-1, 0})
        for (unsigned K : {1u, 3u, 6u}) {
            ModelRun run = RunModel(100001, pat, K, model, 4, freq);
            ASSERT_EQ(run.lines.size(), 2 * (K + 1)) << model << " " << K;
            long long bestPrinted = 0;
            std::vector<long long> printed;
            for (unsigned r = 1; r <= K + 1; ++r) {
                const std::string& modelLine = run.lines[2 * (r - 1)];
                const std::string& rLine = run.lines[2 * (r - 1) + 1];
                EXPECT_EQ(modelLine.rfind("Nodes ", 0), 0u) << modelLine;
                EXPECT_EQ(modelLine.find(", depth ") != std::string::npos, model == 0) << modelLine;
                std::string head = "r=" + std::to_string(r) + " ==> takes c*";
                ASSERT_EQ(rLine.rfind(head, 0), 0u) << rLine;
                long long v = std::atoll(rLine.c_str() + head.size());
                EXPECT_EQ(rLine.substr(rLine.size() - 5), " time");
                printed.push_back(v);
            }
            ASSERT_GE(run.chosen, 1);
            ASSERT_LE(run.chosen, static_cast<int>(K + 1));
            bestPrinted = printed[static_cast<std::size_t>(run.chosen - 1)];
            for (long long v : printed)
                if (v > 0) {
                    EXPECT_LE(bestPrinted, v) << "model " << model << " K " << K;
                }
            EXPECT_EQ(part_r, static_cast<int>(K + 1));
            ASSERT_NE(PP, nullptr);
            EXPECT_EQ(PP[K]->endPos, 28);
        }
    PatternPartition(1);
}

// Equal estimates keep the smaller r. With one character in the text and a pattern of two
// characters that do not occur in it, the index term is 0 and the candidates come only from
// the terms j <= 0 of the statistic sum: r = 2, 3 and 6 all give 4 candidates per position.
TEST(CostModelChoice, TiesKeepTheSmallerPieceCount) {
    NodesGuard guard;
    int freq[256] = {};
    freq['a'] = 99;
    ModelRun run = RunModel(100, "xy", 5, 0, 1, freq);
    ASSERT_EQ(run.lines.size(), 12u);
    EXPECT_EQ(run.lines[1], "r=1 ==> takes c*0 time");  // zero: no estimate yet
    EXPECT_EQ(run.lines[3], "r=2 ==> takes c*4800 time");
    EXPECT_EQ(run.lines[5], "r=3 ==> takes c*4800 time");
    EXPECT_EQ(run.lines[11], "r=6 ==> takes c*4800 time");
    EXPECT_EQ(run.chosen, 2);
    PatternPartition(1);
}

// An estimate of exactly 0 counts as no estimate: with no node counts and no text every
// estimate is 0 and the last r wins; with a text, r = 1 (index term 0) is never chosen.
TEST(CostModelChoice, ZeroEstimatesAreReplaced) {
    NodesGuard guard;
    ModelRun none = RunModel(0, "acgtacgt", 3, -1, 4, nullptr);
    EXPECT_EQ(none.chosen, 4);
    EXPECT_EQ(none.lines[1], "r=1 ==> takes c*0 time");
    ModelRun text = RunModel(10001, "acgtacgt", 3, -1, 4, nullptr);
    EXPECT_EQ(text.lines[0], "Nodes 0.000000, checks 0.000000");
    EXPECT_NE(text.chosen, 1);
    PatternPartition(1);
}

// A NaN estimate (more differences than characters: 0 / 0 node counts) is taken only while no
// estimate exists, then nothing compares below it; it prints as INT32_MIN.
TEST(CostModelChoice, NotANumberEstimate) {
    NodesGuard guard;
    FillNodesLikeText(1000);
    ModelRun run = RunModel(1001, "ac", 3, -1, 4, nullptr);
    ASSERT_EQ(run.lines.size(), 8u);
    EXPECT_EQ(run.lines[0].rfind("Nodes ", 0), 0u);  // "nan" or "-nan", by the sign of the NaN
    EXPECT_NE(run.lines[0].find("nan, checks 0.000000"), std::string::npos) << run.lines[0];
    EXPECT_EQ(run.lines[1], "r=1 ==> takes c*-2147483648 time");
    EXPECT_EQ(run.chosen, 1);
    PatternPartition(1);
}

TEST(CostModelChoice, EstimateToInt32) {
    const long double inf = std::numeric_limits<long double>::infinity();
    struct Case { long double x; std::int32_t expected; };
    const Case cases[] = {
        {0, 0},
        {12.9L, 12},
        {-12.9L, -12},
        {2147483647.9L, 2147483647},
        {-2147483648.9L, INT32_MIN},
        {2147483648.0L, INT32_MIN},
        {-2147483649.0L, INT32_MIN},
        {3e18L, INT32_MIN},
        {inf, INT32_MIN},
        {-inf, INT32_MIN},
        {std::numeric_limits<long double>::quiet_NaN(), INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(EstimateToInt32(c.x), c.expected) << static_cast<double>(c.x);
}

// CalcOptPart answers 1 without the model for an empty pattern, without an index (V all
// zero) and for k >= m; it always leaves n, m, k and the pattern copy behind.
TEST(CostModelChoice, CalcOptPartWithoutModel) {
    NodesGuard guard;
    FillNodesLikeText(1000);
    struct Case { const char* what; const char* pat; unsigned K; bool counts; };
    const Case cases[] = {
        {"empty pattern", "", 2, true},
        {"no index", "acgtacgt", 2, false},
        {"k = m", "acg", 3, true},
        {"k > m", "ac", 5, true},
    };
    for (const Case& c : cases) {
        std::memset(V, 0, sizeof V);
        if (c.counts) V['a'] = V['c'] = V['g'] = V['t'] = 250;
        int r = 0;
        std::string out = helpers::CaptureStdout([&] { r = CalcOptPart(1001, static_cast<unsigned>(std::strlen(c.pat)), c.K, -1, c.pat); });
        EXPECT_EQ(r, 1) << c.what;
        EXPECT_EQ(out, "") << c.what;
        EXPECT_EQ(n, 1001u);
        EXPECT_EQ(m, std::strlen(c.pat));
        EXPECT_EQ(k, c.K);
        EXPECT_STREQ(pattern, c.pat);
    }
    // With counts and k < m the model runs: a copy of the first M characters only.
    V['a'] = V['c'] = V['g'] = V['t'] = 250;
    std::string out = helpers::CaptureStdout([] { CalcOptPart(1001, 6, 1, 0, "acgtacXYZ"); });
    EXPECT_STREQ(pattern, "acgtac");
    EXPECT_EQ(Lines(out).size(), 4u) << out;
    PatternPartition(1);
}

// ---- Both index kinds give the model the same input -------------------------------------

TEST(CostModelIndexes, SameEstimatesAfterTreeAndCactus) {
    NodesGuard guard;
    std::mt19937 rng(7);
    std::string body;
    for (int i = 0; i < 3000; ++i) body += "acgt"[rng() % 4];
    std::vector<char> bytes(body.begin(), body.end());
    bytes.push_back('#');
    bytes.push_back('\0');
    auto build = [&](bool tree) {
        NodesGuard::Clear();
        text = bytes.data();
        n = static_cast<std::uint32_t>(body.size() + 1);
        print = false;
        if (tree)
            MakeSuffixTree();
        else
            MakeSuffixCactus();
    };
    auto estimates = [&] {
        return helpers::CaptureStdout([&] {
            CalcOptPart(static_cast<unsigned>(body.size() + 1), 24, 4, -1, "acgtgcatgcaacgttgcatgcat");
        });
    };
    build(true);
    ASSERT_NE(root, NullNode);
    std::vector<std::uint32_t> treeNodes(Nodes, Nodes + 1000);
    std::string treeOut = estimates();
    build(false);
    ASSERT_NE(SuffixCactus, nullptr);
    std::vector<std::uint32_t> cactusNodes(Nodes, Nodes + 1000);
    EXPECT_EQ(treeNodes, cactusNodes);
    EXPECT_EQ(treeOut, estimates());
    EXPECT_EQ(Lines(treeOut).size(), 10u) << treeOut;
    PatternPartition(1);
}

// ---- The calibrated model -------------------------------------------------------------

// The effective alphabet is 1 / (sum of squared frequencies), rounded, between 2 and the
// distinct symbols (the symbol count itself for none or one).
TEST(CostModelCalibrated, EffectiveAlphabet) {
    struct Case { const char* what; std::vector<std::pair<unsigned char, int>> counts; int expected; };
    const Case cases[] = {
        {"no symbol", {}, 0},
        {"one symbol", {{'a', 50}}, 1},
        {"four equal", {{'a', 10}, {'c', 10}, {'g', 10}, {'t', 10}}, 4},
        {"two equal", {{'0', 7}, {'1', 7}}, 2},
        {"one symbol dominates: at least 2", {{'a', 1000}, {'b', 1}, {'c', 1}}, 2},
        {"skewed: 1 / (0.5^2 + 3 * (1/6)^2) = 3", {{'a', 30}, {'b', 10}, {'c', 10}, {'d', 10}}, 3},
    };
    for (const Case& c : cases) {
        int freq[256] = {};
        for (const auto& [symbol, count] : c.counts) freq[symbol] = count;
        EXPECT_EQ(EffectiveAlphabet(freq), c.expected) << c.what;
    }
}

// Counted over the whole text (no longer than the sample), the matches are exactly the end
// positions of Sellers' table; a sample of evenly spaced blocks scales its count to the text.
TEST(CostModelCalibrated, SampledMatchesCountTheEndPositions) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 60; ++trial) {
        const char* alphabet = trial % 2 ? "ab" : "acgt";
        const std::size_t sigma = std::strlen(alphabet);
        std::string t, piece;
        for (std::size_t i = 0, len = 1 + rng() % 400; i < len; ++i) t += alphabet[rng() % sigma];
        const int L = 1 + static_cast<int>(rng() % (trial < 50 ? 12 : 64));
        for (int i = 0; i < L; ++i) piece += alphabet[rng() % sigma];
        const int q = static_cast<int>(rng() % static_cast<unsigned>(L));
        const long double got = SampledPieceMatches(reinterpret_cast<const unsigned char*>(t.data()),
                                                    static_cast<std::uint32_t>(t.size()),
                                                    piece.data(), L, q, SampleChars);
        EXPECT_EQ(got, static_cast<long double>(
                           reference::EndPositions(t, piece, static_cast<std::uint32_t>(q)).size()))
            << t << " / " << piece << " q " << q;
    }
    // Nothing it can count: a piece longer than a word, q >= L, an empty text.
    const unsigned char some[] = "acgt";
    const std::string longPiece(65, 'a');
    EXPECT_EQ(SampledPieceMatches(some, 4, longPiece.data(), 65, 1, SampleChars), -1);
    EXPECT_EQ(SampledPieceMatches(some, 4, "ac", 2, 2, SampleChars), -1);
    EXPECT_EQ(SampledPieceMatches(some, 0, "ac", 2, 0, SampleChars), -1);
    // A periodic text whose 64 blocks of 64 characters start 1024 apart, at the start of a
    // period: 8 matches in each, 512 in 4096 characters, scaled to the length.
    std::string periodic;
    while (periodic.size() < 64 * 1024) periodic += "acgtacgtaaccggtt";
    periodic.resize(64 + 63 * 1024);
    const long double sampled = SampledPieceMatches(
        reinterpret_cast<const unsigned char*>(periodic.data()),
        static_cast<std::uint32_t>(periodic.size()), "acgt", 4, 0, 64 * 64);
    EXPECT_EQ(sampled, 512.0L * static_cast<long double>(periodic.size()) / 4096);
}

// The sample of a piece shares the scan budget among the pieces of every r and the patterns,
// within SampleChars / 16 .. SampleChars.
TEST(CostModelCalibrated, SampleShareOfTheBudget) {
    EXPECT_EQ(CalibratedSampleChars(1, 1), SampleChars);
    EXPECT_EQ(CalibratedSampleChars(4, 20), static_cast<std::uint32_t>(ScanBudget / (14 * 20)));
    EXPECT_EQ(CalibratedSampleChars(4, 200), SampleChars / 16);
    EXPECT_EQ(CalibratedSampleChars(60, 128), SampleChars / 16);
    EXPECT_EQ(CalibratedSampleChars(4, 0), CalibratedSampleChars(4, 1));
    // The patterns read: all 128 while their smallest samples fit, then fewer, at least one.
    EXPECT_EQ(CalibratedPatternsFor(4), CalibratedPatterns);
    EXPECT_EQ(CalibratedPatternsFor(10), ScanBudget / (65 * (SampleChars / 16)));
    EXPECT_EQ(CalibratedPatternsFor(100), 1u);
    for (unsigned kk : {1u, 5u, 13u, 40u}) {
        const std::size_t p = CalibratedPatternsFor(kk);
        EXPECT_LE(static_cast<long double>(p) * ((kk + 1.0L) * (kk + 2) / 2 - 1) *
                      CalibratedSampleChars(kk, p),
                  static_cast<long double>(ScanBudget) * 1.0001L)
            << kk;
    }
}

// The visited points of a piece's walk on a text holding every short string (four symbols):
// an exact piece of 3 steps into the 4 children of one point at each of its 3 depths; more
// differences never visit fewer; a long piece with many differences stops
// computing probabilities once they are negligible (it would otherwise take minutes).
TEST(CostModelCalibrated, PieceNodes) {
    NodesGuard guard;
    FillNodesLikeText(100000);
    EXPECT_NEAR(static_cast<double>(CalibratedPieceNodes(3, 0, 4)), 12.0, 1e-6);
    EXPECT_NEAR(static_cast<double>(CalibratedPieceNodes(1, 0, 4)), 4.0, 1e-6);
    for (int L : {4, 8, 16})
        for (int q = 0; q < 3; ++q) {
            EXPECT_LE(CalibratedPieceNodes(L, q, 4), CalibratedPieceNodes(L, q + 1, 4)) << L << " " << q;
        }
    // q >= L: every path to depth L + q matches.
    long double all = 0;
    for (int d = 1; d <= 4; ++d) all += Nodes[d];
    EXPECT_NEAR(static_cast<double>(CalibratedPieceNodes(2, 2, 4)), static_cast<double>(all), 1e-3);
    const long double big = CalibratedPieceNodes(5000, 30, 4);
    EXPECT_GT(big, CalibratedPieceNodes(5000, 0, 4));
    // No index: nothing to visit.
    NodesGuard::Clear();
    EXPECT_EQ(CalibratedPieceNodes(8, 1, 4), 0);
}

namespace {

// The share of all strings of each length over the symbols given (equally likely) along which
// a walk with the exact cut-off goes on after that length: at every depth e the filter took
// the character, the column of the piece has a row (row 0 = e included) within q, and
// e + score - q stays within L + q.
std::vector<double> ExactAliveByEnumeration(const std::string& piece, int q,
                                            const std::string& symbols, int depths) {
    const int L = static_cast<int>(piece.size());
    std::vector<double> alive(static_cast<std::size_t>(depths) + 1, 0);
    std::vector<int> digits(static_cast<std::size_t>(depths), 0);
    const double each = std::pow(static_cast<double>(symbols.size()), -depths);
    for (;;) {
        std::vector<int> col(static_cast<std::size_t>(L) + 1);
        for (int i = 0; i <= L; ++i) col[static_cast<std::size_t>(i)] = i;
        alive[0] += each;
        for (int e = 1; e <= depths; ++e) {
            const char c = symbols[static_cast<std::size_t>(digits[static_cast<std::size_t>(e - 1)])];
            // The filter: while row L holds L, a character outside the first q + 1 of the
            // piece is refused.
            if (col[static_cast<std::size_t>(L)] == L &&
                piece.find(c) >= static_cast<std::size_t>(q + 1))
                break;
            std::vector<int> next(col.size());
            next[0] = e;
            for (int i = 1; i <= L; ++i)
                next[static_cast<std::size_t>(i)] =
                    std::min({col[static_cast<std::size_t>(i)] + 1, next[static_cast<std::size_t>(i - 1)] + 1,
                              col[static_cast<std::size_t>(i - 1)] + (piece[static_cast<std::size_t>(i - 1)] != c)});
            col = next;
            if (e + col[static_cast<std::size_t>(L)] - q > L + q) break;
            if (*std::min_element(col.begin(), col.end()) > q) break;
            alive[static_cast<std::size_t>(e)] += each;
        }
        int i = 0;
        while (i < depths && ++digits[static_cast<std::size_t>(i)] == static_cast<int>(symbols.size()))
            digits[static_cast<std::size_t>(i++)] = 0;
        if (i == depths) break;
    }
    return alive;
}

}  // namespace

// The simulated walk against every string of up to 10 characters over two or three symbols:
// the share that the exact cut-off lets on at each depth, within the sampling error of the
// simulation's strings (at most 0.008 for a share); the bounds of the tree's walks never end
// a path the exact cut-off keeps, and the draws are the same on every call.
TEST(CostModelCalibrated, SimulatedWalkFollowsTheColumn) {
    struct Case {
        const char* piece;
        int q;
        const char* symbols;
    };
    for (const Case& c : {Case{"abbab", 1, "ab"}, Case{"aaaaaa", 2, "ab"}, Case{"abcab", 1, "abc"},
                          Case{"abba", 0, "ab"}, Case{"abcabc", 2, "abc"}}) {
        const std::string piece = c.piece, symbols = c.symbols;
        const int L = static_cast<int>(piece.size());
        int freq[256] = {};
        for (char s : symbols) freq[static_cast<unsigned char>(s)] = 7;
        const std::vector<const char*> pieces{c.piece};
        const std::vector<long double> exact =
            SimulatedPieceAlive(pieces, L, c.q, freq, WalkCutOff::Exact);
        const std::vector<long double> bounds =
            SimulatedPieceAlive(pieces, L, c.q, freq, WalkCutOff::Bounds);
        ASSERT_EQ(exact.size(), static_cast<std::size_t>(L + c.q + 1)) << c.piece;
        ASSERT_EQ(bounds.size(), exact.size());
        const std::vector<double> want = ExactAliveByEnumeration(piece, c.q, symbols, L + c.q);
        for (std::size_t d = 0; d < exact.size(); ++d) {
            EXPECT_NEAR(static_cast<double>(exact[d]), want[d], 0.04) << c.piece << " depth " << d;
            EXPECT_LE(exact[d], bounds[d]) << c.piece << " depth " << d;
            if (d > 0) {
                EXPECT_LE(bounds[d], bounds[d - 1]);
            }
        }
        EXPECT_EQ(exact, SimulatedPieceAlive(pieces, L, c.q, freq, WalkCutOff::Exact));
    }
    // Nothing to simulate: too long for a word, every string matching, no pieces, no text.
    int freq[256] = {};
    freq['a'] = 1;
    const std::string longPiece(65, 'a');
    EXPECT_TRUE(SimulatedPieceAlive({longPiece.c_str()}, 65, 1, freq, WalkCutOff::Exact).empty());
    EXPECT_TRUE(SimulatedPieceAlive({"aa"}, 2, 2, freq, WalkCutOff::Exact).empty());
    EXPECT_TRUE(SimulatedPieceAlive({}, 2, 1, freq, WalkCutOff::Exact).empty());
    int none[256] = {};
    EXPECT_TRUE(SimulatedPieceAlive({"aa"}, 2, 1, none, WalkCutOff::Exact).empty());
}

// With the simulated shares the walk takes the smaller count: never more than the closed
// form, the same where every path goes on, fewer where few do.
TEST(CostModelCalibrated, PieceNodesTakeTheSmallerCount) {
    NodesGuard guard;
    FillNodesLikeText(100000);
    for (int L : {6, 12})
        for (int q : {1, 2, 3}) {
            const std::vector<long double> all(static_cast<std::size_t>(L + q + 1), 1.0L);
            EXPECT_NEAR(static_cast<double>(CalibratedPieceNodes(L, q, 4, &all)),
                        static_cast<double>(CalibratedPieceNodes(L, q, 4)), 1e-6);
            std::vector<long double> few(all.size(), 1e-4L);
            few[0] = 1;
            EXPECT_LT(CalibratedPieceNodes(L, q, 4, &few), CalibratedPieceNodes(L, q, 4)) << L << " " << q;
        }
}

namespace {

// A random text over four symbols as the search context (text, n, V, Nodes from a tree
// build), kept for the duration of a test.
struct CalibratedText {
    NodesGuard guard;
    std::string body;
    std::vector<char> bytes;
    explicit CalibratedText(std::size_t length, unsigned seed) {
        std::mt19937 rng(seed);
        for (std::size_t i = 0; i < length; ++i) body += "acgt"[rng() % 4];
        bytes.assign(body.begin(), body.end());
        bytes.push_back('#');
        bytes.push_back('\0');
        text = bytes.data();
        n = static_cast<std::uint32_t>(body.size() + 1);
        print = false;
        MakeSuffixTree();
    }
    ~CalibratedText() { text = nullptr; }
};

}  // namespace

// The calibrated model prints the published lines' form for every r ("Nodes", "checks"; no
// candidates for r = 1), chooses the smallest estimate, and its candidates are the mean over
// the patterns it reads: the patterns of the list with the first one's length.
TEST(CostModelCalibrated, ChoiceOverTheList) {
    CalibratedText t(20000, 17);
    const std::string first = t.body.substr(1000, 20), second = t.body.substr(7000, 20);
    std::string list = first + '\0' + "acg" + '\0' + second + '\0' + '\0';
    const unsigned N = n, M = 20, K = 3;
    int chosen = 0;
    const std::vector<std::string> lines = Lines(helpers::CaptureStdout(
        [&] { chosen = CalcOptPart(N, M, K, CalibratedModel, first.c_str(), list.data()); }));
    ASSERT_EQ(lines.size(), 8u);
    std::vector<long long> printed;
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        double nodes = -1, checks = -1;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "Nodes %lf, checks %lf", &nodes, &checks), 2) << lines[i];
        EXPECT_GT(nodes, 0);
        if (i == 0) {
            EXPECT_EQ(lines[i].substr(lines[i].find(", checks")), ", checks 0.000000");
        }
        int r = 0, v = 0;
        ASSERT_EQ(std::sscanf(lines[i + 1].c_str(), "r=%d ==> takes c*%d time", &r, &v), 2) << lines[i + 1];
        EXPECT_EQ(r, static_cast<int>(i / 2) + 1);
        printed.push_back(v);
        if (r == 4) {
            // Exact pieces of 5: the mean of both patterns' counts over the whole text.
            PatternPartition(4);
            long double sum = 0;
            for (const std::string* p : {&first, &second})
                for (int piece = 0; piece < 4; ++piece)
                    sum += static_cast<long double>(
                        reference::EndPositions(t.body, p->substr(static_cast<std::size_t>(PP[piece]->startPos - 1), 5), 0).size());
            EXPECT_NEAR(checks, static_cast<double>(sum / 2), 1e-3) << lines[i];
        }
    }
    for (long long v : printed) EXPECT_LE(printed[static_cast<std::size_t>(chosen - 1)], v);
    // The same choice and lines again: the model is deterministic.
    EXPECT_EQ(lines, Lines(helpers::CaptureStdout(
                         [&] { CalcOptPart(N, M, K, CalibratedModel, first.c_str(), list.data()); })));
    PatternPartition(1);
}

// ---- Whole runs ---------------------------------------------------------------------------

namespace {

// A scratch folder for the texts of the whole runs, removed at the end.
class CostModelRun : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir() = helpers::MakeScratchDir("approxbench-costmodel");
        ASSERT_FALSE(Dir().empty());
    }
    static void TearDownTestSuite() { EXPECT_TRUE(helpers::RemoveScratchDir(Dir())); }
    static std::string& Dir() {
        static std::string dir;
        return dir;
    }
    static helpers::RunResult Run(const std::vector<std::string>& args) {
        return helpers::RunApproxbench(Dir(), args);
    }
};

std::string RandomDna(std::size_t length, unsigned seed) {
    std::mt19937 rng(seed);
    std::string body;
    for (std::size_t i = 0; i < length; ++i) body += "acgt"[rng() % 4];
    return body;
}

}  // namespace

// -r 0 and -r -1 run one pass with the r that the model chose: the summary line shows the r
// whose printed estimate is the smallest.
TEST_F(CostModelRun, ChosenPieceCountRunsOnePass) {
    const std::string body = RandomDna(20000, 11);
    helpers::Spit(Dir() + "/text", body);
    const std::string pat = body.substr(5000, 20);
    for (int code : {15, 25})
        for (const char* model : {"0", "-1", "statistic"}) {
            const bool statistic = std::strcmp(model, "statistic") == 0;
            std::vector<std::string> args = {"-s", "1", "-k", "3", "-a", std::to_string(code),
                                             "-r", statistic ? "0" : model, pat, "text"};
            if (statistic) args.insert(args.begin(), {"--cost-model", "statistic"});
            const helpers::RunResult run = Run(args);
            const std::string what = "code " + std::to_string(code) + " -r " + model;
            EXPECT_EQ(run.status, 0) << what << run.err;
            std::vector<long long> printed;
            int summaries = 0, passR = 0;
            for (const std::string& line : Lines(run.out)) {
                int r = 0, v = 0;
                if (std::sscanf(line.c_str(), "r=%d ==> takes c*%d time", &r, &v) == 2) {
                    EXPECT_EQ(r, static_cast<int>(printed.size()) + 1) << line;
                    printed.push_back(v);
                }
                if (line.rfind("alg=", 0) == 0) {
                    ++summaries;
                    std::size_t at = line.find(" r=");
                    ASSERT_NE(at, std::string::npos) << line;
                    passR = std::atoi(line.c_str() + at + 3);
                }
            }
            EXPECT_EQ(summaries, 1) << what;
            ASSERT_EQ(printed.size(), 4u) << what;
            ASSERT_GE(passR, 1);
            ASSERT_LE(passR, 4);
            for (long long v : printed)
                if (v > 0) {
                    EXPECT_LE(printed[static_cast<std::size_t>(passR - 1)], v) << what;
                }
        }
}

// Without an index (code 5) the run never calls the model: r = 1, no model lines.
TEST_F(CostModelRun, NoIndexMeansOnePiece) {
    helpers::Spit(Dir() + "/short", "acgtacgtacgtacgtacgt");
    for (const char* model : {"0", "-1"}) {
        const helpers::RunResult run = Run({"-s", "1", "-k", "2", "-a", "5", "-r", model, "acgtac", "short"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("==> takes"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(" r=1 np=1 "), std::string::npos) << run.out;
    }
}

// The exact model refuses a first pattern beyond its budget before the first pass: one line on
// standard error with the longest length it takes and the way out, exit status 1, nothing on
// standard output past the index lines. The statistic model runs the same pattern.
TEST_F(CostModelRun, ExactModelRefusesTooLongPatterns) {
    const std::string body = RandomDna(300, 5);
    helpers::Spit(Dir() + "/small", body);
    for (unsigned kk : {0u, 2u, 30u}) {
        const unsigned longest = LongestExactModelPattern(kk);
        const std::string pat = RandomDna(longest + 1, 6 + kk);
        for (const char* code : {"15", "25"}) {
            const std::string what = std::string("code ") + code + " k " + std::to_string(kk);
            const helpers::RunResult refused =
                Run({"-s", "1", "-k", std::to_string(kk), "-a", code, "-r", "-1", pat, "small"});
            EXPECT_EQ(refused.status, 1) << what;
            EXPECT_EQ(refused.err, "approxbench: -r -1: the exact cost model takes patterns of at most " +
                                       std::to_string(longest) + " characters with k = " +
                                       std::to_string(kk) + ", and the first pattern has " +
                                       std::to_string(longest + 1) +
                                       "; -r 0 chooses the piece count with the calibrated or the statistic model\n")
                << what;
            EXPECT_EQ(refused.out.find("==> takes"), std::string::npos) << what;
            EXPECT_EQ(refused.out.find("alg="), std::string::npos) << what;
            const helpers::RunResult statistic =
                Run({"-s", "1", "-k", std::to_string(kk), "-a", code, "-r", "0", pat, "small"});
            EXPECT_EQ(statistic.status, 0) << what << statistic.err;
            EXPECT_NE(statistic.out.find("alg="), std::string::npos) << what;
        }
    }
}

// The budget: the longest pattern it gives fits, one character more does not, and longer
// patterns or more differences never cost less (the search for the longest relies on it).
TEST(CostModelBudget, LongestPatternIsTheLastThatFits) {
    struct Case { unsigned k, longest; };
    // The limits of the budget as documented (3,854 characters for k = 2); a pattern of at
    // most k characters needs no model.
    const Case cases[] = {{0, 9999}, {1, 5343}, {2, 3854}, {3, 3277}, {4, 2810}, {10, 1830},
                          {50, 808}, {100, 538}, {400, 400}, {100000, 100000}};
    for (const Case& c : cases) {
        const unsigned longest = LongestExactModelPattern(c.k);
        EXPECT_EQ(longest, c.longest) << "k " << c.k;
        if (longest > c.k) {
            EXPECT_LE(ExactModelWork(longest, c.k, ExactModelBudget), ExactModelBudget) << c.k;
        }
        EXPECT_GT(ExactModelWork(longest + 1, c.k, ExactModelBudget), ExactModelBudget) << c.k;
    }
    for (unsigned kk : {0u, 1u, 2u, 5u, 17u})
        for (unsigned mm = kk + 1; mm < 600; mm += 7) {
            EXPECT_LE(ExactModelWork(mm, kk, 1e300), ExactModelWork(mm + 1, kk, 1e300)) << mm << " " << kk;
            EXPECT_LE(ExactModelWork(mm, kk, 1e300), ExactModelWork(mm, kk + 1, 1e300)) << mm << " " << kk;
        }
    // The largest pattern and difference counts: no overflow, no endless count.
    EXPECT_GT(ExactModelWork(4294967295u, 2, ExactModelBudget), ExactModelBudget);
    EXPECT_GT(ExactModelWork(4294967295u, 4294967294u, ExactModelBudget), ExactModelBudget);
    EXPECT_EQ(LongestExactModelPattern(4294967295u), 4294967295u);
}
