// Reference suffix sort for the tests: the plain comparison sort of the cactus order, and a
// linear check that an array is the suffix array of a text in that order.
//
// Cactus order: bytes compared as signed char values; a suffix that ends while equal to a
// longer one sorts after it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

// Order of the suffixes at a and b of t[0..n-1]: negative when a comes first, positive when a
// comes after (also for a == b); magnitude minus one is the number of equal characters from
// offset depth on.
inline std::int64_t CompareSuffixes(const char* t, std::uint32_t n, std::uint32_t a,
                                    std::uint32_t b, std::uint32_t depth) {
    const std::uint64_t nn = n;
    std::uint64_t pa = std::uint64_t{a} + depth, pb = std::uint64_t{b} + depth;
    std::uint64_t c = 0;
    while (pa + c < nn && pb + c < nn && t[pa + c] == t[pb + c]) ++c;
    const auto r = static_cast<std::int64_t>(c + 1);
    if (pa + c == nn) return r;   // a has ended: a after b (also a == b)
    if (pb + c == nn) return -r;  // b has ended: a first
    return static_cast<signed char>(t[pb + c]) <= static_cast<signed char>(t[pa + c]) ? r : -r;
}

// Sorts the suffix offsets array[first..last] of t[0..n-1] into the cactus order: Hoare
// partitioning around the pivot value at (first + last) / 2; recurses into the smaller side
// and loops on the larger, so its stack stays O(log n). depth goes to this call's own
// partitioning only.
inline void QuickSort(const char* t, std::uint32_t n, std::uint32_t* array, std::uint32_t first,
                      std::uint32_t last, std::uint32_t depth) {
    for (;;) {
        const std::uint32_t pivot = array[(std::uint64_t{first} + last) / 2];
        std::uint32_t i = first, j = last;
        for (;;) {
            while (array[i] != pivot && CompareSuffixes(t, n, array[i], pivot, depth) < 0) ++i;
            while (array[j] != pivot && j >= first &&
                   CompareSuffixes(t, n, array[j], pivot, depth) > 0 && j != 0)
                --j;
            if (i > j) break;
            std::swap(array[i], array[j]);
            ++i;
            if (j == 0) break;
            --j;
            if (i > j) break;
        }
        depth = 0;
        const bool lower = first < j, upper = i < last;
        if (lower && upper) {
            if (j - first < last - i) {
                QuickSort(t, n, array, first, j, 0);
                first = i;
            } else {
                QuickSort(t, n, array, i, last, 0);
                last = j;
            }
        } else if (lower) {
            last = j;
        } else if (upper) {
            first = i;
        } else {
            return;
        }
    }
}

// The suffix offsets 0..n-1 of t in the cactus order, by the comparison sort.
inline std::vector<std::uint32_t> SortedSuffixes(const char* t, std::uint32_t n) {
    std::vector<std::uint32_t> a(n);
    for (std::uint32_t i = 0; i < n; ++i) a[i] = i;
    if (n > 0) QuickSort(t, n, a.data(), 0, n - 1, 0);
    return a;
}

// Whether sa is the suffix array of t[0..n-1] in the cactus order, checked in linear time as
// libdivsufsort's sufcheck does: sa must be a permutation, neighbours must be ordered by their
// first characters, and within a first character the suffixes must follow the order of the
// suffixes one character later (rank[sa[i] + 1] increasing; the empty suffix ranks last).
// Returns an empty string when it is, else what is wrong.
inline std::string CheckSuffixArray(const char* t, std::uint32_t n,
                                    const std::vector<std::uint32_t>& sa) {
    if (sa.size() != n) return "size " + std::to_string(sa.size()) + " for " + std::to_string(n);
    std::vector<std::uint32_t> rank(std::size_t{n} + 1, 0);
    std::vector<bool> seen(n, false);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (sa[i] >= n || seen[sa[i]])
            return "entry " + std::to_string(i) + " is not a new offset: " + std::to_string(sa[i]);
        seen[sa[i]] = true;
        rank[sa[i]] = i;
    }
    rank[n] = n;  // the empty suffix: a suffix that ends sorts after a longer equal one
    for (std::uint32_t i = 1; i < n; ++i) {
        const std::uint32_t a = sa[i - 1], b = sa[i];
        const int ca = static_cast<signed char>(t[a]), cb = static_cast<signed char>(t[b]);
        if (ca > cb) return "entries " + std::to_string(i - 1) + "," + std::to_string(i) +
                            " out of order in the first character";
        if (ca == cb && rank[a + 1] >= rank[b + 1])
            return "entries " + std::to_string(i - 1) + "," + std::to_string(i) +
                   " out of order after the first character";
    }
    return "";
}

}  // namespace reference
