#pragma once
// A growable in-memory stream over a list of fixed-size blocks. Growing never
// copies earlier data: new blocks are linked at the end.

#include <memory>

#include "kutils/streams/pstream.h"

class PMemStream : public PStream {
 public:
  // `blockSize` bytes per block (at least 1).
  explicit PMemStream(int32_t blockSize);
  ~PMemStream() override;

  // Rewinds to the first byte; fails when already open. Close keeps the
  // data, so a filled stream can be opened again to read it back. Reading,
  // writing and seeking work open or not.
  KUtils::ErrorCode Open() override;
  KUtils::ErrorCode Close() override;
  KUtils::ErrorCode Flush() override;
  KUtils::ErrorCode Write(const void* data, int32_t size, int32_t& written) override;
  KUtils::ErrorCode WriteStr(const char* text) override;
  KUtils::ErrorCode Read(void* buffer, int32_t size, int32_t& read) override;
  KUtils::ErrorCode Seek(int64_t position) override;
  KUtils::ErrorCode SeekOff(int64_t distance) override;
  // `distance` is added to the size: going back takes a negative distance.
  KUtils::ErrorCode SeekEnd(int64_t distance) override;
  int64_t GetSize() const override { return m_size; }
  int64_t GetPosition() const override { return m_position; }
  int32_t IsEOF() const override { return m_size == m_position; }
  int32_t IsOpen() const override { return m_opened; }

 private:
  struct BlockNode {
    std::unique_ptr<uint8_t[]> block;
    std::unique_ptr<BlockNode> next;
  };

  std::unique_ptr<BlockNode> newNode() const;
  int64_t offsetInBlock() const { return m_position % m_blockSize; }
  // Whether moving `count` bytes on from the position enters a later block.
  bool crossesBlock(int64_t count) const {
    return (m_position + count) / m_blockSize > m_position / m_blockSize;
  }

  std::unique_ptr<BlockNode> m_first;
  int64_t m_size = 0;  // highest position written
  BlockNode* m_current = nullptr;
  int64_t m_position = 0;
  int32_t m_opened = 0;
  int64_t m_blockSize;
};
