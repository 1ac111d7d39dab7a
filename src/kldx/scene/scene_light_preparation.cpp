// The per-device preparation after a light list update: the triangle pass
// writes each mesh-light triangle's world-space record, reading the mesh
// lights' geometries through their descriptors behind the texture views,
// and is submitted at once.
#include "kldx/accel/tlas_wrapper.h"
#include "kldx/command_wrapper.h"
#include "kldx/render_device.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_descriptor_heaps.h"
#include "kldx/scene/scene_light_set.h"

namespace kldx {

void Scene::prepareGPULights(int32_t device) {
  SceneLightSet* own = ownLights();
  if (!own || !own->takePreparation() || sceneState != kUsable || !mainTLAS || !hubData.textureManager) return;
  const auto index = static_cast<size_t>(device);
  const SceneLightBuffers& buffers = own->buffers(device);
  const int32_t triangles = own->counts().emissiveTriangles;
  const int64_t geometries = mainTLAS->meshLightGeometryCount();
  if (triangles <= 0 || geometries <= 0 || !buffers.triangleLights.buffer) return;
  RenderDevice& record = *devices[index];
  const DeviceData& data = deviceData[index];
  const ComputeShaderPass& pass = record.passes[DevicePass::PrepareTriangleLights];
  if (!pass.pipelineState() || !pass.rootSignature() || !data.sceneHeap || !data.samplerHeap) return;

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
  const UINT64 first = static_cast<UINT64>(sceneGeometryTablesOffset(hubData.textureManager->highestSlot()));
  for (UINT table = 0; table < 3; ++table) {
    const UINT64 at = (first + static_cast<UINT64>(geometries) * table) * increment;
    list->SetComputeRootDescriptorTable(2 + table, D3D12_GPU_DESCRIPTOR_HANDLE{start.ptr + at});
  }
  list->Dispatch(static_cast<UINT>(triangles), 1, 1);
  wrapper.uavBarrier(buffers.triangleLights.buffer.getResource());
  // Submitted at once: the frame may still rebuild the heap it reads.
  wrapper.execute();
  wrapper.waitIdle();
}

}  // namespace kldx
