// Placeholder until the partitioned drivers land.
#include "partition/partition.h"
namespace approxbench {
void MCheckMatches(const Partition*) {}
void MCheckMatchesUnstricted(const Partition*) {}
std::uint32_t MPartSearchST(const char*) { return 0; }
std::uint32_t MPartSearchSC(const char*) { return 0; }
std::uint32_t NPartSearchST(const char*) { return 0; }
std::uint32_t NPartSearchSC(const char*) { return 0; }
}  // namespace approxbench
