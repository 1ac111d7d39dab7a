#pragma once
// The binary stream interface of the utility library. File formats all over
// the suite read and write through it, and other components derive their own
// streams from it.
//
// Every operation that can fail returns a KUtils::ErrorCode (null is
// success). Sizes of single reads and writes are 32-bit, positions and
// sizes of whole streams 64-bit. Integers written by the generic operations
// are little-endian. A stream carries no lock: one thread uses it at a time.

#include <cstdint>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"

// The order of the virtual operations is shared by every deliverable that
// hands streams to another one: never reorder, insert or remove one.
class PStream {
 public:
  PStream() = default;
  PStream(const PStream&) = delete;
  PStream& operator=(const PStream&) = delete;
  virtual ~PStream();

  virtual KUtils::ErrorCode Open() = 0;
  virtual KUtils::ErrorCode Close() = 0;
  virtual KUtils::ErrorCode Flush() = 0;
  virtual KUtils::ErrorCode Write(const void* data, int32_t size, int32_t& written) = 0;
  // Writes the text without its terminating NUL.
  virtual KUtils::ErrorCode WriteStr(const char* text) = 0;
  // A 16-bit little-endian length, then the text without terminator.
  virtual KUtils::ErrorCode WritePascalStr(const char* text, uint16_t length, int32_t& written);
  virtual KUtils::ErrorCode Read(void* buffer, int32_t size, int32_t& read) = 0;
  // Reads exactly `size` bytes; fewer is an error.
  virtual KUtils::ErrorCode ReadBuffer(void* buffer, int32_t size);
  // Reads a 16-bit-length string into `buffer` without terminating it. The
  // buffer must hold the stored length (up to 65535 bytes): use
  // ReadPascalStr1 wherever the input is not trusted.
  virtual KUtils::ErrorCode ReadPascalStr(char* buffer, uint16_t& length, int32_t& read);
  // Reads a 16-bit-length string into a buffer of `capacityInLengthOut`
  // bytes and terminates it; on success the length is stored back.
  virtual KUtils::ErrorCode ReadPascalStr1(char* buffer, uint16_t& capacityInLengthOut, int32_t& read);
  // A 32-bit little-endian length, then the text without terminator.
  virtual KUtils::ErrorCode WriteCharString(const KUtils::CharString& text);
  virtual KUtils::ErrorCode ReadCharString(KUtils::CharString& text);
  virtual KUtils::ErrorCode Seek(int64_t position) = 0;
  virtual KUtils::ErrorCode SeekOff(int64_t distance) = 0;
  // The sign of `distance` is the stream class's own convention.
  virtual KUtils::ErrorCode SeekEnd(int64_t distance) = 0;
  virtual int64_t GetSize() const = 0;
  virtual KUtils::ErrorCode Truncate();
  virtual int64_t GetPosition() const = 0;
  virtual int32_t IsEOF() const = 0;
  virtual int32_t IsOpen() const = 0;

  // Write, where writing fewer bytes than asked is an error.
  KUtils::ErrorCode WriteBuffer(const void* data, int32_t size);
};

// Closes a stream when the scope ends (the error of Close is dropped).
class PStreamCloseGuard {
 public:
  explicit PStreamCloseGuard(PStream* stream) noexcept : m_stream(stream) {}
  PStreamCloseGuard(const PStreamCloseGuard&) = delete;
  PStreamCloseGuard& operator=(const PStreamCloseGuard&) = delete;
  ~PStreamCloseGuard();

 private:
  PStream* m_stream;
};
