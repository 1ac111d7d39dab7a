#include "kutils/streams/pvariable_buf_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kutils/storage/memory.h"
#include "stream_position.h"

using KUtils::ErrorCode;

namespace {

constexpr int64_t kMinBlockSize = 32;
constexpr float kMinGrowth = 1.25f;

}  // namespace

PVariableBufStream::PVariableBufStream(int64_t blockSize, float growth)
    : m_blockSize(std::max(blockSize, kMinBlockSize)),
      m_growth(growth == 0.0f || std::isnan(growth) ? 0.0f : std::max(growth, kMinGrowth)) {}

PVariableBufStream::~PVariableBufStream() { KUtils::Memory::release(m_data); }

ErrorCode PVariableBufStream::Open() {
  if (m_flags & kOpen) return ErrorCode("PVariableBufStream::Open", -1, "Stream already opened");
  m_flags |= kOpen;
  return {};
}

ErrorCode PVariableBufStream::Close() {
  m_flags &= ~kOpen;
  return {};
}

ErrorCode PVariableBufStream::Flush() { return {}; }

ErrorCode PVariableBufStream::Write(const void* data, int32_t size, int32_t& written) {
  written = 0;
  if (size <= 0 || !data) return {};
  const int64_t required = m_length + size + 1;
  if (!m_data || m_capacity < required) {
    ErrorCode err = reallocate(required);
    if (err) return err;
  }
  std::memcpy(m_data + m_length, data, static_cast<size_t>(size));
  m_length += size;
  written = size;
  return {};
}

ErrorCode PVariableBufStream::WriteStr(const char* text) {
  int32_t written = 0;
  return Write(text, text ? static_cast<int32_t>(std::strlen(text)) : 0, written);
}

ErrorCode PVariableBufStream::Read(void* buffer, int32_t size, int32_t& read) {
  read = 0;
  if (size <= 0 || !buffer) return {};
  const int64_t available = std::min<int64_t>(size, m_capacity - m_length);
  const int64_t count = std::min(available, m_length);
  if (count > 0) std::memcpy(buffer, m_data, static_cast<size_t>(count));
  read = static_cast<int32_t>(std::max<int64_t>(count, 0));
  return {};
}

ErrorCode PVariableBufStream::Seek(int64_t position) {
  if (position < 0 || position > m_capacity) {
    return ErrorCode("PVariableBufStream::Seek", -1, "Seek position = %lld, stream size = %lld",
                     static_cast<long long>(position), static_cast<long long>(m_capacity));
  }
  m_length = position;
  return {};
}

ErrorCode PVariableBufStream::SeekOff(int64_t distance) {
  return Seek(KUtils::StreamPosition::offset(m_length, distance));
}

ErrorCode PVariableBufStream::SeekEnd(int64_t distance) {
  return Seek(KUtils::StreamPosition::back(m_length, distance));
}

ErrorCode PVariableBufStream::reset() {
  KUtils::Memory::release(m_data);
  m_data = nullptr;
  m_capacity = 0;
  m_length = 0;
  m_flags = 0;
  return {};
}

ErrorCode PVariableBufStream::reallocate(int64_t required) {
  // Never below one block: a size of 0 would make the heap free the block.
  int64_t capacity = roundUp(std::max<int64_t>(required, 1));
  if (m_growth != 0.0f) {
    const auto grown = static_cast<int64_t>(static_cast<double>(m_capacity) * m_growth);
    if (grown > capacity) capacity = roundUp(grown);
  }
  void* block = KUtils::Memory::reallocate(m_data, capacity);
  if (!block) {
    return ErrorCode("PVariableBufStream::reallocate", -1, "Could not reallocate sufficient memory: %lld",
                     static_cast<long long>(capacity));
  }
  m_data = static_cast<uint8_t*>(block);
  m_capacity = capacity;
  return {};
}
