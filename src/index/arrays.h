// What the index builds share: the allocation of their large arrays and the character count
// of their size lines.
#pragma once

#include <cstddef>

#include "driver/context.h"

namespace approxbench {

// An array of an index of the given size. An index build reaches its arrays at random, so on
// a large text nearly every access would miss the address-translation cache with small
// pages: an array of 2 MB or more is aligned for large pages and, where the system takes the
// hint, asks for them; a smaller one starts at a cache line (64 bytes). Only the pages in
// use become resident either way. Release with std::free; running out of memory ends the
// run.
void* NewIndexArray(std::size_t bytes);

// The number of distinct characters of the text as the size lines count them: the bytes with
// a nonzero count in V ('#' is not counted there).
int DistinctCharacters();

}  // namespace approxbench
