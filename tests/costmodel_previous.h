// The difference table and the two exact-model estimates as the cost model computed them
// before the table was restricted to the entries within the spare that the estimates need:
// two full slices, every entry of the band. Kept as the reference that the restricted table
// must match bit for bit on sizes where the naive full table is too slow.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "driver/context.h"

namespace previous {

using approxbench::Nodes;

inline float Single(long double x) { return static_cast<float>(x); }

constexpr int Lanes = 8;  // independent chains computed side by side

// One entry of a slice that still needs its sum over b: t the partial sum, the terms
// q[0], q[-1], ..., q[-bHigh], the result stored at out (clamped at 1 when asked).
struct Chain {
    float t;
    int bHigh;
    const long double* q;
    float* out;
};

// The sums of count chains. Every addition rounds to single precision, so each chain is a
// sequence of dependent roundings; Lanes chains run side by side over their common terms to
// hide that latency, then each finishes alone.
inline void RunChains(Chain* chains, std::size_t count, bool cap) {
    std::size_t c = 0;
    for (; c + Lanes <= count; c += Lanes) {
        Chain* g = chains + c;
        float t[Lanes];
        const long double* q[Lanes];
        int common = g[0].bHigh;
        for (int x = 0; x < Lanes; ++x) {
            t[x] = g[x].t;
            q[x] = g[x].q;
            common = std::min(common, g[x].bHigh);
        }
        for (int b = 0; b <= common; ++b)
            for (int x = 0; x < Lanes; ++x) t[x] = Single(t[x] + q[x][-b]);
        for (int x = 0; x < Lanes; ++x) {
            for (int b = common + 1; b <= g[x].bHigh; ++b) t[x] = Single(t[x] + q[x][-b]);
            if (cap && t[x] > 1) t[x] = 1;
            *g[x].out = t[x];
        }
    }
    for (; c < count; ++c) {
        float t = chains[c].t;
        const long double* q = chains[c].q;
        for (int b = 0; b <= chains[c].bHigh; ++b) t = Single(t + q[-b]);
        if (cap && t > 1) t = 1;
        *chains[c].out = t;
    }
}

// The quotients T[i][j-1][l] / S of one slice, stored by diagonal e = l - i so that the sum
// over b, which walks a diagonal towards row 0, reads consecutive entries.
struct DiagonalQuotients {
    int rows;     // M + 1
    int offset;   // M: diagonal e is stored at index e + offset
    std::vector<long double> q;
    DiagonalQuotients(int M, int Lmax)
        : rows(M + 1), offset(M),
          q(static_cast<std::size_t>(M + Lmax + 2) * static_cast<std::size_t>(M + 1)) {}
    long double* Diagonal(int e) { return &q[static_cast<std::size_t>(e + offset) * rows]; }
};

inline void DifferenceTableLastRow(int M, int K, int S, int Lmax, bool cap, long long reach,
                            float* out) {
    const int J = M + K;
    const int W = Lmax + 1;
    const std::size_t sliceSize = static_cast<std::size_t>(M + 1) * static_cast<std::size_t>(W);
    std::vector<float> prevSlice(sliceSize), curSlice(sliceSize);
    float* prev = prevSlice.data();
    float* cur = curSlice.data();
    DiagonalQuotients quot(M, Lmax);
    const long double divisor = S;
    // With S >= 1 every entry is finite and non-negative, so once a partial sum exceeds 1
    // the clamped entry is 1 whatever follows.
    const bool saturates = cap && S >= 1;
    std::vector<Chain> chains(sliceSize);

    // The l = 0 entries: 1 / S^i on the diagonal, each a rounded quotient of a rounded power.
    std::vector<float> inverse(static_cast<std::size_t>(M) + 1);
    for (int i = 0; i <= M; ++i) {
        const float power = Single(std::pow(static_cast<double>(S), static_cast<double>(i)));
        inverse[static_cast<std::size_t>(i)] = Single(1.0L / power);
    }

    auto limitOf = [&](int j) -> int {
        long long lim = std::min<long long>(Lmax, reach - j);
        return static_cast<int>(lim);
    };
    auto emit = [&](int j, int lim) {
        float* row = out + static_cast<std::size_t>(j) * static_cast<std::size_t>(W);
        const float* last = prev + static_cast<std::size_t>(M) * W;
        for (int l = 0; l <= lim; ++l) row[l] = last[l];
    };

    // Slice 0: T[i][0][l] = [i <= l].
    int lim = limitOf(0);
    if (lim < 0) return;
    for (int i = 0; i <= M; ++i)
        for (int l = 0; l <= lim; ++l) prev[static_cast<std::size_t>(i) * W + l] = i <= l ? 1.0f : 0.0f;
    emit(0, lim);

    for (int j = 1; j <= J; ++j) {
        lim = limitOf(j);
        if (lim < 0) break;  // nothing further is needed

        // Quotients of slice j - 1 by S, by diagonal.
        for (int i = 0; i <= M; ++i) {
            const float* src = prev + static_cast<std::size_t>(i) * W;
            for (int l = 0; l <= lim; ++l) quot.Diagonal(l - i)[i] = src[l] / divisor;
        }

        // Row 0: T[0][j][l] = [j <= l].
        for (int l = 0; l <= lim; ++l) cur[l] = j <= l ? 1.0f : 0.0f;

        std::size_t chainCount = 0;
        for (int i = 1; i <= M; ++i) {
            float* row = cur + static_cast<std::size_t>(i) * W;
            const float* up = prev + static_cast<std::size_t>(i) * W;        // T[i][j-1][*]
            const float* upLeft = prev + static_cast<std::size_t>(i - 1) * W;  // T[i-1][j-1][*]
            const int d = i - j;
            const int band = d < 0 ? -d : d;  // entries with l < band are +0
            row[0] = i == j ? inverse[static_cast<std::size_t>(i)] : 0.0f;
            const int zeroTo = std::min(band - 1, lim);
            for (int l = 1; l <= zeroTo; ++l) row[l] = 0.0f;
            for (int l = std::max(band, 1); l <= lim; ++l) {
                const float t = up[l - 1] + upLeft[l - 1];  // a float sum: one rounding, as in long double
                if (saturates && t > 1) {  // the terms only add: the entry ends clamped at 1
                    row[l] = 1;
                    continue;
                }
                Chain& c = chains[chainCount++];
                c.t = t;
                c.bHigh = std::min({l, i - 1, (l + d) >> 1});
                c.q = quot.Diagonal(l - i + 1) + (i - 1);  // T[i-1-b][j-1][l-b] / S at q[-b]
                c.out = row + l;
            }
        }
        RunChains(chains.data(), chainCount, cap);
        std::swap(prev, cur);
        emit(j, lim);
    }
}

// Probability that a piece of M characters matches at a text position with K differences:
// the table with Lmax = K (no clamp); over j = max(0, M - K) .. M + K every T[M][j][K] that
// exceeds the running result is added to it.
inline float CalcProbOfMatchExact(int M, int K, int S) {
    const int W = K + 1;
    std::vector<float> last(static_cast<std::size_t>(M + K + 1) * static_cast<std::size_t>(W));
    DifferenceTableLastRow(M, K, S, K, false, static_cast<long long>(M) + 2LL * K + 1, last.data());
    float result = 0;
    for (int j = std::max(0, M - K); j <= M + K; ++j) {
        const float x = last[static_cast<std::size_t>(j) * W + K];
        if (result < x) result = result + x;  // float sum: one rounding
    }
    return result;
}

// Expected number of index positions that the search of a pattern of M characters with K
// differences visits: the mean of the counts of distinct substrings of lengths 2 .. d + 1,
// weighted by T[M][d][M + 2K - d] (table with Lmax = M, clamped at 1), d = 2K .. M + K.
// K > M leaves no term: 0 / 0.
inline float CalcEstimatedNodeCount(int M, int K, int S) {
    auto nodesAt = [](long long x) -> long double {
        return static_cast<long double>(Nodes[x > 999 ? 999 : x]);
    };
    const long long first = 2LL * K, lastD = static_cast<long long>(M) + K;
    long double count = 0, weighted = 0, total = 0;
    for (long long x = 2; x <= first; ++x) count += nodesAt(x);
    if (first <= lastD) {
        const int W = M + 1;
        std::vector<float> last(static_cast<std::size_t>(M + K + 1) * static_cast<std::size_t>(W));
        DifferenceTableLastRow(M, K, S, M, true, static_cast<long long>(M) + 2LL * K, last.data());
        for (long long d = first; d <= lastD; ++d) {
            count += nodesAt(d + 1);
            const long double w = last[static_cast<std::size_t>(d) * W +
                                       static_cast<std::size_t>(M + 2LL * K - d)];
            weighted += w * count;
            total += w;
        }
    }
    return Single(weighted / total);
}

}  // namespace previous
