#pragma once
// Byte layout of the payload archive appended to the installer: the payload
// header, entry headers, the solid container, the installations table. All
// integers are little-endian; records are kept as raw bytes and read through
// accessors, so a copy of a record is exactly the bytes of the file.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace Payload {

inline constexpr uint32_t kMagic1 = 0x321f72abu;
inline constexpr uint32_t kMagic2 = 0x489eb1adu;
inline constexpr uint32_t kMagic3 = 0x6bdaf312u;

inline constexpr uint32_t kEntryTag = 0x63280020u;
inline constexpr uint32_t kEndTag = 0x63280013u;
inline constexpr uint32_t kDuplicateFlag = 0x2u;

inline constexpr int kPayloadHeaderSize = 72;
inline constexpr int kEntryHeaderSize = 616;
inline constexpr int kInstallationsHeaderSize = 44;
inline constexpr int kInstallationRecordHeaderSize = 568;

inline constexpr char kSolidTag[8] = {'S', 'o', 'l', 'i', 'd', 'H', 'D', '\0'};
inline constexpr int32_t kSolidVersion = 100;
inline constexpr uint32_t kSolidMagic = 0x20121111u;
inline constexpr int kSolidHeaderSize = 20;
inline constexpr int kStripeRecordSize = 32;
inline constexpr int kMaxStripes = 256;

// The largest ratio by which zlib's deflate format can expand data, with a
// little room for the stream framing of tiny inputs. Sizes declared beyond
// it cannot be genuine and are refused before anything is allocated.
inline constexpr int64_t kMaxInflateRatio = 1032;
inline constexpr int64_t kInflateSlack = 64;
inline constexpr int64_t maxInflatedSize(int64_t compressed) {
  return compressed <= 0 ? kInflateSlack : compressed * kMaxInflateRatio + kInflateSlack;
}

// Entry header field offsets and sizes.
inline constexpr int kEntryUncompressedSize = 4;
inline constexpr int kEntryStoredSize = 12;
inline constexpr int kEntryFlags = 20;
inline constexpr int kEntryDigest = 24;
inline constexpr int kEntryTargetAlias = 40;
inline constexpr int kEntryTargetAliasSize = 300;
inline constexpr int kEntryAlias = 340;
inline constexpr int kEntryAliasSize = 276;

// Payload header field offsets.
inline constexpr int kHeaderSecondLength = 20;
inline constexpr int kHeaderSecondCount = 28;
inline constexpr int kHeaderFlags = 32;
inline constexpr int kHeaderFirstLength = 40;
inline constexpr int kHeaderFirstCount = 44;
inline constexpr int kHeaderInstallationsOffset = 48;
inline constexpr uint32_t kSectionedFlag = 0x1u;

// Installations header and record fields.
inline constexpr int kInstallationsCount = 0;
inline constexpr int kInstallationsBlobLength = 4;
inline constexpr int kRecordPath = 0;
inline constexpr int kRecordPathSize = 300;
inline constexpr int kRecordAlias = 300;
inline constexpr int kRecordAliasSize = 260;
inline constexpr int kRecordDataLength = 560;

inline uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t readI32(const uint8_t* p) { return int32_t(readU32(p)); }
inline int64_t readI64(const uint8_t* p) { return int64_t(uint64_t(readU32(p)) | uint64_t(readU32(p + 4)) << 32); }
inline void writeU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void writeI64(uint8_t* p, int64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(uint64_t(v) >> (8 * i));
}

// A NUL-terminated text inside a fixed field; a field without a NUL ends at
// the field's end.
inline std::string_view fieldText(const uint8_t* field, int size) {
  const char* text = reinterpret_cast<const char*>(field);
  return std::string_view(text, strnlen(text, size_t(size)));
}

struct PayloadHeader {
  uint8_t raw[kPayloadHeaderSize] = {};
  bool magicValid() const {
    return readU32(raw) == kMagic1 && readU32(raw + 4) == kMagic2 && readU32(raw + 8) == kMagic3;
  }
  int64_t secondLength() const { return readI64(raw + kHeaderSecondLength); }
  int32_t secondCount() const { return readI32(raw + kHeaderSecondCount); }
  uint32_t flags() const { return readU32(raw + kHeaderFlags); }
  bool sectioned() const { return (flags() & kSectionedFlag) != 0; }
  int32_t firstLength() const { return readI32(raw + kHeaderFirstLength); }
  int32_t firstCount() const { return readI32(raw + kHeaderFirstCount); }
  int64_t installationsOffset() const { return readI64(raw + kHeaderInstallationsOffset); }
};

struct EntryHeader {
  uint8_t raw[kEntryHeaderSize] = {};
  uint32_t tag() const { return readU32(raw); }
  int64_t uncompressedSize() const { return readI64(raw + kEntryUncompressedSize); }
  int64_t storedSize() const { return readI64(raw + kEntryStoredSize); }
  uint32_t flags() const { return readU32(raw + kEntryFlags); }
  bool duplicate() const { return (flags() & kDuplicateFlag) != 0; }
  const uint8_t* digest() const { return raw + kEntryDigest; }
  std::string_view targetAlias() const { return fieldText(raw + kEntryTargetAlias, kEntryTargetAliasSize); }
  std::string_view alias() const { return fieldText(raw + kEntryAlias, kEntryAliasSize); }
};

struct InstallationsHeader {
  uint8_t raw[kInstallationsHeaderSize] = {};
  int32_t count() const { return readI32(raw + kInstallationsCount); }
  int64_t blobLength() const { return readI64(raw + kInstallationsBlobLength); }
};

// One embedded installation: the offset of its data within the
// installations blob and a copy of its record header.
struct InstallationRecord {
  int64_t dataOffset = 0;
  uint8_t header[kInstallationRecordHeaderSize] = {};
  std::string_view relativePath() const { return fieldText(header + kRecordPath, kRecordPathSize); }
  std::string_view alias() const { return fieldText(header + kRecordAlias, kRecordAliasSize); }
  int64_t dataLength() const { return readI64(header + kRecordDataLength); }
};

}  // namespace Payload
