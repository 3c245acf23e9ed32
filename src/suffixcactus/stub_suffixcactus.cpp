// Placeholder until the suffix cactus lands.
#include "suffixcactus/suffixcactus.h"
namespace approxbench {
std::uint32_t* SuffixCactus = nullptr;
std::uint8_t* DepthCactus = nullptr;
std::uint32_t* SiblingCactus = nullptr;
void MakeSuffixCactus() {}
std::uint32_t MSearchSuffixCactus() { MatchList->count = 0; return 0; }
void MScanSuffixCactus() {}
void MScanSuffixCactusUnstricted() {}
std::uint32_t NSearchSuffixCactus() { MatchList->count = 0; return 0; }
void NScanSuffixCactus() {}
std::uint32_t DPSearchSC(const char*) { MatchList->count = 0; return 0; }
void DPPartSearchSC(const char*) {}
}  // namespace approxbench
