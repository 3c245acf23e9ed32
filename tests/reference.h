// Brute-force references for the tests: Sellers' table (O(mn)) for the end positions of
// approximate occurrences, and plain edit distance.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

// Edit distance of a and b (unit costs).
inline std::uint32_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::uint32_t> col(a.size() + 1);
    for (std::size_t i = 0; i <= a.size(); ++i) col[i] = static_cast<std::uint32_t>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
        std::uint32_t diag = col[0];
        col[0] = static_cast<std::uint32_t>(j);
        for (std::size_t i = 1; i <= a.size(); ++i) {
            std::uint32_t old = col[i];
            col[i] = std::min({diag + (a[i - 1] != b[j - 1]), col[i - 1] + 1, old + 1});
            diag = old;
        }
    }
    return col[a.size()];
}

// The 1-based positions j of text[0..size-1] at which some substring ending at j (the empty
// one included) lies within k of the pattern, ascending. Positions from first to last only.
inline std::vector<std::uint32_t> EndPositions(const std::string& text, const std::string& pat,
                                               std::uint32_t k, std::uint32_t first = 1,
                                               std::uint32_t last = UINT32_MAX) {
    std::vector<std::uint32_t> col(pat.size() + 1), out;
    for (std::size_t i = 0; i <= pat.size(); ++i) col[i] = static_cast<std::uint32_t>(i);
    for (std::size_t j = 1; j <= text.size(); ++j) {
        std::uint32_t diag = 0;
        for (std::size_t i = 1; i <= pat.size(); ++i) {
            std::uint32_t old = col[i];
            col[i] = std::min({diag + (pat[i - 1] != text[j - 1]), col[i - 1] + 1, old + 1});
            diag = old;
        }
        if (col[pat.size()] <= k && j >= first && j <= last)
            out.push_back(static_cast<std::uint32_t>(j));
    }
    return out;
}

// Sorted distinct values of a list of positions.
inline std::vector<std::uint32_t> Distinct(std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

}  // namespace reference
