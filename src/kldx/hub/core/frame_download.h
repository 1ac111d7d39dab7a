#pragma once
// Copies the finished image of every frame from the GPU into CPU memory
// without stalling the frame: the frame records a texture-to-buffer copy and
// signals a fence; a task on the downloader's own task manager waits for
// the fence and copies the rows out, to a listener or into a byte table.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/hub/frames/frame_points_of_interest.h"
#include "kldx/tasks/kldx_async_task.h"
#include "kutils/storage/table.h"

namespace kldx {

class AsyncTaskManager;
class TirselCore;

// The capacity a table grows to for `count` elements above `capacity`, with
// growth step `step`; a count not above the capacity keeps it.
int64_t grownCapacity(int64_t capacity, int64_t count, int32_t step);

// Kinds of delivered frames: 1 RGBA 16-bit float with colour corrections,
// 2 RGBA8, 3 BGRA8, 4 RGBA 16-bit float without colour corrections.
inline constexpr int32_t kFirstFrameKind = 1;
inline constexpr int32_t kLastFrameKind = 4;
uint32_t frameKindPixelSize(int32_t kind);

// Who receives downloaded frames.
class FrameListener {
 public:
  // Whether frames of `kind` are still wanted.
  virtual bool wantsFrames(int32_t kind) = 0;
  // `bytes` writable bytes for a frame of `kind`, or null.
  virtual uint8_t* frameBuffer(int32_t kind, uint64_t bytes) = 0;

 protected:
  ~FrameListener() = default;
};

class FrameBufferDownloader {
 public:
  struct FrameBuffer {
    int32_t kind = 0;
    // Made on the first frame of the request and anew when the size changes.
    ComPtr<ID3D12Resource> readback;
    uint64_t size = 0;
  };
  using FrameBufferList = std::vector<std::shared_ptr<FrameBuffer>>;
  // What a download reads: each request's kind, read-back buffer and size as
  // the frame's copy wrote them. Its own references, so a later frame that
  // remakes a request's buffer leaves this download's buffer alone.
  using FrameCopies = std::vector<FrameBuffer>;
  // Called on the download thread after every frame with its size and the
  // points of interest it showed (taken when its copy was recorded, so the
  // next frame's projection cannot change them under the download).
  using FrameReady = std::function<void(int32_t width, int32_t height, const FramePointsOfInterest& points)>;

  explicit FrameBufferDownloader(TirselCore& core);
  // Waits until no download is queued or running.
  ~FrameBufferDownloader();
  FrameBufferDownloader(const FrameBufferDownloader&) = delete;
  FrameBufferDownloader& operator=(const FrameBufferDownloader&) = delete;

  // Adds a request of `kind` unless one exists; kinds outside 1-4 are
  // logged and ignored.
  void requestFormat(int32_t kind);
  // The frame's step after the final pass: records the copies of the
  // wanted requests and queues their download.
  void update();
  // Records the copy of the request's source into its read-back buffer;
  // false when the buffer cannot be made or the source has another format.
  bool recordCopy(FrameBuffer& frameBuffer);
  // The download task's body: waits for the fence, then delivers the rows.
  void download(uint64_t fenceValue, uint32_t width, uint32_t height, const FrameCopies& copies,
                const FramePointsOfInterest& points);
  // Copies `height` rows from the read-back buffer into `destination`,
  // packed tightly; 4-byte kinds get opaque alpha, kind 3 red and blue
  // swapped.
  void copyReadbackBuffer(const FrameBuffer& frameBuffer, uint8_t* destination, uint32_t width, uint32_t height,
                          uint32_t pixelSize);

  const FrameBufferList& frameBuffers() const { return frameBuffers_; }

  // Not owned; either may be null. The table is used when set.
  FrameListener* listener = nullptr;
  KUtils::Table<uint8_t>* destination = nullptr;
  FrameReady frameReady;

 private:
  struct HandleCloser {
    void operator()(void* handle) const;
  };

  // The texture a request of `kind` copies.
  ID3D12Resource* source(int32_t kind) const;

  TirselCore& core_;
  FrameBufferList frameBuffers_;
  std::unique_ptr<AsyncTaskManager> tasks_;
  ComPtr<ID3D12Fence> fence_;
  std::unique_ptr<void, HandleCloser> event_;
};

// The download of one frame, on the downloader's task thread.
class CopyBufferAsyncTask final : public AsyncTask {
 public:
  CopyBufferAsyncTask(uint64_t fenceValue, uint32_t width, uint32_t height,
                      FrameBufferDownloader::FrameCopies copies, FramePointsOfInterest points,
                      FrameBufferDownloader& downloader)
      : fenceValue_(fenceValue), width_(width), height_(height), copies_(std::move(copies)),
        points_(std::move(points)), downloader_(downloader) {}

  void execute() override { downloader_.download(fenceValue_, width_, height_, copies_, points_); }
  void done() override { delete this; }

 private:
  const uint64_t fenceValue_;
  const uint32_t width_;
  const uint32_t height_;
  const FrameBufferDownloader::FrameCopies copies_;
  const FramePointsOfInterest points_;
  FrameBufferDownloader& downloader_;
};

}  // namespace kldx
