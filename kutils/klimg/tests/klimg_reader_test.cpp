/*
 * Writes klimg frames into memory with RIFile and its threaded form RIFileMT, reads them back and
 * compares the lines a RecordingReceiver collected. Hand-built files from KlimgBytes cover what
 * the writer would not produce: wrong sizes, broken payloads, missing indexes and cut tails. Two
 * ways of reading are exercised: ParseFile, which walks the file and hands tags to a receiver, and
 * ReadInfoTags, which must run first when tags are looked up by number. Most checks repeat with
 * several thread counts, since both forms must agree on content.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "../../tests/support/region_doubles.h"
#include "klimg_bytes.h"
#include "kutils/klimg/ri_file.h"
#include "recording_receiver.h"
#include "vector_stream.h"

namespace {

using KUtils::ChannelType::AColor;
using KUtils::ChannelType::Color;
using KUtils::ChannelType::Float;
using KUtils::ChannelType::Int;

// Fills every channel with distinct float bits so blocks can be told apart.
void fillRegion(KUtils::KLRegionData& region) {
  for (int32_t c = 0; c < region.channelCount(); ++c) {
    KUtils::ChannelBuffer& s = *region.channel(c).storage;
    std::vector<float> values(static_cast<size_t>(s.count()) * static_cast<size_t>(s.elementSize()) / 4);
    // Channel c counts up from c * 1000 in steps of 0.5, so value 3 of channel 1 is 1001.5. The
    // ranges stay apart while a channel has fewer than 2000 floats.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(c * 1000) + static_cast<float>(i) * 0.5f;
    s.write(0, s.count(), values.data());
  }
}

// A frame as the saver writes it, into a byte vector.
std::vector<uint8_t> writeFrame(RIFile& file, const KUtils::KLRegionData& region, bool threaded) {
  // The order of these calls fixes the tag positions that the tests below look up by number. With
  // threaded set, file must really be an RIFileMT, because the cast is unchecked. EXPECT is used
  // throughout since a fatal ASSERT needs a function returning void.
  VectorStream out;
  EXPECT_FALSE(file.Create(nullptr, &out));
  EXPECT_FALSE(file.WriteHeader(32));
  EXPECT_FALSE(file.WTResolution(region.getWidth(), region.getHeight(), 1.0f));
  EXPECT_FALSE(file.WTChannelInfo(&region));
  EXPECT_FALSE(file.WTStampText("hello"));
  KUtils::ErrorCode error = threaded ? static_cast<RIFileMT&>(file).WTRegionMT(&region, -1, 0, 3, nullptr)
                                     : file.WTRegion(&region, -1, 0, 3, nullptr);
  EXPECT_FALSE(error) << errorText(error);
  KeloInfoMap info;
  info.insert("k", KUtils::CharString(std::string(300, 'v').c_str()));
  info.insert("a", KUtils::CharString("b"));
  EXPECT_FALSE(file.WTKeloInfo(info));
  EXPECT_FALSE(file.WTFrameNumber(4));
  EXPECT_FALSE(file.Close());
  return out.data;
}

std::vector<std::string> parse(RIFile& reader, const std::vector<uint8_t>& bytes, RecordingReceiver& receiver) {
  // The stream lives only as long as this call, so callers go on with the receiver's lines and not
  // with the reader.
  VectorStream in(bytes);
  EXPECT_FALSE(reader.Open(nullptr, &in));
  const KUtils::ErrorCode error = reader.ParseFile(receiver, 0);
  EXPECT_FALSE(error) << errorText(error);
  return receiver.canonical();
}

class KlimgRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    RegionTest::makeRegion(region, 7, 5, {Color, Float, AColor, Int});
    region.channel(0).alias = 126;
    fillRegion(region);
  }
  KUtils::KLRegionData region;
};

TEST_F(KlimgRoundTrip, WriteReadWriteGivesTheSameFile) {
  RIFile writer;
  const std::vector<uint8_t> first = writeFrame(writer, region, false);
  RecordingReceiver receiver;
  RIFile reader;
  const std::vector<std::string> lines = parse(reader, first, receiver);
  ASSERT_EQ(13u, lines.size()) << ::testing::PrintToString(lines);
  EXPECT_EQ("resolution 7 5 1.000000", lines[0]);
  EXPECT_EQ("channels 4", lines[1]);
  EXPECT_EQ("channel 0 2 126 c0 16384", lines[2]);
  EXPECT_EQ("stamp hello", lines[6]);
  // The info map holds the long value whole and finds the entry after it.
  EXPECT_EQ("info a=b k=" + std::string(300, 'v'), lines[11]);
  EXPECT_EQ("frame 4", lines[12]);
  // Channel data comes back as written: block of channel 1 (floats).
  std::vector<float> expected(35);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = 1000.0f + static_cast<float>(i) * 0.5f;
  std::string hex;
  char d[3];
  for (size_t i = 0; i < expected.size() * 4; ++i) {
    std::snprintf(d, sizeof d, "%02x", reinterpret_cast<const uint8_t*>(expected.data())[i]);
    hex += d;
  }
  EXPECT_EQ("image 1 0 0 7 5 0 3 " + hex, lines[8]);

  // Written again from what was read, the file is the same.
  RIFile again;
  // A fresh writer given the same region must give the same bytes, so nothing in the output may
  // depend on the clock or on an earlier run.
  EXPECT_EQ(first, writeFrame(again, region, false));
}

// The threaded reader and writer, also run under the thread sanitizer.
using KlimgConcurrency = KlimgRoundTrip;

TEST_F(KlimgConcurrency, ThreadedReaderAndWriterAgreeWithTheSequentialOnes) {
  RIFile writer;
  const std::vector<uint8_t> bytes = writeFrame(writer, region, false);
  RecordingReceiver sequential;
  RIFile reader;
  const std::vector<std::string> expected = parse(reader, bytes, sequential);
  for (int32_t threads : {1, 2, 4}) {
    RecordingReceiver receiver;
    RIFileMT mt(nullptr, threads);
    EXPECT_EQ(expected, parse(mt, bytes, receiver)) << threads;
    RIFileMT mtWriter(nullptr, threads);
    const std::vector<uint8_t> threadedBytes = writeFrame(mtWriter, region, true);
    RecordingReceiver fromThreaded;
    RIFile plain;
    // The threaded file is compared by its parsed lines and not byte for byte, so its layout may
    // differ while its content may not.
    EXPECT_EQ(expected, parse(plain, threadedBytes, fromThreaded)) << threads;
  }
}

TEST_F(KlimgRoundTrip, IndexedAccessAndAppendMode) {
  RIFile writer;
  const std::vector<uint8_t> bytes = writeFrame(writer, region, false);
  VectorStream file(bytes);
  RIFile reader;
  ASSERT_FALSE(reader.OpenForUpdate(nullptr, &file));
  uint32_t flags = 0;
  ASSERT_FALSE(reader.ReadInfoTags(&flags));
  // Resolution, channel list, long names, stamp, four blocks, frame.
  ASSERT_EQ(9, reader.tagCount());
  EXPECT_EQ(0, reader.findTag(256, 0));
  EXPECT_EQ(-1, reader.findTag(256, 1));
  EXPECT_EQ(-1, reader.findTag(256, -1));
  // Starting from -1 makes the search include tag 0. Tags 0 to 3 are the resolution, the channel
  // list, the long names and the stamp, so the first block is tag 4.
  const int32_t firstBlock = reader.findNextChannelTag(-1);
  EXPECT_EQ(4, firstBlock);
  EXPECT_EQ(5, reader.findNextChannelTag(firstBlock));
  // Valid indexes here run from 0 to 8. The lookups answer a bad index with -1 or null, while
  // ParseOneTag and ReadTag return an error that names the index and the count.
  EXPECT_EQ(-1, reader.getTagDataSize(9));
  EXPECT_EQ(nullptr, reader.getTagInfo(-1));
  RecordingReceiver receiver;
  EXPECT_NE(std::string::npos, errorText(reader.ParseOneTag(-1, receiver)).find("Tag index -1, tag count 9"));
  char dummy[4];
  EXPECT_NE(std::string::npos, errorText(reader.ReadTag(9, dummy)).find("Tag index 9, tag count 9"));
  ASSERT_FALSE(reader.ParseOneTag(0, receiver));
  EXPECT_EQ((std::vector<std::string>{"resolution 7 5 1.000000"}), receiver.lines);

  // Append a raw three-float block; the old index was cut off.
  std::vector<float> block(2 * 2 * 3, 9.5f);
  // Channel 2, position (1, 1), size 2 by 2. With three floats a pixel that is 12 floats or 48
  // bytes, the data size checked below, which leaves out the 40-byte tag header.
  const uint32_t p[8] = {2, 1, 1, 2, 2, 0, 1, 0};
  ASSERT_FALSE(reader._WT3Float(block.data(), p));
  ASSERT_FALSE(reader.Close());
  RIFile check;
  VectorStream appended(file.data);
  ASSERT_FALSE(check.Open(nullptr, &appended));
  ASSERT_FALSE(check.ReadInfoTags(nullptr));
  ASSERT_EQ(10, check.tagCount());
  EXPECT_EQ(48, check.getTagDataSize(9));
  std::vector<float> back(12);
  ASSERT_FALSE(check.ReadTag(9, back.data()));
  EXPECT_EQ(block, back);
  // Both parsers read the raw block although the file is compressed.
  for (int32_t threads : {1, 3}) {
    RecordingReceiver all;
    RIFileMT mt(nullptr, threads);
    const std::vector<std::string> lines = parse(mt, file.data, all);
    // Four blocks from writeFrame and the appended one.
    EXPECT_EQ(5, std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("image", 0) == 0; }))
        << threads;
  }
}

TEST_F(KlimgRoundTrip, HalfResolutionAndCorrectedColour) {
  class AddOne : public KUtils::ColCor {
   public:
    void apply(KUtils::Color* c, KUtils::Color*, int32_t n, int32_t, int32_t, int32_t) override {
      for (int32_t i = 0; i < n; ++i) c[i].r += 1.0f;
    }
    void begin(int32_t, int32_t, int32_t) override { ++begins; }
    void end(int32_t) override { ++ends; }
    // Atomic because the threaded writer may call these from its workers. They are not reset
    // between the two passes, so the check below compares running totals: each begin needs its
    // end.
    std::atomic<int> begins{0}, ends{0};
  } addOne;
  KUtils::KLRegionData r;
  RegionTest::makeRegion(r, 5, 2, {Color, Float});
  r.channel(0).alias = 126;
  r.channel(0).flags |= 1;
  r.channel(1).flags |= 0x80000 | 0x100000;
  fillRegion(r);
  for (bool threaded : {false, true}) {
    RIFileMT file(nullptr, threaded ? 2 : 1);
    KUtils::ColCor* corrections[] = {&addOne};
    ASSERT_FALSE(file.setColorCorrections(1, 1, corrections));
    VectorStream out;
    ASSERT_FALSE(file.Create(nullptr, &out));
    ASSERT_FALSE(file.WriteHeader(32));
    ASSERT_FALSE(threaded ? file.WTRegionMT(&r, -1, 1, 0, nullptr) : file.WTRegion(&r, -1, 1, 0, nullptr));
    ASSERT_FALSE(file.Close());
    EXPECT_EQ(addOne.begins.load(), addOne.ends.load());
    for (bool uncorrected : {false, true}) {
      RecordingReceiver receiver;
      receiver.uncorrected = uncorrected;
      RIFile reader;
      const std::vector<std::string> lines = parse(reader, out.data, receiver);
      ASSERT_EQ(2u, lines.size()) << ::testing::PrintToString(lines);
      // The two blocks may come in either order, so each is picked by its channel number.
      const std::string& colour = lines[0].rfind("image 0", 0) == 0 ? lines[0] : lines[1];
      const std::string& half = lines[0].rfind("image 1", 0) == 0 ? lines[0] : lines[1];
      // First red value: 0 plus the correction, or as stored.
      EXPECT_EQ(uncorrected ? "image 0 0 0 5 2 0 0 00000000" : "image 0 0 0 5 2 1 0 0000803f", colour.substr(0, 28));
      // Columns 0 to 4 from half-image columns 0, 0, 1, 1, 2 (1000, 1000.5, 1001).
      EXPECT_EQ("image 1 0 0 5 2 80 0 00007a4400007a4400207a4400207a4400407a44", half.substr(0, 61));
    }
  }
}

struct ErrorCase {
  const char* name;
  std::vector<uint8_t> bytes;
  // What the reader returns with one thread. With two threads it applies as well unless
  // threadedCode is set or the fault lies in the file header.
  int32_t code;
  const char* message;
  // The threaded reader's own code for a block its workers fail on.
  int32_t threadedCode = 0;
};

TEST(KlimgReader, DamagedFilesGiveTheirErrors) {
  auto file = [](const std::function<void(KlimgBytes&)>& body, uint32_t flags = 1) {
    KlimgBytes b;
    b.fileHeader(0, flags);
    body(b);
    return b.bytes;
  };
  // 16 bytes once unpacked, while the "inflates short" row declares 5 by 1 floats, which need 20.
  const std::vector<uint8_t> packed = zlibDeflate(std::vector<uint8_t>(16, 1));
  // Each row breaks one size rule. "tag size" overwrites the low byte of the first tag's size, at
  // 32 + 4 = 36, turning 40 into 20, less than the header alone. "huge block" asks for 65536 *
  // 65536 pixels, a product that is 0 in 32 bits, so the size has to be worked out in a wider
  // type. "raw block past its payload" needs 4 floats, 16 bytes, and has 8. Flags of 0 there make
  // the reader take the payload as raw, where 1 has it unpacked.
  const ErrorCase cases[] = {
      {"magic", [] { KlimgBytes b; b.text("PMKX", false).zeros(28); return b.bytes; }(), -3, "unknown magic"},
      {"short header", {'P', 'M', 'K', 'L'}, -2, "Error reading raw image header"},
      {"tag size", file([](KlimgBytes& b) { b.tag(256, 0, {1, 1}); b.bytes[36] = 20; }), -4, "incorect tag size 20"},
      {"huge block", file([](KlimgBytes& b) { b.tag(260, 8, {1, 0, 0, 65536, 65536}).zeros(8); }), -16,
       "Error reading channel data"},
      {"block count past 64 bits", file([](KlimgBytes& b) { b.tag(258, 8, {2, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF}).zeros(8); }),
       -16, "Error reading channel data"},
      {"raw block past its payload", file([](KlimgBytes& b) { b.tag(260, 8, {1, 0, 0, 4, 1}).zeros(8); }, 0), -16,
       "Error reading channel data"},
      {"not zlib", file([](KlimgBytes& b) { b.tag(260, 10, {1, 0, 0, 2, 1}).zeros(10); }), -14, "uncompress() failed", -102},
      {"inflates short", file([&](KlimgBytes& b) { b.tag(260, static_cast<uint32_t>(packed.size()), {1, 0, 0, 5, 1}).raw(packed.data(), packed.size()); }),
       -15, "Unexpected uncompressed size", -102},
      {"channel list", file([](KlimgBytes& b) { b.tag(262, 80, {1000000, 80}).zeros(80); }), -10, "Tag size too small"},
      {"long names", file([](KlimgBytes& b) {
         b.tag(262, 80, {1, 80, 1}).channelRecord(0, 1, 5, 0, "x");
         b.tag(281, 3, {1}).u8(9).u8('a').u8('b');
       }),
       -10, "Tag size too small (no long channel name)"},
      {"scene lengths", file([](KlimgBytes& b) { b.tag(267, 6, {0, 100}).zeros(6); }), -1, "Reading scene name failed"},
      {"opaque past end", file([](KlimgBytes& b) { b.tag(273, 4, {1000}).zeros(4); }), -22, "Reading Kelo settings failed"},
  };
  for (const ErrorCase& c : cases) {
    for (int32_t threads : {1, 2}) {
      RIFileMT reader(nullptr, threads);
      VectorStream in(c.bytes);
      // Opening succeeds even for a wrong magic or a cut header; those errors come from ParseFile.
      ASSERT_FALSE(reader.Open(nullptr, &in));
      RecordingReceiver receiver;
      const KUtils::ErrorCode error = reader.ParseFile(receiver, 0);
      const std::string text = errorText(error);
      if (threads == 2 && c.threadedCode != 0) {
        EXPECT_EQ(c.threadedCode, error.getErrorCode(0)) << c.name << ": " << text;
        continue;
      }
      EXPECT_NE(std::string::npos, text.find(c.message)) << c.name << " threads " << threads << ": " << text;
      // The threaded reader has codes of its own for the file header.
      if (threads == 1 || (c.code != -3 && c.code != -2)) {
        EXPECT_EQ(c.code, error.getErrorCode(0)) << c.name << ": " << text;
      }
    }
  }
}

TEST(KlimgReader, ReceiverAnswersAndIndexScan) {
  KlimgBytes b;
  b.fileHeader(0, 0);
  b.tag(256, 0, {3, 2});
  b.tag(278, 0, {9});
  b.tag(279, 0, {});
  b.tag(257, 0, {});
  RIFile reader;
  RecordingReceiver skipAll;
  skipAll.answer = -1;
  VectorStream in(b.bytes);
  ASSERT_FALSE(reader.Open(nullptr, &in));
  // An answer of -1 skips the tag's content but goes on, so each of the four types is still
  // offered. An answer of 0 ends the parse with code -9.
  ASSERT_FALSE(reader.ParseFile(skipAll, 0));
  EXPECT_TRUE(skipAll.lines.empty());
  EXPECT_EQ((std::vector<uint32_t>{256, 278, 279, 257}), skipAll.tagsSeen);
  RecordingReceiver stop;
  stop.answer = 0;
  // Parsing the same open reader a second time starts again at the first tag.
  EXPECT_EQ(-9, reader.ParseFile(stop, 0).getErrorCode(0));
  // No index offset: the index is built by scanning.
  ASSERT_FALSE(reader.ReadInfoTags(nullptr));
  EXPECT_EQ(4, reader.tagCount());
  // The third tag follows the 32-byte file header and two tags of 40 bytes without payload: 112.
  EXPECT_EQ(uint64_t{32 + 80}, reader.getTagInfo(2)->offset);
  // A foreign magic is an error, not an empty success.
  VectorStream foreign(std::vector<uint8_t>(64, 'x'));
  ASSERT_FALSE(reader.Open(nullptr, &foreign));
  EXPECT_EQ(-3, reader.ReadInfoTags(nullptr).getErrorCode(0));
}

TEST(KlimgReader, SceneNameKeepsItsLastNonEmptyPart) {
  const struct {
    std::string stored;
    std::string read;
  } cases[] = {{"a;b", "b"}, {"a;b;", "b"}, {"a;;b;;", "b"}, {"plain", "plain"}, {";;", ""}, {"", ""}};
  for (const auto& c : cases) {
    KlimgBytes b;
    b.fileHeader(0, 0);
    const uint32_t nameSize = static_cast<uint32_t>(c.stored.size() + 1);
    // The payload is a 4-byte word, the name with its terminator, and one zero byte as an empty
    // second text. For "a;b;" that is 4 + 5 + 1 = 10. The trailing empty part is passed over,
    // which leaves "b".
    b.tag(267, 4 + nameSize + 1, {7, 1}).u32(0).text(c.stored, true).u8(0);
    RIFile reader;
    RecordingReceiver receiver;
    VectorStream in(b.bytes);
    ASSERT_FALSE(reader.Open(nullptr, &in));
    ASSERT_FALSE(reader.ParseFile(receiver, 0)) << c.stored;
    EXPECT_EQ((std::vector<std::string>{"scene 0 7 [" + c.read + "] []"}), receiver.canonical()) << c.stored;
  }
}

TEST(KlimgReader, IsKLImgFileReadsOnlyTheHeader) {
  const auto dir = std::filesystem::temp_directory_path() / ("klimg_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Row {
    const char* name;
    std::string content;
    bool expected;
  };
  // The magic and 28 more bytes make the full 32-byte header; one byte fewer is refused. The zeros
  // after the magic show that the other fields are not examined.
  const Row rows[] = {
      {"good", "PMKL" + std::string(28, '\0'), true},
      {"short", "PMKL" + std::string(27, '\0'), false},
      {"magic", "PMKX" + std::string(28, '\0'), false},
  };
  for (const Row& r : rows) {
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the check opens the file.
    std::ofstream((dir / r.name).string(), std::ios::binary) << r.content;
    EXPECT_EQ(r.expected, isKLImgFile((dir / r.name).string().c_str())) << r.name;
  }
  EXPECT_FALSE(isKLImgFile((dir / "missing").string().c_str()));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(KlimgWriterConcurrency, AFailedChannelClosesTheFileWithAnIndex) {
  KUtils::KLRegionData region;
  RegionTest::makeRegion(region, 3, 2, {Float, Float});
  // Channel 0 stays valid and channel 1 gets a type the writer does not know, so the failure comes
  // with a good block possibly already written.
  region.channel(1).type = 7;
  for (int32_t threads : {1, 2}) {
    RIFileMT file(nullptr, threads);
    VectorStream out;
    ASSERT_FALSE(file.Create(nullptr, &out));
    ASSERT_FALSE(file.WriteHeader(32));
    const KUtils::ErrorCode error = threads == 1 ? file.WTRegion(&region, -1, 0, 0, nullptr)
                                                 : file.WTRegionMT(&region, -1, 0, 0, nullptr);
    EXPECT_NE(std::string::npos, errorText(error).find("Unknown channel type: Id: 7")) << errorText(error);
    EXPECT_NE(std::string::npos, errorText(error).find("Error writing channel buffer.")) << errorText(error);
    // The failing write has closed the stream itself, exactly once. Closing again only reports
    // that there is no stream.
    EXPECT_EQ(1, out.closes);
    EXPECT_NE(std::string::npos, errorText(file.Close()).find("No file stream."));
    // The index lists at most the block of the good channel: the threaded
    // writer skips channels not yet started once a worker failed.
    RIFile reader;
    VectorStream in(out.data);
    ASSERT_FALSE(reader.Open(nullptr, &in));
    ASSERT_FALSE(reader.ReadInfoTags(nullptr));
    if (threads == 1) {
      EXPECT_EQ(1, reader.tagCount());
    }
    ASSERT_LE(reader.tagCount(), 1);
    for (int32_t i = 0; i < reader.tagCount(); ++i) {
      EXPECT_EQ(260u, reader.getTagInfo(i)->header.type);
    }
  }
}

TEST(KlimgReader, AppendModeCutsADamagedTail) {
  KlimgBytes b;
  b.fileHeader(0, 1);
  b.tag(256, 0, {2, 2});
  b.tag(278, 0, {1});
  const size_t good = b.bytes.size();
  b.tag(273, 500, {500}).zeros(10);  // claims more than the file holds
  VectorStream file(b.bytes);
  RIFile reader;
  ASSERT_FALSE(reader.OpenForUpdate(nullptr, &file));
  // The third tag claims 500 payload bytes and has 10. The call reports this, yet it also cuts the
  // file back to 32 + 40 + 40 = 112 bytes and keeps the two whole tags, so an error here does not
  // mean an empty tag list.
  EXPECT_EQ(-100, reader.ReadInfoTags(nullptr).getErrorCode(0));
  EXPECT_EQ(good, file.data.size());
  EXPECT_EQ(2, reader.tagCount());
}

}  // namespace
