/*
 * Hands out counted texture slots and feeds the load queue. A request for a file or plug-in first
 * looks for a slot with the same key; otherwise it takes an index, registers it, queues a load
 * that holds its own reference and returns another to the caller. The last release gives the index
 * back and wipes the slot. One recursive lock covers maps, slots and queue, so these steps can
 * call each other, while the counts are atomics that may change outside it. generation_ moves to
 * tell readers that textures changed.
 */
#include "texture_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "kelo/memory.h"
#include "kelo/parameter_list.h"
#include "kldx/d3d/gpu_resources.h"
#include "texture_load_thread.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kutils/threads/thread_pool.h"

namespace kldx {

namespace {

// Two hardware threads are left free: 16 give 14 workers. The floor of 1 also covers a count of 0,
// which the standard allows when the number is unknown.
int32_t workerCount() {
  return std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()) - 2);
}

}  // namespace

void TextureHandle::retain() const {
  if (!manager || index == -1) return;
  TextureManager::TextureSlot* slot = nullptr;
  {
    // Indices never shrink before clear, so the slot pointer stays valid.
    std::lock_guard guard(manager->lock_);
    slot = manager->slotAt(index);
  }
  if (!slot) return;
  slot->refCount.fetch_add(1);
  if (countsAsUsed) {
    const int32_t old = slot->usageCount.fetch_add(1);
    // Raised when the count leaves zero or comes back to it from -1; a step from 3 to 4 raises
    // nothing.
    if (old == -1 || old == 0) manager->usageChanged_.exchange(1);
  }
}

void TextureHandle::release() const {
  if (manager && index != -1) manager->releaseTexture(index, countsAsUsed);
}

void TextureHandle::assign(const TextureHandle& source) {
  // Retained before the release: if both handles name the same texture, its count does not touch
  // zero in between and the slot survives.
  source.retain();
  release();
  *this = source;
}

size_t TextureManager::PluginKeyHash::operator()(const PluginKey& key) const {
  size_t h = std::hash<std::string>()(key.name);
  h = h * 31 + std::hash<int32_t>()(key.pluginKeyA);
  return h * 31 + std::hash<int32_t>()(key.pluginKeyB);
}

TextureManager::TextureManager(const std::vector<RenderDevice*>& devices, KUtils::ThreadManager* threadManager)
    : threadManager_(threadManager), loadThreadCount_(workerCount()), uploadThreadCount_(workerCount()) {
  for (RenderDevice* device : devices) devices_.push_back(DeviceEntry{device, {}, {}});
  if (!devices.empty()) {
    uploadWrappers_ = std::make_unique<CommandWrapperGrid>(devices, uploadThreadCount_, threadManager);
    loadWrappers_ = std::make_unique<CommandWrapperGrid>(std::vector<RenderDevice*>{devices[0]}, loadThreadCount_,
                                                         threadManager);
    // The mip-generation budget is an eighth of the first device's memory, 1 GiB on an 8 GiB
    // device. Without a device it stays 0.
    mipBudgetBytes_ = static_cast<int64_t>(devices[0]->memorySize / 8);
  }
  setWorkingColorSpace(1, KUtils::CharString{});
  // Comes last, since the load job's constructor reads the devices and the thread count, and its
  // threads use the wrappers and colour space once they start.
  controlThread_ = std::make_unique<TextureManagerControlThread>(*this);
  threadManager_->startThread(controlThread_.get(), nullptr);
}

TextureManager::~TextureManager() {
  // The load threads must leave before the wrappers they use go away.
  controlThread_.reset();
  uploadWrappers_.reset();
  loadWrappers_.reset();
  clear();
}

TextureLoadSettings TextureManager::loadSettings() const {
  std::lock_guard guard(lock_);
  return {workingColorSpace_, colorSpaceManager_, devices_.empty() ? 0u : devices_[0].device->vendorId};
}

// Runs both when an index is handed out and when its last reference goes, so no key, count or
// plug-in host reaches the next owner.
void TextureManager::resetSlot(TextureSlot& slot) const {
  slot.data = TextureData(devices_.size());
  slot.key.clear();
  slot.refCount.store(0);
  slot.usageCount.store(0);
  slot.pluginKey = PluginKey{};
  slot.pluginHost = nullptr;
  slot.colorInfo = TextureColorInfo{};
  slot.inInfoBuffer = false;
}

// Slots are held by pointer, so growing the vector does not move them; retain and releaseTexture
// rely on that when they use a slot after dropping the lock.
int32_t TextureManager::newSlot() {
  const int32_t index = slotIds_.allocate();
  while (slots_.size() <= static_cast<size_t>(index)) slots_.push_back(std::make_unique<TextureSlot>());
  resetSlot(*slots_[static_cast<size_t>(index)]);
  return index;
}

TextureHandle TextureManager::retained(int32_t index) {
  // Counts as used, unlike the handles of load requests, which keep a slot alive without marking
  // it as in use.
  const TextureHandle handle{this, index, true};
  handle.retain();
  return handle;
}

void TextureManager::queueRequest(LoadRequest request, bool ahead) {
  texturesQueued_.exchange(1);
  if (request.bitmapPlugin) pendingPluginLoads_.fetch_add(1);
  request.handle.retain();
  if (ahead) {
    // Goes before the first unread entry, so the positions threads already hold stay valid: with
    // readPos_ at 2, entries 0 and 1 do not move and the new one is taken next.
    loadQueue_.insert(loadQueue_.begin() + static_cast<std::ptrdiff_t>(readPos_), std::move(request));
  } else {
    loadQueue_.push_back(std::move(request));
  }
  controlThread_->loadJob().wake();
}

TextureHandle TextureManager::addTextureFromFile(const char* fileName, const AssetPathResolution* pathResolver,
                                                 const TextureColorInfo& colorInfo, const TextureOptions* options) {
  if (!fileName || !*fileName) return {};
  // A name no resolver knows is kept (and reported) as given.
  KUtils::CharString path = pathResolver ? pathResolver->resolve(fileName) : KUtils::CharString{};
  if (path.length() == 0) path = fileName;
  const KUtils::CharString key = makeTextureKey(path, options);

  std::lock_guard guard(lock_);
  if (const auto found = keyMap_.find(key.ptr()); found != keyMap_.end()) {
    TextureSlot& slot = *slots_[static_cast<size_t>(found->second)];
    // A later caller can only switch full resolution on; the rest of the first caller's colour
    // info stands.
    if (colorInfo.fullResolution) slot.colorInfo.fullResolution = true;
    return retained(found->second);
  }
  const int32_t index = newSlot();
  generation_.fetch_add(1);
  keyMap_.emplace(key.ptr(), index);
  TextureSlot& slot = *slots_[static_cast<size_t>(index)];
  slot.data.filePath = path;
  slot.key = key;
  slot.colorInfo = colorInfo;
  LoadRequest request;
  request.filePath = path;
  if (options) request.options = *options;
  request.colorInfo = colorInfo;
  request.handle = TextureHandle{this, index, false};
  // A load thread needs lock_ to take the request, so it cannot start before the caller's
  // reference exists.
  queueRequest(std::move(request), false);
  return retained(index);
}

TextureHandle TextureManager::addTextureFromFileData(const void* data, int64_t length, const char* fileFormat,
                                                     const TextureColorInfo& colorInfo,
                                                     const TextureOptions* options) {
  // The bytes are copied before the lock is taken, and the caller may free its buffer after the
  // call. No key is recorded: the same bytes given twice make two textures.
  LoadRequest request;
  // An array holds at most 2^31 - 1 bytes; a larger file stays empty and
  // fails to load like any unreadable one.
  if (data && length >= 1 && length <= INT32_MAX) {
    request.fileData.allocate(static_cast<int32_t>(length));
    if (request.fileData.count() > 0) std::memcpy(request.fileData.data(), data, static_cast<size_t>(length));
  }
  request.fileFormat = fileFormat;
  if (options) request.options = *options;
  request.colorInfo = colorInfo;

  std::lock_guard guard(lock_);
  const int32_t index = newSlot();
  generation_.fetch_add(1);
  slots_[static_cast<size_t>(index)]->colorInfo = colorInfo;
  request.handle = TextureHandle{this, index, false};
  queueRequest(std::move(request), false);
  return retained(index);
}

TextureManager::PluginKey TextureManager::pluginKeyOf(const KUtils::KeloPlugin& plugin,
                                                      const PluginConversionContext& context) const {
  const char* name = plugin.getPluginName();
  return PluginKey{name ? name : "", context.owner, context.ownerSub};
}

TextureHandle TextureManager::addTextureFromBitmapPlugin(KUtils::KeloPlugin* plugin,
                                                         const PluginConversionContext& context,
                                                         const TextureColorInfo& colorInfo) {
  if (!plugin) return {};
  std::lock_guard guard(lock_);
  PluginKey key = pluginKeyOf(*plugin, context);
  // A known plug-in is not loaded again here; updateTextureFromPlugin queues the reload when its
  // content changes.
  if (const auto found = pluginKeyMap_.find(key); found != pluginKeyMap_.end()) return retained(found->second);
  const int32_t index = newSlot();
  generation_.fetch_add(1);
  pluginKeyMap_.emplace(key, index);
  TextureSlot& slot = *slots_[static_cast<size_t>(index)];
  slot.pluginKey = std::move(key);
  slot.colorInfo = colorInfo;
  if (context.liveLinkNodes) {
    slot.pluginHost = context.liveLinkNodes;
    context.liveLinkNodes->recordTextureNode(*plugin, index);
  }
  const TextureHandle result = retained(index);
  LoadRequest request;
  // The request keeps the bare pointer, so the plug-in must stay alive until its load is done;
  // waitForPluginLoads waits for that.
  request.bitmapPlugin = plugin;
  request.colorInfo = colorInfo;
  request.handle = TextureHandle{this, index, false};
  queueRequest(std::move(request), true);
  return result;
}

void TextureManager::updateTextureFromPlugin(int32_t index, KUtils::KeloPlugin* plugin,
                                             const PluginConversionContext& context) {
  if (!plugin) return;
  std::lock_guard guard(lock_);
  TextureSlot* slot = slotAt(index);
  // The index may have been released and given to another texture since, so the reload goes ahead
  // only if the slot still belongs to this plug-in and context.
  if (!slot || !(slot->pluginKey == pluginKeyOf(*plugin, context))) return;
  LoadRequest request;
  request.bitmapPlugin = plugin;
  request.colorInfo = slot->colorInfo;
  request.handle = TextureHandle{this, index, false};
  queueRequest(std::move(request), true);
}

TextureHandle TextureManager::createTexture(uint32_t width, uint32_t height, uint32_t channels,
                                            uint32_t bitsPerChannel, bool unorderedAccess,
                                            std::vector<ComPtr<ID3D12Resource>>* resourcesOut,
                                            bool visibleToAllNodes, bool bumpGeneration, uint32_t depth) {
  if (width < 1 || height < 1 || channels < 1 || channels > 4 || (bitsPerChannel != 8 && bitsPerChannel != 32)) {
    return {};
  }
  std::lock_guard guard(lock_);
  const int32_t index = newSlot();
  TextureData& data = slots_[static_cast<size_t>(index)]->data;
  data.format = getTextureFormat(channels, bitsPerChannel, false);
  data.widths[0] = width;
  data.heights[0] = height;
  data.depth = depth;
  // The channel code is the count less one, so four channels give 3; kTexResident is added on top
  // once the resources exist.
  data.flags = channels - 1;
  data.channels = channels;
  data.bitsPerChannel = bitsPerChannel;
  data.unreported = false;
  if (bumpGeneration) generation_.fetch_add(1);

  if (resourcesOut) {
    resourcesOut->clear();
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = data.format;
    desc.SampleDesc.Count = 1;
    desc.Flags = unorderedAccess ? D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS : D3D12_RESOURCE_FLAG_NONE;
    const D3D12_RESOURCE_STATES state =
        unorderedAccess ? D3D12_RESOURCE_STATE_UNORDERED_ACCESS : D3D12_RESOURCE_STATE_COPY_DEST;
    // Widened before multiplying: 16384 x 16384 texels of 16 bytes are 2^32 bytes, one more than
    // 32 bits can hold.
    const uint64_t estimate = uint64_t{width} * height * getFormatByteSize(data.format);
    for (size_t d = 0; d < devices_.size(); ++d) {
      const RenderDevice& device = *devices_[d].device;
      const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                       D3D12_MEMORY_POOL_UNKNOWN, device.nodeMask,
                                       visibleToAllNodes ? device.allNodesMask : device.nodeMask};
      ComPtr<ID3D12Resource> resource;
      createResource(resource, device, estimate, desc, state, heap);
      if (!resource) {
        logError("ERROR: Failed to allocate memory for texture #%d on device #%d", index, static_cast<int>(d));
        // Textures already made on earlier devices are dropped too, so the caller gets either one
        // resource for each device or none.
        data.freeGpuResources();
        resourcesOut->clear();
        // Nothing holds the index: it goes back for reuse.
        slotIds_.release(index);
        return {};
      }
      if (d == 0) {
        ResourceSizeInfo size;
        getResourceSizeInfo(size, device.device, resource);
        data.gpuBytes = size.dedicatedAllocated + size.sharedAllocated;
      }
      data.resources[d] = resource;
      resourcesOut->push_back(resource);
    }
    data.flags |= kTexResident;
    data.residentFirstLevel = 0;
    data.residentLastLevel = 0;
  }
  return retained(index);
}

void TextureManager::replaceLevelZero(TextureHandle handle, size_t count, uint32_t rowPitch,
                                      const std::function<void(TextureData&)>& attach) {
  const TextureHandle local = handle;
  local.retain();
  // A zero count or a row pitch off the 256-byte grid leaves the texture unchanged, yet the handle
  // is still consumed below. A row of 100 four-byte texels, 400 bytes, needs a pitch of 512.
  if (local.index != -1 && count > 0 && rowPitch != 0 && rowPitch % 256 == 0) {
    std::lock_guard guard(lock_);
    if (TextureSlot* slot = slotAt(local.index)) {
      generation_.fetch_add(1);
      TextureData& data = slot->data;
      // The level-0 size, format and channel code stay: they describe the
      // new pixels too.
      const uint32_t width = data.widths[0];
      const uint32_t height = data.heights[0];
      data.reset();
      data.widths[0] = width;
      data.heights[0] = height;
      data.rowPitches[0] = rowPitch;
      attach(data);
    }
  }
  local.release();
  handle.release();
}

void TextureManager::setTexturePixels(TextureHandle handle, KUtils::SharedArray<float> pixels, uint32_t rowPitch) {
  replaceLevelZero(handle, pixels.count(), rowPitch, [&pixels](TextureData& data) { data.pixels32 = std::move(pixels); });
}

void TextureManager::setTexturePixels(TextureHandle handle, KUtils::SharedArray<uint8_t> pixels, uint32_t rowPitch) {
  replaceLevelZero(handle, pixels.count(), rowPitch, [&pixels](TextureData& data) { data.pixels8 = std::move(pixels); });
}

void TextureManager::releaseTexture(int32_t index, bool countsAsUsed) {
  TextureSlot* slot = nullptr;
  {
    std::lock_guard guard(lock_);
    slot = slotAt(index);
  }
  if (!slot) return;
  if (countsAsUsed) {
    const int32_t old = slot->usageCount.fetch_sub(1);
    if (old == 1 || old == 0) usageChanged_.exchange(1);
  }
  if (slot->refCount.fetch_sub(1) != 1) return;

  std::lock_guard guard(lock_);
  // Between the drop to zero and this lock, an add call may have found the key and taken a new
  // reference; the slot then stays.
  if (slot->refCount.load() != 0) return;
  slotIds_.release(index);
  if (slot->inInfoBuffer) generation_.fetch_add(1);
  if (slot->key.length() > 0) {
    keyMap_.erase(slot->key.ptr());
  } else {
    pluginKeyMap_.erase(slot->pluginKey);
    if (slot->pluginHost) slot->pluginHost->forgetTextureNode(index);
  }
  resetSlot(*slot);
  for (auto& [source, table] : mipFeedback_) {
    // The entry goes back to 256, no sample, so the next texture at this index does not inherit
    // the old one's levels.
    if (static_cast<size_t>(index) < table.size()) table[static_cast<size_t>(index)] = MipFeedbackEntry{};
  }
}

void TextureManager::forgetNodeRecording(const PluginNodeRecording* recording) {
  std::lock_guard guard(lock_);
  for (const std::unique_ptr<TextureSlot>& slot : slots_) {
    // Otherwise releaseTexture would later call forgetTextureNode on a recording that is gone.
    if (slot && slot->pluginHost == recording) slot->pluginHost = nullptr;
  }
}

// Changes usage alone and does not free the slot. The flag rises when the count reaches or leaves
// zero: from 3, a delta of -3 raises it and -2 does not.
void TextureManager::addUsage(int32_t index, int32_t delta) {
  TextureSlot* slot = nullptr;
  {
    std::lock_guard guard(lock_);
    slot = slotAt(index);
  }
  if (!slot) return;
  const int32_t old = slot->usageCount.fetch_add(delta);
  if (old == -delta || old == 0) usageChanged_.exchange(1);
}

ComPtr<ID3D12Resource> TextureManager::getTextureResource(int32_t index, size_t device) const {
  std::lock_guard guard(lock_);
  const TextureSlot* slot = slotAt(index);
  if (!slot || device >= slot->data.resources.size()) return {};
  // The returned pointer holds its own reference, so the resource outlives a later release of the
  // slot.
  return slot->data.resources[device];
}

KUtils::CharString TextureManager::getTextureFilePath(int32_t index) const {
  std::lock_guard guard(lock_);
  const TextureSlot* slot = slotAt(index);
  return slot ? slot->data.filePath : KUtils::CharString{};
}

uint32_t TextureManager::getTextureCount() const {
  std::lock_guard guard(lock_);
  return static_cast<uint32_t>(slotIds_.created());
}

void TextureManager::setWorkingColorSpace(int32_t primaries, const KUtils::CharString& ocioConfig) {
  std::lock_guard guard(lock_);
  workingColorSpace_ = primaries == 1 ? "lin_srgb" : primaries == 2 ? "acescg" : nullptr;
  colorSpaceManager_ = KUtils::getColorSpaceManager(ocioConfig);
}

void TextureManager::clear() {
  // Waited for before locking: load threads need lock_ to finish a request, so waiting with it
  // held would never end.
  waitForPluginLoads();
  std::lock_guard guard(lock_);
  // Entries queued so far are skipped by the load threads and by the drain's total; the new batch
  // number drops results still being decoded.
  cancelledUpTo_ = readPos_ = loadQueue_.size();
  processedCount_ = 0;
  ++batch_;
  // Handles are released while their slots still exist; finished requests already have index -1
  // and do nothing.
  for (LoadRequest& request : loadQueue_) {
    request.handle.release();
    request.handle.index = -1;
  }
  generation_.fetch_add(1);
  slotIds_ = IdAllocator{};
  slots_.clear();
  keyMap_.clear();
  pluginKeyMap_.clear();
  for (DeviceEntry& entry : devices_) {
    entry.infoCpu = {};
    entry.infoGpu = {};
  }
  infoTextureCount_ = 0;
  mipFeedback_.clear();
}

}  // namespace kldx
