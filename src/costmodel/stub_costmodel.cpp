// Placeholder until the cost model lands: one piece.
#include "costmodel/costmodel.h"
namespace approxbench {
int CalcOptPart(unsigned, unsigned, unsigned, int, const char*) { return 1; }
}  // namespace approxbench
