// Placeholder until the suffix tree lands.
#include "suffixtree/suffixtree.h"
namespace approxbench {
NodeRef root = NullNode;
std::uint64_t sumstops = 0, sumdepths = 0, sumnodedepths = 0;
void MakeSuffixTree() {}
NodeRef FirstChild(NodeRef) { return NullNode; }
std::uint32_t MSearchSuffixTree() { MatchList->count = 0; return 0; }
void MScanSuffixTree(NodeRef, Word, Word, std::int32_t, std::uint32_t) {}
void MScanSuffixTreeUnstricted(NodeRef, const Word*, const Word*, const std::uint32_t*,
                               std::uint32_t, std::uint32_t, std::uint32_t) {}
std::uint32_t NSearchSuffixTree() { MatchList->count = 0; return 0; }
void NScanSuffixTree(NodeRef, Word, Word, std::uint32_t) {}
std::uint32_t DPSearchST(const char*) { MatchList->count = 0; return 0; }
void DPPartSearchST(const char*) {}
}  // namespace approxbench
