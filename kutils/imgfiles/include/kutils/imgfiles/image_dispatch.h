#pragma once
// The front door for reading image files: the extension table of the
// format readers, whole-image and header loading with content detection as
// the fallback, content hashes stored in EXR and TIFF files, the file types
// the writers know, and the file open with retries that the stdio readers and
// writers use.

#include <cstdint>
#include <cstdio>

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/img_info.h"

namespace KUtils {

// Type ids of the formats.
enum ImageFileTypeId : int32_t {
  kImageTypeBMP = 0,
  kImageTypeEXR = 1,
  kImageTypeHDR = 2,
  kImageTypeJPEG = 3,
  kImageTypePIC = 4,
  kImageTypePNG = 5,
  kImageTypeSGI = 6,
  kImageTypeTGA = 7,
  kImageTypeTIFF = 8,
  kImageTypePSD = 9,
  kImageTypeDDS = 10,
};

using ImageLoadFn = ErrorCode (*)(const char* fileName, ImgBuffer* buffer, IMGINFO* info);
using ImageHeaderFn = ErrorCode (*)(const char* fileName, IMGINFO* info);
using ImageHashFn = int (*)(const char* fileName, char* text, int textSize);

struct ImageLoaderRow {
  char extensions[32];  // upper case, with dots, "|"-separated
  ImageLoadFn load;     // null: not readable whole through the table
  ImageHeaderFn loadHeader;
  ImageHashFn readHash;
  int32_t typeId;
};
inline constexpr int kImageLoaderRowCount = 11;
const ImageLoaderRow* imageLoaderTable();

struct ImageFileTypeRow {
  char extensions[64];  // lower case, no dots, ";"-separated; the first is canonical
  char description[128];
};
inline constexpr int kImageFileTypeCount = 11;
const ImageFileTypeRow* imageFileTypes();

// True when one "|"-separated part is shorter than the name and ends it,
// compared without regard to case.
bool matchesExtensionList(const char* extensions, const char* fileName);

}  // namespace KUtils

// The PSD texts go to the PSD reader only and may be null.
KUtils::ErrorCode LoadImageFile(const char* fileName, const char* psdOption1, const char* psdOption2, ImgBuffer* buffer,
                                IMGINFO* info);
KUtils::ErrorCode LoadImageFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info);
KUtils::ErrorCode LoadImageHeader(const char* fileName, IMGINFO* info);

// Row of the loader table for the file's content, or -1 (error stored when given).
int detectImageTypeInternal(KUtils::ErrorCode* error, const char* fileName);
// Type id of the file's content, or -1.
int getImageFileType(const char* fileName);
int readImageFileHash(const char* fileName, char* text, int textSize);
int readEXRFileHash(const char* fileName, char* text, int textSize);
int readTIFFileHash(const char* fileName, char* text, int textSize);
// Copies the text after the last "SHA-1=" (at most 39 characters) into
// `text`; 0 and `text` untouched when there is none.
int scanSha1Hash(const char* source, char* text, int textSize);
// Row of the writers' file types for the name's extension, or -1; the row's
// canonical extension goes to `extension` when given.
int findImageFileType(const char* fileName, char* extension, int extensionSize);
KUtils::ErrorCode getImageFileExtension(int fileType, const char* fileName, char* extension, int extensionSize);

// Opens with up to 10 attempts; an attempt failing with EINVAL is retried
// after a sleep of 304 to 5000 ms, any other failure answers null at once.
FILE* openImageFile(const char* fileName, const char* mode);
// The sleep between attempts (milliseconds); tests install their own.
// Null restores the real sleep.
using ImageOpenSleeper = void (*)(uint32_t milliseconds);
void setImageOpenSleeper(ImageOpenSleeper sleeper);

// The extra EXR hash attribute names from KELO_EXR_HASH_ATTRIBUTES (split at
// ";"), read once per process.
int exrHashAttributeCount();
const char* exrHashAttributeName(int index);

// The error of a failed open of `where`: code 1, "Failed to open file: %i (%lu)"
// with errno and the last system error (always 0 on this platform).
KUtils::ErrorCode openFailure(const char* where);
