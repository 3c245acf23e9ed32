// Partition cost model: match probabilities, node-count estimates and the choice of the
// cheapest piece count.
#pragma once

#include <cstdint>

namespace approxbench {

long double factorial(int a, int b);
long double AoverB(int a, int b);
long double powld(long double x, long double e);
float sigma(int a, int b, int c);
float CalcProbOfMatchExact(int M, int K, int S);
float CalcEstimatedNodeCount(int M, int K, int S);
float ProbOfPartPattern(unsigned N, int e, int i, const char* pattern, const int* freq);
float CalcProbOfMatchStatistic(unsigned N, int L, int K, int i, const char* pattern,
                               const int* freq);

int CalcOptPart(unsigned N, unsigned M, unsigned K, int model, const char* pattern);
int OptPartition(unsigned N, unsigned M, unsigned K, int model, unsigned S, const char* pattern,
                 const int* freq);
long double CalcPartitionTimeExact(unsigned N, unsigned M, unsigned K, unsigned R, unsigned S);
long double CalcPartitionTimeStatistic(unsigned N, unsigned M, unsigned K, unsigned R,
                                       unsigned S, const char* pattern, const int* freq);

}  // namespace approxbench
