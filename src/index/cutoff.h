// Which form of Ukkonen's cut-off the one-word bit-vector walks of the indexes take
// (--cut-off). Published: the tree's walks the bounds from the deltas (their statistics lines
// count those stops), the walks that print no statistics the exact form (index/walkers.h).
// Exact or Bounds: every index walk that form, so that the indexes compare at the same
// cut-off. The positions found are the same in every form.
#pragma once

namespace approxbench {

enum class IndexCutOff { Published, Exact, Bounds };
inline IndexCutOff indexCutOff = IndexCutOff::Published;

}  // namespace approxbench
