#include "morvo_networking/buffer.h"

#include <event2/buffer.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <vector>

#include <kutils/streams/pstream.h>
#include <kutils/strings/string_builder.h>

#include "morvo_networking/err.h"

namespace Morvo {

namespace {

constexpr uint64_t kDefaultBlock = 0x80000000ull;
constexpr size_t kStreamPiece = 0x80000;
constexpr int kBlindNulExtents = 15;

// The extents of the whole content; false when they cannot be listed.
bool extents(evbuffer* buffer, std::vector<evbuffer_iovec>& out) {
  out.clear();
  if (!buffer) return true;
  const int n = evbuffer_peek(buffer, -1, nullptr, nullptr, 0);
  if (n < 0) return false;
  out.resize(static_cast<size_t>(n));
  return n == 0 || evbuffer_peek(buffer, -1, nullptr, out.data(), n) == n;
}

// Writes every extent through `write`, which returns 0 or an error number.
template <typename Write>
int writeExtents(evbuffer* buffer, Write write) {
  std::vector<evbuffer_iovec> parts;
  if (!extents(buffer, parts)) return EINVAL;
  for (const evbuffer_iovec& part : parts)
    if (const int error = write(static_cast<const char*>(part.iov_base), part.iov_len)) return error;
  return 0;
}

}  // namespace

void internalEvbufferFree(evbuffer* buffer) {
  if (buffer) evbuffer_free(buffer);
}

evbuffer* Buffer::ensure() {
  if (!m_buffer) m_buffer = evbuffer_new();
  return m_buffer;
}

void Buffer::addData(bool append, const void* bytes, uint64_t length) {
  if (!bytes || length == 0 || !ensure()) return;
  if (append)
    evbuffer_add(m_buffer, bytes, length);
  else
    evbuffer_prepend(m_buffer, bytes, length);
}

void Buffer::addData(bool append, Buffer& other) {
  if (&other == this || !other.m_buffer) return;
  if (!m_buffer) {
    m_buffer = other.m_buffer;
    other.m_buffer = nullptr;
    return;
  }
  if (append)
    evbuffer_add_buffer(m_buffer, other.m_buffer);
  else
    evbuffer_prepend_buffer(m_buffer, other.m_buffer);
}

int Buffer::appendf(const char* format, ...) {
  if (!format) return -1;
  KUtils::StringBuilder text(1024, 0);
  va_list args;
  va_start(args, format);
  text.appendFormatV(format, args);
  va_end(args);
  const auto length = static_cast<uint64_t>(text.length());
  append(text.ptr(), length);
  return static_cast<int>(length);
}

void Buffer::drain(uint64_t count) {
  if (count == 0 || !m_buffer) return;
  if (count == kAll) {
    freeBuffer();
    return;
  }
  evbuffer_drain(m_buffer, count);
}

void* Buffer::expandToContiguousBlock(uint64_t size) {
  if (m_buffer) evbuffer_drain(m_buffer, evbuffer_get_length(m_buffer));
  if (size == 0 || !ensure()) return nullptr;
  evbuffer_iovec space;
  if (evbuffer_reserve_space(m_buffer, static_cast<ev_ssize_t>(size), &space, 1) != 1) return nullptr;
  space.iov_len = size;
  if (evbuffer_commit_space(m_buffer, &space, 1) != 0) return nullptr;
  return evbuffer_pullup(m_buffer, static_cast<ev_ssize_t>(size));
}

void Buffer::freeBuffer() {
  internalEvbufferFree(m_buffer);
  m_buffer = nullptr;
}

uint64_t Buffer::getLength() const { return m_buffer ? evbuffer_get_length(m_buffer) : 0; }

mgbool Buffer::isEmpty() const { return getLength() == 0; }

void Buffer::moveAssign(Buffer* other) {
  if (!other || other == this) return;
  freeBuffer();
  m_buffer = other->m_buffer;
  other->m_buffer = nullptr;
}

void* Buffer::pullup(uint64_t count) {
  if (count == 0 || isEmpty()) return nullptr;
  return evbuffer_pullup(m_buffer, count == kAll ? -1 : static_cast<ev_ssize_t>(count));
}

char* Buffer::pullupNullTerminated() {
  if (!m_buffer) return nullptr;
  const size_t length = evbuffer_get_length(m_buffer);
  bool endsWithNul = false;
  if (length > 0 && evbuffer_peek(m_buffer, -1, nullptr, nullptr, 0) <= kBlindNulExtents) {
    evbuffer_ptr last;
    evbuffer_ptr_set(m_buffer, &last, length - 1, EVBUFFER_PTR_SET);
    char c = 1;
    evbuffer_iovec v;
    if (evbuffer_peek(m_buffer, 1, &last, &v, 1) >= 1) c = *static_cast<const char*>(v.iov_base);
    endsWithNul = c == '\0';
  }
  if (!endsWithNul) evbuffer_add(m_buffer, "", 1);
  return reinterpret_cast<char*>(evbuffer_pullup(m_buffer, -1));
}

mgbool Buffer::readBlocks(BlockCallback callback, void* userData, uint64_t blockSize) const {
  if (blockSize == 0) blockSize = kDefaultBlock;
  std::vector<evbuffer_iovec> parts;
  if (!extents(m_buffer, parts)) return false;
  for (const evbuffer_iovec& part : parts) {
    const auto* bytes = static_cast<const char*>(part.iov_base);
    uint64_t left = part.iov_len;
    while (left >= blockSize) {
      if (!callback(bytes, blockSize, userData)) return true;
      bytes += blockSize;
      left -= blockSize;
    }
    if (left > 0) callback(bytes, left, userData);
  }
  return true;
}

void Buffer::replaceWith(const Buffer* other) {
  if (other == this) return;
  if (m_buffer) evbuffer_drain(m_buffer, evbuffer_get_length(m_buffer));
  if (!other || other->isEmpty()) return;
  std::vector<evbuffer_iovec> parts;
  if (!extents(other->m_buffer, parts) || !ensure()) return;
  for (const evbuffer_iovec& part : parts) evbuffer_add(m_buffer, part.iov_base, part.iov_len);
}

mgbool Buffer::saveTo(Err& err, PStream* stream) const {
  if (err.hasError()) return false;
  std::vector<evbuffer_iovec> parts;
  if (!extents(m_buffer, parts)) return MORVO_ERR(err, ErrSystem, "could not obtain all extents for buffer");
  for (const evbuffer_iovec& part : parts) {
    const auto* bytes = static_cast<const char*>(part.iov_base);
    for (size_t done = 0; done < part.iov_len;) {
      const size_t piece = std::min(kStreamPiece, part.iov_len - done);
      KUtils::ErrorCode written = stream->WriteBuffer(bytes + done, static_cast<int32_t>(piece));
      if (written) return err.setError(ErrSystem, written);
      done += piece;
    }
  }
  return true;
}

int Buffer::saveTo(FILE* file) const {
  return writeExtents(m_buffer, [file](const char* bytes, size_t length) {
    const size_t written = std::fwrite(bytes, 1, length, file);
    return written == length ? 0 : (errno ? errno : EIO);
  });
}

int Buffer::saveToNative(int fd) const {
  return writeExtents(m_buffer, [fd](const char* bytes, size_t length) {
    while (length > 0) {
      const ssize_t written = ::write(fd, bytes, length);
      if (written < 0) return errno;
      if (written == 0) return EIO;
      bytes += written;
      length -= static_cast<size_t>(written);
    }
    return 0;
  });
}

RefCountedBuffer* RefCountedBuffer::New() { return new RefCountedBuffer; }

void RefCountedBuffer::DoDeleteRef(RefCountedBuffer*& holder) {
  if (holder && --holder->m_refCount == 0) delete holder;
  holder = nullptr;
}

}  // namespace Morvo
