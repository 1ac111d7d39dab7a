/*
 * Path traces a small fixed room with DXR on each device and turns the accumulated sums into a
 * half-float beauty image. Construction does the lasting work per device: root signatures, both
 * pipelines, shader tables, the acceleration structures and the shared vertex, index and material
 * lists, finished on the GPU before the constructor returns. Each trace call then records two
 * passes into the device's direct command list: the integrator writes the sums, and a compute
 * kernel divides them into the rows that device owns. Device state links the two phases, holding
 * the uploaded buffers alive and the sums buffer from one call to the next.
 */
#include "least_scene_tracer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "gpu/kernels.h"
#include "gpu/path/path_tracing.h"
#include "kldx/accel/primitive_meshes.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/compute_shader_pass.h"
#include "kldx/convert/gpu_load_balancer.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {
namespace {

using gpu::shaders::PathFrame;
using gpu::shaders::PathMaterial;

constexpr char kBeautyKernel[] = "least_scene_beauty";
// Sizes both the heights array in the kernel and the tail of the root constants, so the two grow
// together.
constexpr UINT kMaxBands = 4;
// Root constants of the beauty kernel: width, height, device, device count,
// then the band height of each device.
constexpr UINT kBeautyConstants = 4 + kMaxBands;

using Transform = std::array<float, 12>;

// The transform is a row-major 3x4 object-to-world matrix, the layout a DXR instance takes, so it
// is copied there unchanged.
struct Object {
  kldx::MeshGeometryDesc mesh;
  Transform transform;
  std::array<float, 3> albedo;
  std::array<float, 3> emission;
};

// The floor lies in y = 0 facing up, the box stands on it, the light hangs
// above facing down.
std::vector<Object> roomObjects() {
  // The floor's matrix sends local (x, y, z) to (x, -z, y), which lays a rectangle from the local
  // z = 0 plane into y = 0. The light's sends it to (x, z + 3, -y), the opposite turn, at height
  // 3. The box is only moved, by (0.3, 0.5, 0). The light's place and emission are repeated by
  // hand in roomFrame and have to change together with it.
  return {{kldx::rectangleGeometry(8.0f, 8.0f), {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0}, {0.6f, 0.6f, 0.6f}, {0, 0, 0}},
          {kldx::cubeGeometry(1.0f), {1, 0, 0, 0.3f, 0, 1, 0, 0.5f, 0, 0, 1, 0}, {0.7f, 0.25f, 0.15f}, {0, 0, 0}},
          {kldx::rectangleGeometry(1.0f, 1.0f), {1, 0, 0, 0, 0, 0, 1, 3.0f, 0, -1, 0, 0}, {0, 0, 0}, {12, 12, 12}}};
}

// The vector must not be zero, as the length is divided by unchecked.
std::array<float, 3> normalized(std::array<float, 3> v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / length, v[1] / length, v[2] / length};
}

// Right-handed: x cross y gives z. The camera basis in roomFrame depends on this argument order.
std::array<float, 3> cross(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Only the size and the sample index vary; camera, seed, sky and light are constant, so equal
// arguments give equal frame constants on every device.
PathFrame roomFrame(uint32_t width, uint32_t height, int32_t sampleIndex) {
  PathFrame f{};
  const std::array<float, 3> eye{0.0f, 2.0f, 5.0f};
  // Looks from the eye at (0, 0.5, 0): the difference (0, -1.5, -5) has length about 5.22, giving
  // roughly (0, -0.29, -0.96).
  const std::array<float, 3> forward = normalized({0.0f - eye[0], 0.5f - eye[1], 0.0f - eye[2]});
  // Forward is tilted against the world's up, so the cross product is shorter than one (about
  // 0.96) and needs normalizing; here it becomes (1, 0, 0). The next product takes two
  // perpendicular unit vectors and needs none.
  const std::array<float, 3> right = normalized(cross(forward, {0.0f, 1.0f, 0.0f}));
  const std::array<float, 3> up = cross(right, forward);
  std::copy(eye.begin(), eye.end(), f.eye);
  std::copy(forward.begin(), forward.end(), f.forward);
  std::copy(right.begin(), right.end(), f.right);
  std::copy(up.begin(), up.end(), f.up);
  f.tanHalfFov = 0.5f;
  f.width = width;
  f.height = height;
  f.maxBounces = 3;
  f.seed = 7;
  f.frame = static_cast<UINT>(sampleIndex);
  f.samples = 1;
  const float sky[3] = {0.05f, 0.06f, 0.09f};
  // The same light as the third object of roomObjects, given as a corner and two edges: x and z
  // run from -0.5 to 0.5 at y = 3, and the radiance equals that object's emission. If the two
  // differ, the light that rays hit is no longer the one described here.
  const float corner[3] = {-0.5f, 3.0f, -0.5f}, u[3] = {1, 0, 0}, v[3] = {0, 0, 1}, radiance[3] = {12, 12, 12};
  std::copy_n(sky, 3, f.sky);
  std::copy_n(corner, 3, f.lightCorner);
  std::copy_n(u, 3, f.lightEdgeU);
  std::copy_n(v, 3, f.lightEdgeV);
  std::copy_n(radiance, 3, f.lightRadiance);
  return f;
}

// The device that renders row `y` when the devices take bands of the given
// heights in turn.
UINT bandOwner(UINT y, UINT count, const UINT* heights) {
  // With heights {3, 5} the pattern repeats every 8 rows. Row 10 becomes 2, which is below 3, so
  // device 0 owns it; row 13 becomes 5, passes the first band as 2, and belongs to device 1.
  UINT period = 0;
  for (UINT d = 0; d < count; ++d) period += heights[d];
  // Without any heights the modulo below would divide by zero; device 0 then takes every row.
  if (period == 0) return 0;
  UINT row = y % period;
  for (UINT d = 0; d < count; ++d) {
    if (row < heights[d]) return d;
    row -= heights[d];
  }
  return 0;
}

// The mean of the sums as 16-bit float RGBA into the rows of this device.
void registerBeautyKernel() {
  // A function-local static runs its initializer once per process, even with several threads, so
  // many tracers can be built while the kernel is registered a single time.
  static const bool registered = [] {
    gpu::ComputeKernel kernel;
    kernel.name = kBeautyKernel;
    // The dispatch in trace divides the image size by this 8, rounding up; change both together.
    kernel.groupSize = {8, 8, 1};
    // Constants at b0, the beauty output at u0 and the sums at u1, matching the parameters of the
    // beauty root signature.
    kernel.bindings = {{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0},
                       {D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 0},
                       {D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1}};
    kernel.run = [](const gpu::ComputeGroup& group) {
      const gpu::Bindings& b = group.bindings;
      const UINT width = b.constant<UINT>(0, 0), height = b.constant<UINT>(0, 4);
      // The count is clamped because it bounds the writes into the fixed heights array below.
      const UINT device = b.constant<UINT>(0, 8), count = std::min(b.constant<UINT>(0, 12), kMaxBands);
      UINT heights[kMaxBands] = {};
      // Offsets are in bytes: the heights follow four 4-byte words, so device 2 reads byte 24,
      // which is word 6 of the array filled in trace.
      for (UINT d = 0; d < count; ++d) heights[d] = b.constant<UINT>(0, 16 + 4 * d);
      for (UINT ty = 0; ty < group.groupSize[1]; ++ty) {
        const UINT y = group.groupId[1] * group.groupSize[1] + ty;
        // Groups may reach past the bottom edge, so those rows are dropped. A lone device skips
        // the band test and writes every row, whatever its height entry says.
        if (y >= height || (count > 1 && bandOwner(y, count, heights) != device)) continue;
        for (UINT tx = 0; tx < group.groupSize[0]; ++tx) {
          const UINT x = group.groupId[0] * group.groupSize[0] + tx;
          if (x >= width) continue;
          const UINT64 pixel = UINT64{y} * width + x;
          // The fourth component is the divisor for the other three. Where it is zero the sums are
          // divided by 1 instead, which avoids NaN in the output.
          const auto sums = b.load<gpu::float4>(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, pixel);
          const float n = sums[3] > 0.0f ? sums[3] : 1.0f;
          // Four halves make 8 bytes per pixel, stored row after row without padding; alpha is
          // always 1.
          const std::array<UINT16, 4> half{gpu::toHalf(sums[0] / n), gpu::toHalf(sums[1] / n),
                                           gpu::toHalf(sums[2] / n), gpu::toHalf(1.0f)};
          b.store(0, pixel, half);
        }
      }
    };
    gpu::registerComputeKernel(std::move(kernel));
    return true;
  }();
  (void)registered;
}

// The order of the parameters fixes the root indices that trace binds by, so reordering a list
// means renumbering the calls there.
ComPtr<ID3D12RootSignature> rootSignature(ID3D12Device* device, const std::vector<D3D12_ROOT_PARAMETER>& parameters) {
  const D3D12_ROOT_SIGNATURE_DESC desc{static_cast<UINT>(parameters.size()), parameters.data(), 0, nullptr,
                                      D3D12_ROOT_SIGNATURE_FLAG_NONE};
  ComPtr<ID3DBlob> blob;
  ComPtr<ID3D12RootSignature> signature;
  if (FAILED(D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, blob.put(), nullptr)) ||
      FAILED(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                         IID_PPV_ARGS(signature.put())))) {
    throw std::runtime_error("least scene tracer: no root signature");
  }
  return signature;
}

// A root descriptor takes a bare GPU address, so none of the tracer's buffers needs a slot in a
// descriptor heap.
D3D12_ROOT_PARAMETER rootView(D3D12_ROOT_PARAMETER_TYPE type, UINT reg) {
  D3D12_ROOT_PARAMETER p{};
  p.ParameterType = type;
  p.Descriptor = {reg, 0};
  p.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  return p;
}

// The count is in 32-bit words, not bytes, and the constants sit at b0.
D3D12_ROOT_PARAMETER rootConstants(UINT count) {
  D3D12_ROOT_PARAMETER p{};
  p.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  p.Constants = {0, 0, count};
  p.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  return p;
}

// The same node mask serves for creation and visibility, keeping the memory on the device that
// uses it.
D3D12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE type, uint32_t node) {
  return {type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, node, node};
}

// Unordered access is allowed on all of these because acceleration structures, their scratch
// memory and the per-pixel buffers each require it.
ComPtr<ID3D12Resource> defaultBuffer(kldx::RenderDevice& device, uint64_t size, D3D12_RESOURCE_STATES state) {
  ComPtr<ID3D12Resource> buffer;
  kldx::createBufferResource(buffer, device, size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, state,
                             heap(D3D12_HEAP_TYPE_DEFAULT, device.nodeMask));
  if (!buffer) throw std::runtime_error("least scene tracer: no buffer");
  return buffer;
}

}  // namespace

// Registration comes first because build creates a pipeline from the kernel's token.
LeastSceneTracer::LeastSceneTracer(const kldx::DeviceTable& devices) : devices_(devices), state_(devices.size()) {
  registerBeautyKernel();
  for (size_t d = 0; d < devices.size(); ++d) build(state_[d], *devices[d]);
}

// Returns a borrowed pointer; the reference in `kept` owns the buffer, so the GPU addresses taken
// from it hold while the device state keeps that entry. The size is raised to at least 4 bytes so
// that empty data still yields a valid buffer, while only the given bytes are filled.
ID3D12Resource* LeastSceneTracer::upload(Device& device, kldx::RenderDevice& renderDevice, const void* data,
                                         uint64_t size) {
  ComPtr<ID3D12Resource> buffer;
  kldx::createBufferResource(buffer, renderDevice, std::max<uint64_t>(size, 4), D3D12_RESOURCE_FLAG_NONE,
                             D3D12_RESOURCE_STATE_GENERIC_READ, heap(D3D12_HEAP_TYPE_UPLOAD, renderDevice.nodeMask));
  if (!buffer) throw std::runtime_error("least scene tracer: no upload buffer");
  kldx::fillBuffer(buffer, data, size);
  return device.kept.emplace_back(std::move(buffer)).get();
}

// Order matters: the pipeline must exist before its shader identifiers can be read, and the bottom
// levels must be recorded before the top level that refers to them. Failures checked here throw.
void LeastSceneTracer::build(Device& device, kldx::RenderDevice& renderDevice) {
  ID3D12Device* d3d = renderDevice.device.get();
  ComPtr<ID3D12Device5> device5;
  if (FAILED(d3d->QueryInterface(IID_PPV_ARGS(device5.put())))) throw std::runtime_error("least scene tracer: no DXR");

  // The integrator's bindings: b0, t0-t3, u0, u1.
  device.traceSignature = rootSignature(
      d3d, {rootConstants(sizeof(PathFrame) / 4), rootView(D3D12_ROOT_PARAMETER_TYPE_SRV, 0),
            rootView(D3D12_ROOT_PARAMETER_TYPE_SRV, 1), rootView(D3D12_ROOT_PARAMETER_TYPE_SRV, 2),
            rootView(D3D12_ROOT_PARAMETER_TYPE_SRV, 3), rootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0),
            rootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 1)});
  // The extra byte in the size passes the token's terminating zero along.
  const std::string& token = gpu::shaders::pathTracingLibraryToken();
  D3D12_DXIL_LIBRARY_DESC library{{token.data(), token.size() + 1}, 0, nullptr};
  D3D12_HIT_GROUP_DESC group{L"pt_group", D3D12_HIT_GROUP_TYPE_TRIANGLES, nullptr, L"pt_closestHit", nullptr};
  // Payloads may take up to 24 bytes; the 8 attribute bytes hold the two barycentric floats of a
  // triangle hit.
  D3D12_RAYTRACING_SHADER_CONFIG shaderConfig{24, 8};
  // A depth of 1 lets only the ray generation shader trace rays, so bounces and shadow rays have
  // to start there rather than in the hit shader.
  D3D12_RAYTRACING_PIPELINE_CONFIG pipelineConfig{1};
  D3D12_GLOBAL_ROOT_SIGNATURE global{device.traceSignature.get()};
  // These entries point at the locals above, which must stay in scope until the state object is
  // created. The count of 5 below has to follow the array.
  const D3D12_STATE_SUBOBJECT subobjects[] = {{D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY, &library},
                                              {D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, &group},
                                              {D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG, &shaderConfig},
                                              {D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG, &pipelineConfig},
                                              {D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE, &global}};
  const D3D12_STATE_OBJECT_DESC pipelineDesc{D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE, 5, subobjects};
  if (FAILED(device5->CreateStateObject(&pipelineDesc, IID_PPV_ARGS(device.pipeline.put())))) {
    throw std::runtime_error("least scene tracer: no pipeline");
  }

  device.beautySignature = rootSignature(d3d, {rootConstants(kBeautyConstants),
                                               rootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0),
                                               rootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 1)});
  const std::string beautyToken = gpu::kernelToken(kBeautyKernel);
  device.beautyPipeline = kldx::createComputePipeline(*d3d, device.beautySignature.get(), beautyToken.data(),
                                                      beautyToken.size() + 1, renderDevice.nodeMask, "least scene");
  if (!device.beautyPipeline) throw std::runtime_error("least scene tracer: no beauty pipeline");

  // Shader tables: records of 64 bytes, the identifier first.
  ComPtr<ID3D12StateObjectProperties> properties;
  device.pipeline->QueryInterface(IID_PPV_ARGS(properties.put()));
  // An identifier is 32 bytes and the rest of the record stays zero. The name must be an export or
  // hit group of this pipeline, since the lookup returns null for others.
  const auto record = [&](const wchar_t* name) {
    std::vector<uint8_t> bytes(64);
    std::memcpy(bytes.data(), properties->GetShaderIdentifier(name), 32);
    return bytes;
  };
  const std::vector<uint8_t> rayGen = record(L"pt_raygen"), hit = record(L"pt_group");
  // Miss index 0 is the ordinary miss and 1 the shadow miss; the stride of 64 steps between them,
  // so the order of appending is what rays select by.
  std::vector<uint8_t> misses = record(L"pt_miss");
  const std::vector<uint8_t> shadowMiss = record(L"pt_shadowMiss");
  misses.insert(misses.end(), shadowMiss.begin(), shadowMiss.end());
  device.rays.RayGenerationShaderRecord = {upload(device, renderDevice, rayGen.data(), 64)->GetGPUVirtualAddress(), 64};
  device.rays.MissShaderTable = {upload(device, renderDevice, misses.data(), 128)->GetGPUVirtualAddress(), 128, 64};
  device.rays.HitGroupTable = {upload(device, renderDevice, hit.data(), 64)->GetGPUVirtualAddress(), 64, 64};
  device.rays.Depth = 1;

  // Geometry: one bottom level per object, its triangles also in the
  // integrator's shared vertex and index lists.
  std::vector<float> vertices;
  std::vector<uint32_t> indices;
  std::vector<PathMaterial> materials;
  std::vector<D3D12_RAYTRACING_INSTANCE_DESC> instances;
  kldx::CommandWrapper& commands = *renderDevice.directWrapper;
  ComPtr<ID3D12GraphicsCommandList4> list = kldx::getCommandList4(commands);
  // Records a build and returns the address of its result, before the GPU has run it. Result and
  // scratch therefore both go into `kept`, as they must outlive the recording. The barrier names
  // no resource and so covers all unordered writes, making each bottom level complete before the
  // top level reads it.
  const auto build = [&](const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs) {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
    device5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
    ID3D12Resource* result = device.kept.emplace_back(defaultBuffer(
        renderDevice, info.ResultDataMaxSizeInBytes, D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE)).get();
    ID3D12Resource* scratch = device.kept.emplace_back(defaultBuffer(
        renderDevice, std::max<uint64_t>(info.ScratchDataSizeInBytes, 256), D3D12_RESOURCE_STATE_UNORDERED_ACCESS)).get();
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc{};
    desc.DestAccelerationStructureData = result->GetGPUVirtualAddress();
    desc.Inputs = inputs;
    desc.ScratchAccelerationStructureData = scratch->GetGPUVirtualAddress();
    list->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    list->ResourceBarrier(1, &barrier);
    return result->GetGPUVirtualAddress();
  };
  const std::vector<Object> objects = roomObjects();
  for (uint32_t i = 0; i < objects.size(); ++i) {
    const Object& o = objects[i];
    const kldx::MeshStream& positions = o.mesh.streams.front();
    std::vector<float> meshVertices;
    for (const KUtils::Vector& p : positions.data) meshVertices.insert(meshVertices.end(), {p.x, p.y, p.z});
    const std::vector<uint32_t> meshIndices(positions.indices.begin(), positions.indices.end());
    // Must precede the two inserts below, because the sizes at this point are where this object
    // starts: its first triangle and first vertex. If earlier objects brought 6 indices and 4
    // vertices, it records 2 and 4. Indices stay relative to the object's own vertices, so the
    // vertex offset is needed to find them in the shared list.
    materials.push_back({{o.albedo[0], o.albedo[1], o.albedo[2]},
                         {o.emission[0], o.emission[1], o.emission[2]},
                         static_cast<UINT>(indices.size() / 3),
                         static_cast<UINT>(vertices.size() / 3)});
    vertices.insert(vertices.end(), meshVertices.begin(), meshVertices.end());
    indices.insert(indices.end(), meshIndices.begin(), meshIndices.end());

    // Read while the build is being recorded, so a local suffices; the vertex and index buffers it
    // names are read later by the GPU and are kept.
    D3D12_RAYTRACING_GEOMETRY_DESC geometry{};
    geometry.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
    geometry.Flags = D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE;
    geometry.Triangles.IndexFormat = DXGI_FORMAT_R32_UINT;
    geometry.Triangles.VertexFormat = DXGI_FORMAT_R32G32B32_FLOAT;
    geometry.Triangles.IndexCount = static_cast<UINT>(meshIndices.size());
    geometry.Triangles.VertexCount = static_cast<UINT>(meshVertices.size() / 3);
    geometry.Triangles.IndexBuffer =
        upload(device, renderDevice, meshIndices.data(), meshIndices.size() * 4)->GetGPUVirtualAddress();
    geometry.Triangles.VertexBuffer = {
        upload(device, renderDevice, meshVertices.data(), meshVertices.size() * 4)->GetGPUVirtualAddress(), 12};
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS bottom{};
    bottom.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
    bottom.NumDescs = 1;
    bottom.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    bottom.pGeometryDescs = &geometry;
    D3D12_RAYTRACING_INSTANCE_DESC instance{};
    std::memcpy(instance.Transform, o.transform.data(), sizeof instance.Transform);
    // Equals the object's position in `materials`, so a hit's instance ID can index that list.
    instance.InstanceID = i;
    // All mask bits are set, so any ray with a non-zero mask can hit the object.
    instance.InstanceMask = 0xFF;
    instance.AccelerationStructure = build(bottom);
    instances.push_back(instance);
  }
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS top{};
  top.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
  top.NumDescs = static_cast<UINT>(instances.size());
  top.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
  top.InstanceDescs = upload(device, renderDevice, instances.data(),
                             instances.size() * sizeof(D3D12_RAYTRACING_INSTANCE_DESC))->GetGPUVirtualAddress();
  device.top = build(top);
  device.materials = upload(device, renderDevice, materials.data(), materials.size() * sizeof(PathMaterial))
                         ->GetGPUVirtualAddress();
  device.vertices = upload(device, renderDevice, vertices.data(), vertices.size() * 4)->GetGPUVirtualAddress();
  device.indices = upload(device, renderDevice, indices.data(), indices.size() * 4)->GetGPUVirtualAddress();
  // Waiting here means the acceleration structures are finished before any trace can use them.
  commands.execute();
  commands.waitIdle();
}

// Records both passes for each listed device without submitting them here. The entries of
// `devices` index the per-device state and must be in range; `beauty` is indexed by the same
// numbers, not by position in the list.
void LeastSceneTracer::trace(const std::vector<int32_t>& devices, uint32_t width, uint32_t height,
                             int32_t sampleIndex, const std::vector<ID3D12Resource*>& beauty,
                             const kldx::GPULoadBalancer& balancer) {
  const uint64_t pixels = uint64_t{width} * height;
  std::array<UINT, kBeautyConstants> bands{width, height, 0, static_cast<UINT>(devices_.size())};
  // Devices the balancer doesn't know get a height of 0 and so own no rows when several devices
  // share the image.
  for (UINT d = 0; d < std::min<UINT>(kMaxBands, static_cast<UINT>(devices_.size())); ++d) {
    bands[4 + d] = static_cast<int>(d) < balancer.gpuCount() ? static_cast<UINT>(balancer.share(static_cast<int>(d))) : 0;
  }
  PathFrame frame = roomFrame(width, height, sampleIndex);
  for (const int32_t index : devices) {
    const auto d = static_cast<size_t>(index);
    Device& device = state_[d];
    kldx::RenderDevice& renderDevice = *devices_[d];
    // A device without a beauty output is left out altogether, so its sums don't advance either.
    if (d >= beauty.size() || !beauty[d]) continue;
    // Buffers are kept between calls and replaced only when the pixel count changes. At 800 by 600
    // that is 480000 pixels: 7680000 bytes of sums, four floats each, and 1920000 bytes of packed
    // colour.
    if (device.pixels != pixels) {
      device.sums = defaultBuffer(renderDevice, pixels * 16, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
      device.rgba = defaultBuffer(renderDevice, pixels * 4, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
      device.pixels = pixels;
    }
    kldx::CommandWrapper& commands = *renderDevice.directWrapper;
    ComPtr<ID3D12GraphicsCommandList4> list = kldx::getCommandList4(commands);
    list->SetComputeRootSignature(device.traceSignature.get());
    list->SetComputeRoot32BitConstants(0, sizeof(PathFrame) / 4, &frame, 0);
    list->SetComputeRootShaderResourceView(1, device.top);
    list->SetComputeRootShaderResourceView(2, device.materials);
    list->SetComputeRootShaderResourceView(3, device.vertices);
    list->SetComputeRootShaderResourceView(4, device.indices);
    list->SetComputeRootUnorderedAccessView(5, device.sums->GetGPUVirtualAddress());
    list->SetComputeRootUnorderedAccessView(6, device.rgba->GetGPUVirtualAddress());
    list->SetPipelineState1(device.pipeline.get());
    // A copy, because the stored description holds only the shader tables and the size belongs to
    // this call.
    D3D12_DISPATCH_RAYS_DESC rays = device.rays;
    // Every device traces the whole image; the bands only limit which rows the beauty pass writes.
    rays.Width = width;
    rays.Height = height;
    list->DispatchRays(&rays);
    // The beauty pass reads the sums next, so the ray dispatch must have finished writing them.
    commands.uavBarrier(device.sums);

    // The one constant that differs between devices; it tells the kernel which band is its own.
    bands[2] = static_cast<UINT>(d);
    // Switching to another root signature drops the earlier bindings, so everything the kernel
    // uses is bound anew.
    list->SetComputeRootSignature(device.beautySignature.get());
    list->SetComputeRoot32BitConstants(0, kBeautyConstants, bands.data(), 0);
    list->SetComputeRootUnorderedAccessView(1, beauty[d]->GetGPUVirtualAddress());
    list->SetComputeRootUnorderedAccessView(2, device.sums->GetGPUVirtualAddress());
    list->SetPipelineState(device.beautyPipeline.get());
    // Rounds up so that partial groups cover the edges: a width of 1915 gives 240 groups, or 1920
    // columns, and the kernel skips the last 5.
    list->Dispatch((width + 7) / 8, (height + 7) / 8, 1);
    commands.uavBarrier(beauty[d]);
  }
}

}  // namespace kldx_test
