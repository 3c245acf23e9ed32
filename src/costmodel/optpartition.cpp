// Partition time estimate and the optimal piece count.
//
// For every piece count r = 1 .. K + 1 the time of a partitioned search is estimated as the
// index positions that the searches of the r pieces visit plus the expected candidates (text
// length times the match probability of each piece) times a verification cost of
// (M + 2K) * (floor(K/32) + 1) per candidate; the cheapest r wins. Model -1 (non-zero) uses
// the exact estimates, model 0 the statistic ones (estimates.cpp).
//
// Reads V (alphabet size and frequencies) and Nodes from the search context; leaves n, m, k,
// pattern and the partition of the last r tried behind.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "costmodel/costmodel.h"
#include "costmodel/precision.h"
#include "driver/context.h"
#include "index/arrays.h"
#include "partition/partition.h"

namespace approxbench {

std::int32_t EstimateToInt32(long double estimate) {
    // Truncation toward zero keeps every value in (INT32_MIN - 1, INT32_MAX + 1).
    if (!(estimate > -2147483649.0L && estimate < 2147483648.0L)) return INT32_MIN;
    return static_cast<std::int32_t>(estimate);
}

// The loops of the statistic model run an unsigned i from a library ceil or floor; a start
// that is negative, not a number or beyond 32 bits gives a loop that ends at once.
static bool LoopStart(double x, std::uint64_t& start) {
    if (!(x >= 0 && x <= 4294967295.0)) return false;
    start = static_cast<std::uint64_t>(x);
    return true;
}

long double CalcPartitionTimeExact(unsigned N, unsigned M, unsigned K, unsigned R, unsigned S) {
    m = M;
    k = K;
    PatternPartition(static_cast<std::int32_t>(R));
    const int s = static_cast<int>(S);
    float nodes, checks;
    if (R == 1) {
        nodes = CalcEstimatedNodeCount(static_cast<int>(M), static_cast<int>(K), s);
        checks = 0;
    } else {
        nodes = 0;
        checks = 0;
        // The pieces have at most two distinct (length, differences) pairs, longer first: the
        // estimates of a pair are computed once.
        int lastL = -1, lastK = -1;
        float pieceNodes = 0, pieceProb = 0;
        for (unsigned i = 0; i < R; ++i) {
            const int L = PP[i]->endPos - PP[i]->startPos + 1, partK = PP[i]->partK;
            if (L != lastL || partK != lastK) {
                pieceNodes = CalcEstimatedNodeCount(L, partK, s);
                pieceProb = CalcProbOfMatchExact(L, partK, s);
                lastL = L;
                lastK = partK;
            }
            nodes = Single(static_cast<long double>(nodes) + pieceNodes);
            checks = Single(static_cast<long double>(checks) +
                            static_cast<long double>(pieceProb) * N);
        }
    }
    if (debug) std::printf("Nodes %f, checks %f\n", static_cast<double>(nodes),
                           static_cast<double>(checks));
    return static_cast<long double>(nodes) +
           static_cast<long double>(checks) *
               static_cast<long double>(std::uint64_t{M} + 2 * std::uint64_t{K}) *
               static_cast<long double>(K / 32 + 1);
}

long double CalcPartitionTimeStatistic(unsigned N, unsigned M, unsigned K, unsigned R,
                                       unsigned S, const char* pat, const int* freq) {
    const unsigned q = K / R, p = M / R;
    // Expected search depth, gamma, and the depth below which the index holds every string.
    const float D = Single(static_cast<long double>(q + 1) /
                           (1 - static_cast<long double>(1.09) /
                                    static_cast<long double>(std::sqrt(static_cast<double>(S)))));
    const float G = sigma(static_cast<int>(p), static_cast<int>(q), static_cast<int>(S));
    const float H = Single(static_cast<long double>(std::log10(static_cast<double>(N))) /
                           std::log10(static_cast<double>(S)));
    const unsigned Lmax = p + q;
    const double s = S, g = G;
    const double ceilD = std::ceil(static_cast<double>(D));

    float T = 0;
    auto fullLevels = [&]() {  // depths 1 .. ceil(D) - 1: every position
        for (std::uint64_t i = 1; ceilD > static_cast<double>(i); ++i)
            T = Single(static_cast<long double>(T) + std::pow(s, static_cast<double>(i)));
    };
    auto level = [&](std::uint64_t i) {  // a depth reached by the fraction G^i
        T = Single(static_cast<long double>(T) +
                   static_cast<long double>(std::pow(s, static_cast<double>(i))) *
                       std::pow(g, static_cast<double>(i)));
    };
    std::uint64_t start = 0;
    if (static_cast<long double>(Lmax) < H) {
        fullLevels();
        if (LoopStart(ceilD, start))
            for (std::uint64_t i = start; i <= Lmax; ++i) level(i);
    } else if (D > H) {
        const long double excess = static_cast<long double>(D) - H;
        T = excess > 1 ? Single(static_cast<long double>(N) * excess) : Single(N);
    } else {
        fullLevels();
        if (LoopStart(ceilD, start))
            for (std::uint64_t i = start; static_cast<long double>(i) <= static_cast<long double>(H) - 1; ++i)
                level(i);
        if (LoopStart(std::floor(static_cast<double>(H)), start))
            for (std::uint64_t i = start; i <= Lmax; ++i)
                T = Single(static_cast<long double>(T) +
                           static_cast<long double>(N) * std::pow(g, static_cast<double>(i)));
    }

    float checks = 0;
    if (R != 1)
        for (unsigned i = 0; i < R; ++i) {
            const int L = PP[i]->endPos - PP[i]->startPos + 1;
            checks = Single(static_cast<long double>(checks) +
                            CalcProbOfMatchStatistic(N, L, PP[i]->partK, static_cast<int>(i),
                                                     pat, freq));
        }
    if (debug)
        std::printf("Nodes %f, depth %f, checks %f\n",
                    static_cast<double>(static_cast<long double>(R) * T), static_cast<double>(D),
                    static_cast<double>(static_cast<long double>(N) * checks));
    return static_cast<long double>(R) * T + static_cast<long double>(checks) * N *
                                                 static_cast<long double>(K / 32 + 1) *
                                                 static_cast<long double>(std::uint64_t{M} + 2 * std::uint64_t{K});
}

// ---- The calibrated model ----------------------------------------------------------------

int EffectiveAlphabet(const int* freq) {
    long double total = 0, squares = 0;
    int distinct = 0;
    for (int c = 0; c < 256; ++c) {
        const long double f = freq[c];
        total += f;
        squares += f * f;
        distinct += freq[c] != 0;
    }
    if (distinct <= 1) return distinct;
    const long double effective = total * total / squares;  // 1 / (sum of squared frequencies)
    const int rounded = static_cast<int>(std::lround(static_cast<double>(effective)));
    return std::max(2, std::min(distinct, rounded));
}

// The probability that a string of the text matches a piece of length L within q
// differences: every string when q >= L, else the exact model's probability for an alphabet
// of Seff equally likely symbols, at most 1.
static long double PieceMatchProbability(int L, int q, int Seff) {
    if (q >= L) return 1;
    return std::min<long double>(1, CalcProbOfMatchExact(L, q, Seff));
}

long double CalibratedPieceNodes(int L, int q, int S, const std::vector<long double>* alive) {
    // The walk of a piece steps into every child of the points of the index whose path is
    // within q differences of a prefix of the piece. Of the Nodes[x] points at depth x (the
    // distinct strings of length x) about Nodes[x] times the probability that a string of
    // S equally likely symbols matches the piece's prefix of length x are such, each with
    // Nodes[x + 1] / Nodes[x] children on average. Where that makes less than one point, the
    // one is the piece's own prefix (the patterns are taken to occur in the text), a string
    // more frequent than most and with more children: three times the mean, at most S (fitted
    // to the walks of exact pieces in bench/costmodel/grid.py's grid). Every path up to depth q
    // matches; no walk goes deeper than L + q.
    auto points = [](int x) -> long double {
        return x == 0 ? 1.0L : static_cast<long double>(Nodes[x > 999 ? 999 : x]);
    };
    // The probability only falls as the prefix grows: once the matching paths besides the
    // prefix itself are negligible, they are not computed again (a long piece costs no more
    // tables than the depth where that happens). A table of a prefix of x costs about
    // x (q + 1)^2 entries: where the tables of every prefix would exceed PieceNodesWork, the
    // probability is computed every step-th prefix only and kept in between (an upper bound,
    // as it falls).
    const long double work = static_cast<long double>(L) * L * (q + 1.0L) * (q + 1.0L) / 2;
    const int step = work <= PieceNodesWork
                         ? 1
                         : static_cast<int>(std::min<long double>(L, std::ceil(work / PieceNodesWork)));
    bool negligible = false;
    int known = -1;  // the prefix length of p
    long double p = 0, total = 0, simulated = 0;
    for (int x = 0; x < L + q; ++x) {
        const long double here = points(x);
        if (here == 0) break;  // no string of this length, nor any longer one
        const long double children = points(x + 1) / here;
        long double matching = 0;
        if (!negligible) {
            const int prefix = std::min(x, L);
            if (known < 0 || (prefix != known && (prefix - known >= step || prefix == L))) {
                known = prefix;
                p = PieceMatchProbability(known, q, S);
            }
            matching = here * p;
            negligible = matching < 1e-3L && x > q;
        }
        const long double visited = matching >= 1 || x > L
                                        ? matching * children
                                        : std::min<long double>(S, 3 * children);
        total += visited;
        if (alive && static_cast<std::size_t>(x) < alive->size()) {
            // The same count from the simulated share of the paths that go on.
            const long double going = here * (*alive)[static_cast<std::size_t>(x)];
            simulated += going >= 1 || x > L ? going * children
                                             : std::min<long double>(S, 3 * children);
        }
        if (negligible && x >= L) break;  // the deeper terms are smaller still
    }
    return alive ? std::min(total, simulated) : total;
}

long double SampledPieceMatches(const unsigned char* t, std::uint32_t length, const char* piece,
                                int L, int q, std::uint32_t sampleChars) {
    if (L < 1 || L > 64 || q >= L || length == 0) return -1;
    std::uint64_t peq[256] = {};
    for (int i = 0; i < L; ++i)
        peq[static_cast<unsigned char>(piece[i])] |= std::uint64_t{1} << i;
    const std::uint64_t high = std::uint64_t{1} << (L - 1);
    // Evenly spaced blocks, each scanned from a fresh column (an occurrence across a block
    // start is missed, as a few among thousands of positions).
    const bool whole = length <= sampleChars || sampleChars < SampleBlocks;
    const std::uint32_t blocks = whole ? 1 : SampleBlocks;
    const std::uint32_t blockLength = whole ? length : sampleChars / SampleBlocks;
    const std::uint64_t stride =
        blocks == 1 ? 0 : (std::uint64_t{length} - blockLength) / (blocks - 1);
    std::uint64_t matches = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const unsigned char* p = t + b * stride;
        std::uint64_t pv = ~std::uint64_t{0}, mv = 0;
        int score = L;
        for (std::uint32_t j = 0; j < blockLength; ++j) {
            const std::uint64_t eq = peq[p[j]];
            const std::uint64_t xv = eq | mv;
            const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
            std::uint64_t ph = mv | ~(xh | pv);
            std::uint64_t mh = pv & xh;
            score += (ph & high) != 0;
            score -= (mh & high) != 0;
            ph <<= 1;
            mh <<= 1;
            pv = mh | ~(xv | ph);
            mv = ph & xv;
            matches += score <= q;
        }
    }
    return static_cast<long double>(matches) * length /
           (static_cast<long double>(blocks) * blockLength);
}

// The pieces of r = 2 .. K + 1.
static long double PiecesOfEveryR(unsigned K) {
    return (static_cast<long double>(K) + 1) * (K + 2) / 2 - 1;
}

std::size_t CalibratedPatternsFor(unsigned K) {
    const long double fit = static_cast<long double>(ScanBudget) /
                            (PiecesOfEveryR(K) * static_cast<long double>(SampleChars / 16));
    return static_cast<std::size_t>(
        std::clamp<long double>(std::floor(fit), 1, static_cast<long double>(CalibratedPatterns)));
}

std::uint32_t CalibratedSampleChars(unsigned K, std::size_t patterns) {
    // The pieces of r = 2 .. K + 1 for every pattern share the budget.
    const long double pieces = PiecesOfEveryR(K);
    const long double each = static_cast<long double>(ScanBudget) /
                             (pieces * static_cast<long double>(std::max<std::size_t>(1, patterns)));
    return static_cast<std::uint32_t>(
        std::clamp<long double>(each, SampleChars / 16, SampleChars));
}

long double CalcPartitionTimeCalibrated(unsigned N, unsigned M, unsigned K, unsigned R,
                                        unsigned S, int Seff,
                                        const std::vector<const char*>& patterns,
                                        WalkCutOff cutOff) {
    long double nodes = 0, checks = 0;
    const std::uint32_t sample = CalibratedSampleChars(K, patterns.size());
    const std::uint32_t length = N > 0 ? N - 1 : 0;  // the text without the sentinel
    int lastL = -1, lastK = -1;
    long double pieceNodes = 0;
    for (unsigned i = 0; i < R; ++i) {
        // One piece is the whole pattern (PatternPartition makes no pieces for r = 1).
        const int L = R == 1 ? static_cast<int>(M) : PP[i]->endPos - PP[i]->startPos + 1;
        const int partK = R == 1 ? static_cast<int>(K) : PP[i]->partK;
        if (L != lastL || partK != lastK) {
            // The walk simulated on this piece of every pattern read stands for the later
            // pieces of the same length and differences.
            std::vector<const char*> pieces;
            const int start = R == 1 ? 0 : PP[i]->startPos - 1;
            for (const char* p : patterns)
                if (std::strlen(p) >= static_cast<std::size_t>(start + L)) pieces.push_back(p + start);
            const std::vector<long double> alive = SimulatedPieceAlive(pieces, L, partK, V, cutOff);
            pieceNodes = CalibratedPieceNodes(L, partK, static_cast<int>(S), alive.empty() ? nullptr : &alive);
            lastL = L;
            lastK = partK;
        }
        nodes += pieceNodes;
        if (R == 1) continue;  // the whole pattern's walk verifies nothing
        // The candidates: counted in a sample of the text where it is at hand (the mean over
        // the patterns), else the probability for Seff equally likely symbols.
        long double sum = 0;
        bool counted = text != nullptr;
        for (const char* p : patterns) {
            if (!counted) break;
            const long double c = SampledPieceMatches(reinterpret_cast<const unsigned char*>(text),
                                                      length, p + PP[i]->startPos - 1, L, partK,
                                                      sample);
            counted = c >= 0;
            sum += c;
        }
        checks += counted && !patterns.empty()
                      ? sum / static_cast<long double>(patterns.size())
                      : PieceMatchProbability(L, partK, Seff) * N;
    }
    if (debug) std::printf("Nodes %f, checks %f\n", static_cast<double>(nodes),
                           static_cast<double>(checks));
    const long double perCheck =
        CheckNs + CheckCharNs * static_cast<long double>(std::uint64_t{M} + 2 * std::uint64_t{K}) *
                      static_cast<long double>(K / 32 + 1);
    return nodes * NodeNs + checks * perCheck;
}

int OptPartition(unsigned N, unsigned M, unsigned K, int model, unsigned S, const char* pat,
                 const int* freq) {
    return OptPartition(N, M, K, model, S, std::vector<const char*>{pat}, freq);
}

int OptPartition(unsigned N, unsigned M, unsigned K, int model, unsigned S,
                 const std::vector<const char*>& patterns, const int* freq, WalkCutOff cutOff) {
    const char* pat = patterns.empty() ? "" : patterns.front();
    long double best = 0;
    int chosen = 1;
    for (std::uint64_t r = 1; r <= std::uint64_t{K} + 1; ++r) {
        const unsigned R = static_cast<unsigned>(r);
        long double estimate;
        if (model == CalibratedModel) {
            m = M;
            k = K;
            PatternPartition(static_cast<std::int32_t>(R));
            estimate = CalcPartitionTimeCalibrated(N, M, K, R, S, EffectiveAlphabet(freq), patterns,
                                                   cutOff);
        } else if (model != 0) {
            estimate = CalcPartitionTimeExact(N, M, K, R, S);
        } else {
            m = M;
            k = K;
            PatternPartition(static_cast<std::int32_t>(R));
            estimate = CalcPartitionTimeStatistic(N, M, K, R, S, pat, freq);
        }
        if (debug)
            std::printf("r=%d ==> takes c*%d time\n", static_cast<int>(R), EstimateToInt32(estimate));
        // An estimate of exactly 0 is no estimate yet: the next r replaces it.
        if (best > estimate || best == 0) {
            best = estimate;
            chosen = static_cast<int>(R);
        }
    }
    return chosen;
}

// The work of the exact model, in entries of the difference table. A node-count table of a
// length L and K differences holds the entries of spare 0 .. 2K (at most L) of (L + 1) rows and
// L + K + 1 slices, a match-probability table about (L + 1)(K + 1)^2 entries of spare at most
// K. CalcPartitionTimeExact computes both for each distinct piece length of every r, at most
// two; both are counted with the longer length, so that the work grows with M and K (the
// search for the longest pattern relies on it). Counting stops once the work exceeds limit.
double ExactModelWork(unsigned M, unsigned K, double limit) {
    auto nodeCount = [](double L, double D) {
        return (L + 1) * (L + D + 1) * (std::min(2 * D, L) + 1);
    };
    auto matchProbability = [](double L, double D) { return (L + 1) * (D + 1) * (D + 1); };
    double work = nodeCount(M, K);
    for (std::uint64_t r = 2; r <= std::uint64_t{K} + 1 && work <= limit; ++r) {
        const double longest = static_cast<double>((M + r - 1) / r);
        const double partK = static_cast<double>(K / r);
        work += 2 * (nodeCount(longest, partK) + matchProbability(longest, partK));
    }
    return work;
}

// The longest pattern that the exact model takes with K differences: a pattern of at most K
// characters needs no model at all.
unsigned LongestExactModelPattern(unsigned K) {
    auto fits = [K](std::uint64_t length) {
        return ExactModelWork(static_cast<unsigned>(length), K, ExactModelBudget) <= ExactModelBudget;
    };
    std::uint64_t lo = K, hi = std::uint64_t{K} + 1;  // lo fits; hi does not, once found
    while (hi <= 0xffffffffu && fits(hi)) {
        lo = hi;
        hi = 2 * hi;
    }
    hi = std::min<std::uint64_t>(hi, 0x100000000u);
    while (hi - lo > 1) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return static_cast<unsigned>(lo);
}

int CalcOptPart(unsigned N, unsigned M, unsigned K, int model, const char* pat, const char* list,
                WalkCutOff cutOff) {
    const unsigned S = static_cast<unsigned>(DistinctCharacters());
    n = N;
    m = M;
    k = K;
    char* copy = SubString(pat, 1, M);
    std::free(pattern);
    pattern = copy;
    // Nothing to estimate: no pattern, no index (no character counts), or every text position
    // matching (k >= m, where the model's terms are 0 / 0).
    if (M == 0 || S == 0 || K >= M) return 1;
    if (model == ExactModel && ExactModelWork(M, K, ExactModelBudget) > ExactModelBudget)
        Fatal("-r -1: the exact cost model takes patterns of at most %u characters with k = %u, "
              "and the first pattern has %u; -r 0 chooses the piece count with the calibrated or "
              "the statistic model",
              LongestExactModelPattern(K), K, M);
    std::vector<const char*> patterns{pattern};
    if (model == CalibratedModel && list) {
        // Up to CalibratedPatterns patterns of the first one's length, evenly spread over the
        // list (the first among them).
        std::vector<const char*> same;
        for (const char* p = list; *p; p += std::strlen(p) + 1)
            if (std::strlen(p) == M) same.push_back(p);
        if (!same.empty()) {
            patterns.clear();
            const std::size_t take = std::min<std::size_t>(CalibratedPatternsFor(K), same.size());
            for (std::size_t i = 0; i < take; ++i) patterns.push_back(same[i * same.size() / take]);
        }
    }
    return OptPartition(N, M, K, model, S, patterns, V, cutOff);
}

}  // namespace approxbench
