#pragma once
// Least neighbours of a render core for tests: a GPU scene with a
// shader-visible descriptor heap per device and no geometry, a
// post-processing chain that records its set-up, and an image-texture store
// that loads by a table of results.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gpu/d3d12.h"
#include "graph/kldx_graph.h"
#include "kldx/camera_editing.h"
#include "kldx/hub/core_services.h"
#include "kldx/hub/dalmo_session.h"
#include "kldx/hub/frames/render_outputs.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/options/post_process_settings.h"
#include "kutils/strings/charstring.h"
#include "least_pass_resources.h"
#include "least_scene_tracer.h"
#include "props/kldx_property.h"
#include "least_scene.h"

namespace kldx {
class RenderDevice;
}

namespace kldx_test {

// A gizmo renderer that takes `descriptorCount` descriptors and records
// each call as a line of `calls`.
class LeastGizmos final : public kldx::GizmoDrawing {
 public:
  LeastGizmos(std::vector<std::string>& calls, int32_t descriptorCount)
      : calls_(calls), descriptorCount_(descriptorCount) {}
  ~LeastGizmos() override { calls_.push_back("gizmos destroyed"); }
  void init(kldx::CommandWrapper& commands, kldx::D3D12GraphicsWrapper& graphics, int32_t width, int32_t height,
            int32_t& descriptorSlot) override;
  bool prepare(bool offline, int32_t& descriptorSlot) override;
  void setViewportSize(int32_t width, int32_t height) override;
  ComPtr<ID3D12Resource> pickIdTexture() const override { return idTexture; }

  // What it hands out as its id texture.
  ComPtr<ID3D12Resource> idTexture;
  kldx::CommandWrapper* initCommands = nullptr;
  kldx::D3D12GraphicsWrapper* initGraphics = nullptr;
  bool prepareFails = false;

 private:
  std::vector<std::string>& calls_;
  int32_t descriptorCount_;
};

// Output and render size `size` × `size` with denoiser `mode`.
inline kldx::OutputSettings squareOutputs(int32_t size, int32_t mode) {
  kldx::OutputSettings settings;
  settings.width = settings.renderWidth = size;
  settings.height = settings.renderHeight = size;
  settings.denoiserMode = mode;
  return settings;
}

class LeastPostProcessing final : public kldx::PostProcessing {
 public:
  // `internalSize`, when positive, is the render size the chain chooses.
  LeastPostProcessing(int32_t flag, int32_t descriptorCount, int32_t internalWidth = 0, int32_t internalHeight = 0)
      : flag(flag), descriptorCount_(descriptorCount), internalWidth_(internalWidth), internalHeight_(internalHeight) {}

  void init(kldx::CommandWrapper& commands, kldx::D3D12GraphicsWrapper& graphics, int32_t& renderWidth,
            int32_t& renderHeight, int32_t& descriptorSlot) override;
  int32_t currentMode() const override { return mode; }
  void setAutoExposureBuffer(ID3D12Resource* buffer) override { autoExposureBuffer = buffer; }
  uint64_t denoiserSharedMemory() const override { return sharedMemory; }
  bool available(kldx::DenoiserBackEnd backEnd) const override;
  bool createResources(const kldx::OutputSettings& settings, int32_t& renderWidth, int32_t& renderHeight,
                       int32_t& descriptorSlot) override;
  std::array<uint64_t, 2> memoryEstimate(const kldx::OutputSettings&) const override { return estimate; }
  ID3D12Resource* finalImage() override { return finalImage_.get(); }
  ID3D12Resource* hdrImage() override { return hdrImage_.get(); }

  void setInputs(std::span<ID3D12Resource* const> outputs) override;
  void resetHistory() override { ++historyResets; }
  // With `device` set, the final image becomes the beauty input,
  // sRGB-encoded into RGBA8 at the output size.
  void run(const kldx::PostProcessRun& run) override;
  void finalPass(ID3D12Resource* target, ID3D12Resource* second, const kldx::PostProcessParams& params) override {
    finalPasses.push_back({target, second, params});
  }
  void releaseInputs() override { ++inputReleases; }
  uint64_t lastRunTimeUs() const override { return runTimeUs; }
  // The HDR image stands for the denoiser output.
  ID3D12Resource* denoiserOutput(bool invertSlot) override {
    denoiserSlotInverted = invertSlot;
    return hdrImage_.get();
  }

  void setOptions(const kldx::PostProcessSettings& settings) override { handedSettings.push_back(settings); }
  void setLookUpTable(const kldx::ColorLUT& lut) override;
  void setHDROutput(bool hdr) override { hdrSwitches.push_back(hdr); }
  void updateUpscaler(int32_t width, int32_t height) override { viewports.push_back({width, height}); }
  bool switchOptixDenoiserMode(bool legacy) override {
    optixModeSwitches.push_back(legacy);
    return optixModeSwitchResult;
  }
  float readAutoExposureValue() override {
    ++autoExposureReads;
    return autoExposureStops;
  }
  void setDalmoPinImage(ID3D12Resource* atlas, uint32_t width, uint32_t height,
                        const std::array<int32_t, 3>& icons) override {
    pinImages.push_back({atlas, width, height, icons});
  }
  bool hasDalmoPinImage() const override { return !pinImages.empty() && pinImages.back().atlas; }
  void setDalmoPins(std::span<const kldx::PointsOfInterestList::Projected> given) override {
    pins.emplace_back(given.begin(), given.end());
  }

  // A new final image ("texFinalResult") or HDR image of `format` on the
  // first device, holding `texels` (tightly packed rows), left in the
  // pixel-shader-resource state.
  void setImage(kldx::RenderDevice& device, bool hdr, DXGI_FORMAT format, uint32_t width, uint32_t height,
                std::span<const uint8_t> texels);

  struct PinImage {
    ID3D12Resource* atlas;
    uint32_t width, height;
    std::array<int32_t, 3> icons;
  };
  std::vector<PinImage> pinImages;
  // Each hand-over of the pins.
  std::vector<std::vector<kldx::PointsOfInterestList::Projected>> pins;

  const int32_t flag;
  kldx::CommandWrapper* initCommands = nullptr;
  kldx::D3D12GraphicsWrapper* initGraphics = nullptr;
  int32_t mode = 0;
  ID3D12Resource* autoExposureBuffer = nullptr;
  uint64_t sharedMemory = 0;
  // None is available by default, as on a machine without the vendors'
  // denoisers.
  std::vector<kldx::DenoiserBackEnd> availableBackEnds;
  // The settings of every resource creation; the chain takes their internal
  // size and mode unless `resourcesFail`.
  std::vector<kldx::OutputSettings> resourceRequests;
  bool resourcesFail = false;
  std::array<uint64_t, 2> estimate{};

  // Frame driving.
  // The device whose beauty the runs read back; null: runs only record.
  kldx::RenderDevice* device = nullptr;
  std::array<ID3D12Resource*, kldx::kOutputTypeCount> inputs{};
  int32_t inputSets = 0;
  int32_t historyResets = 0;
  struct Run {
    int32_t samples;
    bool singleSample;
    int32_t frameCounter;
    // The first bytes of the beauty it read, when it read one.
    std::vector<uint8_t> beauty;
  };
  std::vector<Run> runs;
  struct FinalPass {
    ID3D12Resource* target;
    ID3D12Resource* second;
    kldx::PostProcessParams params;
  };
  std::vector<FinalPass> finalPasses;
  int32_t inputReleases = 0;
  bool denoiserSlotInverted = false;
  // Role calls, in order.
  std::vector<kldx::PostProcessSettings> handedSettings;
  // The entry count of each table handed over.
  std::vector<int32_t> lutEntryCounts;
  std::vector<bool> hdrSwitches;
  std::vector<std::array<int32_t, 2>> viewports;
  std::vector<bool> optixModeSwitches;
  bool optixModeSwitchResult = false;
  int32_t autoExposureReads = 0;
  float autoExposureStops = 0.0f;
  uint64_t runTimeUs = 0;
  // Render and output size, from the last set-up.
  int32_t renderWidth = 0;
  int32_t renderHeight = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;

 private:
  ComPtr<ID3D12Resource> finalImage_;
  ComPtr<ID3D12Resource> hdrImage_;
  int32_t descriptorCount_;
  int32_t internalWidth_;
  int32_t internalHeight_;
};

class LeastImageTextures final : public kldx::ImageTextures {
 public:
  struct Load {
    std::string path;
    bool lowRange;
    int32_t colorSpace;
    const kldx::AssetPathResolution* resolver;
  };

  // Paths not listed fail to load.
  explicit LeastImageTextures(std::map<std::string, int32_t> indices) : indices_(std::move(indices)) {}

  // Keyed by the path as given; the resolver is only recorded.
  int32_t load(const char* path, bool lowRange, int32_t colorSpace, const kldx::AssetPathResolution* resolver) override;
  void release(int32_t index) override;
  void retain(int32_t index) override { ++references[index]; }
  // From `sizes`; unknown indices fail.
  bool size(int32_t index, uint32_t& width, uint32_t& height) const override;
  void markChanged() override { ++changes; }
  // Memory images load as the next index from 100, of the size `memorySize`.
  int32_t loadFromMemory(const void* data, int64_t length, const char* format) override;
  // `resources` by index; null for the others.
  ID3D12Resource* resource(int32_t index, size_t) const override {
    const auto found = resources.find(index);
    return found == resources.end() ? nullptr : found->second;
  }

  // Lists one more loadable file.
  void addFile(const std::string& path, int32_t index) { indices_[path] = index; }

  // Textures the test places in the store, with their sizes; they start
  // with one reference, the test's own.
  void place(int32_t index, uint32_t width, uint32_t height);

  std::vector<Load> loads;
  std::vector<int32_t> released;
  std::map<int32_t, std::pair<uint32_t, uint32_t>> sizes;
  // References per index: loads and retains add one, releases take one.
  std::map<int32_t, int32_t> references;
  int32_t changes = 0;
  struct MemoryLoad {
    std::vector<uint8_t> bytes;
    std::string format;
  };
  std::vector<MemoryLoad> memoryLoads;
  std::pair<uint32_t, uint32_t> memorySize{0, 0};
  std::map<int32_t, ID3D12Resource*> resources;

 private:
  std::map<std::string, int32_t> indices_;
};

}  // namespace kldx_test
