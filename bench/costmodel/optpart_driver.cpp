// Stand-in for a -r -1 / -r 0 run while no index fills the text statistics: reads a text file,
// fills V (character counts) and Nodes (distinct substrings per length, from a sorted suffix
// list and its common prefixes), then calls CalcOptPart once with the given pattern and k.
// Prints the model's own wall time on standard error.
// usage: optpart_driver model k pattern file
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "costmodel/costmodel.h"
#include "driver/context.h"

using namespace approxbench;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s model k pattern file\n", argv[0]);
        return 1;
    }
    const int model = std::atoi(argv[1]);
    const unsigned kk = static_cast<unsigned>(std::atoi(argv[2]));
    std::ifstream in(argv[4], std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (unsigned char c : body)
        if (c != '#') ++V[c];
    // Suffix i adds one substring of every length from its common prefix with the previous
    // suffix (in sorted order) + 1 up to its own length.
    const std::size_t len = body.size();
    std::vector<std::uint32_t> sa(len);
    std::iota(sa.begin(), sa.end(), 0u);
    const char* s = body.data();
    std::sort(sa.begin(), sa.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::lexicographical_compare(s + a, s + len, s + b, s + len);
    });
    for (std::size_t r = 0; r < len; ++r) {
        std::size_t lcp = 0;
        if (r > 0) {
            const std::uint32_t a = sa[r - 1], b = sa[r];
            while (a + lcp < len && b + lcp < len && s[a + lcp] == s[b + lcp] && lcp < 999) ++lcp;
        }
        const std::size_t own = std::min<std::size_t>(len - sa[r], 999);
        for (std::size_t d = lcp + 1; d <= own; ++d) ++Nodes[d];
    }
    const unsigned N = static_cast<unsigned>(len + 1);
    const auto start = std::chrono::steady_clock::now();
    const int r = CalcOptPart(N, static_cast<unsigned>(std::strlen(argv[3])), kk, model, argv[3]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("chosen r=%d\n", r);
    std::fflush(stdout);
    std::fprintf(stderr, "model %.6f s\n", took.count());
    return 0;
}
