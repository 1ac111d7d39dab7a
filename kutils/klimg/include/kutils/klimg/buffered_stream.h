#pragma once
// A stream in front of another stream (its target, not owned) that turns
// many small reads or writes into few large ones. Read mode loads the target
// in blocks of the buffer size at multiples of that size; write mode gathers
// bytes and hands them on when the buffer is full, on Flush, Close, a seek
// outside the buffered bytes and destruction. One thread at a time.

#include <cstdint>
#include <memory>

#include "kutils/streams/pstream.h"

class PBufferedStream : public PStream {
 public:
  enum Mode : int32_t { kRead = 0, kWrite = 1 };

  PBufferedStream() = default;
  PBufferedStream(int32_t mode, PStream* target, uint32_t bufferSize);
  // Pending bytes are flushed; a failure is lost (call Close or Flush first).
  ~PBufferedStream() override;

  // Rebinds; bytes pending from an earlier binding are dropped.
  void init(int32_t mode, PStream* target, uint32_t bufferSize);

  KUtils::ErrorCode Open() override;
  KUtils::ErrorCode Close() override;
  KUtils::ErrorCode Flush() override;
  KUtils::ErrorCode Write(const void* data, int32_t size, int32_t& written) override;
  KUtils::ErrorCode WriteStr(const char* text) override;
  KUtils::ErrorCode Read(void* buffer, int32_t size, int32_t& read) override;
  KUtils::ErrorCode Seek(int64_t position) override;
  KUtils::ErrorCode SeekOff(int64_t distance) override;
  KUtils::ErrorCode SeekEnd(int64_t distance) override;
  int64_t GetSize() const override;
  int64_t GetPosition() const override { return static_cast<int64_t>(base_ + pos_); }
  int32_t IsEOF() const override;
  int32_t IsOpen() const override { return target_ ? target_->IsOpen() : 0; }

 private:
  KUtils::ErrorCode flushBuffer();
  KUtils::ErrorCode prepareBuffer();
  // Runs the target's step after a flush; the target's error carries the
  // flush error as its innermost cause.
  static KUtils::ErrorCode chain(KUtils::ErrorCode flushError, KUtils::ErrorCode targetError);

  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t bufferSize_ = 0;
  PStream* target_ = nullptr;
  uint64_t base_ = 0;
  uint32_t pos_ = 0;
  uint32_t valid_ = 0;
  bool loaded_ = false;
  bool atEnd_ = false;
  bool dirty_ = false;
  int32_t mode_ = kRead;
};
