// Animation time and the small constant records written before each frame
// and each one-off pass, and the colour look-up table.
#include <cmath>
#include <cstring>

#include "kldx/d3d/gpu_resources.h"
#include "kldx/post/halton_jitter.h"
#include "kldx/d3d/render_device.h"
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

void Scene::uploadConstants(size_t device, const ComPtr<ID3D12Resource>& cpu, const ComPtr<ID3D12Resource>& gpu,
                            const void* data, size_t bytes) {
  fillBuffer(cpu, data, bytes);
  devices[device]->directWrapper->copyResource(gpu, cpu);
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

void Scene::writePerFrameData(float renderTime, bool firstDeviceOnly) {
  PerFrameInputs frame;
  frame.frameIndex = frameCounter;
  frame.renderTime = renderTime;
  const std::array<float, 2> jitter = getHaltonJitter(frameCounter);
  frame.jitter[0] = jitter[0];
  frame.jitter[1] = jitter[1];
  frame.metresPerUnit = metresPerUnit;
  renderCam->fillGPURecord(frame.camera);
  updatePerFrameData(perFrame, frame);
  const SceneLightCounts counts = lights ? lights->counts() : SceneLightCounts{};
  perFrame.gpuLights = counts.gpuLights;
  perFrame.infiniteLights = counts.infiniteLights;
  perFrame.meshLights = counts.meshLights;
  perFrame.meshLightTriangles = counts.emissiveTriangles;
  perFrame.animationFrame = animationFrame;
  perFrame.animationTime = animationTime;
  for (size_t i = 0; i < constantDevices(firstDeviceOnly); ++i) {
    const ConstantBufferPair& pair = deviceResources[i].perFrameData;
    uploadConstants(i, pair.cpu, pair.gpu, &perFrame, sizeof perFrame);
  }
}

void Scene::fillCloudConstants(std::span<uint8_t, kCloudBlockSize> block, const CloudOptions& o) const {
  std::fill(block.begin(), block.end(), uint8_t{0});
  const SunState* sun = lights ? lights->sun() : nullptr;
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
  w.put(64, photometricScale);
  w.put(68, metresPerUnit);
  w.put(72, sun->intensity);
  w.put(76, o.cloudNumContrails);
  w.put(80, o.cloudEnable != 0 ? 1 : 0);
  w.put(84, o.cloudShadowEnable != 0 ? 1 : 0);
  w.put(88, mainTLAS && mainTLAS->offlineAnimation() ? 1 : 0);
  w.put(92, o.cloudImprovedShading != 0 ? 1 : 0);
}

DispatchConstants Scene::getDefaultDispatchConstants() const {
  DispatchConstants c;
  c.at(16) = devices.empty() ? 0u : devices[0]->nonIntel;
  c.at(44) = mainTLAS ? mainTLAS->contentFlag(0) : 0u;
  c.at(48) = mainTLAS ? mainTLAS->contentFlag(1) : 0u;
  c.at(52) = decalsPresent ? 1u : 0u;
  return c;
}

void Scene::writeDispatchConstants(const DispatchConstants& constants, bool firstDeviceOnly) {
  for (size_t i = 0; i < constantDevices(firstDeviceOnly); ++i) {
    const SceneDeviceResources& r = deviceResources[i];
    uploadConstants(i, r.controlDataCpuAux, r.controlDataGpu, constants.words.data(), DispatchConstants::kSize);
  }
}

void Scene::copyDispatchConstants(bool firstDeviceOnly) {
  for (size_t i = 0; i < constantDevices(firstDeviceOnly); ++i) {
    devices[i]->directWrapper->copyResource(deviceResources[i].controlDataGpu, deviceResources[i].controlDataCpu);
  }
}

void Scene::writeFrameConstants(std::span<const uint32_t> words) {
  for (size_t i = 0; i < devices.size(); ++i) {
    const ConstantBufferPair& pair = deviceResources[i].imageOptions;
    uploadConstants(i, pair.cpu, pair.gpu, words.data(), words.size_bytes());
  }
}

void Scene::writeCollisionData(std::span<const uint8_t, 112> record) {
  for (size_t i = 0; i < devices.size(); ++i) {
    const ConstantBufferPair& pair = deviceResources[i].collisionData;
    uploadConstants(i, pair.cpu, pair.gpu, record.data(), record.size());
  }
}

void Scene::writeDebugData(std::span<const uint8_t, 96> record) {
  for (size_t i = 0; i < devices.size(); ++i) {
    const ConstantBufferPair& pair = deviceResources[i].debugData;
    uploadConstants(i, pair.cpu, pair.gpu, record.data(), record.size());
  }
}

void Scene::writeRTXDIFrameData(const RtxdiSettings& settings, const RtxdiSampleState& sample) {
  std::array<uint8_t, kRtxdiFrameDataSize> record{};
  const SceneLightCounts counts = lights ? lights->counts() : SceneLightCounts{};
  const int64_t localLights = int64_t{counts.emissiveTriangles} + counts.gpuLights - counts.infiniteLights;
  if (rtxdiContext) {
    rtxdi::FrameParameters frame;
    frame.frameIndex = static_cast<uint32_t>(frameCounter);
    frame.infiniteLights = static_cast<uint32_t>(counts.infiniteLights);
    frame.localLights = static_cast<uint32_t>(std::max<int64_t>(0, localLights));
    frame.inverseMetresPerUnit = 1.0f / metresPerUnit;
    renderCam->fillGPURecord(perFrame.camera);
    std::memcpy(frame.cameraPosition, perFrame.camera.position, sizeof frame.cameraPosition);
    rtxdiContext->fillRuntimeParameters(frame, std::span<uint8_t, rtxdi::kRuntimeParametersSize>(record.data(),
                                                                                              rtxdi::kRuntimeParametersSize));
  }
  const bool temporalReuse = devices.size() == 1 && settings.mode != 0 &&
                             (settings.mode == 2 || sample.sampleIndex == 0) && frameCounter != 0;
  // The first frame after a reset has no reservoirs to reuse.
  const ReservoirChoice choice = rtxdiFrameMarker.next(temporalReuse);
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
  w.put(1392, frameCounter);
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
  for (size_t i = 0; i < devices.size(); ++i) {
    const ConstantBufferPair& pair = deviceResources[i].rtxdiPerFrameData;
    uploadConstants(i, pair.cpu, pair.gpu, record.data(), record.size());
  }
}

void Scene::setLookUpTable(std::span<const float> rgb) {
  lutChanged = true;
  lutData.assign(rgb.begin(), rgb.end());
  for (size_t i = 0; i < devices.size(); ++i) uploadSceneColourLut(deviceResources[i], *devices[i], lutData);
}

void Scene::clearLookUpTable() {
  lutChanged = true;
  lutData.clear();
  for (SceneDeviceResources& r : deviceResources) r.lutData = GpuTable{{}, 0, 12};
}

}  // namespace kldx
