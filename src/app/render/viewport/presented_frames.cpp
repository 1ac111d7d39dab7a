#include "app/render/viewport/presented_frames.h"

#include <QMetaObject>

#include <utility>

PresentedFrames::PresentedFrames(ComPtr<IDXGISwapChain3> swapChain, Show show)
    : swapChain_(std::move(swapChain)), show_(std::move(show)) {
  gpu::setPresentSink(swapChain_.get(), [this](const gpu::PresentedImage& image) { take(image); });
}

PresentedFrames::~PresentedFrames() {
  // Once the sink is replaced no present step calls into this object; a
  // queued showLatest is dropped with it.
  gpu::setPresentSink(swapChain_.get(), nullptr);
}

void PresentedFrames::take(const gpu::PresentedImage& image) {
  {
    const std::lock_guard lock(mutex_);
    latest_ = image;
    if (std::exchange(pending_, true)) return;
  }
  QMetaObject::invokeMethod(this, [this] { showLatest(); }, Qt::QueuedConnection);
}

void PresentedFrames::drop() {
  // Cleared, not freed: the buffer serves the next present.
  const std::lock_guard lock(mutex_);
  latest_.rgba.clear();
}

void PresentedFrames::showLatest() {
  {
    // Swapped, not moved out: both images keep their buffers for the next
    // presents.
    const std::lock_guard lock(mutex_);
    std::swap(shown_, latest_);
    pending_ = false;
  }
  if (shown_.rgba.empty()) return;
  // The buffer's alpha is not the window's: the pixels show opaque. The
  // image shown owns its pixels, in the format the window paints without
  // converting: the buffer serves a later present while the viewport still
  // shows it.
  const QImage view(shown_.rgba.data(), static_cast<int>(shown_.width), static_cast<int>(shown_.height),
                    static_cast<qsizetype>(shown_.width) * 4, QImage::Format_RGBX8888);
  show_(view.convertToFormat(QImage::Format_RGB32), shown_.frame);
}
