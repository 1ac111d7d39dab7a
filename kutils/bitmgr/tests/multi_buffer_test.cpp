/*
 * Drives bitmaps whose names hold tags such as <UDIM> through a bitmap manager and checks which
 * tile file a lookup ends in. The tests write small images to a scratch directory, request and
 * load a handle for the tagged name, then look colours up through a context that supplies
 * coordinates, frame or attributes. Tiles are made on first use, so the order of lookups,
 * refreshes and counts matters within a test. The outcome is read from the colours, the context's
 * count of invalid results, the log lines and the handles' reference counts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "kutils/bitmgr/bmp_manager.h"
#include "kutils/bitmgr/multi_buffer.h"
#include "kutils/imgfiles/klimg_bmp_buffer.h"
#include "kutils/mipmap/mip_map_bmp_float_buf.h"
#include "recording_log.h"

namespace {

using namespace KUtils;
using bmtest::RecordingLog;

// One lookup as a render thread describes it; counts the lookups it is
// told found no tile.
class LookupContext final : public BmpEvalContext {
 public:
  // The cell of a tile set is taken from this value, not from the coordinates handed to the
  // lookup, which is why a test may pass an empty Vector2 and still reach cell (2, 0).
  void getUV(Vector2& out, int32_t) const override { out = uv; }
  int getDefaultAttributeValue() const override { return defaultValue; }
  // The text of the tag whose id is asked for, found in the table by name.
  const char* getAttributeText(const uint32_t* id, const void* tagTable) const override {
    // Two steps: the id leads to a tag of the table, and that tag's text is the key into texts. A
    // tag without text is looked up under the empty name. The returned pointer belongs to the
    // string in texts, so it stays valid only until that entry changes or goes.
    for (const AttributeTag& tag : *static_cast<const AttributeTagTable*>(tagTable)) {
      if (tag.id != *id) continue;
      const auto found = texts.find(tag.text.ptr() ? tag.text.ptr() : "");
      return found == texts.end() ? nullptr : found->second.c_str();
    }
    return nullptr;
  }
  int getAttributeValue(uint32_t id) const override {
    const auto found = values.find(id);
    return found == values.end() ? 0 : found->second;
  }
  void setResultValid(int32_t valid) override {
    if (!valid) invalid.fetch_add(1);
  }
  int getWrapMode() const override { return wrapMode; }
  bool getFrameNumber(int32_t& out) const override {
    out = frame;
    return true;
  }

  Vector2 uv;
  int32_t frame = 0;
  int32_t wrapMode = 0;
  int32_t defaultValue = 0;
  std::map<std::string, std::string> texts;
  std::map<uint32_t, int32_t> values;
  std::atomic<int32_t> invalid{0};
};

// Attribute names to ids, as the host's shading context assigns them.
class AttributeIds final : public AttributeNameContext {
 public:
  uint32_t getAttributeId(const char* name, CharString&) const override {
    const std::string text(name);
    return text == "color" ? 11 : text == "wood" ? 12 : 99;
  }
};

// An opaque grey image of one value (exact in half floats).
void writeConstantExr(const std::string& path, float value, int width = 4, int height = 4) {
  imgtest::ExrSpec spec;
  spec.width = width;
  spec.height = height;
  spec.value = [value](int, int, int, int c) { return c == 3 ? 1.0f : value; };
  imgtest::writeExr(path, spec);
}

struct MultiFixture {
  MultiFixture() : manager(newDefaultBmpManager(&log, 0, nullptr)) {}

  BmpHandle* request(const std::string& name, int32_t bufferType = 1, void* userData = nullptr) {
    BmpRequest r;
    r.version = 4;
    // The request holds a bare pointer into name. Tests pass temporaries, which live until the end
    // of the calling expression, so the pointer is good for this call but not for later use.
    r.fileName = name.c_str();
    r.bufferType = bufferType;
    r.userData = userData;
    return manager->getBitmapHandle(r);
  }
  // A loaded multi-file handle's buffer.
  DefMultiBuffer* load(BmpHandle* handle, const AttributeNameContext* attributes = nullptr) {
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. The cast gives null
    // if the handle holds another kind of buffer, so callers check the result first.
    EXPECT_FALSE(manager->loadBitmap(handle, nullptr, nullptr, attributes, &log));
    return dynamic_cast<DefMultiBuffer*>(manager->getBuffer(handle));
  }

  // Members are built in the order dir, log, manager and destroyed in reverse, so the log given to
  // the manager exists before it and outlives it.
  imgtest::ScratchDir dir;
  RecordingLog log;
  std::unique_ptr<BmpManager> manager;
};

TEST(MultiBuffer, UdimCellsPickTheirFileWithTileLocalCoordinates) {
  MultiFixture f;
  writeConstantExr(f.dir.file("tex.1001.exr"), 0.25f);
  writeConstantExr(f.dir.file("tex.1003.exr"), 0.5f, 6, 2);
  const std::string pattern = f.dir.file("tex.<UDIM>.exr");
  BmpHandle* handle = f.request(pattern);
  DefMultiBuffer* multi = f.load(handle);
  ASSERT_NE(nullptr, multi);
  EXPECT_EQ(kTileUdim, f.manager->getHandleFlags(handle));
  char name[50];
  EXPECT_STREQ("DefMultiBuffer", multi->getName(name, sizeof name));
  EXPECT_TRUE(f.log.has(20000, "Bitmap file \"" + pattern + "\" loaded."));

  // Cell (u, v) stands for file number 1001 + u + 10v. For uv (2.25, 0.5) that is cell (2, 0),
  // file 1003, with (0.25, 0.5) left as the place inside the tile. A value of 0 can mark a missing
  // tile because no image written here has it.
  struct Case {
    Vector2 uv;
    float value;  // 0: no tile
    Vector2 local;
  };
  const Case cases[] = {
      {{0.5f, 0.5f}, 0.25f, {0.5f, 0.5f}},
      {{2.25f, 0.5f}, 0.5f, {0.25f, 0.5f}},
      // Cell (-1, 0) names tex.1000.exr, which does not exist.
      {{-0.5f, 0.5f}, 0.0f, {0.5f, 0.5f}},
      // Cell (1, 0): tex.1002.exr is missing too.
      {{1.75f, 0.25f}, 0.0f, {0.75f, 0.25f}},
      // Coordinates far outside any tile set stay in a cell of their own.
      {{3e9f, -3e9f}, 0.0f, {1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    // A new context for each case starts its count at zero, and the count is read before
    // getTileBuffer uses the same context.
    LookupContext context;
    context.uv = c.uv;
    const AColor colour = multi->lookupNearestCtx(Vector2{}, context);
    EXPECT_EQ(c.value, colour.color.r) << c.uv.x;
    EXPECT_EQ(c.value == 0.0f ? 1 : 0, context.invalid.load()) << c.uv.x;
    // Starting at 9 shows whether the call wrote the coordinates, which are expected even where no
    // tile is returned.
    Vector2 local{9.0f, 9.0f};
    BmpFloatBuf* tile = f.manager->getTileBuffer(handle, local, &context);
    EXPECT_EQ(c.value != 0.0f, tile != nullptr) << c.uv.x;
    EXPECT_EQ(c.local.x, local.x) << c.uv.x;
    EXPECT_EQ(c.local.y, local.y) << c.uv.x;
  }
  {
    LookupContext context;
    context.uv = Vector2{2.5f, 0.5f};
    Vector2 local;
    EXPECT_EQ(6, f.manager->getTileBuffer(handle, local, &context)->getWidth());
  }
  // A missing tile is looked for once: its handle keeps the failed state.
  EXPECT_EQ(1, f.log.count("tex.1000.exr\" failed to load"));
  EXPECT_EQ(1, f.log.count("tex.1002.exr\" failed to load"));
  // One for each cell of the cases above, missing files included; the lookup at (2.5, 0.5) fell
  // into the known cell (2, 0) and added none.
  EXPECT_EQ(5u, multi->tileCount());
  // Lookups without a context read the tile of cell (0, 0).
  EXPECT_EQ(0.25f, multi->lookupNearest(Vector2{0.9f, 0.9f}, 1).color.r);
  EXPECT_EQ(0.25f, multi->lookupBilinear(Vector2{0.1f, 0.1f}, 1).color.g);
  EXPECT_EQ(4, multi->getWidth());
  AColor min, max;
  LookupContext context;
  // The range spans 0 to 1 although the images hold 0.25 and 0.5: for a UDIM set it is not
  // narrowed to one tile's colours.
  multi->getColorRangeCtx(min, max, context);
  EXPECT_EQ(AColor{}, min);
  EXPECT_EQ((AColor{{1.0f, 1.0f, 1.0f}, 1.0f}), max);
}

TEST(MultiBuffer, FrameNumbersPickTheFileOfTheirPadding) {
  MultiFixture f;
  writeConstantExr(f.dir.file("seq.1.exr"), 0.125f, 3, 2);
  writeConstantExr(f.dir.file("seq.007.exr"), 0.25f);
  writeConstantExr(f.dir.file("seq.12.exr"), 0.5f);
  DefMultiBuffer* multi = f.load(f.request(f.dir.file("seq.<frameNum>.exr")));
  ASSERT_NE(nullptr, multi);
  EXPECT_EQ(kTagFrameNumber, multi->tagFlags());
  struct Case {
    int32_t frame;
    float value;
  };
  // Frame 7 finds the name padded to three digits, 12 and 1 the plain ones, and 3 has no file.
  // Frame 1 comes third, so the size expected below is not simply that of the first tile loaded.
  for (const Case c : {Case{7, 0.25f}, Case{12, 0.5f}, Case{1, 0.125f}, Case{3, 0.0f}}) {
    LookupContext context;
    context.frame = c.frame;
    context.uv = Vector2{0.5f, 0.5f};
    EXPECT_EQ(c.value, multi->lookupBilinearCtx(context.uv, context).color.b) << c.frame;
    EXPECT_EQ(c.value == 0.0f ? 1 : 0, context.invalid.load()) << c.frame;
  }
  // The size is the one of frame 1; the colour range is the chosen tile's.
  EXPECT_EQ(3, multi->getWidth());
  EXPECT_EQ(2, multi->getHeight());
  EXPECT_EQ(4, multi->getWidthAt(7));
  LookupContext context;
  context.frame = 12;
  AColor min, max;
  multi->getColorRangeCtx(min, max, context);
  EXPECT_EQ(0.5f, min.color.r);
  EXPECT_EQ(0.5f, max.color.r);
}

TEST(MultiBuffer, AttributeTagsPickTheFileOfTheShadedObject) {
  MultiFixture f;
  writeConstantExr(f.dir.file("wood_red.exr"), 0.25f);
  writeConstantExr(f.dir.file("wood_blue.exr"), 0.5f);
  const std::string pattern = f.dir.file("wood_<color>.exr");
  struct Case {
    const char* text;
    int32_t value;
    float expected;
  };
  // Green has no file, and the second red must find the tile of the first: the expected count is
  // 3, not 4.
  const Case cases[] = {{"red", 1, 0.25f}, {"blue", 2, 0.5f}, {"green", 3, 0.0f}, {"red", 1, 0.25f}};
  // Without an attribute context the one default value tells objects
  // apart; with one, each tag's value does.
  AttributeIds ids;
  for (const AttributeNameContext* attributes : {static_cast<const AttributeNameContext*>(nullptr),
                                                 static_cast<const AttributeNameContext*>(&ids)}) {
    // A new manager for each pass starts with an empty tile table, while f, outside the loop,
    // keeps the files on disk.
    MultiFixture g;
    DefMultiBuffer* multi = g.load(g.request(pattern), attributes);
    ASSERT_NE(nullptr, multi);
    EXPECT_EQ(kTagAttributes, multi->tagFlags());
    for (const Case& c : cases) {
      LookupContext context;
      context.texts["color"] = c.text;
      // One source of values differs between the objects in each pass while the other stays 0:
      // red, blue and green are 1, 2 and 3 either as the default value or as the value of id 11.
      context.defaultValue = attributes ? 0 : c.value;
      if (attributes) context.values[11] = c.value;
      EXPECT_EQ(c.expected, multi->lookupNearestCtx(Vector2{0.5f, 0.5f}, context).color.r) << c.text;
    }
    EXPECT_EQ(3u, multi->tileCount());
    // With an attribute tag the colour range is the whole one.
    LookupContext context;
    context.texts["color"] = "blue";
    AColor min, max;
    multi->getColorRangeCtx(min, max, context);
    EXPECT_EQ(1.0f, max.color.r);
  }
}

TEST(MultiBuffer, NineAttributeTagsFailTheLoad) {
  MultiFixture f;
  const std::string pattern = f.dir.file("<a><b><c><d><e><f><g><h><i>.exr");
  BmpHandle* handle = f.request(pattern);
  const ErrorCode error = f.manager->loadBitmap(handle, nullptr, nullptr, nullptr, &f.log);
  EXPECT_EQ(1, error.getErrorCode(0));
  EXPECT_TRUE(f.log.has(BmpLog::kError,
                        "Bitmap file \"" + pattern + "\" has too many user attribute tags: 9, max=8!"));
  // The failed load still leaves a buffer on the handle. It must answer as if a tile were missing:
  // zero colour, one invalid result, no size and no tile entry.
  auto* multi = dynamic_cast<DefMultiBuffer*>(f.manager->getBuffer(handle));
  ASSERT_NE(nullptr, multi);
  LookupContext context;
  EXPECT_EQ(AColor{}, multi->lookupBilinearCtx(Vector2{0.5f, 0.5f}, context));
  EXPECT_EQ(1, context.invalid.load());
  EXPECT_EQ(AColor{}, multi->lookupBilinear(Vector2{0.5f, 0.5f}, 0));
  EXPECT_EQ(0, multi->getWidth());
  EXPECT_EQ(0u, multi->tileCount());
  // Eight are fine.
  MultiFixture g;
  EXPECT_FALSE(g.manager->loadBitmap(g.request(g.dir.file("<a><b><c><d><e><f><g><h>.exr")), nullptr, nullptr,
                                     nullptr, &g.log));
}

TEST(MultiBuffer, BufferTypesChooseTheKindOfTiles) {
  struct Case {
    int32_t bufferType;
    int32_t kind;
  };
  // -1 is treated as 0; 1 and unlisted numbers such as -5 and 7 give kind 2. The requests share
  // one name, so an earlier one must not decide the kind a later one sees. No image is written, as
  // the kind is known once the set is loaded.
  const Case cases[] = {{0, 0}, {-1, 0}, {-5, 2}, {1, 2}, {7, 2}, {2, 1}, {3, 3}};
  MultiFixture f;
  for (const Case& c : cases) {
    DefMultiBuffer* multi = f.load(f.request(f.dir.file("k.<UDIM>.exr"), c.bufferType));
    ASSERT_NE(nullptr, multi) << c.bufferType;
    EXPECT_EQ(c.kind, multi->kind()) << c.bufferType;
  }
}

TEST(MultiBuffer, FilteredLookupsUseTheTilesFilterOrItsBox) {
  MultiFixture f;
  imgtest::ExrSpec spec;
  spec.width = 16;
  spec.height = 16;
  spec.value = [](int, int x, int y, int c) { return c == 3 ? 1.0f : static_cast<float>((x * x + 3 * y) % 17) / 16; };
  imgtest::writeExr(f.dir.file("f.1001.exr"), spec);
  const Vector2 d1{0.2f, 0.05f}, d2{-0.1f, 0.3f};
  // Extent of the two vectors together with the origin on each axis: u runs from -0.1 to 0.2, v
  // from 0 to 0.3, because both v parts are positive. The differences are computed in float since
  // the colours are compared exactly.
  const Vector2 box{0.2f - -0.1f, 0.3f - 0.0f};
  // Mip-mapped kinds filter with the two vectors, the others read the box
  // around them.
  for (int32_t bufferType : {0, 1, 2, 3}) {
    BmpHandle* handle = f.request(f.dir.file("f.<UDIM>.exr"), bufferType);
    DefMultiBuffer* multi = f.load(handle);
    ASSERT_NE(nullptr, multi);
    LookupContext context;
    context.uv = Vector2{0.4f, 0.6f};
    Vector2 local;
    const BmpFloatBuf* tile = f.manager->getTileBuffer(handle, local, &context);
    ASSERT_NE(nullptr, tile);
    const bool filtered = multi->kind() == DefMultiBuffer::kMipMapTiles ||
                          multi->kind() == DefMultiBuffer::kMipMapTilesWithMipOption;
    // The expected colour comes from the tile itself at its local coordinates with wrap 0,
    // bypassing the set. The cast may be dereferenced because mip-mapped kinds have
    // MipMapBmpFloatBuf tiles.
    const AColor expected = filtered ? dynamic_cast<const MipMapBmpFloatBuf*>(tile)->lookupFiltered(local, d1, d2, 0)
                                     : tile->lookupBox(local, box, 0);
    EXPECT_EQ(expected, multi->lookupFilteredCtx(context.uv, d1, d2, context)) << bufferType;
    EXPECT_EQ(0, context.invalid.load());
  }
}

// The tiles of a summed-area or klimg set are buffers of the set's kind;
// mip-mapped sets' tiles are mip maps.
TEST(MultiBuffer, TilesAreBuffersOfTheSetsKind) {
  MultiFixture f;
  writeConstantExr(f.dir.file("s.1001.exr"), 0.25f);
  for (int32_t bufferType : {0, 1, 2, 3}) {
    SCOPED_TRACE(bufferType);
    BmpHandle* handle = f.request(f.dir.file("s.<UDIM>.exr"), bufferType);
    ASSERT_NE(nullptr, f.load(handle));
    LookupContext context;
    context.uv = Vector2{0.5f, 0.5f};
    Vector2 local;
    const BmpFloatBuf* tile = f.manager->getTileBuffer(handle, local, &context);
    ASSERT_NE(nullptr, tile);
    char name[64];
    const std::string kind = tile->getName(name, sizeof name);
    // Comparing truth values checks both directions: type 2 must give a summed-area tile and the
    // other three must not. The name is matched by its start because the pixel format follows it.
    EXPECT_EQ(bufferType == 2, kind.starts_with("SATBmpFloatBuf")) << kind;
    EXPECT_EQ(bufferType == 3, dynamic_cast<const KLImgBmpBuffer*>(tile) != nullptr) << kind;
    EXPECT_EQ(bufferType <= 1, dynamic_cast<const MipMapBmpFloatBuf*>(tile) != nullptr) << kind;
  }
}

TEST(MultiBuffer, InterpolationReachesTheTilesThereAreAndThoseToCome) {
  MultiFixture f;
  imgtest::ExrSpec spec;
  spec.width = 8;
  spec.height = 8;
  spec.value = [](int, int x, int y, int c) { return c == 3 ? 1.0f : static_cast<float>((x * x * 5 + y) % 13) / 16; };
  imgtest::writeExr(f.dir.file("i.1001.exr"), spec);
  BmpHandle* handle = f.request(f.dir.file("i.<UDIM>.exr"), 0);
  DefMultiBuffer* multi = f.load(handle);
  ASSERT_NE(nullptr, multi);
  LookupContext context;
  context.uv = Vector2{0.37f, 0.41f};
  // This lookup makes the tile, so that setInterpolation below has an existing tile to change.
  const AColor bilinear = multi->lookupBilinearCtx(context.uv, context);
  f.manager->setInterpolation(handle, 1);
  const AColor bicubic = multi->lookupBilinearCtx(context.uv, context);
  EXPECT_NE(bilinear, bicubic);
  // Tiles made after the change get it with their request.
  f.manager->refreshBuffer(handle);
  EXPECT_EQ(bicubic, multi->lookupBilinearCtx(context.uv, context));
  BmpRequest r;
  r.version = 4;
  const std::string tileName = f.dir.file("i.1001.exr");
  r.fileName = tileName.c_str();
  r.bufferType = 0;
  r.interpolation = 1;
  BmpHandle* tile = f.manager->getBitmapHandle(r);
  // The request matches the set's own for this tile, interpolation included, so it finds that
  // handle: one reference is the tile table's, the other this request's.
  EXPECT_EQ(2, tile->refCount);
  EXPECT_NE(nullptr, tile->buffer);
  f.manager->releaseHandle(tile);
}

TEST(MultiBuffer, RefreshGivesTheTilesBack) {
  MultiFixture f;
  writeConstantExr(f.dir.file("r.1001.exr"), 0.25f);
  BmpHandle* handle = f.request(f.dir.file("r.<UDIM>.exr"));
  DefMultiBuffer* multi = f.load(handle);
  ASSERT_NE(nullptr, multi);
  LookupContext context;
  context.uv = Vector2{0.5f, 0.5f};
  ASSERT_EQ(0.25f, multi->lookupNearestCtx(context.uv, context).color.r);
  f.manager->refreshBuffer(handle);
  EXPECT_EQ(0u, multi->tileCount());
  // The tile handle lost the table's reference and unloaded with it: a new
  // request is its only holder.
  BmpHandle* tile = f.request(f.dir.file("r.1001.exr"));
  EXPECT_EQ(1, tile->refCount);
  EXPECT_EQ(nullptr, tile->buffer);
  f.manager->releaseHandle(tile);
  // The same DefMultiBuffer goes on working after the refresh and makes the tile anew on demand.
  EXPECT_EQ(0.25f, multi->lookupNearestCtx(context.uv, context).color.r);
  EXPECT_EQ(1u, multi->tileCount());
}

TEST(MultiBuffer, ATileNameThatDoesNotFitFailsThatTileWithOneLine) {
  MultiFixture f;
  writeConstantExr(f.dir.file("short.1001.exr"), 0.25f);
  const std::string pattern = f.dir.file(std::string(2100, 'n') + ".<UDIM>.exr");
  BmpHandle* handle = f.request(pattern);
  DefMultiBuffer* multi = f.load(handle);
  ASSERT_NE(nullptr, multi);
  // The same cell three times: each lookup must report its own failure, although the log may gain
  // only one line.
  for (int32_t n = 0; n < 3; ++n) {
    LookupContext context;
    context.uv = Vector2{0.5f, 0.5f};
    EXPECT_EQ(AColor{}, multi->lookupNearestCtx(context.uv, context));
    EXPECT_EQ(1, context.invalid.load());
  }
  EXPECT_EQ(1, f.log.count("does not fit 2048 bytes"));
  // No file was looked for under the long name.
  EXPECT_EQ(0, f.log.count("failed to load"));
  // A name just short enough is looked for as usual.
  const std::string room = f.dir.file("");
  // The tag part ".<UDIM>" has 7 characters and becomes ".1001" with 5. A directory part of 30
  // characters gets 2008 m's, so the tile name has 30 + 2008 + 5 = 2043 characters and fits with
  // its terminator. The subtraction is unsigned, so the directory part must not exceed 2038
  // characters.
  const std::string fitting = room + std::string(2047 - room.size() - 9, 'm') + ".<UDIM>";
  MultiFixture g;
  DefMultiBuffer* near = g.load(g.request(fitting));
  ASSERT_NE(nullptr, near);
  LookupContext context;
  context.uv = Vector2{0.5f, 0.5f};
  near->lookupNearestCtx(context.uv, context);
  EXPECT_EQ(0, g.log.count("does not fit"));
  EXPECT_EQ(1, g.log.count("failed to load"));
}

TEST(MultiBuffer, ListenersGetMultiFileNamesAsListenerTiles) {
  struct Listener final : BmpManagerListener {
    bool accepts(const char* fileName, void*) override { return std::string(fileName).find("from-host") != std::string::npos; }
    BmpFloatBuf* createBuffer(const char*, void*, kelo::ResourceManager*, ThreadManager*, BmpLog*) override {
      ++made;
      return nullptr;
    }
    int made = 0;
  } listener;
  MultiFixture f;
  f.manager->addListener(&listener);
  int token = 0;
  DefMultiBuffer* multi = f.load(f.request(f.dir.file("from-host.<UDIM>.exr"), 1, &token));
  ASSERT_NE(nullptr, multi);
  EXPECT_EQ(DefMultiBuffer::kListenerTiles, multi->kind());
  // The tiles come from the listener in turn.
  LookupContext context;
  context.uv = Vector2{0.5f, 0.5f};
  multi->lookupNearestCtx(context.uv, context);
  // One call for the tile and none for loading the set itself, or the count would be 2.
  EXPECT_EQ(1, listener.made);
  f.manager->removeListener(&listener);
}

TEST(MultiBuffer, AttributeTextsNamingTheBufferItselfGiveNoTile) {
  MultiFixture f;
  DefMultiBuffer* multi = f.load(f.request(f.dir.file("self_<part>.exr"), 0));
  ASSERT_NE(nullptr, multi);
  LookupContext context;
  // Replacing the tag by this text yields the set's own name again. The lookup must end as a
  // missing tile instead of entering the set through itself.
  context.texts["part"] = "<part>";
  EXPECT_EQ(AColor{}, multi->lookupNearestCtx(Vector2{0.5f, 0.5f}, context));
  EXPECT_EQ(1, context.invalid.load());
}

// Render threads looking up across every cell of a 4 × 4 tile set while
// its tiles load on first use; a watchdog fails the test on a deadlock.
TEST(MultiBufferConcurrency, ThreadsLookingUpAcrossTilesWhileTheyLoad) {
  MultiFixture f;
  // TIFF tiles: the reader keeps no process-wide state between threads.
  for (int32_t v = 0; v < 4; ++v) {
    for (int32_t u = 0; u < 4; ++u) {
      imgtest::TiffSpec tiff;
      // Levels run from 10 to 160, one for each cell. Cell (1, 1) is file 1012 with level 10 * (1
      // + 4 + 1) = 60, so reading the wrong tile changes the colour.
      const auto level = static_cast<uint64_t>(10 * (u + 4 * v + 1));
      tiff.sample = [level](int, int, int, int) { return level; };
      imgtest::writeTiff(f.dir.file("set." + std::to_string(1001 + u + 10 * v) + ".tif"), tiff);
    }
  }
  BmpHandle* handle = f.request(f.dir.file("set.<UDIM>.tif"));
  DefMultiBuffer* multi = f.load(handle);
  ASSERT_NE(nullptr, multi);
  std::atomic<int32_t> wrong{0};
  // Run through a future so that this thread can wait with a time limit, which a plain join does
  // not offer.
  auto work = std::async(std::launch::async, [&] {
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 rng(t);
        // Staying 0.05 away from the cell borders keeps the float sum below from rounding into a
        // neighbouring cell.
        std::uniform_real_distribution<float> within(0.05f, 0.95f);
        for (int32_t n = 0; n < 400; ++n) {
          const int32_t u = static_cast<int32_t>(rng() % 4), v = static_cast<int32_t>(rng() % 4);
          LookupContext context;
          context.uv = Vector2{static_cast<float>(u) + within(rng), static_cast<float>(v) + within(rng)};
          const float expected = static_cast<float>(10 * (u + 4 * v + 1)) / 255.0f;
          const AColor c = (n % 2) ? multi->lookupBilinearCtx(context.uv, context)
                                   : multi->lookupNearestCtx(context.uv, context);
          // The negated comparison also counts a NaN as wrong.
          if (!(std::fabs(c.color.r - expected) < 1e-6f) || context.invalid.load() != 0) wrong.fetch_add(1);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
  ASSERT_EQ(std::future_status::ready, work.wait_for(std::chrono::seconds(60))) << "deadlock";
  EXPECT_EQ(0, wrong.load());
  // 3200 random lookups over 16 cells leave practically no cell untouched, and a tile made by
  // several threads at once must be counted once.
  EXPECT_EQ(16u, multi->tileCount());
  // Threads that made one tile at once gave their extra reference back.
  const std::string name = f.dir.file("set.1012.tif");
  BmpHandle* tile = f.request(name);
  // One reference for the tile table and one for this request; a reference leaked in a race would
  // raise the count.
  EXPECT_EQ(2, tile->refCount);
  f.manager->releaseHandle(tile);
}

}  // namespace
