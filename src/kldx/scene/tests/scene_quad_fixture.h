/*
 * Builds real acceleration structures for a quad on each device and hangs them on a fake top level
 * that the scene owns. Buffers go through one helper that keeps them alive, so the rest of the
 * fixture can pass bare pointers around. Placing quads builds the structures at once, but
 * descriptors and hit records are written later, through callbacks stored in the top level. A
 * scene must exist before quads are placed, and its camera must be set before placeQuad reads it.
 */
#pragma once
// A scene whose top level holds one real 2 x 2 quad facing the render
// camera, on every device, with the buffers the tests make kept alive.
#include <algorithm>
#include <array>
#include <vector>

#include "acceleration_structure_builder.h"
#include "kldx/scene/records/scene_descriptor_heaps.h"
#include "scene_fixture.h"

namespace kldx_test {

struct QuadVec3 {
  float x, y, z;
};
inline QuadVec3 operator+(QuadVec3 a, QuadVec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline QuadVec3 operator*(QuadVec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
// Drops the fourth float of the camera record's vectors.
inline QuadVec3 quadVec(const float (&v)[4]) { return {v[0], v[1], v[2]}; }

class QuadSceneTest : public SceneTest {
 protected:
  void releaseAll() override {
    // The base waits for the devices to go idle and drops the scene first; releasing the buffers
    // earlier could take memory from under work still running on the GPU.
    SceneTest::releaseAll();
    kept.clear();
  }

  ID3D12Resource* buffer(size_t device, uint64_t size, D3D12_HEAP_TYPE type, D3D12_RESOURCE_STATES state) {
    const kldx::RenderDevice& d = this->device(device);
    ComPtr<ID3D12Resource> resource;
    const bool upload = type == D3D12_HEAP_TYPE_UPLOAD;
    // Rounds up to whole 256-byte blocks with at least one: 96 bytes become 256, 257 become 512,
    // and 0 becomes 256, since a buffer cannot be empty. D3D12 does not allow unordered access on
    // upload heaps, hence the flag's choice.
    kldx::createBufferResource(resource, d, std::max<uint64_t>(256, (size + 255) / 256 * 256),
                               upload ? D3D12_RESOURCE_FLAG_NONE : D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, state,
                               heapOf(type, d.nodeMask));
    EXPECT_TRUE(resource);
    // Holds the reference that keeps the returned bare pointer valid until releaseAll.
    kept.push_back(resource);
    return resource.get();
  }
  template <class T>
  ID3D12Resource* upload(size_t device, const std::vector<T>& values) {
    ID3D12Resource* r = buffer(device, values.size() * sizeof(T), D3D12_HEAP_TYPE_UPLOAD,
                               D3D12_RESOURCE_STATE_GENERIC_READ);
    kldx::fillBuffer(r, values.data(), values.size() * sizeof(T));
    return r;
  }

  // A 2 x 2 quad `distance` units ahead of the render camera, facing it,
  // built on every device; the top level writes its geometry table and hit
  // record.
  void placeQuad(float distance = 5.0f) {
    kldx::CameraRecord camera{};
    scene->renderCam->fillGPURecord(camera);
    const QuadVec3 right = quadVec(camera.right), up = quadVec(camera.up), dir = quadVec(camera.dir);
    const QuadVec3 centre = quadVec(camera.position) + dir * distance;
    // Right, up and -dir form the columns of the transform and the centre its last one, so the
    // quad's normal +z turns towards the camera. For a camera at the origin looking along +y,
    // distance 5 puts the centre at (0, 5, 0) with normal (0, -1, 0).
    placeQuads({{right.x, up.x, -dir.x, centre.x, right.y, up.y, -dir.y, centre.y, right.z, up.z, -dir.z, centre.z}});
  }

  // Instances of the 2 x 2 quad in the plane z = 0, each placed by its
  // row-major 3 x 4 transform; instance i has the id i.
  void placeQuads(const std::vector<std::array<float, 12>>& toWorld) {
    // Each vertex is a position followed by the normal +z: 6 floats, so 24 bytes from one vertex
    // to the next.
    const std::vector<float> vertices{-1, -1, 0, 0, 0, 1, 1, -1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, -1, 1, 0, 0, 0, 1};
    const std::vector<uint32_t> indices{0, 1, 2, 0, 2, 3};
    // The geometry's constant block: six floats a vertex (byte 36), with a
    // normal (byte 40).
    std::vector<int32_t> constants(64, 0);
    constants[9] = 6;
    constants[10] = 1;

    auto* top = new FakeTopLevel;
    // The scene owns the top level from here and any former one is destroyed; `top` stays usable
    // for filling it in.
    scene->mainTLAS.reset(top);
    top->geometries = 1;
    for (size_t i = 0; i < devices.size(); ++i) {
      const auto structureBuffer = [this, i](uint64_t size, D3D12_RESOURCE_STATES state) {
        return buffer(i, size, D3D12_HEAP_TYPE_DEFAULT, state);
      };
      ID3D12Resource* vertexBuffer = upload(i, vertices);
      ID3D12Resource* indexBuffer = upload(i, indices);
      // One bottom level per device serves all instances, which differ only in transform and id.
      const D3D12_GPU_VIRTUAL_ADDRESS bottom = buildStructure(
          device(i),
          bottomLevel({opaqueTriangles(vertexBuffer->GetGPUVirtualAddress(), 24, 4,
                                       indexBuffer->GetGPUVirtualAddress(), 6)}),
          structureBuffer);
      std::vector<D3D12_RAYTRACING_INSTANCE_DESC> instances;
      for (size_t k = 0; k < toWorld.size(); ++k) {
        float transform[12];
        std::copy(toWorld[k].begin(), toWorld[k].end(), transform);
        instances.push_back(instanceOf(bottom, transform));
        instances.back().InstanceID = static_cast<UINT>(k);
      }
      // Pushed once per device in device order, so the position in the list is the device index.
      top->addresses.push_back(buildStructure(
          device(i), topLevel(upload(i, instances)->GetGPUVirtualAddress(), static_cast<UINT>(instances.size())),
          structureBuffer));
      top->instances.push_back(makeTable(device(i), static_cast<int32_t>(toWorld.size()), 212, "Instances",
                                         D3D12_RESOURCE_STATE_GENERIC_READ));
      geometry.push_back({upload(i, constants), vertexBuffer, indexBuffer});
    }
    // The structure holds the quads, as the content flag tells the kernels.
    top->flags[0] = toWorld.empty() ? 0u : 1u;
    // Runs after placeQuads has returned, so it captures `this` and looks the buffers up by device
    // instead of holding references to locals.
    top->writeTables = [this](int device, ID3D12Device* d3dDevice, D3D12_CPU_DESCRIPTOR_HANDLE h) {
      const UINT increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
      const QuadGeometry& g = geometry[static_cast<size_t>(device)];
      kldx::createConstantBufferView(d3dDevice, &h, increment, g.constants->GetGPUVirtualAddress(), 256);
      h.ptr += increment;
      // Here 24 counts floats of 4 bytes, the whole 96-byte vertex array, while the same number
      // given to the bottom level is the vertex stride in bytes.
      kldx::createStructuredBufferSRV(d3dDevice, &h, increment, g.vertices, 24, 4, 0);
      kldx::createStructuredBufferSRV(d3dDevice, &h, increment, g.indices, 6, 4, 0);
    };
    top->owners.emplace_back(0, 1, [this](kldx::ShaderBindingTable& sbt, int32_t device, uint64_t stride) {
      const auto d = static_cast<size_t>(device);
      // The heap and the highest texture slot are read when the record is written, because the
      // geometry tables' place depends on both. An offset of 100 descriptors with an increment of
      // 32 bytes would lie 3200 bytes past the heap's start.
      D3D12_GPU_DESCRIPTOR_HANDLE table = scene->deviceData[d].sceneHeap->GetGPUDescriptorHandleForHeapStart();
      table.ptr += static_cast<uint64_t>(kldx::sceneGeometryTablesOffset(textures.highestSlot())) *
                   this->device(d).device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
      // A single triangle record is enough, as the quads share one geometry.
      sbt.writeHitGroupRecords(device, 0, 1, kldx::HitGroupSlot::Triangles, table, stride);
    });
  }

  // Borrowed pointers; the references are in `kept`.
  struct QuadGeometry {
    ID3D12Resource* constants;
    ID3D12Resource* vertices;
    ID3D12Resource* indices;
  };
  std::vector<QuadGeometry> geometry;  // per device
  std::vector<ComPtr<ID3D12Resource>> kept;
};

}  // namespace kldx_test
