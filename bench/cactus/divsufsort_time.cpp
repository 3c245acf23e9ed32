// Peer for the build benchmark: libdivsufsort's suffix array of the same text the cactus
// sorts (the file's bytes followed by '#'), timed in processor seconds.
#include <divsufsort.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s file\n", argv[0]);
        return 1;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> t;
    unsigned char chunk[1 << 16];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) t.insert(t.end(), chunk, chunk + got);
    std::fclose(f);
    t.push_back('#');
    std::vector<saidx_t> sa(t.size());
    std::clock_t start = std::clock();
    if (divsufsort(t.data(), sa.data(), static_cast<saidx_t>(t.size())) != 0) return 1;
    double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("divsufsort %zu B %.3f s\n", t.size(), seconds);
    return 0;
}
