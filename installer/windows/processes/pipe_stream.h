#pragma once
// A stream over one anonymous pipe. Both ends are close-on-exec: a child
// gets its end through the process's file actions, never by inheritance.
// Reads of a non-blocking stream give 0 bytes when the pipe is empty.

#include <cstdint>

#include "kutils/streams/pstream.h"

namespace KUtils {

class PipeStream : public PStream {
 public:
  static constexpr uint32_t kWrite = 1;        // own end is the write end
  static constexpr uint32_t kNonBlocking = 2;  // own end does not block
  static constexpr int kInvalid = -1;

  PipeStream() = default;
  PipeStream(const PipeStream&) = delete;
  PipeStream& operator=(const PipeStream&) = delete;
  ~PipeStream() override;

  ErrorCode open(uint32_t mode);
  // Closes `fd` when valid and sets it invalid.
  static ErrorCode closeHandle(int& fd);

  ErrorCode Open() override { return open(0); }
  ErrorCode Close() override;
  ErrorCode Flush() override;
  ErrorCode Write(const void* data, int32_t size, int32_t& written) override;
  ErrorCode WriteStr(const char* text) override;
  ErrorCode Read(void* buffer, int32_t size, int32_t& read) override;
  ErrorCode Seek(int64_t position) override;
  ErrorCode SeekOff(int64_t distance) override;
  ErrorCode SeekEnd(int64_t distance) override;
  int64_t GetSize() const override { return 0; }
  int64_t GetPosition() const override { return 0; }
  int32_t IsEOF() const override { return IsOpen() ? 0 : 1; }
  int32_t IsOpen() const override { return ((m_mode & kWrite) ? m_writeEnd : m_readEnd) != kInvalid ? 1 : 0; }

  uint32_t mode() const { return m_mode; }
  int readEnd() const { return m_readEnd; }
  int writeEnd() const { return m_writeEnd; }
  // The child's end: the one this stream does not use.
  int childEnd() const { return (m_mode & kWrite) ? m_readEnd : m_writeEnd; }
  // Closes the child's end (after the child has its own copy).
  ErrorCode closeChildEnd() { return closeHandle((m_mode & kWrite) ? m_readEnd : m_writeEnd); }

 private:
  uint32_t m_mode = 0;
  int m_readEnd = kInvalid;
  int m_writeEnd = kInvalid;
};

}  // namespace KUtils
