#pragma once
// zlib-compressed data kept in memory, with two stream views over one store:
// the ZStream (uncompressed side: writes deflate into the store, reads
// inflate out of it) and the MemoryStream (the stored bytes themselves). The
// store is a list of 2 MiB blocks that never move and survive rewinds, so a
// store is reused tag after tag. One thread at a time.

#include <cstdint>
#include <memory>

#include "kutils/streams/pstream.h"

class ZMemStreamImpl;

class ZStream : public PStream {
 public:
  explicit ZStream(ZMemStreamImpl& store) : store_(store) {}
  // Rewinds; writing then starts a new zlib stream at the start of the store.
  KUtils::ErrorCode Open() override;
  // Finishes the zlib stream when anything was written.
  KUtils::ErrorCode Close() override;
  KUtils::ErrorCode Flush() override { return {}; }
  KUtils::ErrorCode Write(const void* data, int32_t size, int32_t& written) override;
  KUtils::ErrorCode WriteStr(const char* text) override;
  KUtils::ErrorCode Read(void* buffer, int32_t size, int32_t& read) override;
  KUtils::ErrorCode Seek(int64_t position) override;
  KUtils::ErrorCode SeekOff(int64_t distance) override;
  // The current uncompressed position stands for the end.
  KUtils::ErrorCode SeekEnd(int64_t distance) override;
  int64_t GetSize() const override;
  int64_t GetPosition() const override;
  int32_t IsEOF() const override;
  int32_t IsOpen() const override { return 1; }

 private:
  ZMemStreamImpl& store_;
};

class MemoryStream : public PStream {
 public:
  explicit MemoryStream(ZMemStreamImpl& store) : store_(store) {}
  KUtils::ErrorCode Open() override;
  KUtils::ErrorCode Close() override { return {}; }
  KUtils::ErrorCode Flush() override { return {}; }
  // The stored data ends where a write ends.
  KUtils::ErrorCode Write(const void* data, int32_t size, int32_t& written) override;
  KUtils::ErrorCode WriteStr(const char* text) override;
  KUtils::ErrorCode Read(void* buffer, int32_t size, int32_t& read) override;
  // A seek at or past the end lands on the last stored byte.
  KUtils::ErrorCode Seek(int64_t position) override;
  KUtils::ErrorCode SeekOff(int64_t distance) override;
  KUtils::ErrorCode SeekEnd(int64_t distance) override;
  int64_t GetSize() const override;
  int64_t GetPosition() const override;
  int32_t IsEOF() const override;
  int32_t IsOpen() const override { return 1; }

 private:
  ZMemStreamImpl& store_;
};

class ZMemStream {
 public:
  ZMemStream();
  ZMemStream(const ZMemStream&) = delete;
  ZMemStream& operator=(const ZMemStream&) = delete;
  ~ZMemStream();

  PStream& getZStream();
  PStream& getMemoryStream();

  // Compressed bytes from another stream into the store at its cursor, and
  // from the cursor into another stream, without a copy in between.
  KUtils::ErrorCode readFrom(PStream& source, int64_t count, int64_t& stored);
  KUtils::ErrorCode writeTo(PStream& target, int64_t count, int64_t& copied);

 private:
  std::unique_ptr<ZMemStreamImpl> impl_;
};
