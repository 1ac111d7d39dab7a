/*
 * Checks how image files are recognised, opened and routed, by name and by content. Hand-built
 * headers are written to a scratch directory and passed to detection, and a real PNG under a wrong
 * name shows loading fall back from the extension to the content. Failures are compared by code,
 * message and place, often in an error object that an earlier call has already filled, so a stale
 * result would show. The retry test swaps the sleep hook used while opening files and has to put
 * it back at its end.
 */
#include "kutils/imgfiles/image_dispatch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <png.h>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "kutils/imgfiles/png_jpeg.h"

namespace {

using imgtest::ScratchDir;

// Puts the values at the front and pads with zeros up to size. The writes have no bounds check, so
// size must be at least the number of values.
std::vector<uint8_t> bytesOf(std::initializer_list<int> values, size_t size) {
  std::vector<uint8_t> out(size, 0);
  size_t i = 0;
  for (int v : values) out[i++] = static_cast<uint8_t>(v);
  return out;
}

// Width and height are split low byte first: 0x8000 becomes 0 and 0x80, which sets the sign bit of
// a 16-bit field for the negative-width case. size may go down to 17, since index 16 is the last
// one written.
std::vector<uint8_t> tgaHeader(int type, int width, int height, int depth, size_t size = 18) {
  std::vector<uint8_t> h(size, 0);
  h[2] = static_cast<uint8_t>(type);
  h[12] = static_cast<uint8_t>(width & 255);
  h[13] = static_cast<uint8_t>((width >> 8) & 255);
  h[14] = static_cast<uint8_t>(height & 255);
  h[15] = static_cast<uint8_t>((height >> 8) & 255);
  h[16] = static_cast<uint8_t>(depth);
  return h;
}

std::vector<uint8_t> psdHeader(uint32_t height, uint32_t width, int channels, int depth, int mode) {
  std::vector<uint8_t> h(26, 0);
  std::memcpy(h.data(), "8BPS", 4);
  h[5] = 1;
  h[12] = static_cast<uint8_t>(channels >> 8);
  h[13] = static_cast<uint8_t>(channels);
  // High byte first: for a height of 30000 (0x7530) the shifts 24, 16, 8 and 0 give 0, 0, 0x75 and
  // 0x30.
  for (int i = 0; i < 4; ++i) {
    h[14 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    h[18 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
  }
  h[23] = static_cast<uint8_t>(depth);
  h[25] = static_cast<uint8_t>(mode);
  return h;
}

struct DetectCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int typeId;  // -1: unknown
};

TEST(ImageDispatch, DetectsEachFormatByContent) {
  ScratchDir dir;
  // Several rows sit on the two sides of a limit: a fourth JPEG byte of 0xE0 against 0xBF, a TGA
  // header of 18 bytes against 17, a PSD of 30000 rows against 30001. The dds row is four bytes
  // long and still counts as unknown content, not as a failed read.
  const std::vector<DetectCase> cases = {
      {"png", bytesOf({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, 16), 5},
      {"jpeg", bytesOf({0xFF, 0xD8, 0xFF, 0xE0}, 16), 3},
      {"jpeg-low-marker", bytesOf({0xFF, 0xD8, 0xFF, 0xBF}, 16), -1},
      {"bmp", bytesOf({'B', 'M'}, 16), 0},
      {"exr", bytesOf({0x76, 0x2F, 0x31, 0x01}, 16), 1},
      {"hdr", bytesOf({'#', '?'}, 16), 2},
      {"sgi", bytesOf({0x01, 0xDA}, 16), 6},
      {"pic", bytesOf({0x53, 0x80, 0xF6, 0x34}, 16), 4},
      {"tiff-le", bytesOf({'I', 'I', 0x2A, 0}, 16), 8},
      {"tiff-be", bytesOf({'M', 'M', 0, 0x2A}, 16), 8},
      {"tga", tgaHeader(2, 4, 3, 24), 7},
      {"tga-17-bytes", tgaHeader(2, 4, 3, 24, 17), -1},
      {"tga-type-8", tgaHeader(8, 4, 3, 24), -1},
      {"tga-negative-width", tgaHeader(2, 0x8000, 3, 24), -1},
      {"tga-depth-12", tgaHeader(2, 4, 3, 12), -1},
      {"psd", psdHeader(30000, 2, 3, 8, 3), 9},
      {"psd-30001-rows", psdHeader(30001, 2, 3, 8, 3), -1},
      {"psd-mode-5", psdHeader(2, 2, 3, 8, 5), -1},
      {"dds", bytesOf({'D', 'D', 'S', ' '}, 4), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    imgtest::writeBytes(path, c.bytes);
    EXPECT_EQ(c.typeId, getImageFileType(path.c_str()));
    KUtils::ErrorCode error;
    // This gives a position in the loader table, not a type id, so it is compared through the
    // table's typeId below.
    const int row = detectImageTypeInternal(&error, path.c_str());
    if (c.typeId < 0) {
      EXPECT_EQ(-1, row);
      // Unknown content is code 3 with no text and no place, which sets it apart from the failed
      // header read, code 2, in the next test.
      EXPECT_EQ(3, error.getErrorCode(0));
      EXPECT_STREQ("", error.head()->message);
      EXPECT_EQ(nullptr, error.head()->where);
    } else {
      // Stops the test before a row of -1 could be used as a table index.
      ASSERT_GE(row, 0);
      EXPECT_EQ(c.typeId, KUtils::imageLoaderTable()[row].typeId);
    }
  }
}

TEST(ImageDispatch, DetectionFailures) {
  ScratchDir dir;
  // One error object serves all three calls, so each failure has to replace what the one before
  // left there.
  KUtils::ErrorCode error;
  EXPECT_EQ(-1, detectImageTypeInternal(&error, ""));
  EXPECT_EQ(1, error.getErrorCode(0));
  EXPECT_STREQ("No filename provided!", error.head()->message);

  const std::string empty = dir.file("empty.png");
  imgtest::writeBytes(empty, {});
  EXPECT_EQ(-1, detectImageTypeInternal(&error, empty.c_str()));
  EXPECT_EQ(2, error.getErrorCode(0));
  EXPECT_STREQ("detectImageTypeInternal", error.head()->where);
  EXPECT_STREQ("Failed to read the header!", error.head()->message);

  EXPECT_EQ(-1, detectImageTypeInternal(&error, dir.file("missing").c_str()));
  EXPECT_EQ(1, error.getErrorCode(0));
  // ENOENT in the text shows that the errno of the failed open reaches the message.
  EXPECT_EQ(std::string("Failed to open file: ") + std::to_string(ENOENT) + " (0)", error.head()->message);
}

TEST(ImageDispatch, LoadImageFileFallsBackOnContent) {
  ScratchDir dir;
  imgtest::RecordingBuffer buffer;
  IMGINFO info;
  KUtils::ErrorCode error = LoadImageFile(dir.file("nothing.png").c_str(), &buffer, &info);
  EXPECT_EQ(1, error.getErrorCode(0));
  EXPECT_STREQ("LoadImageFile", error.head()->where);
  EXPECT_STREQ("Failed to open file: no such file", error.head()->message);
  EXPECT_EQ(0, info.bgrOrder);  // cleared entirely

  error = LoadImageHeader(dir.file("nothing.png").c_str(), &info);
  EXPECT_STREQ("LoadImageHeader", error.head()->where);

  // A PNG named .tga: the TGA reader fails, detection finds the PNG.
  const std::string disguised = dir.file("picture.tga");
  imgtest::writeBytes(disguised, imgtest::makePng({}));
  error = LoadImageFile(disguised.c_str(), &buffer, &info);
  EXPECT_FALSE(error) << error.toString().ptr();
  // makePng's defaults give 4 pixels across and 3 channels, so these values show that the PNG
  // content was really decoded.
  EXPECT_EQ(4, info.width);
  EXPECT_EQ(3, info.channels);

  // A text file named .png: the PNG reader's error is replaced by detection's.
  const std::string text = dir.file("notes.png");
  imgtest::writeBytes(text, {'h', 'e', 'l', 'l', 'o'});
  error = LoadImageFile(text.c_str(), &buffer, &info);
  EXPECT_EQ(3, error.getErrorCode(0));
  EXPECT_STREQ("", error.head()->message);
  EXPECT_EQ(nullptr, error.head()->where);

  // Extension matching ignores case and needs more than the extension.
  EXPECT_TRUE(KUtils::matchesExtensionList(".JPG|.JPEG|.JPE", "a.jpe"));
  EXPECT_TRUE(KUtils::matchesExtensionList(".SGI|.RGB|.RGBA", "x.Rgba"));
  // Nothing stands before the dot, so the name is no longer than the extension and does not match.
  EXPECT_FALSE(KUtils::matchesExtensionList(".PNG", ".png"));
}

TEST(ImageDispatch, FindImageFileTypeTable) {
  struct Case {
    const char* name;
    int row;
    const char* extension;
  };
  // Partial extensions count, and the lower row wins: "a.t" fits tga in row 2 and tif in row 8 and
  // gets row 2, while "a.tx" gets row 8. "a." gets row 0, and a bare "exr" matches without a dot.
  const Case cases[] = {
      {"a.TIFF", 8, "tif"}, {"a.t", 2, "tga"},   {"a.jpeg", 5, "jpg"}, {"a.rgba", 4, "sgi"}, {"a.tx", 8, "tif"},
      {"a.tex", 8, "tif"},  {"a.", 0, "png"},    {"exr", 6, "exr"},    {"a.xyz", -1, ""},    {"a.klimg", 10, "klimg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with junk, so the row for the unknown name passes only if the call clears the buffer.
    char extension[8] = "junk";
    EXPECT_EQ(c.row, findImageFileType(c.name, extension, sizeof extension));
    EXPECT_STREQ(c.extension, extension);
  }
  // Three bytes hold two characters and the terminator, so klimg is cut to "kl" while its row is
  // still found.
  char small[3];
  EXPECT_EQ(10, findImageFileType("b.klimg", small, sizeof small));
  EXPECT_STREQ("kl", small);
  EXPECT_EQ(-1, findImageFileType("", nullptr, 0));

  char extension[16];
  // An explicit type needs no name; -1 takes the type from the name's extension.
  EXPECT_FALSE(getImageFileExtension(8, nullptr, extension, sizeof extension));
  EXPECT_STREQ("tif", extension);
  EXPECT_FALSE(getImageFileExtension(-1, "shot.JPEG", extension, sizeof extension));
  EXPECT_STREQ("jpg", extension);
  // A type out of range is refused although the name ends in .png: the name is consulted for -1,
  // not as a fallback.
  for (int bad : {11, -2}) {
    const KUtils::ErrorCode error = getImageFileExtension(bad, "x.png", extension, sizeof extension);
    EXPECT_EQ(5, error.getErrorCode(0));
    EXPECT_STREQ("format is not supported", error.head()->message);
  }
  EXPECT_EQ(5, getImageFileExtension(-1, "x.zzz", extension, sizeof extension).getErrorCode(0));
}

TEST(ImageDispatch, Sha1ScanTakesTheLastEntryAndAtMost39Characters) {
  char text[41];
  // Filling the buffer with x leaves no terminator in it, so the comparison below holds only if
  // the scan writes one.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(1, scanSha1Hash("SHA-1=first SHA-1=second", text, sizeof text));
  EXPECT_STREQ("second", text);
  const std::string hash(40, 'a');
  // The buffer has room for 40 characters and a terminator, yet 39 come back: the limit is the
  // scan's, not the buffer's.
  EXPECT_EQ(1, scanSha1Hash(("note SHA-1=" + hash).c_str(), text, sizeof text));
  EXPECT_EQ(std::string(39, 'a'), text);
  std::strcpy(text, "kept");
  EXPECT_EQ(0, scanSha1Hash("no hash here", text, sizeof text));
  EXPECT_STREQ("kept", text);
}

// The counters are at namespace scope because countingSleeper is a plain function with no object
// to keep them in. g_sleeps must be reset before each count.
int g_sleeps = 0;
uint32_t g_lastSleep = 0;
void countingSleeper(uint32_t milliseconds) {
  ++g_sleeps;
  g_lastSleep = milliseconds;
}

TEST(ImageDispatch, OpenRetriesOnlyOnInvalidArgument) {
  ScratchDir dir;
  // Without this hook the ten waits, the last of them at least 304 milliseconds, would be slept
  // for real.
  setImageOpenSleeper(countingSleeper);
  g_sleeps = 0;
  // An impossible mode fails with EINVAL on every attempt.
  EXPECT_EQ(nullptr, openImageFile(dir.file("x").c_str(), "q"));
  EXPECT_EQ(10, g_sleeps);
  EXPECT_GE(g_lastSleep, 304u);
  EXPECT_LE(g_lastSleep, 5000u);
  g_sleeps = 0;
  // A missing file gives ENOENT, which waiting would not cure, so no sleep is expected.
  EXPECT_EQ(nullptr, openImageFile(dir.file("missing").c_str(), "rb"));
  EXPECT_EQ(0, g_sleeps);
  // The hook outlives the test, so countingSleeper is taken out again.
  setImageOpenSleeper(nullptr);
}

TEST(ImageDispatch, ContentHashThroughTheTable) {
  ScratchDir dir;
  char text[41] = {};
  // Zero means that no hash was read; a missing file and a null name give the same answer as a
  // format without a hash reader.
  EXPECT_EQ(0, readImageFileHash(dir.file("missing.tif").c_str(), text, sizeof text));
  EXPECT_EQ(0, readImageFileHash(nullptr, text, sizeof text));
  // A PNG has no hash reader.
  const std::string png = dir.file("a.png");
  imgtest::writeBytes(png, imgtest::makePng({}));
  EXPECT_EQ(0, readImageFileHash(png.c_str(), text, sizeof text));
}

}  // namespace
