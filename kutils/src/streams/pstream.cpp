// The generic operations of PStream, written once in terms of Read and Write.
#include "kutils/streams/pstream.h"

#include <algorithm>
#include <cstring>
#include <new>

using KUtils::ErrorCode;

namespace {

constexpr int32_t kPascalLengthBytes = 2;
constexpr int32_t kCharStringLengthBytes = 4;

// Reads the 2-byte length of a 16-bit-length string.
ErrorCode readPascalLength(PStream& stream, const char* where, uint16_t& length, int32_t& read) {
  uint8_t bytes[kPascalLengthBytes] = {};
  ErrorCode err = stream.Read(bytes, kPascalLengthBytes, read);
  if (err) return err;
  if (read != kPascalLengthBytes) {
    return ErrorCode(where, -1, "expected %llu bytes, got %i",
                     static_cast<unsigned long long>(kPascalLengthBytes), read);
  }
  length = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return {};
}

}  // namespace

PStream::~PStream() = default;

ErrorCode PStream::WriteBuffer(const void* data, int32_t size) {
  int32_t written = 0;
  ErrorCode err = Write(data, size, written);
  if (err) return err;
  if (written < size) {
    return ErrorCode("PStream::WriteBuffer", -1, "%i of %i bytes written", written, size);
  }
  return {};
}

ErrorCode PStream::WritePascalStr(const char* text, uint16_t length, int32_t& written) {
  const uint8_t bytes[kPascalLengthBytes] = {static_cast<uint8_t>(length & 0xFF),
                                             static_cast<uint8_t>(length >> 8)};
  ErrorCode err = Write(bytes, kPascalLengthBytes, written);
  if (err) return err;
  if (written != kPascalLengthBytes) {
    return ErrorCode("PStream::WritePascalStr", -1, "%i of %llu bytes written", written,
                     static_cast<unsigned long long>(kPascalLengthBytes));
  }
  if (length == 0) return {};
  int32_t body = 0;
  err = Write(text, length, body);
  written = body + kPascalLengthBytes;
  return err;
}

ErrorCode PStream::ReadBuffer(void* buffer, int32_t size) {
  int32_t read = 0;
  ErrorCode err = Read(buffer, size, read);
  if (err) return err;
  if (read != size) {
    return ErrorCode("PStream::ReadBuffer", -1, "Expected %i bytes, got %i", size, read);
  }
  return {};
}

ErrorCode PStream::ReadPascalStr(char* buffer, uint16_t& length, int32_t& read) {
  length = 0;
  uint16_t stored = 0;
  ErrorCode err = readPascalLength(*this, "PStream::ReadPascalStr", stored, read);
  if (err || stored == 0) return err;
  err = ReadBuffer(buffer, stored);
  read = kPascalLengthBytes + stored;
  length = stored;
  return err;
}

ErrorCode PStream::ReadPascalStr1(char* buffer, uint16_t& capacityInLengthOut, int32_t& read) {
  uint16_t stored = 0;
  ErrorCode err = readPascalLength(*this, "PStream::ReadPascalStr1", stored, read);
  if (err || stored == 0) return err;
  // One byte of the buffer is kept for the terminator.
  if (static_cast<int32_t>(stored) > static_cast<int32_t>(capacityInLengthOut) - 1) {
    return ErrorCode("PStream::ReadPascalStr1", -1, "Buffer length = %i too short for %i characters",
                     static_cast<int>(capacityInLengthOut), static_cast<int>(stored));
  }
  err = ReadBuffer(buffer, stored);
  buffer[stored] = '\0';
  read = kPascalLengthBytes + stored;
  capacityInLengthOut = stored;
  return err;
}

ErrorCode PStream::WriteCharString(const KUtils::CharString& text) {
  const int32_t length = text.length();
  const uint8_t bytes[kCharStringLengthBytes] = {
      static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>((length >> 8) & 0xFF),
      static_cast<uint8_t>((length >> 16) & 0xFF), static_cast<uint8_t>((length >> 24) & 0xFF)};
  ErrorCode err = WriteBuffer(bytes, kCharStringLengthBytes);
  if (err || length == 0) return err;
  return WriteBuffer(text.ptr(), length);
}

ErrorCode PStream::ReadCharString(KUtils::CharString& text) {
  uint8_t bytes[kCharStringLengthBytes] = {};
  ErrorCode err = ReadBuffer(bytes, kCharStringLengthBytes);
  if (err) return err;
  const int32_t length = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) |
                                              (static_cast<uint32_t>(bytes[1]) << 8) |
                                              (static_cast<uint32_t>(bytes[2]) << 16) |
                                              (static_cast<uint32_t>(bytes[3]) << 24));
  if (length <= 0) {
    text.clear();
    return {};
  }
  // The length comes from the data: never believe more than the stream holds
  // when it knows its size, and otherwise let the text grow only as bytes
  // arrive, so a forged length cannot claim gigabytes up front.
  const int64_t size = GetSize();
  const int64_t position = GetPosition();
  if (size >= 0 && position >= 0 && length > size - position) {
    return ErrorCode("PStream::ReadCharString", -1, "stored length %i exceeds the %lld bytes left", length,
                     static_cast<long long>(size - position));
  }
  constexpr int32_t kPiece = 1 << 20;
  try {
    text.clear();
    int32_t total = 0;
    while (total < length) {
      const int32_t piece = std::min(kPiece, length - total);
      // Characters beyond the old text start as spaces, so a short read
      // leaves the received bytes followed by spaces.
      text.setLength(total + piece, ' ');
      int32_t read = 0;
      err = Read(text.detach() + total, piece, read);
      if (err) return err;
      total += read;
      if (read != piece) {
        return ErrorCode("PStream::ReadCharString", -1, "expected %i bytes, got %i", length, total);
      }
    }
  } catch (const std::bad_alloc&) {
    return ErrorCode("PStream::ReadCharString", 4, "out of memory for a text of %i bytes", length);
  }
  return {};
}

ErrorCode PStream::Truncate() { return ErrorCode("PStream::Truncate", -1, "Not implemented"); }

PStreamCloseGuard::~PStreamCloseGuard() {
  if (m_stream) m_stream->Close();
}
