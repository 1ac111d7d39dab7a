/*
 * Moves texture requests from the manager's queue into their slots: a load thread takes the next
 * position under the manager's lock, decodes and builds mips with the lock free, then locks again
 * to store the result. The control thread stays inside the job those threads share, and its
 * destructor stops and wakes them until the job has ended. The drain polls until the requests
 * queued since the last cancel are processed, then empties the queue.
 */
#include "texture_load_thread.h"

#include <chrono>
#include <utility>

#include "kelo/parameter_list.h"
#include "kldx/tasks/precise_sleep.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kutils/system/precise_timer.h"
#include "kutils/threads/thread_pool.h"

namespace kldx {

TextureManagerLoadThread::TextureManagerLoadThread(TextureManager& manager) : manager_(manager) {
  RenderDevice* device = manager.firstDevice();
  // Without the device's mip pass, textures keep their level 0 alone.
  if (device && device->passes.mips.pipelineState()) {
    for (int32_t t = 0; t < manager.loadThreadCount(); ++t) {
      mipPasses_.push_back(std::make_unique<GenerateMipsPassInstance>(&device->passes.mips));
    }
  }
}

TextureManagerLoadThread::~TextureManagerLoadThread() = default;

int32_t TextureManagerLoadThread::run(std::atomic<int32_t>* stop, std::atomic<int32_t>*, uint32_t threadIndex,
                                      int32_t) {
  TextureManager& m = manager_;
  while (stop->load() == 0 && !stopRequested_.load()) {
    for (;;) {
      TextureManager::LoadRequest request;
      size_t position = 0;
      uint64_t batch = 0;
      {
        std::lock_guard guard(m.lock_);
        if (m.readPos_ >= m.loadQueue_.size()) break;
        position = m.readPos_++;
        batch = m.batch_;
        // The queue may grow and move its entries while this thread decodes, so the fields are
        // taken out here. Of the handle only the index is taken: the counted reference stays with
        // the queue entry and keeps the slot from being reused until finishRequest.
        const TextureManager::LoadRequest& queued = m.loadQueue_[position];
        request.filePath = queued.filePath;
        request.bitmapPlugin = queued.bitmapPlugin;
        request.fileData = queued.fileData;
        request.fileFormat = queued.fileFormat;
        request.options = queued.options;
        request.colorInfo = queued.colorInfo;
        request.handle.index = queued.handle.index;
      }
      KUtils::PreciseTimer timer;
      TextureData data(m.deviceCount());
      const KUtils::CharString error =
          request.bitmapPlugin ? loadRawBitmapBuffer(data, request) : loadTexture(m.loadSettings(), data, request);
      data.loadTimeNs = static_cast<uint64_t>(timer.elapsed(KUtils::PreciseTimer::kNanoseconds));
      KUtils::PreciseTimer mipTimer;
      buildMipMaps(data, static_cast<int>(threadIndex), request.options, request.colorInfo);
      data.mipTimeNs = static_cast<uint64_t>(mipTimer.elapsed(KUtils::PreciseTimer::kNanoseconds));

      if (error.length() > 0) {
        m.reportLoadFailure(request, position, batch, error);
        continue;
      }
      std::lock_guard guard(m.lock_);
      // After a clear the position belongs to a cancelled queue and the index may already name
      // another texture, so the result is dropped and not counted.
      if (batch != m.batch_) continue;
      if (TextureManager::TextureSlot* slot = m.slotAt(request.handle.index)) {
        // A reload keeps the slot's place in the load statistics.
        data.unreported = slot->data.unreported;
        slot->data = std::move(data);
        m.generation_.fetch_add(1);
      }
      // Finished in any case, so that a drain never waits for it again.
      m.finishRequest(position);
    }
    // A signal sent between the empty check and this wait stays set, so a request queued in that
    // gap is still picked up.
    wakeEvent_.wait();
  }
  return 0;
}

void TextureManagerLoadThread::MipMemoryReservation::release() {
  if (bytes_ > 0) manager_.mipBytesInFlight_.fetch_sub(bytes_);
  bytes_ = 0;
}

void TextureManagerControlThread::run(void*) {
  manager_.threadManager_->runJob(manager_.loadThreadCount(), &loadJob_, nullptr, 0);
  finished_.set();
}

TextureManagerControlThread::~TextureManagerControlThread() {
  // The flag goes up before the first wake; a thread woken earlier would find it clear and sleep
  // again.
  loadJob_.requestStop();
  // Each signal wakes one sleeping load thread, which sees the stop and leaves.
  do {
    loadJob_.wake();
  } while (!finished_.waitFor(std::chrono::milliseconds(1)));
}

// The entry stays in the queue so that other positions keep their meaning; index -1 turns a later
// release by clear into a no-op. The plug-in count falls only after a successful result is in its
// slot, so waitForPluginLoads covers the store too.
void TextureManager::finishRequest(size_t position) {
  LoadRequest& request = loadQueue_[position];
  request.handle.release();
  request.handle.index = -1;
  if (request.bitmapPlugin) pendingPluginLoads_.fetch_sub(1);
  ++processedCount_;
}

void TextureManager::reportLoadFailure(const LoadRequest& request, size_t position, uint64_t batch,
                                       const KUtils::CharString& error) {
  KUtils::CharString name;
  {
    std::lock_guard guard(lock_);
    if (batch != batch_) return;
    // Read before finishRequest lowers the pending count: after that, waitForPluginLoads can
    // return and the plug-in may go away.
    if (request.bitmapPlugin) {
      name = request.bitmapPlugin->getPluginName();
    } else {
      name = request.filePath;
    }
    finishRequest(position);
  }
  logError("Loading '%s' failed ! Error : %s !", name.ptr() ? name.ptr() : "", error.ptr());
}

void TextureManager::waitForPluginLoads() const {
  while (pendingPluginLoads_.load() != 0) preciseSleep(0.02);
}

void TextureManager::loadPendingTextures(bool forceLog, void (*progressCallback)(void*, const char*, int, int),
                                         void* callbackContext) {
  if (texturesQueued_.load() == 0) return;
  KUtils::PreciseTimer timer;
  for (;;) {
    {
      std::lock_guard guard(lock_);
      const size_t done = processedCount_;
      // Cancelled entries are still in the vector but do not count. With 5 requests cancelled and
      // 2 queued since, the total is 7 - 5 = 2 and the drain ends once both are processed.
      const size_t total = loadQueue_.size() - cancelledUpTo_;
      if (done == total) {
        loadQueue_.clear();
        texturesQueued_.exchange(0);
        processedCount_ = cancelledUpTo_ = readPos_ = 0;
        break;
      }
      if (progressCallback) {
        // Runs with the lock held, so load threads cannot take or store anything until it returns.
        progressCallback(callbackContext, "Loading textures...", static_cast<int>(done), static_cast<int>(total));
      }
    }
    preciseSleep(0.02);
  }
  const int64_t waitMs = timer.elapsed(KUtils::PreciseTimer::kMilliseconds);
  if (forceLog || waitMs > 10) logLoadStatistics(waitMs);
}

void TextureManager::logLoadStatistics(int64_t waitMs) {
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  struct BitClass {
    uint32_t bits;
    int count = 0;
    uint64_t bytes = 0;
  };
  BitClass classes[] = {{8}, {16}, {32}};
  uint64_t totalBytes = 0;
  uint64_t loadNs = 0;
  uint64_t mipNs = 0;
  uint64_t idleNs = 0;
  int reported = 0;
  std::lock_guard guard(lock_);
  for (const auto& slot : slots_) {
    TextureData& data = slot->data;
    const uint64_t bytes = data.cpuBytes();
    totalBytes += bytes;
    // Memory is summed over all slots, but a load enters the counts and times of one report only;
    // a slot whose bit depth is still 0 is left for a later one.
    if (!data.unreported || data.bitsPerChannel == 0) continue;
    data.unreported = false;
    ++reported;
    loadNs += data.loadTimeNs;
    mipNs += data.mipTimeNs;
    idleNs += data.mipIdleTimeNs;
    for (BitClass& c : classes) {
      if (c.bits == data.bitsPerChannel) {
        ++c.count;
        c.bytes += bytes;
      }
    }
  }
  if (reported == 0) return;
  for (const BitClass& c : classes) {
    if (c.count == 0) continue;
    logInfo("Loaded %d %d-bit texture%s from disk using %.2lf GBs of additional CPU memory.", c.count,
            static_cast<int>(c.bits), c.count == 1 ? "" : "s", static_cast<double>(c.bytes) / kGiB);
  }
  // Load and mip times are summed over the threads and can exceed the wait: 14 threads busy for 1
  // s each add up to 14 s.
  logInfo(
      "Texture loading wait : %.2lfs. Load : %.2lfs. Build mipmaps : %.2lfs (%.2lfs idle). CPU memory used for "
      "textures : %.2lf GBs.",
      static_cast<double>(waitMs) / 1000.0, static_cast<double>(loadNs) * 1e-9, static_cast<double>(mipNs) * 1e-9,
      static_cast<double>(idleNs) * 1e-9, static_cast<double>(totalBytes) / kGiB);
}

}  // namespace kldx
