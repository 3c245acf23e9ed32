// Blocked bit-vector scan for patterns of any length (Myers 1999, section 4), with the
// block-level cut-off of the last active block.
#include <cstdio>
#include <cstdlib>

#include "online/online.h"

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
    for (std::uint32_t b = 0; b < blockCount; ++b) {
        pv[b] = AllOnes;
        mv[b] = 0;
        score[b] = 32 * (b + 1);
    }
    pv[blockCount] = AllOnes >> (32 * (blockCount + 1) - m);
    mv[blockCount] = 0;
    score[blockCount] = m;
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

// Scans text positions 1..n (the sentinel included) with the blocked column.
std::int32_t MCompUnstricted() {
    SetInitialColumn(Pv, Mv, Score);
    block = InitialLastBlock(k, blockCount);
    const BlockShape sh{blockCount, lastBlockLength, twopowmpos, k};
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    Word* const* peq = Peq;
    Word* pv = Pv;
    Word* mv = Mv;
    std::uint32_t* score = Score;
    std::uint32_t lastBlock = block;
    std::uint32_t aboveSince = 1;
    const std::uint32_t bc = blockCount, kk = k, nn = n;
    const bool print_ = print;
    std::int32_t count = 0;
    for (std::uint32_t j = 1; j <= nn; ++j) {
        BlockColumn(peq, t[j - 1], pv, mv, score, lastBlock, aboveSince, j, 0, sh);
        if (lastBlock == bc && score[bc] <= kk) {
            ++count;
            if (print_) PrintMatch(j);
        }
    }
    block = lastBlock;
    return count;
}

}  // namespace approxbench
