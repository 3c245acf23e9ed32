// Match probability and node-count estimates of the partition cost model.
//
// Two models. The exact one rests on the difference table T[i][j][l]: the probability that i
// characters of a random pattern match j characters of random text over S characters with at
// most l differences; CalcProbOfMatchExact reads it for a piece, CalcEstimatedNodeCount weighs
// the per-depth counts of distinct substrings (Nodes) with it. The statistic one rests on the
// closed form of the match-probability base gamma (sigma) and on the frequencies in the text
// of the piece's own characters (ProbOfPartPattern, CalcProbOfMatchStatistic).
//
// References: R. Baeza-Yates, G. Navarro, Faster approximate string matching, Algorithmica 23,
//   1999 (the base gamma = 1 / (c a^(2a/(1-a)) (1-a)^2) of the match probability at error
//   level a); S. Wu, U. Manber, Fast text searching allowing errors, CACM 35(10), 1992 (r
//   pieces with floor(k/r) differences each).
//
// Intermediates are long doubles; a float is rounded at exactly the points noted, by a cast
// that the compiler must honour (ISO C++ mode, x86-64 SSE floats: no excess precision).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "costmodel/costmodel.h"
#include "costmodel/precision.h"
#include "driver/context.h"
#include "partition/partition.h"

namespace approxbench {

// a * (a + 1) * ... * b in increasing order; the counter is 64-bit so that b = INT_MAX ends.
static long double Product(long long a, long long b) {
    long double result = 1;
    for (long long i = a; i <= b; ++i) result *= static_cast<long double>(i);
    return result;
}

long double factorial(int a, int b) { return Product(a, b); }

// a choose b as factorial(max(b, d) + 1, a) / factorial(1, min(b, d)), d = a - b; both
// products are empty (1) for b < 0 and for b > a.
long double AoverB(int a, int b) {
    const long long d = static_cast<long long>(a) - b;
    return Product(std::max<long long>(b, d) + 1, a) / Product(1, std::min<long long>(b, d));
}

// x multiplied floor(e) times; 1 when e < 1 or e is not a number.
long double powld(long double x, long double e) {
    if (!(e >= 1)) return 1;
    long double result = x;
    for (long double i = 2; i <= e; i += 1) result *= x;
    return result;
}

// gamma for pieces of a characters with b differences over c characters:
// (1 / (c alpha^(2 alpha / q) q^2))^q with alpha = b / a, q = 1 - alpha; 1 / c for b = 0.
float sigma(int a, int b, int c) {
    const long double alpha = static_cast<long double>(b) / a;
    const float q = Single(1 - alpha);
    long double base;
    if (b == 0) {
        base = 1.0L / c;
    } else {
        const double power = std::pow(static_cast<double>(alpha),
                                      static_cast<double>(2 * alpha / q));
        base = Single(1 / (static_cast<long double>(c) * power * q * q));
    }
    return Single(std::pow(static_cast<double>(base), static_cast<double>(q)));
}

// ---- The difference table -------------------------------------------------------------
//
// T[i][j][l], 0 <= i <= M, 0 <= j <= M + K, 0 <= l <= Lmax, single precision:
//   T[i][0][l] = [i <= l], T[0][j][l] = [j <= l], T[i][j][0] = [i = j] / S^i;
//   T[i][j][l] = T[i][j-1][l-1] + T[i-1][j-1][l-1] + sum_{b=0}^{min(l, i-1)} T[i-1-b][j-1][l-b] / S
// for i, j, l >= 1, rounded to single precision after every addition (the quotients are
// long doubles), optionally clamped at 1.
//
// The whole table has (M + 1)(M + K + 1)(Lmax + 1) entries and its recurrence about M^4 / 6
// additions for Lmax = M; the two estimates read M + 1 entries of it, and these depend on a
// thin part of the rest. Write an entry by its spare s = l - |i - j|, the differences beyond
// those that the length difference alone needs. Then:
//   - T[i][j][l] = +0 when s < 0 (by induction over j: every term it reads lies outside the
//     band too), and adding +0 leaves a sum unchanged;
//   - every term of an entry has a spare at most its own: T[i][j-1][l-1] has s - 2 for i >= j
//     and s for i < j, T[i-1][j-1][l-1] has s - 1, and the term b of the sum has s while
//     b <= i - j (the "main" terms, consecutive entries of one diagonal of slice j - 1) and
//     s - 2 - 2(b - i + j - 1) past it (for i < j, s - 2b): at most s / 2 further terms;
//   - no term has a larger l or a larger j + l.
// So the entries with spare at most maxSpare need no others: O(M (M + K) maxSpare) entries
// in two slices of O(M maxSpare) each. The estimates need maxSpare = 2K (node counts) and K
// (match probability).
//
// The main terms of an entry can be as many as M. With S >= 1 every entry is finite and
// non-negative, so the running sum t never decreases, and a term q with q <= ulp(t) / 4 leaves
// it unchanged (t + q in long double is at most t + ulp(t) / 4, which rounds to t). A running
// maximum of the entries along each diagonal, from the bottom row up, bounds the terms still
// to come: once it is below S ulp(t) / 4 they are all no-ops. The work of the main terms is
// then about the number of additions that change t; the values decay geometrically along the
// diagonal, so this is a few dozen terms for small alphabets and a few hundred for large ones.
// With the clamp, a sum that reaches 1 ends at 1 whatever follows. In all: O(M (M + K) K)
// entries with up to K + 1 short terms each, plus the main terms that change a sum, in
// O(M K) memory.

namespace {

constexpr int Lanes = 8;  // main sums advanced side by side

// Whether adding a term leaves a running sum t unchanged. For a finite non-negative float t
// a quotient q <= ulp(t) / 4 is a no-op: t + q in long double is at most t + ulp(t) / 4, which
// rounds to t. The test is made on the entry v that the quotient q = v / S comes from:
// v <= S ulp(t) / 4 (a double, exact) gives q <= ulp(t) / 4 however the quotient rounds.
// Under the clamp a sum of 1 or more ends at 1 whatever follows: its limit is infinite.
struct Absorption {
    double byExponent[256];  // S ulp(t) / 4 by the exponent field of t
    Absorption(int S, bool cap) {
        for (int e = 0; e < 256; ++e)
            byExponent[e] = cap && e >= 127 ? std::numeric_limits<double>::infinity()
                                            : std::ldexp(static_cast<double>(S), e == 0 ? -151 : e - 152);
    }
    double Limit(float t) const {
        std::uint32_t bits;
        std::memcpy(&bits, &t, sizeof bits);
        return byExponent[(bits >> 23) & 0xff];
    }
};

// One slice j of the table, the entries of spare 0 .. maxSpare of every row i: the value
// T[i][j][|i - j| + s] at value[s * rows + i], its quotient by S at quot[...], and at
// runningMax[...] the largest value of rows j .. i of the same spare (rows i >= j only).
// Only the entries inside the bound are written; the others are never read.
struct SpareSlice {
    int rows;
    std::vector<float> value, runningMax;
    std::vector<long double> quot;
    SpareSlice(int M, int maxSpare)
        : rows(M + 1),
          value(static_cast<std::size_t>(rows) * static_cast<std::size_t>(maxSpare + 1)),
          runningMax(value.size()), quot(value.size()) {}
    std::size_t At(int i, int s) const {
        return static_cast<std::size_t>(s) * static_cast<std::size_t>(rows) +
               static_cast<std::size_t>(i);
    }
};

// An entry of rows i >= j whose main terms are still to be added: the running sum, the next
// row r of its diagonal (the quotients q and running maxima bound of spare s of the slice
// before), and where the entry goes.
struct MainSum {
    float t;
    int r, s;
    const long double* q;
    const float* bound;
    float* out;
};

// The main terms of the pending entries: q[r] for r from each entry's next row down to
// stop, until the running maximum of the entries left shows that none of them can change the
// sum. Adding a term past that point is no error (the sum is the one of all terms, in order),
// so the test is made only every Steps terms. Every addition rounds, so each sum is a chain of
// dependent roundings: Lanes sums run side by side, and a lane whose diagonal has ended adds
// +0, a no-op, until the test gives it the next pending entry.
void RunMainSums(std::vector<MainSum>& sums, int stop, const Absorption& absorption) {
    constexpr int Steps = 4;
    static const long double zero = 0;
    const std::size_t count = sums.size();
    MainSum* slot[Lanes];
    const long double* q[Lanes];
    float t[Lanes];
    int r[Lanes];
    std::size_t next = 0;
    int busy = 0;  // lanes holding an entry; an idle lane has r below stop and adds +0
    auto take = [&](int x) {
        if (next < count) {
            MainSum* e = &sums[next++];
            slot[x] = e;
            q[x] = e->q;
            t[x] = e->t;
            r[x] = e->r;
            ++busy;
        } else {
            slot[x] = nullptr;
            q[x] = &zero;
            t[x] = 0;
            r[x] = stop - 1;
        }
    };
    for (int x = 0; x < Lanes; ++x) take(x);
    while (busy > 0) {
        for (int step = 0; step < Steps; ++step)
            for (int x = 0; x < Lanes; ++x) {
                const bool on = r[x] >= stop;
                t[x] = Single(t[x] + *(on ? &q[x][r[x]] : &zero));
                r[x] -= on;
            }
        for (int x = 0; x < Lanes; ++x) {
            if (slot[x] == nullptr) continue;
            if (r[x] >= stop && slot[x]->bound[r[x]] > absorption.Limit(t[x])) continue;
            slot[x]->t = t[x];
            --busy;
            take(x);
        }
    }
}

}  // namespace

void DifferenceTableLastRow(int M, int K, int S, int Lmax, bool cap, int maxSpare,
                            long long reach, float* out) {
    if (maxSpare < 0) return;
    const int J = M + K, W = maxSpare + 1;
    SpareSlice a(M, maxSpare), b(M, maxSpare);
    SpareSlice* prev = &a;
    SpareSlice* cur = &b;
    const long double divisor = S, inverseS = 1.0L / divisor;
    const Absorption absorption(S, cap);
    std::vector<MainSum> pending;
    // tails[s]: the terms after the main ones of the entries i >= j of spare s.
    std::vector<std::vector<long double>> tails(static_cast<std::size_t>(W));

    // The l = 0 entries: 1 / S^i on the diagonal, each a rounded quotient of a rounded power.
    std::vector<float> inverse(static_cast<std::size_t>(M) + 1);
    for (int i = 0; i <= M; ++i) {
        const float power = Single(std::pow(static_cast<double>(S), static_cast<double>(i)));
        inverse[static_cast<std::size_t>(i)] = Single(1.0L / power);
    }

    // Row i of slice j holds spare s when |i - j| + s <= min(Lmax, reach - j): the rows
    // j - reachOf(j, s) .. j + reachOf(j, s), none when it is negative.
    auto reachOf = [&](int j, int s) -> long long {
        return std::min<long long>(Lmax, reach - j) - s;
    };
    auto rowsOf = [&](int j, int s, int& lo, int& hi) {
        const long long d = reachOf(j, s);
        lo = static_cast<int>(std::max<long long>(0, j - d));
        hi = static_cast<int>(std::min<long long>(M, j + d));
    };
    // t plus the terms v / S (v from values, q the quotient) in order, then the clamp; a term
    // that cannot change t is skipped.
    auto addTerms = [&](float t, const std::vector<long double>& terms) -> float {
        for (long double q : terms) {
            if (cap && t >= 1) return 1.0f;
            t = Single(t + q);
        }
        return cap && t >= 1 ? 1.0f : t;
    };
    // Quotients and running maxima of a finished slice, and its entries of row M.
    auto finishSlice = [&](SpareSlice& sl, int j) {
        for (int s = 0; s < W && reachOf(j, s) >= 0; ++s) {
            int lo, hi;
            rowsOf(j, s, lo, hi);
            const std::size_t base = sl.At(0, s);
            for (int i = lo; i <= hi; ++i) {
                const float v = sl.value[base + i];
                // 0 / S and 1 / S without a division each time: the same values.
                sl.quot[base + i] = v == 0 ? 0.0L : v == 1 ? inverseS : v / divisor;
            }
            float runningMax = 0;
            for (int i = std::max(j, lo); i <= hi; ++i) {
                runningMax = std::max(runningMax, sl.value[base + i]);
                sl.runningMax[base + i] = runningMax;
            }
            if (lo <= hi && hi == M) out[static_cast<std::size_t>(j) * W + s] = sl.value[base + M];
        }
    };

    // Slice 0: T[i][0][l] = 1 for l >= i, the whole band.
    for (int s = 0; s < W && reachOf(0, s) >= 0; ++s) {
        int lo, hi;
        rowsOf(0, s, lo, hi);
        for (int i = lo; i <= hi; ++i) prev->value[prev->At(i, s)] = 1.0f;
    }
    finishSlice(*prev, 0);

    for (int j = 1; j <= J && reachOf(j, 0) >= 0; ++j) {
        const SpareSlice& p = *prev;
        SpareSlice& c = *cur;
        pending.clear();
        for (int s = 0; s < W && reachOf(j, s) >= 0; ++s) {
            int lo, hi;
            rowsOf(j, s, lo, hi);
            // The terms past the main ones of every entry i >= j: row j - 2 - u of spare
            // s - 2 - 2u, the same for all of them; zeros are left out.
            std::vector<long double>& tail = tails[static_cast<std::size_t>(s)];
            tail.clear();
            for (int u = 0; s - 2 - 2 * u >= 0 && j - 2 - u >= 0; ++u) {
                const std::size_t at = p.At(j - 2 - u, s - 2 - 2 * u);
                if (p.value[at] != 0) tail.push_back(p.quot[at]);
            }
            const long double* q = &p.quot[p.At(0, s)];
            const float* bound = &p.runningMax[p.At(0, s)];
            float* row = &c.value[c.At(0, s)];
            if (lo == 0) row[0] = 1;  // T[0][j][l] = 1 for l >= j
            // Rows i < j: T[i][j-1][l-1] (spare s) + T[i-1][j-1][l-1] (spare s - 1), then the
            // terms b = 0, 1, ...: row i - 1 - b of spare s - 2b; zeros are left out.
            for (int i = std::max(lo, 1); i <= std::min(hi, j - 1); ++i) {
                float t = p.value[p.At(i, s)] + (s >= 1 ? p.value[p.At(i - 1, s - 1)] : 0.0f);
                for (int bb = 0; s - 2 * bb >= 0 && i - 1 - bb >= 0 && !(cap && t >= 1); ++bb) {
                    const std::size_t at = p.At(i - 1 - bb, s - 2 * bb);
                    if (p.value[at] != 0) t = Single(t + p.quot[at]);
                }
                row[i] = cap && t >= 1 ? 1.0f : t;
            }
            // Rows i >= j: T[i][j-1][l-1] (spare s - 2) + T[i-1][j-1][l-1] (spare s - 1), then
            // the main terms and the tail.
            for (int i = std::max({lo, j, 1}); i <= hi; ++i) {
                if (i == j && s == 0) {
                    row[i] = inverse[static_cast<std::size_t>(i)];  // l = 0
                    continue;
                }
                // A float sum: one rounding, as in long double.
                const float t = (s >= 2 ? p.value[p.At(i, s - 2)] : 0.0f) +
                                (s >= 1 ? p.value[p.At(i - 1, s - 1)] : 0.0f);
                if (cap && t >= 1)
                    row[i] = 1;  // the terms only add: the entry ends clamped at 1
                else if (bound[i - 1] > absorption.Limit(t))
                    pending.push_back({t, i - 1, s, q, bound, &row[i]});
                else
                    row[i] = tail.empty() ? t : addTerms(t, tail);
            }
        }
        RunMainSums(pending, j - 1, absorption);
        for (const MainSum& e : pending)
            *e.out = addTerms(e.t, tails[static_cast<std::size_t>(e.s)]);
        finishSlice(*cur, j);
        std::swap(prev, cur);
    }
}

// Probability that a piece of M characters matches at a text position with K differences:
// the table with Lmax = K (no clamp); over j = max(0, M - K) .. M + K every T[M][j][K] (spare
// K - |M - j|) that exceeds the running result is added to it.
float CalcProbOfMatchExact(int M, int K, int S) {
    const int W = K + 1;
    std::vector<float> last(static_cast<std::size_t>(M + K + 1) * static_cast<std::size_t>(W));
    DifferenceTableLastRow(M, K, S, K, false, K, static_cast<long long>(M) + 2LL * K + 1,
                           last.data());
    float result = 0;
    for (int j = std::max(0, M - K); j <= M + K; ++j) {
        const int spare = K - std::abs(M - j);
        const float x = last[static_cast<std::size_t>(j) * W + static_cast<std::size_t>(spare)];
        if (result < x) result = result + x;  // float sum: one rounding
    }
    return result;
}

// Expected number of index positions that the search of a pattern of M characters with K
// differences visits: the mean of the counts of distinct substrings of lengths 2 .. d + 1,
// weighted by T[M][d][M + 2K - d] (table with Lmax = M, clamped at 1), d = 2K .. M + K; the
// weights have spare 2K for d <= M and 2(M + K - d) past it. K > M leaves no term: 0 / 0.
float CalcEstimatedNodeCount(int M, int K, int S) {
    auto nodesAt = [](long long x) -> long double {
        return static_cast<long double>(Nodes[x > 999 ? 999 : x]);
    };
    const long long first = 2LL * K, lastD = static_cast<long long>(M) + K;
    long double count = 0, weighted = 0, total = 0;
    for (long long x = 2; x <= first; ++x) count += nodesAt(x);
    if (first <= lastD) {
        const int maxSpare = 2 * K, W = 2 * K + 1;
        std::vector<float> last(static_cast<std::size_t>(M + K + 1) * static_cast<std::size_t>(W));
        DifferenceTableLastRow(M, K, S, M, true, maxSpare, static_cast<long long>(M) + 2LL * K,
                               last.data());
        for (long long d = first; d <= lastD; ++d) {
            count += nodesAt(d + 1);
            const long long spare = d <= M ? 2LL * K : 2 * (lastD - d);
            const long double w = last[static_cast<std::size_t>(d) * W + static_cast<std::size_t>(spare)];
            weighted += w * count;
            total += w;
        }
    }
    return Single(weighted / total);
}

// The mean of freq[c] / N over the characters c of piece i of the current partition, to the
// power e (powld); every quotient and the sum are long doubles.
float ProbOfPartPattern(unsigned N, int e, int i, const char* pat, const int* freq) {
    const Partition* piece = PP[i];
    const int L = piece->endPos - piece->startPos + 1;
    long double sum = 0;
    for (int x = piece->startPos; x < piece->startPos + L; ++x)
        sum += static_cast<long double>(freq[static_cast<unsigned char>(pat[x - 1])]) / N;
    const long double p = sum / L;
    return Single(powld(p, e));
}

// Probability that piece i (L characters, K differences) matches at a text position:
// sum_{j = L-K}^{L} (L choose j) * P(j), P(j) = ProbOfPartPattern(j), accumulated as a long
// double from j = L - K up and rounded once.
float CalcProbOfMatchStatistic(unsigned N, int L, int K, int i, const char* pat,
                               const int* freq) {
    long double sum = 0;
    for (long long j = static_cast<long long>(L) - K; j <= L; ++j) {
        const int jj = static_cast<int>(j);
        sum += AoverB(L, jj) * ProbOfPartPattern(N, jj, i, pat, freq);
    }
    return Single(sum);
}

}  // namespace approxbench
