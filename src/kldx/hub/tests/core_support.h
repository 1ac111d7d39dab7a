#pragma once
// Least neighbours of a render core for tests: a GPU scene with a
// shader-visible descriptor heap per device and no geometry, a
// post-processing chain that records its set-up, and an image-texture store
// that loads by a table of results.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/camera_editing.h"
#include "kldx/hub/core_services.h"
#include "props/kldx_property.h"

namespace kldx_test {

// A render camera that records what it is given.
class LeastCamera final : public kldx::CameraEditing {
 public:
  void setTransform(const KUtils::Transform& t, bool) override {
    transform = t;
    ++transformChanges;
  }
  kldx::PropertyList& cameraProperties() override { return properties; }
  kldx::CameraMembers& members() override { return cameraMembers; }
  void setClipping(bool, float, float) override {}

  KUtils::Transform transform{KUtils::Matrix::identity(), {}};
  int32_t transformChanges = 0;
  kldx::PropertyList properties;
  kldx::CameraMembers cameraMembers;
};

class LeastScene final : public kldx::SceneRendering {
 public:
  enum class Variant { Working, HeapLess };

  LeastScene(const kldx::DeviceTable& devices, Variant variant);

  void setResolution(int32_t renderWidth, int32_t renderHeight, int32_t outputWidth, int32_t outputHeight) override;
  void setRendererOptions(kldx::PropertyList* options) override { rendererOptions = options; }
  void refreshSunLightProperties() override { ++sunLightRefreshes; }
  int32_t frameCounter() const override { return frames; }
  void refreshGizmos() override { ++gizmoRefreshes; }

  int32_t skyTextureIndex() override { return skyTexture; }
  void releaseSkyTexture() override { ++skyReleases; }
  int32_t environmentTextureIndex() const override { return sceneEnvironment; }
  void ensureDescriptorHeap() override { ++heapRefreshes; }
  // Answers `importanceMapIndex` and records the request.
  int32_t createImportanceMap(int32_t textureIndex, uint32_t size) override;
  void uploadLUT(const kldx::ColorLUT& lut) override;
  void clearLUT() override { ++lutClears; }
  kldx::CameraEditing* renderCamera() override { return &camera; }

  // One per device; empty for the heap-less variant.
  std::vector<ComPtr<ID3D12DescriptorHeap>> descriptorHeaps;
  int32_t resolution[4] = {0, 0, 0, 0};
  kldx::PropertyList* rendererOptions = nullptr;
  int32_t sunLightRefreshes = 0;
  int32_t frames = 0;
  int32_t gizmoRefreshes = 0;

  int32_t skyTexture = -1;
  int32_t skyReleases = 0;
  int32_t sceneEnvironment = -1;
  int32_t heapRefreshes = 0;
  struct ImportanceMapRequest {
    int32_t texture;
    uint32_t size;
  };
  std::vector<ImportanceMapRequest> importanceMaps;
  // -1: building fails.
  int32_t importanceMapIndex = 50;
  // Size of each uploaded table, in order.
  std::vector<int32_t> lutUploads;
  int32_t lutClears = 0;
  LeastCamera camera;
};

class LeastPostProcessing final : public kldx::PostProcessing {
 public:
  // `internalSize`, when positive, is the render size the chain chooses.
  LeastPostProcessing(int32_t flag, int32_t descriptorCount, int32_t internalWidth = 0, int32_t internalHeight = 0)
      : flag(flag), descriptorCount_(descriptorCount), internalWidth_(internalWidth), internalHeight_(internalHeight) {}

  void init(kldx::CommandWrapper& commands, int32_t& renderWidth, int32_t& renderHeight,
            int32_t& descriptorSlot) override;

  const int32_t flag;
  kldx::CommandWrapper* initCommands = nullptr;

 private:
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
  };

  // Paths not listed fail to load.
  explicit LeastImageTextures(std::map<std::string, int32_t> indices) : indices_(std::move(indices)) {}

  int32_t load(const char* path, bool lowRange, int32_t colorSpace) override;
  void release(int32_t index) override;
  void retain(int32_t index) override { ++references[index]; }
  // From `sizes`; unknown indices fail.
  bool size(int32_t index, uint32_t& width, uint32_t& height) override;
  void markChanged() override { ++changes; }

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

 private:
  std::map<std::string, int32_t> indices_;
};

}  // namespace kldx_test
