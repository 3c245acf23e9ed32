// Placeholder until the partitioned search lands.
#include "partition/partition.h"
namespace approxbench {
Partition** PP = nullptr;
std::int32_t part_r = 0;
MatchBuffer* MatchingOnes = nullptr;
void PatternPartition(std::int32_t r) { part_r = r; }
void MCheckMatches(const Partition*) {}
void MCheckMatchesUnstricted(const Partition*) {}
std::uint32_t MPartSearchST(const char*) { return 0; }
std::uint32_t MPartSearchSC(const char*) { return 0; }
std::uint32_t NPartSearchST(const char*) { return 0; }
std::uint32_t NPartSearchSC(const char*) { return 0; }
}  // namespace approxbench
