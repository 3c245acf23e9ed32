#include "index/arrays.h"

#include <cstdlib>

#include <sys/mman.h>

namespace approxbench {

void* NewIndexArray(std::size_t bytes) {
    constexpr std::size_t Large = std::size_t{2} << 20;
    void* p = nullptr;
    if (bytes < Large) {
        if (posix_memalign(&p, 64, bytes == 0 ? 1 : bytes) != 0) Fatal("out of memory (%zu bytes)", bytes);
        return p;
    }
    if (posix_memalign(&p, Large, bytes) != 0) Fatal("out of memory (%zu bytes)", bytes);
#ifdef MADV_HUGEPAGE
    madvise(p, bytes / Large * Large, MADV_HUGEPAGE);
#endif
    return p;
}

int DistinctCharacters() {
    int c = 0;
    for (int i = 0; i < 256; ++i) c += V[i] != 0;
    return c;
}

}  // namespace approxbench
