#pragma once
// Disjoint sets over element indices: one int per element, -1 for a root,
// otherwise the element's parent.

#include <cstdint>
#include <vector>

namespace KUtils::UnionFind {

// The root of `element`, with every element on the way linked straight to it.
inline int32_t find(std::vector<int32_t>& parents, int32_t element) {
  int32_t root = element;
  while (parents[static_cast<size_t>(root)] >= 0) root = parents[static_cast<size_t>(root)];
  while (element != root) {
    const int32_t next = parents[static_cast<size_t>(element)];
    parents[static_cast<size_t>(element)] = root;
    element = next;
  }
  return root;
}

// Links the root of `a` to the root of `b`.
inline void join(std::vector<int32_t>& parents, int32_t a, int32_t b) {
  const int32_t rootA = find(parents, a);
  const int32_t rootB = find(parents, b);
  if (rootA != rootB) parents[static_cast<size_t>(rootA)] = rootB;
}

// Links every element straight to its root, so that concurrent readers can
// take the root from one look-up without writing.
inline void flatten(std::vector<int32_t>& parents) {
  for (size_t i = 0; i < parents.size(); ++i) find(parents, static_cast<int32_t>(i));
}

// The root of an element of a flattened set.
inline int32_t flatRoot(const std::vector<int32_t>& parents, int32_t element) {
  const int32_t parent = parents[static_cast<size_t>(element)];
  return parent < 0 ? element : parent;
}

}  // namespace KUtils::UnionFind
