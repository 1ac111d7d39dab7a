// The small constant records written before each frame and each one-off
// pass, and the colour look-up table.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/post/halton_jitter.h"
#include "kldx/scene/frame/scene_constants.h"
#include "kldx/scene/frame/scene_descriptors.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_file_settings.h"
#include "kldx/scene/records/scene_frame_state.h"
#include "kldx/scene/records/scene_timeline.h"
#include "kldx/services/scene_services.h"
#include "vendor/rtxdi.h"

namespace kldx {

namespace {

// Builds the small constant records on the CPU and copies them to the devices' GPU buffers, mostly
// through uploadConstants, which fills a CPU-side buffer and then issues the copy. The per-frame
// record lives in the shared frame state, where writePerFrameData fills it and writeRTXDIFrameData
// refreshes its camera. Dispatch constants start from getDefaultDispatchConstants, get the pass's
// own words and go out through writeDispatchConstants. fillCloudConstants uploads nothing: it
// fills a block inside a record the caller owns.
constexpr float kKmhToMs = 0.2777778f;

// Writes 32-bit values at byte offsets of a record.
template <size_t N>
class RecordWriter {
 public:
  // The extent is part of the type, but offsets are not checked against it: a caller must keep
  // offset + 4 within N.
  explicit RecordWriter(std::span<uint8_t, N> bytes) : bytes_(bytes) {}
  template <class T>
  void put(size_t offset, T value) {
    // Stops a bool or a double from being written at the wrong width, which is why flags are
    // passed as the integers 1 and 0.
    static_assert(sizeof(T) == 4);
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
  }

 private:
  std::span<uint8_t, N> bytes_;
};

}  // namespace

// The fill has to come before the copy, which takes what the CPU-side buffer holds.
void SceneConstants::uploadConstants(size_t device, const ComPtr<ID3D12Resource>& cpu,
                                     const ComPtr<ID3D12Resource>& gpu, const void* data, size_t bytes) {
  fillBuffer(cpu, data, bytes);
  parts_.devices.devices[device]->directWrapper->copyResource(gpu, cpu);
}

// Gathers the inputs, updates the shared record and uploads it whole. Index and jitter both come
// from the frame counter, so setFrameSlot has to advance it first if the frame is to get new ones.
void SceneConstants::writePerFrameData(float renderTime, bool firstDeviceOnly) {
  PerFrameInputs frame;
  frame.frameIndex = parts_.frameState.frameCounter;
  frame.renderTime = renderTime;
  const std::array<float, 2> jitter = getHaltonJitter(parts_.frameState.frameCounter);
  frame.jitter[0] = jitter[0];
  frame.jitter[1] = jitter[1];
  frame.metresPerUnit = parts_.settings.metresPerUnit;
  parts_.renderCamera->fillGPURecord(frame.camera);
  updatePerFrameData(parts_.frameState.perFrame, frame);
  const SceneLightCounts counts = parts_.lights ? parts_.lights->counts() : SceneLightCounts{};
  // The counts are set straight on the record, as PerFrameInputs is not given them here. Without
  // lights they are zero, which clears those of an earlier scene.
  parts_.frameState.perFrame.gpuLights = counts.gpuLights;
  parts_.frameState.perFrame.infiniteLights = counts.infiniteLights;
  parts_.frameState.perFrame.meshLights = counts.meshLights;
  parts_.frameState.perFrame.meshLightTriangles = counts.emissiveTriangles;
  parts_.frameState.perFrame.animationFrame = parts_.timeline.animationFrame;
  parts_.frameState.perFrame.animationTime = parts_.timeline.animationTime;
  for (size_t i = 0; i < constantDevices(firstDeviceOnly); ++i) {
    const ConstantBufferPair& pair = parts_.devices.deviceResources[i].perFrameData;
    uploadConstants(i, pair.cpu, pair.gpu, &parts_.frameState.perFrame, sizeof parts_.frameState.perFrame);
  }
}

// Writes the cloud and wind block at offsets relative to its own start. Bytes that no put covers,
// such as 28 to 31, stay zero.
void SceneConstants::fillCloudConstants(std::span<uint8_t, kCloudBlockSize> block, const CloudOptions& o) const {
  std::fill(block.begin(), block.end(), uint8_t{0});
  const SunState* sun = parts_.lights ? parts_.lights->sun() : nullptr;
  // Leaving here keeps the block all zero, including the enable flags at bytes 80 and 84.
  if (o.envUseTexture != 2 || !sun) return;
  RecordWriter<kCloudBlockSize> w(block);
  const auto t = static_cast<float>(sun->timeSeconds);
  const float c = std::cos(o.windAngle);
  const float s = std::sin(o.windAngle);
  // Wind drift is speed times time along the wind direction. At angle 0, 36 km/h is 10 m/s, so
  // after 60 seconds the x offset has grown by 600.
  w.put(0, c * kKmhToMs * t * o.windMagnitude + o.cloudOffsetX);
  w.put(4, s * kKmhToMs * t * o.windMagnitude + o.cloudOffsetY);
  // The phase depends on wind direction and time but not on wind speed. The option is scaled by
  // 0.01, so a cloudPhaseX of 50 adds 0.5.
  w.put(8, c * 4.166667e-5f * t + o.cloudPhaseX * 0.01f);
  w.put(12, s * 4.166667e-5f * t + o.cloudPhaseY * 0.01f);
  w.put(16, o.cloudStart);
  w.put(20, o.cloudRange);
  w.put(24, o.cloudStart + o.cloudRange);
  float direction[3] = {0, 0, 1};
  if (sun->hasSkyModel) std::memcpy(direction, sun->skyDirection, sizeof direction);
  const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  // Normalises the direction: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A zero vector is
  // stored as it is, which avoids a division by zero.
  for (size_t k = 0; k < 3; ++k) w.put(32 + 4 * k, length > 0.0f ? direction[k] / length : direction[k]);
  w.put(44, 1.0f);
  w.put(48, o.cloudDensity);
  w.put(52, o.cloudVariety);
  // Time of day in fractional hours: 14 hours 30 minutes gives 14.5.
  w.put(56, static_cast<float>(sun->hours) + static_cast<float>(sun->minutes) / 60.0f);
  w.put(60, o.cloudCirrusAmount);
  w.put(64, parts_.settings.photometricScale);
  w.put(68, parts_.settings.metresPerUnit);
  w.put(72, sun->intensity);
  w.put(76, o.cloudNumContrails);
  w.put(80, o.cloudEnable != 0 ? 1 : 0);
  w.put(84, o.cloudShadowEnable != 0 ? 1 : 0);
  w.put(88, parts_.topLevel && parts_.topLevel->offlineAnimation() ? 1 : 0);
  w.put(92, o.cloudImprovedShading != 0 ? 1 : 0);
}

// Words not set here stay zero for the caller to fill. The flag at byte 16 is read from the first
// device, yet the block is written alike to the devices it is sent to.
DispatchConstants SceneConstants::getDefaultDispatchConstants() const {
  DispatchConstants c;
  c.at(16) = parts_.devices.devices.empty() ? 0u : parts_.devices.devices[0]->nonIntel;
  c.at(44) = parts_.topLevel ? parts_.topLevel->contentFlag(0) : 0u;
  c.at(48) = parts_.topLevel ? parts_.topLevel->contentFlag(1) : 0u;
  c.at(52) = parts_.frameState.decalsPresent ? 1u : 0u;
  return c;
}

void SceneConstants::writeDispatchConstants(const DispatchConstants& constants, bool firstDeviceOnly) {
  for (size_t i = 0; i < constantDevices(firstDeviceOnly); ++i) {
    const SceneDeviceResources& r = parts_.devices.deviceResources[i];
    // Goes through the auxiliary CPU buffer, so the contents of controlDataCpu survive for
    // copyDispatchConstants. Both target the same GPU buffer, and the later copy wins.
    uploadConstants(i, r.controlDataCpuAux, r.controlDataGpu, constants.words.data(), DispatchConstants::kSize);
  }
}

void SceneConstants::copyDispatchConstants(bool firstDeviceOnly) {
  for (size_t i = 0; i < constantDevices(firstDeviceOnly); ++i) {
    parts_.devices.devices[i]->directWrapper->copyResource(parts_.devices.deviceResources[i].controlDataGpu,
                                                   parts_.devices.deviceResources[i].controlDataCpu);
  }
}

void SceneConstants::writeFrameConstants(std::span<const uint32_t> words) {
  for (size_t i = 0; i < parts_.devices.devices.size(); ++i) {
    const ConstantBufferPair& pair = parts_.devices.deviceResources[i].imageOptions;
    uploadConstants(i, pair.cpu, pair.gpu, words.data(), words.size_bytes());
  }
}

void SceneConstants::writeCollisionData(std::span<const uint8_t, 112> record) {
  for (size_t i = 0; i < parts_.devices.devices.size(); ++i) {
    const ConstantBufferPair& pair = parts_.devices.deviceResources[i].collisionData;
    uploadConstants(i, pair.cpu, pair.gpu, record.data(), record.size());
  }
}

void SceneConstants::writeDebugData(std::span<const uint8_t, 96> record) {
  for (size_t i = 0; i < parts_.devices.devices.size(); ++i) {
    const ConstantBufferPair& pair = parts_.devices.deviceResources[i].debugData;
    uploadConstants(i, pair.cpu, pair.gpu, record.data(), record.size());
  }
}

void SceneConstants::writeRTXDIFrameData(const RtxdiSettings& settings, const RtxdiSampleState& sample) {
  std::array<uint8_t, kRtxdiFrameDataSize> record{};
  const SceneLightCounts counts = parts_.lights ? parts_.lights->counts() : SceneLightCounts{};
  // gpuLights includes the infinite lights, so they are taken off: 1000 triangles, 12 lights and 2
  // infinite ones leave 1010. The sum is done in 64 bits so that it cannot overflow.
  const int64_t localLights = int64_t{counts.emissiveTriangles} + counts.gpuLights - counts.infiniteLights;
  if (descriptors_.rtxdiContext) {
    rtxdi::FrameParameters frame;
    frame.frameIndex = static_cast<uint32_t>(parts_.frameState.frameCounter);
    frame.infiniteLights = static_cast<uint32_t>(counts.infiniteLights);
    frame.localLights = static_cast<uint32_t>(std::max<int64_t>(0, localLights));
    // 0.01 metres per unit gives 100; the setting must not be 0.
    frame.inverseMetresPerUnit = 1.0f / parts_.settings.metresPerUnit;
    // Refreshes the camera in the shared record, so the position is current even if
    // writePerFrameData has not run for this frame.
    parts_.renderCamera->fillGPURecord(parts_.frameState.perFrame.camera);
    std::memcpy(frame.cameraPosition, parts_.frameState.perFrame.camera.position, sizeof frame.cameraPosition);
    // Goes in before the single values below, which win wherever the two overlap.
    descriptors_.rtxdiContext->fillRuntimeParameters(
        frame, std::span<uint8_t, rtxdi::kRuntimeParametersSize>(record.data(), rtxdi::kRuntimeParametersSize));
  }
  // Reuse needs a single device, a mode other than 0 and a frame counter past 0. Mode 1 also
  // limits it to sample 0: at sample 3, mode 1 turns it off and mode 2 keeps it on.
  const bool temporalReuse = parts_.devices.devices.size() == 1 && settings.mode != 0 &&
                             (settings.mode == 2 || sample.sampleIndex == 0) && parts_.frameState.frameCounter != 0;
  // The first frame after a reset has no reservoirs to reuse.
  const ReservoirChoice choice = descriptors_.rtxdiFrameMarker.next(temporalReuse);
  RecordWriter<kRtxdiFrameDataSize> w(record);
  // Tests the marker's answer, not the request above, because the marker can refuse reuse after a
  // reset.
  w.put(80, choice.temporalReuse ? settings.temporalReuse : 0);
  w.put(1360, choice.temporalReuse ? 1 : 0);
  w.put(1364, 2);
  w.put(1368, rtxdiInitialLightSamples(localLights));
  w.put(1372, settings.passThrough);
  w.put(1376, 1);
  w.put(1380, choice.slot);
  w.put(1384, choice.slotIsZero ? 1 : 0);
  w.put(1388, 0);
  w.put(1392, parts_.frameState.frameCounter);
  w.put(1396, 8);
  w.put(1400, 10);
  w.put(1404, 32);
  w.put(1408, 0.1f);
  w.put(1412, 0.5f);
  // Blending is flagged for the first sample only; later samples of the frame write 0.
  w.put(1416, sample.sampleIndex == 0 && sample.temporalBlend ? 1 : 0);
  w.put(1420, 0);
  w.put(1424, 0);
  w.put(1428, 1);
  w.put(1432, 1);
  w.put(1436, 0);
  w.put(1444, 0);
  w.put(1452, 8);
  for (size_t i = 0; i < parts_.devices.devices.size(); ++i) {
    const ConstantBufferPair& pair = parts_.devices.deviceResources[i].rtxdiPerFrameData;
    uploadConstants(i, pair.cpu, pair.gpu, record.data(), record.size());
  }
}

void SceneConstants::writeRenderConstants(std::span<const uint32_t> render) {
  // Checks both lists and each buffer pair, so a device whose resources are not there yet is
  // passed over.
  for (size_t i = 0; i < parts_.devices.deviceResources.size() && i < parts_.devices.devices.size(); ++i) {
    const ConstantBufferPair& pair = parts_.devices.deviceResources[i].options;
    if (pair.cpu && pair.gpu) uploadConstants(i, pair.cpu, pair.gpu, render.data(), render.size_bytes());
  }
}

// Keeps its own copy of the table and uploads from that copy to each device. Heap slot 83 is not
// rewritten here; writeFixedViews takes up the table at the next fill.
void SceneConstants::setLookUpTable(std::span<const float> rgb) {
  lutChanged = true;
  lutData.assign(rgb.begin(), rgb.end());
  for (size_t i = 0; i < parts_.devices.devices.size(); ++i)
    uploadSceneColourLut(parts_.devices.deviceResources[i], *parts_.devices.devices[i], lutData);
}

void SceneConstants::clearLookUpTable() {
  lutChanged = true;
  lutData.clear();
  // The empty table keeps the stride of 12, three floats per entry, so its view does not fall back
  // to the default of 4.
  for (SceneDeviceResources& r : parts_.devices.deviceResources) r.lutData = GpuTable{{}, 0, 12};
}

size_t SceneConstants::constantDevices(bool firstDeviceOnly) const {
  // With no devices the result is 0 even when one is asked for, so the upload loops do not run.
  return firstDeviceOnly ? std::min<size_t>(1, parts_.devices.devices.size()) : parts_.devices.devices.size();
}

}  // namespace kldx
