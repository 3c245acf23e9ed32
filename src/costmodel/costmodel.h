// Partition cost model: match probabilities, node-count estimates and the choice of the
// cheapest piece count.
//
// Arithmetic: every intermediate value is a long double (the 80-bit x87 format on x86-64,
// 64-bit mantissa); values of type float are rounded to single precision exactly where the
// functions below say so, and nowhere else (precision.h). The printed estimates depend on
// these roundings.
#pragma once

#include <cstdint>

namespace approxbench {

long double factorial(int a, int b);  // a * (a+1) * ... * b; 1 when a > b
long double AoverB(int a, int b);     // a choose b (the shorter product on top); 1 off 0..a
long double powld(long double x, long double e);  // x^floor(e); 1 when e < 1 or NaN
float sigma(int a, int b, int c);     // match-probability base gamma for error level b / a
float CalcProbOfMatchExact(int M, int K, int S);
float CalcEstimatedNodeCount(int M, int K, int S);
float ProbOfPartPattern(unsigned N, int e, int i, const char* pattern, const int* freq);
float CalcProbOfMatchStatistic(unsigned N, int L, int K, int i, const char* pattern,
                               const int* freq);

// The piece count for a run (model non-zero: the exact model, 0: the statistic one). A pattern
// too long for the exact model's table budget ends the run with a message (Fatal) that gives
// the longest length it takes and points to the statistic model.
int CalcOptPart(unsigned N, unsigned M, unsigned K, int model, const char* pattern);
int OptPartition(unsigned N, unsigned M, unsigned K, int model, unsigned S, const char* pattern,
                 const int* freq);
long double CalcPartitionTimeExact(unsigned N, unsigned M, unsigned K, unsigned R, unsigned S);
long double CalcPartitionTimeStatistic(unsigned N, unsigned M, unsigned K, unsigned R,
                                       unsigned S, const char* pattern, const int* freq);

// The entries of the last row, T[M][j][|M - j| + s], of the difference table of a length M,
// K differences, alphabet size S >= 1 and third extent Lmax, for 0 <= j <= M + K and spares
// 0 <= s <= maxSpare with |M - j| + s <= min(Lmax, reach - j); cap clamps every computed entry
// at 1. Entry (j, s) goes to out[j * (maxSpare + 1) + s]; entries past the bound are left as
// they were. Only the entries of spare at most maxSpare are computed, two slices at a time.
void DifferenceTableLastRow(int M, int K, int S, int Lmax, bool cap, int maxSpare,
                            long long reach, float* out);

// The exact model's table work, in entries (counting stops once it exceeds limit), and the
// budget above which CalcOptPart refuses the exact model: at the budget the model takes a few
// seconds at most (measured 1-4.5 s for 255 characters, a third to half of that for DNA);
// 3,854 characters with k = 2, 9,999 with k = 0, 1,830 with k = 10.
constexpr double ExactModelBudget = 1e8;
double ExactModelWork(unsigned M, unsigned K, double limit);
// The longest pattern whose exact model stays within the budget with K differences (at least
// K: a pattern of at most K characters needs no model).
unsigned LongestExactModelPattern(unsigned K);

// The estimate truncated toward zero to a 32-bit integer, as the "r=" line prints it; a value
// that is not a number or does not fit gives INT32_MIN.
std::int32_t EstimateToInt32(long double estimate);

}  // namespace approxbench
