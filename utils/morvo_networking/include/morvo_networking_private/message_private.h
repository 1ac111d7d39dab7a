#pragma once
// The body of a pump message and its attachment records, and the access the
// library's sessions and wire code have to a message's private fields.

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <kutils/strings/charstring.h>

#include "morvo_networking/asset_file.h"
#include "morvo_networking/buffer.h"
#include "morvo_networking/export.h"
#include "morvo_networking/message.h"

namespace Morvo::Networking {

class PumpSessionImpl;

// The file descriptor of a file attachment as it travels (36 bytes).
struct MORVO_API FileDescriptor {
  static constexpr int kBytes = 36;
  static constexpr uint8_t kEphemeral = 0x01;

  uint64_t fileSize = 0;
  uint64_t stamp = 0;
  uint32_t firstBlock = 0;
  uint32_t blockCount = 0;
  int32_t userValue = 0;
  uint32_t blockSize = 0;
  uint8_t flags = 0;
  uint8_t pathLength = 0;
  uint16_t hintLength = 0;

  void encode(uint8_t* out) const;
  static FileDescriptor decode(const uint8_t* in);
};

struct Attachment {
  static constexpr uint8_t kWasEphemeral = 0x01;

  AttachmentID id = 0;
  bool isFile = false;
  Buffer data;
  AssetFile::Ref file;
  // What is sent of a file attachment.
  int32_t userValue = 0;
  int32_t firstBlock = 0;
  uint32_t blockCount = 0;
  uint8_t flags = 0;
  Buffer hint;
  // What arrived with a file attachment.
  FileDescriptor received;
  uint8_t receivedBytes[FileDescriptor::kBytes] = {};
  KUtils::CharString receivedPath;
  bool discardBlocks = false;
  Buffer receivedHint;
  // The pieces of a memory attachment that arrived so far, by index; they
  // are joined into `data` once all of them are here, so a receiver holds
  // only the bytes a peer sent, whatever total the peer announced.
  uint64_t announcedTotal = 0;
  uint32_t announcedPieces = 0;
  std::map<uint32_t, Buffer> pieces;
};

struct MessageBody {
  std::vector<std::unique_ptr<Attachment>> attachments;
  Message* message = nullptr;
  Buffer payload;
  // -1 until the first fragment of a received message, then the fragments
  // still expected.
  int32_t remainingFragments = -1;
  // A received message: the fragment count its first fragment announced and
  // the numbers of the fragments that arrived (number 0 is the payload).
  uint32_t totalFragments = 0;
  std::unordered_set<uint32_t> arrivedFragments;
  // The session that holds the message in its queues (a received message).
  PumpSessionImpl* owner = nullptr;
  // Sequence numbers of the sender's freestanding messages that must reach
  // the application first.
  std::vector<uint32_t> notBefore;

  // Bytes of a received message held in memory: payload and the pieces of
  // memory attachments.
  uint64_t heldBytes = 0;

  Attachment* find(AttachmentID id) const {
    const auto found = byId.find(id);
    return found == byId.end() ? nullptr : found->second;
  }
  Attachment* add(std::unique_ptr<Attachment> attachment) {
    Attachment* added = attachment.get();
    byId.emplace(added->id, added);
    attachments.push_back(std::move(attachment));
    return added;
  }

 private:
  std::unordered_map<AttachmentID, Attachment*> byId;
};

// Session state word of a message.
enum MessageState : uint32_t {
  MS_FragmentsMissing = 0x1,
  MS_Claimed = 0x2,
};

struct MessageAccess {
  static Message*& prev(Message& m) { return m.m_queueLinks[0]; }
  static Message*& next(Message& m) { return m.m_queueLinks[1]; }
  static MessageBody& body(Message& m) { return *m.m_body; }
  static const MessageBody& body(const Message& m) { return *m.m_body; }
  static uint32_t& state(Message& m) { return m.m_sessionState; }
  static uint32_t state(const Message& m) { return m.m_sessionState; }
};

// No fragment of the message is missing any more.
inline bool isComplete(const Message& message) { return !(MessageAccess::state(message) & MS_FragmentsMissing); }
inline bool isClaimed(const Message& message) { return (MessageAccess::state(message) & MS_Claimed) != 0; }

}  // namespace Morvo::Networking
