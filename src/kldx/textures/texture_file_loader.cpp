// Level 0 of an image file or in-memory image file: decoded into the
// smallest fitting container, reduced to the channels that carry
// information, converted into the working colour space and, for tangent-space
// normal maps, given a two-channel copy.
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "texture_image_buffers.h"
#include "texture_load_thread.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kutils/colour/colour_space.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/bmp_tga.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/klimg_image.h"
#include "kutils/imgfiles/png_jpeg.h"
#include "kutils/mipmap/file_tile_source.h"
#include "kutils/files/outside_file.h"
#include "kutils/files/packaged_file.h"
#include "kutils/files/path_text.h"
#include "kutils/system/precise_timer.h"

namespace kldx {

namespace {

// In texels and inclusive: a row of exactly 4096 still counts as narrow. The limit decides which
// channel counts a 32-bit image may be reduced to.
constexpr uint32_t kWideFloatRow = 4096;
// Image files larger than this are not read.
constexpr uint64_t kMaxTextureFileBytes = uint64_t{4} << 30;

bool equalsNoCase(const KUtils::CharString& text, const char* word) {
  // The pointer is tested first because strcasecmp must not be given null; a text without one
  // equals no word.
  return text.ptr() && strcasecmp(text.ptr(), word) == 0;
}

// The in-memory readers by format word; null for an unsupported word.
using HeaderReader = KUtils::ErrorCode (*)(const void*, size_t, IMGINFO*);
using ArrayReader = KUtils::ErrorCode (*)(const void*, size_t, ImgBuffer*, IMGINFO*);
// Header reader and decoder sit side by side so that loadTexture, which needs the first, and
// loadWithVOdeRod, which needs the second, accept the same set of words.
struct MemoryFormat {
  const char* word;
  HeaderReader header;
  ArrayReader decode;
};
// The table also steers packaged files: a format listed here is decoded straight from the stored
// bytes, any other goes through a PackagedCopy on disk.
constexpr MemoryFormat kMemoryFormats[] = {
    {"jpg", &LoadJPGArrayHeader, &LoadJPGArray},
    {"png", &LoadPNGArrayHeader, &LoadPNGArray},
    {"bmp", &LoadBMPArrayHeader, &LoadBMPArray},
};
const MemoryFormat* memoryFormat(const KUtils::CharString& word) {
  for (const MemoryFormat& f : kMemoryFormats) {
    if (equalsNoCase(word, f.word)) return &f;
  }
  return nullptr;
}

// Bytes win over a path: a request holding both is decoded from fileData, and its filePath then
// serves as a name for colour tags, messages and the finished texture.
bool isInMemory(const TextureManager::LoadRequest& request) { return request.fileData.count() > 0; }

// A klimg file is read whole through its own reader, not the dispatch table.
bool isKLImgFile(const char* path) { return equalsNoCase(KUtils::getFileExtension(path), "klimg"); }

// The reason a file was refused: the readers' text for its code, with the
// klimg reader's own account of what is wrong with the file after it.
KUtils::CharString refusalText(const KUtils::ErrorCode& error, const char* path) {
  // The ending of the path picks the text, so the klimg account appears just for files that the
  // klimg reader was given.
  if (!isKLImgFile(path)) return KUtils::getImageErrorText(error);
  char text[1024];
  KUtils::formatImageError(error, text, sizeof text);
  return text;
}

// Rounds up to a multiple of 256, the row alignment Direct3D 12 asks of texture data in upload
// buffers. For example 300 gives 555 / 256 = 2, so 512, while 256 stays 256.
uint32_t paddedRowBytes(uint64_t bytes) { return static_cast<uint32_t>((bytes + 255) / 256 * 256); }

// A new array of `rows` rows of `rowBytes` bytes, in elements of T; empty
// when it cannot be had.
template <class T>
KUtils::SharedArray<T> newRows(uint32_t rowBytes, uint32_t rows) {
  KUtils::SharedArray<T> array;
  // Counted in 64 bits, since the product can pass what the array's 32-bit count holds. Float rows
  // of 512 bytes, 100 of them, give 128 * 100 = 12800 elements.
  const uint64_t count = uint64_t{rowBytes} / sizeof(T) * rows;
  if (count > 0 && count <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    array.allocate(static_cast<int32_t>(count));
  }
  return array;
}

// The sRGB curve to linear light: 0.5 becomes about 0.214. Values under the threshold, negative
// ones included, take the straight part, so pow is not given a negative base.
float srgbDecode(float x) { return x < 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f); }
// The inverse curve, with 0.41666666 standing for 1 / 2.4. A colour space conversion can yield
// negative values, and these too stay on the straight part.
float srgbEncode(float x) { return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f; }

// Whether the file's values are sRGB-encoded: the name's tags anywhere in
// the path, else the header's default.
bool nameTagsSrgb(const char* path, bool headerDefault) {
  // Must be tested before "_srgb", which it contains: "wood_lin_srgb.png" would otherwise count as
  // encoded. The tests are case-sensitive and the first hit decides, so a path with both "_srgb"
  // and "_raw" is encoded.
  if (std::strstr(path, "_lin_srgb")) return false;
  if (std::strstr(path, "_srgb")) return true;
  if (std::strstr(path, "_raw")) return false;
  return headerDefault;
}

// The header supplies just the default here. Since srgb starts at 0, a file for which it is not
// set counts as linear unless a tag in the path says otherwise.
bool fileIsSrgbEncoded(const char* path) {
  int32_t kind = 0;
  int32_t srgb = 0;
  KUtils::getFilePixelFormat(path, kind, srgb);
  return nameTagsSrgb(path, srgb != 0);
}

// The request for a file inside a package ("pkg.usdz[tex/a.png]"): the same
// request holding the file's stored bytes, in the format its own name says.
// Empty `refused` means it was read.
TextureManager::LoadRequest packagedRequest(const TextureManager::LoadRequest& request,
                                            const KUtils::PackagedName& name, std::string& refused) {
  // The copy keeps the full package name in filePath, so colour tags in the inner name still reach
  // nameTagsSrgb.
  TextureManager::LoadRequest packaged = request;
  std::string bytes;
  // A stored file's bytes fit one array of at most 2^31 - 1 elements.
  refused = KUtils::readPackagedFile(name, std::min<uint64_t>(kMaxTextureFileBytes, INT32_MAX), bytes);
  // An empty file has to be refused here. Without bytes isInMemory would be false for the new
  // request, and loadTexture would split the same package name again and again. The allocation
  // check below guards against the same loop.
  if (refused.empty() && bytes.empty()) refused = "'" + name.inner + "' is empty";
  if (!refused.empty()) {
    refused = name.package + ": " + refused;
    return packaged;
  }
  packaged.fileData.allocate(static_cast<int32_t>(bytes.size()));
  if (packaged.fileData.count() == 0) {
    refused = name.package + ": out of memory";
    return packaged;
  }
  std::memcpy(packaged.fileData.data(), bytes.data(), bytes.size());
  const KUtils::CharString extension = KUtils::getFileExtension(name.inner.c_str()).toLower();
  // The memory table knows this format as "jpg" alone; without the renaming a "jpeg" file would
  // take the detour over a disk copy.
  packaged.fileFormat = extension == KUtils::CharString("jpeg") ? KUtils::CharString("jpg") : extension;
  return packaged;
}

// A private copy on disk of a packaged file whose format no decoder reads
// from memory (EXR, HDR, TIFF, TGA): a folder only this user may enter,
// holding the file under its own name (so that its name's colour tags still
// apply). The folder goes with the copy.
class PackagedCopy {
 public:
  PackagedCopy(const TextureManager::LoadRequest& packaged, const KUtils::PackagedName& name, std::string& refused) {
    // Folders inside the package are dropped, "tex/a.exr" becoming "a.exr", so no subfolder has to
    // be made.
    const std::filesystem::path file = std::filesystem::path(name.inner).filename();
    std::error_code unknown;
    std::string folder = (std::filesystem::temp_directory_path(unknown) / "pellorn-package-XXXXXX").string();
    // The name and the temporary directory are checked before mkdtemp, which creates the folder
    // and writes its final name over the X characters in place. On refusal folder_ stays empty and
    // the destructor removes nothing.
    if (file.empty() || unknown || !mkdtemp(folder.data())) {
      refused = name.package + ": '" + name.inner + "' could not be copied out of the package to be read";
      return;
    }
    // Set before the file is written, so that the destructor also clears the folder away when the
    // write fails.
    folder_ = folder;
    path_ = folder_ / file;
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(packaged.fileData.data()), packaged.fileData.count());
    // Flushing pushes the buffered bytes out while an error can still be reported. A failed open
    // or write shows here as well, because the stream keeps its failed state.
    if (!out.flush()) refused = name.package + ": '" + name.inner + "' could not be copied out of the package to be read";
  }
  ~PackagedCopy() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  // A second owner would remove the folder while the first still needs it.
  PackagedCopy(const PackagedCopy&) = delete;
  PackagedCopy& operator=(const PackagedCopy&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

}  // namespace

// Makes the refusal text without comparing anything; the caller has already found a side to be too
// large.
KUtils::CharString TextureManager::checkImageSize(uint32_t width, uint32_t height) {
  char text[1024];
  std::snprintf(text, sizeof text, "One or both image dimensions (%u x %u) exceed the maximum allowed (%d)", width,
                height, static_cast<int>(kMaxTextureSide));
  return text;
}

// Decodes level 0 and then works on it in a fixed order: shrink a uniform image or drop idle
// channels, convert the colour space, derive the normal map copy, describe the result in data.
// Later steps rely on the channel count and row size the earlier ones leave. On failure error is
// set, an empty array is returned and data has not been written, as the last error exit comes
// before the first write to it.
template <class Container>
static KUtils::SharedArray<typename Container::Element> loadWithVOdeRod(const TextureLoadSettings& settings,
                                                                        TextureData& data, KUtils::ErrorCode& error,
                                                                        const TextureManager::LoadRequest& request) {
  using Texels = typename Container::Traits;
  using Element = typename Container::Element;
  constexpr int N = Container::kChannels;
  const TextureOptions& options = request.options;

  Container image;
  IMGINFO info;
  // Stays false for bytes without a name. For named bytes the default comes from the channel
  // count: three or more count as encoded, grey ones as linear, until a tag in the name overrules
  // it.
  bool srgbEncoded = false;
  if (isInMemory(request)) {
    if (const MemoryFormat* format = memoryFormat(request.fileFormat)) {
      error = format->decode(request.fileData.data(), static_cast<size_t>(request.fileData.count()), &image, &info);
      // A named file (one inside a package) reads as the same file on disk would.
      if (request.filePath.length() > 0) srgbEncoded = nameTagsSrgb(request.filePath.ptr(), info.channels >= 3);
    } else {
      error = KUtils::ErrorCode("kldx::TextureManagerLoadThread::loadWithVOdeRod", -1,
                                "Unsupported format for in-memory file.");
    }
  } else {
    const char* path = request.filePath.ptr() ? request.filePath.ptr() : "";
    srgbEncoded = fileIsSrgbEncoded(path);
    error = isKLImgFile(path) ? KUtils::LoadKLImgFile(path, &image, &info) : LoadImageFile(path, &image, &info);
  }
  // A reader that wrote nothing (no size, no pixels) has not decoded an image.
  if (!error && image.pixels.count() == 0) error = KUtils::imageErrorToErrorCode(KUtils::kImgErrFormat);
  if (error) return {};

  const uint32_t width = image.width;
  const uint32_t height = image.height;
  KUtils::SharedArray<Element> pixels = image.pixels;
  // The container counts its pitch in elements, while from here on rows are measured in bytes: 448
  // floats are 1792 bytes.
  uint32_t rowBytes = image.rowPitch * sizeof(Element);
  uint32_t outWidth = width;
  uint32_t outHeight = height;
  int channels = N;

  // State 1 means that the texels written were all alike, so one texel can stand for the image. A
  // plain red 4096 x 4096 picture becomes 1 x 1 in a single 256-byte row, and that is the size
  // recorded in data.
  if (image.uniformState == 1) {
    KUtils::SharedArray<Element> one = newRows<Element>(256, 1);
    if (one.count() == 0) {
      error = KUtils::imageErrorToErrorCode(KUtils::kImgErrMemory);
      return {};
    }
    // Clears the padding behind the one texel, so the whole row has defined contents.
    std::memset(one.data(), 0, 256);
    const Element* first = image.firstPixel;
    // firstPixel is laid out red, green, blue, alpha whatever the container stores. A two-channel
    // container holds red and alpha, so its second channel comes from index 3, not 1.
    const int stored[4][4] = {{0}, {0, 3}, {0, 1, 2}, {0, 1, 2, 3}};
    for (int c = 0; c < N; ++c) one[c] = first[stored[N - 1][c]];
    pixels = std::move(one);
    rowBytes = 256;
    outWidth = outHeight = 1;
  } else {
    // Source channel of each output channel; -1 is a full alpha.
    std::vector<int> pick;
    const bool A = image.isMonochrome != 0;
    const bool B = image.isOpaque != 0;
    const uint32_t vendor = settings.vendorId;
    const bool narrowOrNvidia = width <= kWideFloatRow || vendor == kNvidiaVendorId;
    // A full alpha is dropped, leaving one channel. A 32-bit image wider than 4096 keeps both
    // channels unless the vendor is kNvidiaVendorId.
    if constexpr (N == 2) {
      if (B && (Texels::kBits != 32 || narrowOrNvidia)) pick = {0};
    } else if constexpr (N == 3) {
      // This container exists for floats only. On another vendor, a row of 8192 gets an even
      // channel count: grey becomes value plus full alpha, colour becomes four channels. With 4096
      // texels grey shrinks to one channel and colour stays as decoded.
      const bool W = !narrowOrNvidia;
      if (A) {
        pick = W ? std::vector<int>{0, -1} : std::vector<int>{0};
      } else if (W) {
        pick = {0, 1, 2, -1};
      }
    } else if constexpr (N == 4) {
      // Whether alpha may go. At 8 and 16 bits an opaque image may always lose it; at 32 bits the
      // row must also be narrow or the vendor fit, so a wide grey opaque float image ends up with
      // two channels instead of one.
      const bool O = Texels::kBits == 32 ? B && narrowOrNvidia : B;
      if (A && O) {
        pick = {0};
      } else if (A) {
        pick = {0, 3};
      } else if (O && Texels::kBits == 32) {
        // Restricted to floats because DXGI has no format with three channels of 8 or 16 bits. An
        // opaque colour image of those depths therefore keeps its fourth channel.
        pick = {0, 1, 2};
      }
    }
    // An empty list means that the decoded layout already fits and the pixels stay where they are.
    if (!pick.empty()) {
      channels = static_cast<int>(pick.size());
      // Fewer channels need a new padding: 300 byte texels take 1280 bytes a row with four
      // channels and 512 with one.
      const uint32_t newRowBytes = paddedRowBytes(uint64_t{width} * channels * sizeof(Element));
      KUtils::SharedArray<Element> reduced = newRows<Element>(newRowBytes, height);
      if (reduced.count() == 0) {
        error = KUtils::imageErrorToErrorCode(KUtils::kImgErrMemory);
        return {};
      }
      for (uint32_t y = 0; y < height; ++y) {
        // Source and target rows have different pitches, so each start is worked out from its own.
        const Element* from = pixels.data() + size_t{y} * image.rowPitch;
        Element* to = reduced.data() + size_t{y} * (newRowBytes / sizeof(Element));
        for (uint32_t x = 0; x < width; ++x) {
          for (int c = 0; c < channels; ++c) {
            to[size_t{x} * channels + c] = pick[c] < 0 ? Texels::kOne : from[size_t{x} * N + pick[c]];
          }
        }
      }
      pixels = std::move(reduced);
      rowBytes = newRowBytes;
    }
  }
  // Taken after the reduction, which may have changed rowBytes. The walk below steps by this pitch
  // and visits outWidth texels a row, so padding is left alone.
  const size_t rowElements = rowBytes / sizeof(Element);
  auto forEachTexel = [&](const std::function<void(Element*)>& f) {
    for (uint32_t y = 0; y < outHeight; ++y) {
      for (uint32_t x = 0; x < outWidth; ++x) f(pixels.data() + y * rowElements + size_t{x} * channels);
    }
  };

  uint32_t flags = 0;
  // Conversion needs three colour channels, so images reduced to one or two are passed over. The
  // name "raw" switches it off in exactly that spelling, whereas equal names are recognised in any
  // case.
  if (channels >= 3 && settings.colorSpaceManager && options.colorSpaceName.length() > 0 &&
      settings.workingColorSpace.length() > 0 && std::strcmp(options.colorSpaceName.ptr(), "raw") != 0 &&
      !(options.colorSpaceName.toLower() == settings.workingColorSpace.toLower())) {
    const int from = KUtils::colorSpacePrimariesFromName(options.colorSpaceName.ptr());
    const int to = KUtils::colorSpacePrimariesFromName(settings.workingColorSpace.ptr());
    // Forcing rewrites the texels below and sets neither direction flag, so the change cannot be
    // applied twice.
    bool convert = options.forceColorConversion;
    if (!convert) {
      // Between primaries 1 and 2 the texels stay as they are and a flag in data.flags records the
      // direction. Any other unequal pair is converted here, and two names for the same primaries
      // need nothing.
      if (from == 1 && to == 2) {
        flags |= kTexRec709ToAP1;
      } else if (from == 2 && to == 1) {
        flags |= kTexAp1ToRec709;
      } else {
        convert = from != to;
      }
    }
    const KUtils::ColorSpaceConverter* converter =
        convert ? settings.colorSpaceManager->getConverter(options.colorSpaceName.ptr(),
                                                            settings.workingColorSpace.ptr())
                : nullptr;
    // Without a converter the texels stay unchanged and the load goes on.
    if (converter) {
      KUtils::PreciseTimer timer;
      forEachTexel([&](Element* t) {
        float rgb[3] = {Texels::toFloat(t[0]), Texels::toFloat(t[1]), Texels::toFloat(t[2])};
        // The converter is given linear values, so encoded ones are decoded first and encoded
        // again afterwards; the sRGB flag set further down thus stays true. Alpha is not touched.
        if (srgbEncoded) {
          for (float& v : rgb) v = srgbDecode(v);
        }
        converter->convert(rgb);
        if (srgbEncoded) {
          for (float& v : rgb) v = srgbEncode(v);
        }
        for (int c = 0; c < 3; ++c) t[c] = Texels::fromFloat(rgb[c]);
      });
      LogSink::logDebug(&globalLogSink, "Bitmap \"%s\" converted from \"%s\" to \"%s\" color space in %d ms.",
                        request.filePath.ptr() ? request.filePath.ptr() : "<unknown>", options.colorSpaceName.ptr(),
                        settings.workingColorSpace.ptr(),
                        static_cast<int>(timer.elapsed(KUtils::PreciseTimer::kMilliseconds)));
    }
  }

  if (options.forLinearNormalMapInTangentSpace && channels >= 3) {
    const uint32_t auxRowBytes = paddedRowBytes(uint64_t{outWidth} * 2 * sizeof(Element));
    // Allocated as bytes so that one auxData field serves all element types. If there is no memory
    // the load still succeeds, just without the copy and its kTexNormalMapXY flag.
    KUtils::SharedArray<uint8_t> aux = newRows<uint8_t>(auxRowBytes, outHeight);
    if (aux.count() > 0) {
      for (uint32_t y = 0; y < outHeight; ++y) {
        auto* row = reinterpret_cast<Element*>(aux.data() + size_t{y} * auxRowBytes);
        for (uint32_t x = 0; x < outWidth; ++x) {
          const Element* t = pixels.data() + y * rowElements + size_t{x} * channels;
          // Maps 0..1 to -1..1, normalises, and stores X and Y mapped back; Z can be rebuilt from
          // them as it is kept positive. For texel (1, 0.5, 0.5) with blue2Z at 0, nz is 0.5, the
          // length 1.118, and X is stored as 0.947. With blue2Z set, nz falls to the floor and X
          // is stored as 1.
          float nx = 2.0f * Texels::toFloat(t[0]) - 1.0f;
          float ny = 2.0f * Texels::toFloat(t[1]) - 1.0f;
          const float b = Texels::toFloat(t[2]);
          const float nz = std::max(options.blue2Z != 0 ? 2.0f * b - 1.0f : b, 0.000001f);
          const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
          // Because nz is at least 0.000001, only a NaN fails this test, and its components are
          // then left undivided.
          if (length > 1e-12f) {
            nx /= length;
            ny /= length;
          }
          row[size_t{x} * 2] = Texels::fromFloat((nx + 1.0f) * 0.5f);
          row[size_t{x} * 2 + 1] = Texels::fromFloat((ny + 1.0f) * 0.5f);
        }
      }
      data.auxData = std::move(aux);
      data.auxRowPitch = auxRowBytes;
      flags |= kTexNormalMapXY;
    }
  }

  uint32_t channelCode = static_cast<uint32_t>(channels - 1);
  // The code can differ from data.channels: an opaque four-channel image is stored with four
  // channels but reports 2, the code of three. A float image widened from three channels lands
  // here too, since its container does not clear isOpaque.
  if (channels == 4 && (image.isOpaque || (flags & kTexNormalMapXY))) channelCode = 2;
  data.filePath = request.filePath;
  data.format = getTextureFormat(static_cast<uint32_t>(channels), Texels::kBits, options.isSigned);
  data.widths[0] = outWidth;
  data.heights[0] = outHeight;
  data.flags = channelCode | (srgbEncoded ? kTexSrgbEncoded : 0) | flags | (options.blue2Z != 0 ? kTexBlueToZ : 0);
  data.channels = static_cast<uint32_t>(channels);
  data.bitsPerChannel = Texels::kBits;
  // In bytes, padding included, as uploads need it.
  data.rowPitches[0] = rowBytes;
  return pixels;
}

namespace {

// Runs the container's decode and moves its level 0 into the array of its
// family.
template <class Container>
void decodeInto(const TextureLoadSettings& settings, TextureData& data, KUtils::ErrorCode& error,
                const TextureManager::LoadRequest& request) {
  // The settings in data are filled during this call; the pixels follow once it returns, and after
  // an error the array moved in is empty.
  auto pixels = loadWithVOdeRod<Container>(settings, data, error, request);
  if constexpr (Container::Traits::kBits == 8) {
    data.pixels8 = std::move(pixels);
  } else if constexpr (Container::Traits::kBits == 16) {
    data.pixels16 = std::move(pixels);
  } else {
    data.pixels32 = std::move(pixels);
  }
}

}  // namespace

// Picks the container from the header and only then decodes. A packaged name takes one of two
// detours that call this function again: with the stored bytes when a memory decoder exists,
// otherwise with the path of a temporary copy.
KUtils::CharString TextureManagerLoadThread::loadTexture(const TextureLoadSettings& settings, TextureData& data,
                                                         const TextureManager::LoadRequest& request) {
  IMGINFO header;
  KUtils::ErrorCode error;
  const char* path = request.filePath.ptr() ? request.filePath.ptr() : "";
  if (!isInMemory(request)) {
    // Asked only of requests without bytes, so the request made from the package passes this block
    // when the function is entered again.
    if (const KUtils::PackagedName packaged = KUtils::splitPackagedName(path); !packaged.package.empty()) {
      std::string refused;
      const TextureManager::LoadRequest fromPackage = packagedRequest(request, packaged, refused);
      if (!refused.empty()) return KUtils::CharString(refused.c_str());
      if (memoryFormat(fromPackage.fileFormat)) return loadTexture(settings, data, fromPackage);
      // The file-reading decoders read a copy; the texture keeps its name in the package.
      const PackagedCopy copy(fromPackage, packaged, refused);
      if (!refused.empty()) return KUtils::CharString(refused.c_str());
      // Starts from the original request, which holds no bytes, so the inner call reads the copy
      // from disk. The copy object has to outlive that call, as its destructor deletes the file.
      TextureManager::LoadRequest onDisk = request;
      onDisk.filePath = KUtils::CharString(copy.path().string().c_str());
      const KUtils::CharString failed = loadTexture(settings, data, onDisk);
      // The inner call has recorded the path of the copy, which is gone once this block is left.
      data.filePath = request.filePath;
      return failed;
    }
  }
  if (isInMemory(request)) {
    if (const MemoryFormat* format = memoryFormat(request.fileFormat)) {
      error = format->header(request.fileData.data(), static_cast<size_t>(request.fileData.count()), &header);
    } else {
      error = KUtils::ErrorCode("kldx::TextureManagerLoadThread::loadTexture", -1,
                                "Unsupported format for in-memory file.");
    }
  } else {
    // A name from a scene or a colleague's file may be a pipe or a device:
    // only a regular file within the cap is decoded (a pipe would block the
    // reader for good). A missing file gets the decoders' own message.
    std::error_code unknown;
    std::string contents;
    if (std::filesystem::exists(path, unknown)) {
      if (const std::string refused = KUtils::readOutsideFile(path, kMaxTextureFileBytes, contents); !refused.empty())
        return KUtils::CharString(refused.c_str());
    }
    error = isKLImgFile(path) ? KUtils::LoadKLImgHeader(path, &header) : LoadImageHeader(path, &header);
  }
  int channels = header.channels;
  int bitsPerPixel = header.bitsPerPixel;
  if (error) {
    // Every other code ends the load; kImgErrUnsupported alone lets it go on with assumed values.
    if (error.getErrorCode(0) != KUtils::kImgErrUnsupported) return refusalText(error, path);
    // No header reader for the format: the decoder still may read it.
    channels = 4;
    // Four channels in 32 bits lead to the 8-bit container. The size is unknown at this point, so
    // the limit is enforced by the container's allocate instead.
    bitsPerPixel = 32;
  } else if (static_cast<uint32_t>(header.width) > kMaxTextureSide ||
             static_cast<uint32_t>(header.height) > kMaxTextureSide) {
    // Compared as unsigned, so a negative size is caught as a huge one: -1 shows up as 4294967295.
    return TextureManager::checkImageSize(static_cast<uint32_t>(header.width), static_cast<uint32_t>(header.height));
  }
  const KUtils::CharString extension = isInMemory(request) ? request.fileFormat : KUtils::getFileExtension(path);
  if (equalsNoCase(extension, "jpg") || equalsNoCase(extension, "jpeg")) {
    // JPEGs go to the four-channel 8-bit container whatever their header reports. A grey one can
    // still end as a single channel through the verdicts.
    channels = 4;
    bitsPerPixel = 32;
  }
  if (channels < 1 || channels > 4) return {};
  // Bits per channel: 48 over 3 channels gives 16. An hdr file is set to 32, so it reaches a float
  // container regardless of its header.
  const int bits = equalsNoCase(extension, "hdr") ? 32 : bitsPerPixel / channels;

  using Decode = void (*)(const TextureLoadSettings&, TextureData&, KUtils::ErrorCode&, const TextureManager::LoadRequest&);
  // Rows are channels - 1, columns the depth family. Three channels of 8 or 16 bits share the
  // four-channel container, since DXGI offers no such three-channel format; floats have one of
  // their own.
  static constexpr Decode kByChannels[4][3] = {
      {&decodeInto<TexMgrImgBuffer8bit<1>>, &decodeInto<TexMgrImgBuffer16bit<1>>,
       &decodeInto<TexMgrImgBufferFloat<1>>},
      {&decodeInto<TexMgrImgBuffer8bit<2>>, &decodeInto<TexMgrImgBuffer16bit<2>>,
       &decodeInto<TexMgrImgBufferFloat<2>>},
      {&decodeInto<TexMgrImgBuffer8bit<4>>, &decodeInto<TexMgrImgBuffer16bit<4>>,
       &decodeInto<TexMgrImgBufferFloat<3>>},
      {&decodeInto<TexMgrImgBuffer8bit<4>>, &decodeInto<TexMgrImgBuffer16bit<4>>,
       &decodeInto<TexMgrImgBufferFloat<4>>},
  };
  // Odd depths round up to the next family: 5 bits go to bytes, 10 to halves, 24 to floats.
  const int family = bits <= 8 ? 0 : bits <= 16 ? 1 : 2;
  KUtils::ErrorCode decodeError;
  kByChannels[channels - 1][family](settings, data, decodeError, request);
  if (decodeError) return refusalText(decodeError, path);
  return {};
}

}  // namespace kldx
