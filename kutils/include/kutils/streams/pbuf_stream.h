#pragma once
// A stream over one caller-visible buffer of fixed size: reads and writes
// stop at its end. The buffer is either the stream's own (allocateBuffer) or
// lent by the caller (setBuffer).

#include "kutils/streams/pstream.h"

class PBufStream : public PStream {
 public:
  PBufStream() = default;
  ~PBufStream() override;

  // Lends `size` bytes at `data` to the stream, which never frees them. The
  // position is kept.
  KUtils::ErrorCode setBuffer(void* data, int32_t size);
  // Gives the stream its own buffer of `size` uninitialised bytes and rewinds.
  KUtils::ErrorCode allocateBuffer(int32_t size);
  // The buffer, for owners that fill or read it directly; null until set.
  uint8_t* getBuffer() const { return m_data; }

  // Rewinds and counts opens; never fails. The stream works open or not.
  KUtils::ErrorCode Open() override;
  KUtils::ErrorCode Close() override;
  KUtils::ErrorCode Flush() override;
  // Copies what fits before the end of the buffer; never fails.
  KUtils::ErrorCode Write(const void* data, int32_t size, int32_t& written) override;
  KUtils::ErrorCode WriteStr(const char* text) override;
  KUtils::ErrorCode Read(void* buffer, int32_t size, int32_t& read) override;
  KUtils::ErrorCode Seek(int64_t position) override;
  KUtils::ErrorCode SeekOff(int64_t distance) override;
  // `distance` counts back from the end.
  KUtils::ErrorCode SeekEnd(int64_t distance) override;
  int64_t GetSize() const override { return m_size; }
  int64_t GetPosition() const override { return m_position; }
  int32_t IsEOF() const override { return GetPosition() >= m_size; }
  int32_t IsOpen() const override { return m_openCount; }

 private:
  void releaseOwned();

  int32_t m_openCount = 0;
  int64_t m_position = 0;
  uint8_t* m_data = nullptr;
  int64_t m_size = 0;
  int32_t m_owns = 1;
};
