/*
 * Checks how image error codes become text, how they turn into an ErrorCode chain, and how both
 * are written into a caller's buffer. Conversion comes first in most tests: imageErrorToErrorCode
 * builds a chain, and the text functions then read its head record. Code 0 means success
 * throughout, so it converts to an empty chain and reads as "no error".
 */
#include "kutils/errors/image_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using KUtils::ErrorCode;

TEST(ImageError, Texts) {
  const struct {
    KUtils::ImgErrorCode code;
    const char* text;
  } cases[] = {
      {0, "no error"},
      {1, "cannot open file"},
      {2, "error reading file"},
      {3, "error in file format"},
      {4, "cannot allocate memory"},
      {5, "format is not supported"},
      {6, "internal error"},
      {7, "error writing file"},
      {8, "unknown error"},
      {-1, "unknown error"},
  };
  for (const auto& c : cases) EXPECT_STREQ(KUtils::imageErrorText(c.code), c.text) << c.code;
}

TEST(ImageError, ToErrorCode) {
  EXPECT_FALSE(KUtils::imageErrorToErrorCode(0));
  const ErrorCode e = KUtils::imageErrorToErrorCode(KUtils::kImgErrOpen);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.head()->where, nullptr);
  // The head record keeps the image code as its own number, which is why the chain prints as "1:
  // cannot open file".
  EXPECT_EQ(e.head()->code, 1);
  EXPECT_STREQ(e.head()->message, "cannot open file");
  EXPECT_EQ(e.head()->inner, nullptr);
  char text[64];
  e.getErrorText(text, sizeof text);
  EXPECT_STREQ(text, "1: cannot open file");
}

TEST(ImageError, TextOfHeadRecord) {
  EXPECT_STREQ(KUtils::getImageErrorText(ErrorCode()), "no error");
  ErrorCode e = KUtils::imageErrorToErrorCode(KUtils::kImgErrRead);
  ErrorCode::addError(e, "loader", 3, "bad header");
  // The added record becomes the head, so its code 3 selects the text. Its own message "bad
  // header" plays no part.
  EXPECT_STREQ(KUtils::getImageErrorText(e), "error in file format");
  EXPECT_STREQ(KUtils::getImageErrorText(ErrorCode("x", 42, "other")), "unknown error");
}

TEST(FormatImageError, CutsToSize) {
  const ErrorCode e = KUtils::imageErrorToErrorCode(KUtils::kImgErrOpen);
  const struct {
    int size;
    const char* text;
  } cases[] = {
      {64, "cannot open file: 1: cannot open file"},
      {10, "cannot op"},
      {18, "cannot open file:"},
      // Text and ": " fit, but the chain's first piece does not.
      {19, "cannot open file: "},
      {1, ""},
  };
  // The size counts the terminator: 18 leaves room for the 17 characters of "cannot open file:",
  // and 10 for "cannot op".
  for (const auto& c : cases) {
    char buffer[80];
    std::memset(buffer, 'x', sizeof buffer);
    KUtils::formatImageError(e, buffer, c.size);
    EXPECT_STREQ(buffer, c.text) << "size " << c.size;
    // The filler written by memset makes an overrun visible. The buffer has 80 bytes, so index 64
    // of the largest case is still inside it.
    EXPECT_EQ(buffer[c.size], 'x') << "wrote past size " << c.size;
  }
}

TEST(FormatImageError, NothingForEmptyBufferAndSuccessText) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  KUtils::formatImageError(KUtils::imageErrorToErrorCode(2), buffer, 0);
  KUtils::formatImageError(KUtils::imageErrorToErrorCode(2), buffer, -5);
  // With no room for even a terminator, nothing may be written.
  EXPECT_EQ(std::string(buffer, 4), "xxxx");

  char text[64];
  KUtils::formatImageError(ErrorCode(), text, sizeof text);
  EXPECT_STREQ(text, "no error: No error");
}

}  // namespace
