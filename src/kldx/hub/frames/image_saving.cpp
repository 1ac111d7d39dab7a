/*
 * Writes finished frames to disk, directly or as tasks that run in the background. PNG and JPEG
 * tasks own a packed pixel buffer; the other task owns a region of channels, which ChannelWriter
 * describes to an image writer plugin and then saves. Both kinds add their size to a shared byte
 * counter and take the same amount off in done(), which also deletes the task. The region task
 * must be filled, then prepared, then executed. Write errors inside a task are logged and not
 * returned.
 */
#include "image_saving.h"

#include <jpeglib.h>
#include <strings.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "kldx/render_log.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/png_jpeg.h"
#include "kutils/files/path_text.h"

namespace kldx {

// Bytes held by saves that are not yet done. It is atomic because tasks may finish on other
// threads than the one that creates them.
std::atomic<int64_t> pendingSaveBytes{0};

namespace {

constexpr const char* kSaveJpgWhere = "SaveJPGFile";
constexpr int32_t kOneFilePerChannel = 1;
constexpr int32_t kMultiChannelExr = 256;
constexpr int32_t kFrameNumberFlag = 4;
constexpr int32_t kBeautyNameFormat = 5;
constexpr size_t kMaxSavePath = 8190;

// libjpeg's default error exit ends the process: this one jumps back to the
// writer, which reports a failed save.
struct JpegErrorManager {
  // Must stay the first member: libjpeg only knows a pointer to this base, and jpegErrorExit casts
  // it back to the whole structure.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegErrorExit(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  // The text is formatted before the jump, while the libjpeg state it is made from still exists;
  // the caller's errors object outlives the jump.
  manager->base.format_message(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// Compresses the rows into `file`; false with the library's message in
// `errors` on failure. Holds only plain objects, which the jump may skip.
bool compressJpeg(std::FILE* file, const ImageDesc& desc, const uint8_t* pixels, JpegErrorManager& errors) {
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpegErrorExit;
  // setjmp returns 0 when the jump point is set and 1 when jpegErrorExit comes back to it. It has
  // to be set before the first libjpeg call that can fail, or the jump would have no valid target.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(desc.width);
  info.image_height = static_cast<JDIMENSION>(desc.height);
  info.input_components = 4;
  // Both layouts are four bytes with the last one ignored, so alpha never reaches the JPEG. The
  // channel order follows the descriptor, which saves a swapping pass.
  info.in_color_space = desc.bgrOrder == 1 ? JCS_EXT_BGRX : JCS_EXT_RGBX;
  jpeg_set_defaults(&info);
  // Comes after jpeg_set_defaults, which needs the colour space set above and would overwrite an
  // earlier quality setting.
  jpeg_set_quality(&info, 99, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t stride = static_cast<size_t>(desc.width) * 4;
  // jpeg_write_scanlines advances next_scanline itself, so the loop needs no counter of its own.
  // Rows are expected packed, at width × 4 bytes.
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPROW>(pixels + static_cast<size_t>(info.next_scanline) * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::string extensionOf(const std::string& path) {
  const KUtils::CharString extension = KUtils::getFileExtension(path.c_str());
  // A null pointer is replaced by an empty text, since building a std::string from null is
  // undefined.
  return extension.ptr() ? extension.ptr() : "";
}

namespace {

void logAsyncWriteError(const std::string& path, const KUtils::ErrorCode& error) {
  logError("Failed to write file asynchronously: %s [%s (%d)]", path.c_str(), KUtils::getImageErrorText(error),
           error.getErrorCode(0));
}

}  // namespace

ImageDesc rgbaImageDesc(int32_t width, int32_t height) {
  ImageDesc desc;
  clearImgInfo(desc);
  desc.width = width;
  desc.height = height;
  desc.bitsPerPixel = 32;
  desc.channels = 4;
  desc.bytesPerPixel = 4;
  return desc;
}

bool isExrExtension(std::string_view extension) {
  // The length is tested first because a string_view need not end in a null. "EXR" matches; ".exr"
  // does not, so extensions are expected without their dot.
  return extension.size() == 3 && strncasecmp(extension.data(), "exr", 3) == 0;
}

bool isJpegExtension(std::string_view extension) {
  return (extension.size() == 3 && strncasecmp(extension.data(), "jpg", 3) == 0) ||
         (extension.size() == 4 && strncasecmp(extension.data(), "jpeg", 4) == 0);
}

bool isSavedImageExtension(std::string_view extension) {
  return isExrExtension(extension) || isJpegExtension(extension) ||
         (extension.size() == 3 && strncasecmp(extension.data(), "png", 3) == 0);
}

KUtils::ErrorCode SaveJPGFile(const char* path, const ImageDesc& desc, const void* pixels) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) {
    // Kept in a local at once, before another call can change errno.
    const int error = errno;
    return KUtils::ErrorCode(kSaveJpgWhere, 1, "Failed to open file: %i (%i)", error, error);
  }
  JpegErrorManager errors{};
  const bool written = compressJpeg(file, desc, static_cast<const uint8_t*>(pixels), errors);
  // A full disk shows only when the buffered bytes go out.
  const bool closed = std::fclose(file) == 0;
  // A compression error is reported ahead of a failed close, because its message names the first
  // cause. The file is closed in both cases.
  if (!written) return KUtils::ErrorCode(kSaveJpgWhere, KUtils::kImgErrWrite, "%s", errors.message);
  if (!closed) return KUtils::ErrorCode(kSaveJpgWhere, KUtils::kImgErrWrite, "Failed to write file: %i", errno);
  return {};
}

void renameBeautyFile(const std::string& path, const std::string& extension) {
  if (path.size() > kMaxSavePath || extension.size() > path.size()) return;
  // k is where the extension starts, so path[k - 1] is the dot. For "out.png" k is 4 and the name
  // looked for is "out..png", which is renamed to "out.png". k below 2 would leave no character
  // before the dot.
  const size_t k = path.size() - extension.size();
  if (k < 2) return;
  std::string written = path.substr(0, k);
  written += path[k - 1];
  written += path.substr(k);
  std::error_code error;
  // The error_code overload keeps rename from throwing. A failure is ignored: the save still
  // counts as successful and the file keeps its doubled dot.
  std::filesystem::rename(written, path, error);
}

int32_t channelWriterFlags(std::string_view extension, const SaveImageOptions& options) {
  // The condition covers both tests: an EXR gets 256 unless allRenderElements is set, and
  // everything else gets 1. A frame number adds 4, giving 260 or 5.
  int32_t flags = isExrExtension(extension) && !options.allRenderElements ? kMultiChannelExr : kOneFilePerChannel;
  if (options.hasFrameNumber) flags |= kFrameNumberFlag;
  return flags;
}

ChannelWriter::ChannelWriter() : writer_(KUtils::newDefaultImageWriter()) {
  if (!writer_) return;
  PluginBase* plugin = writer_->getOwner();
  // The interfaces are asked from the plugin that owns the writer, so the settings made through
  // them apply to what this writer saves.
  settings_ = static_cast<KUtils::RawImageSettingsInterface*>(
      plugin->getInterface(KUtils::RawImageSettingsInterface::kInterfaceID));
  if (auto* names = static_cast<KUtils::FileNameFormatInterface*>(
          plugin->getInterface(KUtils::FileNameFormatInterface::kInterfaceID))) {
    names->setFrameDigits(kBeautyNameFormat);
  }
}

ChannelWriter::~ChannelWriter() { KUtils::deleteImageWriter(writer_); }

// Has to run before write, which passes only the path, region and flags: image size, bit depth and
// channel list reach the plugin here.
void ChannelWriter::describe(const KUtils::KLRegionData& region, int32_t width, int32_t height, bool exr) {
  // The list points into the records: size them once.
  records_.setCount(region.channelCount(), true);
  list_.setCount(0);
  for (int32_t i = 0; i < region.channelCount(); ++i) {
    const KUtils::RegionChannel& channel = region.channel(i);
    records_[i] = KUtils::RegionChannelInfoContainer(channel.type, channel.alias, channel.name.ptr(), channel.flags);
    list_.append(&records_[i]);
  }
  settings_->setRawBitsPerChannel(exr ? 16 : 8);
  settings_->setImageWidth(width);
  settings_->setImageHeight(height);
  // Tile and image have the same size, so the picture is handled as a single tile.
  settings_->setTileWidth(width);
  settings_->setTileHeight(height);
  settings_->setTileParam(0);
  settings_->setPixelAspect(1.0f);
  settings_->setChannelList(&list_);
  settings_->setRegionData(&region);
  settings_->setRegion({-1, 0, 0, width, height});
}

KUtils::ErrorCode ChannelWriter::write(const std::string& path, const std::string& extension,
                                       KUtils::KLRegionData& region, const SaveImageOptions& options) {
  const int32_t flags = channelWriterFlags(extension, options);
  KUtils::ErrorCode error;
  writer_->writeImage(error, KUtils::CharString(path.c_str()), -1, &region, flags,
                      options.hasFrameNumber ? options.frameNumber : 0);
  // The rename applies just to a successful save with one file per channel, an extension and no
  // frame number. In the other cases the doubled-dot name is not looked for.
  if (!error && !extension.empty() && (flags & kOneFilePerChannel) != 0 && !options.hasFrameNumber) {
    renameBeautyFile(path, extension);
  }
  return error;
}

PNGorJPGTask::PNGorJPGTask(win32::Event* event, std::string path, const ImageDesc& desc, std::vector<uint8_t> pixels,
                           bool jpeg)
    : path_(std::move(path)), desc_(desc), pixels_(std::move(pixels)),
      byteCount_(static_cast<int64_t>(pixels_.size())), jpeg_(jpeg) {
  completionEvent = event;
  pendingSaveBytes.fetch_add(byteCount_);
}

void PNGorJPGTask::execute() {
  const KUtils::ErrorCode error =
      jpeg_ ? SaveJPGFile(path_.c_str(), desc_, pixels_.data()) : SavePNGFile(path_.c_str(), &desc_, pixels_.data());
  if (error) logAsyncWriteError(path_, error);
}

void PNGorJPGTask::done() {
  pixels_ = {};
  // Subtracts the stored count, since pixels_ is already empty here; the counter gets back exactly
  // what the constructor added.
  pendingSaveBytes.fetch_sub(byteCount_);
  // The task must have been created with new, and nothing may touch it after this call.
  delete this;
}

EXRorMultiFileTask::EXRorMultiFileTask(win32::Event* event, std::string path, const SaveImageOptions& options)
    : path_(std::move(path)), extension_(extensionOf(path_)), options_(options),
      region_(std::make_unique<KUtils::KLRegionData>()) {
  completionEvent = event;
}

// Call once, after the region has its channels and before execute: both the channel list and the
// byte count are taken from the region as it is now.
void EXRorMultiFileTask::prepare(int32_t width, int32_t height) {
  writer_.describe(*region_, width, height, isExrExtension(extension_));
  int64_t pixelBytes = 0;
  for (int32_t i = 0; i < region_->channelCount(); ++i) pixelBytes += KUtils::channelElementSize(region_->channel(i).type);
  // Widening the first factor makes the whole product 64-bit. 1920 × 1080 with channels adding up
  // to 16 bytes per pixel gives 33,177,600.
  byteCount_ = int64_t{width} * height * pixelBytes;
  pendingSaveBytes.fetch_add(byteCount_);
}

void EXRorMultiFileTask::execute() {
  const KUtils::ErrorCode error = writer_.write(path_, extension_, *region_, options_);
  if (error) logAsyncWriteError(path_, error);
}

void EXRorMultiFileTask::done() {
  // Balances the amount added in prepare, so the counter returns to its earlier value whether or
  // not the write succeeded.
  pendingSaveBytes.fetch_sub(byteCount_);
  delete this;
}

}  // namespace kldx
