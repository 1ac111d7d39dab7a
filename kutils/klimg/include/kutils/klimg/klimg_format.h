#pragma once
// The klimg raw image file: a 32-byte file header, then tags of a 40-byte
// header and a payload each, little-endian and unpadded. A closed file ends
// with the tag index (263) whose offset the file header records.

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "klimg records are read and written in place");

namespace klimg {

inline constexpr char kMagic[4] = {'P', 'M', 'K', 'L'};
inline constexpr int32_t kFileHeaderSize = 32;
inline constexpr int32_t kTagHeaderSize = 40;
inline constexpr int32_t kChannelRecordSize = 80;
inline constexpr int32_t kIndexEntrySize = 48;
inline constexpr uint32_t kFlagCompressed = 1;

enum Tag : uint32_t {
  kResolution = 256,
  kTileInfo = 257,
  kChannel3F = 258,
  kChannel2F = 259,
  kChannel1F = 260,
  kChannel1I = 261,
  kChannelList = 262,
  kIndex = 263,
  kCamera = 264,
  kRenderRegion = 265,
  kPreview = 266,
  kSceneInfo = 267,
  kStampData = 268,
  kTextBlock = 269,
  kChannel4F = 270,
  kStampText = 271,
  kOverlayText = 272,
  kKeloSettings = 273,
  kColorCorrections = 274,
  kKeloInfo = 275,
  kKeloRTSettings = 276,
  kResumeData = 277,
  kFrameNumber = 278,
  kExtraAttributes = 279,
  kUncorrectedColor = 280,
  kLongNames = 281,
  kColorCorrectionsKFB2 = 282,
};

struct FileHeader {
  char magic[4];
  uint32_t one;
  uint32_t three;
  uint32_t indexOffsetLow;  // the 64-bit offset at byte 12, unaligned
  uint32_t indexOffsetHigh;
  uint32_t flags;
  uint32_t zero[2];

  uint64_t indexOffset() const { return (uint64_t{indexOffsetHigh} << 32) | indexOffsetLow; }
  bool hasMagic() const;
};
static_assert(sizeof(FileHeader) == kFileHeaderSize);

struct TagHeader {
  uint32_t type;
  uint32_t size;  // 40 + payload
  uint32_t p[8];  // p[0] is p1
};
static_assert(sizeof(TagHeader) == kTagHeaderSize);

struct TagIndexEntry {
  TagHeader header;
  uint64_t offset;  // of the tag's header
};
static_assert(sizeof(TagIndexEntry) == kIndexEntrySize);

struct ChannelRecord {
  int32_t index;
  int32_t dataType;
  int32_t alias;
  uint32_t flags;
  char name[64];
};
static_assert(sizeof(ChannelRecord) == kChannelRecordSize);

// Channel data types 1 to 6: the tag carrying them and the element size; 0
// for anything else.
uint32_t channelTag(int32_t dataType);
int32_t elementSize(int32_t dataType);
// The element size of a channel-data tag type (258 to 261, 270, 280); 0 else.
int32_t tagElementSize(uint32_t type);
// width x height of a block or preview from file fields; -1 when the count
// does not fit a 32-bit element count.
inline int64_t elementCount(uint32_t width, uint32_t height) {
  const uint64_t n = uint64_t{width} * height;
  return n > 0x7FFFFFFFu ? -1 : static_cast<int64_t>(n);
}
inline bool isChannelTag(uint32_t type) { return (type >= kChannel3F && type <= kChannel1I) || type == kChannel4F; }

}  // namespace klimg

// True when the named file opens and starts with a whole 32-byte header
// whose magic is "PMKL"; nothing else is checked.
bool isKLImgFile(const char* fileName);
