/*
 * Cuts messages into fragments for sending and rebuilds messages from the fragments that arrive in
 * chunks. cutMessage empties a message into a list with the payload fragment first and the
 * attachment pieces after it; each then writes its header and body into a chunk's buffer. On the
 * other side readChunkHeader removes the header of a fully buffered chunk, and a ConsumeDataBytes
 * cursor walks its payload: readFragmentHeader first, then a function that stores or skips the
 * rest. beginReceivedMessage must set the fragment count before anything is stored. Reader and
 * writer must keep the same field order.
 */
#include "morvo_networking_private/message_wire.h"

#include <event2/buffer.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "morvo_networking/certificates.h"
#include "morvo_networking_private/asset_file_impl.h"
#include "morvo_networking_private/http_common.h"
#include "morvo_networking_private/message_private.h"
#include "morvo_networking_private/pump_private.h"
#include "morvo_networking_private/unit_error.h"

namespace Morvo::Networking {

namespace {

constexpr char kErrorUnit[] = "message";
constexpr char kShortChunk[] = "Unexpected end of chunk (not enough bytes)";

// The put and get helpers work byte by byte, so the format is little-endian on every host and
// needs no alignment. put32 of 0x01020304 writes 04 03 02 01.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
// The low word comes first, matching put64.
uint64_t get64(const uint8_t* p) { return uint64_t{get32(p + 4)} << 32 | get32(p); }

void append32(Buffer& out, uint32_t v) {
  uint8_t bytes[4];
  put32(bytes, v);
  out.append(bytes, 4);
}

// Width bits of header0 and byte count of a body length field.
uint32_t lengthWidthBits(uint32_t length) {
  if (length == 0) return 0;
  if (length <= 0xFF) return 0x080;
  if (length <= 0xFFFF) return 0x100;
  return 0x180;
}
// Accepts a whole header0 as well as bare width bits, since the mask drops the rest. For example
// 0x180 >> 7 is 3, which selects 4 bytes.
uint32_t lengthWidthBytes(uint32_t bits) {
  static constexpr uint32_t kBytes[] = {0, 1, 2, 4};
  return kBytes[(bits & Wire::H0_LengthWidth) >> 7];
}

// Tells the session's owner about a failed file operation on the calling thread. Without a
// callback the report is dropped, so callers also return an error of their own.
void reportFileError(const FragmentCallbacks& session, int32_t kind, const AssetFile::Ref& file, int result) {
  if (!session.callbacks || !session.callbacks->sessionErrorCb) return;
  ErrorInfo info;
  info.kind = kind;
  info.file = file;
  info.result = result;
  session.callbacks->sessionErrorCb(session.session, info, session.argument);
}

}  // namespace

// --- File descriptor

void FileDescriptor::encode(uint8_t* out) const {
  // Fills the fixed part of 36 bytes; the path and the hint follow it separately with the lengths
  // given here. The offsets must stay in step with decode.
  put64(out, fileSize);
  put64(out + 8, stamp);
  put32(out + 16, firstBlock);
  put32(out + 20, blockCount);
  put32(out + 24, static_cast<uint32_t>(userValue));
  put32(out + 28, blockSize);
  out[32] = flags;
  out[33] = pathLength;
  put16(out + 34, hintLength);
}

// Only unpacks the fields. Whether the values make sense is decided by plausibleFile and the
// checks in readAttachmentFragment.
FileDescriptor FileDescriptor::decode(const uint8_t* in) {
  FileDescriptor d;
  d.fileSize = get64(in);
  d.stamp = get64(in + 8);
  d.firstBlock = get32(in + 16);
  d.blockCount = get32(in + 20);
  d.userValue = static_cast<int32_t>(get32(in + 24));
  d.blockSize = get32(in + 28);
  d.flags = in[32];
  d.pathLength = in[33];
  d.hintLength = get16(in + 34);
  return d;
}

namespace Wire {

// --- Chunk headers

int ChunkHeader::size() const {
  // Depends on the flags alone, so they must be set before the size is asked for.
  return kChunkHeaderMin + ((flags & Chunk_HasChunkId) ? 8 : 0) + ((flags & Chunk_HasSecretId) ? 8 : 0) +
         ((flags & Chunk_HasChecksum) ? kDigestBytes : 0);
}

// The payload's length must fit in 32 bits. An id of 0 means that none is sent, while the secret's
// presence is told by the pointer, so a secret of value 0 still travels.
void ChunkHeader::fill(const Buffer& payload, uint64_t id, const uint64_t* secret, bool withChecksum) {
  flags = 0;
  payloadLength = static_cast<uint32_t>(payload.getLength());
  chunkId = id;
  if (id) flags |= Chunk_HasChunkId;
  secretId = secret ? *secret : 0;
  if (secret) flags |= Chunk_HasSecretId;
  std::fill(std::begin(checksum), std::end(checksum), uint8_t{0});
  // An empty payload gets no checksum even when one is asked for, and its flag stays clear so that
  // the reader expects no digest.
  if (withChecksum && payloadLength > 0) {
    flags |= Chunk_HasChecksum;
    md5OfBuffer(payload, checksum);
  }
}

// Writes the optional parts in the fixed order chunk id, secret id, checksum and returns the
// number of bytes used. readChunkHeader finds them by the same order, as they carry no tags.
int ChunkHeader::write(uint8_t* out) const {
  out[0] = kChunkMagic;
  out[1] = flags;
  put32(out + 2, payloadLength);
  int at = kChunkHeaderMin;
  if (flags & Chunk_HasChunkId) {
    put64(out + at, chunkId);
    at += 8;
  }
  if (flags & Chunk_HasSecretId) {
    put64(out + at, secretId);
    at += 8;
  }
  if (flags & Chunk_HasChecksum) {
    std::memcpy(out + at, checksum, kDigestBytes);
    at += kDigestBytes;
  }
  return at;
}

// Looks at the start of a chunk without removing anything, so the length is known before the rest
// has arrived. False means too few bytes or a wrong first byte; length is then left unwritten.
bool announcedPayloadLength(const Buffer& in, uint32_t& length) {
  uint8_t bytes[kChunkHeaderMin];
  if (in.getLength() < kChunkHeaderMin ||
      evbuffer_copyout(in.getEvbuffer(), bytes, kChunkHeaderMin) != kChunkHeaderMin ||
      bytes[0] != kChunkMagic)
    return false;
  length = get32(bytes + 2);
  return true;
}

// Removes the header once the whole chunk is buffered, leaving the payload at the front. With any
// other result neither the buffer nor out is changed, so the call can be repeated when more bytes
// come.
ChunkRead readChunkHeader(Buffer& in, ChunkHeader& out) {
  const uint64_t available = in.getLength();
  if (available < kChunkHeaderMin) return ChunkRead::NeedMore;
  uint8_t bytes[kChunkHeaderMax] = {};
  // Copies as much as may belong to a header; the bytes can be fewer than this header needs. The
  // optional parts are therefore read only after the length check below.
  evbuffer_copyout(in.getEvbuffer(), bytes, std::min<uint64_t>(available, kChunkHeaderMax));
  // Tested before the announced length, since a stream that is no chunk would otherwise be waited
  // on for a meaningless number of bytes.
  if (bytes[0] != kChunkMagic) return ChunkRead::NotAChunk;
  ChunkHeader header;
  header.flags = bytes[1];
  header.payloadLength = get32(bytes + 2);
  const int size = header.size();
  // The sum is taken in 64 bits: a payload length near 2^32 plus the header would wrap in 32 bits
  // and look complete.
  if (available < static_cast<uint64_t>(size) + header.payloadLength) return ChunkRead::NeedMore;
  int at = kChunkHeaderMin;
  if (header.flags & Chunk_HasChunkId) {
    header.chunkId = get64(bytes + at);
    at += 8;
  }
  if (header.flags & Chunk_HasSecretId) {
    header.secretId = get64(bytes + at);
    at += 8;
  }
  if (header.flags & Chunk_HasChecksum) std::memcpy(header.checksum, bytes + at, kDigestBytes);
  in.drain(static_cast<uint64_t>(size));
  out = header;
  return ChunkRead::Complete;
}

// Hashes the buffer block by block without joining it. An empty buffer gives sixteen zero bytes,
// not the MD5 of empty input.
void md5OfBuffer(const Buffer& bytes, uint8_t* digest) {
  std::fill(digest, digest + kDigestBytes, uint8_t{0});
  if (bytes.isEmpty()) return;
  OpenSSL::HashMD5 md5;
  bytes.readBlocks(
      [](const void* data, uint64_t length, void* user) -> mgbool {
        static_cast<OpenSSL::HashMD5*>(user)->update(data, static_cast<uint32_t>(length));
        return true;
      },
      &md5, 0);
  md5.getHash(digest);
}

// --- Fragment headers

int FragmentHeader::idWords() const {
  // The number of 32-bit words the id takes on the wire. An id without the conversation bit is
  // sent as its upper half alone, so its lower half reads back as 0.
  if (header0 & H0_NoMessageId) return 0;
  return (id & kIdConversation) ? 2 : 1;
}

uint32_t FragmentHeader::size() const {
  // The 8 bytes are header0 and the message code. A numbered fragment with a one-word id and a
  // body of 300 bytes takes 8 + 4 + 8 + 2 = 22. This must equal what write produces, because
  // encodedSize builds on it.
  return 8 + 4 * static_cast<uint32_t>(idWords()) + ((header0 & H0_Numbered) ? 8 : 0) +
         lengthWidthBytes(lengthWidthBits(bodyLength));
}

void FragmentHeader::write(Buffer& out) const {
  const uint32_t widthBits = lengthWidthBits(bodyLength);
  // The largest header takes 4 + 8 + 4 + 8 + 4 = 28 bytes, so it fits.
  uint8_t bytes[32];
  uint32_t at = 0;
  // The width bits are derived from bodyLength here and replace whatever header0 held, so code
  // that builds a fragment need not set them.
  put32(bytes, (header0 & ~H0_LengthWidth) | widthBits);
  at += 4;
  if (idWords() >= 1) {
    // The upper half goes first because it holds the conversation bit, from which the reader
    // learns whether a second word follows.
    put32(bytes + at, static_cast<uint32_t>(id >> 32));
    at += 4;
  }
  if (idWords() == 2) {
    put32(bytes + at, static_cast<uint32_t>(id));
    at += 4;
  }
  put32(bytes + at, static_cast<uint32_t>(code));
  at += 4;
  if (header0 & H0_Numbered) {
    put32(bytes + at, number);
    put32(bytes + at + 4, total);
    at += 8;
  }
  const uint32_t width = lengthWidthBytes(widthBits);
  if (width == 1) bytes[at] = static_cast<uint8_t>(bodyLength);
  if (width == 2) put16(bytes + at, static_cast<uint16_t>(bodyLength));
  if (width == 4) put32(bytes + at, bodyLength);
  out.append(bytes, at + width);
}

// --- The receiver's cursor

ConsumeDataBytes::ConsumeDataBytes(Err& err, Buffer& data, const ChunkHeader& chunk)
    : m_err(err), m_data(data), m_chunk(chunk), m_remaining(chunk.payloadLength) {}

// Checks both what the chunk still owes and what is buffered before touching anything, so a failed
// take consumes nothing. The line number is the caller's and ends up in the error.
bool ConsumeDataBytes::take(void* out, uint32_t n, int line) {
  if (n > m_remaining || n > m_data.getLength()) return fail(ErrMalformed, line, "%s", kShortChunk);
  if (n > 0) evbuffer_remove(m_data.getEvbuffer(), out, n);
  m_remaining -= n;
  m_fragmentBytes += n;
  return true;
}

// Like take, but moves the bytes to another buffer instead of copying them to plain memory.
bool ConsumeDataBytes::takeInto(Buffer& out, uint32_t n, int line) {
  if (n > m_remaining || n > m_data.getLength()) return fail(ErrMalformed, line, "%s", kShortChunk);
  if (n > 0) {
    // Whole chains of the received bytes move over; only a partly taken
    // chain is copied.
    moveInto(out, m_data.getEvbuffer(), n);
  }
  m_remaining -= n;
  m_fragmentBytes += n;
  return true;
}

// The length is 64 bits wide because callers pass products: a barrier count of 0xFFFFFFFF times 4
// is 17,179,869,180 and must be refused, not wrapped. After the check it is no more than
// m_remaining, so the casts lose nothing.
bool ConsumeDataBytes::skip(uint64_t n, int line) {
  if (n > m_remaining || n > m_data.getLength()) return fail(ErrMalformed, line, "%s", kShortChunk);
  m_data.drain(n);
  m_remaining -= static_cast<uint32_t>(n);
  m_fragmentBytes += static_cast<uint32_t>(n);
  return true;
}

// Returns false in every case, so that callers can write "return in.fail(...)". The message goes
// to the Err, and the position within the chunk is kept apart in m_context.
bool ConsumeDataBytes::fail(int32_t code, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  m_err.setErrorVA(code, kErrorUnit, line, format, args);
  va_end(args);
  char context[192];
  // The unit name, a line number and a 20-digit chunk id need at most 48 characters, so at stays
  // below the buffer's size and the space left for the last part cannot wrap.
  int at = std::snprintf(context, sizeof context, "%s:%d", kErrorUnit, line);
  if (m_chunk.flags & Chunk_HasChunkId)
    at += std::snprintf(context + at, sizeof context - at, " chunkId=%llu",
                        static_cast<unsigned long long>(m_chunk.chunkId));
  std::snprintf(context + at, sizeof context - at, " bytesToFetch=%u remaining=%d bTillNow=%d", m_chunk.payloadLength,
                static_cast<int>(m_remaining), static_cast<int>(m_fragmentBytes));
  m_context = KUtils::CharString(context);
  return false;
}

// --- Reading fragments

bool readFragmentHeader(ConsumeDataBytes& in, FragmentHeader& out) {
  // Starts the byte count that errors report for this fragment. out is assigned only at the end,
  // so a malformed header leaves it unchanged.
  in.beginFragment();
  uint8_t word[4];
  if (!in.take(word, 4, __LINE__)) return false;
  const uint32_t header0 = get32(word);
  if (!(header0 & H0_HighBit)) return in.fail(ErrMalformed, __LINE__, "header0 high-order bit must always be 1");
  if (header0 & H0_Reserved)
    return in.fail(ErrMalformed, __LINE__, "header0 contains unsupported/unrecognized flags");
  // Received priorities index the five priority lists.
  const uint32_t priority = header0 & H0_Priority;
  if (priority < 1 || priority > kPriorities)
    return in.fail(ErrMalformed, __LINE__, "Message priority %u is out of range", priority);
  FragmentHeader header;
  header.header0 = header0;
  if (!(header0 & H0_NoMessageId)) {
    if (!in.take(word, 4, __LINE__)) return false;
    header.id = uint64_t{get32(word)} << 32;
    // The first word decides whether the lower half follows. An id of 0 is accepted; any other
    // must carry the valid bit.
    if (header.id & kIdConversation) {
      if (!in.take(word, 4, __LINE__)) return false;
      header.id |= get32(word);
    }
    if (header.id && !(header.id & kIdValid)) return in.fail(ErrMalformed, __LINE__, "Message ID was malformed");
  }
  if (!in.take(word, 4, __LINE__)) return false;
  header.code = static_cast<MessageCode>(get32(word));
  if (header.code == 0) return in.fail(ErrMalformed, __LINE__, "Unexpected message code 0");
  if (header0 & H0_Numbered) {
    uint8_t numbers[8];
    if (!in.take(numbers, 8, __LINE__)) return false;
    header.number = get32(numbers);
    header.total = get32(numbers + 4);
    // This also refuses a total of 0, as no number is below it.
    if (header.number >= header.total)
      return in.fail(ErrMalformed, __LINE__, "Unexpected fragNumber=%u out of fragTotalCount %u", header.number,
                     header.total);
  }
  const uint32_t width = lengthWidthBytes(header0);
  uint8_t length[4] = {};
  if (!in.take(length, width, __LINE__)) return false;
  // The width is then checked against the value: a length of 200 sent in two bytes carries 0x100,
  // but lengthWidthBits gives 0x080, so it is refused. A length of 0 must likewise be sent with no
  // field at all.
  header.bodyLength = width == 1 ? length[0] : width == 2 ? get16(length) : width == 4 ? get32(length) : 0;
  // Lengths always use the narrowest field.
  if (width != 0 && lengthWidthBits(header.bodyLength) != (header0 & H0_LengthWidth))
    return in.fail(ErrMalformed, __LINE__, nullptr);
  // readPayloadFragment is where this flag reaches the message, so on an attachment piece it would
  // be lost.
  if ((header0 & H0_EndsConversation) && !((header0 & H0_PayloadFragment) && (header.id & kIdConversation)))
    return in.fail(ErrMalformed, __LINE__, "Conversation end flag was set on an incompatible fragment");
  out = header;
  return true;
}

// Prepares a new message from whichever of its fragments came first. The total stored here is what
// acceptFragment holds later fragments to.
void beginReceivedMessage(Message& message, const FragmentHeader& header) {
  MessageAccess::state(message) = MS_FragmentsMissing;
  message.id = header.id;
  message.priority = header.priority();
  message.code = header.code;
  MessageBody& body = MessageAccess::body(message);
  body.totalFragments = header.total;
  // The counter is signed, so a larger total is clamped. 0x80000000 would otherwise turn negative,
  // and acceptFragment would refuse even the first fragment.
  body.remainingFragments = static_cast<int32_t>(std::min<uint32_t>(header.total, INT32_MAX));
}

namespace {

// Each fragment of a message arrives once, with the count the first one
// announced; the payload is fragment 0, attachment pieces follow.
bool acceptFragment(ConsumeDataBytes& in, const FragmentHeader& header, Message& message, bool payload) {
  MessageBody& body = MessageAccess::body(message);
  // Zero means that the message is already complete, a negative value that reception has not
  // begun.
  if (body.remainingFragments <= 0) return in.fail(ErrMalformed, __LINE__, "Too many fragments received");
  if (header.total != body.totalFragments)
    return in.fail(ErrMalformed, __LINE__, "Message fragment count changed from %u to %u", body.totalFragments,
                   header.total);
  // An unnumbered fragment counts as number 0, which makes it the payload of a message without
  // attachments.
  const uint32_t number = (header.header0 & H0_Numbered) ? header.number : 0;
  if (payload != (number == 0))
    return in.fail(ErrMalformed, __LINE__, "Fragment %u of %u is not %s fragment", number, header.total,
                   payload ? "a payload" : "an attachment");
  // A fragment counted twice would bring the counter to zero while another is still missing, and
  // the message would pass as complete with a hole in it.
  if (!body.arrivedFragments.insert(number).second)
    return in.fail(ErrMalformed, __LINE__, "Fragment %u of %u arrived twice", number, header.total);
  return true;
}

// Called after a fragment's content has been stored, so one that failed halfway is not counted.
// The last one clears MS_FragmentsMissing.
void fragmentArrived(Message& message) {
  MessageBody& body = MessageAccess::body(message);
  if (--body.remainingFragments == 0) MessageAccess::state(message) &= ~MS_FragmentsMissing;
}

// The barrier block: type, count and that many message numbers.
bool readBarrierBlock(ConsumeDataBytes& in, uint8_t& type, std::vector<uint32_t>& numbers) {
  uint8_t head[5];
  if (!in.take(head, 5, __LINE__)) return false;
  type = head[0];
  const uint32_t count = get32(head + 1);
  // Compared in 64 bits before the loop, so a count that the chunk cannot hold fails here and no
  // numbers are collected for it.
  if (uint64_t{count} * 4 > in.remaining()) return in.fail(ErrMalformed, __LINE__, "%s", kShortChunk);
  if (count > kMaxBarrierNumbers)
    return in.fail(ErrMalformed, __LINE__, "Barrier waits for %u messages, more than %u", count, kMaxBarrierNumbers);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t word[4];
    if (!in.take(word, 4, __LINE__)) return false;
    numbers.push_back(get32(word));
  }
  return true;
}

// Precedes the content of each attachment piece: this is piece index of count, and total is the
// byte length of the pieces together. A file's descriptor, path and hint come between it and the
// content.
struct AttachmentHeader {
  AttachmentID id = 0;
  uint32_t index = 0;
  uint32_t count = 0;
  uint64_t total = 0;
  bool isFile = false;
};

bool readAttachmentHeader(ConsumeDataBytes& in, AttachmentHeader& out) {
  uint8_t bytes[kAttachmentHeaderBytes];
  if (!in.take(bytes, kAttachmentHeaderBytes, __LINE__)) return false;
  out = {get32(bytes), get32(bytes + 4), get32(bytes + 8), get64(bytes + 12), (bytes[20] & kAttachmentIsFile) != 0};
  // Even an empty attachment is sent as one piece, so a count of 0 is malformed.
  if (out.id == 0 || out.count == 0 || out.index >= out.count) return in.fail(ErrMalformed, __LINE__, nullptr);
  return true;
}

// A file attachment of no blocks is the whole of an empty file: one piece of
// no bytes.
bool isEmptyFileRange(const FileDescriptor& d) { return d.blockCount == 0 && d.firstBlock == 0 && d.fileSize == 0; }

// A descriptor a sender could have made, within what a receiver holds: a
// block size the sender's rule gives, a bounded size and block count, and a
// range of blocks inside the file.
bool plausibleFile(const FileDescriptor& d) {
  if (isEmptyFileRange(d)) return true;
  // These limits are checked before the geometry is computed from the same two values.
  if (d.blockSize < 8 || d.blockSize % 8 != 0 || d.blockSize > kMaxReceivedBlockSize ||
      d.fileSize > kMaxReceivedFileBytes)
    return false;
  const std::optional<BlockGeometry> geometry = computeBlockGeometry(d.blockSize, d.fileSize);
  // The range is added in 64 bits. In a file of 10 blocks, first block 4 with 6 blocks passes and
  // with 7 does not.
  return geometry && geometry->blockCount <= kMaxReceivedBlocks &&
         uint64_t{d.firstBlock} + d.blockCount <= geometry->blockCount;
}

// Keeps pieces by index, as they may arrive in any order, and joins them once the last missing one
// is here. held grows by the bytes kept.
bool storeMemoryPiece(ConsumeDataBytes& in, const AttachmentHeader& header, uint32_t length, Attachment& attachment,
                      uint64_t& held) {
  // An empty attachment leaves no entry in pieces; its data simply stays empty.
  if (length == 0) {
    if (header.index != 0 || header.count != 1)
      return in.fail(ErrMalformed, __LINE__, "Attachment payload of size 0 only acceptable for frag 0 of 1");
    return true;
  }
  // readAttachmentHeader refuses a count of 0, so 0 here means that no piece with content has come
  // yet. The first one fixes the totals for the others.
  if (attachment.announcedPieces == 0) {
    attachment.announcedTotal = header.total;
    attachment.announcedPieces = header.count;
  } else if (attachment.announcedTotal != header.total || attachment.announcedPieces != header.count) {
    return in.fail(ErrMalformed, __LINE__, "Attachment %u: total length changed", header.id);
  }
  // A piece other than the last starts at index × length, the last one ends
  // at the total: either way it lies inside the announced total.
  const bool last = header.index + 1 == header.count;
  // With 1000 bytes in pieces of 400, piece 1 ends at 800 and fits, while the last piece of 200 is
  // taken to end at 1000. The product is formed in 64 bits and cannot overflow.
  const uint64_t end = last ? header.total : (uint64_t{header.index} + 1) * length;
  if (length > header.total || end > header.total)
    return in.fail(ErrMalformed, __LINE__, "Attachment %u: piece %u of %u does not fit %llu bytes", header.id,
                   header.index, header.count, static_cast<unsigned long long>(header.total));
  const auto [piece, added] = attachment.pieces.try_emplace(header.index);
  if (!added) return in.fail(ErrMalformed, __LINE__, "Attachment %u: piece %u arrived twice", header.id, header.index);
  if (!in.takeInto(piece->second, length, __LINE__)) return false;
  held += length;
  if (attachment.pieces.size() < header.count) return true;
  // All pieces are here: they must tile the total exactly, every piece but
  // the last of one size.
  const uint64_t size = attachment.pieces.begin()->second.getLength();
  // The earlier check looks at one piece at a time, so sizes of 300, 500 and 200 get this far with
  // a total of 1000. They are refused here because the second differs from the first, while 400,
  // 400 and 200 pass.
  uint64_t joined = 0;
  bool tiled = true;
  for (const auto& [index, bytes] : attachment.pieces) {
    const bool isLast = index + 1 == header.count;
    tiled = tiled && (isLast ? bytes.getLength() <= size : bytes.getLength() == size);
    joined += bytes.getLength();
  }
  if (!tiled || joined != header.total)
    return in.fail(ErrMalformed, __LINE__, "Attachment %u: pieces do not make up %llu bytes", header.id,
                   static_cast<unsigned long long>(header.total));
  // The pieces must be visited in index order, or the attachment's bytes would be joined in the
  // wrong sequence.
  for (auto& [index, bytes] : attachment.pieces) attachment.data.appendBuf(bytes);
  attachment.pieces.clear();
  return true;
}

bool storeFilePiece(ConsumeDataBytes& in, const AttachmentHeader& header, uint32_t length, Attachment& attachment,
                    const FragmentCallbacks& session) {
  // The bytes must still be taken off the chunk, or the next fragment header would be read from
  // the middle of this block.
  if (attachment.discardBlocks) return in.skip(length, __LINE__);
  const FileDescriptor& d = attachment.received;
  if (isEmptyFileRange(d)) {
    if (length != 0) return in.fail(ErrMalformed, __LINE__, "Attachment %u: data for an empty file", header.id);
    return true;
  }
  // Only whole blocks of the receiving file are written.
  AssetFileImpl* file = AssetFileImpl::of(attachment.file.get());
  // The index counts from the start of the sent range: with firstBlock 5, piece 2 is block 7 of
  // the file.
  const uint64_t block = uint64_t{d.firstBlock} + header.index;
  // The order matters: block is compared with the file's block count before it is narrowed to 32
  // bits and used to ask for a length.
  const bool fits = header.index < d.blockCount && block < file->m_blockCount &&
                    file->blockLength(static_cast<uint32_t>(block)) == length;
  if (!fits) return in.fail(ErrMalformed, __LINE__, "Attachment %u: piece %u is not a block of the file", header.id,
                            header.index);
  Buffer data;
  if (!in.takeInto(data, length, __LINE__)) return false;
  // The block may lie in several parts of the received buffer, so it is joined first; writeBlock
  // takes a single pointer.
  const int result = file->writeBlock(static_cast<uint32_t>(block), data.pullup(Buffer::kAll));
  // A failed write is told to the session's owner with the file's own result code, and then also
  // ends the reading of this chunk's data through fail.
  if (result < 1) {
    reportFileError(session, SessionError_FileWrite, attachment.file, result);
    return in.fail(ErrMalformed, __LINE__, nullptr);
  }
  // Sent after the block has been written, so the callback sees a block that the file already
  // took.
  if (session.callbacks && session.callbacks->sessionEventCb) {
    EventInfo info;
    info.kind = SessionEvent_BlockWritten;
    info.value = static_cast<int32_t>(block);
    info.file = attachment.file;
    session.callbacks->sessionEventCb(session.session, info, session.argument);
  }
  return true;
}

}  // namespace

// Takes the barrier block, if one is announced, and then the payload bytes, in the order
// PayloadFragment writes them. The fragment is counted last, after its content is in the body.
bool readPayloadFragment(ConsumeDataBytes& in, const FragmentHeader& header, Message& message) {
  MessageBody& body = MessageAccess::body(message);
  if (!acceptFragment(in, header, message, true)) return false;
  // The payload arrives as bytes, so deserialize must not take the fields for valid.
  message.flags &= ~Message::MF_Deserialized;
  if (header.header0 & H0_EndsConversation) message.flags |= Message::MF_EndsTheConversation;
  if (header.header0 & H0_BarrierBlock) {
    uint8_t type = 0;
    if (!readBarrierBlock(in, type, body.notBefore)) return false;
    // A block can also carry just the numbers to wait for: cutMessage writes one with Barrier_None
    // when notBefore is not empty, and then neither flag is set.
    if (type == Barrier_Plain) message.flags |= Message::MF_Barrier;
    if (type == Barrier_EndOfSession) message.flags |= Message::MF_Barrier | Message::MF_EndOfSession;
    if (type > Barrier_EndOfSession) return in.fail(ErrMalformed, __LINE__, "Received invalid barrierType=%u", type);
  }
  if (!in.takeInto(body.payload, header.bodyLength, __LINE__)) return false;
  body.heldBytes += header.bodyLength;
  fragmentArrived(message);
  return true;
}

// Handles one piece of a memory or file attachment. Each piece of a file repeats the descriptor,
// path and hint, so whichever arrives first can create the attachment and later ones are compared
// with it.
bool readAttachmentFragment(ConsumeDataBytes& in, const FragmentHeader& header, Message& message,
                            const FragmentCallbacks& session) {
  MessageBody& body = MessageAccess::body(message);
  if (!acceptFragment(in, header, message, false)) return false;
  AttachmentHeader piece;
  if (!readAttachmentHeader(in, piece)) return false;
  uint8_t raw[FileDescriptor::kBytes] = {};
  FileDescriptor descriptor;
  KUtils::CharString path;
  Buffer hint;
  if (piece.isFile) {
    if (!in.take(raw, FileDescriptor::kBytes, __LINE__)) return false;
    descriptor = FileDescriptor::decode(raw);
    // A range of no blocks is accepted only for an empty file, and a path is required in every
    // case.
    if ((descriptor.blockCount == 0 && !isEmptyFileRange(descriptor)) || descriptor.pathLength == 0)
      return in.fail(ErrMalformed, __LINE__, nullptr);
    if (!plausibleFile(descriptor))
      return in.fail(ErrMalformed, __LINE__,
                     "File attachment %u: %llu bytes in blocks of %u do not hold blocks %u to %u", piece.id,
                     static_cast<unsigned long long>(descriptor.fileSize), descriptor.blockSize, descriptor.firstBlock,
                     descriptor.firstBlock + descriptor.blockCount);
    // The path length is a single byte, so 255 characters and the terminator fit exactly.
    char text[256];
    if (!in.take(text, descriptor.pathLength, __LINE__)) return false;
    text[descriptor.pathLength] = '\0';
    path = KUtils::CharString(text);
    if (!in.takeInto(hint, descriptor.hintLength, __LINE__)) return false;
  }
  Attachment* attachment = body.find(piece.id);
  if (attachment) {
    if (attachment->isFile != piece.isFile)
      return in.fail(ErrMalformed, __LINE__, "Attachment %u: previosly knew isFile=%d, this fragment says %d",
                     piece.id, attachment->isFile ? 1 : 0, piece.isFile ? 1 : 0);
    if (piece.isFile) {
      Buffer known;
      known.replaceWith(&attachment->receivedHint);
      // A piece without a hint is accepted whatever was stored; one that has a hint must match it
      // byte for byte.
      const bool sameHint = hint.isEmpty() || (hint.getLength() == known.getLength() &&
                                               std::memcmp(hint.pullup(Buffer::kAll), known.pullup(Buffer::kAll),
                                                           hint.getLength()) == 0);
      // Comparing the raw bytes covers each descriptor field at once, including the block range
      // and the file's stamp, so pieces of two different files cannot be mixed under one id.
      if (std::memcmp(raw, attachment->receivedBytes, sizeof raw) != 0 || !(path == attachment->receivedPath) ||
          !sameHint)
        return in.fail(ErrMalformed, __LINE__,
                       "File attachment %u: mismatch between previously known descriptor and the one from this fragment",
                       piece.id);
    }
  } else if (body.attachments.size() >= kMaxAttachmentsPerMessage) {
    return in.fail(ErrMalformed, __LINE__, "Message has more than %u attachments", kMaxAttachmentsPerMessage);
  } else if (!piece.isFile) {
    auto added = std::make_unique<Attachment>();
    added->id = piece.id;
    attachment = body.add(std::move(added));
  } else {
    // The receiver has no default place for a file, so without a callback the fragment fails, and
    // the cursor notes that this error is to be reported under a kind of its own.
    if (!session.callbacks || !session.callbacks->incomingFileAttachmentCb) {
      in.setReportKind(SessionError_NoFileCallback);
      return in.fail(ErrNotInitialized, __LINE__,
                     "File-based attachment received but incomingFileAttachmentCb callback not implemented");
    }
    IncomingFileAttachmentInfo info;
    info.path = path.ptr();
    info.userValue = descriptor.userValue;
    info.hint = &hint;
    info.ephemeral = (descriptor.flags & FileDescriptor::kEphemeral) ? 1 : 0;
    info.code = message.code;
    info.blockSize = descriptor.blockSize;
    info.stamp = descriptor.stamp;
    info.fileSize = descriptor.fileSize;
    info.attachmentId = piece.id;
    // The callback must supply the file before it returns, as info.file is checked right after. It
    // may also set discardBlocks to have the content thrown away.
    session.callbacks->incomingFileAttachmentCb(session.session, info, session.argument);
    if (!info.file) return in.fail(ErrRemote, __LINE__, "Failed to prepare for receiving attachment %s", path.ptr());
    auto added = std::make_unique<Attachment>();
    added->id = piece.id;
    attachment = body.add(std::move(added));
    attachment->isFile = true;
    attachment->file = std::move(info.file);
    attachment->discardBlocks = info.discardBlocks != 0;
    // storeFilePiece takes the block range from here, and prepareForReuse copies it when the
    // message is sent on.
    attachment->received = descriptor;
    std::memcpy(attachment->receivedBytes, raw, sizeof raw);
    attachment->receivedPath = path;
    attachment->receivedHint.appendBuf(hint);
    // When the content is discarded nothing is written, so the geometry of the file does not
    // matter.
    if (!attachment->discardBlocks) {
      // The blocks are written as they are numbered: the receiving file
      // must have the announced geometry.
      AssetFileImpl* file = AssetFileImpl::of(attachment->file.get());
      // This has a value whenever it is used below: plausibleFile accepted the same two numbers,
      // and an empty file is sorted out before the pointer is followed.
      const std::optional<BlockGeometry> geometry = computeBlockGeometry(descriptor.blockSize, descriptor.fileSize);
      if (!isEmptyFileRange(descriptor) &&
          (file->m_blockSize != descriptor.blockSize || file->m_blockCount != geometry->blockCount))
        return in.fail(ErrMalformed, __LINE__, "File attachment %u: the receiving file does not match %s", piece.id,
                       path.ptr());
      file->trackDeliveredBlocks();
    }
  }
  // Both functions must take exactly bodyLength bytes on success, so that the cursor ends at the
  // next fragment.
  const bool stored = piece.isFile ? storeFilePiece(in, piece, header.bodyLength, *attachment, session)
                                   : storeMemoryPiece(in, piece, header.bodyLength, *attachment, body.heldBytes);
  if (!stored) return false;
  fragmentArrived(message);
  return true;
}

// Moves past a fragment whose message is not wanted. It must step over the same parts as the two
// reading functions, or the fragments behind it in the chunk could not be read.
bool skipFragment(ConsumeDataBytes& in, const FragmentHeader& header) {
  // Nothing of a skipped fragment is kept, so only its lengths are checked.
  if (header.header0 & H0_PayloadFragment) {
    uint8_t barrier[5];
    // The count is read from barrier only after take has filled it; the || guarantees that order.
    if ((header.header0 & H0_BarrierBlock) &&
        (!in.take(barrier, sizeof barrier, __LINE__) || !in.skip(uint64_t{get32(barrier + 1)} * 4, __LINE__)))
      return false;
    return in.skip(header.bodyLength, __LINE__);
  }
  uint8_t piece[kAttachmentHeaderBytes];
  if (!in.take(piece, kAttachmentHeaderBytes, __LINE__)) return false;
  if (piece[20] & kAttachmentIsFile) {
    uint8_t raw[FileDescriptor::kBytes];
    if (!in.take(raw, FileDescriptor::kBytes, __LINE__)) return false;
    const FileDescriptor descriptor = FileDescriptor::decode(raw);
    if (descriptor.pathLength == 0) return in.fail(ErrMalformed, __LINE__, nullptr);
    // The path and hint follow the descriptor and add at most 255 + 65,535 bytes.
    if (!in.skip(uint64_t{descriptor.pathLength} + descriptor.hintLength, __LINE__)) return false;
  }
  return in.skip(header.bodyLength, __LINE__);
}

// --- Outgoing fragments

OutgoingFragment::~OutgoingFragment() = default;

// The bytes that write will append if it succeeds. It changes when an id is assigned or the body
// length crosses a width limit.
uint64_t OutgoingFragment::encodedSize() const { return header.size() + extraSize() + header.bodyLength; }

// The header goes out before the body is produced. When this returns false, out may already hold
// the header and part of the body, so it must not be used as a finished chunk.
bool OutgoingFragment::write(Err& err, Buffer& out, const FragmentCallbacks& session) const {
  header.write(out);
  return writeBody(err, out, session);
}

namespace {

// Owns the payload, which it moves out of the buffer it is given. The barrier block in front of
// the payload is a type byte, a 4-byte count and the numbers, so three numbers make 17 bytes.
class PayloadFragment final : public OutgoingFragment {
 public:
  PayloadFragment(Buffer& payload, std::vector<uint32_t> notBefore, uint8_t barrierType, bool barrierBlock)
      : m_notBefore(std::move(notBefore)), m_barrierType(barrierType), m_barrierBlock(barrierBlock) {
    m_payload.moveAssign(&payload);
    header.bodyLength = static_cast<uint32_t>(m_payload.getLength());
  }

 protected:
  uint64_t extraSize() const override { return m_barrierBlock ? 5 + 4 * uint64_t{m_notBefore.size()} : 0; }
  bool writeBody(Err&, Buffer& out, const FragmentCallbacks&) const override {
    if (m_barrierBlock) {
      const uint8_t type = m_barrierType;
      out.append(&type, 1);
      append32(out, static_cast<uint32_t>(m_notBefore.size()));
      for (uint32_t number : m_notBefore) append32(out, number);
    }
    // Writing works on a copy, so the fragment keeps its payload and can be written again.
    Buffer copy;
    copy.replaceWith(&m_payload);
    out.appendBuf(copy);
    return true;
  }

 private:
  Buffer m_payload;
  std::vector<uint32_t> m_notBefore;
  uint8_t m_barrierType;
  bool m_barrierBlock;
};

void appendAttachmentHeader(Buffer& out, AttachmentID id, uint32_t index, uint32_t count, uint64_t total,
                            bool isFile) {
  uint8_t bytes[kAttachmentHeaderBytes] = {};
  put32(bytes, id);
  put32(bytes + 4, index);
  put32(bytes + 8, count);
  put64(bytes + 12, total);
  bytes[20] = isFile ? kAttachmentIsFile : 0;
  out.append(bytes, sizeof bytes);
}

// The bytes of a memory attachment, shared by all of its pieces.
struct SharedBytes {
  Buffer buffer;
  // Points into buffer, which must not change once this is set, as every piece finds its bytes by
  // an offset from here.
  const uint8_t* data = nullptr;
};

// One slice of a memory attachment. It holds no bytes of its own, just a share in the joined data,
// which therefore lives until the last piece and the last chunk that refers to it are gone.
class MemoryPieceFragment final : public OutgoingFragment {
 public:
  MemoryPieceFragment(std::shared_ptr<const SharedBytes> bytes, AttachmentID id, uint32_t index, uint32_t count,
                      uint64_t offset, uint32_t length)
      : m_bytes(std::move(bytes)), m_id(id), m_index(index), m_count(count), m_offset(offset) {
    header.bodyLength = length;
  }

 protected:
  uint64_t extraSize() const override { return kAttachmentHeaderBytes; }
  bool writeBody(Err&, Buffer& out, const FragmentCallbacks&) const override {
    // The total is the length of the whole attachment, not of this piece; the receiver checks
    // positions against it.
    appendAttachmentHeader(out, m_id, m_index, m_count, m_bytes->buffer.getLength(), false);
    if (header.bodyLength == 0) return true;
    // The chunk refers to the attachment's bytes instead of copying them;
    // its reference keeps them until the chunk's bytes are freed.
    auto* hold = new std::shared_ptr<const SharedBytes>(m_bytes);
    // If libevent cannot add the reference it does not call release, so the extra share is deleted
    // here and the bytes are copied instead.
    if (evbuffer_add_reference(out.getEvbuffer(), m_bytes->data + m_offset, header.bodyLength, &release, hold) != 0) {
      delete hold;
      out.append(m_bytes->data + m_offset, header.bodyLength);
    }
    return true;
  }

 private:
  static void release(const void*, size_t, void* hold) { delete static_cast<std::shared_ptr<const SharedBytes>*>(hold); }

  std::shared_ptr<const SharedBytes> m_bytes;
  AttachmentID m_id;
  uint32_t m_index;
  uint32_t m_count;
  uint64_t m_offset;
};

// One block of a file, read from the file only when the fragment is written. The file reference
// keeps the file object alive until then, and a queued large file takes little memory.
class FilePieceFragment final : public OutgoingFragment {
 public:
  FilePieceFragment(AssetFile::Ref file, std::shared_ptr<const std::vector<uint8_t>> descriptor, AttachmentID id,
                    uint32_t index, uint32_t count, uint64_t total, uint32_t block, uint32_t length)
      : m_file(std::move(file)),
        m_descriptor(std::move(descriptor)),
        m_id(id),
        m_index(index),
        m_count(count),
        m_total(total),
        m_block(block) {
    header.bodyLength = length;
  }

 protected:
  uint64_t extraSize() const override { return kAttachmentHeaderBytes + m_descriptor->size(); }
  // Leaves out the body, since the block is not in memory while the fragment waits.
  uint64_t heldBytes() const override { return header.size() + extraSize(); }
  bool writeBody(Err& err, Buffer& out, const FragmentCallbacks& session) const override {
    appendAttachmentHeader(out, m_id, m_index, m_count, m_total, true);
    out.append(m_descriptor->data(), m_descriptor->size());
    if (header.bodyLength == 0) return true;
    std::vector<uint8_t> block(header.bodyLength);
    const int result = m_file->readBlock(m_block, block.data());
    // A short read counts as a failure too: the header has already announced bodyLength bytes, and
    // fewer would shift everything after them.
    if (result != static_cast<int>(header.bodyLength)) {
      // Negative results are passed on as they are; a result of 0 or a short count is reported as
      // Block_IOFailed.
      reportFileError(session, SessionError_FileRead, m_file, result < 0 ? result : AssetFile::Block_IOFailed);
      return UNIT_ERR(err, ErrFile, "Failed to read block %u of %s (%d)", m_block, m_file->getSpecificPath(), result);
    }
    out.append(block.data(), block.size());
    return true;
  }

 private:
  AssetFile::Ref m_file;
  std::shared_ptr<const std::vector<uint8_t>> m_descriptor;
  AttachmentID m_id;
  uint32_t m_index;
  uint32_t m_count;
  uint64_t m_total;
  uint32_t m_block;
};

bool cutMemoryAttachment(Attachment& attachment, uint32_t pieceBytes, std::vector<std::unique_ptr<OutgoingFragment>>& out) {
  auto bytes = std::make_shared<SharedBytes>();
  // The bytes leave the attachment here. They are joined once, so that the pieces can refer to
  // them by plain offsets.
  bytes->buffer.moveAssign(&attachment.data);
  bytes->data = static_cast<const uint8_t*>(bytes->buffer.pullup(Buffer::kAll));
  const uint64_t length = bytes->buffer.getLength();
  // Rounds up without adding to length: 1000 bytes in pieces of 400 give 999 / 400 + 1 = 3, and
  // 800 bytes give 2. An empty attachment still needs one piece to exist for the receiver.
  // pieceBytes must not be 0, which cutMessage checks.
  const uint64_t pieces = length == 0 ? 1 : (length - 1) / pieceBytes + 1;
  // Index and count travel as 32-bit numbers, so a larger count could not be expressed by the
  // casts below.
  if (pieces > 0xFFFFFFF0u) return false;
  for (uint64_t i = 0; i < pieces; ++i) {
    const uint64_t offset = i * pieceBytes;
    const auto size = static_cast<uint32_t>(std::min<uint64_t>(pieceBytes, length - offset));
    out.push_back(std::make_unique<MemoryPieceFragment>(bytes, attachment.id, static_cast<uint32_t>(i),
                                                        static_cast<uint32_t>(pieces), offset, size));
  }
  return true;
}

void cutFileAttachment(const Attachment& attachment, std::vector<std::unique_ptr<OutgoingFragment>>& out) {
  const AssetFileImpl* file = AssetFileImpl::of(attachment.file.get());
  const auto first = static_cast<uint32_t>(attachment.firstBlock);
  const uint32_t count = attachment.blockCount;
  FileDescriptor d;
  // The size and the block size describe the whole file even when a part of it is sent, because
  // the receiver works out the block layout from them.
  d.fileSize = file->m_stat.size;
  d.stamp = static_cast<uint64_t>(file->m_stat.stamp);
  d.firstBlock = first;
  d.blockCount = count;
  d.userValue = attachment.userValue;
  d.blockSize = file->m_blockSize;
  d.flags = attachment.flags;
  d.pathLength = static_cast<uint8_t>(file->m_specificPath.length());
  d.hintLength = static_cast<uint16_t>(attachment.hint.getLength());
  // Descriptor, path and hint are encoded once and shared by the fragments, which repeat the same
  // bytes in front of every block.
  auto descriptor = std::make_shared<std::vector<uint8_t>>(FileDescriptor::kBytes + d.pathLength + d.hintLength);
  d.encode(descriptor->data());
  std::memcpy(descriptor->data() + FileDescriptor::kBytes, file->m_specificPath.ptr(), d.pathLength);
  if (d.hintLength) {
    Buffer hint;
    hint.replaceWith(&attachment.hint);
    std::memcpy(descriptor->data() + FileDescriptor::kBytes + d.pathLength, hint.pullup(Buffer::kAll), d.hintLength);
  }
  // Only the last block can be short: three blocks of size 1000 with a last one of 200 make 2 *
  // 1000 + 200 = 2200. A count of 0 is handled apart, as count - 1 would wrap.
  const uint64_t total = count == 0 ? 0 : uint64_t{count - 1} * d.blockSize + file->blockLength(first + count - 1);
  if (count == 0) {
    // An empty file becomes piece 0 of 1 with no body, which writeBody finishes without reading
    // from the file.
    out.push_back(std::make_unique<FilePieceFragment>(attachment.file, descriptor, attachment.id, 0, 1, 0, 0, 0));
    return;
  }
  for (uint32_t i = 0; i < count; ++i)
    out.push_back(std::make_unique<FilePieceFragment>(attachment.file, descriptor, attachment.id, i, count, total,
                                                      first + i, file->blockLength(first + i)));
}

// Builds a self-contained fragment for the library's own signals. It has no message id, number or
// barrier block, so it is never part of a larger message.
std::unique_ptr<OutgoingFragment> systemFragment(MessageCode code, uint32_t priority, const uint8_t* body,
                                                 uint32_t length) {
  Buffer payload;
  payload.append(body, length);
  auto fragment = std::make_unique<PayloadFragment>(payload, std::vector<uint32_t>(), Barrier_None, false);
  fragment->header.header0 = H0_HighBit | H0_NoMessageId | H0_PayloadFragment | priority;
  fragment->header.code = code;
  return fragment;
}

}  // namespace

// Empties the message into fragments: the payload and the memory attachments' bytes move out,
// while files stay referenced. out must come in empty, because the last loop writes this message's
// code, total and id into everything in it.
bool cutMessage(Err& err, Message& message, uint32_t pieceBytes, const std::vector<uint32_t>& notBefore,
                uint8_t barrierType, const PumpSession* session, FragmentList& out) {
  if (err.hasError()) return false;
  if (pieceBytes == 0) return UNIT_ERR(err, ErrInvalidArgument, "attachmentPieceBytes cannot be 0");
  MessageBody& body = MessageAccess::body(message);
  // Checked before anything is moved, so a message with a missing file is refused with its payload
  // and attachments still in place.
  for (const std::unique_ptr<Attachment>& attachment : body.attachments)
    if (attachment->isFile && (!attachment->file || !AssetFileImpl::of(attachment->file.get())->m_specificPath.ptr()))
      return UNIT_ERR(err, ErrOnlyOnce, "File attachment %u has no file to send", attachment->id);
  Buffer payload;
  if (message.flags & Message::MF_Deserialized) {
    // Fields are serialized into a separate buffer; if that fails, the flag and the attachments
    // are as before.
    const Err serialized = message.serializePayload(payload, session);
    if (serialized.hasError()) {
      err.copyFrom(serialized);
      return false;
    }
    message.flags &= ~Message::MF_Deserialized;
  } else {
    payload.moveAssign(&body.payload);
  }
  // The body length field has at most 32 bits.
  if (payload.getLength() > 0xFFFFFFFFu) return UNIT_ERR(err, ErrInvalidArgument, "Payload too large");
  FragmentList pieces;
  for (const std::unique_ptr<Attachment>& attachment : body.attachments) {
    if (attachment->isFile)
      cutFileAttachment(*attachment, pieces);
    else if (!cutMemoryAttachment(*attachment, pieceBytes, pieces))
      return UNIT_ERR(err, ErrInvalidArgument, "Attachment %u has too many pieces", attachment->id);
  }
  // One more than the pieces, for the payload fragment, which is sent even when the payload is
  // empty.
  const auto total = static_cast<uint32_t>(pieces.size() + 1);
  // A message of a single fragment leaves the number and total out, which saves 8 bytes.
  const uint32_t common = H0_HighBit | message.priority | (total > 1 ? H0_Numbered : 0);
  const bool barrierBlock = !notBefore.empty() || barrierType != Barrier_None;
  auto first = std::make_unique<PayloadFragment>(payload, notBefore, barrierType, barrierBlock);
  first->header.header0 = common | H0_PayloadFragment | (barrierBlock ? H0_BarrierBlock : 0) |
                          ((message.flags & Message::MF_EndsTheConversation) ? H0_EndsConversation : 0);
  out.push_back(std::move(first));
  // The payload is number 0, so pieces start at 1; acceptFragment refuses an attachment under
  // number 0.
  uint32_t number = 1;
  for (std::unique_ptr<OutgoingFragment>& piece : pieces) {
    piece->header.header0 = common | H0_Numbered;
    piece->header.number = number++;
    out.push_back(std::move(piece));
  }
  for (std::unique_ptr<OutgoingFragment>& fragment : out) {
    fragment->header.code = message.code;
    fragment->header.total = total;
    fragment->header.id = message.id;
  }
  return true;
}

// An id with the conversation bit takes one word more than one without it, so sizes taken from
// encodedSize before this call may no longer hold.
void assignMessageId(FragmentList& fragments, MessageFullID id) {
  for (std::unique_ptr<OutgoingFragment>& fragment : fragments) fragment->header.id = id;
}

// The body is the session id in 8 bytes followed by the flags in 4.
std::unique_ptr<OutgoingFragment> makeConnectionAccepted(uint64_t sessionId, uint32_t flags) {
  uint8_t body[12];
  put64(body, sessionId);
  put32(body + 8, flags);
  return systemFragment(MNetMsg_ConnectionAccepted, 5, body, sizeof body);
}

std::unique_ptr<OutgoingFragment> makeKeepAlive() { return systemFragment(MNetMsg_KeepAlive, 5, nullptr, 0); }

std::unique_ptr<OutgoingFragment> makeCancelFreestandingInTransit(uint32_t sequence, uint32_t cancelledPriority) {
  uint8_t body[4];
  put32(body, sequence);
  // One priority step above the message being cancelled, but at most 5: 2 gives 3, and 5 stays 5.
  // A cancelled priority of 0 gives 4.
  const uint32_t priority = cancelledPriority == 0 ? 4 : std::min<uint32_t>(cancelledPriority + 1, 5);
  return systemFragment(MNetMsg_CancelFreestandingInTransit, priority, body, sizeof body);
}

std::unique_ptr<OutgoingFragment> makeEndOfSessionAcknowledged() {
  return systemFragment(MNetMsg_EndOfSessionAcknowledged, 5, nullptr, 0);
}

}  // namespace Wire
}  // namespace Morvo::Networking
