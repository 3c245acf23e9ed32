// The dynamic-programming scan with Ukkonen's cut-off: one column of the table per text
// position, computing rows up to the last one that can still hold a value of at most k.
#include <cstdio>
#include <cstdlib>

#include "online/online.h"
#include "online/scans.h"

namespace approxbench {

std::int32_t DPSearch(const char* pat) {
    const auto* p = reinterpret_cast<const unsigned char*>(pat);
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const std::uint32_t mm = m, kk = k;
    auto* col = static_cast<std::int32_t*>(xmalloc((std::size_t{mm} + 1) * sizeof(std::int32_t)));
    for (std::uint32_t i = 0; i <= mm; ++i) col[i] = static_cast<std::int32_t>(i);
    // Row k + 1 is the last active one; with k >= m every row stays active, and m + 1 says
    // the same without overflowing for k near 2^31.
    std::int32_t lastActive = static_cast<std::int32_t>(kk < mm ? kk + 1 : mm + 1);
    const std::int32_t count = ScanPrinting<PrintMatchLineSpaced>(print, [&](auto report) {
        return ScanDPRange(t, 1, n, p, mm, kk, col, lastActive, report);
    });
    std::free(col);
    return count;
}

}  // namespace approxbench
