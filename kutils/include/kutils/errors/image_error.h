#pragma once
// The error codes of the image library, their texts and their conversion to
// error chains.

#include <cstdint>

#include "kutils/errors/error_code.h"

namespace KUtils {

using ImgErrorCode = int32_t;

enum : ImgErrorCode {
  kImgErrNone = 0,
  kImgErrOpen = 1,
  kImgErrRead = 2,
  kImgErrFormat = 3,
  kImgErrMemory = 4,
  kImgErrUnsupported = 5,
  kImgErrInternal = 6,
  kImgErrWrite = 7,
};

// "no error", "cannot open file", ...; "unknown error" for other codes.
const char* imageErrorText(ImgErrorCode code);

// Success for 0; otherwise one record without where, with the code and its
// text as the message.
ErrorCode imageErrorToErrorCode(ImgErrorCode code);

// The text of the head record's code ("no error" for success).
const char* getImageErrorText(const ErrorCode& error);

// Writes the head code's text and ": ", then the chain text of
// ErrorCode::getErrorText into what is left of `buffer` (`size` bytes).
// When the text and ": " do not fit with the terminator, the buffer holds
// their first size - 1 characters alone. Nothing is written for size <= 0.
void formatImageError(const ErrorCode& error, char* buffer, int size);

}  // namespace KUtils
