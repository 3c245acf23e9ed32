// Bit-vector pattern tables and the one-word scan (Myers 1999).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "online/online.h"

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

// The one-word scan over text[0..n-2] (the sentinel is not scanned). With filter, positions
// whose character is outside S are passed over while the score equals m.
template <bool filter>
static std::int32_t OneWordScan(const unsigned char* t, std::uint32_t n_, const Word* peq,
                                const unsigned char* s, std::uint32_t m_, std::uint32_t k_,
                                bool print_) {
    Word Pv_ = AllOnes >> (32 - m_);
    Word Mv_ = 0;
    std::uint32_t score = m_;
    const Word last = LastRowBit(m_);
    std::int32_t count = 0;
    for (std::uint32_t j = 1; j < n_; ++j) {
        unsigned char c = t[j - 1];
        if (filter && score == m_ && !s[c]) continue;
        MStep(peq[c], Pv_, Mv_, score, last, 0);
        if (score <= k_) {
            ++count;
            if (print_) PrintMatch(j);
        }
    }
    return count;
}

std::int32_t MComp() {
    SetLastRowBit();
    return OneWordScan<false>(reinterpret_cast<const unsigned char*>(text), n, Peq[0], S, m, k,
                              print);
}

std::int32_t MCompFilter() {
    SetLastRowBit();
    return OneWordScan<true>(reinterpret_cast<const unsigned char*>(text), n, Peq[0], S, m, k,
                             print);
}

}  // namespace approxbench
