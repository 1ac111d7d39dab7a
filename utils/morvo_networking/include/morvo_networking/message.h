#pragma once
// Pump messages: the unit a pump session carries between two processes. An
// application derives its message classes from Message; a message has a
// code, a priority, an identity given by the sending session, a payload held
// either as bytes or in the derived object's own fields (object form), and
// memory and file attachments.

#include <cstdint>

#include "morvo_networking/asset_file.h"
#include "morvo_networking/buffer.h"
#include "morvo_networking/err.h"
#include "morvo_networking/export.h"

namespace Morvo::Networking {

class PumpSession;
struct SendMessageOptions;
struct MessageBody;
struct MessageAccess;

// 0 is never a valid code; 1 to 63 are the library's system messages.
using MessageCode = int32_t;
using AttachmentID = uint32_t;
using MessageFullID = uint64_t;
using ConversationID = uint32_t;

constexpr MessageCode kFirstApplicationCode = 64;

struct TransmittedFileAttachmentInfo {
  uint32_t structSize = sizeof(TransmittedFileAttachmentInfo);
  uint32_t firstBlock = 0;
  uint32_t blockCount = 0;
  int32_t userValue = 0;
};

enum AttachmentType : int32_t {
  AttachmentType_None = 0,
  AttachmentType_Memory = 1,
  AttachmentType_File = 2,
};

enum TestResult : int32_t {
  TR_NotMatched = 0,
  TR_Matched = 1,
  TR_MatchedExcluded = 2,
};

// Codes, each plainly included or marked as excluded.
class MORVO_API MessageCodeSet {
 public:
  static constexpr int kBuckets = 8;

  MessageCodeSet() = default;
  MessageCodeSet(const MessageCodeSet& other) { *this = other; }
  MessageCodeSet& operator=(const MessageCodeSet& other);
  ~MessageCodeSet() { freeMem(); }

  // Does nothing for null codes, a count below 1 or any code below 1.
  void addCodes(const MessageCode* codes, int count, mgbool excluded);
  TestResult contains(MessageCode code) const;
  // Arrays from the library (free them with freeCodesBuffer); null for none.
  void getCodes(MessageCode** included, int* includedCount, MessageCode** excluded, int* excludedCount) const;
  static void freeCodesBuffer(MessageCode* codes);
  void freeMem();
  // True when every entry is an excluded code.
  bool holdsOnlyExcluded() const { return (m_flags & 1) != 0; }

 private:
  // kBuckets ascending, zero-terminated arrays (bucket = code & 7); an
  // excluded code carries bit 31.
  uint32_t** m_buckets = nullptr;
  uint32_t m_flags = 0;
};

struct FreeMessagesFilterEntry {
  MessageCodeSet codes;
  FreeMessagesFilterEntry* next = nullptr;
};

struct FreeMessagesFilter {
  FreeMessagesFilterEntry* first = nullptr;
};

class Message;

struct MORVO_API ReceiveMessageOptions {
  enum InFlags : uint32_t {
    RMO_Wait = 0x10000,
    RMO_KeepSerialized = 0x20000,
    RMO_StallConversation = 0x40000,
  };
  enum OutFlags : uint32_t {
    RMO_SessionOver = 0x1,
    RMO_ConversationEnded = 0x2,
    RMO_NextMessageReady = 0x4,
    RMO_ConversationStalled = 0x8,
  };

  // A set of plain codes admits exactly those codes; a list made only of
  // excluded codes admits every other code.
  TestResult messageCodeMatchesFreeMessagesFilter(MessageCode code) const;

  int32_t structSize = sizeof(ReceiveMessageOptions);
  uint32_t inFlags = 0;
  uint32_t outFlags = 0;
  // 0: free messages.
  int32_t convID = 0;
  Message* message = nullptr;
  FreeMessagesFilter* freeMessagesFilter = nullptr;
  // 0: any.
  MessageFullID messageID = 0;
};

struct DeserializeInfo {
  // Set to 1 before the deserializer runs; a deserializer that clears it
  // marks its failure as one that only drops the message.
  uint32_t failureIsFatal = 1;
  const PumpSession* session = nullptr;
};

enum FileAttachmentOption : uint32_t {
  FAOpt_None = 0,
  FAOpt_Forward = 1,
};

struct ReuseOptions {
  uint32_t reserved = 0;
  uint32_t fileAttachmentOption = FAOpt_None;
};

enum CloneOpt : int32_t {
  CloneOpt_KeepSerialized = 0,
  CloneOpt_Deserialize = 1,
};

class MORVO_API Message {
 public:
  enum Flags : uint32_t {
    MF_EndsTheConversation = 0x1,
    MF_Barrier = 0x2,
    MF_Deserialized = 0x4,
    MF_EndOfSession = 0x8,
    // messageReceivedCb was called for the message.
    MF_Notified = 0x10,
  };

  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  // Deletes the object; messages the library took over die through it.
  virtual void destroySelf() = 0;
  // Writes the payload from object form into `out`.
  virtual Err serializePayload(Buffer& out, const PumpSession* session) = 0;
  // Builds the object form from the payload bytes.
  virtual Err deserializePayload(DeserializeInfo& info, Buffer& payload) = 0;
  // False refuses the send; the base accepts every message.
  virtual mgbool validateBeforeSend(Err& err, PumpSession* session, const SendMessageOptions& options);

  // Moves the buffer's bytes into a new memory attachment.
  mgbool addMemAttachment(Err& err, const AttachmentID& id, Buffer& data);
  // Attaches blocks of an open file with a specific path; a block count of 0
  // means all of its blocks. The message takes its own file reference.
  mgbool addFileAttachment(Err& err, const AttachmentID& id, AssetFile::Ref& file, int userValue, Buffer* hint,
                           int firstBlock, unsigned blockCount);
  mgbool getMemAttachment(Err& err, const AttachmentID& id, Buffer& out, mgbool copy);
  // The attachment's bytes made contiguous (still owned by the message).
  mgbool getMemAttachment(Err& err, const AttachmentID& id, void** data, uint64_t* length);
  // Hands the attachment's file reference out; a second call gives none.
  AssetFile::Ref getFileAttachment(Err& err, const AttachmentID& id, TransmittedFileAttachmentInfo* info);
  AttachmentType getAttachmentInfo(const AttachmentID& id, FileStatInfo* stat, const char** path) const;
  // The highest ID not in use, counting down from 0xFFFFFFFF.
  AttachmentID generateAttachmentId() const;
  // New messages of this code from the session's factory, with this
  // message's payload; attachments, ID, priority and flags are not copied.
  mgbool clone(Err& err, const PumpSession* session, Message** out, int count, CloneOpt option);
  mgbool deserialize(Err& err, DeserializeInfo& info);
  // Turns a received message back into one that can be sent.
  mgbool prepareForReuse(Err& err, const ReuseOptions& options);
  // The serialized payload (not the source of truth while MF_Deserialized).
  Buffer& getPayloadBuffer();

  MessageFullID id = 0;
  uint32_t flags = MF_Deserialized;
  // 1 (lowest) to 5 (highest); 0 is not set.
  uint32_t priority = 0;
  MessageCode code = 0;

 protected:
  Message();
  virtual ~Message();

 private:
  friend struct MessageAccess;
  Message* m_queueLinks[2] = {nullptr, nullptr};
  MessageBody* m_body;
  uint32_t m_sessionState = 0;
};

}  // namespace Morvo::Networking
