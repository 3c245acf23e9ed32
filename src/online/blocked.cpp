// Blocked bit-vector scan for patterns of any length (Myers 1999, section 4), with the
// block-level cut-off of the last active block.
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "online/online.h"
#include "online/scans.h"

namespace approxbench {

std::uint32_t blockCount = 0;
std::uint32_t lastBlockLength = 0;
Word twopowwpos = HighBit;
Word twopowmpos = 0;
Word* Pv = nullptr;
Word* Mv = nullptr;
std::uint32_t* Score = nullptr;
std::uint32_t block = 0;

// Sets Pv, Mv and Score to the initial column, in which row i holds i.
void SetInitialColumn(Word* pv, Word* mv, std::uint32_t* score) {
    SetInitialColumnOf<Word>(pv, mv, score, blockCount, m);
}

// Builds Peq and S (MPreComp), the block shape and the initial column, replacing the blocked
// state of the previous preparation.
void MPreCompUnstricted(const char* pat) {
    MPreComp(pat);
    blockCount = (m - 1) / 32;
    lastBlockLength = m % 32 == 0 ? 32 : m % 32;
    twopowwpos = HighBit;
    twopowmpos = Word{1} << (lastBlockLength - 1);
    std::free(Pv);
    std::free(Mv);
    std::free(Score);
    Pv = static_cast<Word*>(xmalloc((blockCount + 1) * sizeof(Word)));
    Mv = static_cast<Word*>(xmalloc((blockCount + 1) * sizeof(Word)));
    Score = static_cast<std::uint32_t*>(xmalloc((blockCount + 1) * sizeof(std::uint32_t)));
    SetInitialColumn(Pv, Mv, Score);
    block = InitialLastBlock(k, blockCount);
}

// The online scan keeps its column in 64-bit words. Which rows form a block is not
// observable here: the cut-off only decides which rows are computed, and the reported
// positions are those at which row m is within k, whatever the block width. Wider blocks
// halve the steps per text character (and a pattern of up to 64 characters is one word kept
// in registers). The 32-bit blocks of the process-wide state stay what the index walks and
// the verification use, since the walks' statistics count 32-row blocks.
using Word64 = std::uint64_t;

// Patterns of at most 64 characters: the whole column in one word, every row computed (a
// single block has nothing to cut off).
static std::int32_t ScanOneWord64(const unsigned char* t) {
    Word64 peq[256];
    for (unsigned c = 0; c < 256; ++c)
        peq[c] = Peq[0][c] | (PeqWords > 1 ? Word64{Peq[1][c]} << 32 : 0);
    auto col = InitialOneWordColumn<Word64>(m);
    return ScanPrinting<PrintMatchLine>(print, [&](auto report) {
        return ScanOneWordRange<false>(t, 1, n, peq, S, m, k, col, report);
    });
}

// Longer patterns: blocks of 64 rows with the cut-off of the last active block. The tables
// are laid out by character, the masks of one character's blocks side by side.
static std::int32_t ScanBlocks64(const unsigned char* t) {
    const std::uint32_t blocks = (m - 1) / 64 + 1;
    const std::uint32_t bc = blocks - 1;
    const std::uint32_t lastLength = m - 64 * bc;
    // A character's row of masks is 2^shift words long, so that finding it takes a shift.
    const unsigned shift = static_cast<unsigned>(std::bit_width(bc));
    const std::size_t tableWords = std::size_t{256} << shift;
    auto* store = static_cast<Word64*>(xmalloc((tableWords + 2 * std::size_t{blocks}) * sizeof(Word64) +
                                               std::size_t{blocks} * sizeof(std::uint32_t)));
    Word64* peq = store;
    Word64* pv = peq + tableWords;
    Word64* mv = pv + blocks;
    auto* score = reinterpret_cast<std::uint32_t*>(mv + blocks);
    for (unsigned c = 0; c < 256; ++c)
        for (std::uint32_t b = 0; b < blocks; ++b)
            peq[(std::size_t{c} << shift) + b] =
                Peq[2 * b][c] | (2 * b + 1 < PeqWords ? Word64{Peq[2 * b + 1][c]} << 32 : 0);
    SetInitialColumnOf<Word64>(pv, mv, score, bc, m);
    BlockedColumn<Word64> col{pv, mv, score, InitialLastBlock(k, bc, 64), 1};
    const BlockShapeOf<Word64> sh{bc, lastLength, Word64{1} << (lastLength - 1), k};
    auto eqOf = [peq, shift](unsigned char c) {
        const Word64* row = peq + (std::size_t{c} << shift);
        return [row](std::uint32_t b) { return row[b]; };
    };
    const std::int32_t count = ScanPrinting<PrintMatchLine>(print, [&](auto report) {
        return ScanBlockedRange<Word64>(t, 1, n, eqOf, col, sh, report);
    });
    std::free(store);
    return count;
}

// Scans text positions 1..n (the sentinel included). The process-wide blocked state is left
// at the initial column, which is where every scan starts.
std::int32_t MCompUnstricted() {
    SetInitialColumn(Pv, Mv, Score);
    block = InitialLastBlock(k, blockCount);
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    return m <= 64 ? ScanOneWord64(t) : ScanBlocks64(t);
}

}  // namespace approxbench
