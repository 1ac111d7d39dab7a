#include "payload_packer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "payload/binary_offset.h"
#include "payload/checksum_trailer.h"
#include "payload/payload_format.h"

namespace Packer {
namespace {

void append(Bytes& out, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

Bytes deflate(const uint8_t* data, size_t size) {
  uLongf length = compressBound(uLong(size));
  Bytes out(length);
  if (compress2(out.data(), &length, data, uLong(size), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(length);
  return out;
}

void writeText(uint8_t* field, int size, const std::string& text) {
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), size_t(size - 1)));
}

const Entry* findEntry(const Section& section, const std::string& alias) {
  for (auto it = section.entries.rbegin(); it != section.entries.rend(); ++it)
    if (it->alias == alias && it->duplicateOf.empty()) return &*it;
  return nullptr;
}

// The chain of entries; solid cabinets hold raw bytes, plain chains one
// zlib stream per entry.
Bytes buildChain(const Section& section, bool raw) {
  Bytes out;
  for (const Entry& e : section.entries) {
    Payload::EntryHeader h;
    Payload::writeU32(h.raw, Payload::kEntryTag);
    writeText(h.raw + Payload::kEntryAlias, Payload::kEntryAliasSize, e.alias);
    Bytes stored;
    if (!e.duplicateOf.empty()) {
      Payload::writeU32(h.raw + Payload::kEntryFlags, Payload::kDuplicateFlag);
      writeText(h.raw + Payload::kEntryTargetAlias, Payload::kEntryTargetAliasSize, e.duplicateOf);
      if (const Entry* target = findEntry(section, e.duplicateOf)) {
        md5Buffer(target->data.data(), int64_t(target->data.size()), h.raw + Payload::kEntryDigest);
      }
    } else {
      Payload::writeI64(h.raw + Payload::kEntryUncompressedSize, int64_t(e.data.size()));
      md5Buffer(e.data.data(), int64_t(e.data.size()), h.raw + Payload::kEntryDigest);
      // An empty file stores no data at all.
      if (!e.data.empty()) stored = raw ? e.data : deflate(e.data.data(), e.data.size());
    }
    Payload::writeI64(h.raw + Payload::kEntryStoredSize, int64_t(stored.size()));
    append(out, h.raw, sizeof h.raw);
    append(out, stored.data(), stored.size());
  }
  Payload::EntryHeader end;
  Payload::writeU32(end.raw, Payload::kEndTag);
  append(out, end.raw, sizeof end.raw);
  return out;
}

Bytes buildSolid(const Bytes& cabinet, int stripes, bool reverse) {
  const int64_t total = int64_t(cabinet.size());
  const int count = int(std::clamp<int64_t>(stripes, 1, std::min<int64_t>(Payload::kMaxStripes, total)));
  struct Range {
    int64_t offset, size;
    Bytes compressed;
  };
  std::vector<Range> ranges;
  for (int i = 0; i < count; ++i) {
    const int64_t begin = total * i / count;
    const int64_t end = total * (i + 1) / count;
    ranges.push_back({begin, end - begin, deflate(cabinet.data() + begin, size_t(end - begin))});
  }
  if (reverse) std::reverse(ranges.begin(), ranges.end());
  const int64_t headerSize = Payload::kSolidHeaderSize + int64_t(Payload::kStripeRecordSize) * count;
  Bytes out(size_t(headerSize), 0);
  std::memcpy(out.data(), Payload::kSolidTag, sizeof Payload::kSolidTag);
  Payload::writeU32(out.data() + 8, uint32_t(Payload::kSolidVersion));
  Payload::writeU32(out.data() + 12, Payload::kSolidMagic);
  Payload::writeU32(out.data() + 16, uint32_t(count));
  int64_t position = headerSize;
  for (int i = 0; i < count; ++i) {
    uint8_t* r = out.data() + Payload::kSolidHeaderSize + Payload::kStripeRecordSize * i;
    Payload::writeI64(r, ranges[size_t(i)].offset);
    Payload::writeI64(r + 8, ranges[size_t(i)].size);
    Payload::writeI64(r + 16, position);
    Payload::writeI64(r + 24, int64_t(ranges[size_t(i)].compressed.size()));
    position += int64_t(ranges[size_t(i)].compressed.size());
  }
  for (const Range& r : ranges) append(out, r.compressed.data(), r.compressed.size());
  return out;
}

int32_t countHint(const Section& s) { return int32_t(std::max<size_t>(1, s.entries.size())); }

}  // namespace

Bytes buildSection(const Section& section) {
  if (section.stripes <= 0) return buildChain(section, false);
  return buildSolid(buildChain(section, true), section.stripes, section.reverseStripes);
}

Bytes buildArchive(const Archive& archive, Layout* layout) {
  if (!archive.prebuilt.empty()) {
    if (layout) *layout = Layout{0, 0, -1, int64_t(archive.prebuilt.size())};
    return archive.prebuilt;
  }
  const Bytes first = archive.legacy ? Bytes() : buildSection(archive.first);
  const Bytes second = buildSection(archive.second);
  Payload::PayloadHeader header;
  Payload::writeU32(header.raw, Payload::kMagic1);
  Payload::writeU32(header.raw + 4, Payload::kMagic2);
  Payload::writeU32(header.raw + 8, Payload::kMagic3);
  Payload::writeI64(header.raw + Payload::kHeaderSecondLength, int64_t(second.size()));
  Payload::writeU32(header.raw + Payload::kHeaderSecondCount, uint32_t(countHint(archive.second)));
  if (!archive.legacy) {
    Payload::writeU32(header.raw + Payload::kHeaderFlags, Payload::kSectionedFlag);
    Payload::writeU32(header.raw + Payload::kHeaderFirstLength, uint32_t(first.size()));
    Payload::writeU32(header.raw + Payload::kHeaderFirstCount, uint32_t(countHint(archive.first)));
  }
  const int64_t installationsOffset = Payload::kPayloadHeaderSize + int64_t(first.size() + second.size());
  if (!archive.installations.empty())
    Payload::writeI64(header.raw + Payload::kHeaderInstallationsOffset, installationsOffset);

  Bytes out;
  append(out, header.raw, sizeof header.raw);
  append(out, first.data(), first.size());
  append(out, second.data(), second.size());
  if (!archive.installations.empty()) {
    Bytes blob;
    for (const Installation& inst : archive.installations) {
      const Bytes nested = buildArchive(inst.archive);
      uint8_t record[Payload::kInstallationRecordHeaderSize] = {};
      writeText(record + Payload::kRecordPath, Payload::kRecordPathSize, inst.relativePath);
      writeText(record + Payload::kRecordAlias, Payload::kRecordAliasSize, inst.alias);
      Payload::writeI64(record + Payload::kRecordDataLength, int64_t(nested.size()));
      append(blob, record, sizeof record);
      append(blob, nested.data(), nested.size());
    }
    uint8_t table[Payload::kInstallationsHeaderSize] = {};
    Payload::writeU32(table, uint32_t(archive.installations.size()));
    Payload::writeI64(table + Payload::kInstallationsBlobLength, int64_t(blob.size()));
    append(out, table, sizeof table);
    append(out, blob.data(), blob.size());
  }
  if (layout) {
    layout->firstSection = Payload::kPayloadHeaderSize;
    layout->secondSection = Payload::kPayloadHeaderSize + int64_t(first.size());
    layout->installations = archive.installations.empty() ? -1 : installationsOffset;
    layout->end = int64_t(out.size());
  }
  return out;
}

bool stampImage(Bytes& image, int64_t offset) {
  if (offset < 0 || offset > INT32_MAX) return false;
  // The pattern is put together at run time so that the packer's own image
  // holds it only in its field, never as a second constant.
  static volatile char first = '_';
  uint8_t field[kBinaryOffsetFieldSize];
  field[0] = uint8_t(first);
  std::memcpy(field + 1, "BINARYIMAGEOFFSET_", kBinaryOffsetFieldSize - 1);
  auto it = std::search(image.begin(), image.end(), field, field + kBinaryOffsetFieldSize);
  if (it == image.end()) return false;
  if (std::search(it + 1, image.end(), field, field + kBinaryOffsetFieldSize) != image.end()) return false;
  Payload::writeU32(&*it, uint32_t(offset));
  return true;
}

int64_t appendTrailer(Bytes& file, Trailer trailer, int64_t payloadOffset) {
  if (trailer == Trailer::None) return -1;
  const int64_t marker = int64_t(file.size());
  const char* text = trailer == Trailer::Md5Sum ? "MD5SUM: " : trailer == Trailer::V2 ? "v2sum: " : "v3sum: ";
  const int64_t start = trailer == Trailer::Md5Sum ? 0 : trailer == Trailer::V2 ? kV2ChecksumStart : payloadOffset;
  if (marker <= start) return -1;
  uint8_t digest[16];
  md5Buffer(file.data() + start, marker - start, digest);
  append(file, text, std::strlen(text));
  append(file, digest, sizeof digest);
  return marker;
}

bool buildInstaller(const Bytes& image, const Archive& archive, Trailer trailer, const Bytes& tail, Installer& out) {
  out = Installer();
  out.bytes = image;
  out.payloadOffset = int64_t(image.size());
  // The offset goes in before anything is hashed.
  if (!stampImage(out.bytes, out.payloadOffset)) return false;
  const Bytes payload = buildArchive(archive, &out.layout);
  append(out.bytes, payload.data(), payload.size());
  out.trailerStart = appendTrailer(out.bytes, trailer, out.payloadOffset);
  if (trailer != Trailer::None && out.trailerStart < 0) return false;
  append(out.bytes, tail.data(), tail.size());
  return true;
}

}  // namespace Packer
