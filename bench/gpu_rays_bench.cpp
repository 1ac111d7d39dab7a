// The software GPU's ray tracing beside bare Embree on the same work: four
// bottom-level structures of about 256k triangles each, one instance of each
// in a top level, then one primary ray per pixel of a 1920 x 1080 frame.
// Both sides use Embree's medium build quality, copy the triangles into
// buffers of their own, and trace in 8 x 8 tiles on oneTBB. Prints the best
// of a few rounds, rays per second and the ratios (software GPU / Embree).
//
//   gpu_rays_bench [rounds] [threads]   (threads 0: every core)

#include <embree3/rtcore.h>
#include <tbb/blocked_range2d.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gpu/d3d12.h"
#include "gpu/raytracing.h"

namespace {

// The grid size is shared by the ray formula, the output index y * kWidth + x and the dispatch
// size, so both sides must take it from here for pixel n to mean the same ray. At 1920 x 1080
// there are 2073600 rays and as many floats in each distance buffer.
constexpr UINT kWidth = 1920, kHeight = 1080, kTile = 8;
constexpr int kObjects = 4;
// A sphere has kRings + 1 rows of kSegments vertices, 257 * 512 = 131584, because both pole rows
// are stored while the column at phi = 2 pi is not.
constexpr int kRings = 256, kSegments = 512;  // 2 * 256 * 512 = 262144 triangles a sphere

// Vertices are tightly packed, three floats each, and every three indices form a triangle. Both
// sides therefore derive their counts by dividing the sizes by 3.
struct Mesh {
  std::vector<float> vertices;  // x, y, z
  std::vector<UINT> indices;
};

// A bumpy sphere of radius about 1.
Mesh sphere(int seed) {
  Mesh m;
  for (int r = 0; r <= kRings; ++r) {
    const double theta = M_PI * r / kRings;
    for (int s = 0; s < kSegments; ++s) {
      const double phi = 2 * M_PI * s / kSegments;
      // The seed shifts the bumps so that the four meshes differ. The radius stays within 0.95 to
      // 1.05, and the whole number 7 makes the bump periodic in phi, which lets the last segment
      // join the first without a step.
      const double bump = 1 + 0.05 * std::sin(9 * theta + seed) * std::cos(7 * phi + seed);
      m.vertices.push_back(static_cast<float>(bump * std::sin(theta) * std::cos(phi)));
      m.vertices.push_back(static_cast<float>(bump * std::sin(theta) * std::sin(phi)));
      m.vertices.push_back(static_cast<float>(bump * std::cos(theta)));
    }
  }
  for (int r = 0; r < kRings; ++r) {
    for (int s = 0; s < kSegments; ++s) {
      // The modulo closes each row: in row 0, segment 511 gets a = 511 and b = 0 instead of 512,
      // which would be the first vertex of the next row. Adding kSegments moves to the row below,
      // so r stops at kRings - 1.
      const UINT a = r * kSegments + s, b = r * kSegments + (s + 1) % kSegments;
      const UINT c = a + kSegments, d = b + kSegments;
      m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
    }
  }
  return m;
}

// Row-major 3 x 4 matrix: identity with the translation in the fourth element of each row. Objects
// 0 to 3 land at (-1.1, -1.1), (1.1, -1.1), (-1.1, 1.1) and (1.1, 1.1). Centres 2.2 apart with a
// radius of at most 1.05 leave a gap of at least 0.1. Both sides read this one layout, so a change
// here moves the instances in both.
std::array<float, 12> placement(int i) {
  return {1, 0, 0, (i % 2) * 2.2f - 1.1f, 0, 1, 0, (i / 2) * 2.2f - 1.1f, 0, 0, 1, 0};
}

// The camera looks down -z from z = 6 at the four spheres.
void primaryRay(UINT x, UINT y, float origin[3], float direction[3]) {
  const float aspect = static_cast<float>(kWidth) / kHeight;
  // Adding 0.5 aims at the pixel's centre. The image plane at distance 1 spans about -0.8 to 0.8
  // across and -0.45 to 0.45 up; py is flipped so that row 0 is the top of the picture.
  const float px = (2 * (x + 0.5f) / kWidth - 1) * 0.45f * aspect;
  const float py = (1 - 2 * (y + 0.5f) / kHeight) * 0.45f;
  const float length = std::sqrt(px * px + py * py + 1);
  origin[0] = 0, origin[1] = 0, origin[2] = 6;
  // With a unit direction the ray parameter is also the distance, so the values of the two sides
  // can be compared directly.
  direction[0] = px / length, direction[1] = py / length, direction[2] = -1 / length;
}

// Wall-clock time of one call, on a clock that does not jump when the system time is set. The work
// must be finished when the function returns, which is why GPU work is timed through a call that
// waits for the fence.
double seconds(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The times start at a huge value so that the first round's measurement always replaces them in
// std::min. The hit count is simply that of the last round.
struct Result {
  double build = 1e30;
  double rays = 1e30;
  UINT64 hits = 0;
};

// Bare Embree.
class EmbreeSide {
 public:
  // Keeps only a reference to the meshes, so the caller's vector must outlive this object. It must
  // hold at least kObjects meshes, since build() indexes one bottom scene per instance.
  explicit EmbreeSide(const std::vector<Mesh>& meshes) : meshes_(meshes), device_(rtcNewDevice(nullptr)) {}
  ~EmbreeSide() {
    release();
    rtcReleaseDevice(device_);
  }

  // Can be called repeatedly: the scenes of the previous round are released first. Bottom scenes
  // are committed before the top one, because an instance needs the finished bounds of the scene
  // it refers to.
  void build() {
    release();
    for (const Mesh& m : meshes_) {
      RTCScene scene = rtcNewScene(device_);
      rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
      RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
      const size_t vertexCount = m.vertices.size() / 3;
      auto* v = static_cast<float*>(
          rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 16, vertexCount));
      // The source has 12 bytes per vertex and the Embree buffer 16, so a single memcpy of the
      // whole array would misplace everything after the first vertex. Vertex 1, for example, goes
      // from float 3 of the source to float 4 of the buffer. The fourth float is padding that
      // gives Embree room for its 16-byte loads.
      for (size_t i = 0; i < vertexCount; ++i) std::memcpy(v + i * 4, &m.vertices[i * 3], 12);
      auto* idx = static_cast<UINT*>(
          rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, m.indices.size() / 3));
      std::memcpy(idx, m.indices.data(), m.indices.size() * 4);
      rtcSetGeometryBuildQuality(g, RTC_BUILD_QUALITY_MEDIUM);
      rtcCommitGeometry(g);
      rtcAttachGeometryByID(scene, g, 0);
      // The scene took its own reference when the geometry was attached, so this drops only the
      // local one and the geometry goes away with the scene.
      rtcReleaseGeometry(g);
      rtcCommitScene(scene);
      bottoms_.push_back(scene);
    }
    top_ = rtcNewScene(device_);
    for (int i = 0; i < kObjects; ++i) {
      RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_INSTANCE);
      rtcSetGeometryInstancedScene(g, bottoms_[i]);
      const auto t = placement(i);
      rtcSetGeometryTransform(g, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, t.data());
      rtcCommitGeometry(g);
      rtcAttachGeometryByID(top_, g, i);
      rtcReleaseGeometry(g);
    }
    rtcCommitScene(top_);
  }

  // Needs a completed build() and an output of at least kWidth * kHeight floats. Each pixel writes
  // only its own element, so the tasks need no lock. The grain size of kTile stops TBB from
  // splitting a range any further once neither side is longer than 8.
  UINT64 trace(std::vector<float>& out) {
    tbb::parallel_for(tbb::blocked_range2d<UINT>(0, kHeight, kTile, 0, kWidth, kTile),
                      [&](const tbb::blocked_range2d<UINT>& r) {
                        RTCIntersectContext context;
                        rtcInitIntersectContext(&context);
                        for (UINT y = r.rows().begin(); y < r.rows().end(); ++y) {
                          for (UINT x = r.cols().begin(); x < r.cols().end(); ++x) {
                            RTCRayHit rh{};
                            float o[3], d[3];
                            primaryRay(x, y, o, d);
                            rh.ray.org_x = o[0], rh.ray.org_y = o[1], rh.ray.org_z = o[2];
                            rh.ray.dir_x = d[0], rh.ray.dir_y = d[1], rh.ray.dir_z = d[2];
                            rh.ray.tnear = 0;
                            rh.ray.tfar = 1e30f;
                            rh.ray.mask = 0xFFFFFFFF;
                            // The zeroed struct would leave geometry ID 0 here, which is the ID
                            // the triangles are attached under. Without the invalid marker a miss
                            // could not be told from a hit.
                            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                            rtcIntersect1(top_, &context, &rh);
                            // Embree shortens tfar to the hit distance. A miss is stored as -1,
                            // the value the GPU's miss shader writes too, so that t >= 0 means a
                            // hit on both sides.
                            out[y * kWidth + x] = rh.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1.0f : rh.ray.tfar;
                          }
                        }
                      });
    return std::count_if(out.begin(), out.end(), [](float t) { return t >= 0; });
  }

 private:
  // Also runs before the first build, when there are no bottom scenes and the top one is null.
  // Clearing both members keeps a later call from releasing the same scene twice.
  void release() {
    for (RTCScene s : bottoms_) rtcReleaseScene(s);
    bottoms_.clear();
    if (top_) rtcReleaseScene(top_);
    top_ = nullptr;
  }

  const std::vector<Mesh>& meshes_;
  RTCDevice device_;
  std::vector<RTCScene> bottoms_;
  RTCScene top_ = nullptr;
};

// The software GPU: builds from GPU memory and a DispatchRays whose
// closest-hit and miss shaders write the distance.
class GpuSide {
 public:
  // Does the work that stays outside the timings: device objects, triangle uploads, output buffers
  // and the pipeline. The device must come first, as everything after it is created from it. The
  // meshes are copied into upload buffers and not referenced afterwards.
  explicit GpuSide(const std::vector<Mesh>& meshes) {
    check(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device_.put())), "device");
    const D3D12_COMMAND_QUEUE_DESC q{D3D12_COMMAND_LIST_TYPE_DIRECT, 0, D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
    check(device_->CreateCommandQueue(&q, IID_PPV_ARGS(queue_.put())), "queue");
    check(device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(fence_.put())), "fence");
    check(device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(allocator_.put())), "allocator");
    for (const Mesh& m : meshes) {
      D3D12_RAYTRACING_GEOMETRY_DESC g{};
      g.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
      // An opaque geometry has no any-hit calls, so traversal can accept the nearest triangle
      // directly; the hit group accordingly names only a closest-hit shader.
      g.Flags = D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE;
      g.Triangles.IndexFormat = DXGI_FORMAT_R32_UINT;
      g.Triangles.VertexFormat = DXGI_FORMAT_R32G32B32_FLOAT;
      g.Triangles.IndexCount = static_cast<UINT>(m.indices.size());
      g.Triangles.VertexCount = static_cast<UINT>(m.vertices.size() / 3);
      g.Triangles.IndexBuffer = upload(m.indices.data(), m.indices.size() * 4);
      g.Triangles.VertexBuffer = {upload(m.vertices.data(), m.vertices.size() * 4), 12};
      geometries_.push_back(g);
    }
    std::vector<D3D12_RAYTRACING_INSTANCE_DESC> instances(kObjects);
    for (int i = 0; i < kObjects; ++i) {
      const auto t = placement(i);
      // The 48 bytes are the 12 floats of placement(), already in the row-major order that D3D12
      // expects.
      std::memcpy(instances[i].Transform, t.data(), 48);
      instances[i].InstanceID = i;
      // An instance is visited only if its mask shares a bit with the ray's mask, so leaving this
      // at zero would hide it from every ray.
      instances[i].InstanceMask = 0xFF;
    }
    instanceRecords_ = instances;
    out_ = buffer(D3D12_HEAP_TYPE_DEFAULT, UINT64{kWidth} * kHeight * 4, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                  D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    // A read-back buffer has to stay in the copy-destination state, so only the output buffer
    // changes state in trace().
    back_ = buffer(D3D12_HEAP_TYPE_READBACK, UINT64{kWidth} * kHeight * 4, D3D12_RESOURCE_FLAG_NONE,
                   D3D12_RESOURCE_STATE_COPY_DEST);
    makePipeline();
  }

  // Records all builds into one list and waits for it to finish. Dropping the previous structures
  // at the start is allowed because every earlier submission has already been waited for.
  void build() {
    auto list = newList();
    ComPtr<ID3D12Device5> d5;
    check(device_->QueryInterface(IID_PPV_ARGS(d5.put())), "device 5");
    bottoms_.clear();
    for (size_t i = 0; i < geometries_.size(); ++i) {
      D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS in{};
      in.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
      in.NumDescs = 1;
      in.pGeometryDescs = &geometries_[i];
      bottoms_.push_back(record(list.get(), d5.get(), in));
      // The instance records were prepared in the constructor except for this address, which
      // changes with each build. They can therefore be uploaded only after this loop.
      instanceRecords_[i].AccelerationStructure = bottoms_.back()->GetGPUVirtualAddress();
    }
    D3D12_RESOURCE_BARRIER uav{};
    uav.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    // Each bottom-level build has its own result and scratch memory, so the four need no barrier
    // between them. The top-level build reads their results, and this barrier, which names no
    // resource and so covers all unordered access, makes it wait for them.
    list->ResourceBarrier(1, &uav);
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS top{};
    top.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
    top.NumDescs = kObjects;
    top.InstanceDescs = upload(instanceRecords_.data(), instanceRecords_.size() * sizeof(instanceRecords_[0]));
    top_ = record(list.get(), d5.get(), top);
    run(list.get());
  }

  // Dispatches the rays, then copies the distances back to the CPU and counts the hits. Needs a
  // finished build(), and the output may hold no more than kWidth * kHeight floats, the size of
  // the two buffers behind it.
  UINT64 trace(std::vector<float>& out) {
    auto list = newList();
    list->SetComputeRootSignature(signature_.get());
    list->SetComputeRootShaderResourceView(0, top_->GetGPUVirtualAddress());
    list->SetComputeRootUnorderedAccessView(1, out_->GetGPUVirtualAddress());
    list->SetPipelineState1(pipeline_.get());
    list->DispatchRays(&dispatch_);
    run(list.get());
    // The read-back is not timed by the caller's rays figure alone; it is
    // a plain copy.
    auto copy = newList();
    D3D12_RESOURCE_BARRIER b{};
    b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    b.Transition = {out_.get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                    D3D12_RESOURCE_STATE_COPY_SOURCE};
    copy->ResourceBarrier(1, &b);
    copy->CopyBufferRegion(back_.get(), 0, out_.get(), 0, out.size() * 4);
    // Swapping the two states turns the same barrier into its reverse. The output is then back in
    // the unordered-access state that the next dispatch, here or in traceSeconds(), relies on.
    std::swap(b.Transition.StateBefore, b.Transition.StateAfter);
    copy->ResourceBarrier(1, &b);
    run(copy.get());
    void* p = nullptr;
    // The copy has completed by now because run() waits, so the mapped memory holds this frame's
    // distances.
    check(back_->Map(0, nullptr, &p), "map");
    std::memcpy(out.data(), p, out.size() * 4);
    back_->Unmap(0, nullptr);
    return std::count_if(out.begin(), out.end(), [](float t) { return t >= 0; });
  }

  // Times the dispatch alone.
  double traceSeconds() {
    auto list = newList();
    list->SetComputeRootSignature(signature_.get());
    list->SetComputeRootShaderResourceView(0, top_->GetGPUVirtualAddress());
    list->SetComputeRootUnorderedAccessView(1, out_->GetGPUVirtualAddress());
    list->SetPipelineState1(pipeline_.get());
    list->DispatchRays(&dispatch_);
    // Recording and closing the list happen before the clock starts. The measured span covers
    // submission, execution and the wait for the fence, and run() is told not to close the list a
    // second time.
    check(list->Close(), "close");
    return seconds([&] { run(list.get(), false); });
  }

 private:
  // A failed call ends the process with its name and code, so the callers go on without handling
  // errors themselves.
  static void check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
      std::fprintf(stderr, "%s failed: 0x%08x\n", what, static_cast<unsigned>(hr));
      std::exit(1);
    }
  }

  ComPtr<ID3D12Resource> buffer(D3D12_HEAP_TYPE heap, UINT64 size, D3D12_RESOURCE_FLAGS flags,
                                D3D12_RESOURCE_STATES state) {
    const D3D12_HEAP_PROPERTIES props{heap, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
    const D3D12_RESOURCE_DESC desc{D3D12_RESOURCE_DIMENSION_BUFFER, 0, size, 1, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0},
                                   D3D12_TEXTURE_LAYOUT_ROW_MAJOR, flags};
    ComPtr<ID3D12Resource> r;
    check(device_->CreateCommittedResource(&props, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr, IID_PPV_ARGS(r.put())),
          "buffer");
    return r;
  }

  D3D12_GPU_VIRTUAL_ADDRESS upload(const void* data, UINT64 size) {
    // A buffer of zero bytes cannot be created, hence the minimum of 64; only the given number of
    // bytes is copied.
    auto r = buffer(D3D12_HEAP_TYPE_UPLOAD, std::max<UINT64>(size, 64), D3D12_RESOURCE_FLAG_NONE,
                    D3D12_RESOURCE_STATE_GENERIC_READ);
    void* p = nullptr;
    check(r->Map(0, nullptr, &p), "map");
    std::memcpy(p, data, size);
    r->Unmap(0, nullptr);
    // A GPU address does not keep its buffer alive. Holding the resource here for the lifetime of
    // the object keeps the geometry, instance and shader-table addresses valid.
    uploads_.push_back(r);
    return r->GetGPUVirtualAddress();
  }

  // Only records the build; nothing is built until run() submits the list. The caller must keep
  // the returned buffer for as long as the structure is traced.
  ComPtr<ID3D12Resource> record(ID3D12GraphicsCommandList4* list, ID3D12Device5* d5,
                                const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& in) {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
    d5->GetRaytracingAccelerationStructurePrebuildInfo(&in, &info);
    auto result = buffer(D3D12_HEAP_TYPE_DEFAULT, info.ResultDataMaxSizeInBytes,
                         D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                         D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE);
    auto scratch = buffer(D3D12_HEAP_TYPE_DEFAULT, info.ScratchDataSizeInBytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                          D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    // The recorded build refers to the scratch memory by address alone, so it must survive this
    // function and last until the list has run.
    scratches_.push_back(scratch);
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC d{};
    d.DestAccelerationStructureData = result->GetGPUVirtualAddress();
    d.Inputs = in;
    d.ScratchAccelerationStructureData = scratch->GetGPUVirtualAddress();
    list->BuildRaytracingAccelerationStructure(&d, 0, nullptr);
    return result;
  }

  // All lists share one allocator, and resetting it is allowed only when no list made from it is
  // still executing or recording. Each list must therefore pass through run() before the next call
  // here.
  ComPtr<ID3D12GraphicsCommandList4> newList() {
    check(allocator_->Reset(), "allocator reset");
    ComPtr<ID3D12GraphicsCommandList4> list;
    check(device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator_.get(), nullptr,
                                     IID_PPV_ARGS(list.put())),
          "list");
    return list;
  }

  void run(ID3D12GraphicsCommandList4* list, bool close = true) {
    if (close) check(list->Close(), "close");
    ID3D12CommandList* lists[] = {list};
    queue_->ExecuteCommandLists(1, lists);
    check(queue_->Signal(fence_.get(), ++fenceValue_), "signal");
    // With a null event the call itself blocks until the fence reaches the value. The value rises
    // with each submission, starting at 1, so an earlier signal cannot end the wait too soon.
    check(fence_->SetEventOnCompletion(fenceValue_, nullptr), "wait");
  }

  // Registers the three shaders, builds the state object from them and fills in the dispatch
  // description that every trace reuses. Register 0 of each kind, the payload size and the export
  // names must agree between the shaders, the root signature and the subobjects.
  void makePipeline() {
    using gpu::ShaderCall;
    constexpr auto kSrv = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    constexpr auto kUav = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
    std::vector<gpu::ShaderExport> exports;
    exports.push_back({"raygen", gpu::ShaderStage::RayGeneration, 0, 0, {{kSrv, 0}, {kUav, 0}}, [](const ShaderCall& c) {
                         float o[3], d[3];
                         // The rays come from the same function as on the Embree side, so a
                         // difference in the results cannot stem from the camera.
                         primaryRay(c.launchIndex[0], c.launchIndex[1], o, d);
                         float t = -1;
                         c.traceRay(c.bindings->accelerationStructure(0), gpu::RAY_FLAG_NONE, 0xFF, 0, 0, 0,
                                    {{o[0], o[1], o[2]}, 0.0f, {d[0], d[1], d[2]}, 1e30f}, &t);
                         // The row is widened to 64 bits before multiplying. The index has the
                         // same layout as the Embree output, for example 1 * 1920 + 5 = 1925 for x
                         // = 5, y = 1.
                         c.bindings->store<float>(0, UINT64{c.launchIndex[1]} * kWidth + c.launchIndex[0], t);
                       }});
    exports.push_back({"hit", gpu::ShaderStage::ClosestHit, 4, 8, {}, [](const ShaderCall& c) {
                         *static_cast<float*>(c.payload) = c.rayTCurrent;
                       }});
    exports.push_back({"miss", gpu::ShaderStage::Miss, 4, 0, {}, [](const ShaderCall& c) {
                         *static_cast<float*>(c.payload) = -1;
                       }});
    gpu::registerShaderLibrary("bench.rays", std::move(exports));

    D3D12_ROOT_PARAMETER params[2]{};
    params[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_SRV;
    // Parameter 0 is the acceleration structure and parameter 1 the output buffer; the tracing
    // methods bind them by these positions.
    params[0].Descriptor = {0, 0};
    params[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV;
    params[1].Descriptor = {0, 0};
    const D3D12_ROOT_SIGNATURE_DESC rs{2, params, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE};
    ComPtr<ID3DBlob> blob;
    check(D3D12SerializeRootSignature(&rs, D3D_ROOT_SIGNATURE_VERSION_1, blob.put(), nullptr), "serialise");
    check(device_->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_PPV_ARGS(signature_.put())),
          "root signature");

    const std::string token = gpu::shaderLibraryToken("bench.rays");
    // The length includes the token's terminating zero. The string is a local that must live until
    // the state object has been created, since the description only points to it.
    const D3D12_DXIL_LIBRARY_DESC library{{token.data(), token.size() + 1}, 0, nullptr};
    const D3D12_HIT_GROUP_DESC group{L"group", D3D12_HIT_GROUP_TYPE_TRIANGLES, nullptr, L"hit", nullptr};
    // The payload is the single float distance, 4 bytes, and the attributes are the two
    // barycentric floats, 8 bytes.
    const D3D12_RAYTRACING_SHADER_CONFIG shaderConfig{4, 8};
    // A depth of 1 is enough because only the ray-generation shader traces; the hit and miss
    // shaders just write the payload.
    const D3D12_RAYTRACING_PIPELINE_CONFIG pipelineConfig{1};
    const D3D12_GLOBAL_ROOT_SIGNATURE global{signature_.get()};
    const D3D12_STATE_SUBOBJECT subobjects[] = {
        {D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY, &library},
        {D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, &group},
        {D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG, &shaderConfig},
        {D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG, &pipelineConfig},
        {D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE, &global},
    };
    // The count of 5 must follow the length of the array above.
    const D3D12_STATE_OBJECT_DESC desc{D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE, 5, subobjects};
    ComPtr<ID3D12Device5> d5;
    check(device_->QueryInterface(IID_PPV_ARGS(d5.put())), "device 5");
    check(d5->CreateStateObject(&desc, IID_PPV_ARGS(pipeline_.put())), "state object");
    ComPtr<ID3D12StateObjectProperties> props;
    check(pipeline_->QueryInterface(IID_PPV_ARGS(props.put())), "properties");
    // One 64-byte slot for each of the three records: an identifier takes 32 bytes, but each table
    // must start on a 64-byte boundary. The slots begin at 0, 64 and 128, the offsets used for the
    // dispatch below.
    std::vector<BYTE> records(3 * 64);
    std::memcpy(&records[0], props->GetShaderIdentifier(L"raygen"), 32);
    std::memcpy(&records[64], props->GetShaderIdentifier(L"miss"), 32);
    // Hits are looked up by the name of the hit group, not by that of the closest-hit shader
    // inside it.
    std::memcpy(&records[128], props->GetShaderIdentifier(L"group"), 32);
    const D3D12_GPU_VIRTUAL_ADDRESS table = upload(records.data(), records.size());
    dispatch_.RayGenerationShaderRecord = {table, 64};
    dispatch_.MissShaderTable = {table + 64, 64, 64};
    dispatch_.HitGroupTable = {table + 128, 64, 64};
    dispatch_.Width = kWidth;
    dispatch_.Height = kHeight;
    dispatch_.Depth = 1;
  }

  ComPtr<ID3D12Device> device_;
  ComPtr<ID3D12CommandQueue> queue_;
  ComPtr<ID3D12Fence> fence_;
  UINT64 fenceValue_ = 0;
  ComPtr<ID3D12CommandAllocator> allocator_;
  std::vector<ComPtr<ID3D12Resource>> uploads_, scratches_, bottoms_;
  std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries_;
  std::vector<D3D12_RAYTRACING_INSTANCE_DESC> instanceRecords_;
  ComPtr<ID3D12Resource> top_, out_, back_;
  ComPtr<ID3D12RootSignature> signature_;
  ComPtr<ID3D12StateObject> pipeline_;
  D3D12_DISPATCH_RAYS_DESC dispatch_{};
};

}  // namespace

int main(int argc, char** argv) {
  // At least one round always runs, so the printed times are real measurements; text that is not a
  // number gives 0 and so one round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int threads = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
  std::unique_ptr<tbb::global_control> limit;
  // The limit holds only while this object exists, so it is declared at the scope of main and
  // created before either side does any work.
  if (threads > 0) limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
  std::vector<Mesh> meshes;
  size_t triangles = 0;
  for (int i = 0; i < kObjects; ++i) {
    meshes.push_back(sphere(i));
    triangles += meshes.back().indices.size() / 3;
  }
  std::vector<float> embreeT(size_t{kWidth} * kHeight), gpuT(embreeT.size());
  Result embree, gpu;
  EmbreeSide bare(meshes);
  GpuSide soft(meshes);
  for (int r = 0; r < rounds; ++r) {
    embree.build = std::min(embree.build, seconds([&] { bare.build(); }));
    embree.rays = std::min(embree.rays, seconds([&] { embree.hits = bare.trace(embreeT); }));
    gpu.build = std::min(gpu.build, seconds([&] { soft.build(); }));
    // This call supplies the distances and the hit count. The time comes from a second dispatch of
    // the same rays, which leaves the read-back out of it.
    gpu.hits = soft.trace(gpuT);
    gpu.rays = std::min(gpu.rays, soft.traceSeconds());
  }
  size_t differing = 0;
  // A pixel that hits on one side only differs by more than 1, as the miss value is -1, so it is
  // counted together with distances that are more than 1e-4 apart.
  for (size_t i = 0; i < embreeT.size(); ++i) differing += std::fabs(embreeT[i] - gpuT[i]) > 1e-4f;
  const double rays = double{kWidth} * kHeight;
  std::printf("%zu triangles in %d instances, %u x %u primary rays, best of %d rounds, %s\n", triangles, kObjects,
              kWidth, kHeight, rounds, threads ? (std::to_string(threads) + " threads").c_str() : "every core");
  std::printf("%-14s %10s %10s %14s %10s\n", "", "build ms", "trace ms", "Mrays/s", "hits");
  // Seconds become milliseconds and rays per second become millions: a trace of 0.01 s is printed
  // as 10.0 ms and 207.36 Mrays/s.
  std::printf("%-14s %10.1f %10.1f %14.2f %10llu\n", "bare Embree", embree.build * 1e3, embree.rays * 1e3,
              rays / embree.rays / 1e6, static_cast<unsigned long long>(embree.hits));
  std::printf("%-14s %10.1f %10.1f %14.2f %10llu\n", "software GPU", gpu.build * 1e3, gpu.rays * 1e3,
              rays / gpu.rays / 1e6, static_cast<unsigned long long>(gpu.hits));
  // The ratios divide times, not rates, so 2.00 means the software GPU took twice as long as
  // Embree.
  std::printf("ratios (software GPU / Embree): build %.2f, rays %.2f; pixels that differ: %zu\n",
              gpu.build / embree.build, gpu.rays / embree.rays, differing);
  return 0;
}
