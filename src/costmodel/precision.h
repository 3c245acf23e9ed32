// Rounding of the cost model's intermediates. Every intermediate is a long double (the 80-bit
// x87 format on x86-64, 64-bit mantissa); a value becomes single precision only where a
// function says so, through Single.
#pragma once

namespace approxbench {

// x rounded to single precision. The cast is honoured as written: ISO C++ mode and SSE floats
// on x86-64 leave no excess precision, and nothing here may be built with -ffast-math.
inline float Single(long double x) { return static_cast<float>(x); }

}  // namespace approxbench
