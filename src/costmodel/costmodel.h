// Partition cost model: match probabilities, node-count estimates and the choice of the
// cheapest piece count.
//
// Arithmetic: every intermediate value is a long double (the 80-bit x87 format on x86-64,
// 64-bit mantissa); values of type float are rounded to single precision exactly where the
// functions below say so, and nowhere else (precision.h). The printed estimates depend on
// these roundings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The models that choose the piece count.
constexpr int StatisticModel = 0;   // the published statistic estimate
constexpr int ExactModel = -1;      // the published exact estimate
constexpr int CalibratedModel = 1;  // the calibrated estimate (CalcPartitionTimeCalibrated)

// How a walk ends its paths: by its length bound and the bounds of Ukkonen's cut-off from the
// column's deltas (the tree's bit-vector walks, whose statistics count those steps), or as
// soon as no row is within the differences (every other index walk).
enum class WalkCutOff { Bounds, Exact };

// The piece count for a run (model: one of the above; any other non-zero value: the exact
// model). A pattern
// too long for the exact model's table budget ends the run with a message (Fatal) that gives
// the longest length it takes and points to the statistic model.
// list, when given, is the run's pattern list (each pattern followed by a NUL, an empty one
// last): the calibrated model reads up to CalibratedPatterns of its patterns of length M.
// cutOff: how the walks of the code that searches end their paths (the calibrated model
// counts their points).
int CalcOptPart(unsigned N, unsigned M, unsigned K, int model, const char* pattern,
                const char* list = nullptr, WalkCutOff cutOff = WalkCutOff::Exact);
int OptPartition(unsigned N, unsigned M, unsigned K, int model, unsigned S, const char* pattern,
                 const int* freq);
// The same over several patterns (the first one stands for the others in the published
// models; the calibrated one takes the mean of their candidates).
int OptPartition(unsigned N, unsigned M, unsigned K, int model, unsigned S,
                 const std::vector<const char*>& patterns, const int* freq,
                 WalkCutOff cutOff = WalkCutOff::Exact);
long double CalcPartitionTimeExact(unsigned N, unsigned M, unsigned K, unsigned R, unsigned S);
long double CalcPartitionTimeStatistic(unsigned N, unsigned M, unsigned K, unsigned R,
                                       unsigned S, const char* pattern, const int* freq);

// The calibrated model. The time of a partitioned search, in nanoseconds of this program on
// a current x86-64 machine: the index points (label characters stepped) that the walks of
// the r pieces visit times the cost of a point in the index searched, plus the expected
// candidates (the mean, over the patterns read, of each piece's end positions within its
// differences in a sample of the text; none for r = 1, which verifies nothing) times the
// cost of verifying one, CheckNs + CheckCharNs * (M + 2K) * (floor(K/32) + 1) (its window).
// The visited points come from Nodes[d] (CalibratedPieceNodes).
//
// The costs were fitted to this program's own searches on a quiet machine: codes 15 and 25 on
// the Klebsiella genome and the King James text, m = 16 and 32, k = 1..4, r = 1..k + 1, 100
// patterns each, timed cold both ways bench/costmodel/grid.py has (every r in a process of
// its own, and one -r -2 run a cell). A point took 27-70 ns (the English walks stay nearer
// the cached top of the index), a candidate 100-370 ns, the most where they are few and each
// reads text that is not in the cache. Only the ratios matter for the choice: with a
// candidate at 5-11 points the model chose the best r in every cell of both grids. A
// machine under load shifts the ratio (its walks slow down most), so fit only on an idle one.
constexpr long double NodeNs = 40, CheckNs = 280, CheckCharNs = 2;
int EffectiveAlphabet(const int* freq);
// The visited index points of the walk of a piece of L characters with q differences, for S
// equally likely symbols; the probability tables it computes stay within about
// PieceNodesWork entries.
constexpr long double PieceNodesWork = 4e6L;
// With alive (L + q + 1 shares, from SimulatedPieceAlive), the smaller of the two sums: the
// closed form above overcounts where the pieces allow many differences on a small alphabet
// (two to four times on a genome at q = L / 4), the simulation of independent characters
// undercounts where the text is far from them (by a fifth on English text).
long double CalibratedPieceNodes(int L, int q, int S, const std::vector<long double>* alive = nullptr);
// The share alive[d], d = 0 .. L + q, of random strings of d characters along which the walk
// of a piece of L characters with q differences goes on after its d-th character: the
// characters drawn independently with the text's character counts freq, the walk's own
// column, filter and stop test run on them (SimulatedStrings strings, spread over the pieces
// given, all of L characters; the draws are the same on every run). Empty where it cannot
// run (L outside 1..64, q >= L, no pieces, no characters).
constexpr std::uint32_t SimulatedStrings = 4096;
std::vector<long double> SimulatedPieceAlive(const std::vector<const char*>& pieces, int L, int q,
                                             const int* freq, WalkCutOff cutOff);
// The end positions in t[0..length) of a match of piece (L characters) within q differences,
// counted in at most sampleChars characters (SampleBlocks evenly spaced blocks; the whole
// text when it is no longer) and scaled to the length; -1 where it cannot count (L above
// 64, q >= L, nothing to scan).
constexpr std::uint32_t SampleChars = 1u << 20, SampleBlocks = 64;
long double SampledPieceMatches(const unsigned char* t, std::uint32_t length, const char* piece,
                                int L, int q, std::uint32_t sampleChars);
// The sample of one piece: ScanBudget characters shared by the pieces of every r for each
// pattern, from SampleChars / 16 to SampleChars.
constexpr std::uint64_t ScanBudget = std::uint64_t{128} << 20;
std::uint32_t CalibratedSampleChars(unsigned K, std::size_t patterns);
// The patterns of a list that the calibrated model reads at most: CalibratedPatterns, fewer
// (at least one) where the smallest samples of their pieces would exceed ScanBudget.
constexpr std::size_t CalibratedPatterns = 128;
std::size_t CalibratedPatternsFor(unsigned K);
long double CalcPartitionTimeCalibrated(unsigned N, unsigned M, unsigned K, unsigned R,
                                        unsigned S, int Seff,
                                        const std::vector<const char*>& patterns,
                                        WalkCutOff cutOff = WalkCutOff::Exact);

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
