// The simulated walk of the calibrated cost model: how far the walk of a piece goes along
// random strings, with the column, filter and stop tests of the index walks.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "costmodel/costmodel.h"
#include "index/walkers.h"

namespace approxbench {

std::vector<long double> SimulatedPieceAlive(const std::vector<const char*>& pieces, int L, int q,
                                             const int* freq, WalkCutOff cutOff) {
    std::vector<long double> alive;
    if (L < 1 || L > 64 || q < 0 || q >= L || pieces.empty() || !freq) return alive;
    // The characters with their counts as cumulative weights, drawn by a binary search.
    unsigned char symbol[256];
    std::uint64_t upTo[256];
    int symbols = 0;
    std::uint64_t total = 0;
    for (int c = 0; c < 256; ++c)
        if (freq[c] > 0) {
            total += static_cast<std::uint64_t>(freq[c]);
            symbol[symbols] = static_cast<unsigned char>(c);
            upTo[symbols++] = total;
        }
    if (total == 0) return alive;
    const std::uint32_t depths = static_cast<std::uint32_t>(L + q);
    std::vector<std::uint64_t> goingOn(depths + 1, 0);
    const std::uint64_t rows = L == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << L) - 1;
    const std::uint64_t last = std::uint64_t{1} << (L - 1);
    const std::uint32_t m_ = static_cast<std::uint32_t>(L), k_ = static_cast<std::uint32_t>(q);
    std::uint64_t state = 0;  // splitmix64, the same draws on every run
    auto draw = [&state]() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    std::uint64_t peq[256];
    bool in[256];
    const std::size_t perPiece = (SimulatedStrings + pieces.size() - 1) / pieces.size();
    std::uint64_t strings = 0;
    for (const char* piece : pieces) {
        std::fill(std::begin(peq), std::end(peq), 0);
        std::fill(std::begin(in), std::end(in), false);
        // The filter's characters: a match begins with one of the first q + 1.
        for (int i = 0; i < L; ++i) {
            const unsigned char c = static_cast<unsigned char>(piece[i]);
            peq[c] |= std::uint64_t{1} << i;
            if (i <= q) in[c] = true;
        }
        for (std::size_t s = 0; s < perPiece; ++s, ++strings) {
            // Each string's draws start from its own number, so that the string is the same
            // whichever test ends it.
            state = (strings + 1) * 0xD1B54A32D192ED03ull;
            ++goingOn[0];
            std::uint64_t pv = rows, mv = 0;
            std::uint32_t score = m_;
            for (std::uint32_t d = 1; d <= depths; ++d) {
                const std::uint64_t x = draw() % total;
                const int at = static_cast<int>(std::upper_bound(upTo, upTo + symbols, x) - upTo);
                const unsigned char c = symbol[at];
                if (score == m_ && !in[c]) break;  // the walks' filter refuses it
                const std::uint64_t eq = peq[c];
                const std::uint64_t xv = eq | mv;
                const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
                std::uint64_t ph = mv | ~(pv | xh);
                std::uint64_t mh = pv & xh;
                if (ph & last)
                    ++score;
                else if (mh & last)
                    --score;
                ph = ((ph << 1) | 1) & rows;
                mh = (mh << 1) & rows;
                pv = (mh | ~(xv | ph)) & rows;
                mv = ph & xv;
                if (PastLongestMatch(d, score, m_, k_)) break;
                if (bitVectorCutOff && score > k_ && d > k_) {
                    if (cutOff == WalkCutOff::Bounds) {
                        if (score > k_ + static_cast<std::uint32_t>(__builtin_popcountll(pv)) ||
                            d > k_ + static_cast<std::uint32_t>(__builtin_popcountll(mv)))
                            break;
                    } else {
                        // Row 0 holds d; the rows below follow the deltas.
                        std::int64_t v = d, lowest = v;
                        for (int i = 0; i < L && lowest > q; ++i) {
                            v += static_cast<std::int64_t>((pv >> i) & 1) - static_cast<std::int64_t>((mv >> i) & 1);
                            lowest = std::min(lowest, v);
                        }
                        if (lowest > q) break;
                    }
                }
                ++goingOn[d];
            }
        }
    }
    alive.resize(depths + 1);
    for (std::uint32_t d = 0; d <= depths; ++d)
        alive[d] = static_cast<long double>(goingOn[d]) / static_cast<long double>(strings);
    return alive;
}

}  // namespace approxbench
