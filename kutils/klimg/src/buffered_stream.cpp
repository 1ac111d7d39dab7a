/*
 * Puts one block of memory between a caller and another PStream, so that many small reads or
 * writes become few large ones. base_ is the stream offset of the block, pos_ the cursor inside it
 * and valid_ the number of bytes it holds. Read and Write call prepareBuffer before each copy,
 * which loads, empties or moves the block when needed. Pending bytes reach the target when the
 * block is full, on Flush, Close and GetSize, and in write mode on a seek that leaves the block.
 */
#include "kutils/klimg/buffered_stream.h"

#include <algorithm>
#include <cstring>

using KUtils::ErrorCode;

namespace {

ErrorCode notInitialized(const char* where) { return ErrorCode(where, -1, "Not initialized"); }

}  // namespace

PBufferedStream::PBufferedStream(int32_t mode, PStream* target, uint32_t bufferSize) {
  init(mode, target, bufferSize);
}

PBufferedStream::~PBufferedStream() {
  // An error is lost here, so a caller that needs to know whether the last bytes arrived has to
  // call Close or Flush first. The target itself stays open.
  if (mode_ == kWrite && target_) (void)flushBuffer();
}

void PBufferedStream::init(int32_t mode, PStream* target, uint32_t bufferSize) {
  target_ = target;
  mode_ = mode;
  if (!buffer_ || bufferSize != bufferSize_) {
    buffer_ = std::make_unique<uint8_t[]>(bufferSize);
    bufferSize_ = bufferSize;
  }
  base_ = 0;
  pos_ = valid_ = 0;
  loaded_ = atEnd_ = dirty_ = false;
}

ErrorCode PBufferedStream::chain(ErrorCode flushError, ErrorCode targetError) {
  if (!targetError) return flushError;
  if (flushError) ErrorCode::copy(flushError, targetError);
  return flushError ? flushError : targetError;
}

ErrorCode PBufferedStream::flushBuffer() {
  if (!dirty_ || !loaded_) return {};
  ErrorCode error = target_->WriteBuffer(buffer_.get(), static_cast<int32_t>(valid_));
  // Only the flags change: base_, pos_ and valid_ stay, and prepareBuffer works out the next block
  // from them. The flags also clear after a failed write, so the same bytes are not sent twice.
  dirty_ = loaded_ = false;
  return error;
}

ErrorCode PBufferedStream::prepareBuffer() {
  if (loaded_ && pos_ < valid_) return {};
  if (mode_ == kRead) {
    const uint64_t a = base_ + pos_;
    // Loads start at multiples of the block size: with 4096 bytes and position 10000, start is
    // 8192 and pos_ becomes 1808. A position past the end of the data is pulled back to valid_.
    const uint64_t start = a - a % bufferSize_;
    if (ErrorCode error = target_->Seek(static_cast<int64_t>(start))) return error;
    int32_t got = 0;
    if (ErrorCode error = target_->Read(buffer_.get(), static_cast<int32_t>(bufferSize_), got)) return error;
    valid_ = static_cast<uint32_t>(got);
    base_ = start;
    pos_ = static_cast<uint32_t>(std::min<uint64_t>(a - start, valid_));
    atEnd_ = target_->IsEOF() != 0;
    loaded_ = true;
    return {};
  }
  ErrorCode error;
  if (loaded_) {
    // The block still has room, so writing goes on behind valid_. Only a full one is sent, and the
    // next begins right after it.
    if (valid_ < bufferSize_) return {};
    if ((error = flushBuffer())) return error;
    base_ += valid_;
  } else {
    base_ += pos_;
    // The caller moved back inside a buffer that was then flushed: the
    // target stands at its end, not at the new base.
    if (valid_ != pos_) error = target_->Seek(static_cast<int64_t>(base_));
  }
  pos_ = valid_ = 0;
  atEnd_ = base_ + bufferSize_ >= static_cast<uint64_t>(target_->GetSize());
  loaded_ = true;
  return error;
}

ErrorCode PBufferedStream::Open() {
  if (!target_) return notInitialized("PBufferedStream::Open");
  return target_->Open();
}

ErrorCode PBufferedStream::Close() {
  if (!target_) return notInitialized("PBufferedStream::Close");
  // Kept as a statement of its own: as two arguments of one call, the flush and the close could
  // run in either order.
  ErrorCode flushError = flushBuffer();
  return chain(std::move(flushError), target_->Close());
}

ErrorCode PBufferedStream::Flush() {
  if (!target_) return notInitialized("PBufferedStream::Flush");
  ErrorCode flushError = flushBuffer();
  loaded_ = false;
  return chain(std::move(flushError), target_->Flush());
}

ErrorCode PBufferedStream::Write(const void* data, int32_t size, int32_t& written) {
  if (!target_) return notInitialized("PBufferedStream::Write");
  const auto* bytes = static_cast<const uint8_t*>(data);
  int32_t done = 0;
  while (done < size) {
    if (ErrorCode error = prepareBuffer()) return error;
    const uint32_t k = std::min<uint32_t>(static_cast<uint32_t>(size - done), bufferSize_ - pos_);
    if (k == 0) break;
    std::memcpy(buffer_.get() + pos_, bytes + done, k);
    pos_ += k;
    valid_ = std::max(valid_, pos_);
    dirty_ = true;
    done += static_cast<int32_t>(k);
  }
  written = done;
  return {};
}

ErrorCode PBufferedStream::WriteStr(const char* text) {
  return WriteBuffer(text, static_cast<int32_t>(std::strlen(text)));
}

ErrorCode PBufferedStream::Read(void* buffer, int32_t size, int32_t& read) {
  if (!target_) return notInitialized("PBufferedStream::Read");
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < size) {
    if (ErrorCode error = prepareBuffer()) return error;
    const uint32_t k = std::min<uint32_t>(static_cast<uint32_t>(size - done), valid_ - pos_);
    // No bytes left: the call succeeds with a short count.
    if (k == 0) break;
    std::memcpy(out + done, buffer_.get() + pos_, k);
    pos_ += k;
    done += static_cast<int32_t>(k);
  }
  read = done;
  return {};
}

ErrorCode PBufferedStream::Seek(int64_t position) {
  if (!target_) return notInitialized("PBufferedStream::Seek");
  const auto p = static_cast<uint64_t>(position);
  if (loaded_ && p >= base_ && p < base_ + valid_) {
    pos_ = static_cast<uint32_t>(p - base_);
    return {};
  }
  if (mode_ == kWrite) {
    ErrorCode flushError = flushBuffer();
    ErrorCode result = chain(std::move(flushError), target_->Seek(position));
    loaded_ = false;
    base_ = p;
    // Equal values tell prepareBuffer that the target already stands at base_, so it does not seek
    // again.
    pos_ = valid_ = 0;
    return result;
  }
  loaded_ = false;
  base_ = p;
  pos_ = 0;
  return target_->Seek(position);
}

ErrorCode PBufferedStream::SeekOff(int64_t distance) { return Seek(GetPosition() + distance); }

ErrorCode PBufferedStream::SeekEnd(int64_t distance) {
  if (!target_) return notInitialized("PBufferedStream::SeekEnd");
  ErrorCode result;
  if (mode_ == kWrite) {
    ErrorCode flushError = flushBuffer();
    result = chain(std::move(flushError), target_->SeekEnd(distance));
    valid_ = 0;
  } else {
    result = target_->SeekEnd(distance);
  }
  loaded_ = false;
  base_ = static_cast<uint64_t>(target_->GetPosition());
  pos_ = 0;
  return result;
}

int64_t PBufferedStream::GetSize() const {
  if (!target_) return 0;
  // Pending bytes count: they are written first.
  (void)const_cast<PBufferedStream*>(this)->flushBuffer();
  return target_->GetSize();
}

int32_t PBufferedStream::IsEOF() const {
  if (!loaded_) return target_ ? target_->IsEOF() : 1;
  if (!atEnd_) return 0;
  // When overwriting inside existing data, the end is the target's size and not the end of the
  // bytes buffered so far.
  if (mode_ == kWrite && !target_->IsEOF()) return base_ + pos_ >= static_cast<uint64_t>(target_->GetSize()) ? 1 : 0;
  return pos_ >= valid_ ? 1 : 0;
}
