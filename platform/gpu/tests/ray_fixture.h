/*
 * Test geometry goes from CPU vectors into uploaded buffers, then into geometry descriptions,
 * build inputs and recorded builds. The order is fixed by addresses: a bottom level is built
 * first, instance() places its address in an instance, and a top level is built over the instances
 * for trace() or a dispatch to use. Descriptions carry bare GPU addresses that own nothing, so
 * each buffer made here is held in `kept` until releaseAll().
 */
#pragma once
// Scenes for ray-tracing tests: meshes, bottom- and top-level builds from
// GPU memory, and the buffers they need.

#include <array>
#include <vector>

#include "gpu_fixture.h"

namespace gpu_test {

// An indexed triangle list: three tightly packed floats per vertex and three indices per triangle,
// as triangles() describes it to the build.
struct Mesh {
  std::vector<float> vertices;  // x, y, z
  std::vector<UINT32> indices;
};

// The cube [-0.5, 0.5]^3, each face front facing from outside: its
// (v1 - v0) x (v2 - v0) points out.
inline Mesh unitCube() {
  Mesh m;
  // Bits 0, 1 and 2 of the corner number choose the sign of x, y and z: corner 5 (binary 101) is
  // (0.5, -0.5, 0.5).
  for (int i = 0; i < 8; ++i) {
    m.vertices.insert(m.vertices.end(), {i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
  }
  // Each face as a quad a, b, c, d turning about its outward normal.
  const UINT faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  // Splits the quad along a-c into a, b, c and a, c, d, which keeps its turning sense. The first
  // face gives 0, 2, 3 and 0, 3, 1, both with normal -z; the six faces make 36 indices.
  for (const auto& f : faces) m.indices.insert(m.indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
  return m;
}

// A square of side `size` in the plane z = `z`, centred on the axis, front
// facing for rays along -z.
inline Mesh squareAt(float z, float size = 2.0f) {
  // Half the side: the default size of 2 puts the corners at -1 and 1.
  const float h = size / 2;
  return Mesh{{-h, -h, z, h, -h, z, h, h, z, -h, h, z}, {0, 1, 2, 0, 2, 3}};
}

// Three rows of four, as an instance's Transform is laid out: the offset is the last column, at
// elements 3, 7 and 11.
inline std::array<float, 12> translation(float x, float y = 0, float z = 0) {
  return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z};
}

// Copies raw memory, so T must be trivially copyable and laid out just as the GPU reads it.
template <class T>
std::vector<BYTE> bytesOf(const std::vector<T>& v) {
  std::vector<BYTE> out(v.size() * sizeof(T));
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

// Helpers are public so that tables of cases can reach them.
class RayTest : public GpuTest {
 public:
  // Addresses given out earlier must not be used after this. A derived fixture that overrides it
  // calls this one too, or the buffers stay held.
  void releaseAll() override { kept.clear(); }

  // Takes a share in the resource and gives back a plain pointer, valid until releaseAll().
  ID3D12Resource* keep(ComPtr<ID3D12Resource> r) {
    kept.push_back(r);
    return r.get();
  }

  ID3D12Resource* upload(const std::vector<BYTE>& bytes) {
    // A buffer cannot have size zero, so empty input becomes 16 zero bytes and an empty list still
    // has an address to give.
    return keep(uploadBuffer(bytes.empty() ? std::vector<BYTE>(16) : bytes));
  }

  // D3D12 wants an acceleration structure's buffer created in this state and kept in it, with
  // unordered access allowed.
  ID3D12Resource* structureBuffer(UINT64 size) {
    return keep(makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                             D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE));
  }

  ID3D12Resource* scratchBuffer(UINT64 size) {
    return keep(makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                             D3D12_RESOURCE_STATE_UNORDERED_ACCESS));
  }

  // Opaque by default, so any-hit shaders are not run unless a test passes other flags. The mesh
  // is copied on upload and may change or go away afterwards.
  D3D12_RAYTRACING_GEOMETRY_DESC triangles(const Mesh& mesh,
                                           D3D12_RAYTRACING_GEOMETRY_FLAGS flags = D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE) {
    D3D12_RAYTRACING_GEOMETRY_DESC g{};
    g.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
    g.Flags = flags;
    g.Triangles.IndexFormat = DXGI_FORMAT_R32_UINT;
    g.Triangles.VertexFormat = DXGI_FORMAT_R32G32B32_FLOAT;
    g.Triangles.IndexCount = static_cast<UINT>(mesh.indices.size());
    g.Triangles.VertexCount = static_cast<UINT>(mesh.vertices.size() / 3);
    g.Triangles.IndexBuffer = upload(bytesOf(mesh.indices))->GetGPUVirtualAddress();
    g.Triangles.VertexBuffer = {upload(bytesOf(mesh.vertices))->GetGPUVirtualAddress(), 12};
    return g;
  }

  // Boxes only bound a primitive: hits on them come from an intersection shader, so their hit
  // group must be a procedural one.
  D3D12_RAYTRACING_GEOMETRY_DESC boxes(const std::vector<D3D12_RAYTRACING_AABB>& list,
                                       D3D12_RAYTRACING_GEOMETRY_FLAGS flags = D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE) {
    D3D12_RAYTRACING_GEOMETRY_DESC g{};
    g.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_PROCEDURAL_PRIMITIVE_AABBS;
    g.Flags = flags;
    g.AABBs.AABBCount = list.size();
    g.AABBs.AABBs = {upload(bytesOf(list))->GetGPUVirtualAddress(), sizeof(D3D12_RAYTRACING_AABB)};
    return g;
  }

  // The id and the contribution are 24-bit fields and the mask and flags 8-bit ones, so higher
  // bits are lost. A ray meets the instance only if its own mask shares a bit with `mask`;
  // `contribution` is added to the index of the hit record.
  static D3D12_RAYTRACING_INSTANCE_DESC instance(UINT id, D3D12_GPU_VIRTUAL_ADDRESS bottom,
                                                 const std::array<float, 12>& transform, UINT mask = 0xFF,
                                                 UINT contribution = 0, UINT flags = 0) {
    D3D12_RAYTRACING_INSTANCE_DESC d{};
    std::memcpy(d.Transform, transform.data(), sizeof d.Transform);
    d.InstanceID = id;
    d.InstanceMask = mask;
    d.InstanceContributionToHitGroupIndex = contribution;
    d.Flags = flags;
    d.AccelerationStructure = bottom;
    return d;
  }

  // Records a build into a fresh structure buffer sized by the prebuild
  // information; gives the structure's address.
  D3D12_GPU_VIRTUAL_ADDRESS recordBuild(ID3D12GraphicsCommandList* list,
                                        D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs,
                                        D3D12_GPU_VIRTUAL_ADDRESS source = 0, UINT numPostbuild = 0,
                                        const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* post = nullptr) {
    // A non-zero `source` makes this an update in place: no result buffer is made and the source's
    // address is returned. The inputs then need the perform-update flag.
    ComPtr<ID3D12Device5> d5;
    EXPECT_EQ(device->QueryInterface(IID_PPV_ARGS(d5.put())), S_OK);
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
    d5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
    const D3D12_GPU_VIRTUAL_ADDRESS dest =
        source ? source : structureBuffer(info.ResultDataMaxSizeInBytes)->GetGPUVirtualAddress();
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc{};
    desc.DestAccelerationStructureData = dest;
    desc.Inputs = inputs;
    desc.SourceAccelerationStructureData = source;
    // The larger of the two sizes lets one scratch buffer serve a build or an update. It is kept
    // because the GPU uses it only when the list runs, after this returns.
    desc.ScratchAccelerationStructureData =
        scratchBuffer(std::max(info.ScratchDataSizeInBytes, info.UpdateScratchDataSizeInBytes))->GetGPUVirtualAddress();
    // No barrier follows the build, so a caller that uses the result later in the same list
    // records its own.
    list4(list)->BuildRaytracingAccelerationStructure(&desc, numPostbuild, post);
    return dest;
  }

  // A plain downcast, with no query and no added reference: the list must really implement
  // ID3D12GraphicsCommandList4.
  static ID3D12GraphicsCommandList4* list4(ID3D12GraphicsCommandList* list) {
    return static_cast<ID3D12GraphicsCommandList4*>(list);
  }

  static D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS bottomInputs(
      const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC>& geometries,
      D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_NONE) {
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS in{};
    in.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
    in.Flags = flags;
    in.NumDescs = static_cast<UINT>(geometries.size());
    in.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    // Points into the caller's vector, which must therefore outlive the recording of the build.
    in.pGeometryDescs = geometries.data();
    return in;
  }

  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS topInputs(
      const std::vector<D3D12_RAYTRACING_INSTANCE_DESC>& instances,
      D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_NONE) {
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS in{};
    in.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
    in.Flags = flags;
    in.NumDescs = static_cast<UINT>(instances.size());
    in.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    // Unlike geometry descriptions, instances are read from GPU memory when the build runs, so
    // they are uploaded and the vector need not outlive this call. That upload is why this method
    // is not static.
    in.InstanceDescs = upload(bytesOf(instances))->GetGPUVirtualAddress();
    return in;
  }

  // Builds one bottom level and gives its address.
  D3D12_GPU_VIRTUAL_ADDRESS buildBottom(
      const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC>& geometries,
      D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_NONE) {
    auto rec = makeRecorder();
    const auto address = recordBuild(rec.list.get(), bottomInputs(geometries, flags));
    submit(rec.list.get());
    return address;
  }

  // The bottom levels the instances name must have been submitted before this, as their addresses
  // are read by this build.
  D3D12_GPU_VIRTUAL_ADDRESS buildTop(const std::vector<D3D12_RAYTRACING_INSTANCE_DESC>& instances) {
    auto rec = makeRecorder();
    const auto address = recordBuild(rec.list.get(), topInputs(instances));
    submit(rec.list.get());
    return address;
  }

  // The default direction looks down -z, at the front of squareAt(), so the origin needs a z above
  // the geometry.
  gpu::testing::RayHit trace(D3D12_GPU_VIRTUAL_ADDRESS top, std::array<float, 3> origin,
                             std::array<float, 3> direction = {0, 0, -1}, UINT mask = 0xFF) {
    return gpu::testing::traceRay(device.get(), top, origin, direction, mask);
  }

  std::vector<ComPtr<ID3D12Resource>> kept;
};

}  // namespace gpu_test
