/*
 * Holds what the image writers share and chooses the writer for a save. SaveImageFile turns a type
 * number or a file name into an extension and calls the matching format's writer. Such a writer
 * takes its settings from writerOptionsOf and can derive from ImageWriteCb, which describes the
 * wanted pixels to the source and owns the row buffers. Errors met while rows arrive go through
 * the callback interface, so that pullHasError can see them on later rows.
 */
#include "kutils/imgfiles/image_writer.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "kelo/valloc.h"
#include "kutils/errors/image_error.h"
#include "kutils/strings/string_builder.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/rgbe.h"

namespace KUtils {

// A fresh writer has no renderer information: the build stamp is added by
// whoever fills the map.
ImageWriterOptions::ImageWriterOptions() { rendererInfo.erase("kelorevision"); }

const ImageWriterOptions& writerOptionsOf(const PixelBufferInterface& source) {
  // The defaults are static and the other options belong to the owner's interface object, so the
  // returned reference must not be kept longer than that owner.
  static const ImageWriterOptions defaults;
  const PluginBase* owner = source.getOwner();
  const auto* found = owner ? static_cast<const ImageWriterOptionsInterface*>(owner->getInterface(ImageWriterOptionsInterface::kInterfaceID))
                            : nullptr;
  return found ? found->options : defaults;
}

// Requests the whole image: x1 and y1 are the width and height, one past the last pixel.
// PullFlag10 adds bit 0x10 to the base flags 0x48.
ImageWriteCb::ImageWriteCb(int32_t colorChannel, int32_t alphaChannel, int32_t width, int32_t height,
                           PixelFormat pixelFormat, int32_t bgrOrder, int32_t colorCorrectionMode, int32_t bytesPerPixel,
                           int32_t saveFlags)
    : bytesPerPixel(bytesPerPixel), flags((saveFlags & SaveFlag::PullFlag10) ? 0x58 : 0x48) {
  channel = colorChannel;
  this->alphaChannel = alphaChannel;
  x0 = 0;
  y0 = 0;
  x1 = width;
  y1 = height;
  rowWidth = width;
  format = pixelFormat;
  exchange = bgrOrder;
  mode = colorCorrectionMode;
}

ImageWriteCb::~ImageWriteCb() { freeBuffers(); }

// A size of zero or less counts as a failed allocation. If a later block fails, the earlier ones
// stay in buffers_ until freeBuffers or the destructor releases them. A width of 1920 at 3 bytes
// per pixel gives lineBytes 5760, from which the block size is derived.
void ImageWriteCb::allocateBuffers(ErrorCode& error, int32_t width, int32_t count) {
  if (count > 0 && static_cast<size_t>(count) > buffers_.capacity()) buffers_.reserve(static_cast<size_t>(count));
  lineBytes = width * bytesPerPixel;
  const int32_t size = getBufferAllocSize(lineBytes);
  error = ErrorCode();
  for (int32_t i = 0; i < count; ++i) {
    void* block = size > 0 ? kelo::vmalloc(static_cast<size_t>(size)) : nullptr;
    if (!block) {
      error = ErrorCode("ImageWriteCb::allocateBuffers", kImgErrMemory, "Failed to allocate %d bytes", size);
      return;
    }
    buffers_.push_back(block);
  }
}

void ImageWriteCb::freeBuffers() {
  for (void* block : buffers_) kelo::vfree(block);
  // Swapping with an empty vector also gives up its storage and leaves no stale pointers, so the
  // destructor can run this again after an explicit call.
  std::vector<void*>().swap(buffers_);
}

void* ImageWriteCb::getRowBuffer(int32_t index) {
  return index >= 0 && index < bufferCount() ? buffers_[static_cast<size_t>(index)] : nullptr;
}

void reportWriteError(ImageWriteCb* writer, const char* where, const char* format, ...) {
  if (!writer) return;
  auto* errors = static_cast<KeloSetErrorCallback*>(writer->getInterface(KeloSetErrorCallback::kInterfaceID));
  if (!errors) return;
  StringBuilder text;
  va_list args;
  va_start(args, format);
  text.appendFormatV(format, args);
  va_end(args);
  // The finished text is passed through "%s", so a percent sign in it is not taken as a format.
  errors->setError(ErrorCode(where, kImgErrWrite, "%s", text.ptr() ? text.ptr() : ""));
}

bool pullHasError(ImageWriteCb& writer) {
  auto* errors = static_cast<KeloSetErrorCallback*>(writer.getInterface(KeloSetErrorCallback::kInterfaceID));
  return errors && errors->hasError();
}

ErrorCode closeSavedFile(FILE* file, const char* where, ErrorCode& out) {
  // Closing flushes buffered data, so a full disk may show up only here. An error already in out
  // is kept, as it came first.
  if (std::fclose(file) != 0 && !out) out = ErrorCode(where, kImgErrWrite, "Error closing image file");
  return out;
}

ErrorCode SaveImageFile(ErrorCode& out, const CharString& fileName, PixelBufferInterface* source, int32_t colorChannel,
                        int32_t alphaChannel, int32_t fileType, int32_t saveFlags, float pixelAspect,
                        const CryptomatteChannelLookup* cryptomatteLookup, const char* channelName) {
  char extension[64] = {};
  if (fileType == -1) {
    // Gives the first extension of the matching row, so "x.jpeg" arrives as "jpg". That is why
    // kSavers lists one lower-case name per format and a plain strcmp is enough.
    if (findImageFileType(fileName.ptr(), extension, sizeof extension) < 0) return out = imageErrorToErrorCode(kImgErrUnsupported);
  } else if (getImageFileExtension(fileType, nullptr, extension, sizeof extension)) {
    return out = imageErrorToErrorCode(kImgErrUnsupported);
  }
  using SaveFn = ErrorCode (*)(ErrorCode&, const CharString&, PixelBufferInterface*, int32_t, int32_t, int32_t);
  static const struct {
    const char* extension;
    SaveFn save;
  } kSavers[] = {{"png", SavePNGFile_pb}, {"bmp", SaveBMPFile_pb}, {"tga", SaveTGAFile_pb},
                 {"hdr", SaveHDRFile_pb}, {"pic", SavePICFile_pb}, {"sgi", SaveSGIFile_pb},
                 {"jpg", SaveJPGFile_pb}, {"tif", SaveTIFFile_pb}};
  // EXR stands apart because its writer also takes the pixel aspect, the cryptomatte lookup and
  // the channel name; the other formats ignore those arguments.
  if (std::strcmp(extension, "exr") == 0)
    return SaveEXRFile_pb(out, fileName, source, colorChannel, alphaChannel, saveFlags, pixelAspect, cryptomatteLookup,
                          channelName);
  for (const auto& saver : kSavers)
    if (std::strcmp(saver.extension, extension) == 0) return saver.save(out, fileName, source, colorChannel, alphaChannel, saveFlags);
  // "psd" and "klimg" have no single-layer writer.
  return out = imageErrorToErrorCode(kImgErrUnsupported);
}

}  // namespace KUtils
