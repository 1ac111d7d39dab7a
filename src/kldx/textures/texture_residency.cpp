// Which textures are on the GPUs, and with which levels: uploads of level
// ranges, the per-frame residency pass and the merge of GPU mip feedback.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kldx/d3d/gpu_resources.h"
#include "texture_manager.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kutils/threads/multithreaded.h"
#include "kutils/system/precise_timer.h"

namespace kldx {

namespace {

// Equals 2048 x 2048 texels. The comparison is strict, so a level of exactly that size is still
// accepted during fast updates.
constexpr uint64_t kFastUpdatePixelLimit = 0x400000;
// One record per texture: word 0 is the finest level sampled, words 1 to 4 are the sample counts
// of levels 0 to 3.
constexpr uint32_t kFeedbackWords = 5;
// Lies above every real level, so taking the minimum with it leaves the other value as it was.
constexpr int32_t kNoSample = 256;
constexpr uint32_t kThresholdSamples = 48;

// Bytes of `level` available to copy, and where they start; none when the
// level's data is missing or shorter than its rows.
struct LevelBytes {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
};
// Finds the CPU bytes of one level, trimmed to exactly what its copy reads. Level 0 comes from
// whichever pixel array is filled, the rest from mipData at the level's offset. Callers test
// `data` for null: empty dimensions, a missing array and too few bytes give the same empty result.
LevelBytes levelBytes(const TextureData& data, uint32_t level) {
  // Every slice of a 3-D texture, as its copy footprint reads them.
  const uint64_t needed = uint64_t{data.rowPitches[level]} * data.heights[level] * std::max(data.depth, 1u);
  LevelBytes out;
  if (level == 0) {
    if (data.pixels8.count() > 0) {
      out = {data.pixels8.data(), uint64_t(data.pixels8.count())};
    } else if (data.pixels16.count() > 0) {
      out = {reinterpret_cast<const uint8_t*>(data.pixels16.data()), 2 * uint64_t(data.pixels16.count())};
    } else if (data.pixels32.count() > 0) {
      out = {reinterpret_cast<const uint8_t*>(data.pixels32.data()), 4 * uint64_t(data.pixels32.count())};
    }
  } else if (level < data.levelCount && data.mipData.count() > 0) {
    const uint64_t total = uint64_t(data.mipData.count());
    // Guards the unsigned subtraction below, which would wrap to a huge size for an offset beyond
    // the end.
    if (data.mipOffsets[level] <= total) {
      out = {data.mipData.data() + data.mipOffsets[level], total - data.mipOffsets[level]};
    }
  }
  if (!out.data || needed == 0 || out.size < needed) return {};
  out.size = needed;
  return out;
}

// Uploads one slot per item on the upload threads. It keeps references to the caller's vectors,
// which must outlive the run, and its counters are atomic because several threads add to them.
class ResidencyUploadJob final : public KUtils::MultiThreadedFor {
 public:
  ResidencyUploadJob(TextureManager& manager, const std::vector<TextureManager::TextureSlot*>& slots,
                     const std::vector<int32_t>& wanted, bool dynamicTextures)
      : manager_(manager), slots_(slots), wanted_(wanted), dynamicTextures_(dynamicTextures) {}

  void processItem(int32_t item, std::atomic<int32_t>*, uint32_t threadIndex, int32_t) override {
    TextureManager::TextureSlot& slot = *slots_[static_cast<size_t>(item)];
    TextureData& data = slot.data;
    const int32_t wanted = wanted_[static_cast<size_t>(item)];
    // Slots that are unused, have no data or already start at the wanted level need no upload;
    // their bytes still count towards the total in the log line.
    if (slot.usageCount.load() <= 0 || !data.hasLevel0() || (data.residentFirstLevel == wanted)) {
      residentBytes.fetch_add(data.gpuBytes);
      return;
    }
    // Set before the outcome is known, so updateResidency also flushes the wrappers after a failed
    // upload, which may have recorded commands.
    changed.store(true);
    // Has to agree with the `last` that updateResidency computes. If they differed, the next pass
    // would find another resident range, free the texture and upload it again.
    const bool singleLevel = slot.colorInfo.fullResolution || !dynamicTextures_;
    if (manager_.uploadTexture(static_cast<int>(threadIndex), data, static_cast<uint32_t>(wanted), false,
                               singleLevel)) {
      uploadedBytes.fetch_add(data.gpuBytes);
      residentBytes.fetch_add(data.gpuBytes);
      uploaded.fetch_add(1);
    } else {
      failed.fetch_add(1);
    }
  }

  std::atomic<bool> changed{false};
  std::atomic<uint64_t> uploadedBytes{0};
  std::atomic<uint64_t> residentBytes{0};
  std::atomic<int32_t> uploaded{0};
  std::atomic<int32_t> failed{0};

 private:
  TextureManager& manager_;
  const std::vector<TextureManager::TextureSlot*>& slots_;
  const std::vector<int32_t>& wanted_;
  bool dynamicTextures_;
};

}  // namespace

// A texture without level 0 data counts as done, while having no devices counts as failure.
bool TextureManager::uploadTexture(int threadIndex, TextureData& data, uint32_t firstLevel, bool firstDeviceOnly,
                                   bool singleLevel) {
  if (!data.hasLevel0()) return true;
  if (devices_.empty()) return false;
  return uploadTextureOn(*uploadWrappers_, threadIndex, data, firstLevel, firstDeviceOnly, singleLevel);
}

// Creates a texture holding levels firstLevel to `last` on each chosen device and records the
// copies on the wrapper for that device and thread. When a resource or upload buffer can't be
// created, the copies on all devices are freed, so that a texture is not left on some of them.
bool TextureManager::uploadTextureOn(const CommandWrapperGrid& grid, int threadIndex, TextureData& data,
                                     uint32_t firstLevel, bool firstDeviceOnly, bool singleLevel) {
  if (!data.hasLevel0()) return true;
  const uint32_t last = singleLevel ? firstLevel : std::max(firstLevel, data.lastLevel);
  if (last >= static_cast<uint32_t>(kMaxTextureLevels)) return false;
  // Every level is checked before anything is allocated, so missing data fails without touching
  // the GPU or the resident range.
  for (uint32_t j = firstLevel; j <= last; ++j) {
    if (!levelBytes(data, j).data) return false;
  }
  const size_t deviceCount = firstDeviceOnly ? std::min<size_t>(1, devices_.size()) : devices_.size();
  const uint32_t texelBytes = getFormatByteSize(data.format);
  const uint16_t levels = static_cast<uint16_t>(last - firstLevel + 1);
  uint64_t estimate = uint64_t{texelBytes} * data.widths[firstLevel] * data.heights[firstLevel];
  D3D12_RESOURCE_DESC desc{};
  desc.Width = data.widths[firstLevel];
  desc.Height = data.heights[firstLevel];
  desc.MipLevels = levels;
  desc.Format = data.format;
  desc.SampleDesc.Count = 1;
  if (data.depth > 1) {
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE3D;
    desc.DepthOrArraySize = static_cast<UINT16>(data.depth);
    estimate *= data.depth;
  } else {
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.DepthOrArraySize = 1;
  }
  // Adds a third for the smaller levels, rounded up: 4194304 bytes become 5592406.
  if (levels >= 2) estimate = (4 * estimate + 2) / 3;
  // Bytes one wrapper may hold before its thread waits, shared out over devices and threads with a
  // floor of 64 MiB. One device with 8 threads gives 128 * 2 MiB = 256 MiB; with 64 threads the
  // quotient 16 is raised to 32.
  const uint64_t throttle =
      uint64_t(std::max<size_t>(32, 1024 / std::max<size_t>(1, devices_.size() * size_t(uploadThreadCount_)))) *
      2 * 1024 * 1024;

  for (size_t d = 0; d < deviceCount; ++d) {
    RenderDevice& device = *devices_[d].device;
    const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                     D3D12_MEMORY_POOL_UNKNOWN, device.nodeMask, device.nodeMask};
    ComPtr<ID3D12Resource> resource;
    createResource(resource, device, estimate, desc, D3D12_RESOURCE_STATE_COPY_DEST, heap);
    data.resources[d] = resource;
    if (!resource) {
      data.freeGpuResources();
      return false;
    }
    // Measured on the first device alone, so gpuBytes is the size of one copy and not the sum over
    // devices.
    if (d == 0) {
      ResourceSizeInfo size;
      getResourceSizeInfo(size, device.device, resource);
      data.gpuBytes = size.dedicatedAllocated + size.sharedAllocated;
    }
    CommandWrapper& wrapper = *grid.get(static_cast<int32_t>(d), threadIndex);
    for (uint32_t j = firstLevel; j <= last; ++j) {
      const LevelBytes bytes = levelBytes(data, j);
      char name[32];
      std::snprintf(name, sizeof name, "tex upload %d", threadIndex);
      GPUResourceRef buffer;
      device.uploadMemory.newBufferResource(buffer, MemoryTier::Temp1, bytes.size, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                            D3D12_RESOURCE_STATE_GENERIC_READ, KUtils::CharString{}, name);
      const ComPtr<ID3D12Resource> upload = buffer.getResource();
      if (!upload) {
        data.freeGpuResources();
        return false;
      }
      fillBuffer(upload, bytes.data, bytes.size);
      D3D12_TEXTURE_COPY_LOCATION to{};
      to.pResource = resource.get();
      to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      // The resource starts at firstLevel, so with firstLevel 2 the texture's level 2 lands in
      // subresource 0.
      to.SubresourceIndex = j - firstLevel;
      D3D12_TEXTURE_COPY_LOCATION from{};
      from.pResource = upload.get();
      from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      from.PlacedFootprint.Offset = 0;
      from.PlacedFootprint.Footprint = {data.format, data.widths[j], data.heights[j], data.depth, data.rowPitches[j]};
      wrapper.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
      // The copy is only recorded so far, and D3D12 needs the upload buffer alive until the GPU
      // has run it, so the wrapper is given the buffer to hold.
      wrapper.holdBuffer(buffer, 0);
    }
    wrapper.transition(resource, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_GENERIC_READ);
    const uint64_t held = wrapper.holdResource(resource, estimate);
    wrapper.execute();
    // Bounds the memory tied up by pending uploads: past the limit this thread waits for its own
    // GPU work before going on.
    if (held >= throttle) wrapper.waitIdle();
  }
  // Written once every chosen device has succeeded; updateResidency compares this range with the
  // one it wants.
  data.residentFirstLevel = static_cast<int32_t>(firstLevel);
  data.residentLastLevel = static_cast<int32_t>(last);
  data.flags |= kTexResident;
  return true;
}

// Picks the wanted first level of each texture, frees those whose resident range differs, uploads
// the replacements in parallel and waits for the GPU. The return value just tells whether usage
// had changed, so a forced pass can upload and still return false; what happened to the textures
// is reported in `result`.
bool TextureManager::updateResidency(TextureResidencyResult& result, bool force,
                                     const TextureResidencySettings& settings) {
  const bool settingsSame = settings.dynamicTextures == previousSettings_.dynamicTextures &&
                            settings.useMinMipThreshold == previousSettings_.useMinMipThreshold;
  // Work put off by fast updates needs one full pass when that mode ends, even if nothing else
  // changed. This and the comparisons around it must run before previousSettings_ is overwritten.
  const bool fastEnded = deferredLevels_ && previousSettings_.fastMipUpdates && !settings.fastMipUpdates;
  if (fastEnded) deferredLevels_ = false;
  if (settings.dynamicTextures != previousSettings_.dynamicTextures) result.sharperLevelsResident = true;
  previousSettings_ = settings;
  const bool usageWasChanged = usageChanged_.load() != 0;
  if (!usageWasChanged && !force && settingsSame && !fastEnded) return false;

  // Cleared before the usage counts are read, so a change flagged during the pass stays set and
  // triggers the next one.
  usageChanged_.exchange(0);
  KUtils::PreciseTimer timer;
  // Held until the end, also while the upload threads run, so code reached from processItem must
  // not take lock_.
  std::lock_guard guard(lock_);
  const size_t n = static_cast<size_t>(slotIds_.created());
  std::vector<TextureSlot*> slots(n);
  std::vector<int32_t> wanted(n);
  for (size_t j = 0; j < n; ++j) {
    slots[j] = slots_[j].get();
    const TextureData& data = slots[j]->data;
    // Starts at the coarsest uploaded level; the feedback below can only lower it. Without dynamic
    // textures, or at full resolution, it is level 0.
    wanted[j] = settings.dynamicTextures && !slots[j]->colorInfo.fullResolution ? static_cast<int32_t>(data.lastLevel)
                                                                                 : 0;
  }
  if (settings.dynamicTextures) {
    for (const auto& [source, table] : mipFeedback_) {
      // The sharpest request among the sources wins. A table may be shorter than the slot list if
      // textures were added after its last feedback.
      for (size_t j = 0; j < std::min(n, table.size()); ++j) {
        int32_t k = settings.useMinMipThreshold ? table[j].thresholdLevel : table[j].minLevel;
        const TextureData& data = slots[j]->data;
        if (settings.fastMipUpdates) {
          // Moves to coarser levels until one is small enough for a quick upload. An 8192x8192
          // texture asked for at level 0 gets level 2, which is 2048x2048, and the sharper ones
          // are marked as deferred.
          while (k >= 0 && k < static_cast<int32_t>(data.levelCount) && k < kMaxTextureLevels &&
                 uint64_t{data.widths[static_cast<size_t>(k)]} * data.heights[static_cast<size_t>(k)] >
                     kFastUpdatePixelLimit) {
            ++k;
            deferredLevels_ = true;
          }
        }
        wanted[j] = std::min(wanted[j], k);
      }
    }
  }

  bool work = false;
  uint64_t freedBytes = 0;
  for (size_t j = 0; j < n; ++j) {
    TextureSlot& slot = *slots[j];
    TextureData& data = slot.data;
    if (!data.hasLevel0()) continue;
    // Fast updates keep levels that are sharper than needed, since dropping them would mean
    // uploading the texture again.
    if (settings.fastMipUpdates && data.residentFirstLevel != -1 && data.residentFirstLevel < wanted[j]) {
      wanted[j] = data.residentFirstLevel;
      deferredLevels_ = true;
    }
    int32_t first = slot.usageCount.load() >= 1 ? wanted[j] : -1;
    // Unused textures also stay where they are during fast updates; freeing them is left to a
    // later full pass.
    if (settings.fastMipUpdates && first == -1) {
      first = data.residentFirstLevel;
      deferredLevels_ = true;
    }
    const int32_t last = first == -1 ? -1
                         : settings.dynamicTextures && !slot.colorInfo.fullResolution
                             ? static_cast<int32_t>(data.lastLevel)
                             : 0;
    if (data.residentFirstLevel == first && data.residentLastLevel == last) continue;
    if (first >= 0) {
      work = true;
      if (data.residentFirstLevel == -1 || first < data.residentFirstLevel) result.sharperLevelsResident = true;
    }
    freedBytes += data.gpuBytes;
    // The whole loop frees before the job starts, so the memory of outdated textures is given up
    // before new ones are allocated. A texture whose range changes is freed here and uploaded
    // anew, not patched.
    if (data.freeGpuResources()) result.gpuTexturesChanged = true;
  }
  if (!work) return usageWasChanged;

  ResidencyUploadJob job(*this, slots, wanted, settings.dynamicTextures);
  KUtils::runMultiThreaded(&job, threadManager_, static_cast<int32_t>(n), uploadThreadCount_, nullptr, 0);
  if (job.changed.load()) result.gpuTexturesChanged = true;
  if (result.gpuTexturesChanged) {
    // Three separate loops: everything is submitted first so that devices and threads work side by
    // side, then each wrapper is waited for, and only idle wrappers advance. Waiting right after
    // each submit would run them one after another.
    for (size_t d = 0; d < devices_.size(); ++d) {
      for (int t = 0; t < uploadThreadCount_; ++t) uploadWrapper(d, t)->execute();
    }
    for (size_t d = 0; d < devices_.size(); ++d) {
      for (int t = 0; t < uploadThreadCount_; ++t) uploadWrapper(d, t)->waitIdle();
    }
    for (size_t d = 0; d < devices_.size(); ++d) {
      for (int t = 0; t < uploadThreadCount_; ++t) uploadWrapper(d, t)->advanceFrame();
    }
    generation_.fetch_add(1);
    const int64_t ms = timer.elapsed(KUtils::PreciseTimer::kMilliseconds);
    const uint64_t uploadedBytes = job.uploadedBytes.load();
    if (freedBytes > 0 || uploadedBytes > 0 || ms >= 1) {
      LogSink::logDebug(&globalLogSink,
                        "Freed %s%sbytes of unused textures and uploaded %s%sbytes for %d newly used texture(s) to GPU "
                        "memory in %d ms. GPU memory used for textures : %.2lf GBs.",
                        formatByteSize(static_cast<int64_t>(freedBytes)).text, freedBytes > 0 ? "" : " ",
                        formatByteSize(static_cast<int64_t>(uploadedBytes)).text, uploadedBytes > 0 ? "" : " ",
                        job.uploaded.load(), static_cast<int>(ms),
                        static_cast<double>(job.residentBytes.load()) / (1024.0 * 1024.0 * 1024.0));
    }
    if (job.failed.load() > 0) logError("Failed to allocate GPU memory for %d textures !", job.failed.load());
  }
  return usageWasChanged;
}

// Merges one source's GPU feedback into its table by taking minimums, so without `reset` the
// finest level seen so far is kept. A null buffer or zero count still grows or resets the table
// before returning.
void TextureManager::updateMipFeedback(bool reset, uint32_t sourceId, GPUResourceRef readBack, uint32_t valueCount) {
  std::lock_guard guard(lock_);
  MipFeedbackTable& table = mipFeedback_[sourceId];
  // Words beyond the last complete record are ignored.
  const size_t entries = valueCount / kFeedbackWords;
  if (table.size() < entries) table.resize(entries);
  if (reset) std::fill(table.begin(), table.end(), MipFeedbackEntry{});
  const ComPtr<ID3D12Resource> resource = readBack.getResource();
  if (!resource || valueCount == 0) return;
  std::vector<uint32_t> words(valueCount);
  readBuffer(words.data(), resource, size_t{valueCount} * 4);
  for (size_t i = 0; i < entries; ++i) {
    const uint32_t* record = &words[i * kFeedbackWords];
    const int32_t m = static_cast<int32_t>(std::min<uint32_t>(record[0], kNoSample));
    int32_t threshold = m;
    // Adds up sample counts from the finest level towards coarser ones and takes the first level
    // where the sum exceeds 48, so a few stray samples don't demand a sharp level. The record 1,
    // 0, 30, 20, 5 has m = 1; the sum is 30 at level 1 and 50 at level 2, so the threshold is 2.
    // If the sum never gets there, it is 4.
    if (m < 4) {
      threshold = 4;
      uint64_t sum = 0;
      for (int32_t level = m; level < 4; ++level) {
        sum += record[1 + level];
        if (sum > kThresholdSamples) {
          threshold = level;
          break;
        }
      }
    }
    table[i].minLevel = std::min(table[i].minLevel, m);
    table[i].thresholdLevel = std::min(table[i].thresholdLevel, threshold);
  }
}

// Levels requested by this source stop counting from the next pass that runs. An unknown id is
// ignored.
void TextureManager::removeMipFeedbackSource(uint32_t sourceId) {
  std::lock_guard guard(lock_);
  mipFeedback_.erase(sourceId);
}

// Returns a copy, so the caller can read it without the lock while new feedback is merged; an
// unknown source gives an empty table.
TextureManager::MipFeedbackTable TextureManager::mipFeedbackTable(uint32_t sourceId) const {
  std::lock_guard guard(lock_);
  const auto found = mipFeedback_.find(sourceId);
  return found == mipFeedback_.end() ? MipFeedbackTable{} : found->second;
}

}  // namespace kldx
