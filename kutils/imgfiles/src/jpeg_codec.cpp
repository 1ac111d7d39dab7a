// JPEG reading through libjpeg (interface version 62). libjpeg's errors end
// in jpegErrorExit, which jumps back to the point set before decoding instead
// of ending the process.

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/image_writer.h"
#include "kutils/imgfiles/png_jpeg.h"
#include "pixel_store.h"

using KUtils::ErrorCode;
using namespace KUtils::imgfiles;

namespace {

// base must stay the first member: libjpeg knows only its address, and jpegErrorExit casts that
// address back to the whole struct to reach the jump point.
struct JPEGErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. Control goes to the most recent setjmp on this
// manager, whose function must still be running.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JPEGErrorManager*>(cinfo->err);
  std::longjmp(manager->jump, 1);
}

// libjpeg's texts go nowhere: the result carries the error.
void jpegSilentMessage(j_common_ptr) {}

// Nothing to prepare or release: useMemorySource sets the pointers, and the block belongs to the
// caller.
void jpegInitSource(j_decompress_ptr) {}
void jpegTermSource(j_decompress_ptr) {}

// libjpeg's message code for a premature end of the input.
constexpr int kPrematureEndOfInput = 42;

// The memory block is exhausted: libjpeg's premature end of input.
boolean jpegFillInputBuffer(j_decompress_ptr cinfo) {
  cinfo->err->msg_code = kPrematureEndOfInput;
  // error_exit is jpegErrorExit here and jumps away, so the return below only satisfies the
  // signature.
  cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  return FALSE;
}

// Skipping more than is left ends in the error jump, so the subtraction below cannot wrap around.
// With 10 bytes left, skipping 10 leaves 0 and skipping 11 jumps out.
void jpegSkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = cinfo->src;
  if (static_cast<size_t>(count) > source->bytes_in_buffer) jpegFillInputBuffer(cinfo);
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<size_t>(count);
}

// The block is not copied and must stay valid until decoding ends. The source struct comes from
// libjpeg's permanent pool, so destroying the decompressor frees it.
void useMemorySource(j_decompress_ptr cinfo, const void* data, size_t size) {
  if (!cinfo->src) {
    cinfo->src = static_cast<jpeg_source_mgr*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
  }
  jpeg_source_mgr* source = cinfo->src;
  source->next_input_byte = static_cast<const JOCTET*>(data);
  source->bytes_in_buffer = size;
  source->init_source = jpegInitSource;
  source->term_source = jpegTermSource;
  source->fill_input_buffer = jpegFillInputBuffer;
  source->skip_input_data = jpegSkipInputData;
  source->resync_to_restart = jpeg_resync_to_restart;
}

// Largest decoded bytes per input byte: a sequential image spends at least
// two bits on each 8x8 block of each component; progressive scans can code
// runs of empty blocks in a few bits, so they get a larger allowance.
int64_t jpegExpansion(const jpeg_decompress_struct& cinfo) { return cinfo.progressive_mode ? 4096 : 256; }

// The jump frame: libjpeg's state lives in `cinfo`, outside it. Answers the
// image error; `noMessage` is set for the failures reported with code only.
int readJPEG(jpeg_decompress_struct& cinfo, JPEGErrorManager& errors, int64_t inputBytes, ImgBuffer* buffer,
             IMGINFO* info, bool& noMessage) {
  // Replaces the jump point decodeJPEG set in the same manager, so errors from here on become a
  // format error and return to decodeJPEG, which then destroys the decompressor.
  if (setjmp(errors.jump)) return KUtils::kImgErrFormat;
  jpeg_read_header(&cinfo, TRUE);
  // A null buffer asks for the header only. These numbers come from the file header, while a full
  // decode reports the component count libjpeg really puts out.
  if (!buffer) {
    if (info) {
      info->width = static_cast<int32_t>(cinfo.image_width);
      info->height = static_cast<int32_t>(cinfo.image_height);
      info->channels = cinfo.num_components;
      info->bitsPerPixel = 8 * cinfo.num_components;
      info->bytesPerPixel = cinfo.num_components;
    }
    return 0;
  }
  // Checked before decoding starts and memory is taken, so that a tiny file cannot claim a huge
  // image. With 3 components, 1000 by 1000 pixels are 3,000,000 bytes, which at 256 per input byte
  // corresponds to about 11,719 bytes of input.
  if (cinfo.image_width == 0 || cinfo.image_height == 0 ||
      !fitsExpansion(int64_t{cinfo.image_width} * cinfo.image_height, cinfo.num_components, inputBytes,
                     jpegExpansion(cinfo)))
    return KUtils::kImgErrFormat;
  jpeg_start_decompress(&cinfo);
  // The output fields are settled by jpeg_start_decompress, so they are read only after it.
  const int components = cinfo.output_components;
  const auto width = static_cast<int32_t>(cinfo.output_width);
  const auto height = static_cast<int32_t>(cinfo.output_height);
  if (components != 1 && components != 3 && components != 4) {
    noMessage = true;
    return KUtils::kImgErrFormat;
  }
  // The line comes from libjpeg's image pool, so it is released with the decompressor even when an
  // error jumps out of the loop.
  JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               static_cast<JDIMENSION>(width * components), 1);
  buffer->setSize(width, height);
  if (!buffer->allocate()) {
    noMessage = true;
    return KUtils::kImgErrMemory;
  }
  // When the buffer already has this layout, rows can be written straight into it. Four components
  // still take the slower path through setPixelARGB.
  const bool native = buffer->isNativeFormat(components, 8, 0);
  const float k = 1.0f / 255.0f;
  while (cinfo.output_scanline < cinfo.output_height) {
    jpeg_read_scanlines(&cinfo, line, 1);
    // Reading a line has already advanced output_scanline, so the row just read is one less: 1 - 1
    // = 0 for the first.
    const auto y = static_cast<int32_t>(cinfo.output_scanline) - 1;
    const JSAMPLE* p = line[0];
    if (native && components != 4) {
      auto* out = static_cast<uint8_t*>(buffer->getRow(y));
      // Direct writes bypass setPixelARGB, so the row's values, scaled to 0 to 1, are gathered
      // here and merged into the buffer once per row.
      RowRange range;
      for (int32_t x = 0; x < width; ++x) {
        if (components == 1) {
          out[x] = p[x];
          range.add(p[x] * k, p[x] * k, p[x] * k, 1.0f);
        } else {
          const JSAMPLE* s = p + x * 3;
          // The file gives red, green, blue and the buffer stores blue first: 10, 20, 30 is
          // written as 30, 20, 10.
          out[x * 3] = s[2];
          out[x * 3 + 1] = s[1];
          out[x * 3 + 2] = s[0];
          range.add(s[0] * k, s[1] * k, s[2] * k, 1.0f);
        }
      }
      range.mergeInto(*buffer);
      continue;
    }
    for (int32_t x = 0; x < width; ++x) {
      const JSAMPLE* s = p + x * components;
      uint32_t argb = 0;
      if (components == 1)
        argb = packARGB(0xFF, s[0], s[0], s[0]);
      else if (components == 3)
        argb = packARGB(0xFF, s[0], s[1], s[2]);
      else
        argb = packARGB(s[3], s[0], s[1], s[2]);  // CMYK as it comes, K as alpha
      buffer->setPixelARGB(x, y, argb);
    }
  }
  // Allowed only once every scanline has been read, since libjpeg treats an earlier call as an
  // error.
  jpeg_finish_decompress(&cinfo);
  // Filled last, so a decode that fails leaves info as it was.
  if (info) {
    info->width = static_cast<int32_t>(cinfo.image_width);
    info->height = static_cast<int32_t>(cinfo.image_height);
    info->channels = components;
    info->bitsPerPixel = 8 * components;
    info->bytesPerPixel = components;
  }
  return 0;
}

// Creates the decompressor, lets `attach` give it its source and reads.
template <class Attach>
ErrorCode decodeJPEG(Attach attach, int64_t inputBytes, ImgBuffer* buffer, IMGINFO* info) {
  // Both objects live here, outside readJPEG's frame, so they are still valid for the cleanup
  // after a jump back into it.
  jpeg_decompress_struct cinfo;
  JPEGErrorManager errors;
  // The error manager must be in place before jpeg_create_decompress, which can itself report an
  // error through it.
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpegErrorExit;
  errors.base.output_message = jpegSilentMessage;
  if (setjmp(errors.jump)) return KUtils::imageErrorToErrorCode(KUtils::kImgErrInternal);
  jpeg_create_decompress(&cinfo);
  attach(cinfo);
  bool noMessage = false;
  const int code = readJPEG(cinfo, errors, inputBytes, buffer, info, noMessage);
  // Reached after success and after readJPEG's errors alike, and releases everything taken from
  // libjpeg's pools.
  jpeg_destroy_decompress(&cinfo);
  if (code == 0) return {};
  if (noMessage) return ErrorCode(nullptr, code, nullptr);
  return KUtils::imageErrorToErrorCode(code);
}

// decodeJPEG turns libjpeg errors into a return value, so the close below is reached after a
// failed decode too. The file size limits how large an image is accepted.
ErrorCode loadJPEGFromFile(const char* where, const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  FILE* file = openImageFile(fileName, "rb");
  if (!file) return openFailure(where);
  ErrorCode result = decodeJPEG([file](jpeg_decompress_struct& cinfo) { jpeg_stdio_src(&cinfo, file); },
                                remainingFileBytes(file), buffer, info);
  std::fclose(file);
  return result;
}

ErrorCode loadJPEGFromMemory(const char* where, const void* data, size_t size, ImgBuffer* buffer, IMGINFO* info) {
  if (!data || size == 0) return ErrorCode(where, KUtils::kImgErrMemory, "Can't read NULL JPEG data");
  return decodeJPEG([data, size](jpeg_decompress_struct& cinfo) { useMemorySource(&cinfo, data, size); },
                    static_cast<int64_t>(size), buffer, info);
}

}  // namespace

ErrorCode LoadJPGFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  return loadJPEGFromFile("LoadJPGFile", fileName, buffer, info);
}

// The null buffer selects header reading, and the scratch info stands in when the caller passes
// none.
ErrorCode LoadJPGHeader(const char* fileName, IMGINFO* info) {
  IMGINFO scratch;
  return loadJPEGFromFile("LoadJPGHeader", fileName, nullptr, info ? info : &scratch);
}

ErrorCode LoadJPGArray(const void* data, size_t size, ImgBuffer* buffer, IMGINFO* info) {
  return loadJPEGFromMemory("LoadJPGArray", data, size, buffer, info);
}

ErrorCode LoadJPGArrayHeader(const void* data, size_t size, IMGINFO* info) {
  IMGINFO scratch;
  return loadJPEGFromMemory("LoadJPGArrayHeader", data, size, nullptr, info ? info : &scratch);
}

namespace {

// Runs one libjpeg step under its own jump point: an encoder error (a full
// disk, say) returns false here instead of ending the process.
template <class Step>
bool jpegStep(JPEGErrorManager& errors, Step step) {
  // The step runs inside this call because the jump point is valid only while this function is
  // active. A jump skips destructors, so a step should not hold objects that need them.
  if (setjmp(errors.jump)) return false;
  step();
  return true;
}

// Feeds rows delivered by the pixel source to the compressor. The row position arguments are
// ignored and libjpeg appends lines, so rows must arrive from top to bottom. It borrows the
// compressor and error manager, which SaveJPGFile_pb keeps alive longer.
class JPGWriter : public KUtils::ImageWriteCb {
 public:
  JPGWriter(jpeg_compress_struct& cinfo, JPEGErrorManager& errors, int32_t colorChannel, int32_t alphaChannel,
            int32_t width, int32_t height, int32_t mode, int32_t saveFlags)
      : ImageWriteCb(colorChannel, alphaChannel, width, height, KUtils::PixelFormat::Rgb8, 0, mode, 3, saveFlags),
        cinfo_(cinfo),
        errors_(errors) {}

  void writeRow(int32_t, int32_t, int32_t, void* rowBuffer, void*, int32_t, int32_t) override {
    // Once an error is recorded, later rows are dropped instead of being sent to a compressor that
    // may have stopped halfway.
    if (KUtils::pullHasError(*this)) return;
    JSAMPROW rows[1] = {static_cast<JSAMPROW>(rowBuffer)};
    if (!jpegStep(errors_, [&] { jpeg_write_scanlines(&cinfo_, rows, 1); }))
      reportWriteError(this, "JPGWriter::bufferReady", "JPEG write error");
  }

 private:
  jpeg_compress_struct& cinfo_;
  JPEGErrorManager& errors_;
};

}  // namespace

ErrorCode SaveJPGFile_pb(ErrorCode& out, const KUtils::CharString& fileName, KUtils::PixelBufferInterface* source,
                         int32_t colorChannel, int32_t, int32_t saveFlags) {
  FILE* file = openImageFile(fileName.ptr(), "wb");
  if (!file) return out = openFailure("SaveJPGFile_pb");
  jpeg_compress_struct cinfo;
  JPEGErrorManager errors;
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpegErrorExit;
  errors.base.output_message = jpegSilentMessage;
  const KUtils::ImageWriterOptions& options = KUtils::writerOptionsOf(*source);
  const int32_t width = source->getWidth(), height = source->getHeight();
  const int32_t mode = (saveFlags & KUtils::SaveFlag::ColorCorrections) ? 4 : 3;
  // Records that cinfo has been set up. For an image of zero width or height the step never runs,
  // and destroying an uninitialized struct must be avoided.
  bool created = false;
  const bool started = width > 0 && height > 0 && jpegStep(errors, [&] {
    jpeg_create_compress(&cinfo);
    created = true;
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The input color space must be set before the defaults, which depend on it, and the quality
    // after them, or the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.jpegQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
  });
  if (!started) {
    out = KUtils::imageErrorToErrorCode(KUtils::kImgErrWrite);
  } else {
    // Alpha is never written.
    JPGWriter writer(cinfo, errors, colorChannel, -1, width, height, mode, saveFlags);
    out = source->getChannelPixels(&writer);
    // Finishing writes the rest of the stream and needs all rows, so it is skipped when the pull
    // has failed.
    if (!out && !jpegStep(errors, [&] { jpeg_finish_compress(&cinfo); }))
      out = ErrorCode("SaveJPGFile_pb", KUtils::kImgErrWrite, "JPEG write error");
  }
  // By now finishing has handed the data to the file, and destroying the compressor only frees
  // memory, so the file can be closed first.
  KUtils::closeSavedFile(file, "SaveJPGFile_pb", out);
  if (created) jpeg_destroy_compress(&cinfo);
  return out;
}
