// The per-device preparation after a light list update, run by the render
// core's frame work before it presamples lights: the triangle pass writes
// each mesh-light triangle's world-space record, reading the mesh lights'
// geometries through their descriptors behind the texture views; the power
// pass writes one texel per local light and per triangle light into the
// list's power map, which the device's mip generator then reduces level by
// level for presampling to descend. The work is submitted at once: the
// frame may still rebuild the heap it reads.
#include "scene_light_preparation.h"

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/d3d12_texture.h"
#include "kldx/d3d/generate_mips_pass.h"
#include "kldx/d3d/render_device.h"
#include "kldx/scene/frame/scene_health.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/records/scene_descriptor_heaps.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/services/scene_services.h"

namespace kldx {
namespace {

// Texels the power pass's group of 64 threads writes.
constexpr uint64_t kPowerTexelsPerGroup = 64;

void recordTrianglePass(RenderDevice& record, const SceneDeviceData& data, UINT64 firstGeometryView,
                        int64_t geometries, int32_t triangles, ID3D12Resource* triangleLights) {
  const ComputeShaderPass& pass = record.passes[DevicePass::PrepareTriangleLights];
  if (!pass.pipelineState() || !pass.rootSignature()) return;
  CommandWrapper& wrapper = *record.directWrapper;
  ID3D12GraphicsCommandList* list = wrapper.list();
  list->SetPipelineState(pass.pipelineState().get());
  list->SetComputeRootSignature(pass.rootSignature().get());
  ID3D12DescriptorHeap* heaps[] = {data.sceneHeap.get(), data.samplerHeap.get()};
  list->SetDescriptorHeaps(2, heaps);
  const D3D12_GPU_DESCRIPTOR_HANDLE start = data.sceneHeap->GetGPUDescriptorHandleForHeapStart();
  list->SetComputeRootDescriptorTable(0, start);
  list->SetComputeRootDescriptorTable(1, data.samplerHeap->GetGPUDescriptorHandleForHeapStart());
  // The mesh lights' constants, vertices and triangles: three blocks of one
  // view per geometry.
  const UINT64 increment =
      record.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  for (UINT table = 0; table < 3; ++table) {
    const UINT64 at = (firstGeometryView + static_cast<UINT64>(geometries) * table) * increment;
    list->SetComputeRootDescriptorTable(2 + table, D3D12_GPU_DESCRIPTOR_HANDLE{start.ptr + at});
  }
  list->Dispatch(static_cast<UINT>(triangles), 1, 1);
  // The light shaders and the power pass read the records from now on; the
  // next light update makes a new buffer.
  wrapper.transition(ComPtr<ID3D12Resource>(triangleLights), D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                     D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
}

// The power pass over `texels` entries, then the map's mip chain: each
// level's texel the mean of the four below it, so presampling can pick a
// light by descending from the top. Every level is read as a shader
// resource from then on (the next light update makes a new map).
void fillPowerMap(RenderDevice& record, const SceneDeviceData& data, const LightListDevice& list,
                  uint64_t texels, GenerateMipsPassInstance* mips) {
  ComputeShaderPass& pass = record.passes[DevicePass::RtxdiPrepareLights];
  if (!pass.pipelineState()) return;
  // The pass submits its dispatch; what the triangle pass recorded goes
  // first on the same queue.
  pass.dispatch(data.sceneHeap.get(), data.samplerHeap.get(),
                static_cast<UINT>((texels + kPowerTexelsPerGroup - 1) / kPowerTexelsPerGroup), 1);
  CommandWrapper& wrapper = *record.directWrapper;
  constexpr auto kWritten = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
  constexpr auto kRead = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
  const UINT levels = list.powerMap->GetDesc().MipLevels;
  if (levels < 2 || !mips || !record.passes.mips.pipelineState()) {
    wrapper.transition(list.powerMap, kWritten, kRead);
    return;
  }
  // The chain reads the filled level while it writes the ones below.
  wrapper.uavBarrier(list.powerMap);
  wrapper.transition(list.powerMap, kWritten, kRead, 0);
  D3D12Texture map;
  map.resource = list.powerMap;
  map.kind = D3D12Texture::kTexture2D;
  map.format = DXGI_FORMAT_R32_FLOAT;
  map.width = static_cast<int32_t>(list.powerMapWidth);
  map.height = static_cast<int32_t>(list.powerMapHeight);
  map.channels = 1;
  mips->generate(wrapper, map, nullptr, 0, 1.0f, 0, nullptr);
  for (UINT level = 1; level < levels; ++level) wrapper.transition(list.powerMap, kWritten, kRead, level);
}

}  // namespace

SceneLightPreparation::SceneLightPreparation(const SceneFrameParts& parts) : parts_(parts) {}

SceneLightPreparation::~SceneLightPreparation() = default;

void SceneLightPreparation::prepareGPULights(int32_t device, bool buildPowerMap) {
  SceneLightSet* own = dynamic_cast<SceneLightSet*>(parts_.lights.get());
  if (!own || !parts_.health.usable() || !parts_.topLevel || !parts_.hub.textureManager) return;
  const auto index = static_cast<size_t>(device);
  if (index >= parts_.devices.deviceData.size()) return;
  SceneDeviceData& data = parts_.devices.deviceData[index];
  if (!data.sceneHeap || !data.samplerHeap) return;
  RenderDevice& record = *parts_.devices.devices[index];
  const LightListDevice& list = own->list().device(device);
  const SceneLightCounts counts = own->counts();
  bool recorded = false;
  if (own->takePreparation()) {
    data.powerMapDue = true;
    const int64_t geometries = parts_.topLevel->meshLightGeometryCount();
    ID3D12Resource* triangleLights = list.buffers.triangleLights.buffer.getResource().get();
    if (counts.emissiveTriangles > 0 && geometries > 0 && triangleLights) {
      const auto first = static_cast<UINT64>(sceneGeometryTablesOffset(parts_.hub.textureManager->highestSlot()));
      recordTrianglePass(record, data, first, geometries, counts.emissiveTriangles, triangleLights);
      recorded = true;
    }
  }
  // A power map left due by frames that did not presample is filled by the
  // first that does, so presampling never draws from an unfilled map.
  if (buildPowerMap && data.powerMapDue && list.powerMap) {
    const uint64_t local = counts.gpuLights > counts.infiniteLights
                               ? static_cast<uint64_t>(counts.gpuLights - counts.infiniteLights)
                               : 0;
    fillPowerMap(record, data, list, local + static_cast<uint64_t>(counts.emissiveTriangles),
                 index < mipGenerators.size() ? mipGenerators[index].get() : nullptr);
    data.powerMapDue = false;
    recorded = true;
  }
  if (!recorded) return;
  record.directWrapper->execute();
  record.directWrapper->waitIdle();
}

}  // namespace kldx
