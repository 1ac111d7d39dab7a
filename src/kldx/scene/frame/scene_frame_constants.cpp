// Animation time and the small constant records written before each frame
// and each one-off pass, and the colour look-up table.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "kldx/post/halton_jitter.h"
#include "kldx/scene/scene.h"
#include "vendor/rtxdi.h"

namespace kldx {

namespace {

constexpr float kKmhToMs = 0.2777778f;

// Writes 32-bit values at byte offsets of a record.
template <size_t N>
class RecordWriter {
 public:
  explicit RecordWriter(std::span<uint8_t, N> bytes) : bytes_(bytes) {}
  template <class T>
  void put(size_t offset, T value) {
    static_assert(sizeof(T) == 4);
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
  }

 private:
  std::span<uint8_t, N> bytes_;
};

}  // namespace

void SceneConstants::uploadConstants(size_t device, const ComPtr<ID3D12Resource>& cpu,
                                     const ComPtr<ID3D12Resource>& gpu, const void* data, size_t bytes) {
  fillBuffer(cpu, data, bytes);
  scene_.devices[device]->directWrapper->copyResource(gpu, cpu);
}

uint32_t Scene::setAnimationTime(double time, uint32_t mask) {
  if (animation.evaluate(time, mask, &animationTargets)) animatedValuesChanged = true;
  if (CameraEx* active = activeCamera(); active && active->changed) {
    active->syncFovAndFocalLength();
    syncRenderCamera();
    active->changed = false;
  }
  currentTime = time;
  if (mask == 1) return 0;
  const auto single = static_cast<float>(time);
  if (single == animationTime) return 0;
  animationTime = single;
  animationFrame = static_cast<float>(time * animation.frameRate);
  const uint32_t bits = hubData.shadingGraphManager->animationBits();
  if (bits & 4u) animatedShading = true;
  return bits;
}

void SceneConstants::writePerFrameData(float renderTime, bool firstDeviceOnly) {
  PerFrameInputs frame;
  frame.frameIndex = scene_.frameCounter;
  frame.renderTime = renderTime;
  const std::array<float, 2> jitter = getHaltonJitter(scene_.frameCounter);
  frame.jitter[0] = jitter[0];
  frame.jitter[1] = jitter[1];
  frame.metresPerUnit = scene_.metresPerUnit;
  scene_.renderCam->fillGPURecord(frame.camera);
  updatePerFrameData(scene_.perFrame, frame);
  const SceneLightCounts counts = scene_.lights ? scene_.lights->counts() : SceneLightCounts{};
  scene_.perFrame.gpuLights = counts.gpuLights;
  scene_.perFrame.infiniteLights = counts.infiniteLights;
  scene_.perFrame.meshLights = counts.meshLights;
  scene_.perFrame.meshLightTriangles = counts.emissiveTriangles;
  scene_.perFrame.animationFrame = scene_.animationFrame;
  scene_.perFrame.animationTime = scene_.animationTime;
  for (size_t i = 0; i < constantDevices(firstDeviceOnly); ++i) {
    const ConstantBufferPair& pair = scene_.deviceResources[i].perFrameData;
    uploadConstants(i, pair.cpu, pair.gpu, &scene_.perFrame, sizeof scene_.perFrame);
  }
}

void SceneConstants::fillCloudConstants(std::span<uint8_t, kCloudBlockSize> block, const CloudOptions& o) const {
  std::fill(block.begin(), block.end(), uint8_t{0});
  const SunState* sun = scene_.lights ? scene_.lights->sun() : nullptr;
  if (o.envUseTexture != 2 || !sun) return;
  RecordWriter<kCloudBlockSize> w(block);
  const auto t = static_cast<float>(sun->timeSeconds);
  const float c = std::cos(o.windAngle);
  const float s = std::sin(o.windAngle);
  w.put(0, c * kKmhToMs * t * o.windMagnitude + o.cloudOffsetX);
  w.put(4, s * kKmhToMs * t * o.windMagnitude + o.cloudOffsetY);
  w.put(8, c * 4.166667e-5f * t + o.cloudPhaseX * 0.01f);
  w.put(12, s * 4.166667e-5f * t + o.cloudPhaseY * 0.01f);
  w.put(16, o.cloudStart);
  w.put(20, o.cloudRange);
  w.put(24, o.cloudStart + o.cloudRange);
  float direction[3] = {0, 0, 1};
  if (sun->hasSkyModel) std::memcpy(direction, sun->skyDirection, sizeof direction);
  const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  for (size_t k = 0; k < 3; ++k) w.put(32 + 4 * k, length > 0.0f ? direction[k] / length : direction[k]);
  w.put(44, 1.0f);
  w.put(48, o.cloudDensity);
  w.put(52, o.cloudVariety);
  w.put(56, static_cast<float>(sun->hours) + static_cast<float>(sun->minutes) / 60.0f);
  w.put(60, o.cloudCirrusAmount);
  w.put(64, scene_.photometricScale);
  w.put(68, scene_.metresPerUnit);
  w.put(72, sun->intensity);
  w.put(76, o.cloudNumContrails);
  w.put(80, o.cloudEnable != 0 ? 1 : 0);
  w.put(84, o.cloudShadowEnable != 0 ? 1 : 0);
  w.put(88, scene_.mainTLAS && scene_.mainTLAS->offlineAnimation() ? 1 : 0);
  w.put(92, o.cloudImprovedShading != 0 ? 1 : 0);
}

DispatchConstants SceneConstants::getDefaultDispatchConstants() const {
  DispatchConstants c;
  c.at(16) = scene_.devices.empty() ? 0u : scene_.devices[0]->nonIntel;
  c.at(44) = scene_.mainTLAS ? scene_.mainTLAS->contentFlag(0) : 0u;
  c.at(48) = scene_.mainTLAS ? scene_.mainTLAS->contentFlag(1) : 0u;
  c.at(52) = scene_.decalsPresent ? 1u : 0u;
  return c;
}

void SceneConstants::writeDispatchConstants(const DispatchConstants& constants, bool firstDeviceOnly) {
  for (size_t i = 0; i < constantDevices(firstDeviceOnly); ++i) {
    const SceneDeviceResources& r = scene_.deviceResources[i];
    uploadConstants(i, r.controlDataCpuAux, r.controlDataGpu, constants.words.data(), DispatchConstants::kSize);
  }
}

void SceneConstants::copyDispatchConstants(bool firstDeviceOnly) {
  for (size_t i = 0; i < constantDevices(firstDeviceOnly); ++i) {
    scene_.devices[i]->directWrapper->copyResource(scene_.deviceResources[i].controlDataGpu,
                                                   scene_.deviceResources[i].controlDataCpu);
  }
}

void SceneConstants::writeFrameConstants(std::span<const uint32_t> words) {
  for (size_t i = 0; i < scene_.devices.size(); ++i) {
    const ConstantBufferPair& pair = scene_.deviceResources[i].imageOptions;
    uploadConstants(i, pair.cpu, pair.gpu, words.data(), words.size_bytes());
  }
}

void SceneConstants::writeCollisionData(std::span<const uint8_t, 112> record) {
  for (size_t i = 0; i < scene_.devices.size(); ++i) {
    const ConstantBufferPair& pair = scene_.deviceResources[i].collisionData;
    uploadConstants(i, pair.cpu, pair.gpu, record.data(), record.size());
  }
}

void SceneConstants::writeDebugData(std::span<const uint8_t, 96> record) {
  for (size_t i = 0; i < scene_.devices.size(); ++i) {
    const ConstantBufferPair& pair = scene_.deviceResources[i].debugData;
    uploadConstants(i, pair.cpu, pair.gpu, record.data(), record.size());
  }
}

void SceneConstants::writeRTXDIFrameData(const RtxdiSettings& settings, const RtxdiSampleState& sample) {
  std::array<uint8_t, kRtxdiFrameDataSize> record{};
  const SceneLightCounts counts = scene_.lights ? scene_.lights->counts() : SceneLightCounts{};
  const int64_t localLights = int64_t{counts.emissiveTriangles} + counts.gpuLights - counts.infiniteLights;
  if (scene_.descriptors.rtxdiContext) {
    rtxdi::FrameParameters frame;
    frame.frameIndex = static_cast<uint32_t>(scene_.frameCounter);
    frame.infiniteLights = static_cast<uint32_t>(counts.infiniteLights);
    frame.localLights = static_cast<uint32_t>(std::max<int64_t>(0, localLights));
    frame.inverseMetresPerUnit = 1.0f / scene_.metresPerUnit;
    scene_.renderCam->fillGPURecord(scene_.perFrame.camera);
    std::memcpy(frame.cameraPosition, scene_.perFrame.camera.position, sizeof frame.cameraPosition);
    scene_.descriptors.rtxdiContext->fillRuntimeParameters(
        frame, std::span<uint8_t, rtxdi::kRuntimeParametersSize>(record.data(), rtxdi::kRuntimeParametersSize));
  }
  const bool temporalReuse = scene_.devices.size() == 1 && settings.mode != 0 &&
                             (settings.mode == 2 || sample.sampleIndex == 0) && scene_.frameCounter != 0;
  // The first frame after a reset has no reservoirs to reuse.
  const ReservoirChoice choice = scene_.descriptors.rtxdiFrameMarker.next(temporalReuse);
  RecordWriter<kRtxdiFrameDataSize> w(record);
  w.put(80, choice.temporalReuse ? settings.temporalReuse : 0);
  w.put(1360, choice.temporalReuse ? 1 : 0);
  w.put(1364, 2);
  w.put(1368, rtxdiInitialLightSamples(localLights));
  w.put(1372, settings.passThrough);
  w.put(1376, 1);
  w.put(1380, choice.slot);
  w.put(1384, choice.slotIsZero ? 1 : 0);
  w.put(1388, 0);
  w.put(1392, scene_.frameCounter);
  w.put(1396, 8);
  w.put(1400, 10);
  w.put(1404, 32);
  w.put(1408, 0.1f);
  w.put(1412, 0.5f);
  w.put(1416, sample.sampleIndex == 0 && sample.temporalBlend ? 1 : 0);
  w.put(1420, 0);
  w.put(1424, 0);
  w.put(1428, 1);
  w.put(1432, 1);
  w.put(1436, 0);
  w.put(1444, 0);
  w.put(1452, 8);
  for (size_t i = 0; i < scene_.devices.size(); ++i) {
    const ConstantBufferPair& pair = scene_.deviceResources[i].rtxdiPerFrameData;
    uploadConstants(i, pair.cpu, pair.gpu, record.data(), record.size());
  }
}

void SceneConstants::writeRenderConstants(std::span<const uint32_t> render) {
  for (size_t i = 0; i < scene_.deviceResources.size() && i < scene_.devices.size(); ++i) {
    const ConstantBufferPair& pair = scene_.deviceResources[i].options;
    if (pair.cpu && pair.gpu) uploadConstants(i, pair.cpu, pair.gpu, render.data(), render.size_bytes());
  }
}

void SceneConstants::setLookUpTable(std::span<const float> rgb) {
  lutChanged = true;
  lutData.assign(rgb.begin(), rgb.end());
  for (size_t i = 0; i < scene_.devices.size(); ++i)
    uploadSceneColourLut(scene_.deviceResources[i], *scene_.devices[i], lutData);
}

void SceneConstants::clearLookUpTable() {
  lutChanged = true;
  lutData.clear();
  for (SceneDeviceResources& r : scene_.deviceResources) r.lutData = GpuTable{{}, 0, 12};
}

size_t SceneConstants::constantDevices(bool firstDeviceOnly) const {
  return firstDeviceOnly ? std::min<size_t>(1, scene_.devices.size()) : scene_.devices.size();
}

}  // namespace kldx
