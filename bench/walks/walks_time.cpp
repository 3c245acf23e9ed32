// Times the index walks per pattern, cold: the index is built once, then every pattern of the
// list is prepared and searched once per round, in list order, and each round's search time
// is read from the steady clock. Prints the median round's time per pattern, the matches,
// and, for the suffix tree bit-vector codes, the statistics of the walk (label characters
// stepped, and candidates for code 15).
//
//   walks_time TEXT PATTERNS CODE K R [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/dispatch.h"
#include "suffixtree/suffixtree.h"

using namespace approxbench;

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s TEXT PATTERNS CODE K R [ROUNDS]\n", argv[0]);
        return 1;
    }
    std::ifstream tin(argv[1], std::ios::binary);
    std::stringstream ts;
    ts << tin.rdbuf();
    const std::string bytes = ts.str();
    std::vector<std::string> patterns;
    std::ifstream pin(argv[2]);
    for (std::string line; std::getline(pin, line);)
        if (!line.empty()) patterns.push_back(line);
    const int code = std::atoi(argv[3]), kk = std::atoi(argv[4]), r = std::atoi(argv[5]);
    const int rounds = argc > 6 ? std::atoi(argv[6]) : 3;

    // The harness's layout: byte 0 unused, the text, '#', NUL.
    std::vector<char> store(bytes.size() + 3, '\0');
    std::memcpy(store.data() + 1, bytes.data(), bytes.size());
    store[bytes.size() + 1] = '#';
    buf = store.data();
    const unsigned nn = static_cast<unsigned>(bytes.size() + 1);
    index(buf + 1, nn, code, 0);
    debug = false;

    std::vector<double> times;
    long long matches = 0;
    std::uint64_t nodes = 0;
    for (int round = 0; round < rounds; ++round) {
        double total = 0;
        matches = 0;
        nodes = 0;
        for (const std::string& p : patterns) {
            prep(p.c_str(), static_cast<unsigned>(p.size()), code, r, kk, 0);
            const auto t0 = std::chrono::steady_clock::now();
            matches += exec(buf + 1, nn, code, r, kk, 0);
            const auto t1 = std::chrono::steady_clock::now();
            total += std::chrono::duration<double>(t1 - t0).count();
            nodes += sumnodedepths;
        }
        times.push_back(total);
    }
    std::sort(times.begin(), times.end());
    const double per = times[times.size() / 2] / static_cast<double>(patterns.size());
    const double best = times[0] / static_cast<double>(patterns.size());
    std::printf("code %d k %d r %d patterns %zu: %.2f us per pattern (fastest round %.2f), "
                "matches %lld",
                code, kk, r, patterns.size(), per * 1e6, best * 1e6, matches);
    if (code == 11 || code == 13 || code == 15)
        std::printf(", label characters stepped %.0f per pattern",
                    static_cast<double>(nodes) / static_cast<double>(patterns.size()));
    std::printf("\n");
    return 0;
}
