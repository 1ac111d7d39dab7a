/*
 * Grows one byte vector through chained appenders, so a test can lay out a klimg file field by
 * field, damaged ones included. fileHeader() comes first, then tag() calls, each followed by its
 * payload, and closeWithIndex() last if an index is wanted. tag() keeps the offset and a copy of
 * the header for that index. The two free functions unpack and pack data with zlib.
 */
#pragma once
// Builds klimg bytes from the format's own tables, independently of the
// writer: little-endian fields, a 32-byte file header, 40-byte tag headers.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class KlimgBytes {
 public:
  KlimgBytes& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  KlimgBytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  KlimgBytes& u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  KlimgBytes& f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
  }
  KlimgBytes& raw(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
    return *this;
  }
  KlimgBytes& text(const std::string& s, bool terminated) {
    raw(s.data(), s.size());
    if (terminated) u8(0);
    return *this;
  }
  KlimgBytes& zeros(size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }

  // "PMKL", 1, 3, the index offset, flags, two zero words.
  KlimgBytes& fileHeader(uint64_t indexOffset, uint32_t flags) {
    return text("PMKL", false).u32(1).u32(3).u64(indexOffset).u32(flags).u32(0).u32(0);
  }
  // Records the offset for the index when `indexed`.
  KlimgBytes& tag(uint32_t type, uint32_t payload, std::vector<uint32_t> p, bool indexed = true) {
    // payload is the number of bytes the caller appends afterwards; it is not checked here. The
    // size field adds the header's own 40 bytes: 8 for type and size, 32 for the eight parameters.
    // Parameters left out become zero.
    p.resize(8, 0);
    if (indexed) {
      index.push_back(bytes.size());
      indexHeaders.emplace_back();
    }
    const size_t at = bytes.size();
    u32(type).u32(payload + 40);
    for (uint32_t v : p) u32(v);
    if (indexed) indexHeaders.back().assign(bytes.begin() + static_cast<long>(at), bytes.end());
    return *this;
  }
  // The 80-byte channel record.
  KlimgBytes& channelRecord(int32_t i, int32_t type, int32_t alias, uint32_t flags, const std::string& name) {
    u32(static_cast<uint32_t>(i)).u32(static_cast<uint32_t>(type)).u32(static_cast<uint32_t>(alias)).u32(flags);
    const std::string cut = name.substr(0, 63);
    text(cut, true);
    return zeros(64 - cut.size() - 1);
  }
  // The index tag listing every indexed tag, and its offset patched into the
  // file header.
  KlimgBytes& closeWithIndex() {
    const uint64_t at = bytes.size();
    const std::vector<size_t> listed = index;
    const std::vector<std::vector<uint8_t>> headers = indexHeaders;
    tag(263, static_cast<uint32_t>(listed.size() * 48), {static_cast<uint32_t>(listed.size())}, false);
    for (size_t i = 0; i < listed.size(); ++i) raw(headers[i].data(), 40).u64(listed[i]);
    // Bytes 12 to 19 hold the index offset, after the magic and two 32-bit words, so the file
    // header must start at byte 0. Each index entry is 40 header bytes plus an 8-byte offset,
    // hence the 48 above.
    for (int i = 0; i < 8; ++i) bytes[12 + i] = static_cast<uint8_t>(at >> (8 * i));
    return *this;
  }

  std::vector<uint8_t> bytes;
  std::vector<size_t> index;
  std::vector<std::vector<uint8_t>> indexHeaders;
};

inline std::vector<uint8_t> zlibInflate(const uint8_t* data, size_t size, size_t expected) {
  // The spare byte makes data that is one byte too long show up as a wrong size; anything longer
  // fails and gives an empty vector.
  std::vector<uint8_t> out(expected + 1);
  uLongf length = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &length, data, static_cast<uLong>(size)) != Z_OK) return {};
  out.resize(length);
  return out;
}

inline std::vector<uint8_t> zlibDeflate(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(data.size())));
  uLongf length = static_cast<uLongf>(out.size());
  compress(out.data(), &length, data.data(), static_cast<uLong>(data.size()));
  out.resize(length);
  return out;
}
