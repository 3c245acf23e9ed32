// Suffix cactus index: the sorted suffixes with depth and sibling arrays, and the
// depth-first cactus searches.
#pragma once

#include <cstdint>

#include "driver/context.h"

namespace approxbench {

extern std::uint32_t* SuffixCactus;   // entry i: offset of the i-th smallest suffix
extern std::uint8_t* DepthCactus;     // entry i: common prefix with entry i-1, capped at 255
extern std::uint32_t* SiblingCactus;  // entry i: 1 + the next entry of its sibling ring

void MakeSuffixCactus();

std::uint32_t MSearchSuffixCactus();
void MScanSuffixCactus();
void MScanSuffixCactusUnstricted();
std::uint32_t NSearchSuffixCactus();
void NScanSuffixCactus();
std::uint32_t DPSearchSC(const char* pattern);
void DPPartSearchSC(const char* pattern);

}  // namespace approxbench
