#pragma once
// A write-only growable stream over one block of this deliverable's heap.
// Its owner writes into it, then takes the data pointer and the length
// (GetSize). The stream always keeps one spare byte after the data. It has no
// read position: the length is also the position.

#include "kutils/streams/pstream.h"

class PVariableBufStream : public PStream {
 public:
  // Allocation granule `blockSize` (at least 32) and growth factor `growth`:
  // 0 (or not a number) grows in whole blocks, any other value grows to at
  // least capacity x max(growth, 1.25).
  PVariableBufStream(int64_t blockSize, float growth);
  ~PVariableBufStream() override;

  // Only sets the open state (no rewind); fails when already open.
  KUtils::ErrorCode Open() override;
  KUtils::ErrorCode Close() override;
  KUtils::ErrorCode Flush() override;
  KUtils::ErrorCode Write(const void* data, int32_t size, int32_t& written) override;
  KUtils::ErrorCode WriteStr(const char* text) override;
  // Copies from the start of the block, never past the written length, and
  // does not move the position.
  KUtils::ErrorCode Read(void* buffer, int32_t size, int32_t& read) override;
  // Sets the length to `position` (anywhere up to the capacity).
  KUtils::ErrorCode Seek(int64_t position) override;
  KUtils::ErrorCode SeekOff(int64_t distance) override;
  // `distance` counts back from the end.
  KUtils::ErrorCode SeekEnd(int64_t distance) override;
  int64_t GetSize() const override { return m_length; }
  int64_t GetPosition() const override { return m_length; }
  // True when the length has reached the capacity.
  int32_t IsEOF() const override { return m_length == m_capacity; }
  int32_t IsOpen() const override { return m_flags & kOpen; }

  // Frees the block and returns to the constructed state (closed, empty).
  virtual KUtils::ErrorCode reset();
  // Resizes the block to hold at least `required` bytes, rounded up to the
  // block size and grown by the growth factor. On failure the old block stays.
  virtual KUtils::ErrorCode reallocate(int64_t required);

  const uint8_t* getData() const { return m_data; }

 private:
  static constexpr int32_t kOpen = 1;

  int64_t roundUp(int64_t bytes) const {
    return (bytes + m_blockSize - 1) / m_blockSize * m_blockSize;
  }

  uint8_t* m_data = nullptr;
  int64_t m_length = 0;
  int64_t m_capacity = 0;
  int64_t m_blockSize;
  float m_growth;
  int32_t m_flags = 0;
};
