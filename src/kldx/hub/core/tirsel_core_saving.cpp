// The render core's image saving: the frame to PNG, JPEG, EXR or one file
// per render element, at once or in the background, and as an in-memory
// BMP for the GUI.
#include <cstring>
#include <string>
#include <vector>

#include "kldx/hub/frames/image_saving.h"
#include "tirsel_core.h"
#include "kldx/render_log.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/png_jpeg.h"

namespace kldx {
namespace {

// A 14-byte file header and a 40-byte info header make 54; two zero bytes of padding start the
// pixels on a multiple of 4.
constexpr uint32_t kBitmapHeaderBytes = 56;

// Asking for all elements sends PNG and JPEG through the channel writer too, not just EXR.
bool usesChannelWriter(const std::string& extension, const SaveImageOptions& options) {
  return isExrExtension(extension) || options.allRenderElements;
}

void logWriteError(const char* path, const KUtils::ErrorCode& error) {
  logError("Failed to write file %s: %s (%d)", path, KUtils::getImageErrorText(error), error.getErrorCode(0));
}

// Lowest byte first, whatever the host's byte order: 40 in 4 bytes becomes 40, 0, 0, 0.
void putLittleEndian(uint8_t* at, uint32_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Sets the caller's event when no task takes it.
void releaseWaiter(win32::Event* event) {
  if (event) event->set();
}

}  // namespace

bool TirselCore::saveImage(const char* path, const SaveImageOptions& options) {
  if (!path || !*path) return false;
  logInfo("Saving image %s", path);
  const std::string extension = extensionOf(path);
  if (usesChannelWriter(extension, options)) {
    ChannelWriter writer;
    if (!writer.usable()) return false;
    KUtils::KLRegionData region;
    // EXR takes linear values, other formats display-referred ones. The alpha channel follows
    // allRenderElements here, not options.alpha.
    if (!saveRawOutputElements(region, options.allRenderElements, !isExrExtension(extension))) return false;
    writer.describe(region, renderWidth, renderHeight, isExrExtension(extension));
    const KUtils::ErrorCode error = writer.write(path, extension, region, options);
    if (error) {
      logWriteError(path, error);
      return false;
    }
    return true;
  }
  // This path saves at output size, four bytes a pixel, while the channel writer above works at
  // render size.
  std::vector<uint8_t> pixels(static_cast<size_t>(outputWidth) * static_cast<size_t>(outputHeight) * 4);
  if (!readFinalImage(pixels, false, options.alpha)) return false;
  const ImageDesc desc = rgbaImageDesc(outputWidth, outputHeight);
  const KUtils::ErrorCode error =
      isJpegExtension(extension) ? SaveJPGFile(path, desc, pixels.data()) : SavePNGFile(path, &desc, pixels.data());
  if (error) {
    logWriteError(path, error);
    return false;
  }
  return true;
}

// The event must be set on each way out, or a thread waiting on it would hang: early returns set
// it here, and a submitted task carries it along.
void TirselCore::saveImageAsync(const char* path, const SaveImageOptions& options, win32::Event* event) {
  // Above the limit the image is saved on the calling thread, which keeps queued pixel data from
  // growing without bound. saveImage checks the path itself, so this can precede the path check.
  if (pendingSaveBytes.load() > kPendingSaveLimit) {
    saveImage(path, options);
    releaseWaiter(event);
    return;
  }
  if (!path || !*path) {
    releaseWaiter(event);
    return;
  }
  logInfo("Saving image (async) %s", path);
  const std::string extension = extensionOf(path);
  if (usesChannelWriter(extension, options)) {
    // The task starts without the event and gets it only once the buffers are read; until then a
    // failure is signalled here and the unique_ptr frees the task.
    auto task = std::make_unique<EXRorMultiFileTask>(nullptr, path, options);
    if (!task->usable() || !saveRawOutputElements(task->region(), options.allRenderElements, !isExrExtension(extension))) {
      logError("Failed to write file asynchronously: %s [error reading buffers]", path);
      releaseWaiter(event);
      return;
    }
    task->completionEvent = event;
    task->prepare(renderWidth, renderHeight);
    // release() gives up ownership with the submit. The region was filled before that, so the task
    // does not depend on the core's later frames.
    asyncTasks->submit(task.release(), nullptr);
    return;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(outputWidth) * static_cast<size_t>(outputHeight) * 4);
  if (!readFinalImage(pixels, false, options.alpha)) {
    releaseWaiter(event);
    return;
  }
  asyncTasks->submit(new PNGorJPGTask(event, path, rgbaImageDesc(outputWidth, outputHeight), std::move(pixels),
                                      isJpegExtension(extension)),
                     nullptr);
}

// The caller's block is replaced only on success; a failed read leaves its old contents.
bool TirselCore::getFrameBitmap(std::vector<uint8_t>& block, const SaveImageOptions& options) {
  if (!scene || scene->frameCounter() < 2) return false;
  const auto width = static_cast<uint32_t>(outputWidth);
  const auto height = static_cast<uint32_t>(outputHeight);
  // Zero filling also settles the header fields not written below, such as compression, where 0
  // means uncompressed.
  std::vector<uint8_t> bitmap(kBitmapHeaderBytes + size_t{width} * height * 4, 0);
  uint8_t* header = bitmap.data();
  header[0] = 'B';
  header[1] = 'M';
  putLittleEndian(header + 2, static_cast<uint32_t>(bitmap.size()), 4);
  putLittleEndian(header + 10, kBitmapHeaderBytes, 4);
  putLittleEndian(header + 14, 40, 4);
  putLittleEndian(header + 18, width, 4);
  // A negative height marks rows stored top to bottom, so the image needs no flipping: 1080 is
  // written as -1080.
  putLittleEndian(header + 22, static_cast<uint32_t>(-static_cast<int32_t>(height)), 4);
  putLittleEndian(header + 26, 1, 2);
  putLittleEndian(header + 28, 32, 2);
  // Pixels are read straight into the space behind the header, which saves a second buffer and a
  // copy.
  if (!readFinalImage(std::span(bitmap).subspan(kBitmapHeaderBytes), true, options.alpha)) return false;
  block = std::move(bitmap);
  return true;
}

}  // namespace kldx
