/*
 * Decodes PNG and JPEG data from memory into a pixel buffer whose planes a wxImage can take over.
 * The two loaders check their input, run the decoding in a helper and turn its result into an
 * error code. The helpers size and allocate the buffer once the picture's header is known, then
 * write it pixel by pixel. Both libraries report fatal errors by a long jump back into the helper,
 * which is why the helpers hold plain data and leave the C++ error objects to the loaders.
 */
#include "image_loader.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

wxImageBuffer::~wxImageBuffer() { freeMem(); }

void wxImageBuffer::setSize(int width, int height) {
  width_ = width;
  height_ = height;
}

bool wxImageBuffer::allocate(bool withAlpha) {
  if (width_ <= 0 || height_ <= 0) return false;
  freeMem();
  // After a hand-over freeMem() leaves the pointers alone because the wxImage owns the planes.
  // Clearing the flag and both pointers here lets the buffer be used again without touching that
  // image.
  handedOver_ = false;
  colour_ = nullptr;
  alpha_ = nullptr;
  const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  colour_ = static_cast<unsigned char*>(std::malloc(pixels * 3));
  if (withAlpha) alpha_ = static_cast<unsigned char*>(std::malloc(pixels));
  if (!colour_ || (withAlpha && !alpha_)) {
    std::free(colour_);
    std::free(alpha_);
    colour_ = alpha_ = nullptr;
    return false;
  }
  return true;
}

void wxImageBuffer::freeMem() {
  if (handedOver_) return;
  std::free(colour_);
  std::free(alpha_);
  colour_ = alpha_ = nullptr;
}

void wxImageBuffer::setPixel(int x, int y, uint32_t packed) {
  // Planes are stored row by row. In a picture 10 wide, pixel (3, 2) has index 23, so its colour
  // bytes are 69 to 71 and its alpha byte is 23. Without an alpha plane the top byte of the packed
  // value is dropped.
  const size_t index = static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width_);
  colour_[3 * index] = static_cast<unsigned char>(packed >> 16);
  colour_[3 * index + 1] = static_cast<unsigned char>(packed >> 8);
  colour_[3 * index + 2] = static_cast<unsigned char>(packed);
  if (alpha_) alpha_[index] = static_cast<unsigned char>(packed >> 24);
}

void wxImageBuffer::setPixelFloat(int x, int y, const float rgba[4]) {
  const auto byte = [](float c) {
    // 0.5 gives 128, while 1.0 gives 256, which is cut to 255 so that it can't spill into the
    // neighbouring byte of the packed value.
    return static_cast<uint32_t>(std::floor(std::min(std::max(c * 256.0f, 0.0f), 255.0f)));
  };
  setPixel(x, y, byte(rgba[3]) << 24 | byte(rgba[0]) << 16 | byte(rgba[1]) << 8 | byte(rgba[2]));
}

wxImage wxImageBuffer::toImage() {
  if (handedOver_ || !colour_) return wxImage();
  handedOver_ = true;
  // The last argument, false, tells wxImage that the data isn't static: it will release the planes
  // with free(), which matches the malloc() in allocate().
  if (alpha_) return wxImage(width_, height_, colour_, alpha_, false);
  return wxImage(width_, height_, colour_, false);
}

int detectImageFormat(const uint8_t* data, int size) {
  if (!data) return 3;
  if (size >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') return 1;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return 2;
  return 0;
}

namespace {

// libjpeg reports fatal errors by calling error_exit, which must not
// return: it jumps back into the loader.
struct JpegError {
  // Must stay the first member: libjpeg only knows the address of the manager, and jpegFatal()
  // casts it back to the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jpegFatal(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Swallows warnings and trace messages, so damage that libjpeg can work around doesn't stop the
// decode.
void jpegSilent(j_common_ptr, int) {}

// The whole block is handed over at once; asking for more data means the
// stream ended early, which is fatal.
void sourceInit(j_decompress_ptr) {}
boolean sourceFill(j_decompress_ptr info) {
  info->err->msg_code = JERR_INPUT_EOF;
  // Ends in jpegFatal() and doesn't come back; the return below only satisfies the signature.
  info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
  return FALSE;
}
void sourceSkip(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = info->src;
  // A skip past the end is cut to what is left. With 10 bytes remaining, a skip of 25 empties the
  // buffer, and the next read then fails in sourceFill().
  const size_t skip = std::min(static_cast<size_t>(count), source->bytes_in_buffer);
  source->next_input_byte += skip;
  source->bytes_in_buffer -= skip;
}
void sourceTerm(j_decompress_ptr) {}

struct PngReader {
  const uint8_t* data;
  size_t size;
  size_t position;
};

void pngRead(png_structp png, png_bytep target, png_size_t count) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  // position never exceeds size, so the subtraction can't wrap, whereas adding count to position
  // could. png_error() doesn't return, so the copy is reached only when enough bytes remain.
  if (count > reader->size - reader->position) png_error(png, "read past the end of the data");
  std::memcpy(target, reader->data + reader->position, count);
  reader->position += count;
}

void pngWarning(png_structp, png_const_charp) {}
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Runs the libjpeg decode; answers 0, or the error code. Kept free of
// objects with destructors, since a fatal error jumps out of it.
int decodeJpeg(const uint8_t* data, int size, wxImageBuffer& buffer) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegFatal;
  error.manager.emit_message = jpegSilent;
  // Returns 0 when set up and 1 when jpegFatal() jumps back. It has to come before the first
  // libjpeg call that may fail. Rows already written stay in the buffer.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return 3;
  }
  jpeg_create_decompress(&info);
  jpeg_source_mgr source;
  source.init_source = sourceInit;
  source.fill_input_buffer = sourceFill;
  source.skip_input_data = sourceSkip;
  source.resync_to_restart = jpeg_resync_to_restart;
  source.term_source = sourceTerm;
  source.next_input_byte = data;
  source.bytes_in_buffer = static_cast<size_t>(size);
  info.src = &source;
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  // Output size and component count are valid only after jpeg_start_decompress().
  const int components = info.output_components;
  if (components != 1 && components != 3 && components != 4) {
    jpeg_destroy_decompress(&info);
    return -3;
  }
  buffer.setSize(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
  if (!buffer.allocate(components == 4)) {
    jpeg_destroy_decompress(&info);
    return -4;
  }
  // The row comes from libjpeg's image pool and is released with the decompressor, so no exit path
  // has to free it.
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                             info.output_width * static_cast<unsigned>(components), 1);
  while (info.output_scanline < info.output_height) {
    // Read before the call below, which advances output_scanline.
    const int y = static_cast<int>(info.output_scanline);
    jpeg_read_scanlines(&info, row, 1);
    const JSAMPLE* c = row[0];
    for (int x = 0; x < static_cast<int>(info.output_width); ++x, c += components) {
      uint32_t packed;
      if (components == 4)
        packed = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
      else if (components == 3)
        packed = 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
      else
        packed = 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[0]) << 8 | c[0];
      buffer.setPixel(x, y, packed);
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return 0;
}

// As decodeJpeg, for libpng.
int decodePng(png_structp png, png_infop info, PngReader& reader, wxImageBuffer& buffer) {
  if (setjmp(png_jmpbuf(png))) return 3;
  png_set_read_fn(png, &reader, pngRead);
  // LoadPNGArray() has checked the 8 signature bytes and starts the reader behind them, so libpng
  // must be told not to expect them.
  png_set_sig_bytes(png, 8);
  // Unpacks samples of fewer than 8 bits to a byte each, turns palettes into RGB and transparency
  // entries into an alpha channel. The colour type and depth read below describe the expanded
  // rows. Grey with alpha is not among the accepted layouts and ends with code 5.
  png_read_png(png, info, PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND, nullptr);
  int channels;
  switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_GRAY: channels = 1; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: return 5;
  }
  const int width = static_cast<int>(png_get_image_width(png, info));
  const int height = static_cast<int>(png_get_image_height(png, info));
  const bool wide = png_get_bit_depth(png, info) == 16;
  buffer.setSize(width, height);
  if (!buffer.allocate(channels == 4)) return 4;
  png_bytepp rows = png_get_rows(png, info);
  const auto sample16 = [](const png_byte* p) {
    // Samples are big-endian, and the factor is very nearly 1 / 65535. 0xFFFF becomes 1.0 and ends
    // as 255; 0x8000 becomes about 0.50001 and ends as 128.
    return static_cast<float>((p[0] << 8 | p[1]) * (65537.0 / 4294967296.0));
  };
  for (int y = 0; y < height; ++y) {
    const png_byte* p = rows[y];
    for (int x = 0; x < width; ++x) {
      if (wide) {
        float rgba[4];
        if (channels == 1) {
          rgba[0] = rgba[1] = rgba[2] = sample16(p);
          rgba[3] = 1.0f;
        } else {
          for (int c = 0; c < channels; ++c) rgba[c] = sample16(p + 2 * c);
          if (channels == 3) rgba[3] = 1.0f;
        }
        buffer.setPixelFloat(x, y, rgba);
        p += 2 * channels;
      } else {
        uint32_t packed;
        if (channels == 4)
          packed = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        else if (channels == 3)
          packed = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        else
          packed = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[0]) << 8 | p[0];
        buffer.setPixel(x, y, packed);
        p += channels;
      }
    }
  }
  return 0;
}

}  // namespace

namespace ImageLoader {

KUtils::ErrorCode LoadJPGArray(const uint8_t* data, int size, wxImageBuffer& buffer) {
  static const char* const where = "ImageLoader::LoadJPGArray";
  if (!data || size <= 0) return KUtils::ErrorCode(where, 4, "Can't read NULL JPEG data");
  switch (decodeJpeg(data, size, buffer)) {
    case 0: return {};
    case -3: return KUtils::ErrorCode(where, 3, "%s", "");
    case -4: return KUtils::ErrorCode(where, 4, "%s", "");
    default: return KUtils::ErrorCode(where, 3, "Invalid JPEG data");
  }
}

KUtils::ErrorCode LoadPNGArray(const uint8_t* data, int size, wxImageBuffer& buffer) {
  static const char* const where = "ImageLoader::LoadPNGArray";
  if (!data || size <= 0) return KUtils::ErrorCode(where, 4, "Can't read NULL PNG data");
  // The size test must come first, since png_sig_cmp() reads 8 bytes.
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return KUtils::ErrorCode(where, 3, "Not a PNG signature");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return KUtils::ErrorCode(where, 6, "Could not create the PNG reader");
  png_infop info = png_create_info_struct(png);
  png_infop endInfo = info ? png_create_info_struct(png) : nullptr;
  if (!info || !endInfo) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return KUtils::ErrorCode(where, 6, "Could not create the PNG information");
  }
  PngReader reader{data + 8, static_cast<size_t>(size) - 8, 0};
  const int result = decodePng(png, info, reader, buffer);
  // Frees the decoded rows too. The pixels were copied into the buffer, and doing this before the
  // switch covers success and failure alike.
  png_destroy_read_struct(&png, &info, &endInfo);
  switch (result) {
    case 0: return {};
    case 4: return KUtils::ErrorCode(where, 4, "Could not allocate the image");
    case 5: return KUtils::ErrorCode(where, 5, "Unsupported PNG pixel layout");
    default: return KUtils::ErrorCode(where, 3, "Invalid PNG data");
  }
}

}  // namespace ImageLoader

void drawPixelRun(wxPoint start, int direction, int count, const wxColour& colour, wxImage& image) {
  // Direction 10 (2 + 8) runs diagonally down to the right, and 5 (1 + 4) up to the left. With no
  // bit set for an axis, that coordinate stays put.
  const int dx = (direction & 2) ? 1 : (direction & 1) ? -1 : 0;
  const int dy = (direction & 8) ? 1 : (direction & 4) ? -1 : 0;
  const int width = image.GetWidth();
  const int height = image.GetHeight();
  for (int i = 0; i < count; ++i, start.x += dx, start.y += dy) {
    // Skipped pixels still count. A run of 5 to the right from x = -2 paints x = 0, 1 and 2 in a
    // wide enough image.
    if (start.x >= 0 && start.y >= 0 && start.x < width && start.y < height)
      image.SetRGB(start.x, start.y, colour.Red(), colour.Green(), colour.Blue());
  }
}
