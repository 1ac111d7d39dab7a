#include "kutils/streams/pbuf_stream.h"

#include <algorithm>
#include <cstring>

#include "stream_position.h"

using KUtils::ErrorCode;

PBufStream::~PBufStream() { releaseOwned(); }

void PBufStream::releaseOwned() {
  if (m_owns) delete[] m_data;
  m_data = nullptr;
}

ErrorCode PBufStream::setBuffer(void* data, int32_t size) {
  releaseOwned();
  m_data = static_cast<uint8_t*>(data);
  m_size = std::max(size, 0);
  m_owns = 0;
  return {};
}

ErrorCode PBufStream::allocateBuffer(int32_t size) {
  releaseOwned();
  m_size = std::max(size, 0);
  m_data = new uint8_t[static_cast<size_t>(m_size)];
  m_owns = 1;
  m_position = 0;
  return {};
}

ErrorCode PBufStream::Open() {
  m_position = 0;
  ++m_openCount;
  return {};
}

ErrorCode PBufStream::Close() {
  --m_openCount;
  return {};
}

ErrorCode PBufStream::Flush() { return {}; }

ErrorCode PBufStream::Write(const void* data, int32_t size, int32_t& written) {
  const int64_t count = std::min<int64_t>(size, m_size - m_position);
  written = 0;
  if (count > 0) {
    std::memcpy(m_data + m_position, data, static_cast<size_t>(count));
    m_position += count;
    written = static_cast<int32_t>(count);
  }
  return {};
}

ErrorCode PBufStream::WriteStr(const char* text) {
  return WriteBuffer(text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}

ErrorCode PBufStream::Read(void* buffer, int32_t size, int32_t& read) {
  read = 0;
  if (IsEOF()) return {};
  if (size < 0) return ErrorCode("PBufStream::Read", -1, "Invalid read size (%d)", size);
  const int64_t count = std::min<int64_t>(size, m_size - m_position);
  std::memcpy(buffer, m_data + m_position, static_cast<size_t>(count));
  m_position += count;
  read = static_cast<int32_t>(count);
  return {};
}

ErrorCode PBufStream::Seek(int64_t position) {
  if (position < 0 || position > m_size) {
    return ErrorCode("PBufStream::Seek", -1, "Seek position=%lld, buffer size=%lld",
                     static_cast<long long>(position), static_cast<long long>(m_size));
  }
  m_position = position;
  return {};
}

ErrorCode PBufStream::SeekOff(int64_t distance) {
  return Seek(KUtils::StreamPosition::offset(m_position, distance));
}

ErrorCode PBufStream::SeekEnd(int64_t distance) {
  if (distance < 0 || distance > m_size) {
    return ErrorCode("PBufStream::SeekEnd", -1, "Seek position=%lld, buffer size=%lld",
                     static_cast<long long>(distance), static_cast<long long>(m_size));
  }
  m_position = m_size - distance;
  return {};
}
