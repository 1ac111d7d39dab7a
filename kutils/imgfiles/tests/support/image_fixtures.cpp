/*
 * Builds PNG, JPEG, TIFF and OpenEXR images through the format libraries from small specs, so a
 * test can work out the pixels before a reader sees them. The PNG and JPEG makers return bytes in
 * memory, while the TIFF and EXR writers go straight to a path, which a self-deleting scratch
 * folder can supply. Sample values are functions of position and channel, so one function can both
 * fill a file and compute the expected colour. On the receiving side, a recording buffer expects
 * setSize, then allocate, then pixel writes, and keeps a write count and the stray positions for
 * later checks.
 */
#include "image_fixtures.h"

#include <png.h>
#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTiledOutputFile.h>
#include <Imath/half.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace imgtest {

// mkdtemp overwrites the trailing X characters in place, so the pattern has to be a writable
// string, and path_ is taken from it only after the call.
ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "imgfiles-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening for output truncates, so one path can be reused for successive contents without
// leftovers from a longer file.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Scrambles the position with a multiplier and reduces it to 0..max. The sum for (0, 0, 0) is 7,
// which gives 215 for max 255, and its neighbour (1, 0, 0) has sum 60 and gives 124. The modulus
// is formed in 64 bits so that max 0xFFFFFFFF does not wrap it to zero.
uint32_t pattern(int x, int y, int c, uint32_t max) {
  return static_cast<uint32_t>((static_cast<uint64_t>(x * 53 + y * 97 + c * 31 + 7) * 2654435761u) % (uint64_t{max} + 1));
}

namespace {

// libpng hands over the encoded file in pieces; the io pointer is the vector that makePng
// registered with png_set_write_fn.
void pngAppend(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void pngFlush(png_structp) {}

}  // namespace

std::vector<uint8_t> makePng(const PngSpec& spec) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write");
  png_set_write_fn(png, &out, pngAppend, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.depth,
               spec.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Grey and palette images keep the default of one sample per pixel.
  int channels = 1;
  switch (spec.colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: break;
  }
  png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  png_byte alphas[2] = {255, 128};
  if (spec.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette, 4);
    // A tRNS list may be shorter than the palette: entry 0 stays opaque, entry 1 gets alpha 128,
    // and entries 2 and 3 are opaque because they are not listed.
    if (spec.transparency) png_set_tRNS(png, info, alphas, 2, nullptr);
  }
  png_write_info(png, info);
  const uint32_t max = (1u << spec.depth) - 1;
  for (int y = 0; y < spec.height; ++y) {
    // Two bytes per sample cover the widest depth, 16 bits. The row starts zeroed because the
    // packed depths below OR their bits in.
    std::vector<uint8_t> row(static_cast<size_t>(spec.width) * channels * 2 + 8, 0);
    for (int x = 0; x < spec.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Palette images store an index that cycles through the four entries, so no pixel refers
        // to a colour beyond the palette.
        const uint32_t v = spec.colorType == PNG_COLOR_TYPE_PALETTE ? static_cast<uint32_t>((x + y) % 4) : pattern(x, y, c, max);
        if (spec.depth == 16) {
          // PNG stores 16-bit samples high byte first, whatever the host order.
          row[static_cast<size_t>((x * channels + c) * 2)] = static_cast<uint8_t>(v >> 8);
          row[static_cast<size_t>((x * channels + c) * 2 + 1)] = static_cast<uint8_t>(v);
        } else if (spec.depth == 8) {
          row[static_cast<size_t>(x * channels + c)] = static_cast<uint8_t>(v);
        } else {
          // Depths below 8 exist only for one-sample pixels, so x alone gives the bit offset.
          // Samples fill a byte from its high end: at depth 2, x = 5 starts at bit 10, which is
          // byte 1 with a left shift of 4.
          const int bit = x * spec.depth;
          row[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(v << (8 - spec.depth - bit % 8));
        }
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> makeJpeg(int width, int height, int components, bool progressive) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the output itself and grows it as needed; the caller has
  // to free it.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // The defaults depend on the input colour space, so that is set first; quality and progression
  // then adjust what the defaults filled in.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width * components));
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    // The position is multiplied by zero, so each channel is flat: 40, 100, 160 and 220 for
    // channels 0 to 3. Lossy coding has no detail to blur in such an image.
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) row[static_cast<size_t>(x * components + c)] = static_cast<uint8_t>(40 + 60 * c + 0 * x * y);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The final size is known only once jpeg_finish_compress has flushed the destination, and the
  // copy must precede the free.
  std::vector<uint8_t> out(buffer, buffer + size);
  free(buffer);
  return out;
}

namespace {

// Writes one sample at a bit offset. Whole-byte sizes go low byte first, so 16-bit 0x1234 becomes
// 34 12, and they need an offset on a byte boundary. Other sizes are packed high bit first and
// ORed in, so the buffer must start zeroed.
void putSample(std::vector<uint8_t>& buf, size_t bitPos, int bits, uint64_t v) {
  if (bits % 8 == 0) {  // machine order, as libtiff stores native-endian files
    for (int i = 0; i < bits / 8; ++i) buf[bitPos / 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    return;
  }
  // Twelve-bit 0xABC at bit 12 puts A in the low half of byte 1 and BC in byte 2.
  for (int i = 0; i < bits; ++i) {
    const uint64_t bit = (v >> (bits - 1 - i)) & 1;
    const size_t p = bitPos + static_cast<size_t>(i);
    buf[p / 8] |= static_cast<uint8_t>(bit << (7 - p % 8));
  }
}

}  // namespace

// Writes the levels as consecutive directories of one file, the largest first, without
// compression, so the stored bytes are the samples as packed here.
void writeTiff(const std::string& path, const TiffSpec& s) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("TIFFOpen");
  for (int l = 0; l < s.levels; ++l) {
    // Halving rounds down but stops at 1: 5 x 3 becomes 2 x 1, then 1 x 1.
    const int w = std::max(1, s.width >> l), h = std::max(1, s.height >> l);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // The sample beyond grey or RGB has to be declared, here as alpha that is not premultiplied.
    if (s.samples == 2 || s.samples == 4) {
      uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (s.photometric == PHOTOMETRIC_PALETTE) {
      // libtiff expects 2^bits entries in each of the three colour tables. Entry 1 is (1000,
      // 64535, 12345).
      std::vector<uint16_t> r(size_t{1} << s.bits), g(r.size()), b(r.size());
      for (size_t i = 0; i < r.size(); ++i) {
        r[i] = static_cast<uint16_t>(i * 1000);
        g[i] = static_cast<uint16_t>(65535 - i * 1000);
        b[i] = 12345;
      }
      TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (!s.description.empty() && l == 0) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, s.description.c_str());
    // Separate planes turn one pass over interleaved channels into one pass per channel. Either
    // way p + c is the channel number, as one of the two stays 0.
    const int planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
    const int perPlane = s.planar == PLANARCONFIG_SEPARATE ? 1 : s.samples;
    if (s.tileWidth > 0) {
      // libtiff wants tile sides in multiples of 16.
      const int tw = s.shrinkTiles && w < s.tileWidth ? (w + 15) / 16 * 16 : s.tileWidth;
      // A level 20 high with tiles 64 high gets tiles 32 high; a level at least as high as the
      // tile keeps the full size.
      const int th = s.shrinkTiles && h < s.tileHeight ? (h + 15) / 16 * 16 : s.tileHeight;
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, tw);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, th);
      // The size follows from the tags set above, so it is asked for after them; with separate
      // planes it covers one channel.
      const tmsize_t tileSize = TIFFTileSize(tif);
      for (int p = 0; p < planes; ++p) {
        for (int ty = 0; ty < h; ty += th) {
          for (int tx = 0; tx < w; tx += tw) {
            std::vector<uint8_t> buf(static_cast<size_t>(tileSize), 0);
            for (int y = 0; y < th; ++y)
              for (int x = 0; x < tw; ++x)
                for (int c = 0; c < perPlane; ++c) {
                  // Tile widths in multiples of 16 end their rows on a byte boundary at any bit
                  // depth, so one running offset needs no row padding.
                  const size_t bit = (static_cast<size_t>(y * tw + x) * perPlane + c) * s.bits;
                  // Edge tiles are written whole. Positions past the level get 0, and the sample
                  // function is not called for them.
                  const bool inside = tx + x < w && ty + y < h;
                  putSample(buf, bit, s.bits, inside ? s.sample(l, tx + x, ty + y, p + c) : 0);
                }
            TIFFWriteTile(tif, buf.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, static_cast<uint16_t>(p));
          }
        }
      }
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
      for (int p = 0; p < planes; ++p) {
        for (int y = 0; y < h; ++y) {
          // Strip rows are padded to whole bytes: three 12-bit pixels take 36 bits, hence 5 bytes.
          std::vector<uint8_t> row(static_cast<size_t>((w * perPlane * s.bits + 7) / 8), 0);
          for (int x = 0; x < w; ++x)
            for (int c = 0; c < perPlane; ++c)
              putSample(row, static_cast<size_t>(x * perPlane + c) * s.bits, s.bits, s.sample(l, x, y, p + c));
          TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), static_cast<uint16_t>(p));
        }
      }
    }
    // Closes this level's directory and starts an empty one, which is why the loop sets the tags
    // afresh for each level.
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

void writeExr(const std::string& path, const ExrSpec& s) {
  Imf::Header header(s.width, s.height);
  // Both corners of the box are inclusive, hence the -1. Only the data window moves with dataX and
  // dataY; the display window starts at the origin.
  header.dataWindow() = Imath::Box2i(Imath::V2i(s.dataX, s.dataY), Imath::V2i(s.dataX + s.width - 1, s.dataY + s.height - 1));
  header.compression() = Imf::ZIP_COMPRESSION;
  const Imf::PixelType type = s.half ? Imf::HALF : Imf::FLOAT;
  for (const auto& name : s.channels) header.channels().insert(name, Imf::Channel(type));
  for (const auto& [name, value] : s.stringAttributes) header.insert(name, Imf::StringAttribute(value));
  if (s.minValueVec) header.insert("minValueVec", Imf::V3fAttribute(Imath::V3f(0.1f, 0.2f, 0.3f)));
  const size_t n = s.channels.size();
  // Fills both buffers, interleaved in the order of s.channels, with x and y counted from the
  // corner of the data window; frame then picks the buffer that matches the file's type.
  auto fill = [&](int l, int w, int h, std::vector<float>& floats, std::vector<half>& halves) {
    floats.assign(static_cast<size_t>(w * h) * n, 0.0f);
    halves.assign(floats.size(), half(0.0f));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (size_t c = 0; c < n; ++c) {
          const float v = s.value(l, x, y, static_cast<int>(c));
          floats[(static_cast<size_t>(y * w + x)) * n + c] = v;
          halves[(static_cast<size_t>(y * w + x)) * n + c] = half(v);
        }
  };
  auto frame = [&](int x0, int y0, int w, std::vector<float>& floats, std::vector<half>& halves) {
    Imf::FrameBuffer fb;
    const size_t size = s.half ? sizeof(half) : sizeof(float);
    char* base = s.half ? reinterpret_cast<char*>(halves.data()) : reinterpret_cast<char*>(floats.data());
    for (size_t c = 0; c < n; ++c) {
      // OpenEXR finds a pixel at origin + x * xStride + y * yStride, with x and y in data window
      // coordinates, so the origin is moved back by the window's corner. For a corner of (2, 1),
      // width 6 and four half channels that is (2 + 6) * 8 = 64 bytes, and pixel (2, 1) lands on
      // the first element.
      char* origin = base + c * size - (static_cast<ptrdiff_t>(x0) + static_cast<ptrdiff_t>(y0) * w) * static_cast<ptrdiff_t>(n * size);
      fb.insert(s.channels[c], Imf::Slice(type, origin, n * size, n * size * static_cast<size_t>(w)));
    }
    return fb;
  };
  std::vector<float> floats;
  std::vector<half> halves;
  if (s.tileSize > 0) {
    header.setTileDescription(Imf::TileDescription(static_cast<unsigned>(s.tileSize), static_cast<unsigned>(s.tileSize),
                                                   s.oneLevel ? Imf::ONE_LEVEL : Imf::MIPMAP_LEVELS, Imf::ROUND_DOWN));
    Imf::TiledOutputFile out(path.c_str(), header);
    for (int l = 0; l < out.numLevels(); ++l) {
      const int w = out.levelWidth(l), h = out.levelHeight(l);
      fill(l, w, h, floats, halves);
      // The frame is rebuilt per level because the row stride changes and fill may have moved the
      // vectors. Smaller levels keep the same corner, so dataX and dataY still apply.
      out.setFrameBuffer(frame(s.dataX, s.dataY, w, floats, halves));
      out.writeTiles(0, out.numXTiles(l) - 1, 0, out.numYTiles(l) - 1, l);
    }
  } else {
    Imf::OutputFile out(path.c_str(), header);
    fill(0, s.width, s.height, floats, halves);
    out.setFrameBuffer(frame(s.dataX, s.dataY, s.width, floats, halves));
    out.writePixels(s.height);
  }
}

// Notes the size only; storage follows in allocate.
void RecordingBuffer::setSize(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
}

bool RecordingBuffer::allocate() {
  if (allocateFails) return false;
  pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), KUtils::AColor{});
  // Native rows get at least one byte per pixel, even when no native layout is claimed. Five
  // pixels of three 16-bit channels take 30 bytes.
  rows_.assign(static_cast<size_t>(height_),
               std::vector<uint8_t>(static_cast<size_t>(width_) * std::max(nativeChannels_, 1) * std::max(nativeBits_ / 8, 1)));
  return true;
}

// Counts stray writes too, but lists their positions in outside instead of storing them, so a test
// can report them.
void RecordingBuffer::setPixelAColor(int32_t x, int32_t y, const KUtils::AColor& c) {
  ++writes_;
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    outside.emplace_back(x, y);
    return;
  }
  pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] = c;
}

// Alpha is the top byte: 0x80FF0000 becomes red 1 with alpha 128/255. Forwarding gives the write
// the same bounds check and a single count.
void RecordingBuffer::setPixelARGB(int32_t x, int32_t y, uint32_t argb) {
  const float k = 1.0f / 255.0f;
  setPixelAColor(x, y, KUtils::AColor{{((argb >> 16) & 255) * k, ((argb >> 8) & 255) * k, (argb & 255) * k}, (argb >> 24) * k});
}

// Bytes written through this pointer reach neither pixels_ nor the write count; tests read them
// with row. A y outside the rows throws.
void* RecordingBuffer::getRow(int32_t y) { return rows_.at(static_cast<size_t>(y)).data(); }

void RecordingBuffer::mergeRange(const KUtils::AColor& min, const KUtils::AColor& max) {
  KUtils::mergeRanges(rangeMin, rangeMax, min, max);
}

// With the default of 0 channels and 0 bits, no real layout matches. The sample type is not
// compared.
bool RecordingBuffer::isNativeFormat(int32_t channels, int32_t bitsPerChannel, int32_t) const {
  return channels == nativeChannels_ && bitsPerChannel == nativeBits_;
}

// Reads pixels_, which freeMem leaves alone, so colours can still be checked after the rows are
// released.
KUtils::AColor RecordingBuffer::pixel(int x, int y) const {
  return pixels_.at(static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x));
}

}  // namespace imgtest
