#pragma once
// Render devices with a bottom-level structure of their own, meshes built
// in code, and the bytes of a geometry's upload buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kldx/accel/blas_wrapper.h"
#include "render_device_fixture.h"

namespace kldx_test {

// A mesh of `positions` with one index triple per face.
inline kldx::MeshGeometryDesc meshOf(const char* name, std::vector<KUtils::Vector> positions,
                                     std::vector<int32_t> indices) {
  kldx::MeshGeometryDesc mesh;
  mesh.name = name;
  mesh.triangleCount = static_cast<int32_t>(indices.size() / 3);
  kldx::MeshStream p;
  p.kind = kldx::StreamPositions;
  p.data = std::move(positions);
  p.indices = std::move(indices);
  mesh.streams.push_back(std::move(p));
  return mesh;
}

// The unit cube [-1, 1]^3: 8 corners, 12 triangles wound outwards.
inline kldx::MeshGeometryDesc cubeMesh(const char* name = "Cube") {
  std::vector<KUtils::Vector> corners;
  for (int i = 0; i < 8; ++i) {
    corners.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
  }
  const std::vector<int32_t> faces{0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                   2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  return meshOf(name, corners, faces);
}

// One strand of three knots up the z axis from the origin, 0.1 wide.
inline kldx::HairGeometryDesc upwardStrand() {
  kldx::HairGeometryDesc hair;
  hair.hair.strandCount = 1;
  hair.hair.verticesPerStrand = {3};
  hair.positions = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}};
  hair.vectors = {{0, 0, 0.1f}, {0, 0, 0.1f}, {0, 0, 0.1f}};
  return hair;
}

// One normal per cube side, indexed per face.
inline void addFaceNormals(kldx::MeshGeometryDesc& cube) {
  kldx::MeshStream n;
  n.kind = kldx::StreamNormals;
  n.data = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  for (int32_t side = 0; side < 6; ++side) {
    for (int c = 0; c < 6; ++c) n.indices.push_back(side);
  }
  cube.streams.push_back(std::move(n));
}

inline kldx::MeshStream uvStream(int32_t channelIndex, std::vector<KUtils::Vector> data, std::vector<int32_t> indices) {
  kldx::MeshStream uv;
  uv.kind = kldx::StreamUVs;
  uv.channelIndex = channelIndex;
  uv.channelId = 100 + channelIndex;
  uv.data = std::move(data);
  uv.indices = std::move(indices);
  return uv;
}

class AccelTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    blas = std::make_unique<kldx::BLASWrapper>(devicePointers, 7, "Object", 0.01f, true, 2);
  }
  void releaseAll() override { blas.reset(); }

  // The upload copy of a geometry's slot on `device`, as T values.
  template <class T>
  std::vector<T> uploaded(const kldx::BLASGeometry& g, int slot, size_t device = 0) {
    const kldx::GeometryBufferSet& set = g.sets[static_cast<size_t>(slot)];
    ID3D12Resource* resource = set.uploadResource(device);
    if (!resource) return {};
    // The copy may be a range of a shared buffer: its bytes start at the
    // range's offset.
    const size_t offset = static_cast<size_t>(set.uploadOffset(device));
    std::vector<T> values(static_cast<size_t>(set.byteSize) / sizeof(T));
    std::vector<unsigned char> bytes(offset + values.size() * sizeof(T));
    kldx::readBuffer(bytes.data(), ComPtr<ID3D12Resource>(resource), bytes.size());
    std::memcpy(values.data(), bytes.data() + offset, values.size() * sizeof(T));
    return values;
  }

  kldx::BLASGeometry& added(const kldx::MeshGeometryDesc& mesh) {
    const int32_t id = blas->addMeshGeometry(mesh, true, nullptr, nullptr);
    EXPECT_GE(id, 0);
    return *blas->geometry(id);
  }

  std::unique_ptr<kldx::BLASWrapper> blas;
};

}  // namespace kldx_test
