/*
 * Merges voxel descriptions into one by appending stream data, shifted indices and face
 * attributes, and hands the result to the group through the adder. Edge bits take a detour: they
 * are unpacked to one byte per triangle while voxels arrive and packed again in flush. take
 * flushes by itself when the next voxel cannot join or the batch is full, so the caller has to
 * flush the last batch.
 */
#include "assets/small_voxel_batch.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "kldx/accel/blas_wrapper.h"

namespace kldx {

namespace {

// Data and indices are not compared, as they are what merging appends.
bool sameStream(const MeshStream& a, const MeshStream& b) {
  return a.kind == b.kind && a.channelIndex == b.channelIndex && a.channelId == b.channelId &&
         a.defaultUV == b.defaultUV && a.hostKind == b.hostKind &&
         std::strcmp(a.name.ptr() ? a.name.ptr() : "", b.name.ptr() ? b.name.ptr() : "") == 0;
}

// The three edge bits of each of `faces` triangles, ten to a word.
void unpackEdges(const std::vector<int32_t>& words, int32_t faces, std::vector<uint8_t>& out) {
  for (int32_t k = 0; k < faces; ++k) {
    const auto word = static_cast<uint32_t>(words[static_cast<size_t>(k / 10)]);
    // Triangle 12, for example, is read from word 1, shifted right by 6.
    out.push_back(static_cast<uint8_t>(word >> (3 * (k % 10)) & 7u));
  }
}

}  // namespace

SmallVoxelBatch::SmallVoxelBatch(Adder add) : add_(std::move(add)) {
  if (!add_)
    add_ = [](BLASWrapper& group, const MeshGeometryDesc& desc) { group.addMeshGeometry(desc, true, nullptr, nullptr); };
}

bool SmallVoxelBatch::fits(const MeshGeometryDesc& desc) const {
  if (voxels_ == 0) return true;
  if (desc.streams.size() != batch_.streams.size() || desc.faceAttributes.size() != batch_.faceAttributes.size() ||
      !desc.colourStreams.empty() || !desc.faceVectors.empty())
    return false;
  for (size_t i = 0; i < desc.streams.size(); ++i)
    if (!sameStream(desc.streams[i], batch_.streams[i])) return false;
  for (size_t i = 0; i < desc.faceAttributes.size(); ++i)
    if (desc.faceAttributes[i].kind != batch_.faceAttributes[i].kind) return false;
  return true;
}

bool SmallVoxelBatch::take(BLASWrapper* group, MeshGeometryDesc& desc) {
  if (desc.triangleCount > kSmallTriangles || desc.subdivisionMode != 0 || !desc.colourStreams.empty() ||
      !desc.faceVectors.empty())
    return false;
  // This has to come before group_ changes, because flush adds the old batch to the group stored
  // there.
  if (group != group_ || !fits(desc)) flush();
  group_ = group;
  if (voxels_ == 0) {
    batch_ = std::move(desc);
    batch_.name = "Voxels";
    edges_.clear();
    for (const FaceAttribute& a : batch_.faceAttributes)
      if (a.kind == FaceEdgeVisibility) unpackEdges(a.values, batch_.triangleCount, edges_);
  } else {
    for (size_t i = 0; i < desc.streams.size(); ++i) {
      MeshStream& into = batch_.streams[i];
      // Taken before the append: with 8 values already in the batch, the voxel's index 2 becomes
      // 10.
      const auto base = static_cast<int32_t>(into.data.size());
      into.data.insert(into.data.end(), desc.streams[i].data.begin(), desc.streams[i].data.end());
      for (const int32_t index : desc.streams[i].indices) into.indices.push_back(index + base);
    }
    for (size_t i = 0; i < desc.faceAttributes.size(); ++i) {
      const FaceAttribute& from = desc.faceAttributes[i];
      // Packed words cannot simply be joined: a voxel of 12 triangles fills only two of the ten
      // places in its second word, and the next voxel's bits would start at the wrong triangle.
      if (from.kind == FaceEdgeVisibility)
        unpackEdges(from.values, desc.triangleCount, edges_);
      else
        batch_.faceAttributes[i].values.insert(batch_.faceAttributes[i].values.end(), from.values.begin(),
                                               from.values.end());
    }
    batch_.triangleCount += desc.triangleCount;
  }
  ++voxels_;
  // Tested after merging, so a batch can end somewhat above the limit.
  if (batch_.triangleCount >= kBatchTriangles) flush();
  return true;
}

int32_t SmallVoxelBatch::discard() {
  batch_ = {};
  edges_.clear();
  return std::exchange(voxels_, 0);
}

int32_t SmallVoxelBatch::flush() {
  if (voxels_ == 0) return 0;
  for (FaceAttribute& a : batch_.faceAttributes) {
    if (a.kind != FaceEdgeVisibility) continue;
    // Rounded up, so 24 triangles get 3 words, and zeroed because the loop below ORs the bits in.
    a.values.assign((edges_.size() + 9) / 10, 0);
    for (size_t k = 0; k < edges_.size(); ++k)
      a.values[k / 10] = static_cast<int32_t>(static_cast<uint32_t>(a.values[k / 10]) | uint32_t{edges_[k]} << (3 * (k % 10)));
  }
  // If the adder throws, batch_ is already empty but voxels_ keeps its count, which discard then
  // returns and resets.
  MeshGeometryDesc batch = std::move(batch_);
  batch_ = {};
  edges_.clear();
  // Counted until the group has taken them, for a failure to discard.
  add_(*group_, batch);
  return std::exchange(voxels_, 0);
}

}  // namespace kldx
