#include "morvo_networking/asset_file_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <kutils/storage/table.h>

#include "morvo_networking/pump.h"
#include "morvo_networking_private/asset_file_impl.h"
#include "morvo_networking_private/unit_error.h"

namespace Morvo::Networking {

namespace {

constexpr char kErrorUnit[] = "asset_pieces";
constexpr char kReadWhere[] = "Morvo::Networking::ReadStreamOverAssetFile::read";
constexpr uint64_t kNowhere = ~uint64_t{0};
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr uint32_t kSingleMessage = 0xFFFFFFFFu;

// Where a stream position lies; 0 is also the state of a stream that was
// never positioned.
enum FallsIn : int32_t {
  FallsIn_Nowhere = 0,
  FallsIn_Head = 1,
  FallsIn_File = 2,
  FallsIn_Tail = 3,
  FallsIn_End = 4,
};

struct StatSnapshot {
  uint64_t size;
  bool complete;
};

StatSnapshot statOf(AssetFile* file) {
  const AssetFileImpl* impl = AssetFileImpl::of(file);
  AssetFileImpl::Guard guard(*impl);
  return {impl->m_stat.size, (impl->m_flags & AssetFileImpl::Complete) != 0};
}

}  // namespace

// --- ReadStreamOverAssetFile

struct AssetStreamRecord {
  uint64_t totalSize() const { return uint64_t{headLength} + fileSize + tailLength; }

  // The part a position lies in and the offset within that part; an empty
  // part is never chosen.
  FallsIn posFallsIn(uint64_t position, uint64_t& offset) const {
    offset = position;
    if (offset < headLength) return FallsIn_Head;
    offset -= headLength;
    if (offset < fileSize) return FallsIn_File;
    offset -= fileSize;
    if (offset < tailLength) return FallsIn_Tail;
    if (offset == tailLength) {
      offset = kNowhere;
      return FallsIn_End;
    }
    return FallsIn_Nowhere;
  }

  uint64_t position() const {
    switch (state) {
      case FallsIn_Head:
        return offset;
      case FallsIn_File:
        return headLength + offset;
      case FallsIn_Tail:
        return headLength + fileSize + offset;
      case FallsIn_End:
        return totalSize();
      case FallsIn_Nowhere:
        break;
    }
    return kNowhere;
  }

  bool moveTo(uint64_t target) {
    uint64_t partOffset = 0;
    const FallsIn part = posFallsIn(target, partOffset);
    if (part == FallsIn_Nowhere) return false;
    state = part;
    offset = partOffset;
    return true;
  }

  // Copies from a borrowed head or tail and moves on at the end of it.
  uint64_t copyBorrowed(const unsigned char* part, uint32_t length, unsigned char* out, uint64_t wanted) {
    const uint64_t n = std::min<uint64_t>(wanted, length - offset);
    std::memcpy(out, part + offset, n);
    moveTo(position() + n);
    return n;
  }

  // Brings the block holding the current file offset into the cache.
  KUtils::ErrorCode loadBlock(ReadStreamOverAssetFile* stream, uint64_t got, bool& partial) {
    partial = false;
    const uint32_t blockSize = file ? file->getBlockSize() : AssetFile::kNotOpen;
    const auto index = static_cast<uint32_t>(offset / blockSize);
    if (index == cachedBlock) return {};
    const uint32_t lastIndex = static_cast<uint32_t>((fileSize - 1) / blockSize);
    const uint32_t expected = index == lastIndex ? file->getLastBlockSize() : blockSize;
    while (true) {
      cachedBlock = kNoBlock;
      int result = AssetFile::Block_NotOpen;
      // A file that is not open has no block size to size the cache with.
      if (blockSize != AssetFile::kNotOpen) {
        if (cache.size() < blockSize) cache.resize(blockSize);
        result = file->readBlock(index, cache.data());
      }
      if (result == AssetFile::Block_NotReceived) {
        if (threshold >= 0 && got >= static_cast<uint64_t>(threshold)) {
          partial = true;
          return {};
        }
        if (!wait) return KUtils::ErrorCode(kReadWhere, -1, "There are unreceived blocks and no callback was defined");
        KUtils::ErrorCode error;
        wait(stream, waitUser, error);
        if (error) return error;
        continue;
      }
      if (result <= 0)
        return KUtils::ErrorCode(kReadWhere, -1, "Failed to read block %d:%u - code %d", static_cast<int>(index),
                                 blockSize, result);
      if (static_cast<uint32_t>(result) != expected)
        return KUtils::ErrorCode(kReadWhere, -1, "Unexpected eof reading block %d:%u - got %d, expected %u bytes",
                                 static_cast<int>(index), blockSize, result, expected);
      cachedBlock = index;
      cachedStart = uint64_t{index} * blockSize;
      cachedLength = expected;
      return {};
    }
  }

  AssetFile::Ref file;
  const unsigned char* head = nullptr;
  uint32_t headLength = 0;
  const unsigned char* tail = nullptr;
  uint32_t tailLength = 0;
  uint64_t fileSize = 0;
  FallsIn state = FallsIn_Nowhere;
  uint64_t offset = kNowhere;
  uint32_t cachedBlock = kNoBlock;
  // File offset and length of the cached block.
  uint64_t cachedStart = 0;
  uint32_t cachedLength = 0;
  std::vector<unsigned char> cache;
  ReadStreamOverAssetFile::WaitFn wait = nullptr;
  void* waitUser = nullptr;
  int32_t threshold = -1;
};

ReadStreamOverAssetFile::ReadStreamOverAssetFile() : m_record(std::make_unique<AssetStreamRecord>()) {}

ReadStreamOverAssetFile::~ReadStreamOverAssetFile() = default;

mgbool ReadStreamOverAssetFile::initialize(const void* head, int headLength, const AssetFile::Ref& file,
                                           const void* tail, int tailLength, WaitFn wait, void* user) {
  const uint64_t fileSize = file ? statOf(file.get()).size : 0;
  if (fileSize == FileStatInfo::kUnknownSize) return false;
  AssetStreamRecord& r = *m_record;
  const bool keepHead = head && headLength > 0;
  const bool keepTail = tail && tailLength > 0;
  r.file = file;
  r.head = keepHead ? static_cast<const unsigned char*>(head) : nullptr;
  r.headLength = keepHead ? static_cast<uint32_t>(headLength) : 0;
  r.tail = keepTail ? static_cast<const unsigned char*>(tail) : nullptr;
  r.tailLength = keepTail ? static_cast<uint32_t>(tailLength) : 0;
  r.fileSize = fileSize;
  r.cachedBlock = kNoBlock;
  r.wait = wait;
  r.waitUser = user;
  r.moveTo(0);
  return true;
}

void ReadStreamOverAssetFile::enablePartialReadsMode(int threshold) { m_record->threshold = threshold; }

KUtils::ErrorCode ReadStreamOverAssetFile::read(unsigned char* buffer, uint64_t n, uint64_t& got) {
  got = 0;
  if (n == 0) return {};
  AssetStreamRecord& r = *m_record;
  if (r.state == FallsIn_Nowhere) return KUtils::ErrorCode(kReadWhere, -1, "Stream not positioned anywhere");
  while (got < n && r.state != FallsIn_End) {
    if (r.state == FallsIn_Head) {
      got += r.copyBorrowed(r.head, r.headLength, buffer + got, n - got);
    } else if (r.state == FallsIn_Tail) {
      got += r.copyBorrowed(r.tail, r.tailLength, buffer + got, n - got);
    } else {
      bool partial = false;
      if (KUtils::ErrorCode error = r.loadBlock(this, got, partial)) return error;
      if (partial) return {};
      const uint64_t inBlock = r.offset - r.cachedStart;
      const uint64_t k = std::min<uint64_t>(n - got, r.cachedLength - inBlock);
      std::memcpy(buffer + got, r.cache.data() + inBlock, k);
      got += k;
      r.moveTo(r.position() + k);
    }
  }
  return {};
}

mgbool ReadStreamOverAssetFile::seek(uint64_t position) { return m_record->moveTo(position); }

uint64_t ReadStreamOverAssetFile::getPos() const { return m_record->position(); }

uint64_t ReadStreamOverAssetFile::getTotalSize() const { return m_record->totalSize(); }

mgbool ReadStreamOverAssetFile::isEOF() const { return m_record->state == FallsIn_End; }

// --- TransmitAssetInPieces

struct PiecePlan {
  // Released when every piece is sent, on failure and on cancelling.
  AssetFile::Ref file;
  // kSingleMessage: the whole file in one message; 0: nothing can be sent.
  uint32_t blocksPerPiece = 0;
  // 0 when the last piece is full.
  int32_t blocksInLastPiece = 0;
  uint32_t bytesPerPiece = 0;
  uint32_t nextPiece = 0;
  uint32_t piecesToSend = 0;
  // The sent messages' IDs by piece; 0 for a piece not sent.
  KUtils::Table<MessageFullID> messageIds;
};

TransmitAssetInPieces::TransmitAssetInPieces() = default;

TransmitAssetInPieces::~TransmitAssetInPieces() = default;

mgbool TransmitAssetInPieces::initializeAsSender(Err& err, const AssetFile::Ref& file, uint32_t& pieceBytes) {
  return initialize(err, file, pieceBytes);
}

mgbool TransmitAssetInPieces::initializeAsIntermediary(Err& err, const AssetFile::Ref& file, uint32_t pieceBytes) {
  return initialize(err, file, pieceBytes);
}

mgbool TransmitAssetInPieces::initialize(Err& err, const AssetFile::Ref& file, uint32_t& pieceBytes) {
  if (err.hasError()) return false;
  if (m_plan) return UNIT_ERR(err, ErrWrongState, nullptr);
  // Without a file or its size there is nothing to plan from.
  const uint64_t fileSize = file ? statOf(file.get()).size : FileStatInfo::kUnknownSize;
  if (fileSize == FileStatInfo::kUnknownSize) return UNIT_ERR(err, ErrInvalidArgument, nullptr);
  auto plan = std::make_unique<PiecePlan>();
  plan->file = file;
  if (fileSize == 0) {
    pieceBytes = 0;
  } else if (pieceBytes == 0) {
    if (file->allDataBlocksDelivered()) {
      plan->blocksPerPiece = kSingleMessage;
      plan->piecesToSend = 1;
    }
  } else {
    const uint64_t blockSize = file->getBlockSize();
    // Whole blocks, at least one, and no more than a 32-bit piece size holds.
    const uint64_t blocks = std::min<uint64_t>((pieceBytes + blockSize - 1) / blockSize,
                                               std::numeric_limits<uint32_t>::max() / blockSize);
    const uint64_t bytes = blocks * blockSize;
    const uint64_t remainder = fileSize % bytes;
    const uint64_t pieces = fileSize / bytes + (remainder > 0 ? 1 : 0);
    if (pieces > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
      return UNIT_ERR(err, ErrInvalidArgument, nullptr);
    plan->blocksPerPiece = static_cast<uint32_t>(blocks);
    plan->bytesPerPiece = static_cast<uint32_t>(bytes);
    plan->blocksInLastPiece = static_cast<int32_t>((remainder + blockSize - 1) / blockSize);
    plan->piecesToSend = static_cast<uint32_t>(pieces);
    plan->messageIds.setCount(static_cast<int32_t>(pieces));
    std::fill(plan->messageIds.begin(), plan->messageIds.end(), MessageFullID{0});
    pieceBytes = plan->bytesPerPiece;
  }
  m_plan = std::move(plan);
  return true;
}

mgbool TransmitAssetInPieces::sendPieces(Err& err, int& remaining, SendFn send, void* user) {
  if (err.hasError()) return false;
  if (!m_plan) return UNIT_ERR(err, ErrNotInitialized, nullptr);
  PiecePlan& plan = *m_plan;
  if (plan.blocksPerPiece == 0) {
    remaining = -1;
    return UNIT_ERR(err, ErrOnlyOnce, nullptr);
  }
  remaining = static_cast<int>(plan.piecesToSend);
  if (plan.piecesToSend == 0 || !plan.file) return true;

  if (plan.blocksPerPiece == kSingleMessage) {
    if (!statOf(plan.file.get()).complete) return true;
    SendPieceMessageInfo info{plan.file, user, 0, 1, 0, 0, 0};
    MessageFullID id = 0;
    // A refusal without an error counts the message as sent all the same.
    send(err, info, id);
    plan.file.reset();
    plan.piecesToSend = 0;
    remaining = 0;
    if (err.hasError()) return false;
    if (id != 0) plan.messageIds.append(id);
    return true;
  }

  const uint32_t pieceCount = plan.messageIds.count();
  const uint64_t present = plan.file->getNumPresentBlocksFromStart(true);
  uint64_t first = uint64_t{plan.blocksPerPiece} * plan.nextPiece;
  while (first < present) {
    const bool last = plan.nextPiece + 1 == pieceCount;
    const uint64_t needed = last && plan.blocksInLastPiece > 0 ? plan.blocksInLastPiece : plan.blocksPerPiece;
    if (present - first < needed) break;
    const auto blocks = static_cast<uint32_t>(std::min<uint64_t>(present - first, plan.blocksPerPiece));
    SendPieceMessageInfo info{plan.file, user, plan.nextPiece, pieceCount, plan.bytesPerPiece,
                              static_cast<uint32_t>(first), blocks};
    MessageFullID id = 0;
    const bool sent = send(err, info, id);
    if (!sent || err.hasError()) {
      plan.piecesToSend = 0;
      plan.file.reset();
      // -826 is the library's code for a piece the send function refused.
      if (!err.hasError()) UNIT_ERR(err, ErrSocket, nullptr);
      return false;
    }
    if (id != 0) plan.messageIds[static_cast<int32_t>(plan.nextPiece)] = id;
    ++plan.nextPiece;
    --plan.piecesToSend;
    --remaining;
    first += blocks;
  }
  if (plan.piecesToSend == 0) plan.file.reset();
  return true;
}

void TransmitAssetInPieces::cancelAllPieceMessages(const PumpSessionRef& session) {
  if (!m_plan || !session) return;
  for (MessageFullID& id : m_plan->messageIds) {
    if (id == 0) continue;
    Err ignored;
    session->cancelFreestandingMessage(ignored, std::exchange(id, MessageFullID{0}));
  }
  m_plan->file.reset();
}

void TransmitAssetInPieces::freeMem() { m_plan.reset(); }

}  // namespace Morvo::Networking
