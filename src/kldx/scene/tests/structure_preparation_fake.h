/*
 * Implements the structure and view interfaces of geometry preparation with answers taken from
 * plain fields and with real device buffers. A test adds structures, passes their keys to the code
 * under test, then reads the recorded calls and view writes. Buffers are made when first asked
 * for, and asking also selects the structure that writeGeometryViews describes, so buffers must be
 * requested before views. Applying tessellation tables sets the flags that tessellationChanged
 * reports afterwards.
 */
#pragma once
// Bottom-level structures as geometry preparation sees them: each has a
// name, geometries with a stored tessellation level and what the prepass
// decides for them, and per device real buffers for the displacement
// passes. Every call is recorded as "<call> <name>".
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "kldx/accel/geometry_preparation.h"
#include "kldx/scene/scene.h"

namespace kldx_test {

// A produced vertex holds its position and its packed normal.
inline constexpr uint32_t kProducedVertexFloats = 4;

// A test fills in these fields as input, except for `changed`, which applyTessellationTables
// overwrites.
struct FakeGeometry {
  int32_t storedLevel = 0;  // negative: tessellated on the GPU
  uint32_t triangles = 0;
  // Makes an unforced apply report this geometry as changed.
  bool changesOnApply = false;
  // Returned as it stands by producedTriangles. It is not derived from the level, so a test can
  // choose any count.
  uint32_t produced = 0;
  bool changed = false;
  // Floats per vertex and the base mesh the passes read.
  uint32_t floatsPerVertex = 3;
  std::vector<float> vertices;
  std::vector<int32_t> indices;
};

struct FakeStructure {
  FakeStructure(std::string name_ = {}, std::vector<FakeGeometry> geometries_ = {})
      : name(std::move(name_)), geometries(std::move(geometries_)) {}

  std::string name;
  std::vector<FakeGeometry> geometries;
  bool subdivides = false;
  // Merely the answer of allocateDisplacementBuffers. The output buffers are made by ensureBuffers
  // whatever this says.
  bool allocates = true;
  // When false, the prepass request returns null before ensureBuffers runs, so it neither makes
  // buffers nor selects this structure for the views.
  bool prepassBuffers = true;
  // When false, the third output is hidden from the returned array and its view is null, though
  // the buffer itself exists.
  bool thirdOutput = true;
  // Per device: the base mesh, the prepass output and the three outputs.
  struct DeviceBuffers {
    ComPtr<ID3D12Resource> vertices, indices, prepass;
    std::array<ComPtr<ID3D12Resource>, 3> outputs;
  };
  // Indexed like the device list. Empty means not made yet, and later changes to the geometries do
  // not resize what exists.
  std::vector<DeviceBuffers> buffers;
};

class FakeStructures final : public kldx::StructurePreparation, public kldx::GeometryViews {
 public:
  explicit FakeStructures(std::vector<kldx::RenderDevice*> devices) : devices_(std::move(devices)) {}

  // A new structure; its pointer is only a key and never dereferenced.
  kldx::BLASWrapper* add(FakeStructure structure) {
    // Each structure has its own allocation, so the keys handed out stay valid when the vector
    // grows.
    structures_.push_back(std::make_unique<FakeStructure>(std::move(structure)));
    return reinterpret_cast<kldx::BLASWrapper*>(structures_.back().get());
  }
  // Reverses the cast made in add, so these three overloads work just for keys that came from
  // there.
  FakeStructure& of(kldx::BLASWrapper* s) { return *reinterpret_cast<FakeStructure*>(s); }
  const FakeStructure& of(const kldx::BLASWrapper& s) const { return reinterpret_cast<const FakeStructure&>(s); }
  FakeStructure& of(kldx::BLASWrapper& s) { return reinterpret_cast<FakeStructure&>(s); }

  void scheduleGeometryCopy(kldx::BLASWrapper& s, std::vector<std::vector<D3D12_RESOURCE_BARRIER>>& barriers) override {
    record("copy", s);
    // Stops at the shorter list, so with no targets set the copy is recorded without a barrier.
    for (size_t i = 0; i < barriers.size() && i < copyBarrierTargets.size(); ++i) {
      D3D12_RESOURCE_BARRIER b{};
      b.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
      b.UAV.pResource = copyBarrierTargets[i].get();
      barriers[i].push_back(b);
    }
  }
  bool recordSubdivision(kldx::BLASWrapper& s) override {
    record("subdivide", s);
    return of(s).subdivides;
  }
  void releaseTemporaryBuffers(kldx::BLASWrapper& s) override { record("release", s); }
  const char* name(const kldx::BLASWrapper& s) const override { return of(s).name.c_str(); }
  int32_t geometryCount(const kldx::BLASWrapper& s) const override {
    return static_cast<int32_t>(of(s).geometries.size());
  }
  int32_t tessellationLevel(const kldx::BLASWrapper& s, int32_t g) const override {
    return of(s).geometries[static_cast<size_t>(g)].storedLevel;
  }
  bool tessellationChanged(const kldx::BLASWrapper& s, int32_t g) const override {
    return of(s).geometries[static_cast<size_t>(g)].changed;
  }
  gpu::shaders::TessellationView tessellationView(const kldx::BLASWrapper&, int32_t, const KUtils::Vector&,
                                                  float) const override {
    return {};
  }
  uint32_t producedTriangles(const kldx::BLASWrapper& s, int32_t g) const override {
    return of(s).geometries[static_cast<size_t>(g)].produced;
  }
  void getDisplacementPassData(const kldx::BLASWrapper& s, int32_t g, kldx::DisplacementPassData& data) const override {
    // Cleared before the early returns, so a refused request yields empty data and not leftovers.
    // Geometry 0 decides for the whole structure: if its level is not negative, nothing is
    // tessellated on the GPU.
    data = {};
    const FakeStructure& f = of(s);
    if (f.geometries.empty() || f.geometries[0].storedLevel >= 0) return;
    if (g < 0 || static_cast<size_t>(g) >= f.geometries.size()) return;
    const FakeGeometry& geometry = f.geometries[static_cast<size_t>(g)];
    // A stored level of -3 means level 3. The variable rate has no fixed level and is passed on as
    // 0.
    const uint32_t level =
        geometry.storedLevel == kldx::kVariableTessellationRate ? 0 : static_cast<uint32_t>(-geometry.storedLevel);
    data.at(kldx::DisplacementPassData::kTriangles) = geometry.triangles;
    data.at(kldx::DisplacementPassData::kFloatsPerVertex) = geometry.floatsPerVertex;
    data.at(kldx::DisplacementPassData::kLevel) = level;
    // A triangle split into `level` segments per edge has this many grid points: level 3 gives 4 *
    // 5 / 2 = 10. Level 0 gives 1.
    data.at(kldx::DisplacementPassData::kVerticesPerTriangle) = (level + 1) * (level + 2) / 2;
  }
  ComPtr<ID3D12Resource> createDisplacementPrepassBuffer(kldx::BLASWrapper& s, int32_t device) override {
    record("prepass buffer", s);
    FakeStructure& f = of(s);
    return f.prepassBuffers ? ensureBuffers(f)[static_cast<size_t>(device)].prepass : nullptr;
  }
  bool allocateDisplacementBuffers(kldx::BLASWrapper& s) override {
    record("allocate", s);
    return of(s).allocates;
  }
  std::array<ComPtr<ID3D12Resource>, 3> displacementOutputBuffers(kldx::BLASWrapper& s, int32_t device) override {
    // A copy of the array, so hiding the third output does not drop the stored buffer.
    std::array<ComPtr<ID3D12Resource>, 3> outputs = ensureBuffers(of(s))[static_cast<size_t>(device)].outputs;
    if (!of(s).thirdOutput) outputs[2] = nullptr;
    return outputs;
  }
  void updatePerTriangleTessellation(kldx::BLASWrapper& s, int32_t g, kldx::TessellationTables& tables) override {
    record("read back " + std::to_string(g), s);
    // Adds to the running total without resetting it: geometries of 4 and 6 triangles raise it by
    // 10.
    tables.triangleTotal += static_cast<int32_t>(of(s).geometries[static_cast<size_t>(g)].triangles);
  }
  void applyTessellationTables(kldx::BLASWrapper& s, bool force, const kldx::TessellationTables&) override {
    record(force ? "apply forced" : "apply", s);
    // Assigns the flag instead of adding to it, so an unforced apply also clears a change left by
    // an earlier one.
    for (FakeGeometry& g : of(s).geometries) g.changed = force || g.changesOnApply;
  }
  kldx::GeometryViews& views(kldx::BLASWrapper&) override { return *this; }

  // GeometryViews: the views of the structure last asked for buffers.
  bool writeGeometryViews(int32_t selector, int32_t geometry, int32_t device, ID3D12Device* d3dDevice,
                          D3D12_CPU_DESCRIPTOR_HANDLE first, UINT increment) override {
    // Recorded before the checks, so refused writes are listed too.
    viewWrites.push_back({selector, geometry, device});
    if (!current_ || !viewsSucceed) return false;
    const FakeStructure::DeviceBuffers& b = current_->buffers[static_cast<size_t>(device)];
    const FakeGeometry& g = current_->geometries[static_cast<size_t>(geometry)];
    const auto vertexFloats = static_cast<uint32_t>(g.vertices.size());
    const auto indexWords = static_cast<uint32_t>(g.indices.size());
    const uint32_t level = g.storedLevel < 0 && g.storedLevel != kldx::kVariableTessellationRate
                               ? static_cast<uint32_t>(-g.storedLevel)
                               : 0;
    // Counted in floats: 2 triangles at level 3 give 2 * 10 = 20 vertices, or 80 floats.
    const uint32_t outVertices = g.triangles * (level + 1) * (level + 2) / 2 * kProducedVertexFloats;
    // Each edge split into `level` parts yields level squared triangles: 2 triangles at level 3
    // become 18, with 54 indices.
    const uint32_t outTriangles = g.triangles * level * level;
    D3D12_CPU_DESCRIPTOR_HANDLE h = first;
    // `h` carries the descriptor position through the eight calls, so their order is the table's
    // layout. The two null inputs still take up their slots, which keeps the outputs behind them
    // in place.
    kldx::createTypedBufferSRV(d3dDevice, &h, increment, b.vertices, vertexFloats, DXGI_FORMAT_R32_FLOAT, 0);
    kldx::createTypedBufferSRV(d3dDevice, &h, increment, b.indices, indexWords, DXGI_FORMAT_R32_SINT, 0);
    kldx::createTypedBufferSRV(d3dDevice, &h, increment, nullptr, 1, DXGI_FORMAT_R32_SINT, 0);
    kldx::createTypedBufferSRV(d3dDevice, &h, increment, nullptr, 1, DXGI_FORMAT_R32_UINT, 0);
    kldx::createTypedBufferUAV(d3dDevice, &h, increment, b.outputs[0], outVertices, DXGI_FORMAT_R32_FLOAT, 0);
    kldx::createTypedBufferUAV(d3dDevice, &h, increment, b.outputs[1], 3 * outTriangles, DXGI_FORMAT_R32_SINT, 0);
    kldx::createTypedBufferUAV(d3dDevice, &h, increment, b.prepass, 3 * g.triangles, DXGI_FORMAT_R32_SINT, 0);
    kldx::createTypedBufferUAV(d3dDevice, &h, increment, current_->thirdOutput ? b.outputs[2] : nullptr,
                               outTriangles, DXGI_FORMAT_R32_SINT, 0);
    return true;
  }

  // Buffers of `bytes` bytes for every output, made on first use.
  std::vector<FakeStructure::DeviceBuffers>& ensureBuffers(FakeStructure& f) {
    // Set before the early return, so asking again for existing buffers still switches the views
    // to this structure.
    current_ = &f;
    if (!f.buffers.empty()) return f.buffers;
    // Starting at 4 bytes keeps a structure without geometries or tessellation from asking for
    // empty buffers.
    uint64_t vertexBytes = 4, indexBytes = 4, outVertexBytes = 4, outIndexBytes = 4, prepassBytes = 4;
    for (const FakeGeometry& g : f.geometries) {
      const uint64_t level = g.storedLevel < 0 && g.storedLevel != kldx::kVariableTessellationRate
                                 ? static_cast<uint64_t>(-g.storedLevel)
                                 : 0;
      // The geometries share one set of buffers, so each size is the largest need among them and
      // not the sum.
      vertexBytes = std::max<uint64_t>(vertexBytes, 4 * g.vertices.size());
      indexBytes = std::max<uint64_t>(indexBytes, 4 * g.indices.size());
      outVertexBytes = std::max<uint64_t>(outVertexBytes, 4ull * g.triangles * (level + 1) * (level + 2) / 2 *
                                                              kProducedVertexFloats);
      // Three 4-byte indices per triangle: 2 triangles at level 3 need 12 * 2 * 9 = 216 bytes.
      outIndexBytes = std::max<uint64_t>(outIndexBytes, 12ull * g.triangles * level * level);
      prepassBytes = std::max<uint64_t>(prepassBytes, 12ull * g.triangles);
    }
    for (kldx::RenderDevice* d : devices_) {
      FakeStructure::DeviceBuffers b;
      // The base mesh lies in upload heaps so that the CPU can fill it directly.
      b.vertices = make(*d, vertexBytes, D3D12_HEAP_TYPE_UPLOAD);
      b.indices = make(*d, indexBytes, D3D12_HEAP_TYPE_UPLOAD);
      if (!f.geometries.empty()) {
        // The shared buffers hold the mesh of geometry 0. Data given to later geometries affects
        // the sizes but is not uploaded.
        const FakeGeometry& g = f.geometries[0];
        if (!g.vertices.empty()) kldx::fillBuffer(b.vertices, g.vertices.data(), 4 * g.vertices.size());
        if (!g.indices.empty()) kldx::fillBuffer(b.indices, g.indices.data(), 4 * g.indices.size());
      }
      b.prepass = make(*d, prepassBytes, D3D12_HEAP_TYPE_DEFAULT);
      // The third output holds one 4-byte value per triangle, a third of the index bytes: 216
      // becomes 72.
      b.outputs = {make(*d, outVertexBytes, D3D12_HEAP_TYPE_DEFAULT), make(*d, outIndexBytes, D3D12_HEAP_TYPE_DEFAULT),
                   make(*d, outIndexBytes / 3, D3D12_HEAP_TYPE_DEFAULT)};
      f.buffers.push_back(b);
    }
    return f.buffers;
  }

  struct ViewWrite {
    int32_t selector, geometry, device;
  };
  // In call order across all structures, so a test can check the sequence of steps as well as
  // their number.
  std::vector<std::string> calls;
  std::vector<ViewWrite> viewWrites;
  // Set to false to make every view write fail after it has been recorded.
  bool viewsSucceed = true;
  // Per device, a resource the copy of every structure puts a UAV barrier on.
  std::vector<ComPtr<ID3D12Resource>> copyBarrierTargets;

 private:
  void record(const std::string& call, const kldx::BLASWrapper& s) { calls.push_back(call + " " + of(s).name); }

  static ComPtr<ID3D12Resource> make(kldx::RenderDevice& d, uint64_t bytes, D3D12_HEAP_TYPE type) {
    // Direct3D 12 requires upload heap resources to start in the generic read state and does not
    // allow unordered access on them. The default heap buffers are written by the passes and
    // therefore get that flag.
    const bool upload = type == D3D12_HEAP_TYPE_UPLOAD;
    ComPtr<ID3D12Resource> resource;
    // Rounds up to a multiple of 256 bytes: 4 becomes 256 and 320 becomes 512.
    kldx::createBufferResource(resource, d, (bytes + 255) / 256 * 256,
                               upload ? D3D12_RESOURCE_FLAG_NONE : D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                               upload ? D3D12_RESOURCE_STATE_GENERIC_READ : D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                               heapOf(type, d.nodeMask));
    // A failed creation marks the test as failed but does not stop it, and the caller receives a
    // null resource.
    EXPECT_TRUE(resource);
    return resource;
  }

  // The position in this list is the device index used for buffers and views.
  std::vector<kldx::RenderDevice*> devices_;
  std::vector<std::unique_ptr<FakeStructure>> structures_;
  // Points into `structures_` without owning. It is null until buffers are first requested, and
  // view writes fail until then.
  FakeStructure* current_ = nullptr;
};

}  // namespace kldx_test
