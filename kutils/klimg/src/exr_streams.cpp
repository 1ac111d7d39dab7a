/*
 * Lets OpenEXR read and write through KUtils file streams, turning their error codes into
 * Iex::IoExc exceptions. Input goes through active_, which is the plain file or a buffered stream
 * on top of it. Output always passes through a buffer, so a failed disk write may only show up at
 * a later write, finish() or close().
 */
#include "kutils/klimg/exr_streams.h"

#include <Iex.h>
#include <OpenEXR/ImfThreading.h>

#include <string>

#include "kutils/strings/format_text.h"

namespace {

// The prefix normally ends in an open parenthesis, which is closed here after the error text.
[[noreturn]] void fail(const char* prefix, const KUtils::ErrorCode& error, bool withParenthesis = true) {
  const KUtils::CharString text = error.toString();
  std::string message = prefix;
  message += text.ptr() ? text.ptr() : "";
  if (withParenthesis) message += ")";
  throw Iex::IoExc(message);
}

}  // namespace

EXRInputStream::EXRInputStream(const char* fileName, int32_t bufferSize) : Imf::IStream(fileName), active_(&file_) {
  if (KUtils::ErrorCode error = file_.open(fileName, PFileStream::GenericRead, PFileStream::ShareRead,
                                           PFileStream::ModeOpenExisting)) {
    fail("Failed to open EXR file (", error);
  }
  // Without a positive buffer size active_ stays on the plain file.
  if (bufferSize > 0) {
    buffered_.init(PBufferedStream::kRead, &file_, static_cast<uint32_t>(bufferSize));
    active_ = &buffered_;
  }
}

// Returns false once the stream is at its end, as OpenEXR's IStream expects; failures throw
// instead.
bool EXRInputStream::read(char c[], int n) {
  if (KUtils::ErrorCode error = active_->ReadBuffer(c, n)) fail("EXR file read failed (", error);
  return !active_->IsEOF();
}

uint64_t EXRInputStream::tellg() { return static_cast<uint64_t>(active_->GetPosition()); }

void EXRInputStream::seekg(uint64_t position) {
  if (KUtils::ErrorCode error = active_->Seek(static_cast<int64_t>(position))) fail("Seek input  EXR file failed (", error);
}

EXROutputStream::EXROutputStream(const char* fileName) : Imf::OStream(fileName) {
  if (KUtils::ErrorCode error = file_.open(fileName, PFileStream::GenericWrite, PFileStream::ShareRead,
                                           PFileStream::ModeCreateAlways)) {
    fail("Failed to create EXR file (", error);
  }
  buffered_.init(PBufferedStream::kWrite, &file_, kBufferSize);
}

// A destructor must not throw, so an error from closing is only printed. Callers who need it call
// close() themselves.
EXROutputStream::~EXROutputStream() {
  if (closed_) return;
  if (KUtils::ErrorCode error = close()) {
    const KUtils::CharString text = error.toString();
    KUtils::debugPrintf("[EXROutputStream::~EXROutputStream] error closing buffered stream: %s\n",
                        text.ptr() ? text.ptr() : "");
  }
}

void EXROutputStream::write(const char c[], int n) {
  int32_t written = 0;
  KUtils::ErrorCode error = buffered_.Write(c, n, written);
  // A short write without an error code would otherwise pass unnoticed, so it becomes an error.
  if (!error && written != n) error = KUtils::ErrorCode("PStream::WriteBuffer", -1, "%i of %i bytes written", written, n);
  if (error) fail("Write to EXR file failed (", error);
}

uint64_t EXROutputStream::tellp() { return static_cast<uint64_t>(buffered_.GetPosition()); }

void EXROutputStream::seekp(uint64_t position) {
  if (KUtils::ErrorCode error = buffered_.Seek(static_cast<int64_t>(position))) {
    fail("Seek output EXR file failed (", error);
  }
}

void EXROutputStream::finish() {
  if (KUtils::ErrorCode error = buffered_.Flush()) fail("", error, false);
}

KUtils::ErrorCode EXROutputStream::close() {
  // Set before closing, so the destructor does not try again after a failure.
  closed_ = true;
  return buffered_.Close();
}

int initEXRThreadPool() {
  // Read once, on the first call; later changes to the pool size are not seen.
  static const int count = Imf::globalThreadCount();
  return count;
}
