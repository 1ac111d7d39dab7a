#pragma once
// OpenEXR's streams over the utility library's file streams: every EXR file
// of the system is opened through them. Failures of the file streams become
// Iex::IoExc with the stream error's text.

#include <OpenEXR/ImfIO.h>

#include <cstdint>

#include "kutils/errors/error_code.h"
#include "kutils/klimg/buffered_stream.h"
#include "kutils/streams/pfile_stream.h"

class EXRInputStream : public Imf::IStream {
 public:
  // A positive buffer size reads through a buffered stream of that size.
  EXRInputStream(const char* fileName, int32_t bufferSize);

  bool read(char c[], int n) override;
  uint64_t tellg() override;
  void seekg(uint64_t position) override;
  void clear() override {}

 private:
  PFileStream file_;
  PBufferedStream buffered_;
  PStream* active_;
};

class EXROutputStream : public Imf::OStream {
 public:
  static constexpr uint32_t kBufferSize = 524288;

  explicit EXROutputStream(const char* fileName);
  // Closes the stream when close() was not called; a failure is only logged.
  ~EXROutputStream() override;

  void write(const char c[], int n) override;
  uint64_t tellp() override;
  void seekp(uint64_t position) override;

  // Flushes the buffer; throws on failure.
  void finish();
  // Writes what is buffered and closes the file, reporting a failure (a full
  // disk at the last bytes): call it once OpenEXR has finished the file.
  KUtils::ErrorCode close();

 private:
  PFileStream file_;
  PBufferedStream buffered_;
  bool closed_ = false;
};

// Streams that live exactly as long as the OpenEXR file made on them: a file
// class derives from a holder first, so the stream is open before OpenEXR
// reads and the OpenEXR object is gone before the stream closes.
class EXRIStreamHolder {
 public:
  EXRIStreamHolder(const char* fileName, int32_t bufferSize) : stream_(fileName, bufferSize) {}

 protected:
  EXRInputStream stream_;
};

class EXROStreamHolder {
 public:
  explicit EXROStreamHolder(const char* fileName) : stream_(fileName) {}

 protected:
  EXROutputStream stream_;
};

// Asks OpenEXR for its global thread count once per process, so that one
// thread creates the global thread pool.
int initEXRThreadPool();
