// The tessellation prepass and the two displacement passes of one
// bottom-level structure, on every device.
#include <cstring>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/scene/frame/scene_constants.h"
#include "kldx/accel/geometry_preparation.h"
#include "kldx/scene/loading/scene_batches.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/services/scene_services.h"
#include "kldx/scene/frame/scene_descriptors.h"
#include "kldx/scene/frame/scene_ray_dispatch.h"

namespace kldx {

namespace {

// The per-frame record the displacement passes read: its current camera
// zeroed but for the diagonals of the two matrices stored at 48 and 112.
PerFrameData neutralPerFrame(const PerFrameData& frame) {
  // Works on a copy, so the scene's own frame record keeps its camera.
  PerFrameData neutral = frame;
  auto* bytes = reinterpret_cast<uint8_t*>(&neutral);
  std::memset(bytes + offsetof(PerFrameData, camera), 0, sizeof(CameraRecord));
  constexpr float kOne = 1.0f;
  // Steps of 20 bytes move one row of four floats down and one float across: 48, 68, 88 for the
  // first matrix, and the same 64 bytes further on for the second. Three diagonal elements are set
  // in each.
  for (size_t offset : {48, 68, 88, 112, 132, 152}) std::memcpy(bytes + offset, &kOne, sizeof kOne);
  return neutral;
}

// The per-frame record the prepass of one geometry reads: the tessellation
// view in place of the camera.
PerFrameData measuringPerFrame(const PerFrameData& frame, const gpu::shaders::TessellationView& view) {
  static_assert(gpu::shaders::kTessellationViewOffset == offsetof(PerFrameData, camera));
  static_assert(sizeof view <= sizeof(CameraRecord));
  PerFrameData measuring = frame;
  auto* bytes = reinterpret_cast<uint8_t*>(&measuring);
  // Cleared first because the view may be smaller than the camera record; otherwise old camera
  // bytes would remain behind it.
  std::memset(bytes + offsetof(PerFrameData, camera), 0, sizeof(CameraRecord));
  std::memcpy(bytes + offsetof(PerFrameData, camera), &view, sizeof view);
  return measuring;
}

}  // namespace

// Runs a measuring ray pass for each geometry, gathers the outcome in one set of tables and
// applies them to the whole structure. The result tells displaceGeometry whether to displace it:
// true needs a negative level on the first geometry and a tessellation change on at least one. A
// null structure or one without geometries gives false.
bool SceneBatches::runDisplacementPrepass(BLASWrapper* structure, bool force) {
  StructurePreparation* prep = scene_.hubData.structures;
  if (!structure || !prep) return false;
  StructurePreparation& p = *prep;
  TessellationTables tables;
  const int32_t geometries = p.geometryCount(*structure);
  // Measured from the render camera as the displacement update list
  // measures it.
  const KUtils::Vector eye = scene_.renderCam ? scene_.renderCam->transform.offset : KUtils::Vector{};
  // Field of view divided by image width: an angle of 1.0 over 2000 pixels gives 0.0005. No camera
  // or a width of 0 gives 0 and avoids the division.
  const float anglePerPixel =
      scene_.renderCam && scene_.renderCam->renderWidth > 0
          ? scene_.renderCam->getEffectiveFov() / static_cast<float>(scene_.renderCam->renderWidth)
          : 0.0f;
  for (int32_t j = 0; j < geometries; ++j) {
    // The constants below go to the same buffers for each geometry, so the devices must be done
    // with the previous one before these are overwritten.
    scene_.gpu.waitIdleAllDevices();
    // Once per structure; later geometries build their measuring record from the same frame data.
    if (j == 0) {
      scene_.constants.writePerFrameData(0.0f, false);
      // The prepass measures from where the camera was last frame.
      scene_.frame.perFrame.camera = scene_.frame.perFrame.previousCamera;
    }
    const PerFrameData measuring =
        measuringPerFrame(scene_.frame.perFrame, p.tessellationView(*structure, j, eye, anglePerPixel));
    DispatchDesc desc;
    DispatchConstants constants = scene_.constants.getDefaultDispatchConstants();
    // Word 12 carries the shading graph manager's slot figure, so that manager must exist before
    // displacement runs.
    constants.at(12) = static_cast<uint32_t>(scene_.hubData.shadingGraphManager->slotsPerThreadTimes32());
    DisplacementPassData data;
    p.getDisplacementPassData(*structure, j, data);
    std::vector<int32_t> rows;
    std::vector<ComPtr<ID3D12Resource>> outputs;
    bool failed = false;
    for (size_t i = 0; i < scene_.gpu.devices.size(); ++i) {
      const auto device = static_cast<int32_t>(i);
      desc.devices.push_back(device);
      rows.push_back(static_cast<int32_t>(data.at(DisplacementPassData::kTriangles)));
      // The thread count differs between devices, so it is replaced in the shared record before
      // each upload.
      data.at(DisplacementPassData::kThreadCount) = static_cast<uint32_t>(scene_.gpu.devices[i]->persistentThreadCount);
      // Added before it is tested, which keeps the index in this list equal to the device index
      // even when creation failed.
      outputs.push_back(p.createDisplacementPrepassBuffer(*structure, device));
      if (!outputs.back() || scene_.descriptors.writeGeometryDescriptors(1, &p.views(*structure), j, device) == 0) {
        failed = true;
        continue;
      }
      const SceneDeviceResources& r = scene_.gpu.deviceResources[i];
      scene_.constants.uploadConstants(i, r.controlDataCpuAux, r.controlDataGpu, constants.words.data(),
                                       DispatchConstants::kSize);
      scene_.constants.uploadConstants(i, r.displaceParams.cpu, r.displaceParams.gpu, &data, sizeof data);
      scene_.constants.uploadConstants(i, r.perFrameData.cpu, r.perFrameData.gpu, &measuring, sizeof measuring);
    }
    // One dispatch serves all devices in the description, so a failure on one of them skips the
    // pass on all.
    if (!failed) {
      scene_.rayDispatch.dispatchRays(desc, kRayGenDisplaceMeshPrepass, false, rows);
      for (size_t i = 0; i < scene_.gpu.devices.size(); ++i) {
        // The barrier makes the rays' writes visible to later GPU reads of the buffer; the
        // recorded list is then submitted.
        scene_.gpu.devices[i]->directWrapper->uavBarrier(outputs[i]);
        scene_.gpu.devices[i]->directWrapper->execute();
      }
    }
    p.updatePerTriangleTessellation(*structure, j, tables);
  }
  // Applied after the loop, when the tables hold the measurements of all geometries of the
  // structure.
  p.applyTessellationTables(*structure, force, tables);
  if (geometries == 0 || p.tessellationLevel(*structure, 0) >= 0) return false;
  for (int32_t j = 0; j < geometries; ++j) {
    if (p.tessellationChanged(*structure, j)) return true;
  }
  return false;
}

// Displaces the geometries one after another with two ray passes each, the second working on the
// output buffers of the first. The triangle counts are added to the caller's totals, so these must
// be initialized by the caller and can run over several structures.
void SceneBatches::runDisplacement(BLASWrapper* structure, uint64_t& baseTriangles, uint64_t& producedTriangles) {
  StructurePreparation* prep = scene_.hubData.structures;
  if (!structure || !prep) return;
  StructurePreparation& p = *prep;
  const int32_t geometries = p.geometryCount(*structure);
  // One neutral record serves all geometries, so the displaced shape does not depend on the
  // current camera record.
  const PerFrameData neutral = neutralPerFrame(scene_.frame.perFrame);
  for (int32_t j = 0; j < geometries; ++j) {
    scene_.gpu.waitIdleAllDevices();
    // The buffers belong to the structure as a whole and are allocated with its first geometry. If
    // that fails, the structure is left before anything is counted or dispatched.
    if (j == 0 && !p.allocateDisplacementBuffers(*structure)) {
      logError("Failed to allocate one or more displacement buffers for mesh %s", p.name(*structure));
      return;
    }
    DispatchDesc desc;
    DispatchConstants constants = scene_.constants.getDefaultDispatchConstants();
    constants.at(12) = static_cast<uint32_t>(scene_.hubData.shadingGraphManager->slotsPerThreadTimes32());
    DisplacementPassData data;
    p.getDisplacementPassData(*structure, j, data);
    std::vector<int32_t> rows;
    std::vector<std::array<ComPtr<ID3D12Resource>, 3>> outputs;
    for (size_t i = 0; i < scene_.gpu.devices.size(); ++i) {
      const auto device = static_cast<int32_t>(i);
      desc.devices.push_back(device);
      const uint32_t triangles = data.at(DisplacementPassData::kTriangles);
      rows.push_back(static_cast<int32_t>(triangles));
      data.at(DisplacementPassData::kThreadCount) = static_cast<uint32_t>(scene_.gpu.devices[i]->persistentThreadCount);
      if (i == 0) {
        // Counted once per geometry, whatever the number of devices.
        scene_.gpu.waitIdleAllDevices();
        baseTriangles += triangles;
        const uint64_t level = data.at(DisplacementPassData::kLevel);
        // A nonzero level splits each triangle into its square: level 4 on 100 triangles gives
        // 1600. Level 0 has no single factor, so the preparation is asked for the count. The level
        // is held in 64 bits so that the product is too.
        producedTriangles += level != 0 ? level * level * triangles : p.producedTriangles(*structure, j);
      }
      outputs.push_back(p.displacementOutputBuffers(*structure, device));
      if (scene_.descriptors.writeGeometryDescriptors(0, &p.views(*structure), j, device) == 0) return;
      const SceneDeviceResources& r = scene_.gpu.deviceResources[i];
      scene_.constants.uploadConstants(i, r.controlDataCpuAux, r.controlDataGpu, constants.words.data(),
                                       DispatchConstants::kSize);
      scene_.constants.uploadConstants(i, r.displaceParams.cpu, r.displaceParams.gpu, &data, sizeof data);
      scene_.constants.uploadConstants(i, r.perFrameData.cpu, r.perFrameData.gpu, &neutral, sizeof neutral);
    }
    scene_.rayDispatch.dispatchRays(desc, kRayGenDisplaceMesh, false, rows);
    for (size_t i = 0; i < scene_.gpu.devices.size(); ++i) {
      // The second pass must see the finished writes of the first, hence a barrier on each output
      // between them. Some of the three may be null.
      for (const ComPtr<ID3D12Resource>& output : outputs[i]) {
        if (output) scene_.gpu.devices[i]->directWrapper->uavBarrier(output);
      }
    }
    // Reuses the description, row counts and uploaded constants of the first pass; only the ray
    // generation entry differs.
    scene_.rayDispatch.dispatchRays(desc, kRayGenDisplaceMeshPass2, false, rows);
    const bool last = j + 1 == geometries;
    for (size_t i = 0; i < scene_.gpu.devices.size(); ++i) {
      CommandWrapper& wrapper = *scene_.gpu.devices[i]->directWrapper;
      for (const ComPtr<ID3D12Resource>& output : outputs[i]) {
        if (!output) continue;
        // The outputs are fetched per structure and device, not per geometry, so they stay
        // writable until the last geometry is done. Making them readable sooner would leave the
        // next geometry's dispatch writing to a buffer in the wrong state.
        if (last) {
          wrapper.transition(output, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                             D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
        } else {
          wrapper.uavBarrier(output);
        }
      }
      // Submitted once per geometry, so the idle wait at the top of the next turn covers this work
      // before the constants are overwritten.
      wrapper.execute();
    }
  }
}

}  // namespace kldx
