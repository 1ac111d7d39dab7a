#pragma once
// The owner of every texture the GPU scene samples. Callers ask for a
// texture by file, in-memory file, scene bitmap plug-in or raw size and get
// a counted slot at once; load threads decode, mip-map and copy the result
// into the slot later, and the per-frame residency pass keeps the wanted
// levels on every device.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kelo/colour_conversions.h"
#include "kldx/d3d/command_wrapper_grid.h"
#include "kldx/tasks/kldx_id_allocator.h"
#include "texture_types.h"
#include "kldx/d3d/memory_manager.h"
#include "kldx/params/plugin_conversion_context.h"

namespace KUtils {
class ThreadManager;
class KeloPlugin;
}  // namespace KUtils

namespace kldx {

class RenderDevice;
class TextureManagerControlThread;
class CommandWrapper;

// The settings the frame driver passes to each residency pass.
struct TextureResidencySettings {
  bool dynamicTextures = true;
  bool useMinMipThreshold = true;
  bool fastMipUpdates = false;
};

struct TextureResidencyResult {
  bool gpuTexturesChanged = false;
  bool sharperLevelsResident = false;
};

class TextureManager {
 public:
  // A bitmap plug-in's texture is shared by plug-in name and the two keys
  // of its conversion context.
  struct PluginKey {
    std::string name;
    int32_t pluginKeyA = -1;
    int32_t pluginKeyB = -1;
    bool operator==(const PluginKey&) const = default;
  };

  struct TextureSlot {
    TextureData data;
    KUtils::CharString key;
    std::atomic<int32_t> refCount{0};
    std::atomic<int32_t> usageCount{0};
    PluginKey pluginKey;
    PluginNodeRecording* pluginHost = nullptr;
    TextureColorInfo colorInfo;
    bool inInfoBuffer = false;
  };

  struct LoadRequest {
    KUtils::CharString filePath;
    KUtils::KeloPlugin* bitmapPlugin = nullptr;
    KUtils::SharedArray<uint8_t> fileData;
    KUtils::CharString fileFormat;
    TextureOptions options;
    TextureColorInfo colorInfo;
    TextureHandle handle;
  };

  struct DeviceEntry {
    RenderDevice* device = nullptr;
    GPUResourceRef infoCpu;
    GPUResourceRef infoGpu;
  };

  // Per texture index, the finest level sampled and the finest level
  // sampled often enough; 256 is no sample.
  struct MipFeedbackEntry {
    int32_t minLevel = 256;
    int32_t thresholdLevel = 256;
  };
  using MipFeedbackTable = std::vector<MipFeedbackEntry>;

  // Starts the load threads. With no device, textures load without a mip
  // chain and never reach a GPU.
  TextureManager(const std::vector<RenderDevice*>& devices, KUtils::ThreadManager* threadManager);
  ~TextureManager();
  TextureManager(const TextureManager&) = delete;
  TextureManager& operator=(const TextureManager&) = delete;

  // The handles returned hold their own references; callers release them.
  TextureHandle addTextureFromFile(const char* fileName, const AssetPathResolution* pathResolver,
                                   const TextureColorInfo& colorInfo, const TextureOptions* options);
  TextureHandle addTextureFromFileData(const void* data, int64_t length, const char* fileFormat,
                                       const TextureColorInfo& colorInfo, const TextureOptions* options);
  TextureHandle addTextureFromBitmapPlugin(KUtils::KeloPlugin* plugin, const PluginConversionContext& context,
                                           const TextureColorInfo& colorInfo);
  void updateTextureFromPlugin(int32_t index, KUtils::KeloPlugin* plugin, const PluginConversionContext& context);
  // A texture without a file. With `resourcesOut` its GPU texture is made on
  // every device at once (one reference each into the table); without, it
  // reaches the GPU through residency once setTexturePixels gave it pixels.
  TextureHandle createTexture(uint32_t width, uint32_t height, uint32_t channels, uint32_t bitsPerChannel,
                              bool unorderedAccess, std::vector<ComPtr<ID3D12Resource>>* resourcesOut,
                              bool visibleToAllNodes, bool bumpGeneration, uint32_t depth);
  // Replaces level 0 by float or byte pixels in rows of `rowPitch` bytes
  // (a multiple of 256); consumes the handle.
  void setTexturePixels(TextureHandle handle, KUtils::SharedArray<float> pixels, uint32_t rowPitch);
  void setTexturePixels(TextureHandle handle, KUtils::SharedArray<uint8_t> pixels, uint32_t rowPitch);

  void releaseTexture(int32_t index, bool countsAsUsed);
  void addUsage(int32_t index, int32_t delta);
  ComPtr<ID3D12Resource> getTextureResource(int32_t index, size_t device) const;
  KUtils::CharString getTextureFilePath(int32_t index) const;
  // The size of index-addressed tables: highest index ever handed out + 1.
  uint32_t getTextureCount() const;
  // 1 "lin_srgb", 2 "acescg", 0 none (also clears the colour-space manager),
  // any other value an empty name.
  void setWorkingColorSpace(int32_t primaries, const KUtils::CharString& ocioConfig);

  // Waits for the queued loads, reports progress and logs statistics.
  void loadPendingTextures(bool forceLog, void (*progressCallback)(void*, const char*, int, int),
                           void* callbackContext);
  void waitForPluginLoads() const;
  // Drops every texture; only while nothing else uses the manager.
  void clear();

  // The per-frame residency pass; returns whether usage had changed.
  bool updateResidency(TextureResidencyResult& result, bool force, const TextureResidencySettings& settings);
  // Creates the texture on the devices (all, or the first) with levels
  // firstLevel to its last kept level (or firstLevel alone) and records
  // their copies on the upload wrappers of `threadIndex`. False when a level
  // lacks data or a device could not make the texture.
  bool uploadTexture(int threadIndex, TextureData& data, uint32_t firstLevel, bool firstDeviceOnly,
                     bool singleLevel);
  // Merges one device's read-back of feedback records (five words per
  // texture index) into the source's table.
  void updateMipFeedback(bool reset, uint32_t sourceId, GPUResourceRef readBack, uint32_t valueCount);
  void removeMipFeedbackSource(uint32_t sourceId);
  // Forgets `recording` as the host told of released plug-in textures: it is
  // going away while some of its textures may outlive it.
  void forgetNodeRecording(const PluginNodeRecording* recording);
  // Rebuilds the per-device record table of the shaders when textures
  // changed; false when a buffer could not be made.
  bool updateTextureInfoBuffer();
  uint32_t infoTextureCount() const;
  const DeviceEntry& deviceEntry(size_t device) const { return devices_[device]; }
  MipFeedbackTable mipFeedbackTable(uint32_t sourceId) const;
  CommandWrapper* uploadWrapper(size_t device, int threadIndex) const {
    return uploadWrappers_ ? uploadWrappers_->get(static_cast<int32_t>(device), threadIndex) : nullptr;
  }
  // The first device's wrapper of a load thread.
  CommandWrapper* loadWrapper(int threadIndex) const {
    return loadWrappers_ ? loadWrappers_->get(0, threadIndex) : nullptr;
  }

  // The level-0 size limit's message.
  static KUtils::CharString checkImageSize(uint32_t width, uint32_t height);

  // The manager's lock, for a caller that must see no slot appear across
  // several reads (the scene's heap rebuild).
  void lock() const { lock_.lock(); }
  void unlock() const { lock_.unlock(); }

  // Reads of a slot for tests and the scene; under the lock.
  template <class F>
  auto withSlot(int32_t index, F&& f) const {
    std::lock_guard guard(lock_);
    return f(slotAt(index));
  }

  size_t deviceCount() const { return devices_.size(); }
  RenderDevice* firstDevice() const { return devices_.empty() ? nullptr : devices_[0].device; }
  TextureLoadSettings loadSettings() const;
  int32_t loadThreadCount() const { return loadThreadCount_; }
  int32_t uploadThreadCount() const { return uploadThreadCount_; }
  int64_t mipBudgetBytes() const { return mipBudgetBytes_; }
  uint64_t generation() const { return generation_.load(); }
  // Tells the generation's readers (the scenes' heaps) that textures changed.
  void markChanged() { generation_.fetch_add(1); }

 private:
  // Level 0 of the handle's slot replaced by what `attach` stores, `count`
  // elements in rows of `rowPitch` bytes; consumes the handle.
  void replaceLevelZero(TextureHandle handle, size_t count, uint32_t rowPitch,
                        const std::function<void(TextureData&)>& attach);
  friend struct TextureHandle;
  friend class TextureManagerControlThread;
  friend class TextureManagerLoadThread;

  struct PluginKeyHash {
    size_t operator()(const PluginKey& key) const;
  };

  // uploadTexture on the wrappers of `grid`.
  bool uploadTextureOn(const CommandWrapperGrid& grid, int threadIndex, TextureData& data, uint32_t firstLevel,
                       bool firstDeviceOnly, bool singleLevel);
  // A used index with a fresh slot; under the lock.
  int32_t newSlot();
  TextureSlot* slotAt(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < slots_.size() ? slots_[static_cast<size_t>(index)].get()
                                                                     : nullptr;
  }
  void resetSlot(TextureSlot& slot) const;
  // Appends (or inserts at readPos_) a request and wakes a load thread.
  void queueRequest(LoadRequest request, bool ahead);
  TextureHandle retained(int32_t index);
  PluginKey pluginKeyOf(const KUtils::KeloPlugin& plugin, const PluginConversionContext& context) const;

  // Load loop steps, under the lock.
  void finishRequest(size_t position);
  void reportLoadFailure(const LoadRequest& request, size_t position, uint64_t batch, const KUtils::CharString& error);
  void logLoadStatistics(int64_t waitMs);

  mutable std::recursive_mutex lock_;
  std::vector<DeviceEntry> devices_;
  KUtils::ThreadManager* threadManager_;
  int32_t loadThreadCount_;
  int32_t uploadThreadCount_;
  std::unique_ptr<CommandWrapperGrid> uploadWrappers_;
  // The load threads' own wrappers on the first device: a load thread and
  // the residency worker of the same index run at the same time, and a
  // wrapper serves one thread at a time.
  std::unique_ptr<CommandWrapperGrid> loadWrappers_;

  std::unordered_map<std::string, int32_t> keyMap_;
  std::unordered_map<PluginKey, int32_t, PluginKeyHash> pluginKeyMap_;
  IdAllocator slotIds_;
  std::vector<std::unique_ptr<TextureSlot>> slots_;
  std::unordered_map<uint32_t, MipFeedbackTable> mipFeedback_;

  std::atomic<int32_t> usageChanged_{0};
  std::atomic<int32_t> texturesQueued_{0};
  std::atomic<int32_t> pendingPluginLoads_{0};
  TextureResidencySettings previousSettings_;
  bool deferredLevels_ = false;

  std::vector<LoadRequest> loadQueue_;
  size_t readPos_ = 0;
  size_t cancelledUpTo_ = 0;
  size_t processedCount_ = 0;
  // Moves on every cancel: results of requests taken before it are dropped
  // even after a drain has reset the positions.
  uint64_t batch_ = 0;

  std::mutex mipLock_;
  std::atomic<int64_t> mipBytesInFlight_{0};
  int64_t mipBudgetBytes_ = 0;

  std::atomic<uint64_t> builtGeneration_{0};
  std::atomic<uint64_t> generation_{0};
  uint32_t infoTextureCount_ = 0;

  KUtils::CharString workingColorSpace_;
  std::shared_ptr<const KUtils::ColorSpaceConversions> colorSpaceManager_;

  // Last: its threads use everything above.
  std::unique_ptr<TextureManagerControlThread> controlThread_;
};

}  // namespace kldx
