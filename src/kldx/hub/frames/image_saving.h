#pragma once
// Saving a frame to image files: the options a caller gives, the 8-bit
// image description of the PNG and JPEG writers, the JPEG writer itself,
// the renaming of the beauty file of one-file-per-channel saves, and the
// two background tasks that write files while the frame goes on.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "region_channel_info.h"
#include "kldx/tasks/kldx_async_task.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/default_image_writer.h"
#include "kutils/imgfiles/img_info.h"
#include "kutils/pixels/region_data.h"

namespace kldx {

struct SaveImageOptions {
  // Keep the beauty's alpha in the 8-bit copy.
  bool alpha = false;
  // Write every render element, one file each.
  bool allRenderElements = false;
  // The writer puts `frameNumber` into the file names.
  bool hasFrameNumber = false;
  int32_t frameNumber = 0;
};

// 32-bit pixels of 4 one-byte channels; byte order 0 is RGBA, 1 BGRA.
using ImageDesc = IMGINFO;
ImageDesc rgbaImageDesc(int32_t width, int32_t height);

// Pixel bytes held by queued save tasks, process-wide; changed only by
// atomic additions.
extern std::atomic<int64_t> pendingSaveBytes;
// Above this many pending bytes a background save is done at once instead.
inline constexpr int64_t kPendingSaveLimit = 0x40000000;

// The text after the file name's last dot; empty when it has none.
std::string extensionOf(const std::string& path);
// "exr" (any case): the channel writer's multi-channel route.
bool isExrExtension(std::string_view extension);
// "jpg" or "jpeg" (any case).
bool isJpegExtension(std::string_view extension);
// "png", "jpg", "jpeg" or "exr" (any case): the formats `saveImage` writes.
bool isSavedImageExtension(std::string_view extension);

// Writes the pixels as a JPEG of quality 99, top row first. A failure of
// the compression library ends in an error record, never in the process
// ending.
KUtils::ErrorCode SaveJPGFile(const char* path, const ImageDesc& desc, const void* pixels);

// Moves the file the channel writer made for the unnamed beauty channel
// (the path with the dot before `extension` doubled) onto `path`, replacing
// it. Nothing happens when fewer than two characters precede the extension.
void renameBeautyFile(const std::string& path, const std::string& extension);

// Write flags of the channel writer: 1 one file per channel, 256 one
// multi-channel EXR file, plus 4 with a frame number.
int32_t channelWriterFlags(std::string_view extension, const SaveImageOptions& options);

// The channel writer with the description of each channel of a region, as
// the writer is handed them.
class ChannelWriter {
 public:
  ChannelWriter();
  ~ChannelWriter();
  ChannelWriter(const ChannelWriter&) = delete;
  ChannelWriter& operator=(const ChannelWriter&) = delete;

  // False when the writer has no raw-image settings.
  bool usable() const { return settings_ != nullptr; }
  // Describes the region's channels to the writer and sets its raw-image
  // settings: 16 bits per channel for EXR, else 8, at `width` × `height`.
  void describe(const KUtils::KLRegionData& region, int32_t width, int32_t height, bool exr);
  // Writes the region; on success with one file per channel, no frame
  // number and an extension, the beauty file is moved under `path`.
  KUtils::ErrorCode write(const std::string& path, const std::string& extension, KUtils::KLRegionData& region,
                          const SaveImageOptions& options);

 private:
  KUtils::ImageWriterInterface* writer_;
  KUtils::RawImageSettingsInterface* settings_ = nullptr;
  KUtils::Table<KUtils::RegionChannelInfoContainer> records_;
  RegionChannelList list_;
};

// Writes a PNG or JPEG copy of the frame; its done hook frees the pixels,
// gives the pending bytes back and deletes the task, which sets the
// caller's event.
class PNGorJPGTask final : public AsyncTask {
 public:
  PNGorJPGTask(win32::Event* event, std::string path, const ImageDesc& desc, std::vector<uint8_t> pixels, bool jpeg);
  void execute() override;
  void done() override;

 private:
  std::string path_;
  ImageDesc desc_;
  std::vector<uint8_t> pixels_;
  int64_t byteCount_;
  bool jpeg_;
};

// Writes an EXR file or one file per render element from a region read
// back before the task was queued.
class EXRorMultiFileTask final : public AsyncTask {
 public:
  // `event` (may be null) is set when the task goes.
  EXRorMultiFileTask(win32::Event* event, std::string path, const SaveImageOptions& options);
  // The region the render elements are read into.
  KUtils::KLRegionData& region() { return *region_; }
  bool usable() const { return writer_.usable(); }
  // Describes the channels to the writer and adds the task's pixel bytes
  // to the pending bytes.
  void prepare(int32_t width, int32_t height);
  void execute() override;
  void done() override;

 private:
  std::string path_;
  std::string extension_;
  SaveImageOptions options_;
  std::unique_ptr<KUtils::KLRegionData> region_;
  ChannelWriter writer_;
  int64_t byteCount_ = 0;
};

}  // namespace kldx
