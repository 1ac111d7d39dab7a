#pragma once
// Work on asset files whose blocks may still be arriving. A
// ReadStreamOverAssetFile reads a byte stream made of a borrowed head, the
// file's bytes and a borrowed tail, and can wait for missing blocks. A
// TransmitAssetInPieces cuts a file into pieces of whole blocks and hands
// each piece to the caller's send function as soon as all its blocks are
// present, keeping the IDs of the sent messages so they can be cancelled.

#include <cstdint>
#include <memory>

#include <kutils/errors/error_code.h>

#include "morvo_networking/asset_file.h"
#include "morvo_networking/err.h"
#include "morvo_networking/export.h"
#include "morvo_networking/message.h"

namespace Morvo::Networking {

class PumpSessionRef;
struct AssetStreamRecord;
struct PiecePlan;

class MORVO_API ReadStreamOverAssetFile {
 public:
  // Called on the reading thread when a block has not arrived yet; it may
  // block until more blocks are in. An error set here ends the read with it;
  // otherwise the block is tried again.
  using WaitFn = void (*)(ReadStreamOverAssetFile* stream, void* user, KUtils::ErrorCode& error);

  ReadStreamOverAssetFile();
  ~ReadStreamOverAssetFile();
  ReadStreamOverAssetFile(const ReadStreamOverAssetFile&) = delete;
  ReadStreamOverAssetFile& operator=(const ReadStreamOverAssetFile&) = delete;

  // Head and tail stay the caller's and must outlive the stream; a null
  // pointer or a length below 1 leaves the part out. The stream keeps a
  // reference of the file (none gives an empty file part) and starts at 0.
  // False when the file's size is unknown.
  mgbool initialize(const void* head, int headLength, const AssetFile::Ref& file, const void* tail, int tailLength,
                    WaitFn wait, void* user);
  // A read that meets a missing block after at least `threshold` bytes
  // returns what it has instead of waiting; a negative threshold never does.
  void enablePartialReadsMode(int threshold);
  // Reads up to n bytes; fewer only at the end of the stream or in partial
  // reads mode. `got` counts the bytes copied, also when an error is returned.
  KUtils::ErrorCode read(unsigned char* buffer, uint64_t n, uint64_t& got);
  // False, position unchanged, beyond the total size.
  mgbool seek(uint64_t position);
  // All ones before the stream is initialised.
  uint64_t getPos() const;
  uint64_t getTotalSize() const;
  mgbool isEOF() const;

 private:
  std::unique_ptr<AssetStreamRecord> m_record;
};

// What the send function of TransmitAssetInPieces is given for one piece.
// A single message carrying the whole file has piece index 0, one piece, and
// 0 bytes per piece, first block and block count.
struct SendPieceMessageInfo {
  AssetFile::Ref file;
  void* user = nullptr;
  uint32_t pieceIndex = 0;
  uint32_t pieceCount = 0;
  uint32_t bytesPerPiece = 0;
  uint32_t firstBlock = 0;
  uint32_t blockCount = 0;
};

class MORVO_API TransmitAssetInPieces {
 public:
  // Sends one piece as a freestanding message and names it in `id` (0 when
  // it has no ID to remember). False, or an error in `err`, refuses it.
  using SendFn = mgbool (*)(Err& err, SendPieceMessageInfo& info, MessageFullID& id);

  TransmitAssetInPieces();
  ~TransmitAssetInPieces();
  TransmitAssetInPieces(const TransmitAssetInPieces&) = delete;
  TransmitAssetInPieces& operator=(const TransmitAssetInPieces&) = delete;

  // Plans pieces of `pieceBytes` rounded up to whole blocks and returns the
  // rounded size. A piece size of 0 sends a complete file as one message.
  mgbool initializeAsSender(Err& err, const AssetFile::Ref& file, uint32_t& pieceBytes);
  // The same plan for a file that is passed on while it is being received.
  mgbool initializeAsIntermediary(Err& err, const AssetFile::Ref& file, uint32_t pieceBytes);
  // Sends every piece whose blocks are all delivered and not sent yet;
  // `remaining` receives the pieces still to send (-1 without a piece plan).
  // Call again when more blocks are in, until `remaining` is 0.
  mgbool sendPieces(Err& err, int& remaining, SendFn send, void* user);
  // Cancels the sent piece messages the peer has not taken yet.
  void cancelAllPieceMessages(const PumpSessionRef& session);
  // Drops the plan and the file, so the transmitter can be initialised again.
  void freeMem();

 private:
  mgbool initialize(Err& err, const AssetFile::Ref& file, uint32_t& pieceBytes);

  std::unique_ptr<PiecePlan> m_plan;
};

}  // namespace Morvo::Networking
