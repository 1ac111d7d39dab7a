/*
 * Gives image error numbers their texts, wraps them in ErrorCode values and formats such a value
 * as its image text followed by the text of its chain. The image text is chosen by the code of the
 * newest record alone.
 */
#include "kutils/errors/image_error.h"

#include <cstring>
#include <iterator>

#include "kutils/strings/cstring.h"

namespace KUtils {

const char* imageErrorText(ImgErrorCode code) {
  static constexpr const char* kTexts[] = {
      "no error",       "cannot open file",        "error reading file", "error in file format",
      "cannot allocate memory", "format is not supported", "internal error",  "error writing file",
  };
  // The code is the index, so the texts must stay in the order of the error numbers. Codes 0 to 7
  // have a text; -1 or 8 gives "unknown error".
  return code >= 0 && code < static_cast<ImgErrorCode>(std::size(kTexts)) ? kTexts[code]
                                                                          : "unknown error";
}

ErrorCode imageErrorToErrorCode(ImgErrorCode code) {
  if (code == kImgErrNone) return {};
  return ErrorCode(nullptr, code, "%s", imageErrorText(code));
}

const char* getImageErrorText(const ErrorCode& error) {
  return imageErrorText(error.getErrorCode(0));
}

void formatImageError(const ErrorCode& error, char* buffer, int size) {
  if (size <= 0) return;
  const char* text = getImageErrorText(error);
  const int prefixLength = static_cast<int>(std::strlen(text)) + 2;
  // The extra byte is the terminator: "no error" with ": " takes 10 characters and so needs a size
  // of 11.
  if (prefixLength + 1 > size) {
    const int kept = strCopy(buffer, text, size) - 1;
    strCopy(buffer + kept, ": ", size - kept);
    return;
  }
  strCopy(buffer, text, size);
  strAppend(buffer, ": ", size);
  error.getErrorText(buffer + prefixLength, size - prefixLength);
}

}  // namespace KUtils
