/*
 * Stands in for a file in tests, with the bytes in data and one position, pos, shared by reading
 * and writing. Read and Write move pos by what they really transferred, and the relative seeks go
 * through Seek(), so its counter and target list cover them too. Open and Close are counted but
 * leave data and pos alone, so a test that wants to reread the bytes has to move pos itself.
 * errorText() turns an error into text for assertions.
 */
#pragma once
// A stream over a byte vector that counts the calls it gets, so tests can
// tell what a stream in front of it asked for. Write and Read may be capped
// to model short transfers.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kutils/streams/pstream.h"

class VectorStream : public PStream {
 public:
  VectorStream() = default;
  explicit VectorStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}

  KUtils::ErrorCode Open() override {
    ++opens;
    return {};
  }
  KUtils::ErrorCode Close() override {
    ++closes;
    return closeError ? KUtils::ErrorCode("VectorStream::Close", -7, "close failed") : KUtils::ErrorCode{};
  }
  KUtils::ErrorCode Flush() override { return {}; }
  // A short write is no error: with writeCap 3, a request for 10 stores 3 bytes and sets written
  // to 3, while writeSizes keeps the 10. Bytes beyond the written range stay.
  KUtils::ErrorCode Write(const void* bytes, int32_t size, int32_t& written) override {
    ++writes;
    writeSizes.push_back(size);
    const auto n = static_cast<size_t>(std::min<int64_t>(size, writeCap));
    // After a seek past the end, resize() fills the gap with zeros.
    if (pos + n > data.size()) data.resize(pos + n);
    std::memcpy(data.data() + pos, bytes, n);
    pos += n;
    written = static_cast<int32_t>(n);
    return {};
  }
  KUtils::ErrorCode WriteStr(const char* text) override { return WriteBuffer(text, static_cast<int32_t>(std::strlen(text))); }
  KUtils::ErrorCode Read(void* buffer, int32_t size, int32_t& read) override {
    ++reads;
    // pos may lie past the end; clamping it keeps the unsigned subtraction from wrapping. With pos
    // 12 and 10 bytes the result is 0.
    const size_t n = std::min<size_t>({static_cast<size_t>(size), data.size() - std::min(pos, data.size()), readCap});
    if (n) std::memcpy(buffer, data.data() + pos, n);
    pos += n;
    read = static_cast<int32_t>(n);
    return {};
  }
  KUtils::ErrorCode Seek(int64_t position) override {
    ++seeks;
    seekTargets.push_back(position);
    pos = static_cast<size_t>(position);
    return {};
  }
  KUtils::ErrorCode SeekOff(int64_t distance) override { return Seek(static_cast<int64_t>(pos) + distance); }
  // The distance counts backwards: with 10 bytes, SeekEnd(2) goes to 8.
  KUtils::ErrorCode SeekEnd(int64_t distance) override { return Seek(static_cast<int64_t>(data.size()) - distance); }
  KUtils::ErrorCode Truncate() override {
    data.resize(std::min(pos, data.size()));
    return {};
  }
  int64_t GetSize() const override { return static_cast<int64_t>(data.size()); }
  int64_t GetPosition() const override { return static_cast<int64_t>(pos); }
  int32_t IsEOF() const override { return pos >= data.size() ? 1 : 0; }
  int32_t IsOpen() const override { return 1; }

  std::string text() const { return std::string(data.begin(), data.end()); }

  std::vector<uint8_t> data;
  size_t pos = 0;
  int64_t writeCap = INT64_MAX;
  size_t readCap = SIZE_MAX;
  bool closeError = false;
  int opens = 0, closes = 0, writes = 0, reads = 0, seeks = 0;
  std::vector<int32_t> writeSizes;
  std::vector<int64_t> seekTargets;
};

// No error and an error without text both give an empty string.
inline std::string errorText(const KUtils::ErrorCode& err) {
  if (!err) return "";
  const KUtils::CharString text = err.toString();
  return text.ptr() ? text.ptr() : "";
}
