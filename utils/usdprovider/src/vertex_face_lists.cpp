/*
 * Keeps, for each vertex, the list of faces that use it, with the lists packed into one shared
 * pool. build counts corners to size the lists, lays them out, then fills them through push. Later
 * edits move a full list to the pool's end or shorten one in place.
 */
#include "usdprovider/vertex_face_lists.h"

#include <algorithm>

namespace KUtils {

namespace {

// Room beyond a vertex's first faces: collapses hand a surviving vertex
// the faces of the one it absorbs.
constexpr uint32_t kSpareRoom = 4;

}  // namespace

void VertexFaceLists::build(int32_t vertexCount, const Table<SimplifierTriangle>& triangles) {
  lists_.assign(static_cast<size_t>(vertexCount), {});
  for (int32_t f = 0; f < triangles.count(); ++f) {
    for (const int32_t corner : triangles[f].vertices) ++lists_[static_cast<size_t>(corner)].room;
  }
  uint64_t offset = 0;
  for (List& list : lists_) {
    list.offset = offset;
    list.room += kSpareRoom;
    offset += list.room;
  }
  pool_.assign(offset, 0);
  for (int32_t f = 0; f < triangles.count(); ++f) {
    for (const int32_t corner : triangles[f].vertices) push(corner, f);
  }
}

void VertexFaceLists::push(int32_t vertex, int32_t face) {
  List& list = lists_[static_cast<size_t>(vertex)];
  // The spare room keeps `room` above zero, so doubling does grow it: two faces give room 6, then
  // 12. The old slots stay unused.
  if (list.count == list.room) {
    const uint64_t moved = pool_.size();
    list.room *= 2;
    pool_.resize(moved + list.room);
    std::copy_n(pool_.begin() + static_cast<std::ptrdiff_t>(list.offset), list.count,
                pool_.begin() + static_cast<std::ptrdiff_t>(moved));
    list.offset = moved;
  }
  pool_[list.offset + list.count++] = face;
}

void VertexFaceLists::eraseFirst(int32_t vertex, int32_t face) {
  List& list = lists_[static_cast<size_t>(vertex)];
  int32_t* begin = pool_.data() + list.offset;
  int32_t* end = begin + list.count;
  int32_t* found = std::find(begin, end, face);
  if (found == end) return;
  // Shifting keeps the remaining faces in order.
  std::copy(found + 1, end, found);
  --list.count;
}

}  // namespace KUtils
