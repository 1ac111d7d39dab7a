// PNG reading and raw RGBA writing through libpng. libpng reports errors by
// jumping back to the point set before decoding: the frames that set a jump
// point hold nothing with a destructor, so nothing is skipped by the jump.

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <utility>
#include <vector>

#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/image_writer.h"
#include "kutils/imgfiles/png_jpeg.h"
#include "pixel_store.h"

using KUtils::ErrorCode;
using namespace KUtils::imgfiles;

namespace {

// Deflate never expands more than 1032 to 1; the filter byte of each row adds little.
constexpr int64_t kDeflateExpansion = 1032;

// Shared by the error handler and readPNG through libpng's error pointer, so it must live as long
// as the libpng structure; both loaders declare it before creating that structure. The jump point
// is set by readPNG and is valid only while readPNG runs.
struct PNGErrorContext {
  ErrorCode error;
  std::jmp_buf jump;
};

// libpng requires that an error handler does not return. The message is stored first, because
// after the jump readPNG can answer only a general code, and finishRead then prefers the stored
// record.
[[noreturn]] void pngErrorHandler(png_structp png, png_const_charp message) {
  auto* context = static_cast<PNGErrorContext*>(png_get_error_ptr(png));
  ErrorCode::addError(context->error, nullptr, KUtils::kImgErrInternal, "%s", message ? message : "");
  std::longjmp(context->jump, 1);
}

// The bytes after the signature of a memory block.
struct MemorySource {
  const uint8_t* data;
  size_t left;
};

void pngMemoryRead(png_structp png, png_bytep out, size_t length) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  // png_error does not come back, so the copy below never runs with too long a length. With 10
  // bytes left, a request for 12 fails whole; no partial data is handed over.
  if (length > source->left) png_error(png, "Read past the end of the PNG data");
  std::memcpy(out, source->data, length);
  source->data += length;
  source->left -= length;
}

// What the header of a PNG promises once palettes, low bit depths and
// transparency are expanded.
void fillHeader(png_structp png, png_infop pngInfo, IMGINFO& info) {
  // These values describe the stored image, as no expansion has been set up when the header is
  // read. The switch therefore works out the final channel count itself, and it must agree with
  // what the transformations in readPNG produce.
  const int colorType = png_get_color_type(png, pngInfo);
  const int depth = png_get_bit_depth(png, pngInfo);
  const bool transparency = png_get_valid(png, pngInfo, PNG_INFO_tRNS) != 0;
  int channels = 0;
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: channels = transparency ? 2 : 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE: channels = transparency ? 4 : 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    // The count stays 0 for an unknown colour type, and readPNG turns that into an
    // unsupported-format error.
    default: break;
  }
  info.width = static_cast<int32_t>(png_get_image_width(png, pngInfo));
  info.height = static_cast<int32_t>(png_get_image_height(png, pngInfo));
  info.channels = channels;
  // Palette indexes may be narrow but the palette's entries have 8 bits a channel, so a 4-bit
  // palette image with transparency gives 4 * 8 = 32. Grey of 2 bits is raised to 8, while 16-bit
  // RGB gives 3 * 16 = 48 bits, or 6 bytes.
  info.bitsPerPixel = colorType == PNG_COLOR_TYPE_PALETTE ? channels * 8 : channels * std::max(depth, 8);
  info.bytesPerPixel = info.bitsPerPixel / 8;
}

// Result of a decode, kept outside the jump frame.
struct Decoded {
  // `rows` holds pointers into `pixels`, so `pixels` must not be resized once they are set.
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  int32_t width = 0, height = 0, channels = 0, depth = 0, pixelDepth = 0;
  size_t rowBytes = 0;
};

// Reads the header, or the whole image when `decoded` is given. Answers the
// image error (0 on success); a libpng error leaves its record in the context.
// Everything it changes lives outside its frame, so the jump loses nothing.
int readPNG(png_structp png, png_infop pngInfo, int64_t inputBytes, IMGINFO* header, Decoded* decoded,
            PNGErrorContext& context) {
  // Answers 0 on the first pass and 1 when the error handler jumps back. It has to come before the
  // libpng calls below, since any of them may raise an error.
  if (setjmp(context.jump)) return KUtils::kImgErrInternal;
  // Lifts libpng's own default limits on width and height. For a full decode, the check against
  // the compressed size takes their place.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, pngInfo);
  if (header) {
    // Filled as a copy, so an unsupported colour type leaves the caller's structure as it was, and
    // fields that fillHeader does not set keep their values.
    IMGINFO info = *header;
    fillHeader(png, pngInfo, info);
    if (info.channels == 0) return KUtils::kImgErrUnsupported;
    *header = info;
    return 0;
  }
  // The compressed data inflates to the rows as stored: a palette or grey
  // image of 1, 2 or 4 bits a pixel expands from there by a fixed factor
  // (at most 32, one bit to four bytes), which the bound leaves out.
  const size_t storedRowBytes = png_get_rowbytes(png, pngInfo);
  // Packing gives each 1, 2 or 4-bit pixel a whole byte. Expanding turns palette entries into RGB,
  // low-depth grey into 8 bits and a tRNS chunk into alpha, which leaves only the layouts that the
  // switch below accepts.
  png_set_packing(png);
  png_set_expand(png);
  if (png_get_bit_depth(png, pngInfo) == 16) png_set_swap(png);  // samples in machine order
  // Must come after the transformations are requested and before the queries below; otherwise
  // depth, colour type and row size would still describe the stored image.
  png_read_update_info(png, pngInfo);
  Decoded& d = *decoded;
  d.width = static_cast<int32_t>(png_get_image_width(png, pngInfo));
  d.height = static_cast<int32_t>(png_get_image_height(png, pngInfo));
  d.depth = png_get_bit_depth(png, pngInfo);
  switch (png_get_color_type(png, pngInfo)) {
    case PNG_COLOR_TYPE_GRAY: d.channels = 1; break;
    case PNG_COLOR_TYPE_RGB: d.channels = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: d.channels = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: d.channels = 4; break;
    default: return KUtils::kImgErrUnsupported;
  }
  if (d.depth != 8 && d.depth != 16) return KUtils::kImgErrUnsupported;
  d.pixelDepth = d.depth * d.channels;
  // This is the expanded row size, used for the allocation, while the bound uses the stored one. A
  // 1-bit grey image 8000 wide stores 1000 bytes a row but expands to 8000; 100 input bytes then
  // allow 100 * 1032 / 1000, or 103 rows.
  d.rowBytes = png_get_rowbytes(png, pngInfo);
  // Only what the compressed data can fill is allocated.
  if (d.width <= 0 || d.height <= 0 || storedRowBytes == 0 ||
      !fitsExpansion(d.height, static_cast<int64_t>(storedRowBytes), inputBytes, kDeflateExpansion))
    return KUtils::kImgErrFormat;
  // Sized before the row pointers are taken, as growing it later would leave them dangling.
  d.pixels.resize(d.rowBytes * static_cast<size_t>(d.height));
  d.rows.resize(static_cast<size_t>(d.height));
  for (int32_t y = 0; y < d.height; ++y)
    d.rows[static_cast<size_t>(y)] = d.pixels.data() + d.rowBytes * static_cast<size_t>(y);
  // Reading the whole image at once lets libpng handle interlaced files, whose passes return to
  // the same rows.
  png_read_image(png, d.rows.data());
  // Reads on to the end chunk, so a file cut off or damaged after its pixels still fails to load.
  png_read_end(png, nullptr);
  return 0;
}

// Puts decoded pixels into the container, copying rows it stores natively.
int storePNG(const Decoded& d, ImgBuffer& buffer) {
  // Runs after readPNG has returned, outside its jump frame. The container must have its size
  // before it can allocate.
  buffer.setSize(d.width, d.height);
  if (!buffer.allocate()) return KUtils::kImgErrMemory;
  const int c = d.channels;
  // Formats the container does not store natively go through its pixel setters, one pixel at a
  // time. The native path below writes into the rows directly.
  if (!buffer.isNativeFormat(c, d.depth, 0)) {
    for (int32_t y = 0; y < d.height; ++y) {
      const uint8_t* row = d.pixels.data() + d.rowBytes * static_cast<size_t>(y);
      for (int32_t x = 0; x < d.width; ++x) {
        if (d.depth == 8) {
          const uint8_t* p = row + static_cast<size_t>(x) * c;
          uint32_t argb = 0;
          // Grey is repeated into red, green and blue. With two channels the second byte is alpha;
          // images without alpha get 0xFF.
          switch (c) {
            case 1: argb = packARGB(0xFF, p[0], p[0], p[0]); break;
            case 2: argb = packARGB(p[1], p[0], p[0], p[0]); break;
            case 3: argb = packARGB(0xFF, p[0], p[1], p[2]); break;
            default: argb = packARGB(p[3], p[0], p[1], p[2]); break;
          }
          buffer.setPixelARGB(x, y, argb);
        } else {
          // A 16-bit row has an even number of bytes, so each row starts on a boundary fit for
          // 16-bit samples.
          const auto* p = reinterpret_cast<const uint16_t*>(row) + static_cast<size_t>(x) * c;
          // Maps the full 16-bit range onto 0 to 1: 65535 becomes 1 and 32768 about 0.500008.
          const float k = 1.0f / 65535.0f;
          KUtils::AColor color{};
          switch (c) {
            case 1: color = makeColor(p[0] * k, p[0] * k, p[0] * k, 1.0f); break;
            case 2: color = makeColor(p[0] * k, p[0] * k, p[0] * k, p[1] * k); break;
            case 3: color = makeColor(p[0] * k, p[1] * k, p[2] * k, 1.0f); break;
            default: color = makeColor(p[0] * k, p[1] * k, p[2] * k, p[3] * k); break;
          }
          buffer.setPixelAColor(x, y, color);
        }
      }
    }
    return 0;
  }
  // Used only for the colour range; the samples themselves are stored unscaled.
  const float scale = d.depth == 8 ? 1.0f / 255.0f : 1.0f / 65535.0f;
  for (int32_t y = 0; y < d.height; ++y) {
    const uint8_t* row = d.pixels.data() + d.rowBytes * static_cast<size_t>(y);
    auto* out = static_cast<uint8_t*>(buffer.getRow(y));
    if (!out) return KUtils::kImgErrInternal;
    // Writing through the row pointer bypasses the pixel setters, so the range is gathered here
    // and merged after each row.
    RowRange range;
    for (int32_t x = 0; x < d.width; ++x) {
      float s[4];
      if (d.depth == 8) {
        const uint8_t* p = row + static_cast<size_t>(x) * c;
        uint8_t* q = out + static_cast<size_t>(x) * c;
        for (int i = 0; i < c; ++i) s[i] = p[i] * scale;
        // Only 8-bit colour has red and blue exchanged. Samples of 16 bits are copied in the order
        // PNG gives them, red first.
        if (c >= 3) {  // stored blue first
          q[0] = p[2];
          q[1] = p[1];
          q[2] = p[0];
          if (c == 4) q[3] = p[3];
        } else {
          std::memcpy(q, p, static_cast<size_t>(c));
        }
      } else {
        const auto* p = reinterpret_cast<const uint16_t*>(row) + static_cast<size_t>(x) * c;
        std::memcpy(out + static_cast<size_t>(x) * c * 2, p, static_cast<size_t>(c) * 2);
        for (int i = 0; i < c; ++i) s[i] = p[i] * scale;
      }
      switch (c) {
        case 1: range.add(s[0], s[0], s[0], 1.0f); break;
        case 2: range.add(s[0], s[0], s[0], s[1]); break;  // grey range, alpha its own
        case 3: range.add(s[0], s[1], s[2], 1.0f); break;
        default: range.add(s[0], s[1], s[2], s[3]); break;
      }
    }
    range.mergeInto(buffer);
  }
  return 0;
}

// Called only after the pixels are stored, so a failed load does not change `info`. The sizes are
// those after expansion: 16-bit RGBA gives 64 bits and 8 bytes a pixel.
void fillPngInfo(const Decoded& d, IMGINFO* info) {
  if (!info) return;
  info->width = d.width;
  info->height = d.height;
  info->bitsPerPixel = d.pixelDepth;
  info->channels = d.channels;
  info->bytesPerPixel = d.pixelDepth / 8;
}

// Runs a read over an already started libpng structure and turns the outcome
// into the result.
ErrorCode finishRead(png_structp png, int64_t inputBytes, ImgBuffer* buffer, IMGINFO* info) {
  PNGErrorContext& context = *static_cast<PNGErrorContext*>(png_get_error_ptr(png));
  png_infop pngInfo = png_create_info_struct(png);
  if (!pngInfo) return KUtils::imageErrorToErrorCode(KUtils::kImgErrInternal);
  // Declared here rather than in readPNG because a jump skips destructors in the frames it leaves.
  // This frame is not left by the jump, so the vectors are released normally after an error.
  Decoded decoded;
  int code = 0;
  if (buffer) {
    code = readPNG(png, pngInfo, inputBytes, nullptr, &decoded, context);
    if (code == 0) code = storePNG(decoded, *buffer);
    if (code == 0) fillPngInfo(decoded, info);
  } else {
    code = readPNG(png, pngInfo, inputBytes, info, nullptr, context);
  }
  // Destroyed here because both loaders later pass a null info pointer when they destroy the read
  // structure.
  png_destroy_info_struct(png, &pngInfo);
  // A recorded libpng message says more than the general code, so it is returned first. Errors
  // found by our own checks leave the record empty and are converted from `code`.
  if (context.error) return context.error;
  return KUtils::imageErrorToErrorCode(code);
}

ErrorCode loadPNGFromFile(const char* where, const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  FILE* file = openImageFile(fileName, "rb");
  if (!file) return openFailure(where);
  uint8_t signature[8] = {};
  ErrorCode result;
  // A file shorter than 8 bytes fails the same way as one with a wrong signature.
  if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    result = KUtils::imageErrorToErrorCode(KUtils::kImgErrFormat);
  } else {
    PNGErrorContext context;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, pngErrorHandler, nullptr);
    if (!png) {
      result = KUtils::imageErrorToErrorCode(KUtils::kImgErrInternal);
    } else {
      png_init_io(png, file);
      // The signature has already been taken from the file; without this call libpng would look
      // for it in the bytes that follow.
      png_set_sig_bytes(png, 8);
      // Measured from behind the signature. An unknown size arrives as -1, which fitsExpansion
      // refuses, so a full decode then fails as a format error; a header read does not use the
      // value.
      result = finishRead(png, remainingFileBytes(file), buffer, info);
      png_destroy_read_struct(&png, nullptr, nullptr);
    }
  }
  std::fclose(file);
  return result;
}

ErrorCode loadPNGFromMemory(const char* where, const void* data, size_t size, ImgBuffer* buffer, IMGINFO* info) {
  if (!data || size == 0) return ErrorCode(where, KUtils::kImgErrMemory, "Can't read NULL PNG data");
  // The size test comes first, as the comparison reads 8 bytes.
  if (size < 8 || png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) != 0)
    return KUtils::imageErrorToErrorCode(KUtils::kImgErrFormat);
  PNGErrorContext context;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, pngErrorHandler, nullptr);
  if (!png) return KUtils::imageErrorToErrorCode(KUtils::kImgErrInternal);
  // Starts behind the signature just checked. The block is not copied, so the caller's data must
  // stay in place until the load returns.
  MemorySource source{static_cast<const uint8_t*>(data) + 8, size - 8};
  png_set_read_fn(png, &source, pngMemoryRead);
  png_set_sig_bytes(png, 8);
  ErrorCode result = finishRead(png, static_cast<int64_t>(size - 8), buffer, info);
  png_destroy_read_struct(&png, nullptr, nullptr);
  return result;
}

// The writer's jump frame: only pointers, nothing with a destructor.
int writeRGBA(png_structp png, png_infop pngInfo, FILE* file, const IMGINFO& info, const void* pixels,
              png_bytep* rows) {
  // The write structure has no handler of its own, so libpng's default one jumps to the point kept
  // inside the structure.
  if (setjmp(png_jmpbuf(png))) return KUtils::kImgErrInternal;
  png_init_io(png, file);
  // For example 32 bits over 4 channels gives 8. A channel count of zero falls back to 8 instead
  // of dividing by zero.
  const int depth = info.channels > 0 ? info.bitsPerPixel / info.channels : 8;
  png_set_IHDR(png, pngInfo, static_cast<png_uint_32>(info.width), static_cast<png_uint_32>(info.height), depth,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Tells libpng that the pixels in memory are blue first, so it exchanges red and blue while
  // writing.
  if (info.bgrOrder == 1) png_set_bgr(png);
  png_write_info(png, pngInfo);
  // Rows are taken as packed without padding: at width 640, row 2 starts at byte 2 * 640 * 4 =
  // 5120. The cast only satisfies libpng's parameter type.
  for (int32_t y = 0; y < info.height; ++y)
    rows[y] = const_cast<png_bytep>(static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * info.width * 4);
  png_write_image(png, rows);
  png_write_end(png, pngInfo);
  return 0;
}

}  // namespace

ErrorCode LoadPNGFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  return loadPNGFromFile("LoadPNGFile", fileName, buffer, info);
}

ErrorCode LoadPNGHeader(const char* fileName, IMGINFO* info) {
  // readPNG takes a null header as a request for the whole image, so a caller who passes no `info`
  // gets this one and the header is still checked.
  IMGINFO scratch;
  return loadPNGFromFile("LoadPNGHeader", fileName, nullptr, info ? info : &scratch);
}

ErrorCode LoadPNGArray(const void* data, size_t size, ImgBuffer* buffer, IMGINFO* info) {
  return loadPNGFromMemory("LoadPNGArray", data, size, buffer, info);
}

ErrorCode LoadPNGArrayHeader(const void* data, size_t size, IMGINFO* info) {
  IMGINFO scratch;
  return loadPNGFromMemory("LoadPNGArrayHeader", data, size, nullptr, info ? info : &scratch);
}

ErrorCode SavePNGFile(const char* fileName, const IMGINFO* info, const void* pixels) {
  // Checked before the file is opened for writing, so bad arguments do not empty an existing file.
  if (!info || !pixels || info->width <= 0 || info->height <= 0)
    return KUtils::imageErrorToErrorCode(KUtils::kImgErrInternal);
  FILE* file = openImageFile(fileName, "wb");
  if (!file) return openFailure("SavePNGFile");
  // Stays in force when libpng's structures cannot be created, so that case needs no branch of its
  // own.
  int code = KUtils::kImgErrInternal;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop pngInfo = png ? png_create_info_struct(png) : nullptr;
  if (pngInfo) {
    // Kept outside writeRGBA so that an error jump there cannot skip its destructor.
    std::vector<png_bytep> rows(static_cast<size_t>(info->height));
    code = writeRGBA(png, pngInfo, file, *info, pixels, rows.data());
  }
  png_destroy_write_struct(png ? &png : nullptr, pngInfo ? &pngInfo : nullptr);
  // A full disk shows only when the buffered bytes reach the file.
  if (std::fclose(file) != 0 && code == 0) code = KUtils::kImgErrWrite;
  return KUtils::imageErrorToErrorCode(code);
}

namespace {

// Each line gets its own jump point: a libpng error returns here, never
// across the pixel source's frames.
bool writePNGRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  return true;
}

class PNGWriter : public KUtils::ImageWriteCb {
 public:
  // A negative alpha channel means none, and that decides both pixel format and row size: 16 bits
  // with alpha takes 2 * 4 = 8 bytes a pixel, 8 bits without takes 3.
  PNGWriter(png_structp png, int32_t colorChannel, int32_t alphaChannel, int32_t width, int32_t height, int32_t bits,
            int32_t mode, int32_t saveFlags)
      : ImageWriteCb(colorChannel, alphaChannel, width, height,
                     alphaChannel >= 0 ? (bits == 16 ? KUtils::PixelFormat::Rgba16 : KUtils::PixelFormat::Rgba8)
                                       : (bits == 16 ? KUtils::PixelFormat::Rgb16 : KUtils::PixelFormat::Rgb8),
                     1, mode, (bits / 8) * (alphaChannel >= 0 ? 4 : 3), saveFlags),
        png_(png),
        bitsPerChannel_(bits) {}

  // Slack for swapping 16-bit samples eight bytes at a time.
  int32_t getBufferAllocSize(int32_t bytes) override { return bytes + 7; }

  void writeRow(int32_t rx0, int32_t rx1, int32_t, void* rowBuffer, void*, int32_t, int32_t) override {
    // After an error the remaining rows are dropped, so libpng is not called again for a stream
    // that has already failed.
    if (KUtils::pullHasError(*this)) return;
    auto* row = static_cast<uint8_t*>(rowBuffer);
    if (bitsPerChannel_ == 16) {
      const size_t bytes = static_cast<size_t>(rx1 - rx0) * static_cast<size_t>(bytesPerPixel);
      // Swapped in place, so the caller's row buffer is changed. The value 0x1234, held as 34 12
      // on a little-endian machine, goes out as 12 34.
      for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(row[i], row[i + 1]);  // PNG is big-endian
    }
    if (!writePNGRow(png_, row)) reportWriteError(this, "PNGWriter::bufferReady", "PNG write error");
  }

 private:
  png_structp png_;
  int32_t bitsPerChannel_;
};

// Header steps of the writer inside their own jump frame.
bool writePNGHeader(png_structp png, png_infop pngInfo, FILE* file, int32_t width, int32_t height, int32_t bits,
                    bool alpha, int32_t level, const KUtils::SharedArray<char>& exif) {
  // This jump point is valid only until the function returns, which is why the row and end steps
  // each set a new one.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_compression_level(png, level);
  png_set_IHDR(png, pngInfo, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_bgr(png);  // lines are delivered blue first
  // The EXIF data has to be attached before png_write_info, which writes the chunks that precede
  // the pixels.
  if (exif.data() && exif.count() > 0) {
    png_set_eXIf_1(png, pngInfo, static_cast<png_uint_32>(exif.count()), reinterpret_cast<png_bytep>(exif.data()));
  }
  png_write_info(png, pngInfo);
  return true;
}

// Called only after all the rows went through; it closes the PNG stream with its end chunk.
bool writePNGEnd(png_structp png, png_infop pngInfo) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, pngInfo);
  return true;
}

}  // namespace

ErrorCode SavePNGFile_pb(ErrorCode& out, const KUtils::CharString& fileName, KUtils::PixelBufferInterface* source,
                         int32_t colorChannel, int32_t alphaChannel, int32_t saveFlags) {
  FILE* file = openImageFile(fileName.ptr(), "wb");
  if (!file) return out = openFailure("SavePNGFile_pb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop pngInfo = png ? png_create_info_struct(png) : nullptr;
  const KUtils::ImageWriterOptions& options = KUtils::writerOptionsOf(*source);
  // Any setting other than 16 gives 8 bits a channel.
  const int32_t bits = options.pngBitsPerChannel == 16 ? 16 : 8;
  const int32_t width = source->getWidth(), height = source->getHeight();
  const int32_t mode = (saveFlags & KUtils::SaveFlag::ColorCorrections) ? 4 : 3;
  // The EXIF block of the image writer's host, held until the file is done.
  KUtils::SharedArray<char> exif;
  // Both the owner and its EXIF interface may be absent; the array then stays empty and no EXIF
  // chunk is written.
  if (const PluginBase* owner = source->getOwner()) {
    if (auto* host = static_cast<KUtils::ExifDataInterface*>(owner->getInterface(KUtils::ExifDataInterface::kInterfaceID))) {
      host->getExifData(exif);
    }
  }
  // The header is written last in this chain, so it runs only with valid libpng structures and a
  // positive size.
  if (!pngInfo || width <= 0 || height <= 0 ||
      !writePNGHeader(png, pngInfo, file, width, height, bits, alphaChannel >= 0, options.pngCompressionLevel, exif)) {
    out = KUtils::imageErrorToErrorCode(KUtils::kImgErrInternal);
  } else {
    PNGWriter writer(png, colorChannel, alphaChannel, width, height, bits, mode, saveFlags);
    // The source drives the writer, which passes each finished row to libpng in writeRow.
    out = source->getChannelPixels(&writer);
    // The end step is skipped after a failure, so the first error is the one kept.
    if (!out && !writePNGEnd(png, pngInfo)) out = KUtils::imageErrorToErrorCode(KUtils::kImgErrInternal);
  }
  // Released before the file is closed, because the structure still refers to it. Null pointers
  // are accepted, which covers a failed creation.
  png_destroy_write_struct(png ? &png : nullptr, pngInfo ? &pngInfo : nullptr);
  KUtils::closeSavedFile(file, "SavePNGFile_pb", out);
  return out;
}
