// The explicit stack of the tree traversals whose depth follows the tree (the depth
// histogram and the listing of the leaves below a point): pairs of a child list and a value
// (a depth or a count of path characters). It grows by doubling and is kept for the next
// traversal, so a traversal allocates only when it goes deeper than every earlier one.
#pragma once

#include <cstddef>

#include "suffixtree/suffixtree.h"

namespace approxbench {

struct TreeStackEntry {
    NodeRef node;
    std::uint32_t value;
};

extern TreeStackEntry* TreeStack;
extern std::size_t TreeStackRoom;
void GrowTreeStack();

inline void TreePush(std::size_t& top, NodeRef node, std::uint32_t value) {
    if (top == TreeStackRoom) GrowTreeStack();
    TreeStack[top++] = TreeStackEntry{node, value};
}

}  // namespace approxbench
