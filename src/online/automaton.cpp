// The nondeterministic automaton for k differences packed by diagonals in one word
// (Baeza-Yates and Navarro 1999). Diagonal d holds states (e, d+e+1), e = 0..k; the word
// holds m-k groups of k+2 bits, diagonal 0 the most significant, a separator bit on top of
// each group. A state bit is 0 when the state is active.
#include <cstdio>

#include "online/online.h"
#include "online/scans.h"

namespace approxbench {

Word B[256] = {};
Word Din = 0;
Word M1 = 0;
Word M2 = 0;
Word M3 = 0;
Word G = 0;
Word D = 0;
Word zerofirst = 0;
Word zerolast = 0;

// The k+1 bits of y from bit z upward, placed at bits 31-k-x upward.
Word shiftr(Word x, Word y, Word z) {
    return ((AllOnes >> (31 - k)) & Shr(y, z)) << (31 - k - x);
}

// Builds B, S, Din, M1, M2, M3 and G for the current m and k (0 <= k < m and
// (k+2)(m-k) <= 32). The tables are built at the top of the word and moved down by 32 - L.
void NPrecomp(const char* pat) {
    const auto* p = reinterpret_cast<const unsigned char*>(pat);
    const Word L = (k + 2) * (m - k);
    const Word down = 32 - L;
    const Word diagonals = m - k;
    Word occurrence[256] = {};
    for (std::uint32_t i = 0; i < m; ++i) occurrence[p[i]] |= Word{1} << i;
    FillS(pat, m, k);
    for (unsigned c = 0; c < 256; ++c) {
        Word complemented = ~occurrence[c];
        Word b = 0;
        for (Word d = 0; d < diagonals; ++d) b |= shiftr(d * (k + 2) + 1, complemented, d);
        B[c] = Shr(b, down);
    }
    Word din = 0, m1 = 0;
    for (Word d = 0; d < diagonals; ++d) {
        din |= shiftr(d * (k + 2) + 1, AllOnes, 31 - k);
        m1 |= shiftr(d * (k + 2) + 1, 1, 0);
    }
    Din = Shr(din, down);
    Word m2 = shiftr((diagonals - 1) * (k + 2) + 1, Shr(AllOnes, 31 - k), 0) | m1;
    M1 = Shr(m1, down);
    M2 = Shr(m2, down);
    M3 = Shr(Shr(AllOnes, (diagonals - 1) * (k + 2) + 1), down);
    G = Word{1} << k;
}

// Scans text positions 1..n-1. While the automaton is in its initial state, a character
// outside S costs one table test; every report resets the last diagonal, so a run of
// neighbouring matches may be reported once.
std::int32_t NComp() {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const AutomatonShape a{M1, M2, Din, k + 2, k + 3};
    D = Din;
    return ScanPrinting<PrintMatchLine>(print, [&](auto report) {
        return ScanAutomatonRange(t, 1, n - 1, B, S, a, G, M3, D, report);
    });
}

}  // namespace approxbench
