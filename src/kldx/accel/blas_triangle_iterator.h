#pragma once
// Reading a structure's triangles on the CPU, geometry by geometry in slot
// order, from the first device's upload copies, mapped while the iterator
// stands on the geometry. Every array comes with its length, so indices
// taken from outside input can be checked before they are followed.
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/d3d12.h"

namespace kldx {

class BLASWrapper;
struct BLASGeometry;

// Counts a walk over the geometries' CPU-visible data for its lifetime.
class CpuDataUse {
 public:
  explicit CpuDataUse(std::atomic<int32_t>& users) : users_(users) { ++users_; }
  ~CpuDataUse() { --users_; }
  CpuDataUse(const CpuDataUse&) = delete;
  CpuDataUse& operator=(const CpuDataUse&) = delete;

 private:
  std::atomic<int32_t>& users_;
};

class BLASTriangleIterator {
 public:
  explicit BLASTriangleIterator(const BLASWrapper& blas);
  ~BLASTriangleIterator() { unmap(); }
  BLASTriangleIterator(const BLASTriangleIterator&) = delete;
  BLASTriangleIterator& operator=(const BLASTriangleIterator&) = delete;

  // Moves to the next geometry; false after the last one.
  bool next();

  // The current geometry.
  const BLASGeometry* geometry = nullptr;
  int32_t vertexCount = 0;
  int32_t floatsPerVertex = 0;
  bool hasNormal = false;
  int32_t uvMultiplier = 0;
  int32_t uvComponents = 0;
  int32_t triangleCount = 0;
  int32_t materialId = 0;  // uniform, or negative with per-face ids
  int32_t componentCount = 0;
  // Empty when the geometry has no upload copy of the set.
  std::span<const float> vertices;
  std::span<const uint32_t> indices;
  std::span<const int32_t> materialIds;
  std::span<const int32_t> components;

  // The position of vertex `v`, or false when it lies outside the vertices.
  bool position(uint32_t v, float out[3]) const;

 private:
  template <class T>
  std::span<const T> map(const BLASGeometry& g, int slot);
  void unmap();

  std::vector<const BLASGeometry*> geometries_;
  size_t at_ = 0;
  std::vector<ID3D12Resource*> mapped_;
};

}  // namespace kldx
