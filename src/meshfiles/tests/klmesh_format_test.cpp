// The bytes of mesh cache files: header, table offset, channel payloads and
// voxel blocks, against bytes assembled by hand and patched copies of them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "kutils/streams/pmem_stream.h"
#include "meshfiles/klmesh_format.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_voxel.h"
#include "meshfiles_test_support.h"

namespace {

using namespace meshfiles_test;
using KUtils::MeshChannel;
using KUtils::MeshVoxel;

// Reads in file order, as the offset is taken from where the header reading stopped. An error
// converts to true, so a bad header returns before the offset is touched.
KUtils::ErrorCode openHeader(Bytes& bytes, uint64_t& offset) {
  ByteStream in(bytes);
  if (KUtils::ErrorCode error = KUtils::readHeader(in.stream)) return error;
  return KUtils::readTableOffsetAndSeekTo(in.stream, offset);
}

TEST(KlmeshHeader, GoldenFileOpensAtItsTable) {
  Bytes bytes = goldenFile();
  // 63 bytes are 7 of identifier, 4 of version, 8 of table offset, 4 for a block of no channels, 4
  // for the voxel count and 36 for one entry. The table thus starts at 19 + 4 = 23.
  ASSERT_EQ(bytes.size(), 63u);
  uint64_t offset = 0;
  EXPECT_FALSE(openHeader(bytes, offset));
  EXPECT_EQ(offset, 23u);

  PMemStream written(64);
  ASSERT_FALSE(KUtils::writeHeader(written));
  // The first 11 bytes are identifier and version; the table offset is not part of what
  // writeHeader writes.
  Bytes header(11);
  written.Seek(0);
  written.ReadBuffer(header.data(), 11);
  EXPECT_EQ(header, Bytes(bytes.begin(), bytes.begin() + 11));
}

// This form has neither the longer identifier nor a version, so the offset comes directly after
// four bytes. It points to 4 + 8 = 12, where a count of 0 forms an empty table.
TEST(KlmeshHeader, OldFormTakesTheOffsetAfterFourBytes) {
  Bytes bytes{'k', 'e', 'l', 'o'};
  put<uint64_t>(bytes, 12);
  put<uint32_t>(bytes, 0);
  uint64_t offset = 0;
  EXPECT_FALSE(openHeader(bytes, offset));
  EXPECT_EQ(offset, 12u);
}

TEST(KlmeshHeader, PatchedHeadersFailWithTheirMessages) {
  struct Case {
    size_t at;
    Bytes patch;
    std::string message;
  };
  // Each patch touches one field: byte 6 is the last of the identifier, 7 starts the little-endian
  // version, where 01 10 reads as 0x1001 = 4097, and 11 starts the offset. 255 lies beyond the 63
  // bytes, so it is the seek that fails.
  const Case cases[] = {
      {6, {'x'}, "ID doesn't match"},
      {0, {'K'}, "ID doesn't match"},
      {7, {0x01, 0x10, 0, 0}, "Unknown header version (4097)"},
      {11, {0, 0, 0, 0, 0, 0, 0, 0}, "Unexpected 0 table offset"},
      {11, {0xFF, 0, 0, 0, 0, 0, 0, 0}, "Error seeking to table offset 255"},
  };
  for (const Case& c : cases) {
    Bytes bytes = goldenFile();
    std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + static_cast<long>(c.at));
    uint64_t offset = 0;
    const KUtils::ErrorCode error = openHeader(bytes, offset);
    EXPECT_NE(text(error).find(c.message), std::string::npos) << c.message << " / " << text(error);
  }
  Bytes version = goldenFile();
  std::fill(version.begin() + 7, version.begin() + 11, 0);  // version 0 is accepted too
  uint64_t offset = 0;
  EXPECT_FALSE(openHeader(version, offset));
  const Bytes golden = goldenFile();
  // The cuts fall within the first four bytes, just after them, within the version and within the
  // offset. The cut at 5 matters because four bytes alone could pass for the old form.
  for (size_t size : {2u, 5u, 9u, 15u}) {
    Bytes cut(golden.begin(), golden.begin() + static_cast<long>(size));
    EXPECT_TRUE(openHeader(cut, offset)) << size;
  }
}

TEST(KlmeshChannel, ChecksumSumsFieldsWordsAndTailBytes) {
  MeshChannel value = channelOfValues<int32_t>(50, 4, {7});
  // 0x400 is the bit for an owned payload, added to the channel's own flag 4. It takes part in the
  // checksum.
  EXPECT_EQ(value.flags, 0x404u);
  // Element size, element count, id, index channel and flags are added to the payload's 32-bit
  // words: 4 + 1 + 50 + 0 + 1028 + 7 = 1090, the number the block test below expects on disk.
  EXPECT_EQ(value.checksum(), 4u + 1 + 50 + 0 + 0x404 + 7);
  // These channels belong to no voxel, so the test frees their payloads itself.
  value.release();

  // "ab" + terminator: no whole word, three tail bytes.
  MeshChannel string;
  string.initString(39, "ab");
  EXPECT_EQ(string.numElements, 1u);
  EXPECT_EQ(string.elementSize, 3u);
  EXPECT_EQ(string.checksum(), 3u + 1 + 39 + 0 + 0x404 + 'a' + 'b');
  string.release();

  MeshChannel negative = channelOfValues<int32_t>(9, 4, {-2, 1});
  // The words add up modulo 2^32, so -2 + 1 lowers the sum by 1: 4 + 2 + 9 + 1028 - 1 = 1042.
  EXPECT_EQ(negative.checksum(), 4u + 2 + 9 + 0x404 - 1);
  negative.release();
  MeshChannel empty;
  empty.init(12, 0, 1, 0, 2, false);
  // A channel without payload sums to 0; not even its element size or id is counted.
  EXPECT_EQ(empty.checksum(), 0u);
  EXPECT_FALSE(empty.hasData());
}

// The block is a channel count, a 16-byte channel header, the payload and the checksum: 4 + 16 + 4
// + 4 = 28 bytes. A payload this small has no length field before it, as its size follows from the
// header.
TEST(KlmeshVoxelBlock, OneSmallChannelIsWrittenRawWithItsChecksum) {
  MeshVoxel voxel;
  std::vector<MeshChannel> channels;
  channels.push_back(channelOfValues<int32_t>(50, 4, {7}));
  voxel.setChannels(std::move(channels));
  Bytes expected;
  put<int32_t>(expected, 1);
  for (uint32_t v : {4u, 1u}) put<uint32_t>(expected, v);
  put<uint16_t>(expected, 50);
  put<uint16_t>(expected, 0);
  put<uint32_t>(expected, 0x404);
  put<int32_t>(expected, 7);
  put<uint32_t>(expected, 1090);
  EXPECT_EQ(savedBytes(voxel), expected);

  // Read back, the owned bit is gone; the payload lives in the shared buffer.
  MeshVoxel loaded;
  ASSERT_FALSE(loadBytes(loaded, expected));
  const MeshChannel* channel = loaded.getChannel(50);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->flags, 4u);
  EXPECT_EQ(get<int32_t>(Bytes(channel->data, channel->data + 4), 0), 7);
}

TEST(KlmeshVoxelBlock, RoundTripKeepsEveryChannel) {
  MeshVoxel voxel;
  std::vector<MeshChannel> channels;
  // The sizes straddle the limits: 0 is not written, 16 is the largest left raw, 17 the smallest
  // compressed, and 65539 goes past 64 KB and is no multiple of 4, so the checksum has tail bytes.
  for (uint32_t size : {0u, 1u, 16u, 17u, 65539u}) {
    Bytes payload(size);
    // Mixing in i >> 8 keeps the pattern from repeating every 256 bytes, so a misplaced piece of
    // the large payload would be noticed.
    for (uint32_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8));
    channels.push_back(channelOf(static_cast<uint16_t>(9000 + size % 1000), 1, payload, 3, 0x4004));
  }
  // Two channels of one id that differ just in payload; the lookup after loading must settle on
  // the second.
  channels.push_back(channelOfValues<int32_t>(52, 4, {1}));
  channels.push_back(channelOfValues<int32_t>(52, 4, {2}));
  MeshChannel string;
  string.initString(13, "tail");
  channels.push_back(string);
  voxel.setChannels(channels);
  Bytes bytes = savedBytes(voxel);
  ASSERT_FALSE(bytes.empty());
  // Above 16 bytes compressed, else raw.
  EXPECT_EQ(voxel.channels()[2].flags & MeshChannel::kCompressed, 0u);
  EXPECT_NE(voxel.channels()[3].flags & MeshChannel::kCompressed, 0u);

  MeshVoxel loaded;
  ASSERT_FALSE(loadBytes(loaded, bytes)) << text(loadBytes(loaded, bytes));
  // Every channel but the empty one, which is not written.
  ASSERT_EQ(loaded.channels().size(), channels.size() - 1);
  EXPECT_TRUE(loaded.sorted());
  for (const MeshChannel& original : voxel.channels()) {
    if (!original.payloadSize()) {
      EXPECT_EQ(loaded.getChannel(original.id), nullptr) << original.id;
      continue;
    }
    bool found = false;
    for (const MeshChannel& back : loaded.channels()) {
      // The id alone does not identify a channel, because 52 occurs twice with the same count; the
      // payload comparison below separates the two.
      if (back.id != original.id || back.numElements != original.numElements) continue;
      if (original.payloadSize() &&
          std::memcmp(back.data, original.data, original.payloadSize()) != 0) {
        continue;
      }
      EXPECT_EQ(back.elementSize, original.elementSize);
      EXPECT_EQ(back.indexChannelId, original.indexChannelId);
      // Ownership is set on both sides before comparing, since a loaded payload belongs to the
      // voxel's shared buffer. The compression bit does take part and must survive the round trip.
      EXPECT_EQ(back.flags | MeshChannel::kOwnsData, original.flags | MeshChannel::kOwnsData);
      found = true;
    }
    EXPECT_TRUE(found) << original.id;
  }
  // Sorted: the last of equal ids; shared payloads on 8-byte steps.
  EXPECT_EQ(get<int32_t>(Bytes(loaded.getChannel(52)->data, loaded.getChannel(52)->data + 4), 0), 2);
  for (const MeshChannel& back : loaded.channels()) {
    if (back.data) {
      EXPECT_EQ((back.data - loaded.channels().front().data) % 8, 0) << back.id;
    }
  }
}

// Which of two equal ids is found depends on the order state: the first while unsorted, the last
// once sorted. After sorting the ids are 20, 52, 52, so the answer moves from index 0 to index 2.
TEST(KlmeshVoxelBlock, UnsortedLookupFindsTheFirstOfEqualIds) {
  MeshVoxel voxel;
  std::vector<MeshChannel> channels;
  channels.push_back(channelOfValues<int32_t>(52, 4, {1}));
  channels.push_back(channelOfValues<int32_t>(20, 4, {5}));
  channels.push_back(channelOfValues<int32_t>(52, 4, {2}));
  voxel.setChannels(std::move(channels));
  EXPECT_EQ(voxel.getChannel(52), &voxel.channels()[0]);
  EXPECT_EQ(voxel.getChannel(21), nullptr);
  voxel.sortChannels();
  EXPECT_EQ(voxel.getChannel(52), &voxel.channels()[2]);
  EXPECT_EQ(voxel.getChannel(20)->id, 20);
  EXPECT_EQ(voxel.getChannel(0), nullptr);
}

// A block of one 20-byte channel whose compressed stream is replaced.
Bytes blockWithStream(const Bytes& stream, uint32_t size = 20) {
  Bytes block;
  put<int32_t>(block, 1);
  put<uint32_t>(block, 1);
  put<uint32_t>(block, size);
  put<uint16_t>(block, 9);
  put<uint16_t>(block, 0);
  put<uint32_t>(block, 0x14);
  put<int32_t>(block, static_cast<int32_t>(stream.size()));
  block.insert(block.end(), stream.begin(), stream.end());
  put<uint32_t>(block, 0);
  return block;
}

Bytes deflated(size_t size) {
  Bytes raw(size, 'x');
  // compressBound gives room for the worst case; compress2 then stores the real length, to which
  // the buffer is cut. Without the cut the block would carry stray bytes after the stream.
  uLongf length = compressBound(size);
  Bytes out(length);
  compress2(out.data(), &length, raw.data(), size, Z_DEFAULT_COMPRESSION);
  out.resize(length);
  return out;
}

TEST(KlmeshVoxelBlock, BadBlocksFailWithTheirMessages) {
  struct Case {
    const char* what;
    Bytes block;
    std::string message;
  };
  Bytes corrupt = deflated(20);
  // Byte 3 lies behind the two-byte zlib header, so the damage is in the compressed data and not
  // in the header.
  corrupt[3] ^= 0xFF;
  Bytes cutChecksums = blockWithStream(deflated(20));
  // Leaves two of the checksum's four bytes. The payload itself is complete, yet the load must
  // fail.
  cutChecksums.resize(cutChecksums.size() - 2);
  Bytes wrongChecksum = blockWithStream(deflated(20));
  wrongChecksum.back() ^= 0x5A;
  Bytes negative;
  put<int32_t>(negative, -1);
  Bytes huge;
  put<int32_t>(huge, 0x7FFFFFFF);
  // The first two streams inflate to one byte less and one more than the 20 claimed. The last
  // claims 100000000 bytes for a stream of a few dozen, which must be refused from the sizes.
  const Case cases[] = {
      {"fewer bytes", blockWithStream(deflated(19)),
       "Error uncompressing mesh channel 9: 20 bytes expected, 19 uncompressed"},
      // One-call inflation stops at the buffer's end: zlib's buffer error.
      {"more bytes", blockWithStream(deflated(21)), "Error -5 uncompressing mesh channel 9"},
      {"corrupt stream", blockWithStream(corrupt), "uncompressing mesh channel 9"},
      {"empty stream", blockWithStream({}), "Compressed length 0 of mesh channel 9"},
      {"cut checksums", cutChecksums, "Error loading mesh voxel"},
      {"negative count", negative, "A voxel of -1 channels"},
      {"count beyond the file", huge, "A voxel of 2147483647 channels"},
      {"inflates far beyond its stream", blockWithStream(deflated(20), 100000000), "does not fit its"},
  };
  for (const Case& c : cases) {
    Bytes bytes = c.block;
    MeshVoxel voxel;
    const KUtils::ErrorCode error = loadBytes(voxel, bytes);
    EXPECT_NE(text(error).find("Error loading mesh voxel"), std::string::npos) << c.what;
    EXPECT_NE(text(error).find(c.message), std::string::npos) << c.what << ": " << text(error);
    // A failed load leaves no channels behind, not even those whose headers were read.
    EXPECT_TRUE(voxel.channels().empty()) << c.what;
  }
  MeshVoxel voxel;
  EXPECT_FALSE(loadBytes(voxel, wrongChecksum)) << "checksums are not compared";
}

// A voxel of `channels` saved and loaded again fails with `message`.
struct RefusedChannels {
  const char* what;
  std::vector<MeshChannel> channels;
  std::string message;
};

// Moves the channels out of the cases, so a list can be run once. Saving must succeed, as it is
// the loading that refuses the channels.
void expectRefused(std::vector<RefusedChannels>& cases) {
  for (RefusedChannels& c : cases) {
    MeshVoxel voxel;
    voxel.setChannels(std::move(c.channels));
    Bytes bytes = savedBytes(voxel);
    // Keeps the saved block below 1 MB, which shows that the large counts in the cases come out of
    // small files.
    ASSERT_LT(bytes.size(), size_t{1} << 20) << c.what;
    MeshVoxel loaded;
    const KUtils::ErrorCode error = loadBytes(loaded, bytes);
    EXPECT_NE(text(error).find(c.message), std::string::npos) << c.what << ": " << text(error);
    EXPECT_TRUE(loaded.channels().empty()) << c.what;
  }
}

TEST(KlmeshVoxelBlock, ChannelsTheReadersCannotTakeAreRefused) {
  using namespace KUtils::ChannelId;
  // Three vertices and one triangle, so the valid indices are 0 to 2; 3 is the first one too many.
  auto quad = [](std::vector<int32_t> triangles) {
    std::vector<MeshChannel> channels;
    channels.push_back(channelOfValues<float>(kVertices, 12, {0, 0, 0, 1, 0, 0, 1, 1, 0}, kTriangles, 1));
    channels.push_back(channelOfValues<int32_t>(kTriangles, 12, triangles, 0, 2));
    return channels;
  };
  std::vector<RefusedChannels> cases;
  cases.push_back({"vertex out of range", quad({0, 1, 3}), "names vertex 3 of 3"});
  cases.push_back({"negative vertex", quad({0, -1, 2}), "names vertex -1 of 3"});
  std::vector<MeshChannel> wide = quad({0, 1, 2});
  wide[0].release();
  // Six floats of 8-byte elements still make three vertices, so the indices are in range and the
  // element size alone is at fault.
  wide[0] = channelOfValues<float>(kVertices, 8, {0, 0, 1, 0, 1, 1}, kTriangles, 1);
  cases.push_back({"vertices of 8 bytes", wide, "Mesh channel 0 has elements of 8 bytes, not 12"});
  std::vector<MeshChannel> map = quad({0, 1, 2});
  // The map vertices use the geometry's triangles as their index channel. Index 2 is valid for the
  // three vertices but not for the two map vertices, so indices must be checked against each
  // channel they serve.
  map.push_back(channelOfValues<float>(kMapVertices, 12, {0, 0, 0, 1, 0, 0}, kTriangles, 1));
  cases.push_back({"map vertices the triangles overrun", map, "names vertex 2 of 2"});
  expectRefused(cases);
}

// Channels a small compressed block inflates far past what they serve: a
// normal or velocity channel longer than the corners of its index channel,
// hair points beyond what the strands count, and channels whose sum passes
// what a block of its size may hold, each refused by name before the
// payloads are inflated. A channel of an id no reader takes is passed over.
TEST(KlmeshVoxelBlock, InflatedChannelsAreHeldToWhatTheyServe) {
  using namespace KUtils::ChannelId;
  const auto quad = [] {
    std::vector<MeshChannel> channels;
    channels.push_back(channelOfValues<float>(kVertices, 12, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, kTriangles, 1));
    channels.push_back(channelOfValues<int32_t>(kTriangles, 12, {0, 1, 2, 0, 2, 3}, 0, 2));
    return channels;
  };
  // Zeros compress to very little, which keeps the block small although it inflates to 12 MB.
  const std::vector<float> million(3 * 1000000, 0.0f);
  std::vector<RefusedChannels> cases;
  std::vector<MeshChannel> normals = quad();
  normals.push_back(channelOfValues<float>(kNormals, 12, million, kNormalTriangles, 1));
  // The indices are all valid, so the count is the only reason to refuse: two triangles have six
  // corners and can use at most six normals, not a million.
  normals.push_back(channelOfValues<int32_t>(kNormalTriangles, 12, {0, 0, 0, 0, 0, 0}, 0, 2));
  cases.push_back({"normals", std::move(normals),
                   "Mesh channel 4 (normals) holds 1000000 elements, more than the 2 triangles of channel 5 can use"});
  std::vector<MeshChannel> velocities = quad();
  velocities.push_back(channelOfValues<float>(kVelocities, 12, million, kTriangles, 1));
  cases.push_back({"velocities", std::move(velocities),
                   "Mesh channel 7 (velocities) holds 1000000 elements, more than the 2 triangles of channel 1 can use"});
  std::vector<MeshChannel> loose;
  // 30 floats are 10 points, while the single strand accounts for 3.
  loose.push_back(channelOfValues<float>(kHairVertices, 12, std::vector<float>(30, 0.0f), kHairStrandCounts,
                                         MeshChannel::kVertexLike));
  loose.push_back(channelOfValues<int32_t>(kHairStrandCounts, 4, {3}, 0, MeshChannel::kStrandCounts));
  cases.push_back({"hair points past the strands", std::move(loose), "Mesh channel 14 (hair points) holds 10 elements, its strands 3"});
  // One strand of six million points: 72 MB of points from a block of 70 KB.
  constexpr int32_t kLongStrand = 6000000;
  std::vector<MeshChannel> strand;
  strand.push_back(channelOfValues<float>(kHairVertices, 12, std::vector<float>(3 * size_t{kLongStrand}, 0.0f),
                                          kHairStrandCounts, MeshChannel::kVertexLike));
  // The strand count matches the points, so the check above is passed and the limit on the sum has
  // to catch it: 72000000 bytes of points plus 4 of counts, rounded up to a step of 8, are
  // 72000008, above 64 MB.
  strand.push_back(channelOfValues<int32_t>(kHairStrandCounts, 4, {kLongStrand}, 0, MeshChannel::kStrandCounts));
  cases.push_back({"one long strand", std::move(strand),
                   "The voxel's channels inflate to 72000008 bytes (mesh channel 14, hair points, to 72000000), more "
                   "than the 67108864 a file of"});
  expectRefused(cases);

  // 48 MB of a channel no reader takes, beside the quad it does not stop.
  MeshVoxel voxel;
  std::vector<MeshChannel> unread = quad();
  unread.push_back(channelOfValues<float>(40000, 12, std::vector<float>(12000000, 0.0f)));
  voxel.setChannels(std::move(unread));
  Bytes bytes = savedBytes(voxel);
  MeshVoxel loaded;
  ASSERT_FALSE(loadBytes(loaded, bytes)) << text(loadBytes(loaded, bytes));
  ASSERT_NE(loaded.getChannel(kTriangles), nullptr);
  EXPECT_EQ(loaded.getChannel(kTriangles)->numElements, 2u);
  const MeshChannel* passed = loaded.getChannel(40000);
  // The channel may be left out or listed without data; both are fine as long as its payload takes
  // up no memory, which the footprint below 1 MB confirms.
  EXPECT_TRUE(!passed || !passed->data);
  EXPECT_LT(loaded.getMemoryFootprint(), uint64_t{1} << 20);
}

// A block with a preview level table of the given thresholds beside base
// and level-0/1 preview channels.
Bytes previewBlock(const std::vector<float>& thresholds, bool withVertices = true) {
  using namespace KUtils::ChannelId;
  MeshVoxel voxel;
  std::vector<MeshChannel> channels;
  std::vector<float> records;
  for (float t : thresholds) {
    records.push_back(t);
    records.insert(records.end(), 6, 0.0f);
  }
  channels.push_back(channelOfValues<float>(kPreviewLevels, 28, records));
  if (withVertices) channels.push_back(channelOfValues<float>(kVertices, 12, {1, 2, 3}, 0, 1));
  channels.push_back(channelOfValues<int32_t>(100, 4, {100}));
  channels.push_back(channelOfValues<int32_t>(101, 4, {101}));
  channels.push_back(channelOfValues<int32_t>(20, 4, {20}));
  voxel.setChannels(std::move(channels));
  return savedBytes(voxel);
}

TEST(KlmeshVoxelLoad, PreviewLevelFollowsTheSelectionValue) {
  struct Case {
    std::vector<float> thresholds;
    float value;
    bool withVertices;
    int32_t level;
    bool preview;
    std::vector<uint16_t> read;
  };
  // Below 1 the full voxel is read, level -1. From 1 on the thresholds decide: 1 does not pass 4,
  // so level 0; 5 does, so level 1; 50 passes both and stays at the last level. Without vertices
  // there is no full geometry to fall back on, so even 0.5 gives level 0.
  const Case cases[] = {
      {{4, 8}, 0.9f, true, -1, false, {0, 20, 100, 101}},
      {{4, 8}, 1.0f, true, 0, true, {20, 100}},
      {{4, 8}, 5.0f, true, 1, true, {20, 101}},
      {{4, 8}, 50.0f, true, 1, true, {20, 101}},
      {{4, 8}, 0.5f, false, 0, true, {20, 100}},
      // No records: no table is written, and the voxel loads as one
      // without preview levels (level -2), its base channels included.
      {{}, 0.0f, true, -2, false, {0, 20, 100, 101}},
  };
  for (const Case& c : cases) {
    Bytes bytes = previewBlock(c.thresholds, c.withVertices);
    MeshVoxel voxel;
    // Must be set before loading, which uses it to decide the channels to read.
    voxel.selectionValue = c.value;
    ASSERT_FALSE(loadBytes(voxel, bytes));
    EXPECT_EQ(voxel.previewLevel(), c.level) << c.value;
    EXPECT_EQ(voxel.usePreviewLevel(), c.preview) << c.value;
    EXPECT_EQ(voxel.previewLevelCount(), static_cast<int32_t>(c.thresholds.size()));
    std::vector<uint16_t> read;
    for (const MeshChannel& channel : voxel.channels()) {
      // Channels that were passed over may still be listed, so having data is what counts as read.
      // The level table is skipped because it is not part of the expected lists.
      if (channel.data && channel.id != KUtils::ChannelId::kPreviewLevels) read.push_back(channel.id);
    }
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, c.read) << c.value;
    // A voxel read at a preview level lacks the rest of its block: saving
    // it again is refused rather than writing a voxel that lost them.
    PMemStream out(4096);
    const KUtils::ErrorCode saved = voxel.save(out);
    EXPECT_EQ(static_cast<bool>(saved), c.preview) << c.value;
    if (c.preview) {
      EXPECT_NE(text(saved).find("Error writing mesh voxel"), std::string::npos) << text(saved);
    }
  }
}

TEST(KlmeshVoxelLoad, VelocitiesMoveVerticesByTheFrameFraction) {
  using namespace KUtils::ChannelId;
  // A vertex at x = 1 moving by 1 per frame stands at 1 + 0.5 x 1 = 1.5 half way; a fraction of
  // 1e-7 leaves it at 1 within float precision. The velocity has no y part, so y stays 2.
  for (const auto& [fraction, x] : {std::pair{0.5f, 1.5f}, std::pair{1e-7f, 1.0f}}) {
    MeshVoxel voxel;
    std::vector<MeshChannel> channels;
    channels.push_back(channelOfValues<float>(kVertices, 12, {1, 2, 3}, 1, 1));
    channels.push_back(channelOfValues<float>(kVelocities, 12, {1, 0, 0}, 1, 1));
    voxel.setChannels(std::move(channels));
    Bytes bytes = savedBytes(voxel);
    MeshVoxel loaded;
    ASSERT_FALSE(loadBytes(loaded, bytes, fraction));
    const auto* p = reinterpret_cast<const float*>(loaded.getChannel(kVertices)->data);
    EXPECT_FLOAT_EQ(p[0], x);
    EXPECT_FLOAT_EQ(p[1], 2.0f);
  }
}

TEST(KlmeshVoxelLoad, EmptyBlockIsFourBytes) {
  Bytes bytes;
  put<int32_t>(bytes, 0);
  MeshVoxel voxel;
  EXPECT_FALSE(loadBytes(voxel, bytes));
  EXPECT_TRUE(voxel.channels().empty());
  // 1568 bytes are the cost of a voxel without channels, the base to which the cache tests add 28
  // for a value voxel.
  EXPECT_EQ(voxel.getMemoryFootprint(), 1568u);
}

// Ties the hand-made bytes to a second reader, so that a mistake shared by this writer and loader
// would not go unnoticed. Its box and flag 1 come from the single table entry.
TEST(KlmeshFile, HandAssembledFileReadsInPython) {
  Bytes bytes = goldenFile();
  const std::string path = tempPath("golden.klmesh");
  writeFile(path, bytes);
  int code = 0;
  EXPECT_EQ(pythonSummary(path, &code),
            "frames 1\nframe 0 voxels 1\nvoxel 0 flags 0x1 box 0 0 0 1 1 1\n");
  EXPECT_EQ(code, 0);
  std::remove(path.c_str());
}

}  // namespace
