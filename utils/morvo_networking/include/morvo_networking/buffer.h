#pragma once
// A byte buffer over libevent's chained buffer. Other deliverables compile
// the destructor inline, and it frees the chain through the library so that
// the memory always goes back to the heap that allocated it.

#include <cstdint>
#include <cstdio>

#include "morvo_networking/export.h"

struct evbuffer;
class PStream;

namespace Morvo {

class Err;

MORVO_API void internalEvbufferFree(evbuffer* buffer);

class MORVO_API Buffer {
 public:
  // Passed to drain and pullup: the whole content.
  static constexpr uint64_t kAll = ~uint64_t{0};
  using BlockCallback = mgbool (*)(const void* bytes, uint64_t length, void* userData);

  Buffer() = default;
  ~Buffer() {
    if (m_buffer) internalEvbufferFree(m_buffer);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  void append(const void* bytes, uint64_t length) { addData(true, bytes, length); }
  void prepend(const void* bytes, uint64_t length) { addData(false, bytes, length); }
  // Moves all of the other buffer's bytes to the end; the other is empty afterwards.
  void appendBuf(Buffer& other) { addData(true, other); }
  void prependBuf(Buffer& other) { addData(false, other); }
  // Returns the number of bytes appended, -1 for a null format.
  int appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  void drain(uint64_t count);
  // Drops the content and makes room for `size` contiguous, uninitialised
  // bytes; returns their address, null for 0.
  void* expandToContiguousBlock(uint64_t size);
  void freeBuffer();
  uint64_t getLength() const;
  mgbool isEmpty() const;
  void moveAssign(Buffer* other);
  void* pullup(uint64_t count);
  char* pullupNullTerminated();
  // Calls back for each full block of blockSize (0 means 0x80000000) and for
  // the rest of each extent.
  mgbool readBlocks(BlockCallback callback, void* userData, uint64_t blockSize) const;
  void replaceWith(const Buffer* other);
  // Writes through the stream in pieces of at most 0x80000 bytes; a failed
  // write is -803 with the stream's error chain.
  mgbool saveTo(Err& err, PStream* stream) const;
  // 0, or the errno of the failed write (EINVAL when the extents cannot be listed).
  int saveTo(FILE* file) const;
  int saveToNative(int fd) const;

  evbuffer* getEvbuffer() const { return m_buffer; }

 private:
  void addData(bool append, const void* bytes, uint64_t length);
  void addData(bool append, Buffer& other);
  evbuffer* ensure();

  evbuffer* m_buffer = nullptr;
};

class MORVO_API RefCountedBuffer {
 public:
  static RefCountedBuffer* New();
  static void DoDeleteRef(RefCountedBuffer*& holder);
  void addRefCount(int32_t delta) { m_refCount += delta; }
  int32_t getRefCount() const { return m_refCount; }
  Buffer& buffer() { return m_buffer; }

 private:
  RefCountedBuffer() = default;
  int32_t m_refCount = 1;
  Buffer m_buffer;
};

}  // namespace Morvo
