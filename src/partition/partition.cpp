// Cutting the pattern into pieces: r consecutive pieces whose lengths differ by at most one
// (the longer ones first), each searched with floor(k / r) differences. If the whole pattern
// occurs with at most k differences, some piece occurs with at most floor(k / r).
#include "partition/partition.h"

#include <cstdlib>

namespace approxbench {

Partition** PP = nullptr;
std::int32_t part_r = 0;
MatchBuffer* MatchingOnes = nullptr;

// Replaces the current partition by one of the current pattern (m, k) into r pieces; r < 2
// leaves no partition.
void PatternPartition(std::int32_t r) {
    if (PP) {
        for (std::int32_t i = 0; i < part_r; ++i) std::free(PP[i]);
        std::free(PP);
        PP = nullptr;
    }
    part_r = r;
    if (r < 2) return;
    const std::uint32_t ur = static_cast<std::uint32_t>(r);
    const std::uint32_t q = m / ur, s = m % ur;
    PP = static_cast<Partition**>(xmalloc(ur * sizeof(Partition*)));
    std::int32_t start = 1;
    for (std::uint32_t i = 0; i < ur; ++i) {
        std::int32_t length = static_cast<std::int32_t>(i < s ? q + 1 : q);
        PP[i] = static_cast<Partition*>(xmalloc(sizeof(Partition)));
        PP[i]->startPos = start;
        PP[i]->endPos = start + length - 1;
        PP[i]->partK = static_cast<std::int32_t>(k / ur);
        start += length;
    }
}

}  // namespace approxbench
