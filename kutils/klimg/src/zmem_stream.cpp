/*
 * Keeps bytes in a chain of fixed-size memory blocks and offers two stream views of that one
 * store: ZStream deflates what is written and inflates what is read, while MemoryStream moves the
 * stored bytes unchanged. Both views work through ZMemStreamImpl and share its block cursor, so
 * Open() on the view used next is what puts that cursor back at the first byte. Small requests on
 * the compressed side pass through a staging buffer; larger ones go directly between zlib and the
 * caller's memory. Written data becomes a complete zlib stream only with ZStream::Close().
 */
#include "kutils/klimg/zmem_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using KUtils::ErrorCode;

namespace {

constexpr int64_t kBlockData = 2097152;
constexpr int32_t kStaging = 4096;
// Requests of this size or more bypass staging_. It must not exceed kStaging, because zWrite
// copies a leftover shorter than this into the emptied staging buffer in one piece.
constexpr int32_t kDirect = 2048;
constexpr uint32_t kMaxZlibChunk = 1000000000;

struct Block {
  uint8_t data[kBlockData];
  Block* next;
};
static_assert(sizeof(Block) == kBlockData + sizeof(Block*));

}  // namespace

class ZMemStreamImpl {
 public:
  // The views receive *this before the counters and zlib states below are initialised, so their
  // constructors may keep the reference but must not use the store yet.
  ZMemStreamImpl() : zView(*this), memView(*this) {}
  ~ZMemStreamImpl() { reset(); }

  ErrorCode memWrite(const uint8_t* bytes, PStream* source, int64_t count, int64_t& stored);
  ErrorCode memRead(uint8_t* buffer, PStream* target, int64_t count, int64_t& copied);
  void memSeek(int64_t p);
  void rewindCursor() {
    memPosition = 0;
    currentBlock = firstBlock;
    blockOffset = 0;
  }
  ErrorCode zWrite(const uint8_t* data, int64_t length);
  ErrorCode zRead(uint8_t* buffer, int64_t length, int64_t& delivered);
  ErrorCode zSeek(int64_t p);
  void reset();

  ZStream zView;
  MemoryStream memView;
  int64_t zPosition = 0;
  int64_t zSize = 0;
  int64_t memPosition = 0;
  int64_t memSize = 0;
  bool written = false;
  bool endOfData = false;

 private:
  ErrorCode allocFirstBlock(const char* where);
  ErrorCode nextBlock(const char* where);
  ErrorCode deflateAll(const uint8_t* data, int64_t length, bool finish);
  ErrorCode inflateData(uint8_t* buffer, int64_t length, int64_t& delivered);
  void advance(int64_t k) {
    memPosition += k;
    blockOffset += static_cast<int32_t>(k);
  }

  const int32_t level_ = Z_DEFAULT_COMPRESSION;
  uint8_t staging_[kStaging];
  // Reading consumes staging_ from stagingPos_ up to stagingCount_; writing appends at
  // stagingCount_. One buffer serves both directions, so a rewind in zSeek has to clear both.
  int32_t stagingPos_ = 0;
  int32_t stagingCount_ = 0;
  z_stream deflater_{};
  z_stream inflater_{};
  bool deflateStarted_ = false;
  bool inflateStarted_ = false;
  bool streamEnd_ = false;
  Block* firstBlock = nullptr;
  Block* currentBlock = nullptr;
  // May equal kBlockData, which means the cursor stands behind a full block. The hop is left to
  // the next operation, because a following block may not exist yet.
  int32_t blockOffset = 0;
};

namespace {

ErrorCode allocError(const char* where) {
  return ErrorCode(where, -1000, "Could not allocate %llu bytes", static_cast<unsigned long long>(sizeof(Block)));
}

// Only next is initialised. The payload stays undefined until written, and memSize tells how far
// the chain may be read.
Block* newBlock() {
  auto* block = static_cast<Block*>(std::malloc(sizeof(Block)));
  if (block) block->next = nullptr;
  return block;
}

}  // namespace

ErrorCode ZMemStreamImpl::allocFirstBlock(const char* where) {
  if (firstBlock) return {};
  firstBlock = currentBlock = newBlock();
  blockOffset = 0;
  return firstBlock ? ErrorCode{} : allocError(where);
}

// Reuses a block that an earlier, longer write left in the chain and allocates only at its end.
// currentBlock must not be null, so writers call allocFirstBlock first.
ErrorCode ZMemStreamImpl::nextBlock(const char* where) {
  if (!currentBlock->next) {
    currentBlock->next = newBlock();
    if (!currentBlock->next) return allocError(where);
  }
  currentBlock = currentBlock->next;
  blockOffset = 0;
  return {};
}

// Ends the zlib states only if their init succeeded. Besides the destructor, memWrite and
// deflateAll call this after a failed allocation, which therefore loses everything stored and not
// just the bytes of the failing call.
void ZMemStreamImpl::reset() {
  for (Block* b = firstBlock; b;) {
    Block* next = b->next;
    std::free(b);
    b = next;
  }
  firstBlock = currentBlock = nullptr;
  blockOffset = 0;
  memPosition = memSize = 0;
  stagingPos_ = stagingCount_ = 0;
  if (deflateStarted_) deflateEnd(&deflater_);
  if (inflateStarted_) inflateEnd(&inflater_);
  deflateStarted_ = inflateStarted_ = false;
  zPosition = zSize = 0;
  written = false;
}

// Takes its input from bytes, or from source when bytes is null. A short read does not end the
// loop; it goes on until count is reached, the source delivers 0 bytes or an error comes back.
// Bytes delivered together with an error are still stored and counted.
ErrorCode ZMemStreamImpl::memWrite(const uint8_t* bytes, PStream* source, int64_t count, int64_t& stored) {
  static constexpr const char* kWhere = "ZMemStreamImpl::memWrite";
  const int64_t start = memPosition;
  stored = 0;
  if (ErrorCode error = allocFirstBlock(kWhere)) return error;
  ErrorCode result;
  int64_t remaining = count;
  while (remaining > 0) {
    if (blockOffset == kBlockData) {
      if (ErrorCode error = nextBlock(kWhere)) {
        reset();
        return error;
      }
    }
    int64_t k = std::min<int64_t>(kBlockData - blockOffset, remaining);
    uint8_t* at = currentBlock->data + blockOffset;
    if (bytes) {
      std::memcpy(at, bytes + (count - remaining), static_cast<size_t>(k));
    } else {
      int32_t got = 0;
      result = source->Read(at, static_cast<int32_t>(k), got);
      k = got;
    }
    advance(k);
    remaining -= k;
    if (k == 0 || result) break;
  }
  stored = memPosition - start;
  // The store ends where the write ends, so overwriting from an earlier position drops the bytes
  // behind it.
  memSize = memPosition;
  return result;
}

// Copies to buffer, or to target when buffer is null, after cutting count to what lies between the
// cursor and memSize. If the target fails or takes too little, the loop stops before the cursor
// moves, so copied covers only the complete pieces before it, even if part of this one arrived.
ErrorCode ZMemStreamImpl::memRead(uint8_t* buffer, PStream* target, int64_t count, int64_t& copied) {
  const int64_t start = memPosition;
  ErrorCode result;
  int64_t remaining = std::min(count, memSize - memPosition);
  while (remaining > 0) {
    if (blockOffset == kBlockData) {
      currentBlock = currentBlock->next;
      blockOffset = 0;
    }
    const int64_t k = std::min<int64_t>(kBlockData - blockOffset, remaining);
    const uint8_t* at = currentBlock->data + blockOffset;
    if (buffer) {
      std::memcpy(buffer + (memPosition - start), at, static_cast<size_t>(k));
    } else {
      int32_t put = 0;
      result = target->Write(at, static_cast<int32_t>(k), put);
      if (!result && put != k) {
        result = ErrorCode("PStream::WriteBuffer", -1, "%i of %i bytes written", put, static_cast<int32_t>(k));
      }
      if (result) break;
    }
    memPosition += k;
    remaining -= k;
    // The last piece may end exactly at a block boundary. Staying at offset kBlockData avoids
    // following a next pointer that can be null there.
    if (remaining == 0) {
      blockOffset += static_cast<int32_t>(k);
    } else {
      // Reading never passes memSize, so the next block exists.
      currentBlock = currentBlock->next;
      blockOffset = 0;
    }
  }
  copied = memPosition - start;
  return result;
}

void ZMemStreamImpl::memSeek(int64_t p) {
  if (p >= memSize && p > 0) p = memSize - 1;
  p = std::max<int64_t>(p, 0);
  currentBlock = firstBlock;
  // Blocks are linked one way, so each seek walks from the first. Position 5000000 takes two hops
  // (2 * 2097152 = 4194304) and leaves offset 805696.
  for (int64_t i = p / kBlockData; i > 0 && currentBlock; --i) currentBlock = currentBlock->next;
  blockOffset = static_cast<int32_t>(p % kBlockData);
  memPosition = p;
}

// Appends deflate output at the cursor. The zlib state survives between calls, so successive
// pieces form one stream until a call with finish ends it.
ErrorCode ZMemStreamImpl::deflateAll(const uint8_t* data, int64_t length, bool finish) {
  static constexpr const char* kWhere = "ZMemStreamImpl::deflateAll";
  ErrorCode error;
  if (!deflateStarted_) {
    const int r = deflateInit(&deflater_, level_);
    deflateStarted_ = r == Z_OK;
    if (r == Z_MEM_ERROR) {
      error = ErrorCode(kWhere, -1000, "deflateInit() failed with Z_MEM_ERROR");
    } else if (r != Z_OK) {
      error = ErrorCode(kWhere, -999, "deflateInit() failed with %i", r);
    }
  }
  if (!error) error = allocFirstBlock(kWhere);
  if (!error) {
    int64_t remaining = length;
    const uint8_t* input = data;
    uint32_t room = static_cast<uint32_t>(kBlockData - blockOffset);
    // With finish the loop runs on without input, because the pending output may need several
    // blocks; it then stops at Z_STREAM_END or an error.
    while (remaining > 0 || finish) {
      if (room == 0) {
        if ((error = nextBlock(kWhere))) break;
        room = static_cast<uint32_t>(kBlockData);
      }
      const auto offered = static_cast<uInt>(std::min<int64_t>(remaining, kMaxZlibChunk));
      deflater_.next_in = const_cast<Bytef*>(input);
      deflater_.avail_in = offered;
      deflater_.next_out = currentBlock->data + blockOffset;
      deflater_.avail_out = room;
      const int r = deflate(&deflater_, finish ? Z_FINISH : Z_NO_FLUSH);
      if (r < 0) {
        error = ErrorCode(kWhere, -999, "deflate() failed with %i", r);
        break;
      }
      const uInt consumed = offered - deflater_.avail_in;
      input += consumed;
      remaining -= consumed;
      advance(room - deflater_.avail_out);
      room = deflater_.avail_out;
      if (r == Z_STREAM_END) break;
    }
  }
  if (error && error.getErrorCode(0) == -1000) reset();
  memSize = memPosition;
  return error;
}

ErrorCode ZMemStreamImpl::inflateData(uint8_t* buffer, int64_t length, int64_t& delivered) {
  static constexpr const char* kWhere = "ZMemStreamImpl::inflateData";
  ErrorCode error;
  if (!inflateStarted_) {
    const int r = inflateInit(&inflater_);
    inflateStarted_ = r == Z_OK;
    if (r == Z_MEM_ERROR) {
      error = ErrorCode(kWhere, -1000, "inflateInit() failed with Z_MEM_ERROR");
    } else if (r != Z_OK) {
      error = ErrorCode(kWhere, -999, "inflateInit() failed with %i", r);
    }
  }
  int64_t remaining = buffer ? length : 0;
  uint8_t* out = buffer;
  bool ended = false;
  while (!error && remaining > 0 && !ended) {
    // Input is limited to the current block and to memSize. Once it runs out and zlib can make no
    // progress, inflate() answers Z_BUF_ERROR, which is how a truncated stream shows up.
    const int64_t available = currentBlock ? std::min<int64_t>(kBlockData - blockOffset, memSize - memPosition) : 0;
    inflater_.next_in = available > 0 ? currentBlock->data + blockOffset : nullptr;
    inflater_.avail_in = static_cast<uInt>(available);
    const auto offered = static_cast<uInt>(std::min<int64_t>(remaining, kMaxZlibChunk));
    inflater_.next_out = out;
    inflater_.avail_out = offered;
    const int r = inflate(&inflater_, Z_SYNC_FLUSH);
    const uInt produced = offered - inflater_.avail_out;
    out += produced;
    remaining -= produced;
    // inflate() may leave input unread when the output is full, so the cursor moves only past the
    // bytes it consumed.
    advance(available - inflater_.avail_in);
    if (blockOffset == kBlockData && currentBlock->next) {
      currentBlock = currentBlock->next;
      blockOffset = 0;
    }
    switch (r) {
      case Z_OK:
        break;
      case Z_STREAM_END:
        streamEnd_ = true;
        // The zlib stream has to end exactly at memSize; bytes behind its end count as corruption.
        if (memPosition != memSize) {
          error = ErrorCode(kWhere, -999, "Corrupted zlib stream: unexpected end of stream");
        } else {
          ended = true;
        }
        break;
      case Z_MEM_ERROR:
        error = ErrorCode(kWhere, -1000, "Inflate failed with Z_MEM_ERROR");
        break;
      case Z_BUF_ERROR:
        error = ErrorCode(kWhere, -999, "Corrupted zlib stream: inflate() failed with Z_BUF_ERROR");
        break;
      case Z_DATA_ERROR:
        error = ErrorCode(kWhere, -999, "Corrupted zlib stream: inflate() failed with Z_DATA_ERROR");
        break;
      default:
        error = ErrorCode(kWhere, -999, "Internal error: inflate() failed with %i", r);
        break;
    }
  }
  delivered = buffer ? out - buffer : 0;
  return error;
}

// A null data pointer means finish. Writes below kDirect top up staging_ first: with 3000 bytes
// staged, a 2000-byte write adds 1096, deflates the full 4096 and stages the other 904. A larger
// write deflates the staged bytes before its own, which keeps the order.
ErrorCode ZMemStreamImpl::zWrite(const uint8_t* data, int64_t length) {
  const bool finish = data == nullptr;
  written = true;
  ErrorCode error;
  int64_t remaining = finish ? 0 : length;
  if (!finish && length < kDirect) {
    const int64_t k = std::min<int64_t>(length, kStaging - stagingCount_);
    std::memcpy(staging_ + stagingCount_, data, static_cast<size_t>(k));
    stagingCount_ += static_cast<int32_t>(k);
    zPosition += k;
    data += k;
    remaining -= k;
  }
  if (remaining > 0 || finish) {
    if (stagingCount_ > 0) {
      error = deflateAll(staging_, stagingCount_, false);
      if (error) {
        zPosition = 0;
      } else {
        stagingCount_ = 0;
        if (remaining > 0 && remaining < kDirect) {
          std::memcpy(staging_, data, static_cast<size_t>(remaining));
          stagingCount_ = static_cast<int32_t>(remaining);
          zPosition += remaining;
          remaining = 0;
        }
      }
    }
    if (!error && (remaining > 0 || finish)) {
      error = deflateAll(data, remaining, finish);
      zPosition = error ? 0 : zPosition + remaining;
    }
  }
  zSize = zPosition;
  return error;
}

// Staged bytes go out first, since they precede whatever inflateData produces next. If at least
// kDirect bytes are still wanted they are inflated directly into buffer; otherwise staging_ is
// refilled and the loop copies from it.
ErrorCode ZMemStreamImpl::zRead(uint8_t* buffer, int64_t length, int64_t& delivered) {
  ErrorCode error;
  int64_t remaining = length;
  while (!error && remaining > 0) {
    if (stagingPos_ < stagingCount_) {
      const int64_t k = std::min<int64_t>(stagingCount_ - stagingPos_, remaining);
      std::memcpy(buffer + (length - remaining), staging_ + stagingPos_, static_cast<size_t>(k));
      stagingPos_ += static_cast<int32_t>(k);
      zPosition += k;
      remaining -= k;
      if (stagingPos_ == stagingCount_) {
        stagingPos_ = stagingCount_ = 0;
        // zlib may have met the end while filling staging_, but the caller gets there only when
        // the buffer is drained. Reading a 100-byte stream 10 bytes at a time sets this on the
        // tenth read, not the first.
        endOfData = streamEnd_;
      }
      if (remaining == 0) break;
    }
    if (remaining >= kDirect) {
      int64_t got = 0;
      error = inflateData(buffer + (length - remaining), remaining, got);
      endOfData = streamEnd_;
      zPosition += got;
      remaining -= got;
      break;
    }
    stagingPos_ = 0;
    int64_t got = 0;
    error = inflateData(staging_, kStaging, got);
    stagingCount_ = static_cast<int32_t>(got);
    if (got == 0) {
      endOfData = streamEnd_;
      break;
    }
  }
  zSize = zPosition;
  delivered = length - remaining;
  return error;
}

// Inflating works only forwards, so a target at or before zPosition restarts at the first block,
// and the loop then reads and discards up to p. Going from 10000 to 9000 delivers 9000 bytes
// again, going from 9000 to 10000 only 1000. In a complete stream, a target beyond the end stops
// at the end without an error.
ErrorCode ZMemStreamImpl::zSeek(int64_t p) {
  if (p <= zPosition) {
    rewindCursor();
    zPosition = 0;
    stagingPos_ = stagingCount_ = 0;
    streamEnd_ = endOfData = false;
    if (deflateStarted_) deflateReset(&deflater_);
    if (inflateStarted_) inflateReset(&inflater_);
  }
  ErrorCode error;
  uint8_t scratch[kStaging];
  while (!error && zPosition < p) {
    int64_t got = 0;
    error = zRead(scratch, std::min<int64_t>(kStaging, p - zPosition), got);
    if (got == 0 || endOfData) break;
  }
  return error;
}

// The views.

ErrorCode ZStream::Open() { return store_.zSeek(0); }

// The null pointer asks zWrite to finish the stream. A store filled only through readFrom has
// written unset and gets no zlib ending added.
ErrorCode ZStream::Close() { return store_.written ? store_.zWrite(nullptr, 0) : ErrorCode{}; }

ErrorCode ZStream::Write(const void* data, int32_t size, int32_t& written) {
  ErrorCode error = store_.zWrite(static_cast<const uint8_t*>(data), size);
  // zWrite reports no partial count, so a failed write gives 0 even if some bytes were already
  // staged or deflated.
  written = error ? 0 : size;
  return error;
}

ErrorCode ZStream::WriteStr(const char* text) {
  int32_t written = 0;
  return Write(text, static_cast<int32_t>(std::strlen(text)), written);
}

ErrorCode ZStream::Read(void* buffer, int32_t size, int32_t& read) {
  int64_t got = 0;
  ErrorCode error = store_.zRead(static_cast<uint8_t*>(buffer), size, got);
  read = static_cast<int32_t>(got);
  return error;
}

ErrorCode ZStream::Seek(int64_t position) { return store_.zSeek(position); }
ErrorCode ZStream::SeekOff(int64_t distance) { return store_.zSeek(store_.zPosition + distance); }
ErrorCode ZStream::SeekEnd(int64_t distance) { return store_.zSeek(store_.zPosition - distance); }
int64_t ZStream::GetSize() const { return store_.zSize; }
int64_t ZStream::GetPosition() const { return store_.zPosition; }
int32_t ZStream::IsEOF() const { return store_.endOfData ? 1 : 0; }

ErrorCode MemoryStream::Open() {
  store_.rewindCursor();
  return {};
}

ErrorCode MemoryStream::Write(const void* data, int32_t size, int32_t& written) {
  int64_t stored = 0;
  ErrorCode error = store_.memWrite(static_cast<const uint8_t*>(data), nullptr, size, stored);
  written = static_cast<int32_t>(stored);
  return error;
}

ErrorCode MemoryStream::WriteStr(const char* text) {
  int32_t written = 0;
  return Write(text, static_cast<int32_t>(std::strlen(text)), written);
}

ErrorCode MemoryStream::Read(void* buffer, int32_t size, int32_t& read) {
  int64_t copied = 0;
  ErrorCode error = store_.memRead(static_cast<uint8_t*>(buffer), nullptr, size, copied);
  read = static_cast<int32_t>(copied);
  return error;
}

ErrorCode MemoryStream::Seek(int64_t position) {
  store_.memSeek(position);
  return {};
}
ErrorCode MemoryStream::SeekOff(int64_t distance) { return Seek(store_.memPosition + distance); }
ErrorCode MemoryStream::SeekEnd(int64_t distance) { return Seek(store_.memSize - distance); }
int64_t MemoryStream::GetSize() const { return store_.memSize; }
int64_t MemoryStream::GetPosition() const { return store_.memPosition; }
// An empty store is at its end before any read, whereas ZStream learns of the end only by reading.
int32_t MemoryStream::IsEOF() const { return store_.memPosition == store_.memSize ? 1 : 0; }

ZMemStream::ZMemStream() : impl_(std::make_unique<ZMemStreamImpl>()) {}
ZMemStream::~ZMemStream() = default;

PStream& ZMemStream::getZStream() { return impl_->zView; }
PStream& ZMemStream::getMemoryStream() { return impl_->memView; }

// Stores the source's bytes unchanged at the shared cursor, so data that is already compressed can
// be loaded here and inflated through the ZStream after its Open().
ErrorCode ZMemStream::readFrom(PStream& source, int64_t count, int64_t& stored) {
  return impl_->memWrite(nullptr, &source, count, stored);
}

// Copies from the shared cursor onwards. Directly after a write the cursor is at the end, and
// without a rewind nothing is copied and no error is returned.
ErrorCode ZMemStream::writeTo(PStream& target, int64_t count, int64_t& copied) {
  return impl_->memRead(nullptr, &target, count, copied);
}
