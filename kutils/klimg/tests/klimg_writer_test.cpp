/*
 * Writes images through RIFile into a VectorStream and checks what comes out. The tag test
 * compares a whole file with one assembled by hand through KlimgBytes, and the next one covers
 * calls made without a stream or with null input. The correction tests go through
 * writeCorrected(), which writes a region with a recording correction attached, then parses the
 * bytes with a second RIFile into a RecordingReceiver to recover the block flags. A complete write
 * runs Create(), WriteHeader(), the tags and then Close().
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>

#include "../../tests/support/region_doubles.h"
#include "corrected_region.h"
#include "klimg_bytes.h"
#include "kutils/klimg/ri_file.h"
#include "recording_receiver.h"
#include "vector_stream.h"

namespace {

// A channel descriptor as the savers hand them over.
class TestChannel : public KUtils::RegionChannelCallback {
 public:
  TestChannel(int32_t type, int32_t alias, std::string name, uint32_t flags)
      : type_(type), alias_(alias), name_(std::move(name)), flags_(flags) {}
  // The pixel methods stay empty because WTChannelInfo() is given descriptors here, not samples.
  void initValues(void*, int32_t) override {}
  void writeDefault(void*, int32_t) override {}
  void storePixel(int32_t, int32_t, void*, KUtils::Fragment*, KUtils::Fragment*, float, int32_t) override {}
  int32_t getType() override { return type_; }
  int32_t getAlias() override { return alias_; }
  // The pointer leads into name_, so it holds for as long as this object does.
  const char* getName() override { return name_.c_str(); }
  uint32_t getFlags() override { return flags_; }

 private:
  int32_t type_, alias_;
  std::string name_;
  uint32_t flags_;
};

// The comparison runs over the whole file, so the expected tags must follow the order of the
// calls. Two calls leave no bytes: the empty info map and the first WTExtraAttributes() have no
// counterpart in the expected data.
TEST(KlimgWriter, EveryTagAsTheFormatTablesGiveIt) {
  VectorStream out;
  RIFile file;
  file.resolutionFlag = 1;
  ASSERT_FALSE(file.Create(nullptr, &out));
  ASSERT_FALSE(file.WriteHeader(16));
  ASSERT_FALSE(file.WTResolution(640, 480, 1.5f));
  ASSERT_FALSE(file.WTTileInfo(64, 32, 1));
  // 300 characters are more than a one-byte length can express, so that name shows where the
  // writer cuts.
  const std::string name63(63, 'a'), name64(64, 'b'), name300(300, 'c');
  // c2 carries 0x200 and is absent from the expected list: three records are counted, and c3 moves
  // up to index 2.
  TestChannel c0(2, 126, name63, 0), c1(1, 117, name64, 0x2 | 0x20000), c2(6, 5, "hidden", 0x200),
      c3(3, 7, name300, 0);
  RegionChannelList list;
  for (KUtils::RegionChannelCallback* c : {static_cast<KUtils::RegionChannelCallback*>(&c0), static_cast<KUtils::RegionChannelCallback*>(&c1),
                                           static_cast<KUtils::RegionChannelCallback*>(&c2), static_cast<KUtils::RegionChannelCallback*>(&c3)}) {
    list.append(c);
  }
  ASSERT_FALSE(file.WTChannelInfo(&list));
  CameraInfo camera{};
  // Sixteen distinct values, so a swapped or transposed element shows up as a byte difference.
  for (int i = 0; i < 16; ++i) camera.cameraTransform[i] = static_cast<float>(i);
  camera.cameraProjection = 2;
  camera.cameraFNumber = 8.0f;
  ASSERT_FALSE(file.WTCameraInfo(camera));
  ASSERT_FALSE(file.WTRenderRegion(RenderRegionInfo{-1, 1, 2, 3, 4}));
  // A default SceneInfo still gets its tag, with six bytes of data: a zero render time (4) and one
  // terminator for each of the two names.
  ASSERT_FALSE(file.WTSceneInfo(SceneInfo{}));
  SceneInfo scene;
  scene.renderTime = 77;
  scene.value = 5;
  scene.sceneName = KUtils::CharString("a;b");
  scene.projectPath = KUtils::CharString("/p");
  ASSERT_FALSE(file.WTSceneInfo(scene));
  KeloInfoMap info;
  info.insert("renderer", KUtils::CharString("7"));
  ASSERT_FALSE(file.WTKeloInfo(info));
  ASSERT_FALSE(file.WTKeloInfo(KeloInfoMap()));
  ASSERT_FALSE(file.WTStampText("stamp"));
  ASSERT_FALSE(file.WTKeloSettings("\x01\x02\x03", 3));
  ASSERT_FALSE(file.WTFrameNumber(12));
  ASSERT_FALSE(file.WTExtraAttributes(""));
  ASSERT_FALSE(file.WTExtraAttributes("a=1;b=2"));
  ASSERT_FALSE(file.WTColorCorrectionsKFB2("\x09", 1));
  ASSERT_FALSE(file.Close());

  KlimgBytes b;
  b.fileHeader(0, 1);
  b.tag(256, 0, {640, 480, 0x3FC00000, 1});
  b.tag(257, 0, {64, 32, 1});
  b.tag(262, 3 * 80, {3, 80, 1});
  b.channelRecord(0, 2, 126, 0, name63).channelRecord(1, 1, 117, 0x20002, name64).channelRecord(2, 3, 7, 0, name300);
  // Each entry is a length byte and the name without a terminator: 1 + 63, 1 + 64 and 1 + 255,
  // together 385 bytes. The longest name keeps its first 255 characters.
  b.tag(281, 64 + 65 + 256, {3});
  b.u8(63).text(name63, false).u8(64).text(name64, false).u8(255).text(name300.substr(0, 255), false);
  // 104 bytes: sixteen floats (64), the projection (4), eight words left at zero (32) and the
  // f-number (4).
  b.tag(264, 104, {}, false);
  for (int i = 0; i < 16; ++i) b.f32(static_cast<float>(i));
  b.u32(2).zeros(8 * 4).f32(8.0f);
  b.tag(265, 20, {}, false).u32(0xFFFFFFFF).u32(1).u32(2).u32(3).u32(4);
  b.tag(267, 6, {0, 1}, false).u32(0).u8(0).u8(0);
  // Both strings count with their terminators: 4 bytes of render time, 4 for "a;b" and 3 for "/p".
  // The text of tag 279 has no terminator, so its size is the bare 7 characters.
  b.tag(267, 4 + 4 + 3, {5, 3}, false).u32(77).text("a;b", true).text("/p", true);
  b.tag(275, 9 + 2, {}, false).text("renderer", true).text("7", true);
  b.tag(271, 6, {}).text("stamp", true);
  b.tag(273, 3, {3}).u8(1).u8(2).u8(3);
  b.tag(278, 0, {12});
  b.tag(279, 7, {}).text("a=1;b=2", false);
  b.tag(282, 1, {1}).u8(9);
  b.closeWithIndex();
  // The sizes must agree before the loop, which indexes both buffers by the expected length.
  ASSERT_EQ(b.bytes.size(), out.data.size());
  for (size_t i = 0; i < b.bytes.size(); ++i) ASSERT_EQ(b.bytes[i], out.data[i]) << "byte " << i;
}

TEST(KlimgWriter, MissingInputsAndNoStream) {
  RIFile file;
  struct Row {
    KUtils::ErrorCode error;
    const char* text;
  };
  // The calls run while the array is being filled, so they happen before Create() attaches a
  // stream.
  const Row rows[] = {
      {file.WriteHeader(32), "No file stream"},
      {file.WTStampText("x"), "No file stream"},
      {file.Close(), "No file stream."},
  };
  for (const Row& r : rows) EXPECT_NE(std::string::npos, errorText(r.error).find(r.text)) << errorText(r.error);
  VectorStream out;
  ASSERT_FALSE(file.Create(nullptr, &out));
  EXPECT_NE(std::string::npos, errorText(file.WTStampText(nullptr)).find("No stamp text"));
  EXPECT_NE(std::string::npos, errorText(file.WTKeloSettings(nullptr, 3)).find("No Kelo Settings buffer"));
  // The cast selects the overload; a bare nullptr would fit the region form as well.
  EXPECT_NE(std::string::npos, errorText(file.WTChannelInfo(static_cast<const RegionChannelList*>(nullptr))).find("No channel list."));
  EXPECT_NE(std::string::npos, errorText(file.WTChannelInfo(static_cast<const KUtils::KLRegionData*>(nullptr))).find("No region data."));
  // Neither Create() nor a refused call may leave bytes behind.
  EXPECT_TRUE(out.data.empty());
  // The descriptor made from a region channel always carries 0x4000.
  RIFileRegionChannelCallback fromRegion(2, 126, KUtils::CharString("RGB"), 0x1);
  EXPECT_EQ(0x4001u, fromRegion.getFlags());
}

// Colour corrections of the channel writer.
using CorrectedRegion::channelElement;
using CorrectedRegion::kH;
using CorrectedRegion::kOffset;
using CorrectedRegion::kW;
using CorrectedRegion::makeCorrectedRegion;

// What one corrected write hands the corrections and stores as block flags.
struct CorrectedWrite {
  std::vector<RegionTest::RecordingCorrection::Apply> applies;
  std::map<int32_t, uint32_t> blockFlags;  // channel index -> p6 of its block
};

// Checks in here are EXPECT, not ASSERT, because a fatal assertion needs a function returning
// void. The returned flags come from the parsed file, not from the writer, so they are what a
// reader would see.
CorrectedWrite writeCorrected(KUtils::KLRegionData& region, uint32_t callerFlags) {
  RegionTest::RecordingCorrection correction(kOffset);
  KUtils::ColCor* const corrections[] = {&correction};
  RIFile file;
  EXPECT_FALSE(file.setColorCorrections(1, 1, corrections));
  VectorStream out;
  EXPECT_FALSE(file.Create(nullptr, &out));
  EXPECT_FALSE(file.WriteHeader(32));
  const KUtils::ErrorCode error = file.WTRegion(&region, -1, callerFlags, 0, nullptr);
  EXPECT_FALSE(error) << errorText(error);
  EXPECT_FALSE(file.Close());
  CorrectedWrite result{correction.applies, {}};
  RecordingReceiver receiver;
  VectorStream in(out.data);
  RIFile reader;
  EXPECT_FALSE(reader.Open(nullptr, &in));
  EXPECT_FALSE(reader.ParseFile(receiver, 0));
  for (const std::string& line : receiver.lines) {
    std::istringstream fields(line);
    std::string word;
    int32_t index = 0, skip = 0;
    uint32_t flags = 0;
    // Follows the layout of RecordingReceiver's image line: word, index, x, y, w, h, flags. The
    // value and the hex data after them are left unread. A change to that line has to be matched
    // here.
    fields >> word >> index >> skip >> skip >> skip >> skip >> flags;
    // If a channel has several blocks, the last one parsed decides.
    if (word == "image") result.blockFlags[index] = flags;
  }
  return result;
}

// The expected RGB block flags add up bit by bit. Caller bit 0 gives 0x1, the region property 0x2,
// source answers 1 and 2 give 0x4 and 0x8, channel flag 0x80000 gives 0x10, and 0x100000 beside it
// adds 0x40. Caller flags 0x3001 with the property and source 1 thus make 0x3000 + 1 + 2 + 4 =
// 0x3007. The float block keeps the caller's 0x80 or 0x3000 but loses bit 0.
TEST(KlimgWriterCorrections, ModeRowSourceAndBlockFlags) {
  const KUtils::Color zero{};
  const KUtils::Color previous{kOffset, 0, 0};  // row 0 was zero, then corrected
  struct Case {
    const char* label;
    uint32_t regionFlags;    // 0x2: the region property
    int32_t mapping;         // the colour source's answer, -1 without one
    uint32_t callerFlags;
    uint32_t rgbFlags;       // of the RGB channel, beside bit 0
    uint32_t rgbBlock;       // expected p6 of the RGB block
    int32_t rgbMode;
    // Element kW of a channel is the first one of its row 1.
    KUtils::Color rgbRow0, rgbRow1;  // first colour each RGB row hands over
    KUtils::Color otherRow1;         // the same for the alias-153 channel's row 1
    uint32_t floatBlock;             // p6 of the float block, no corrections
  };
  const Case cases[] = {
      {"plain", 0, -1, 1, 0, 1, 1, channelElement(0, 0), channelElement(0, kW), channelElement(2, kW), 0},
      {"region property: mode 4 for RGB only", 2, -1, 1, 0, 3, 4, channelElement(0, 0), channelElement(0, kW),
       channelElement(2, kW), 0},
      {"source 1: zero rows", 0, 1, 1, 0, 5, 1, zero, zero, zero, 0},
      {"source 2: the row buffer keeps the corrected row", 0, 2, 1, 0, 9, 1, zero, previous, previous, 0},
      {"source 0 reads the channel", 0, 0, 1, 0, 1, 1, channelElement(0, 0), channelElement(0, kW),
       channelElement(2, kW), 0},
      // Row 1 of a half-resolution channel samples half row 0.
      {"half resolution", 0, -1, 1, 0x80000, 0x11, 1, channelElement(0, 0), channelElement(0, 0),
       channelElement(2, kW), 0},
      {"half resolution, both directions", 0, -1, 1, 0x80000 | 0x100000, 0x51, 1, channelElement(0, 0),
       channelElement(0, 0), channelElement(2, kW), 0},
      // Caller bit 0x80 drops the half-resolution bits: rows are read whole.
      {"caller 0x80", 0, -1, 0x81, 0x80000, 0x81, 1, channelElement(0, 0), channelElement(0, kW),
       channelElement(2, kW), 0x80},
      {"caller bits above 12 pass", 2, 1, 0x3001, 0, 0x3007, 4, zero, zero, zero, 0x3000},
      {"no correction asked: bits 0 to 3 cleared", 2, 1, 0, 0, 0, 0, zero, zero, zero, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KUtils::KLRegionData region;
    makeCorrectedRegion(region, c.rgbFlags);
    region.flags = c.regionFlags;
    RegionTest::ColorSource source(c.mapping);
    // -1 means a region without a colour source, unlike 0, where a source answers and the
    // channel's own colours are still used.
    if (c.mapping >= 0) region.addInterface(&source, 0);
    const CorrectedWrite w = writeCorrected(region, c.callerFlags);
    // source is declared after region and destroyed before it, so it is taken out while both still
    // exist.
    if (c.mapping >= 0) region.removeInterface(&source);
    // at() throws if the channel had no block, which fails the test instead of comparing with a
    // default 0.
    EXPECT_EQ(c.rgbBlock, w.blockFlags.at(0));
    EXPECT_EQ(c.floatBlock, w.blockFlags.at(3));
    if (!(c.callerFlags & 1)) {
      EXPECT_TRUE(w.applies.empty());
      continue;
    }
    // RGB rows, then the alias-153 channel's rows.
    ASSERT_EQ(size_t{2 * kH}, w.applies.size());
    // The fixed indexes below need kH to be 2: entries 0 and 1 are then the RGB rows, 2 and 3
    // those of the other channel. Mode 4 is expected for RGB alone; the other channel stays at 1
    // even with the region property set.
    EXPECT_EQ(c.rgbMode, w.applies[0].mode);
    EXPECT_EQ(c.rgbRow0, w.applies[0].first);
    EXPECT_EQ(c.rgbRow1, w.applies[1].first);
    EXPECT_EQ(1, w.applies[2].mode);
    EXPECT_EQ(c.otherRow1, w.applies[3].first);
    for (int32_t r = 0; r < kH; ++r) {
      EXPECT_EQ(r, w.applies[static_cast<size_t>(r)].y);
      EXPECT_TRUE(w.applies[static_cast<size_t>(r)].withAlphas);
      // The alphas come from channel 1 in each of these cases, also where the colour rows are
      // zero.
      EXPECT_EQ(channelElement(1, r * kW), w.applies[static_cast<size_t>(r)].firstAlpha);
    }
  }
}

// The variable is read once per process, so each value is tried in a fresh
// run of this test.
TEST(KlimgWriterCorrectionsDeathTest, RgbTooVariable) {
  // This style runs the test binary again for the child, where a plain fork would inherit a value
  // the parent had already read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const CorrectedRegion::RgbTooCase& c : CorrectedRegion::kRgbTooCases) {
    // The child cannot hand its recorded rows back, so the exit status carries the verdict: 0 if
    // they hold, 1 if not. The variable must be set before the child's first corrected write.
    // std::exit() destroys no locals, so the colour source is not removed first.
    EXPECT_EXIT(
        {
          setenv("KELO_KFB_COLOR_CORRECT_RGB_TOO", c.value, 1);
          KUtils::KLRegionData region;
          makeCorrectedRegion(region, 0);
          region.flags = 0x2;
          RegionTest::ColorSource source(1);
          region.addInterface(&source, 0);
          const CorrectedWrite w = writeCorrected(region, 1);
          const bool ok = CorrectedRegion::rgbTooRowsHold(w.applies, c.fromChannel);
          std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.value;
  }
}

}  // namespace
