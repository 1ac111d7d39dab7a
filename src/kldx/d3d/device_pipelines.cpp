/*
 * Creates the root signatures, ray-tracing pipelines and compute passes of every device record.
 * The constructor runs first, on one thread: it registers the kernels and fills the records' scene
 * signatures. createAll then builds each record's pipelines, in turn or with one worker per
 * record, and a ComError caught on the way ends up in that record's entry of `failures`. Workers
 * share the pipeline table and node types but each fills its own record.
 */
#include "device_pipelines.h"

#include <string>

#include "gpu/device_pass_kernels.h"
#include "gpu/kernels.h"
#include "gpu/geometry/subdivision_kernel.h"
#include "kldx/d3d/com/com_helpers.h"
#include "device_passes.h"
#include "pass_root_signatures.h"
#include "raytracing_pipeline.h"
#include "render_device.h"
#include "kldx/render_log.h"
#include "scene_root_signatures.h"

namespace kldx {

namespace {

// The first two kinds name signatures stored in the device record; the last two are created while
// its pipelines are built.
enum class PassSignature { SceneGlobal, SceneMeshLights, Subdivision, SkyBake };

struct GenericPass {
  DevicePass pass;
  PassSignature signature;
};

// Creation order; the mip pass follows "Sky Bake" and the wind pass comes
// before the light-resampling passes.
constexpr GenericPass kBeforeMips[] = {
    {DevicePass::PathSpaceAdvance, PassSignature::SceneGlobal},
    {DevicePass::PathSpaceClear, PassSignature::SceneGlobal},
    {DevicePass::PathSpacePack, PassSignature::SceneGlobal},
    {DevicePass::PathSpaceUnpack, PassSignature::SceneGlobal},
    {DevicePass::UpdateNoiseLevel, PassSignature::SceneGlobal},
    {DevicePass::ClearCounters, PassSignature::SceneGlobal},
    {DevicePass::UpdateMovingInstances, PassSignature::SceneGlobal},
    {DevicePass::ResetMinMip, PassSignature::SceneGlobal},
    {DevicePass::PrepareTriangleLights, PassSignature::SceneMeshLights},
    {DevicePass::Subdivision, PassSignature::Subdivision},
    {DevicePass::SkyBake, PassSignature::SkyBake},
};
constexpr GenericPass kAfterWind[] = {
    {DevicePass::RtxdiPrepareLights, PassSignature::SceneGlobal},
    {DevicePass::RtxdiPresampleLights, PassSignature::SceneGlobal},
    {DevicePass::RtxdiPresampleRegir, PassSignature::SceneGlobal},
};

// Indices into a record's rootSignatures.
constexpr int kGlobal = 0;
constexpr int kLocal = 1;
constexpr int kMeshLights = 2;

// Masks 0 and 1 both mean the first node; 2, 4 and so on are further nodes of a linked device.
bool isFirstNode(uint32_t nodeMask) { return nodeMask <= 1; }

}  // namespace

CreatePipelineMT::CreatePipelineMT(RayTracingPipelineTable& pipelineTable_, const std::vector<RenderDevice*>& devices_,
                                   const NodeTypeCallables& nodeTypes_)
    : failures(devices_.size(), S_OK), pipelineTable(pipelineTable_), devices(devices_), nodeTypes(nodeTypes_) {
  // Registered before any pass is initialised, since the passes refer to their kernels by name.
  gpu::shaders::registerSubdivisionKernel();
  gpu::shaders::registerDevicePassKernels();
  for (size_t i = 0; i < devices.size(); ++i) {
    RenderDevice& record = *devices[i];
    if (i > 0) {
      const RenderDevice& previous = *devices[i - 1];
      // Further nodes of one device reuse its signatures. This works when its records are adjacent
      // with rising masks: for 1, 2, 4 the second copies from the first and the third from the
      // second. Otherwise the record gets signatures of its own.
      if (isSameCOMObject(previous.device.get(), record.device.get()) && previous.nodeMask < record.nodeMask) {
        for (int s = 0; s < 3; ++s) record.rootSignatures[s] = previous.rootSignatures[s];
        continue;
      }
    }
    record.rootSignatures[kGlobal] = createSceneGlobalRootSignature(record.device);
    record.rootSignatures[kLocal] = createSceneGeometryLocalRootSignature(record.device);
    record.rootSignatures[kMeshLights] = createSceneMeshLightGlobalRootSignature(record.device);
  }
}

int32_t CreatePipelineMT::run(std::atomic<int32_t>* stop, std::atomic<int32_t>* progress, uint32_t threadIndex,
                              int32_t) {
  return createDevicePipelines(stop, progress, threadIndex);
}

int32_t CreatePipelineMT::createDevicePipelines(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t index) {
  // The thread index is the record index; an index out of range throws here, outside the try
  // block.
  RenderDevice& record = *devices.at(index);
  try {
    // The ray-tracing pipeline is made once per device, by its first node's record; the compute
    // passes below are made for each node.
    if (isFirstNode(record.nodeMask)) {
      pipelineTable.createDevicePipeline(static_cast<int32_t>(index), record.device, record.rootSignatures[kGlobal],
                                         record.rootSignatures[kLocal], nodeTypes);
    }
    // These two are local, yet outlive this call where needed: a generic pass keeps its own
    // reference to its signature.
    const ComPtr<ID3D12RootSignature> subdivision = createSubdivRootSig(record.device);
    const ComPtr<ID3D12RootSignature> skyBake = createSkyBakeRootSig(record.device);
    // The explicit return type hands out a reference; a deduced one would copy the pointer.
    const auto signatureOf = [&](PassSignature which) -> const ComPtr<ID3D12RootSignature>& {
      switch (which) {
        case PassSignature::SceneGlobal: return record.rootSignatures[kGlobal];
        case PassSignature::SceneMeshLights: return record.rootSignatures[kMeshLights];
        case PassSignature::Subdivision: return subdivision;
        case PassSignature::SkyBake: break;
      }
      return skyBake;
    };
    CommandWrapper* wrapper = record.directWrapper.get();
    const auto initAll = [&](const auto& passes) {
      for (const GenericPass& p : passes) {
        const char* name = devicePassName(p.pass);
        // The token stands in as the shader's bytes. It is a local string, which suffices because
        // init uses the bytes while creating the pipeline and does not store them.
        const std::string shader = gpu::kernelToken(name);
        record.passes[p.pass].init(wrapper, signatureOf(p.signature), shader.data(), shader.size(), name);
      }
    };
    initAll(kBeforeMips);
    record.passes.mips.init(&record);
    record.passes.wind.init(wrapper, nullptr, nullptr, 0, "Wind Animate Vertices");
    initAll(kAfterWind);
  } catch (const ComError& error) {
    // Each worker writes its own element, so no lock is needed. The return value is 0 even after a
    // failure, so callers must look at `failures`. A generic pass whose pipeline state cannot be
    // created does not throw: it is reported, left empty and not entered here.
    failures[index] = error.Error();
    logError("Creating the pipelines of device %u failed (0x%08X).", index, static_cast<unsigned>(error.Error()));
  }
  return 0;
}

void CreatePipelineMT::createAll(KUtils::ThreadManager* pool) {
  // Without a pool the job would run once, as thread 0 of 1: each record
  // takes its turn here instead.
  if (devices.size() == 1 || !pool) {
    for (uint32_t i = 0; i < devices.size(); ++i) createDevicePipelines(nullptr, nullptr, i);
    return;
  }
  // One thread per record, so that thread indices 0 to size − 1 cover each record once.
  KUtils::runMultiThreaded(this, pool, static_cast<int32_t>(devices.size()), nullptr, 0);
}

}  // namespace kldx
