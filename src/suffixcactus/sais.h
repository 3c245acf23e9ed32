// The suffix sort of the cactus build: SA-IS (induced sorting) over the text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace approxbench {

// Sorts the suffix offsets of t[0..nn-1] into SA in the cactus order (bytes as signed char
// values; a suffix that ends while equal to a longer one after it). counts[c] is the number
// of bytes c in the text. The recursion works in the given storage: words (room for
// wordRoom 32-bit words, nn suffice) and bytes (byteRoom bytes, nn suffice); it allocates
// only when they run short.
void SuffixSortSAIS(const unsigned char* t, std::uint32_t nn, const std::uint32_t* counts,
                    std::uint32_t* SA, std::uint32_t* words, std::size_t wordRoom,
                    std::uint8_t* bytes, std::size_t byteRoom);

}  // namespace approxbench
