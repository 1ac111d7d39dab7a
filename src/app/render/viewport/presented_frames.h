#pragma once
// Hands the swap chain's presented images to the GUI thread. The present
// sink runs on the presenting queue's thread and only copies the image into
// one slot; a queued call shows the latest on the GUI thread, so a GUI that
// falls behind skips images instead of queueing them.
#include <QImage>
#include <QObject>

#include <cstdint>
#include <functional>
#include <mutex>

#include "gpu/dxgi.h"
#include "gpu/presentation.h"

class PresentedFrames final : public QObject {
 public:
  // `show` is called on the GUI thread with an image of its own pixels and
  // the number of its present on the chain (counted from 1).
  using Show = std::function<void(const QImage&, uint64_t present)>;

  // Becomes `swapChain`'s present sink until destroyed.
  PresentedFrames(ComPtr<IDXGISwapChain3> swapChain, Show show);
  ~PresentedFrames() override;
  PresentedFrames(const PresentedFrames&) = delete;
  PresentedFrames& operator=(const PresentedFrames&) = delete;

  // Drops the image presented last and not shown yet (a closed scene's).
  void drop();

 private:
  void take(const gpu::PresentedImage& image);
  void showLatest();

  const ComPtr<IDXGISwapChain3> swapChain_;
  const Show show_;
  std::mutex mutex_;
  gpu::PresentedImage latest_;
  // The image last shown, on the GUI thread only.
  gpu::PresentedImage shown_;
  // A queued showLatest has not run yet.
  bool pending_ = false;
};
