#pragma once
// The texture manager's load threads and the control thread that owns them
// for the manager's life: each load thread takes queued requests in order,
// decodes them, builds their mip chains and copies the result into the
// request's slot.
#include <atomic>
#include <memory>
#include <vector>

#include "kldx/d3d/generate_mips_pass.h"
#include "texture_manager.h"
#include "kutils/errors/error_code.h"
#include "kutils/threads/multithreaded.h"
#include "win32/event.h"

namespace kldx {

class TextureManagerLoadThread final : public KUtils::MultiThreaded {
 public:
  explicit TextureManagerLoadThread(TextureManager& manager);
  ~TextureManagerLoadThread() override;
  TextureManagerLoadThread(const TextureManagerLoadThread&) = delete;
  TextureManagerLoadThread& operator=(const TextureManagerLoadThread&) = delete;

  int32_t run(std::atomic<int32_t>* stop, std::atomic<int32_t>* progress, uint32_t threadIndex,
              int32_t numThreads) override;
  const char* getName() const override { return "kldx TextureManager Load Thread"; }

  // Wakes one sleeping load thread.
  void wake() { wakeEvent_.set(); }
  void requestStop() { stopRequested_.store(true); }

  // Level 0 of a file or in-memory file into `data`; the failure text, or
  // empty on success.
  static KUtils::CharString loadTexture(const TextureLoadSettings& settings, TextureData& data,
                                        const TextureManager::LoadRequest& request);
  // Level 0 of a RawBitmapBuffer plug-in into `data`.
  static KUtils::CharString loadRawBitmapBuffer(TextureData& data, const TextureManager::LoadRequest& request);
  // The same from the plug-in's values: its pixel type, size and pixel
  // integers (4 bytes each, little-endian).
  static KUtils::CharString decodeRawBitmap(TextureData& data, int32_t pixelsType, int32_t width, int32_t height,
                                            const KUtils::SharedArray<int>& pixels);
  // Fills the mip chain of a loaded level 0 with the thread's pass instance.
  bool buildMipMaps(TextureData& data, int threadIndex, const TextureOptions& options,
                    const TextureColorInfo& colorInfo);

  // Waits while the manager's mip-generation budget cannot take `bytes` and
  // something else is in flight, then counts them in flight; the
  // nanoseconds waited are added to `idleNs`. A MipMemoryReservation of the
  // same bytes gives them back.
  static void reserveMipMemory(TextureManager& manager, int64_t bytes, uint64_t& idleNs);

  // GPU bytes reserved against the manager's mip-generation budget.
  class MipMemoryReservation {
   public:
    MipMemoryReservation(TextureManager& manager, int64_t bytes) : manager_(manager), bytes_(bytes) {}
    ~MipMemoryReservation() { release(); }
    MipMemoryReservation(const MipMemoryReservation&) = delete;
    MipMemoryReservation& operator=(const MipMemoryReservation&) = delete;
    void release();

   private:
    TextureManager& manager_;
    int64_t bytes_;
  };

 private:
  TextureManager& manager_;
  win32::Event wakeEvent_{win32::Event::Reset::Auto};
  std::atomic<bool> stopRequested_{false};
  std::vector<std::unique_ptr<GenerateMipsPassInstance>> mipPasses_;
};

class TextureManagerControlThread final : public KUtils::ThreadProcedure {
 public:
  explicit TextureManagerControlThread(TextureManager& manager) : manager_(manager), loadJob_(manager) {}
  // Stops the load threads and waits until they have all left.
  ~TextureManagerControlThread() override;
  TextureManagerControlThread(const TextureManagerControlThread&) = delete;
  TextureManagerControlThread& operator=(const TextureManagerControlThread&) = delete;

  void run(void* argument) override;
  const char* getName() const override { return "kldx TextureManager Ctrl Thread"; }

  TextureManagerLoadThread& loadJob() { return loadJob_; }

 private:
  TextureManager& manager_;
  TextureManagerLoadThread loadJob_;
  win32::Event finished_{win32::Event::Reset::Manual};
};

}  // namespace kldx
