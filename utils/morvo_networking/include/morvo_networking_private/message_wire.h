#pragma once
// The bytes pump sessions exchange: chunk headers that frame a payload of
// whole fragments, fragment headers, the payload fragment with its barrier
// block, attachment fragments with their file descriptor, and the system
// fragments. Messages are cut into outgoing fragments on sending; received
// fragments are parsed through a ConsumeDataBytes cursor and joined into
// their message. All integers are little-endian.

#include <cstdint>
#include <memory>
#include <vector>

#include <kutils/strings/charstring.h>

#include "morvo_networking/buffer.h"
#include "morvo_networking/err.h"
#include "morvo_networking/export.h"
#include "morvo_networking/message.h"
#include "morvo_networking/pump.h"

namespace Morvo::Networking {

struct Attachment;

// The session callbacks that fragment reading and writing report to.
struct FragmentCallbacks {
  PumpSession* session = nullptr;
  const PumpCallbacks* callbacks = nullptr;
  void* argument = nullptr;
};

namespace Wire {

constexpr uint8_t kChunkMagic = 0xB4;
constexpr int kChunkHeaderMin = 6;
constexpr int kChunkHeaderMax = 38;
// The largest chunk payload either side takes: a chunk holds fragments up
// to the sender's maxChunkBytes, or one larger fragment (a message payload
// travels whole).
constexpr uint32_t kMaxChunkPayloadBytes = 16u << 20;
// The largest file a peer may announce in a file attachment, its largest
// block and most blocks: a receiver keeps a bit per block.
constexpr uint64_t kMaxReceivedFileBytes = uint64_t{1} << 42;
constexpr uint32_t kMaxReceivedBlockSize = 64u << 20;
constexpr uint32_t kMaxReceivedBlocks = 1u << 26;
// What one received message may carry: attachments, and message numbers
// its barrier waits for.
constexpr uint32_t kMaxAttachmentsPerMessage = 4096;
constexpr uint32_t kMaxBarrierNumbers = 8192;
constexpr int kDigestBytes = 16;
constexpr int kAttachmentHeaderBytes = 24;
constexpr uint8_t kAttachmentIsFile = 0x80;

enum ChunkFlags : uint8_t {
  Chunk_HasChecksum = 0x01,
  Chunk_HasSecretId = 0x02,
  Chunk_HasChunkId = 0x04,
};

// Bits of header0, the first word of a fragment header.
constexpr uint32_t H0_HighBit = 0x80000000u;
constexpr uint32_t H0_Reserved = 0x7FFFF800u;
constexpr uint32_t H0_BarrierBlock = 0x400;
constexpr uint32_t H0_NoMessageId = 0x200;
constexpr uint32_t H0_LengthWidth = 0x180;
constexpr uint32_t H0_EndsConversation = 0x040;
constexpr uint32_t H0_PayloadFragment = 0x020;
constexpr uint32_t H0_Numbered = 0x010;
constexpr uint32_t H0_Priority = 0x00F;

enum BarrierType : uint8_t {
  Barrier_None = 0,
  Barrier_Plain = 1,
  Barrier_EndOfSession = 2,
};

enum SystemCode : MessageCode {
  MNetMsg_ConnectionAccepted = 1,
  MNetMsg_KeepAlive = 2,
  MNetMsg_CancelFreestandingInTransit = 3,
  MNetMsg_EndOfSessionAcknowledged = 4,
};

struct MORVO_API ChunkHeader {
  uint8_t flags = 0;
  uint32_t payloadLength = 0;
  uint64_t chunkId = 0;
  uint64_t secretId = 0;
  uint8_t checksum[kDigestBytes] = {};

  int size() const;
  // Chunk ID 0 and a null secret are left out; no checksum for an empty payload.
  void fill(const Buffer& payload, uint64_t id, const uint64_t* secret, bool withChecksum);
  // Writes size() bytes.
  int write(uint8_t* out) const;
};

enum class ChunkRead { NeedMore, NotAChunk, Complete };

// Complete: the header was parsed and drained; the payload stays in `in`.
MORVO_API ChunkRead readChunkHeader(Buffer& in, ChunkHeader& out);
// The payload length a chunk at the front of `in` announces, once its fixed
// part has arrived; false before that or when `in` starts with no chunk.
MORVO_API bool announcedPayloadLength(const Buffer& in, uint32_t& length);
MORVO_API void md5OfBuffer(const Buffer& bytes, uint8_t* digest);

struct MORVO_API FragmentHeader {
  uint32_t header0 = H0_HighBit;
  MessageFullID id = 0;
  MessageCode code = 0;
  uint32_t number = 0;
  uint32_t total = 1;
  uint32_t bodyLength = 0;

  uint32_t priority() const { return header0 & H0_Priority; }
  int idWords() const;
  // The header's own bytes.
  uint32_t size() const;
  void write(Buffer& out) const;
};

// The receiver's cursor over one chunk's payload. Bytes are drained from the
// buffer as they are consumed; a failure records -821 in the session's Err
// and a context text naming the check, the chunk and the counts.
class MORVO_API ConsumeDataBytes {
 public:
  ConsumeDataBytes(Err& err, Buffer& data, const ChunkHeader& chunk);
  ConsumeDataBytes(const ConsumeDataBytes&) = delete;
  ConsumeDataBytes& operator=(const ConsumeDataBytes&) = delete;

  uint32_t remaining() const { return m_remaining; }
  // Starts counting the bytes of a new fragment.
  void beginFragment() { m_fragmentBytes = 0; }
  bool take(void* out, uint32_t n, int line);
  bool takeInto(Buffer& out, uint32_t n, int line);
  bool skip(uint64_t n, int line);
  // Records the error (text may be null) and the context; always false.
  bool fail(int32_t code, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
  const KUtils::CharString& context() const { return m_context; }
  // The session error kind under which the failure is reported: a protocol
  // error unless the failing step names another.
  int32_t reportKind() const { return m_reportKind; }
  void setReportKind(int32_t kind) { m_reportKind = kind; }

 private:
  Err& m_err;
  Buffer& m_data;
  const ChunkHeader& m_chunk;
  uint32_t m_remaining;
  uint32_t m_fragmentBytes = 0;
  int32_t m_reportKind = SessionError_Protocol;
  KUtils::CharString m_context;
};

MORVO_API bool readFragmentHeader(ConsumeDataBytes& in, FragmentHeader& out);
// Sets up a message for the fragments that follow its first arrival.
MORVO_API void beginReceivedMessage(Message& message, const FragmentHeader& header);
MORVO_API bool readPayloadFragment(ConsumeDataBytes& in, const FragmentHeader& header, Message& message);
MORVO_API bool readAttachmentFragment(ConsumeDataBytes& in, const FragmentHeader& header, Message& message,
                                      const FragmentCallbacks& session);
MORVO_API bool skipFragment(ConsumeDataBytes& in, const FragmentHeader& header);

// One fragment waiting to be sent.
class MORVO_API OutgoingFragment {
 public:
  virtual ~OutgoingFragment();
  uint64_t encodedSize() const;
  // The memory the fragment holds while it waits: its encoded size, less
  // the data that is read only when it is written.
  virtual uint64_t heldBytes() const { return encodedSize(); }
  // Writes the fragment; false (with the session told for a file read
  // failure) when its data cannot be had.
  bool write(Err& err, Buffer& out, const FragmentCallbacks& session) const;

  FragmentHeader header;

 protected:
  // Bytes between the header and the data (barrier block, attachment header
  // and descriptor).
  virtual uint64_t extraSize() const = 0;
  virtual bool writeBody(Err& err, Buffer& out, const FragmentCallbacks& session) const = 0;
};

using FragmentList = std::vector<std::unique_ptr<OutgoingFragment>>;

// Cuts a message into its payload fragment and one fragment per attachment
// piece (pieceBytes for memory attachments, a block for file attachments).
// A barrier block is written when notBefore is not empty or barrierType is
// not 0. The message's payload bytes move into the fragments.
MORVO_API bool cutMessage(Err& err, Message& message, uint32_t pieceBytes, const std::vector<uint32_t>& notBefore,
                          uint8_t barrierType, const PumpSession* session, FragmentList& out);
MORVO_API void assignMessageId(FragmentList& fragments, MessageFullID id);

MORVO_API std::unique_ptr<OutgoingFragment> makeConnectionAccepted(uint64_t sessionId, uint32_t flags);
MORVO_API std::unique_ptr<OutgoingFragment> makeKeepAlive();
// Sent one priority above the cancelled message (at most 5), or at 4 when its
// priority is not known (0).
MORVO_API std::unique_ptr<OutgoingFragment> makeCancelFreestandingInTransit(uint32_t sequence,
                                                                            uint32_t cancelledPriority);
MORVO_API std::unique_ptr<OutgoingFragment> makeEndOfSessionAcknowledged();

}  // namespace Wire
}  // namespace Morvo::Networking
