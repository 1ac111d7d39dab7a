/*
 * Stores what a message carries, a payload and attachments looked up by id, and answers questions
 * about sets of message codes. A payload is held either as serialized bytes or as the message's
 * own deserialized fields, and MF_Deserialized tells which. deserialize goes from bytes to fields,
 * clone writes fields back to bytes for its copies, and prepareForReuse turns a received message
 * into one that can be sent again. The attachment calls that take an Err, like clone and
 * deserialize, return at once if it already holds an error. The code sets live in buckets of
 * sorted, zero-terminated arrays, which the free-messages filter searches.
 */
#include "morvo_networking/message.h"

#include <algorithm>
#include <vector>

#include "morvo_networking/pump.h"
#include "morvo_networking_private/asset_file_impl.h"
#include "morvo_networking_private/message_private.h"
#include "morvo_networking_private/pump_private.h"
#include "morvo_networking_private/unit_error.h"

namespace Morvo::Networking {

namespace {

constexpr char kErrorUnit[] = "message";
// Marks an excluded code inside a bucket. Codes below 1 are refused by addCodes, so the top bit of
// a stored code is free: code 9 is kept as 9 when included and as 0x80000009 when excluded.
constexpr uint32_t kExcludedBit = 0x80000000u;
// The width of the hint's length field in a file descriptor.
constexpr uint64_t kMaxHint = 0xFFFF;

// The entries of a bucket without its terminating 0.
std::vector<uint32_t> bucketEntries(const uint32_t* bucket) {
  // A null bucket gives an empty list, like a bucket that holds nothing but its terminator.
  std::vector<uint32_t> entries;
  for (const uint32_t* p = bucket; p && *p; ++p) entries.push_back(*p);
  return entries;
}

// The caller owns the array and frees it with delete[]. An empty list still gives one element, the
// terminating 0, so loops over a bucket need no null check.
uint32_t* newBucket(const std::vector<uint32_t>& entries) {
  auto* bucket = new uint32_t[entries.size() + 1];
  std::copy(entries.begin(), entries.end(), bucket);
  bucket[entries.size()] = 0;
  return bucket;
}

// Null slots are skipped and the destroyed ones are set to null, so the caller of clone is left
// with no dangling pointers after a failure.
void destroyAll(Message** messages, int count) {
  for (int i = 0; i < count; ++i) {
    if (messages[i]) messages[i]->destroySelf();
    messages[i] = nullptr;
  }
}

}  // namespace

// --- Message

Message::Message() : m_body(new MessageBody) { m_body->message = this; }

Message::~Message() { delete m_body; }

mgbool Message::validateBeforeSend(Err&, PumpSession*, const SendMessageOptions&) { return true; }

Buffer& Message::getPayloadBuffer() { return m_body->payload; }

// The bytes are moved out of data only after the checks, so a refused call leaves the caller's
// buffer as it was. Id 0 is refused because the receiving side treats it as malformed.
mgbool Message::addMemAttachment(Err& err, const AttachmentID& id, Buffer& data) {
  if (err.hasError()) return false;
  if (id == 0) return UNIT_ERR(err, ErrInvalidArgument, nullptr);
  if (m_body->find(id)) return UNIT_ERR(err, ErrNotFound, nullptr);
  auto attachment = std::make_unique<Attachment>();
  attachment->id = id;
  attachment->data.moveAssign(&data);
  m_body->add(std::move(attachment));
  return true;
}

mgbool Message::addFileAttachment(Err& err, const AttachmentID& id, AssetFile::Ref& file, int userValue,
                                  Buffer* hint, int firstBlock, unsigned blockCount) {
  if (err.hasError()) return false;
  if (id == 0 || !file) return UNIT_ERR(err, ErrInvalidArgument, nullptr);
  AssetFileImpl* impl = AssetFileImpl::of(file.get());
  // Held until the method returns, so that the path, the open state and the block count are read
  // as one consistent state of the file.
  AssetFileImpl::Guard guard(*impl);
  if (!impl->m_specificPath.ptr()) return UNIT_ERR(err, ErrOnlyOnce, "dataFile must have a specific path");
  if (!impl->isOpen()) return UNIT_ERR(err, ErrOnlyOnce, "dataFile has not been open");
  // A blockCount of 0 stands for the file's full number of blocks, so it fits only together with
  // firstBlock 0.
  const uint32_t count = blockCount == 0 ? impl->m_blockCount : blockCount;
  const auto first = static_cast<uint32_t>(firstBlock);
  // The sum is formed in 64 bits so that it cannot wrap. A firstBlock of -1 becomes 0xFFFFFFFF,
  // and adding 1 gives 2^32, which is refused; in 32 bits the sum would be 0 and pass.
  if (uint64_t{impl->m_blockCount} < uint64_t{first} + count)
    return UNIT_ERR(err, ErrInvalidArgument, "startBlock=%u and/or numBlocks %d is invalid for %s", first,
                    static_cast<int>(count), impl->m_specificPath.ptr());
  // cutFileAttachment narrows this length to 16 bits: a hint of 65,536 bytes would be announced as
  // 0.
  if (hint && hint->getLength() > kMaxHint) return UNIT_ERR(err, ErrInvalidArgument, "hint2 is limited at 64KB");
  if (m_body->find(id)) return UNIT_ERR(err, ErrNotFound, nullptr);
  auto attachment = std::make_unique<Attachment>();
  attachment->id = id;
  attachment->isFile = true;
  attachment->file = file;
  attachment->userValue = userValue;
  attachment->firstBlock = firstBlock;
  attachment->blockCount = count;
  attachment->flags = (impl->m_flags & AssetFileImpl::Ephemeral) ? Attachment::kWasEphemeral : 0;
  if (hint) attachment->hint.moveAssign(hint);
  m_body->add(std::move(attachment));
  return true;
}

// With copy set, the attachment keeps its bytes; otherwise they move to out. The attachment itself
// stays in the list in both cases, so its id remains taken.
mgbool Message::getMemAttachment(Err& err, const AttachmentID& id, Buffer& out, mgbool copy) {
  if (err.hasError()) return false;
  Attachment* attachment = m_body->find(id);
  if (!attachment) return UNIT_ERR(err, ErrNotFound, "No attachment with ID %u", id);
  if (attachment->isFile)
    return UNIT_ERR(err, ErrInvalidArgument, "File-based attachments cannot be retrieved as a memory buffer");
  if (copy)
    out.replaceWith(&attachment->data);
  else
    out.moveAssign(&attachment->data);
  return true;
}

// Joins the attachment's bytes into one contiguous block and returns a pointer into it. The
// message keeps owning that memory, so the pointer must not outlive the attachment or a call that
// moves its bytes away. A null data returns false without setting err.
mgbool Message::getMemAttachment(Err& err, const AttachmentID& id, void** data, uint64_t* length) {
  if (err.hasError() || !data) return false;
  Attachment* attachment = m_body->find(id);
  if (!attachment) return UNIT_ERR(err, ErrNotFound, "No attachment with ID %u", id);
  if (attachment->isFile)
    return UNIT_ERR(err, ErrInvalidArgument, "File-based attachments cannot be retrieved as a memory buffer");
  *data = attachment->data.pullup(Buffer::kAll);
  if (length) *length = attachment->data.getLength();
  return true;
}

AssetFile::Ref Message::getFileAttachment(Err& err, const AttachmentID& id, TransmittedFileAttachmentInfo* info) {
  if (err.hasError()) return {};
  // The caller fills in structSize beforehand. A different size means a different layout, and
  // writing the fields below could then run past the caller's struct.
  if (info && info->structSize != sizeof(TransmittedFileAttachmentInfo)) {
    UNIT_ERR(err, ErrMismatch, "TransmittedFileAttachmentInfo: received sizeof()=%d expected %d",
             static_cast<int>(info->structSize), static_cast<int>(sizeof(TransmittedFileAttachmentInfo)));
    return {};
  }
  Attachment* attachment = m_body->find(id);
  if (!attachment) {
    UNIT_ERR(err, ErrNotFound, "No attachment with ID %u", id);
    return {};
  }
  if (!attachment->isFile) {
    UNIT_ERR(err, ErrInvalidArgument, "Only file-based attachments can be retrieved with this method");
    return {};
  }
  if (info) {
    // These values come from the descriptor that arrived with the file, not from the ones
    // addFileAttachment stores for sending.
    info->firstBlock = attachment->received.firstBlock;
    info->blockCount = attachment->received.blockCount;
    info->userValue = attachment->received.userValue;
  }
  // The reference moves out while the attachment stays listed. This is why getAttachmentInfo and
  // cutMessage both check for a file attachment without a file.
  return std::move(attachment->file);
}

AttachmentType Message::getAttachmentInfo(const AttachmentID& id, FileStatInfo* stat, const char** path) const {
  const Attachment* attachment = m_body->find(id);
  if (!attachment) return AttachmentType_None;
  if (!attachment->isFile) {
    if (stat) *stat = FileStatInfo{attachment->data.getLength(), 0};
    return AttachmentType_Memory;
  }
  // A file that was already handed out still counts as a file attachment, with a null path and a
  // default stat. For a memory attachment *path is left unwritten.
  const AssetFileImpl* file = attachment->file ? AssetFileImpl::of(attachment->file.get()) : nullptr;
  if (path) *path = file ? file->m_specificPath.ptr() : nullptr;
  if (stat) *stat = file ? file->m_stat : FileStatInfo();
  return AttachmentType_File;
}

// Searches downwards from the highest id: with 0xFFFFFFFF and 0xFFFFFFFE in use it returns
// 0xFFFFFFFD. Nothing is reserved, so a second call before the attachment is added returns the
// same id.
AttachmentID Message::generateAttachmentId() const {
  AttachmentID candidate = 0xFFFFFFFFu;
  while (m_body->find(candidate)) --candidate;
  return candidate;
}

// Makes count messages with this one's code and payload; attachments are not copied. The caller
// owns the results. On a failure past the argument check, the clones made so far are destroyed and
// the slots of out are null.
mgbool Message::clone(Err& err, const PumpSession* session, Message** out, int count, CloneOpt option) {
  if (err.hasError()) return false;
  if (!out || count <= 0 || !session) return UNIT_ERR(err, ErrInvalidArgument, nullptr);
  std::fill(out, out + count, nullptr);
  const PumpSessionImpl* impl = PumpSessionImpl::of(session);
  for (int i = 0; i < count; ++i) {
    out[i] = impl->createMessage(code);
    if (!out[i]) {
      destroyAll(out, i);
      return UNIT_ERR(err, ErrNotFound, nullptr);
    }
  }
  const Buffer* source = &m_body->payload;
  int firstToFill = 0;
  if (flags & MF_Deserialized) {
    const Err serialized = serializePayload(out[0]->getPayloadBuffer(), session);
    if (serialized.hasError()) {
      destroyAll(out, count);
      err.copyFrom(serialized);
      return false;
    }
    // The fields are serialized once, straight into the first clone, and the others copy from
    // there. Filling starts at index 1, or the first clone would get its own bytes a second time.
    source = &out[0]->getPayloadBuffer();
    firstToFill = 1;
  }
  for (int i = 0; i < count; ++i) {
    if (i >= firstToFill) {
      // The bytes go through a scratch copy, so that the source still has them for the next clone.
      Buffer copy;
      copy.replaceWith(source);
      out[i]->getPayloadBuffer().appendBuf(copy);
    }
    // The clone now holds bytes. With the flag left set, deserialize would return early and never
    // read them.
    out[i]->flags &= ~MF_Deserialized;
  }
  if (option != CloneOpt_Deserialize) return true;
  for (int i = 0; i < count; ++i) {
    DeserializeInfo info{1, session};
    if (!out[i]->deserialize(err, info)) {
      destroyAll(out, count);
      return false;
    }
  }
  return true;
}

// A second call does nothing. The payload is freed only after success, since the fields then
// replace it; after a failure the flag stays clear.
mgbool Message::deserialize(Err& err, DeserializeInfo& info) {
  if (err.hasError()) return false;
  if (flags & MF_Deserialized) return true;
  const Err result = deserializePayload(info, m_body->payload);
  if (result.hasError()) {
    err.copyFrom(result);
    return false;
  }
  flags |= MF_Deserialized;
  m_body->payload.freeBuffer();
  return true;
}

mgbool Message::prepareForReuse(Err& err, const ReuseOptions& options) {
  if (err.hasError()) return false;
  if (options.fileAttachmentOption > FAOpt_Forward) return UNIT_ERR(err, ErrInvalidArgument, ".faopt");
  m_body->owner = nullptr;
  m_body->notBefore.clear();
  for (const std::unique_ptr<Attachment>& attachment : m_body->attachments) {
    if (!attachment->isFile) continue;
    if (options.fileAttachmentOption == FAOpt_None)
      return UNIT_ERR(err, ErrOnlyOnce, "FAOpt_None does not allow messages to have any file attachments");
    // What was received becomes what will be sent: cutFileAttachment reads these fields, not the
    // received ones. Without this step a forwarded file would go out with the wrong block range.
    attachment->firstBlock = static_cast<int32_t>(attachment->received.firstBlock);
    attachment->blockCount = attachment->received.blockCount;
    attachment->userValue = attachment->received.userValue;
    attachment->flags = attachment->received.flags;
    attachment->hint.moveAssign(&attachment->receivedHint);
    attachment->received = FileDescriptor();
    std::fill(std::begin(attachment->receivedBytes), std::end(attachment->receivedBytes), uint8_t{0});
    attachment->receivedPath.clear();
    attachment->discardBlocks = false;
  }
  id = 0;
  // An assignment, not an OR: barrier, end-of-session and end-of-conversation marks of the earlier
  // trip are dropped. The next cutMessage serializes the fields anew.
  flags = MF_Deserialized;
  m_sessionState = 0;
  // With -1 here, acceptFragment refuses fragments until beginReceivedMessage sets a new count.
  m_body->remainingFragments = -1;
  m_body->totalFragments = 0;
  m_body->arrivedFragments.clear();
  m_body->heldBytes = 0;
  return true;
}

// --- MessageCodeSet

MessageCodeSet& MessageCodeSet::operator=(const MessageCodeSet& other) {
  // Without this check freeMem would delete the very buckets that are about to be copied.
  if (this == &other) return *this;
  freeMem();
  if (other.m_buckets) {
    m_buckets = new uint32_t*[kBuckets]();
    for (int b = 0; b < kBuckets; ++b) m_buckets[b] = newBucket(bucketEntries(other.m_buckets[b]));
  }
  m_flags = other.m_flags;
  return *this;
}

// Takes the codes together or not at all: one code below 1 refuses the whole call. A code goes to
// the bucket of its low three bits, so 17 lands in bucket 1.
void MessageCodeSet::addCodes(const MessageCode* codes, int count, mgbool excluded) {
  if (!codes || count <= 0 || std::any_of(codes, codes + count, [](MessageCode c) { return c < 1; })) return;
  if (!m_buckets) {
    m_buckets = new uint32_t*[kBuckets]();
    for (int b = 0; b < kBuckets; ++b) m_buckets[b] = newBucket({});
  }
  for (int b = 0; b < kBuckets; ++b) {
    std::vector<uint32_t> entries = bucketEntries(m_buckets[b]);
    const size_t before = entries.size();
    for (int i = 0; i < count; ++i)
      if ((codes[i] & 7) == b) entries.push_back(static_cast<uint32_t>(codes[i]) | (excluded ? kExcludedBit : 0));
    if (entries.size() == before) continue;
    // Sorting puts plain entries before excluded ones, because the excluded bit is the highest.
    // contains relies on this when a code was added both ways.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    delete[] m_buckets[b];
    m_buckets[b] = newBucket(entries);
  }
  // Recomputed over the whole set, as earlier calls may have added included codes.
  bool onlyExcluded = true;
  for (int b = 0; b < kBuckets; ++b)
    for (const uint32_t* p = m_buckets[b]; *p; ++p) onlyExcluded = onlyExcluded && (*p & kExcludedBit);
  m_flags = onlyExcluded ? (m_flags | 1) : (m_flags & ~1u);
}

TestResult MessageCodeSet::contains(MessageCode code) const {
  if (code <= 0 || !m_buckets) return TR_NotMatched;
  const auto plain = static_cast<uint32_t>(code);
  // The first hit decides. With code 9 added both ways the bucket holds 9 before 0x80000009, so
  // inclusion wins.
  for (const uint32_t* p = m_buckets[code & 7]; *p; ++p) {
    if (*p == plain) return TR_Matched;
    if (*p == (plain | kExcludedBit)) return TR_MatchedExcluded;
  }
  return TR_NotMatched;
}

// Codes come out bucket by bucket, not in overall order: 1, 8 and 9 are returned as 8, 1, 9. The
// caller frees both arrays with freeCodesBuffer; an empty list is a null pointer with count 0.
void MessageCodeSet::getCodes(MessageCode** included, int* includedCount, MessageCode** excluded,
                              int* excludedCount) const {
  if (!included || !includedCount || !excluded || !excludedCount) return;
  std::vector<MessageCode> plain, marked;
  for (int b = 0; m_buckets && b < kBuckets; ++b)
    for (const uint32_t* p = m_buckets[b]; *p; ++p)
      (*p & kExcludedBit ? marked : plain).push_back(static_cast<MessageCode>(*p & ~kExcludedBit));
  auto hand = [](const std::vector<MessageCode>& codes, MessageCode** out, int* outCount) {
    *outCount = static_cast<int>(codes.size());
    *out = codes.empty() ? nullptr : new MessageCode[codes.size()];
    std::copy(codes.begin(), codes.end(), *out);
  };
  hand(plain, included, includedCount);
  hand(marked, excluded, excludedCount);
}

void MessageCodeSet::freeCodesBuffer(MessageCode* codes) { delete[] codes; }

void MessageCodeSet::freeMem() {
  if (m_buckets) {
    for (int b = 0; b < kBuckets; ++b) delete[] m_buckets[b];
    delete[] m_buckets;
  }
  m_buckets = nullptr;
  m_flags = 0;
}

// The first entry that names the code decides, as a match or an exclusion. If none does, the code
// passes only when the entries hold nothing but exclusions: excluding 5 lets 7 through, while
// including 5 keeps 7 out.
TestResult ReceiveMessageOptions::messageCodeMatchesFreeMessagesFilter(MessageCode code) const {
  if (!freeMessagesFilter || !freeMessagesFilter->first) return TR_Matched;
  bool allExcluded = true;
  for (const FreeMessagesFilterEntry* entry = freeMessagesFilter->first; entry; entry = entry->next) {
    const TestResult result = entry->codes.contains(code);
    if (result != TR_NotMatched) return result;
    allExcluded = allExcluded && entry->codes.holdsOnlyExcluded();
  }
  return allExcluded ? TR_Matched : TR_NotMatched;
}

}  // namespace Morvo::Networking
