/*
 * Checks which buffer class, pixel type, log line and flags the factory yields for a format id,
 * file kind and maya variant, and how header facts map to a format id. Most factory tests go
 * through make, which builds one buffer with its own resource manager and log and a fake tile
 * source, then hands back plain values. The header table calls pixelFormatFromHeader directly and
 * needs no buffer.
 */
#include "kutils/mipmap/bitmap_buffer_factory.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_tile_source.h"
#include "kelo/message_log.h"
#include "kelo/resource_manager.h"
#include "kutils/mipmap/mip_map_tiled_buf.h"

namespace {

using KUtils::BitmapBufferParams;
using KUtils::MipMapFileKind;

// Ignores the kind and the context, so the tiled classes can be created without a file on disk.
std::unique_ptr<KUtils::TileSource> fakeSource(MipMapFileKind, void*) {
  return std::make_unique<miptest::FakeTileSource>(8, 8, 4);
}

// Holds copies, because the buffer, log and manager behind them are gone once make returns.
struct Made {
  std::string name;
  std::string line;
  int flags;
};

Made make(int32_t id, int32_t kind, int32_t maya, int32_t srgb = 0, const char* file = "a.tif") {
  // The manager and the log are declared before the buffer so that they are destroyed after it.
  kelo::ResourceManager manager;
  kelo::MessageLog log;
  BitmapBufferParams params;
  params.resourceManager = &manager;
  params.mayaVariant = maya;
  params.log = &log;
  params.makeTileSource = &fakeSource;
  auto buffer = KUtils::createBitmapBuffer(file, params, id, kind, srgb);
  // A missing buffer gives empty texts and zero flags, so the comparisons in the tests fail
  // instead of dereferencing null.
  if (!buffer) return {};
  char name[50] = {};
  buffer->getName(name, sizeof name);
  const auto lines = log.lines();
  // The line is kept only when exactly one was logged. None or several give an empty text, so
  // comparing the line also checks the count.
  return Made{name, lines.size() == 1 ? lines[0] : "", buffer->getFlags()};
}

TEST(BitmapBufferFactory, ClassAndFormatByIdKindAndMaya) {
  struct Case {
    int32_t id, kind, maya;
    const char* name;
    const char* kindText;
    const char* formatText;
  };
  // Kind 1 selects the EXR class, 2 the TIFF class, and other values such as 3 or -4 the plain
  // one. Some pairs of id and kind fall back to AColorBmp: id 2 is RGBE32Bmp in a plain buffer but
  // AColorBmp in a TIFF one. The log still names the requested format, here RGBE32. Ids 19 and -1
  // check the values just outside the known range.
  const Case cases[] = {
      {17, 2, 0, "MipMapTIFBuf<AColorBmp>", "Tiff", "MonoAlphaU8"},
      {15, 2, 1, "MipMapTIFBuf<AColorBmp>", "Tiff", "MonoU16"},
      {16, 2, 0, "MipMapTIFBuf<AColorBmp>", "Tiff", "RGB48"},
      {2, 0, 1, "MipMapBmpBuf<RGBE32BmpMaya>", "None", "RGBE32"},
      {2, 0, 0, "MipMapBmpBuf<RGBE32Bmp>", "None", "RGBE32"},
      {2, 2, 1, "MipMapTIFBuf<AColorBmp>", "Tiff", "RGBE32"},
      {0, 0, 0, "MipMapBmpBuf<RBG32Bmp>", "None", "RGB32"},
      {0, 2, 1, "MipMapTIFBuf<RBG32Bmp>", "Tiff", "RGB32"},
      {0, 1, 0, "MipMapEXRBuf<AColorBmp>", "EXR", "RGB32"},
      {4, 2, 1, "MipMapTIFBuf<RGB24BmpMaya>", "Tiff", "RGB24"},
      {4, 1, 1, "MipMapEXRBuf<AColorBmp>", "EXR", "RGB24"},
      {5, 1, 1, "MipMapEXRBuf<HalfBmp>", "EXR", "Half"},
      {6, 1, 1, "MipMapEXRBuf<MonoFPBmpMaya>", "EXR", "MonoFP"},
      {8, 1, 0, "MipMapEXRBuf<MonoHalfBmp>", "EXR", "MonoHalf"},
      {10, 0, 1, "MipMapBmpBuf<RGB24BmpMayaSigned>", "None", "RGB24_Signed"},
      {10, 2, 0, "MipMapTIFBuf<RGB24BmpSigned>", "Tiff", "RGB24_Signed"},
      {11, 0, 1, "MipMapBmpBuf<RBG32BmpSigned>", "None", "RGB32_Signed"},
      {12, 1, 0, "MipMapEXRBuf<AColorBmp>", "EXR", "RGB64_Signed"},
      {13, 1, 1, "MipMapEXRBuf<ColorBmp>", "EXR", "Color"},
      {14, 2, 1, "MipMapTIFBuf<Float2Bmp>", "Tiff", "Float2"},
      {15, 0, 1, "MipMapBmpBuf<MonoU16BmpMaya>", "None", "MonoU16"},
      {16, 0, 1, "MipMapBmpBuf<RGB48BmpMaya>", "None", "RGB48"},
      {18, 0, 1, "MipMapBmpBuf<MonoAlphaU16Bmp>", "None", "MonoAlphaU16"},
      {19, 0, 0, "MipMapBmpBuf<AColorBmp>", "None", "Unknown"},
      {-1, 2, 1, "MipMapTIFBuf<AColorBmp>", "Tiff", "Unknown"},
      {7, 3, 1, "MipMapBmpBuf<MonoU8BmpMaya>", "None", "MonoU8"},
      {9, -4, 0, "MipMapBmpBuf<MonoS8Bmp>", "None", "MonoS8"},
  };
  for (const Case& c : cases) {
    const Made m = make(c.id, c.kind, c.maya);
    // The streamed id, kind and maya identify the failing row, since the loop reports the same
    // source line for each.
    EXPECT_EQ(c.name, m.name) << c.id << "/" << c.kind << "/" << c.maya;
    EXPECT_EQ(std::string("Create bitmap buffer for a.tif: ") + c.name + " for mipmap=" + c.kindText +
                  " pixelformat=" + c.formatText,
              m.line);
  }
}

TEST(BitmapBufferFactory, EveryIdKindAndMayaGivesABufferOfAKnownClass) {
  // Runs from one below the first known id to one above the last, and kind 3 stands for a kind
  // without a class of its own.
  for (int32_t id = -1; id <= 19; ++id) {
    for (int32_t kind = 0; kind <= 3; ++kind) {
      for (int32_t maya = 0; maya <= 1; ++maya) {
        const Made m = make(id, kind, maya);
        const std::string prefix = kind == 1 ? "MipMapEXRBuf<" : kind == 2 ? "MipMapTIFBuf<" : "MipMapBmpBuf<";
        // A find result of 0 means that the name starts with the prefix.
        EXPECT_EQ(0u, m.name.find(prefix)) << id << "/" << kind << "/" << maya << " " << m.name;
        // The expected text comes from pixelFormatText, so this checks that the log agrees with
        // that function; the literal names are checked by the table test above.
        EXPECT_NE(std::string::npos, m.line.find(std::string(" pixelformat=") + KUtils::pixelFormatText(id)));
      }
    }
  }
}

TEST(BitmapBufferFactory, SrgbHintFlagsAndFallbacks) {
  // A tiled EXR never keeps the hint; the other kinds do.
  EXPECT_EQ(1, make(5, 1, 0, 1).flags);
  // Same id and hint as the EXR case above, which gives 1: the kept hint accounts for the
  // difference of 4.
  EXPECT_EQ(5, make(5, 0, 0, 1).flags);
  EXPECT_EQ(4, make(4, 2, 0, 1).flags);
  EXPECT_EQ(7, make(8, 0, 0, 1).flags);
  // Without a resource manager a tiled file is read whole.
  BitmapBufferParams params;
  // The tile source is set and only the manager is absent, so the plain class in the result can be
  // put down to the manager.
  params.makeTileSource = &fakeSource;
  auto buffer = KUtils::createBitmapBuffer("a.exr", params, 5, 1, 0);
  // Stops the test here on null, because the next check calls through the buffer.
  ASSERT_TRUE(buffer);
  char name[50] = {};
  EXPECT_STREQ("MipMapBmpBuf<HalfBmp>", buffer->getName(name, sizeof name));
  // No file name: the first text is empty.
  EXPECT_EQ("Create bitmap buffer for : MipMapBmpBuf<AColorBmp> for mipmap=None pixelformat=AColor",
            make(1, 0, 0, 0, nullptr).line);
}

TEST(BitmapBufferFactory, NamesAreCutToTheCallersBuffer) {
  BitmapBufferParams params;
  auto buffer = KUtils::createBitmapBuffer("x", params, 10, 0, 0);
  // Changing params now affects only the second buffer; the first was created without the maya
  // variant.
  params.mayaVariant = 1;
  auto maya = KUtils::createBitmapBuffer("x", params, 10, 0, 0);
  char text[50];
  // Filling with x beforehand makes each byte that getName writes, or leaves alone, visible to the
  // checks.
  std::fill(std::begin(text), std::end(text), 'x');
  // The whole name, MipMapBmpBuf<RGB24BmpMayaSigned>, has 32 characters and fits in 50 bytes.
  EXPECT_EQ(32u, std::string(maya->getName(text, sizeof text)).size());
  std::fill(std::begin(text), std::end(text), 'x');
  // A size of 10 leaves room for nine characters and the terminator, so text[10] must still be x.
  maya->getName(text, 10);
  EXPECT_STREQ("MipMapBmp", text);
  EXPECT_EQ('x', text[10]);
  std::fill(std::begin(text), std::end(text), 'x');
  // With size 0 not even a terminator may be written.
  buffer->getName(text, 0);
  EXPECT_EQ('x', text[0]);
}

TEST(PixelFormatFromHeader, Table) {
  struct Case {
    KUtils::FileHeaderFacts facts;
    bool sixteenAsEight;
    int32_t id, kind, srgb;
  };
  using F = KUtils::FileHeaderFacts;
  // The facts are file type, header read, channels, bits per pixel, sample format and tiled, with
  // bits counted over all channels: three 16-bit channels are 48. The sixteenAsEight rows repeat
  // an earlier input to show the change, such as id 3 becoming 4 for a tiled 48-bit TIFF. An
  // unreadable TIFF gives kind 0 even when marked as tiled.
  const Case cases[] = {
      {F{1, false, 0, 0, 0, false}, false, 1, 0, 0},  // EXR unreadable
      {F{1, true, 1, 16, 0, true}, false, 8, 1, 0},   {F{1, true, 1, 32, 0, false}, false, 6, 0, 0},
      {F{1, true, 4, 64, 0, true}, false, 5, 1, 0},   {F{1, true, 3, 96, 0, false}, false, 1, 0, 0},
      {F{2, false, 0, 0, 0, false}, false, 2, 0, 0},  // HDR
      {F{5, false, 0, 0, 0, false}, false, 19, 0, 0},  // PNG unreadable
      {F{5, true, 3, 48, 0, false}, false, 16, 0, 1}, {F{5, true, 2, 32, 0, false}, false, 18, 0, 0},
      {F{5, true, 1, 16, 0, false}, false, 15, 0, 0}, {F{5, true, 4, 64, 0, false}, false, 3, 0, 1},
      {F{5, true, 4, 64, 0, false}, true, 0, 0, 1},   {F{5, true, 3, 24, 0, false}, false, 4, 0, 1},
      {F{5, true, 2, 16, 0, false}, false, 17, 0, 0}, {F{5, true, 1, 8, 0, false}, false, 7, 0, 0},
      {F{8, false, 0, 0, 0, true}, false, 1, 0, 0},   // TIFF unreadable
      {F{8, true, 1, 16, 2, true}, false, 8, 2, 0},   {F{8, true, 3, 48, 2, false}, false, 5, 0, 0},
      {F{8, true, 1, 32, 2, true}, false, 6, 2, 0},   {F{4, true, 4, 256, 2, false}, false, 0, 0, 1},
      {F{8, true, 4, 256, 2, false}, false, 1, 0, 0}, {F{8, true, 3, 48, 1, true}, false, 12, 2, 0},
      {F{8, true, 3, 48, 0, true}, false, 3, 2, 1},   {F{8, true, 3, 48, 0, true}, true, 4, 2, 1},
      {F{8, true, 3, 24, 1, false}, false, 10, 0, 0}, {F{8, true, 1, 8, 1, false}, false, 9, 0, 0},
      {F{8, true, 1, 8, 0, false}, false, 7, 0, 0},   {F{8, true, 4, 32, 1, false}, false, 11, 0, 0},
      {F{8, true, 4, 32, 0, true}, false, 0, 2, 1},   {F{8, true, 1, 32, 0, false}, false, 6, 0, 0},
      {F{8, true, 3, 96, 0, false}, false, 1, 0, 0},  {F{-1, true, 1, 8, 0, false}, false, 7, 0, 0},
      {F{3, true, 3, 24, 0, false}, false, 4, 0, 1},  {F{7, true, 4, 32, 0, false}, false, 0, 0, 1},
      {F{0, true, 2, 16, 0, false}, false, 0, 0, 0},  {F{0, false, 3, 24, 0, false}, false, 0, 0, 0},
      {F{11, true, 1, 8, 0, false}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // No row expects -7, so an output that the function leaves unwritten fails the comparison.
    int32_t kind = -7, srgb = -7;
    EXPECT_EQ(c.id, KUtils::pixelFormatFromHeader(c.facts, c.sixteenAsEight, kind, srgb))
        << c.facts.fileType << " " << c.facts.channels << " " << c.facts.bitsPerPixel;
    EXPECT_EQ(c.kind, kind);
    EXPECT_EQ(c.srgb, srgb);
  }
}

}  // namespace
