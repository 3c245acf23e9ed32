// Bit-vector pattern tables and the one-word scan (Myers 1999).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "online/online.h"
#include "online/scans.h"

namespace approxbench {

Word** Peq = nullptr;
std::uint32_t PeqWords = 0;
unsigned char S[256] = {};
Word twopowmminusone = 0;

void FillS(const char* pat, std::uint32_t m_, std::uint32_t k_) {
    std::memset(S, 0, sizeof S);
    const auto* p = reinterpret_cast<const unsigned char*>(pat);
    for (std::uint32_t i = 0; i < m_ && i <= k_; ++i) S[p[i]] = 1;
}

// Builds Peq (W + 1 tables of 256 masks, W = (m-1) div 32) and S for the first m characters
// of the pattern. Releases the tables of the previous preparation.
void MPreComp(const char* pat) {
    if (Peq) {
        std::free(Peq[0]);
        std::free(Peq);
    }
    std::uint32_t words = m == 0 ? 1 : (m - 1) / 32 + 1;
    // One contiguous allocation for all tables; Peq[w] points into it.
    Peq = static_cast<Word**>(xmalloc(words * sizeof(Word*)));
    Word* tables = static_cast<Word*>(xcalloc(std::size_t{words} * 256, sizeof(Word)));
    for (std::uint32_t w = 0; w < words; ++w) Peq[w] = tables + std::size_t{w} * 256;
    PeqWords = words;
    const auto* p = reinterpret_cast<const unsigned char*>(pat);
    for (std::uint32_t pos = 0; pos < m; ++pos) Peq[pos / 32][p[pos]] |= Word{1} << (pos % 32);
    FillS(pat, m, k);
}

// The one-word scans run over positions 1..n-1: the sentinel is not scanned.
std::int32_t MComp() {
    SetLastRowBit();
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    auto col = InitialOneWordColumn<Word>(m);
    return ScanPrinting<PrintMatchLine>(print, [&](auto report) {
        return ScanOneWordRange<false>(t, 1, n - 1, Peq[0], S, m, k, col, report);
    });
}

// With k >= m every position matches, the positions whose character is outside S too: the
// filter would pass over matches, so such a scan runs unfiltered and reports what MComp does.
std::int32_t MCompFilter() {
    if (k >= m) return MComp();
    SetLastRowBit();
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    auto col = InitialOneWordColumn<Word>(m);
    return ScanPrinting<PrintMatchLine>(print, [&](auto report) {
        return ScanOneWordRange<true>(t, 1, n - 1, Peq[0], S, m, k, col, report);
    });
}

}  // namespace approxbench
