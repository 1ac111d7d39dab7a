/*
 * Gathers scene changes as packed byte records. Logging appends to a pending buffer, committing
 * moves that buffer behind the changes already committed, and copying writes a 16-byte header
 * followed by the committed bytes. Pending records do not appear in a copy, and copying does not
 * empty the committed buffer.
 */
#include "kelo/command_queue.h"

#include <cstring>

namespace KUtils {

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kChangeHeaderSize = 32;
constexpr uint8_t kAppendFile = 10;

template <class T>
void putLE(uint8_t* at, T value) {
  // Low byte first whatever the host order: a 16-bit 0x0102 is written as 02 01.
  for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

}  // namespace

CommandQueue::~CommandQueue() = default;

bool CommandQueue::logRawChange(const void* header, size_t available) {
  if (!header || available < kChangeHeaderSize) return false;
  const auto* bytes = static_cast<const uint8_t*>(header);
  int32_t length = 0;
  std::memcpy(&length, bytes + 4, sizeof(length));
  // The earlier size check keeps this subtraction from wrapping, and a negative length is refused
  // before the cast. With 40 bytes available, a length of 8 passes and 9 fails.
  if (length < 0 || available - kChangeHeaderSize < static_cast<size_t>(length)) return false;
  logged_.insert(logged_.end(), bytes, bytes + kChangeHeaderSize + static_cast<size_t>(length));
  ++loggedCount_;
  return true;
}

void CommandQueue::logAppendFile(const char* path) {
  // The length counts the closing zero: "ab" gives 3 and a record of 35 bytes, a null path a
  // single zero byte.
  const size_t length = path ? std::strlen(path) + 1 : 1;
  const size_t at = logged_.size();
  logged_.resize(at + kChangeHeaderSize + length, 0);
  putLE(logged_.data() + at + 4, static_cast<int32_t>(length));
  logged_[at + 24] = kAppendFile;
  if (path) std::memcpy(logged_.data() + at + kChangeHeaderSize, path, length);
  ++loggedCount_;
}

void CommandQueue::commitChanges(PluginManager*, int) {
  committed_.insert(committed_.end(), logged_.begin(), logged_.end());
  committedCount_ += loggedCount_;
  logged_.clear();
  loggedCount_ = 0;
}

size_t CommandQueue::copySceneChangesToBuffer(void* destination, size_t size, const uint64_t& endIndex, int) {
  const size_t needed = kHeaderSize + committed_.size();
  if (!destination) return needed;
  // A size of 0 skips this check, so the caller must then provide the size that a call with a null
  // destination reports.
  if (size != 0 && size < needed) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  std::memcpy(out, "KELO", 4);
  putLE(out + 4, committedCount_);
  putLE(out + 8, endIndex);
  if (!committed_.empty()) std::memcpy(out + kHeaderSize, committed_.data(), committed_.size());
  return needed;
}

}  // namespace KUtils
