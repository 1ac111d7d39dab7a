#pragma once
// The faces around each vertex, for edge collapse: every vertex's list in
// one pool, laid out in vertex order with room to grow, so that the lists
// of neighbouring vertices share cache lines and pages and no list is an
// allocation of its own. A list that outgrows its room moves to the pool's
// end with twice the room; the room it leaves stays unused. Lists keep the
// order of their faces as a vector's push_back and erase would.

#include <cstdint>
#include <span>
#include <vector>

#include "kutils/storage/table.h"
#include "usdprovider/simplifier_mesh.h"

namespace KUtils {

class VertexFaceLists {
 public:
  // Each vertex's faces, in increasing face order.
  void build(int32_t vertexCount, const Table<SimplifierTriangle>& triangles);

  std::span<const int32_t> of(int32_t vertex) const {
    const List& list = lists_[static_cast<size_t>(vertex)];
    return {pool_.data() + list.offset, list.count};
  }
  bool empty(int32_t vertex) const { return lists_[static_cast<size_t>(vertex)].count == 0; }
  void push(int32_t vertex, int32_t face);
  // Removes the first occurrence of `face`, if any, keeping the others' order.
  void eraseFirst(int32_t vertex, int32_t face);
  void clear(int32_t vertex) { lists_[static_cast<size_t>(vertex)].count = 0; }

 private:
  struct List {
    uint64_t offset = 0;
    uint32_t count = 0;
    uint32_t room = 0;
  };
  std::vector<List> lists_;
  std::vector<int32_t> pool_;
};

}  // namespace KUtils
