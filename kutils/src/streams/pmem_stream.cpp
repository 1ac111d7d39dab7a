#include "kutils/streams/pmem_stream.h"

#include <algorithm>
#include <cstring>

#include "stream_position.h"

using KUtils::ErrorCode;

PMemStream::PMemStream(int32_t blockSize) : m_blockSize(std::max(blockSize, 1)) {}

PMemStream::~PMemStream() {
  // Unlinks node by node: a recursive teardown of a long list could exhaust
  // the stack.
  while (m_first) m_first = std::move(m_first->next);
}

std::unique_ptr<PMemStream::BlockNode> PMemStream::newNode() const {
  auto node = std::make_unique<BlockNode>();
  node->block = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(m_blockSize));
  return node;
}

ErrorCode PMemStream::Open() {
  if (m_opened) return ErrorCode("PMemStream::Open", -1, "Stream already opened");
  m_current = m_first.get();
  m_position = 0;
  m_opened = 1;
  return {};
}

ErrorCode PMemStream::Close() {
  m_opened = 0;
  return {};
}

ErrorCode PMemStream::Flush() { return {}; }

ErrorCode PMemStream::Write(const void* data, int32_t size, int32_t& written) {
  written = 0;
  if (size <= 0) return {};
  if (!m_first) {
    m_first = newNode();
    m_current = m_first.get();
  }
  const auto* source = static_cast<const uint8_t*>(data);
  int64_t remaining = size;
  while (remaining > 0) {
    const int64_t chunk = std::min(remaining, m_blockSize - offsetInBlock());
    std::memcpy(m_current->block.get() + offsetInBlock(), source, static_cast<size_t>(chunk));
    // A write ending exactly on a block boundary already links the next
    // block, so a later seek to the end always finds its block.
    if (crossesBlock(chunk)) {
      if (!m_current->next) m_current->next = newNode();
      m_current = m_current->next.get();
    }
    m_position += chunk;
    m_size = std::max(m_size, m_position);
    source += chunk;
    remaining -= chunk;
    written += static_cast<int32_t>(chunk);
  }
  return {};
}

ErrorCode PMemStream::WriteStr(const char* text) {
  int32_t written = 0;
  return Write(text, text ? static_cast<int32_t>(std::strlen(text)) : 0, written);
}

ErrorCode PMemStream::Read(void* buffer, int32_t size, int32_t& read) {
  read = 0;
  if (size == 0) return {};
  if (size < 0) return ErrorCode("PMemStream::Read", -1, "Invalid read size (%d)", size);
  auto* target = static_cast<uint8_t*>(buffer);
  int64_t remaining = std::min<int64_t>(size, m_size - m_position);
  while (remaining > 0) {
    if (!m_current) return ErrorCode("PMemStream::Read", -1, "Block not found (internal error)");
    const int64_t chunk = std::min(remaining, m_blockSize - offsetInBlock());
    std::memcpy(target, m_current->block.get() + offsetInBlock(), static_cast<size_t>(chunk));
    if (crossesBlock(chunk)) m_current = m_current->next.get();
    m_position += chunk;
    target += chunk;
    remaining -= chunk;
    read += static_cast<int32_t>(chunk);
  }
  return {};
}

ErrorCode PMemStream::Seek(int64_t position) {
  if (position < 0 || position > m_size) {
    return ErrorCode("PMemStream::Seek", -1, "Seek position = %lld, stream size = %llu",
                     static_cast<long long>(position), static_cast<unsigned long long>(m_size));
  }
  m_position = position;
  BlockNode* node = m_first.get();
  for (int64_t steps = position / m_blockSize; steps > 0; --steps) {
    if (!node) break;
    node = node->next.get();
  }
  m_current = node;
  if (!node && m_first) return ErrorCode("PMemStream::Seek", -2, "Block not found (internal error)");
  return {};
}

ErrorCode PMemStream::SeekOff(int64_t distance) {
  return Seek(KUtils::StreamPosition::offset(m_position, distance));
}

ErrorCode PMemStream::SeekEnd(int64_t distance) {
  return Seek(KUtils::StreamPosition::offset(m_size, distance));
}
