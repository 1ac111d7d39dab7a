/*
 * Picks the codec for an image file and passes the call on to it. Loading tries the row of
 * kLoaderTable that the file name's extension selects; if that fails, the first bytes of the file
 * choose the row, so a misnamed image can still load. Header and hash reading follow the same two
 * steps. A second table, kFileTypes, serves lookups by file type number, and its indices are
 * unrelated to loader rows and type ids. Opening goes through one retry loop, whose sleep function
 * is a shared atomic pointer.
 */
#include "kutils/imgfiles/image_dispatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#include "kutils/strings/cstring.h"
#include "kutils/files/file_utils.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/bmp_tga.h"
#include "kutils/imgfiles/dds.h"
#include "kutils/imgfiles/exr_reader.h"
#include "kutils/imgfiles/png_jpeg.h"
#include "kutils/imgfiles/psd.h"
#include "kutils/imgfiles/rgbe.h"
#include "kutils/imgfiles/sgi_pic.h"
#include "kutils/imgfiles/tiff_codec.h"
#include "byte_source.h"
#include "open_retry.h"

using KUtils::ErrorCode;

namespace {


// Adapts the EXR reader, which takes its result object first, to the function type of the table's
// load column. The local only fills that parameter; the caller gets the returned value.
ErrorCode loadEXRFileRow(const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  ErrorCode out;
  return LoadEXRFile(out, fileName, buffer, info);
}
ErrorCode loadEXRHeaderRow(const char* fileName, IMGINFO* info) {
  ErrorCode out;
  return LoadEXRHeader(out, fileName, info);
}

// Searched from the top, so the first matching row wins. Extensions carry their dot and are split
// by '|', as matchesExtensionList expects. The load column may be null only for PSD, which
// loadWithRow handles apart; a null hash reader makes readImageFileHash pass over that row's
// reader.
constexpr KUtils::ImageLoaderRow kLoaderTable[KUtils::kImageLoaderRowCount] = {
    {".PNG", LoadPNGFile, LoadPNGHeader, nullptr, KUtils::kImageTypePNG},
    {".TGA", LoadTGAFile, LoadTGAHeader, nullptr, KUtils::kImageTypeTGA},
    {".JPG|.JPEG|.JPE", LoadJPGFile, LoadJPGHeader, nullptr, KUtils::kImageTypeJPEG},
    {".BMP", LoadBMPFile, LoadBMPHeader, nullptr, KUtils::kImageTypeBMP},
    {".EXR", loadEXRFileRow, loadEXRHeaderRow, readEXRFileHash, KUtils::kImageTypeEXR},
    {".HDR", LoadHDRFile, LoadHDRHeader, nullptr, KUtils::kImageTypeHDR},
    {".SGI|.RGB|.RGBA", LoadSGIFile, LoadSGIHeader, nullptr, KUtils::kImageTypeSGI},
    {".PIC", LoadPICFile, LoadPICHeader, nullptr, KUtils::kImageTypePIC},
    {".TIF|.TIFF", LoadTIFFile, LoadTIFHeader, readTIFFileHash, KUtils::kImageTypeTIFF},
    {".PSD", nullptr, LoadPSDHeader, nullptr, KUtils::kImageTypePSD},
    {".DDS", LoadDDSFile, LoadDDSHeader, nullptr, KUtils::kImageTypeDDS},
};

// The row index is the file type number that findImageFileType returns and getImageFileExtension
// takes, so reordering rows changes the meaning of those numbers. Extensions have no dot and are
// split by ';'. The first one in a row stands for the whole row: "rgba" is reported as "sgi".
constexpr KUtils::ImageFileTypeRow kFileTypes[KUtils::kImageFileTypeCount] = {
    {"png", "Portable Network Graphics (*.png)"},
    {"bmp", "Windows bitmap (*.bmp)"},
    {"tga", "Targa image file (*.tga)"},
    {"hdr", "Radiance High-Dynamic Range image (*.hdr)"},
    {"sgi;rgb;rgba", "Silicon Graphics (*.sgi *.rgb *.rgba)"},
    {"jpg;jpeg", "JPEG image file (*.jpg *.jpeg)"},
    {"exr", "OpenEXR image file (*.exr)"},
    {"pic", "Softimage PICT file (*.pic)"},
    {"tif;tiff;tx;tex", "Tagged image file format (*.tif *.tiff)"},
    {"psd", "Photoshop (*.psd)"},
    {"klimg", "Kelo image file (*.klimg)"},
};

int rowOfType(int32_t typeId) {
  for (int i = 0; i < KUtils::kImageLoaderRowCount; ++i)
    if (kLoaderTable[i].typeId == typeId) return i;
  return -1;
}

int rowOfExtension(const char* fileName) {
  for (int i = 0; i < KUtils::kImageLoaderRowCount; ++i)
    if (KUtils::matchesExtensionList(kLoaderTable[i].extensions, fileName)) return i;
  return -1;
}

// The PSD reader needs the option texts; the table's load has no room for them.
ErrorCode loadWithRow(int row, const char* fileName, const char* psdOption1, const char* psdOption2, ImgBuffer* buffer,
                      IMGINFO* info) {
  const KUtils::ImageLoaderRow& r = kLoaderTable[row];
  if (r.typeId == KUtils::kImageTypePSD) return loadPSD(fileName, psdOption1, psdOption2, buffer, info);
  return r.load(fileName, buffer, info);
}

using KUtils::imgfiles::be16;
using KUtils::imgfiles::be32;
using KUtils::imgfiles::le16;

// Answers a loader row, or -1. The signature tests ignore n, so h needs at least eight readable
// bytes even for a shorter file; the caller's zero-filled buffer provides them. Exact signatures
// come first, and the checks of TGA and PSD header fields, which need enough bytes really read,
// come last.
int detectFromBytes(const uint8_t* h, size_t n) {
  static const uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::memcmp(h, kPng, 8) == 0) return rowOfType(KUtils::kImageTypePNG);
  if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF && h[3] >= 0xC0) return rowOfType(KUtils::kImageTypeJPEG);
  if (h[0] == 'B' && h[1] == 'M') return rowOfType(KUtils::kImageTypeBMP);
  if (h[0] == 0x76 && h[1] == 0x2F && h[2] == 0x31 && h[3] == 0x01) return rowOfType(KUtils::kImageTypeEXR);
  if (h[0] == '#' && h[1] == '?') return rowOfType(KUtils::kImageTypeHDR);
  if (h[0] == 0x01 && h[1] == 0xDA) return rowOfType(KUtils::kImageTypeSGI);
  if (h[0] == 0x53 && h[1] == 0x80 && h[2] == 0xF6 && h[3] == 0x34) return rowOfType(KUtils::kImageTypePIC);
  if ((h[0] == 'I' && h[1] == 'I' && h[2] == 0x2A && h[3] == 0) || (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 0x2A))
    return rowOfType(KUtils::kImageTypeTIFF);
  // TGA is accepted on plausible header fields, not on a signature. The mask 0xF4 lets types 0 to
  // 3 and 8 to 11 through, and 8 is then refused. Sizes are taken as signed 16-bit values, so
  // 40000 becomes -25536 and fails. A depth above 8 must be a multiple of 8: 24 passes, 15 does
  // not.
  if (n >= 18) {
    const uint8_t type = h[2];
    const auto width = static_cast<int16_t>(le16(h + 12));
    const auto height = static_cast<int16_t>(le16(h + 14));
    const uint8_t depth = h[16];
    if ((type & 0xF4) == 0 && type != 8 && width > 0 && height > 0 && (depth <= 8 || depth % 8 == 0))
      return rowOfType(KUtils::kImageTypeTGA);
  }
  // The TGA test above cannot claim a PSD file, because the third byte is 'P' (0x50) and 0x50 &
  // 0xF4 is not zero. The fields are big-endian, and all of them must be in range, so the four
  // letters alone are not enough.
  if (n >= 26 && std::memcmp(h, "8BPS", 4) == 0) {
    const uint32_t height = be32(h + 14), width = be32(h + 18);
    const uint16_t channels = be16(h + 12), depth = be16(h + 22), mode = be16(h + 24);
    if (be16(h + 4) == 1 && height >= 1 && height <= 30000 && width >= 1 && width <= 30000 && channels >= 1 &&
        channels <= 56 && (depth == 1 || depth == 8 || depth == 16 || depth == 32) && (mode <= 4 || (mode >= 7 && mode <= 9)))
      return rowOfType(KUtils::kImageTypePSD);
  }
  return -1;
}

void realSleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Atomic because one thread may swap the function while another is about to sleep. It never holds
// null, since setImageOpenSleeper stores realSleep for a null request.
std::atomic<ImageOpenSleeper> g_sleeper{realSleep};

uint32_t tickCount() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The environment is read once, on the first call, and the list is not changed afterwards. Later
// changes to the variable have no effect, and the pointers exrHashAttributeName hands out stay
// valid while the program runs.
const std::vector<std::string>& exrHashAttributes() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    if (const char* value = std::getenv("KELO_EXR_HASH_ATTRIBUTES")) {
      std::string text(value);
      size_t start = 0;
      while (start <= text.size()) {
        // Without a further ';' the end is the text size, so the last name is still taken, and
        // start then passes the size and ends the loop. Empty parts are dropped: "a;;b" gives "a"
        // and "b".
        const size_t end = std::min(text.find(';', start), text.size());
        if (end > start) list.push_back(text.substr(start, end - start));
        start = end + 1;
      }
    }
    return list;
  }();
  return names;
}

}  // namespace

namespace KUtils {

const ImageLoaderRow* imageLoaderTable() { return kLoaderTable; }
const ImageFileTypeRow* imageFileTypes() { return kFileTypes; }

// Compares the end of the name with each part, ignoring case. For "a.JPEG" and ".JPG|.JPEG|.JPE"
// the first part is compared with "JPEG" and fails, and the second matches. A name that is nothing
// but ".png" does not match, because the name must be longer than the part.
bool matchesExtensionList(const char* extensions, const char* fileName) {
  if (!extensions || !fileName) return false;
  const size_t nameLength = std::strlen(fileName);
  const char* part = extensions;
  while (*part) {
    const char* end = std::strchr(part, '|');
    const size_t length = end ? static_cast<size_t>(end - part) : std::strlen(part);
    if (length > 0 && length < nameLength && strncasecmp(fileName + nameLength - length, part, length) == 0) return true;
    if (!end) break;
    part = end + 1;
  }
  return false;
}

}  // namespace KUtils

// Reads errno, so call it straight after the failed open, before another call can change the
// value.
ErrorCode openFailure(const char* where) {
  return ErrorCode(where, KUtils::kImgErrOpen, "Failed to open file: %i (%lu)", errno, 0UL);
}

// Makes up to ten attempts, but only EINVAL leads to another one. On a null return errno still
// describes the failure, which openFailure depends on. The caller closes the file.
FILE* openImageFile(const char* fileName, const char* mode) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (FILE* file = KUtils::fopenUtf8(fileName, mode)) return file;
    // The last system error is never "invalid name" here, so EINVAL alone decides.
    if (errno != EINVAL) return nullptr;
    sleepBeforeOpenRetry();
  }
  return nullptr;
}

void sleepBeforeOpenRetry() {
  // The sleeper may overwrite errno, which openImageFile's callers still need after the last
  // attempt.
  const int saved = errno;
  // The wait depends on the clock's milliseconds modulo 1000: 0 gives 5000 ms, 500 gives 2650000 /
  // 1000 = 2650 ms and 999 gives 304700 / 1000 = 304 ms. Callers that fail at different moments
  // therefore tend to retry at different times.
  g_sleeper.load()((5000000u - (tickCount() % 1000u) * 4700u) / 1000u);
  errno = saved;
}

void setImageOpenSleeper(ImageOpenSleeper sleeper) { g_sleeper.store(sleeper ? sleeper : realSleep); }

int exrHashAttributeCount() { return static_cast<int>(exrHashAttributes().size()); }
const char* exrHashAttributeName(int index) {
  const auto& names = exrHashAttributes();
  return index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<size_t>(index)].c_str() : nullptr;
}

// Returns a row of kLoaderTable, not a type id; getImageFileType makes that conversion. The error
// pointer may be null and is left untouched on success. Code 1 means no name, 2 nothing read and 3
// unknown bytes.
int detectImageTypeInternal(ErrorCode* error, const char* fileName) {
  if (!fileName || !*fileName) {
    if (error) *error = ErrorCode("detectImageTypeInternal", 1, "No filename provided!");
    return -1;
  }
  FILE* file = openImageFile(fileName, "rb");
  if (!file) {
    if (error) *error = openFailure("detectImageTypeInternal");
    return -1;
  }
  uint8_t header[1024] = {};
  const size_t n = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  if (n == 0) {
    if (error) *error = ErrorCode("detectImageTypeInternal", 2, "Failed to read the header!");
    return -1;
  }
  const int row = detectFromBytes(header, n);
  if (row < 0 && error) *error = ErrorCode(nullptr, 3, nullptr);
  return row;
}

int getImageFileType(const char* fileName) {
  const int row = detectImageTypeInternal(nullptr, fileName);
  return row < 0 ? -1 : kLoaderTable[row].typeId;
}

ErrorCode LoadImageFile(const char* fileName, const char* psdOption1, const char* psdOption2, ImgBuffer* buffer,
                        IMGINFO* info) {
  if (info) clearImgInfo(*info);
  if (!KUtils::pathExists(fileName)) return ErrorCode("LoadImageFile", 1, "Failed to open file: no such file");
  const int extensionRow = rowOfExtension(fileName);
  ErrorCode extensionResult;
  if (extensionRow >= 0) {
    extensionResult = loadWithRow(extensionRow, fileName, psdOption1, psdOption2, buffer, info);
    if (extensionResult.getErrorCode(0) == 0) return extensionResult;
  }
  ErrorCode detectError;
  const int detectedRow = detectImageTypeInternal(&detectError, fileName);
  // When the bytes are not recognized either, the detection error replaces the one from the loader
  // chosen by extension.
  if (detectedRow < 0) return detectError;
  // The bytes confirm the row that has just failed, so its own error is returned instead of
  // loading a second time.
  if (detectedRow == extensionRow) return extensionResult;
  return loadWithRow(detectedRow, fileName, psdOption1, psdOption2, buffer, info);
}

ErrorCode LoadImageFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  return LoadImageFile(fileName, nullptr, nullptr, buffer, info);
}

// Here info must not be null, as it is cleared before the first check. PSD needs no special path
// because its header column is filled.
ErrorCode LoadImageHeader(const char* fileName, IMGINFO* info) {
  clearImgInfo(*info);
  if (!KUtils::pathExists(fileName)) return ErrorCode("LoadImageHeader", 1, "Failed to open file: no such file");
  const int extensionRow = rowOfExtension(fileName);
  ErrorCode extensionResult;
  if (extensionRow >= 0) {
    extensionResult = kLoaderTable[extensionRow].loadHeader(fileName, info);
    if (extensionResult.getErrorCode(0) == 0) return extensionResult;
  }
  ErrorCode detectError;
  const int detectedRow = detectImageTypeInternal(&detectError, fileName);
  if (detectedRow < 0) return detectError;
  if (detectedRow == extensionRow) return extensionResult;
  return kLoaderTable[detectedRow].loadHeader(fileName, info);
}

int scanSha1Hash(const char* source, char* text, int textSize) {
  static constexpr char kKey[] = "SHA-1=";
  constexpr size_t kKeyLength = sizeof kKey - 1;
  if (!source || !text || textSize <= 0) return 0;
  const size_t length = std::strlen(source);
  if (length < kKeyLength) return 0;
  // Searches backwards, so the last key in the text wins. With 10 characters and a 6-character
  // key, pos starts at 5 and is lowered before use, so the first place tried is 4, the last one
  // where the key fits.
  for (size_t pos = length - kKeyLength + 1; pos-- > 0;) {
    if (std::memcmp(source + pos, kKey, kKeyLength) != 0) continue;
    const char* hash = source + pos + kKeyLength;
    const size_t n = std::min({std::strlen(hash), size_t{39}, static_cast<size_t>(textSize - 1)});
    std::memcpy(text, hash, n);
    text[n] = '\0';
    return 1;
  }
  return 0;
}

int readImageFileHash(const char* fileName, char* text, int textSize) {
  if (!fileName || !text || !KUtils::pathExists(fileName)) return 0;
  const int extensionRow = rowOfExtension(fileName);
  if (extensionRow >= 0 && kLoaderTable[extensionRow].readHash) {
    // A zero result is not final: the extension may be misleading, so the bytes get a say below.
    if (const int result = kLoaderTable[extensionRow].readHash(fileName, text, textSize)) return result;
  }
  const int detectedRow = detectImageTypeInternal(nullptr, fileName);
  if (detectedRow < 0 || detectedRow == extensionRow) return 0;
  const KUtils::ImageHashFn hash = kLoaderTable[detectedRow].readHash;
  return hash ? hash(fileName, text, textSize) : 0;
}

// The extension text is cleared up front, so it is empty when nothing matches. A name without a
// dot is taken as an extension itself, so "png" finds row 0.
int findImageFileType(const char* fileName, char* extension, int extensionSize) {
  if (!fileName || !*fileName) return -1;
  const char* dot = std::strrchr(fileName, '.');
  const char* ext = dot ? dot + 1 : fileName;
  const size_t length = std::strlen(ext);
  if (extension && extensionSize > 0) std::memset(extension, 0, static_cast<size_t>(extensionSize));
  for (int row = 0; row < KUtils::kImageFileTypeCount; ++row) {
    const char* alternative = kFileTypes[row].extensions;
    while (true) {
      const char* end = std::strchr(alternative, ';');
      const size_t altLength = end ? static_cast<size_t>(end - alternative) : std::strlen(alternative);
      // The given extension may be a shortened form of a listed one: "jpe" is not in the table but
      // matches the start of "jpeg" and gives row 5. An empty extension, as in "name.", matches
      // the first row.
      if (length <= altLength && strncasecmp(alternative, ext, length) == 0) {
        if (extension && extensionSize > 0) {
          const char* first = kFileTypes[row].extensions;
          const size_t firstLength = std::min(std::strcspn(first, ";"), static_cast<size_t>(extensionSize - 1));
          std::memcpy(extension, first, firstLength);
          extension[firstLength] = '\0';
        }
        return row;
      }
      if (!end) break;
      alternative = end + 1;
    }
  }
  return -1;
}

// An empty ErrorCode means success. With a null extension the call only checks that the type is
// known; fileName is used only when fileType is -1.
ErrorCode getImageFileExtension(int fileType, const char* fileName, char* extension, int extensionSize) {
  if (fileType == -1) fileType = findImageFileType(fileName, nullptr, 0);
  if (fileType < 0 || fileType >= KUtils::kImageFileTypeCount)
    return KUtils::imageErrorToErrorCode(KUtils::kImgErrUnsupported);
  if (extension && extensionSize > 0) {
    KUtils::strCopy(extension, kFileTypes[fileType].extensions, extensionSize);
    if (char* semicolon = std::strchr(extension, ';')) *semicolon = '\0';
  }
  return {};
}
