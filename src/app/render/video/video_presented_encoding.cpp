/*
 * Feeds video encoding by borrowing the renderer that presents the viewport, which is asked for
 * afresh through `presenter_` on each call, so no pointer to it is kept in between. Starting opens
 * the encoder on that renderer; a picture then goes in as a rendered frame whose FrameRendering
 * uploads the image into the capture texture. isEncoding() gates those frames, so pictures sent
 * before a successful start or after the end are dropped. Error text has two sources: a text kept
 * here when a start found no renderer, otherwise the renderer's own.
 */
#include "app/render/video/video_presented_encoding.h"

#include <QSize>

#include <algorithm>
#include <cstring>
#include <utility>

#include "kldx/device/app_renderer.h"
#include "kldx/device/resource_descs.h"
#include "app/shell_text.h"

namespace {

// Copies one image into the capture texture the renderer hands over, in the
// blue, green, red, alpha byte order the encoder reads; the back buffer
// keeps what it held.
class PresentedImageCopy final : public FrameRendering {
 public:
  PresentedImageCopy(AppRenderer& renderer, const QImage& image) : renderer_(renderer), image_(image) {}

  // Without a capture texture, or with a null image, nothing is recorded and the frame still
  // reports 0.
  int renderFrame(int, ID3D12Resource*, ID3D12Resource* captureTarget) override {
    if (captureTarget && !image_.isNull()) copyInto(*captureTarget);
    return 0;
  }

 private:
  void copyInto(ID3D12Resource& target) {
    const D3D12_RESOURCE_DESC desc = target.GetDesc();
    const auto width = static_cast<int>(desc.Width);
    const auto height = static_cast<int>(desc.Height);
    // Format_ARGB32 is a 32-bit word 0xAARRGGBB, which little-endian memory holds as blue, green,
    // red, alpha. A picture of another size is stretched to the texture, aspect ignored, so that
    // the row copy below finds exactly `height` rows of `width` pixels.
    const QImage picture =
        image_.size() == QSize(width, height)
            ? image_.convertToFormat(QImage::Format_ARGB32)
            : image_.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32);
    ID3D12Device* device = renderer_.devices[0].get();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    UINT64 total = 0;
    // Direct3D 12 wants the rows of a buffer copy at a pitch that is a multiple of 256 bytes: a
    // width of 1918 has 7672 bytes of pixels but a pitch of 7680. Hence the pitch and total size
    // are asked for, not computed from the width.
    device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &total);
    const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_UPLOAD, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                     D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
    const D3D12_RESOURCE_DESC bufferDesc = kldx::bufferDesc(total);
    // A failure here or in Map returns before a command is recorded, so the frame goes on with the
    // texture untouched.
    if (FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &bufferDesc,
                                               D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                               IID_PPV_ARGS(upload_.put()))))
      return;
    void* mapped = nullptr;
    if (FAILED(upload_->Map(0, nullptr, &mapped))) return;
    const auto rowBytes = static_cast<size_t>(width) * 4;
    // Row by row, since the pitch in the buffer may be larger than a row of the picture.
    for (int y = 0; y < height; ++y)
      std::memcpy(static_cast<uint8_t*>(mapped) + footprint.Offset + static_cast<size_t>(y) * footprint.Footprint.RowPitch,
                  picture.constScanLine(y), rowBytes);
    upload_->Unmap(0, nullptr);

    kldx::CommandWrapper& commands = *renderer_.commandWrapper;
    // The texture must be back in COMMON after the copy: the next picture's first transition names
    // that as the state it starts from.
    commands.transition(&target, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_COPY_DEST);
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = &target;
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    to.SubresourceIndex = 0;
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = upload_.get();
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    from.PlacedFootprint = footprint;
    commands.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    commands.transition(&target, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COMMON);
  }

  AppRenderer& renderer_;
  const QImage& image_;
  // Lives until the renderer has run the copy (it waits for it before the
  // frame call returns).
  ComPtr<ID3D12Resource> upload_;
};

// The encoder takes pictures of even sizes only (its colour planes are
// halved): an odd size loses its last row or column, at least 2 remain.
uint32_t evenSize(int size) { return static_cast<uint32_t>(std::max(2, size) & ~1); }

}  // namespace

PresentedVideoEncoding::PresentedVideoEncoding(std::function<AppRenderer*()> presenter)
    : presenter_(std::move(presenter)) {}

bool PresentedVideoEncoding::startEncoding(const QByteArray& fileName, int width, int height,
                                           int frameRateThousandths, bool captureAudio, bool useAV1) {
  // encoderError() prefers this text, so one left by an earlier failed start would hide what the
  // renderer reports now.
  noRendererError_.clear();
  AppRenderer* renderer = presenter_ ? presenter_() : nullptr;
  if (!renderer) {
    noRendererError_ = QStringLiteral("Encoding device initialization failed");
    return false;
  }
  // 0 x 0 records at the presented size.
  const bool viewportSized = width <= 0 || height <= 0;
  // One side of zero or less zeroes both, so 1920 x 0 is passed as 0 x 0, while 1921 x 1081
  // becomes 1920 x 1080.
  const bool started = renderer->startEncoding(fileName.constData(), viewportSized ? 0 : evenSize(width),
                                               viewportSized ? 0 : evenSize(height), frameRateThousandths,
                                               captureAudio, useAV1);
  // A start that reports success but leaves an error text counts as failed.
  return started && encoderError().isEmpty();
}

bool PresentedVideoEncoding::isEncoding() const {
  const AppRenderer* renderer = presenter_ ? presenter_() : nullptr;
  return renderer && renderer->encoder && renderer->encoder->hasBitstreams();
}

void PresentedVideoEncoding::encodeFrame(const QImage& image, int count) {
  // isEncoding() has also shown that the presenter is set and gives a renderer, which the next
  // line relies on.
  if (count <= 0 || !isEncoding()) return;
  AppRenderer* renderer = presenter_();
  PresentedImageCopy copy(*renderer, image);
  renderer->renderFrame(nullptr, &copy, 0, count);
}

void PresentedVideoEncoding::endEncoding() {
  if (AppRenderer* renderer = presenter_ ? presenter_() : nullptr) renderer->endEncoding();
}

QString PresentedVideoEncoding::encoderError() const {
  if (!noRendererError_.isEmpty()) return noRendererError_;
  const AppRenderer* renderer = presenter_ ? presenter_() : nullptr;
  return renderer ? qStringOf(renderer->encoderError) : QString();
}
