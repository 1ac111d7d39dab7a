/*
 * Tests the wire format from both ends: bytes written out by hand are parsed or refused, and
 * messages are cut into fragments that are measured, encoded and in part fed to a receiver that
 * rebuilds them. Byte strings built with Bytes pin the layout independently of the code that
 * writes it, while chunkOf and encode use that code to make streams. Data goes from cutMessage
 * through assignMessageId and encode into chunks, then into a FragmentReceiver, which leaves
 * finished messages in complete and the reason for a refusal in err. Incoming plays the
 * application on the receiving side. Many error texts are compared exactly, so rewording one in
 * the wire code breaks a test here.
 */
#include "morvo_networking_private/message_wire.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fragment_receiver.h"
#include "morvo_networking/asset_file.h"
#include "morvo_networking_private/message_private.h"
#include "morvo_networking_private/pump_private.h"
#include "scratch_folder.h"
#include "test_message.h"

namespace Morvo::Networking {
namespace {

using testing::FragmentReceiver;
using testing::patternBytes;
using testing::readWholeFile;
using testing::ScratchFolder;
using testing::TestMessage;
using testing::writeWholeFile;

// Little-endian bytes written by hand.
struct Bytes {
  std::string text;
  Bytes& u8(uint8_t v) {
    text += static_cast<char>(v);
    return *this;
  }
  // The wider writers build on u8 and put the low half first, so u32(0x80000025) appends 25 00 00
  // 80 whatever the byte order of the host. Returning the object lets a whole header be written as
  // one chained expression.
  Bytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
  Bytes& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
  Bytes& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
  Bytes& raw(const std::string& bytes) {
    text += bytes;
    return *this;
  }
};

std::string stringOf(const Buffer& buffer) {
  // The buffer is const, so pullup, which hands out the bytes as one contiguous run, is called on
  // a copy. An empty buffer skips pullup altogether, and no pointer to zero bytes is ever used.
  Buffer copy;
  copy.replaceWith(&buffer);
  const uint64_t length = copy.getLength();
  return length ? std::string(static_cast<const char*>(copy.pullup(Buffer::kAll)), length) : std::string();
}

void fill(Buffer& buffer, const std::string& bytes) { buffer.append(bytes.data(), bytes.size()); }

std::string chunkOf(const std::string& payload, uint64_t id = 1) {
  Buffer bytes;
  fill(bytes, payload);
  Wire::ChunkHeader header;
  header.fill(bytes, id, nullptr, false);
  uint8_t head[Wire::kChunkHeaderMax];
  // header.write fills head and returns the number of bytes it used. Both happen while the
  // string's arguments are evaluated, before the constructor copies from head. The chunk carries
  // neither secret nor checksum.
  return std::string(reinterpret_cast<char*>(head), header.write(head)) + payload;
}

std::string encode(const Wire::OutgoingFragment& fragment, const FragmentCallbacks& session = {}) {
  Err err;
  Buffer out;
  // The check is non-fatal: after a failed write the caller still gets whatever reached the
  // buffer, and the test carries on to its own comparisons.
  EXPECT_TRUE(fragment.write(err, out, session)) << err.getErrMsg();
  return stringOf(out);
}

TEST(ChunkHeader, ReadsHandWrittenHeaders) {
  const std::string md5 = Bytes().u64(0x1122334455667788).u64(0x99AABBCCDDEEFF00).text;
  // The fixed part is six bytes: 0xB4, a flags byte and a 32-bit payload length. With flags 7 the
  // chunk ID, secret ID and checksum follow, 6 + 8 + 8 + 16 = 38 bytes. The high bits of 0xF2 add
  // nothing to the size, which is 6 + 8 = 14. A wrong first byte with just five bytes present
  // still gives NeedMore; the sixth turns it into NotAChunk. Complete also requires the whole
  // payload, so 5 announced bytes with "ab" present is NeedMore.
  struct Case {
    std::string bytes;
    Wire::ChunkRead expected;
    int size;
    uint32_t payload;
  } cases[] = {
      {Bytes().u8(0xB4).u8(0).u32(3).raw("abc").text, Wire::ChunkRead::Complete, 6, 3},
      {Bytes().u8(0xB4).u8(7).u32(1).u64(2).u64(0xABCDEF).raw(md5).raw("x").text, Wire::ChunkRead::Complete, 38, 1},
      {Bytes().u8(0xB4).u8(0xF2).u32(0).u64(5).text, Wire::ChunkRead::Complete, 14, 0},
      {Bytes().u8(0xB4).u8(0).u16(3).u8(0).text, Wire::ChunkRead::NeedMore, 0, 0},
      {Bytes().u8(0x41).u32(0).text, Wire::ChunkRead::NeedMore, 0, 0},
      {Bytes().u8(0x41).u8(0).u32(0).text, Wire::ChunkRead::NotAChunk, 0, 0},
      {Bytes().u8(0xB4).u8(0).u32(5).raw("ab").text, Wire::ChunkRead::NeedMore, 0, 0},
      {Bytes().u8(0xB4).u8(4).u32(0).u16(1).text, Wire::ChunkRead::NeedMore, 0, 0},
  };
  for (const Case& c : cases) {
    Buffer in;
    fill(in, c.bytes);
    Wire::ChunkHeader header;
    EXPECT_EQ(Wire::readChunkHeader(in, header), c.expected) << ::testing::PrintToString(c.bytes);
    // Unless the result is Complete the input must keep its bytes, so that the same chunk can be
    // read again once more data has been appended. On success the header is taken off and the
    // payload stays at the front.
    if (c.expected != Wire::ChunkRead::Complete) {
      EXPECT_EQ(in.getLength(), c.bytes.size());
      continue;
    }
    EXPECT_EQ(header.size(), c.size);
    EXPECT_EQ(header.payloadLength, c.payload);
    EXPECT_EQ(in.getLength(), c.payload);
  }
  // The loop checks sizes alone. The case with every optional field is read again to see that each
  // value lands in its own member, which a swap of the two 64-bit IDs would not survive.
  Buffer in;
  fill(in, cases[1].bytes);
  Wire::ChunkHeader header;
  ASSERT_EQ(Wire::readChunkHeader(in, header), Wire::ChunkRead::Complete);
  EXPECT_EQ(header.chunkId, 2u);
  EXPECT_EQ(header.secretId, 0xABCDEFu);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header.checksum), 16), md5);
}

TEST(ChunkHeader, WritesIdSecretAndChecksum) {
  Buffer payload;
  payload.append("abc", 3);
  const uint64_t secret = 0x1122334455667788;
  Wire::ChunkHeader header;
  header.fill(payload, 1, &secret, true);
  uint8_t bytes[Wire::kChunkHeaderMax];
  ASSERT_EQ(header.write(bytes), 38);
  // This is the MD5 digest of "abc", 900150983cd24fb0d6963f7d28e17f72, written as two
  // little-endian words, so its first byte 90 is the low byte of the first word.
  const std::string md5abc = Bytes().u64(0xb04fd23c98500190).u64(0x727fe1287d3f96d6).text;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 38),
            Bytes().u8(0xB4).u8(7).u32(3).u64(1).u64(secret).raw(md5abc).text);

  // A checksum is asked for here too, but an empty payload gets none: 6 + 8 + 8 = 22 bytes. The
  // same header object is filled again each time, so fill must also drop flags left from the call
  // before.
  Buffer empty;
  header.fill(empty, 1, &secret, true);
  EXPECT_EQ(header.flags, Wire::Chunk_HasChunkId | Wire::Chunk_HasSecretId);
  EXPECT_EQ(header.write(bytes), 22);
  // A chunk ID of 0 and a null secret mean that the fields are left out, which leaves the six
  // fixed bytes.
  header.fill(payload, 0, nullptr, false);
  EXPECT_EQ(header.write(bytes), 6);
  uint8_t zeros[16];
  // The array starts uninitialized, so the zeros compared below must come from md5OfBuffer. For an
  // empty buffer it yields sixteen zero bytes and not the MD5 digest of empty input.
  Wire::md5OfBuffer(empty, zeros);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(zeros), 16), std::string(16, '\0'));
}

// Everything a test wants to know after parsing one header. The context is kept as a string
// because the cursor that produced it ends with parseHeader; left counts the bytes that were not
// consumed.
struct ParsedHeader {
  bool ok = false;
  Wire::FragmentHeader header;
  Err err;
  std::string context;
  uint64_t left = 0;
};

ParsedHeader parseHeader(const std::string& bytes) {
  Buffer in;
  fill(in, bytes);
  Wire::ChunkHeader chunk;
  // The chunk is made up by hand, since the input holds a bare fragment header. Its ID 9 turns up
  // again in the error context, and its payload length is set to the input size to tell the cursor
  // how much it may consume.
  chunk.flags = Wire::Chunk_HasChunkId;
  chunk.chunkId = 9;
  chunk.payloadLength = static_cast<uint32_t>(bytes.size());
  ParsedHeader parsed;
  Wire::ConsumeDataBytes cursor(parsed.err, in, chunk);
  parsed.ok = Wire::readFragmentHeader(cursor, parsed.header);
  parsed.context = cursor.context().ptr() ? cursor.context().ptr() : "";
  parsed.left = in.getLength();
  return parsed;
}

TEST(FragmentHeader, ReadsHandWrittenHeaders) {
  // header0 decides the layout. Its low four bits are the priority, and the bits of mask 0x180
  // give the width of the body length: none, 1, 2 or 4 bytes. With 0x200 there is no message ID
  // and the ID reads as 0; with 0x10 a fragment number and total follow the code. An ID has a
  // second word when its first has 0x40000000 set: 0x60000001 is followed by 0x80000C00, while
  // 0x20000001 stands alone and leaves the low half 0.
  struct Case {
    std::string bytes;
    MessageFullID id;
    uint32_t bodyLength;
  } good[] = {
      {Bytes().u32(0x80000025).u32(0x20000001).u32(64).text, 0x2000000100000000ull, 0},
      {Bytes().u32(0x80000023).u32(0x60000001).u32(0x80000C00).u32(100).text, 0x6000000180000C00ull, 0},
      {Bytes().u32(0x800002A5).u32(2).u8(255).text, 0, 255},
      {Bytes().u32(0x80000325).u32(2).u16(256).text, 0, 256},
      {Bytes().u32(0x800003A5).u32(2).u32(65536).text, 0, 65536},
      {Bytes().u32(0x80000315).u32(70).u32(2).u32(3).u16(65535).text, 0, 65535},
  };
  for (const Case& c : good) {
    const ParsedHeader parsed = parseHeader(c.bytes);
    ASSERT_TRUE(parsed.ok) << parsed.err.getErrMsg();
    EXPECT_EQ(parsed.header.id, c.id);
    EXPECT_EQ(parsed.header.bodyLength, c.bodyLength);
    // The input ends with the header although lengths up to 65536 are announced. Reading a header
    // therefore does not require the body to be present, and it must consume the header to its
    // last byte.
    EXPECT_EQ(parsed.left, 0u);
  }
  const ParsedHeader numbered = parseHeader(good[5].bytes);
  EXPECT_EQ(numbered.header.code, 70);
  EXPECT_EQ(numbered.header.number, 2u);
  EXPECT_EQ(numbered.header.total, 3u);
  EXPECT_EQ(numbered.header.priority(), 5u);
}

TEST(FragmentHeader, RefusesMalformedHeaders) {
  // 0x7FFFFFFF also has unsupported flags and nothing after it, so the high-order bit must be
  // checked first. A length has to use the narrowest field that holds it, hence the refusal of 0
  // in one byte, 200 in two and 65535 in four. A fragment number must be below its total, and
  // priorities 0, 6 and 15 are out of range. The conversation end bit 0x40 is refused with a
  // one-word ID, and with a two-word ID when the payload bit 0x20 is missing.
  struct Case {
    std::string bytes;
    const char* text;
  } bad[] = {
      {Bytes().u32(0x00000025).u32(2).text, "header0 high-order bit must always be 1"},
      {Bytes().u32(0x7FFFFFFF).text, "header0 high-order bit must always be 1"},
      {Bytes().u32(0x80000825).u32(2).text, "header0 contains unsupported/unrecognized flags"},
      {Bytes().u32(0x80000023).u32(0x40000001).u32(0x80000C00).u32(64).text, "Message ID was malformed"},
      {Bytes().u32(0x80000023).u32(0x00000001).u32(64).text, "Message ID was malformed"},
      {Bytes().u32(0x80000225).u32(0).text, "Unexpected message code 0"},
      {Bytes().u32(0x80000215).u32(64).u32(3).u32(3).text, "Unexpected fragNumber=3 out of fragTotalCount 3"},
      {Bytes().u32(0x800002A5).u32(64).u8(0).text, "unspecified error"},
      {Bytes().u32(0x80000325).u32(64).u16(200).text, "unspecified error"},
      {Bytes().u32(0x800003A5).u32(64).u32(65535).text, "unspecified error"},
      {Bytes().u32(0x80000065).u32(0x20000001).u32(64).text, "Conversation end flag was set on an incompatible fragment"},
      {Bytes().u32(0x80000043).u32(0x60000001).u32(0x80000C00).u32(64).text,
       "Conversation end flag was set on an incompatible fragment"},
      {Bytes().u32(0x80000220).u32(64).text, "Message priority 0 is out of range"},
      {Bytes().u32(0x80000226).u32(64).text, "Message priority 6 is out of range"},
      {Bytes().u32(0x8000022F).u32(64).text, "Message priority 15 is out of range"},
      {Bytes().u32(0x80000025).u32(0x20000001).text, "Unexpected end of chunk (not enough bytes)"},
  };
  for (const Case& c : bad) {
    const ParsedHeader parsed = parseHeader(c.bytes);
    EXPECT_FALSE(parsed.ok) << c.text;
    EXPECT_EQ(parsed.err.getCode(), ErrMalformed) << c.text;
    EXPECT_STREQ(parsed.err.getErrMsg(), c.text);
  }
  // The context names the check, the chunk and the counts.
  const ParsedHeader truncated = parseHeader(bad[15].bytes);
  // A result of 0 from rfind with start position 0 means that the context begins with "message:".
  // The input stops after header0 and the ID word, so eight bytes are gone and none remain for the
  // code.
  EXPECT_EQ(truncated.context.rfind("message:", 0), 0u) << truncated.context;
  EXPECT_NE(truncated.context.find(" chunkId=9 bytesToFetch=8 remaining=0 bTillNow=8"), std::string::npos)
      << truncated.context;
}

TEST(FragmentHeader, LengthFieldUsesTheNarrowestWidth) {
  struct Case {
    // The values sit on both sides of each width change: 255 fits one byte and 256 needs two,
    // 65535 fits two and 65536 needs four. A length of 0 has no field at all.
    uint32_t length;
    uint32_t fieldBytes;
  } cases[] = {{0, 0}, {1, 1}, {255, 1}, {256, 2}, {65535, 2}, {65536, 4}, {0xFFFFFFFFu, 4}};
  for (const Case& c : cases) {
    Wire::FragmentHeader header;
    // No length bits are set here, so the width has to come from bodyLength when the header is
    // written. The 12 bytes expected below are header0, a one-word ID (the low half is 0) and the
    // code.
    header.header0 = Wire::H0_HighBit | Wire::H0_PayloadFragment | 3;
    header.id = 0x2000000700000000ull;
    header.code = 99;
    header.bodyLength = c.length;
    Buffer out;
    header.write(out);
    EXPECT_EQ(out.getLength(), 12 + c.fieldBytes);
    EXPECT_EQ(header.size(), 12 + c.fieldBytes);
    const ParsedHeader parsed = parseHeader(stringOf(out));
    ASSERT_TRUE(parsed.ok) << c.length;
    EXPECT_EQ(parsed.header.bodyLength, c.length);
    EXPECT_EQ(parsed.header.id, header.id);
  }
}

TEST(MessageCutting, MemoryAttachmentsArePiecedByThePieceSize) {
  auto* message = new TestMessage("body", 2);
  Err err;
  Buffer big, empty;
  const std::string bytes = patternBytes(150000);
  big.append(bytes.data(), bytes.size());
  message->addMemAttachment(err, 1, big);
  message->addMemAttachment(err, 2, empty);
  Wire::FragmentList fragments;
  ASSERT_TRUE(Wire::cutMessage(err, *message, 65536, {}, Wire::Barrier_None, nullptr, fragments));
  ASSERT_EQ(fragments.size(), 5u);
  // The body is one fragment of 4 bytes. The 150000 bytes give two full pieces of 65536 and a rest
  // of 18928, and the empty attachment still gets a fragment of its own, since otherwise the
  // receiver would never learn of it. bodyLength counts the data alone, without the attachment
  // header.
  const uint32_t lengths[] = {4, 65536, 65536, 18928, 0};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(fragments[i]->header.number, i);
    EXPECT_EQ(fragments[i]->header.total, 5u);
    EXPECT_EQ(fragments[i]->header.bodyLength, lengths[i]);
    EXPECT_EQ(fragments[i]->header.priority(), 2u);
  }
  // The barrier bit is part of the mask so that the comparison also proves its absence: with
  // Barrier_None and an empty list no barrier block may be announced.
  EXPECT_EQ(fragments[0]->header.header0 & (Wire::H0_PayloadFragment | Wire::H0_Numbered | Wire::H0_BarrierBlock),
            Wire::H0_PayloadFragment | Wire::H0_Numbered);
  EXPECT_FALSE(message->flags & Message::MF_Deserialized);
  message->destroySelf();
}

TEST(MessageCutting, SystemFragmentsHaveTheirFixedSizes) {
  // Without a message ID the smallest fragment is header0 plus code, 8 bytes. A cancellation adds
  // a length byte and 4 bytes of body, 13 in all; the accepted connection adds a length byte and
  // 12 bytes, 21 in all. The priority of a cancellation is not the one passed in: 2 becomes 3, 5
  // stays 5 and 0 gives 4.
  struct Case {
    std::unique_ptr<Wire::OutgoingFragment> fragment;
    uint64_t size;
    uint32_t priority;
  } cases[] = {
      {Wire::makeConnectionAccepted(77, 3), 21, 5},
      {Wire::makeKeepAlive(), 8, 5},
      {Wire::makeCancelFreestandingInTransit(9, 2), 13, 3},
      {Wire::makeCancelFreestandingInTransit(9, 5), 13, 5},
      {Wire::makeCancelFreestandingInTransit(9, 0), 13, 4},
      {Wire::makeEndOfSessionAcknowledged(), 8, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.fragment->encodedSize(), c.size);
    EXPECT_EQ(encode(*c.fragment).size(), c.size);
    EXPECT_EQ(c.fragment->header.priority(), c.priority);
    EXPECT_TRUE(c.fragment->header.header0 & Wire::H0_NoMessageId);
  }
  EXPECT_EQ(encode(*cases[0].fragment), Bytes().u32(0x800002A5).u32(1).u8(12).u64(77).u32(3).text);
}

// Random messages: every fragment writes exactly the bytes its encoded size
// announces.
TEST(MessageCutting, EncodedSizeIsTheWrittenSize) {
  ScratchFolder folder;
  // The fixed seed makes the generator produce the same sequence on every run, so that a failing
  // round can be met again.
  std::mt19937 random(20240611);
  auto pick = [&](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random); };
  for (int round = 0; round < 150; ++round) {
    // Half the bodies are drawn from 0 to 300 bytes, because a plain draw up to 70000 would rarely
    // reach the absent and one-byte length fields. The attachments below are drawn in the same
    // manner.
    auto* message = TestMessage::serialized(std::string(pick(0, 1) ? pick(0, 300) : pick(0, 70000), 'p'), pick(1, 5));
    message->code = static_cast<MessageCode>(pick(1, 100000));
    Err err;
    // Counting down gives the attachments the distinct IDs 3, 2 and 1 at most, clear of the ID 10
    // used for the file.
    for (uint32_t a = pick(0, 3); a > 0; --a) {
      Buffer data;
      const std::string bytes(pick(0, 1) ? pick(0, 300) : pick(0, 200000), 'a');
      data.append(bytes.data(), bytes.size());
      message->addMemAttachment(err, a, data);
    }
    if (pick(0, 1)) {
      const std::string name = "f" + std::to_string(round);
      writeWholeFile(folder / name, patternBytes(pick(0, 5000)));
      AssetFile::Ref file = AssetFile::New();
      file->setPath(folder.path().c_str(), name.c_str());
      uint32_t blockSize = pick(1, 2000);
      file->openExisting(err, blockSize, AssetFile::Open_ReadOnly);
      Buffer hint;
      hint.append(name.data(), pick(0, 1) ? name.size() : 0);
      message->addFileAttachment(err, 10, file, 5, &hint, 0, 0);
    }
    ASSERT_FALSE(err.hasError()) << err.getErrMsg();
    // Zero to twenty copies of the number 3. The values do not matter here; how many there are
    // does, as each adds to the size of a barrier block.
    std::vector<uint32_t> notBefore(pick(0, 1) ? pick(0, 20) : 0, 3);
    Wire::FragmentList fragments;
    ASSERT_TRUE(Wire::cutMessage(err, *message, pick(1, 70000), notBefore, static_cast<uint8_t>(pick(0, 2)), nullptr,
                                 fragments));
    // The ID has to be assigned before sizes are compared, since it is part of the encoded header:
    // the first of these takes two words and the second takes one, a difference of 4 bytes per
    // fragment.
    Wire::assignMessageId(fragments, pick(0, 1) ? 0x6000000500000C07ull : 0x2000000500000000ull);
    for (const auto& fragment : fragments) EXPECT_EQ(encode(*fragment).size(), fragment->encodedSize());
    message->destroySelf();
  }
}

// The receiving side of the wire tests: files arrive in their own folder.
struct Incoming {
  explicit Incoming(std::string receiveFolder) : folder(std::move(receiveFolder)) {}

  std::string folder;
  IncomingFileAttachmentInfo last;
  std::string lastPath;
  int64_t hintLength = -1;
  // With refuse set the callback returns without supplying a file, which the receiver treats as an
  // error. With discard set it supplies one but asks for the blocks to be dropped, and the message
  // still completes.
  bool refuse = false;
  bool discard = false;
  // Non-zero: the receiving file is made with this block size instead.
  uint32_t blockSize = 0;
  // A set, so its size is the number of distinct values reported and a block reported twice would
  // not count twice.
  std::set<int32_t> blocksWritten;
  std::vector<ErrorInfo> errors;

  FragmentCallbacks session() {
    // One callback table is made on first use and shared by every Incoming. The lambdas capture
    // nothing, so each call finds its object through the argument, which session sets to this. An
    // Incoming must therefore outlive the receiver that holds its session, and the tests declare
    // it first.
    static PumpCallbacks callbacks = [] {
      PumpCallbacks c;
      c.incomingFileAttachmentCb = [](PumpSession*, IncomingFileAttachmentInfo& info, void* argument) {
        auto& self = *static_cast<Incoming*>(argument);
        // What was announced is recorded before any decision, so a test can tell a callback that
        // refused from one that was never called. The path and the hint length are copied out, and
        // tests read those instead of pointers that belong to the caller.
        self.last = info;
        self.last.hint = nullptr;
        self.lastPath = info.path;
        self.hintLength = static_cast<int64_t>(info.hint->getLength());
        if (self.refuse) return;
        AssetFile::Ref file = AssetFile::New();
        Err err;
        uint32_t blockSize = self.blockSize ? self.blockSize : info.blockSize;
        // The new file gets the announced size and stamp. If it cannot be made, info.file stays
        // unset, which has the same effect as refusing.
        if (!file->setPath(self.folder.c_str(), info.path) ||
            !file->writeNew(err, blockSize, FileStatInfo{info.fileSize, static_cast<int64_t>(info.stamp)}, 0))
          return;
        info.file = file;
        info.discardBlocks = self.discard ? 1 : 0;
      };
      c.sessionEventCb = [](PumpSession*, const EventInfo& info, void* argument) {
        if (info.kind == SessionEvent_BlockWritten) static_cast<Incoming*>(argument)->blocksWritten.insert(info.value);
      };
      c.sessionErrorCb = [](PumpSession*, const ErrorInfo& info, void* argument) {
        static_cast<Incoming*>(argument)->errors.push_back(info);
      };
      return c;
    }();
    return {nullptr, &callbacks, this};
  }
};

TEST(MessageRoundTrip, ShuffledFragmentsRebuildTheMessage) {
  ScratchFolder sendFolder, receiveFolder;
  const std::string fileBytes = patternBytes(10000, 3);
  writeWholeFile(sendFolder / "asset.bin", fileBytes);
  FileStatInfo sourceStat;
  sourceStat.getFromFile((sendFolder / "asset.bin").c_str());
  AssetFile::Ref file = AssetFile::New();
  Err err;
  file->setPath(sendFolder.path().c_str(), "asset.bin");
  uint32_t blockSize = 1024;
  ASSERT_TRUE(file->openExisting(err, blockSize, AssetFile::Open_ReadOnly));

  // This ID has its second word. The message below ends the conversation, and a payload fragment
  // with a one-word ID is refused when it carries that flag.
  const MessageFullID id = 0xE000000280000C05ull;
  auto* message = new TestMessage("the payload", 4, 200);
  message->flags |= Message::MF_EndsTheConversation;
  // The sizes are chosen for their edges: 150000 bytes need three pieces and 70000 need two, while
  // 65535 is the longest hint that the 16-bit length in a file descriptor can express.
  const std::string first = patternBytes(150000, 1), third = patternBytes(70000, 2), hintText = patternBytes(65535, 4);
  Buffer a, b, c, hint;
  a.append(first.data(), first.size());
  c.append(third.data(), third.size());
  hint.append(hintText.data(), hintText.size());
  message->addMemAttachment(err, 1, a);
  message->addMemAttachment(err, 2, b);
  message->addMemAttachment(err, 3, c);
  message->addFileAttachment(err, 4, file, -3, &hint, 0, 0);
  Wire::FragmentList fragments;
  ASSERT_TRUE(Wire::cutMessage(err, *message, 65536, {7, 8}, Wire::Barrier_Plain, nullptr, fragments));
  // The message is destroyed before anything is encoded, so the fragments must hold on to their
  // data and to the file themselves.
  message->destroySelf();
  Wire::assignMessageId(fragments, id);
  // The body is one fragment, the attachments take three, one and two, and the file takes ten:
  // nine blocks of 1024 bytes and a last one of 784.
  ASSERT_EQ(fragments.size(), 1u + 3 + 1 + 2 + 10);

  // Shuffled, then packed into chunks of one to four fragments.
  std::mt19937 random(77);
  std::shuffle(fragments.begin(), fragments.end(), random);
  Buffer stream;
  for (size_t at = 0; at < fragments.size();) {
    const size_t count = std::min<size_t>(fragments.size() - at, 1 + random() % 4);
    std::string payload;
    for (size_t i = 0; i < count; ++i) payload += encode(*fragments[at + i]);
    // The chunk ID is the position of its first fragment plus one, so IDs rise, with gaps, and are
    // never 0, which would leave the field out.
    fill(stream, chunkOf(payload, at + 1));
    at += count;
  }

  Incoming incoming{receiveFolder.path()};
  FragmentReceiver receiver(incoming.session());
  ASSERT_TRUE(receiver.receive(stream)) << receiver.err.getErrMsg() << " " << receiver.context.ptr();
  EXPECT_TRUE(stream.isEmpty());
  ASSERT_EQ(receiver.complete.size(), 1u);
  Message& received = *receiver.complete[0];
  EXPECT_EQ(received.id, id);
  EXPECT_EQ(received.priority, 4u);
  EXPECT_EQ(received.code, 200);
  EXPECT_EQ(received.flags & (Message::MF_EndsTheConversation | Message::MF_Barrier),
            Message::MF_EndsTheConversation | Message::MF_Barrier);
  EXPECT_EQ(MessageAccess::body(received).notBefore, (std::vector<uint32_t>{7, 8}));
  DeserializeInfo info;
  ASSERT_TRUE(received.deserialize(err, info));
  EXPECT_EQ(testing::textOf(&received), "the payload");

  Buffer out;
  ASSERT_TRUE(received.getMemAttachment(err, 1, out, false));
  EXPECT_EQ(stringOf(out), first);
  // The same buffer is used for all three attachments. It held 150000 bytes a moment ago, so
  // finding it empty proves that getMemAttachment replaces the content and does not append.
  ASSERT_TRUE(received.getMemAttachment(err, 2, out, false));
  EXPECT_TRUE(out.isEmpty());
  ASSERT_TRUE(received.getMemAttachment(err, 3, out, false));
  EXPECT_EQ(stringOf(out), third);

  EXPECT_EQ(incoming.lastPath, "asset.bin");
  EXPECT_EQ(incoming.last.userValue, -3);
  EXPECT_EQ(incoming.hintLength, 65535);
  EXPECT_EQ(incoming.last.blockSize, 1024u);
  EXPECT_EQ(incoming.last.fileSize, 10000u);
  EXPECT_EQ(incoming.last.code, 200);
  EXPECT_EQ(incoming.last.attachmentId, 4u);
  EXPECT_EQ(incoming.blocksWritten.size(), 10u);
  TransmittedFileAttachmentInfo transmitted;
  AssetFile::Ref arrived = received.getFileAttachment(err, 4, &transmitted);
  ASSERT_TRUE(arrived) << err.getErrMsg();
  EXPECT_EQ(transmitted.blockCount, 10u);
  EXPECT_EQ(transmitted.userValue, -3);
  EXPECT_EQ(readWholeFile(receiveFolder / "asset.bin"), fileBytes);
  // The file on disk is examined and not the announced values, so the sender's stamp must really
  // have been applied to the new file along with its size.
  FileStatInfo arrivedStat;
  arrivedStat.getFromFile((receiveFolder / "asset.bin").c_str());
  EXPECT_EQ(arrivedStat, sourceStat);
}

// Hand-written attachment fragments of message 0x2000000100000000.
std::string attachmentFragment(uint32_t number, uint32_t total, AttachmentID id, uint32_t index, uint32_t count,
                               uint64_t length, const std::string& data, const std::string& descriptor = {}) {
  Wire::FragmentHeader header;
  // Without the payload bit this is an attachment fragment. The fragment's number and total are
  // passed in separately from the piece index and count, so that a test can make either pair
  // contradict what came before.
  header.header0 = Wire::H0_HighBit | Wire::H0_Numbered | 3;
  header.id = 0x2000000100000000ull;
  header.code = 100;
  header.number = number;
  header.total = total;
  header.bodyLength = static_cast<uint32_t>(data.size());
  Buffer out;
  header.write(out);
  // The attachment header is 24 bytes: ID, piece index, piece count, 64-bit total length, a byte
  // that is 0x80 when a descriptor follows, and three zero bytes. bodyLength covers the data
  // alone, so a reader must take the header and descriptor off before the body.
  return stringOf(out) + Bytes().u32(id).u32(index).u32(count).u64(length).u8(descriptor.empty() ? 0 : 0x80)
                             .u8(0).u16(0).text + descriptor + data;
}

std::string descriptorOf(uint64_t size, uint64_t stamp, uint32_t first, uint32_t blocks, uint32_t blockSize,
                         const std::string& path, const std::string& hint = {}) {
  // The descriptor has 36 fixed bytes, then the path and the hint back to back without
  // terminators. Their lengths fit in 8 and 16 bits, so a path longer than 255 bytes would be
  // announced too short.
  return Bytes().u64(size).u64(stamp).u32(first).u32(blocks).u32(0).u32(blockSize).u8(0)
             .u8(static_cast<uint8_t>(path.size())).u16(static_cast<uint16_t>(hint.size())).text + path + hint;
}

// The payload fragment of message 0x2000000100000000, announcing `total` fragments.
std::string payloadFragment(uint32_t total) {
  // Fragment 0 of total with an empty body: 0x33 combines the payload bit, the numbered bit and
  // priority 3.
  return Bytes().u32(0x80000033).u32(0x20000001).u32(100).u32(0).u32(total).text;
}

TEST(AttachmentFragments, RefuseWhatDoesNotFit) {
  ScratchFolder folder;
  const std::string descriptor = descriptorOf(20, 1600000000, 0, 2, 16, "f.bin");
  // Fragment numbers differ within a case, so a piece sent twice has to be caught by the
  // attachment's own bookkeeping and not as a repeated fragment. In the first case piece 3 of 10
  // bytes would begin at offset 30 of 20. Pieces of 10 and 5 bytes make 15 and not 20, and one
  // piece of 10 cannot make up 2 to the 40th. The file has 20 bytes in blocks of 16, so block 0
  // must bring 16 bytes and 15 are refused.
  struct Case {
    const char* name;
    uint32_t total;
    std::vector<std::string> fragments;
    const char* text;
  } cases[] = {
      {"piece beyond the total", 2, {attachmentFragment(1, 2, 1, 3, 6, 20, std::string(10, 'x'))},
       "Attachment 1: piece 3 of 6 does not fit 20 bytes"},
      {"huge total", 2, {attachmentFragment(1, 2, 1, 0, 1, uint64_t{1} << 40, std::string(10, 'x'))},
       "Attachment 1: pieces do not make up 1099511627776 bytes"},
      {"pieces of different sizes", 3,
       {attachmentFragment(1, 3, 1, 0, 2, 20, std::string(10, 'x')), attachmentFragment(2, 3, 1, 1, 2, 20, "01234")},
       "Attachment 1: pieces do not make up 20 bytes"},
      {"piece twice", 4,
       {attachmentFragment(1, 4, 1, 0, 3, 30, std::string(10, 'x')), attachmentFragment(2, 4, 1, 0, 3, 30, "0123456789")},
       "Attachment 1: piece 0 arrived twice"},
      {"total changes", 3,
       {attachmentFragment(1, 3, 1, 0, 2, 20, std::string(10, 'x')), attachmentFragment(2, 3, 1, 1, 2, 30, "0123456789")},
       "Attachment 1: total length changed"},
      {"empty piece", 2, {attachmentFragment(1, 2, 1, 0, 2, 0, "")},
       "Attachment payload of size 0 only acceptable for frag 0 of 1"},
      {"bad attachment header", 2, {attachmentFragment(1, 2, 1, 2, 2, 0, "")}, "unspecified error"},
      {"kind changes", 3,
       {attachmentFragment(1, 3, 1, 0, 2, 2, "a"), attachmentFragment(2, 3, 1, 1, 2, 32, std::string(16, 'f'), descriptor)},
       "Attachment 1: previosly knew isFile=0, this fragment says 1"},
      {"descriptor changes", 3,
       {attachmentFragment(1, 3, 2, 0, 2, 20, std::string(16, 'f'), descriptor),
        attachmentFragment(2, 3, 2, 1, 2, 20, std::string(4, 'f'), descriptorOf(20, 1600000001, 0, 2, 16, "f.bin"))},
       "File attachment 2: mismatch between previously known descriptor and the one from this fragment"},
      {"short block", 2, {attachmentFragment(1, 2, 2, 0, 2, 20, std::string(15, 'f'), descriptor)},
       "Attachment 2: piece 0 is not a block of the file"},
      {"no blocks of a file", 2, {attachmentFragment(1, 2, 2, 0, 1, 0, "", descriptorOf(20, 0, 0, 0, 16, "f.bin"))},
       "unspecified error"},
  };
  for (const Case& c : cases) {
    Incoming incoming{folder.path()};
    // A new receiver for each case, so that neither an earlier error nor a half-built message
    // affects the next one.
    FragmentReceiver receiver(incoming.session());
    Buffer stream;
    fill(stream, chunkOf(payloadFragment(c.total)));
    for (const std::string& fragment : c.fragments) fill(stream, chunkOf(fragment));
    EXPECT_FALSE(receiver.receive(stream)) << c.name;
    EXPECT_EQ(receiver.err.getCode(), ErrMalformed) << c.name;
    EXPECT_STREQ(receiver.err.getErrMsg(), c.text) << c.name;
    EXPECT_TRUE(receiver.complete.empty()) << c.name;
  }
}

TEST(AttachmentFragments, EachFragmentArrivesOnceWithTheAnnouncedCount) {
  // These rules belong to the message and not to one attachment: a fragment number may come once,
  // the total stays as first announced, and number 0 is kept for the payload. The oversized piece
  // brings 10 + 10 + 15 = 35 bytes against 20 announced.
  struct Case {
    const char* name;
    std::vector<std::string> fragments;
    const char* text;
  } cases[] = {
      {"repeated piece",
       {payloadFragment(3), attachmentFragment(1, 3, 1, 0, 2, 20, std::string(10, 'x')),
        attachmentFragment(1, 3, 1, 0, 2, 20, std::string(10, 'x'))},
       "Fragment 1 of 3 arrived twice"},
      {"second payload", {payloadFragment(2), payloadFragment(2)}, "Fragment 0 of 2 arrived twice"},
      {"count changes", {payloadFragment(3), attachmentFragment(1, 2, 1, 0, 2, 20, std::string(10, 'x'))},
       "Message fragment count changed from 3 to 2"},
      {"attachment numbered as the payload", {attachmentFragment(0, 2, 1, 0, 1, 1, "z")},
       "Fragment 0 of 2 is not an attachment fragment"},
      // An oversized last piece after two whole ones once passed the tiling
      // check and made the attachment longer than announced.
      {"oversized last piece",
       {payloadFragment(4), attachmentFragment(1, 4, 1, 0, 3, 20, std::string(10, 'x')),
        attachmentFragment(2, 4, 1, 1, 3, 20, std::string(10, 'y')),
        attachmentFragment(3, 4, 1, 2, 3, 20, std::string(15, 'z'))},
       "Attachment 1: pieces do not make up 20 bytes"},
  };
  for (const Case& c : cases) {
    // No session is given, because memory attachments need nothing from the application; a file
    // attachment would fail here for want of a callback.
    FragmentReceiver receiver;
    Buffer stream;
    for (const std::string& fragment : c.fragments) fill(stream, chunkOf(fragment));
    EXPECT_FALSE(receiver.receive(stream)) << c.name;
    EXPECT_EQ(receiver.err.getCode(), ErrMalformed) << c.name;
    EXPECT_STREQ(receiver.err.getErrMsg(), c.text) << c.name;
    EXPECT_TRUE(receiver.complete.empty()) << c.name;
  }

  // Whole: a payload and two pieces in any order.
  FragmentReceiver receiver;
  Buffer stream;
  // The 5-byte last piece of a 15-byte attachment comes first, so it must be accepted before any
  // full piece has shown the usual piece size of 10.
  for (const std::string& fragment : {attachmentFragment(2, 3, 1, 1, 2, 15, std::string(5, 'y')), payloadFragment(3),
                                      attachmentFragment(1, 3, 1, 0, 2, 15, std::string(10, 'x'))})
    fill(stream, chunkOf(fragment));
  EXPECT_TRUE(receiver.receive(stream)) << receiver.err.getErrMsg();
  EXPECT_EQ(receiver.complete.size(), 1u);
}

TEST(AttachmentFragments, FileDescriptorsMustDescribeAFileAReceiverCanHold) {
  ScratchFolder folder;
  constexpr uint64_t kLargest = Wire::kMaxReceivedFileBytes;
  constexpr uint32_t kMostBlocks = Wire::kMaxReceivedBlocks;
  // Each limit is met exactly and then exceeded by the smallest step: 8 for a block size, which
  // must be a multiple of 8, and one byte for a file size. One byte more than kMostBlocks blocks
  // of 8 needs another block. Twenty bytes in blocks of 16 are two blocks, so a range of two
  // starting at block 1 ends one past the file.
  struct Case {
    const char* name;
    uint64_t size;
    uint32_t first;
    uint32_t blocks;
    uint32_t blockSize;
    bool accepted;
  } cases[] = {
      {"two blocks", 20, 0, 2, 16, true},
      {"block size below 8", 20, 0, 5, 4, false},
      {"block size not a multiple of 8", 20, 0, 2, 12, false},
      {"largest block size", 20, 0, 1, Wire::kMaxReceivedBlockSize, true},
      {"block size beyond the largest", 20, 0, 1, Wire::kMaxReceivedBlockSize + 8, false},
      {"most blocks", uint64_t{kMostBlocks} * 8, 0, 1, 8, true},
      {"one block too many", uint64_t{kMostBlocks} * 8 + 1, 0, 1, 8, false},
      {"largest file", kLargest, 0, 1, 1u << 16, true},
      {"file beyond the largest", kLargest + 1, 0, 1, 1u << 16, false},
      {"range past the end", 20, 1, 2, 16, false},
      {"range far past the end", 20, 0xFFFFFFF0u, 0x20, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Incoming incoming{folder.path()};
    FragmentReceiver receiver(incoming.session());
    Buffer stream;
    const std::string descriptor = descriptorOf(c.size, 0, c.first, c.blocks, c.blockSize, "f.bin");
    const std::string block(std::min<uint64_t>(c.size, c.blockSize), 'b');
    // One block is sent whatever the range says, so the accepted case with two blocks stays one
    // short. That is why the outcome is judged by receive and not by a finished message.
    fill(stream, chunkOf(payloadFragment(2) + attachmentFragment(1, 2, 2, 0, c.blocks, c.size, block, descriptor)));
    EXPECT_EQ(receiver.receive(stream), c.accepted) << receiver.err.getErrMsg();
    // A refused descriptor never reaches the application.
    EXPECT_EQ(incoming.lastPath.empty(), !c.accepted);
    if (!c.accepted) {
      // first and blocks are 32-bit, so their sum wraps in the expected text as well: 0xFFFFFFF0 +
      // 0x20 gives 16, and the last case reads "blocks 4294967280 to 16". A range check made on
      // the wrapped sum would let that case through.
      const std::string expected = "File attachment 2: " + std::to_string(c.size) + " bytes in blocks of " +
                                   std::to_string(c.blockSize) + " do not hold blocks " + std::to_string(c.first) +
                                   " to " + std::to_string(c.first + c.blocks);
      EXPECT_EQ(receiver.err.getErrMsg(), expected);
    }
  }

  // A receiving file made with another geometry is refused before a block
  // is written into it.
  Incoming other{folder.path()};
  // Twenty bytes in blocks of 8 are three blocks where the sender announced two of 16, so block
  // indexes would point at other offsets in the two files.
  other.blockSize = 8;
  FragmentReceiver receiver(other.session());
  Buffer stream;
  fill(stream, chunkOf(payloadFragment(2) + attachmentFragment(1, 2, 2, 0, 2, 20, std::string(16, 'b'),
                                                                 descriptorOf(20, 0, 0, 2, 16, "g.bin"))));
  EXPECT_FALSE(receiver.receive(stream));
  EXPECT_STREQ(receiver.err.getErrMsg(), "File attachment 2: the receiving file does not match g.bin");
  EXPECT_TRUE(other.blocksWritten.empty());
}

TEST(AttachmentFragments, FileAttachmentsNeedAReceivingFile) {
  ScratchFolder folder;
  const std::string fragment = attachmentFragment(1, 2, 2, 0, 1, 8, "12345678", descriptorOf(8, 0, 0, 1, 8, "f.bin"));
  {
    // No payload fragment is needed before this one: the receiver asks for the file as soon as it
    // meets the attachment fragment, whatever the order.
    FragmentReceiver receiver;
    Buffer stream;
    fill(stream, chunkOf(fragment));
    EXPECT_FALSE(receiver.receive(stream));
    EXPECT_EQ(receiver.err.getCode(), ErrNotInitialized);
    EXPECT_STREQ(receiver.err.getErrMsg(),
                 "File-based attachment received but incomingFileAttachmentCb callback not implemented");
  }
  Incoming incoming{folder.path()};
  incoming.refuse = true;
  FragmentReceiver refused(incoming.session());
  Buffer stream;
  fill(stream, chunkOf(fragment));
  EXPECT_FALSE(refused.receive(stream));
  EXPECT_EQ(refused.err.getCode(), ErrRemote);
  EXPECT_STREQ(refused.err.getErrMsg(), "Failed to prepare for receiving attachment f.bin");

  Incoming discarding{folder.path()};
  discarding.discard = true;
  FragmentReceiver receiver(discarding.session());
  Buffer whole;
  fill(whole, chunkOf(payloadFragment(2) + fragment));
  ASSERT_TRUE(receiver.receive(whole)) << receiver.err.getErrMsg();
  EXPECT_EQ(receiver.complete.size(), 1u);
  EXPECT_TRUE(discarding.blocksWritten.empty());
}

TEST(AttachmentFragments, EmptyFileArrivesWithoutEndingTheSession) {
  ScratchFolder sendFolder, receiveFolder;
  writeWholeFile(sendFolder / "empty.bin", "");
  AssetFile::Ref file = AssetFile::New();
  file->setPath(sendFolder.path().c_str(), "empty.bin");
  Err err;
  uint32_t blockSize = 64;
  ASSERT_TRUE(file->openExisting(err, blockSize, 0));
  auto* message = new TestMessage("with empty file");
  ASSERT_TRUE(message->addFileAttachment(err, 1, file, 0, nullptr, 0, 0));
  Wire::FragmentList fragments;
  ASSERT_TRUE(Wire::cutMessage(err, *message, 65536, {}, 0, nullptr, fragments));
  message->destroySelf();
  Wire::assignMessageId(fragments, 0x2000000300000000ull);
  // A file without blocks still takes one fragment beside the body. The receiver must accept a
  // count of zero blocks when the file size is 0, though it refuses the same count for a file of
  // 20 bytes.
  ASSERT_EQ(fragments.size(), 2u);
  Buffer stream;
  // The attachment is sent ahead of the payload, so the empty file has to be created before the
  // message body is known.
  fill(stream, chunkOf(encode(*fragments[1]) + encode(*fragments[0])));
  Incoming incoming{receiveFolder.path()};
  FragmentReceiver receiver(incoming.session());
  ASSERT_TRUE(receiver.receive(stream)) << receiver.err.getErrMsg();
  ASSERT_EQ(receiver.complete.size(), 1u);
  EXPECT_EQ(incoming.last.fileSize, 0u);
  AssetFile::Ref arrived = receiver.complete[0]->getFileAttachment(err, 1, nullptr);
  ASSERT_TRUE(arrived);
  arrived->close();
  EXPECT_EQ(readWholeFile(receiveFolder / "empty.bin"), "");
}

TEST(AttachmentFragments, UnreadableBlockIsReportedWhenWritten) {
  ScratchFolder folder;
  AssetFile::Ref file = AssetFile::New();
  file->setPath(folder.path().c_str(), "growing.bin");
  Err err;
  uint32_t blockSize = 16;
  // The file is announced with 32 bytes in two blocks of 16 and just block 0 is written, so it can
  // be attached while block 1 has no data yet.
  ASSERT_TRUE(file->writeNew(err, blockSize, FileStatInfo{32, 0}, 0));
  ASSERT_EQ(file->writeBlock(0, patternBytes(16).data()), 1);
  auto* message = new TestMessage("m");
  ASSERT_TRUE(message->addFileAttachment(err, 1, file, 0, nullptr, 0, 0));
  Wire::FragmentList fragments;
  ASSERT_TRUE(Wire::cutMessage(err, *message, 65536, {}, 0, nullptr, fragments));
  message->destroySelf();
  // Cutting succeeds with the body and both blocks, because a block is read when its fragment is
  // written and not when the message is cut.
  ASSERT_EQ(fragments.size(), 3u);
  Incoming incoming{folder.path()};
  EXPECT_EQ(encode(*fragments[1], incoming.session()).size(), fragments[1]->encodedSize());
  Buffer out;
  // The failure is reported twice: write returns false, and the session's error callback receives
  // the kind, the block result and the same file object, which tells the application which file
  // was at fault.
  EXPECT_FALSE(fragments[2]->write(err, out, incoming.session()));
  ASSERT_EQ(incoming.errors.size(), 1u);
  EXPECT_EQ(incoming.errors[0].kind, SessionError_FileRead);
  EXPECT_EQ(incoming.errors[0].result, AssetFile::Block_NotReceived);
  EXPECT_EQ(incoming.errors[0].file.get(), file.get());
}

TEST(PayloadFragments, BarrierBlockIsCheckedAndSkippingConsumesWholeFragments) {
  // Bit 0x400 announces a barrier block after the header: a type byte, a 32-bit count and that
  // many 32-bit numbers. The types 0 to 2 are in use, which makes 3 the first invalid one.
  const std::string badBarrier = Bytes().u32(0x80000425).u32(0x20000001).u32(100).u8(3).u32(0).text;
  FragmentReceiver receiver;
  Buffer stream;
  fill(stream, chunkOf(badBarrier));
  EXPECT_FALSE(receiver.receive(stream));
  EXPECT_STREQ(receiver.err.getErrMsg(), "Received invalid barrierType=3");

  // Only the lengths of a skipped fragment count: a barrier longer than a
  // received one may be, attachment IDs, counts and indexes that would be
  // refused are passed over.
  Bytes longBarrier = Bytes().u32(0x800004A5).u32(0x20000001).u32(100).u8(4).u8(1).u32(Wire::kMaxBarrierNumbers + 1);
  // The loop includes its upper bound and so writes kMaxBarrierNumbers + 1 numbers, just as many
  // as the count above announces. One fewer would make the skip run into the body.
  for (uint32_t i = 0; i <= Wire::kMaxBarrierNumbers; ++i) longBarrier.u32(i);
  const std::string fragments[] = {
      Bytes().u32(0x800004A5).u32(0x20000001).u32(100).u8(4).u8(2).u32(2).u32(7).u32(8).raw("body").text,
      attachmentFragment(1, 2, 2, 0, 1, 3, "xyz", descriptorOf(3, 0, 0, 1, 8, "f.bin", "hh")),
      longBarrier.raw("body").text,
      attachmentFragment(1, 2, 0, 0, 1, 3, "xyz"),
      attachmentFragment(1, 2, 2, 5, 0, 3, "xyz"),
      Bytes().u32(0x80000025).u32(0x20000009).u32(100).text,
  };
  Buffer in;
  for (const std::string& f : fragments) fill(in, f);
  Wire::ChunkHeader chunk;
  // One chunk spans all the fragments, so nothing but the lengths inside each fragment tells the
  // cursor where the next one begins.
  chunk.payloadLength = static_cast<uint32_t>(in.getLength());
  Err err;
  Wire::ConsumeDataBytes cursor(err, in, chunk);
  Wire::FragmentHeader header;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Wire::readFragmentHeader(cursor, header));
    ASSERT_TRUE(Wire::skipFragment(cursor, header)) << err.getErrMsg();
  }
  // The last header is a marker. Had a skip taken one byte too many or too few, this read would
  // fail or return another ID; with nothing remaining afterwards, the lengths add up to the whole
  // input.
  ASSERT_TRUE(Wire::readFragmentHeader(cursor, header));
  EXPECT_EQ(header.id, 0x2000000900000000ull);
  EXPECT_EQ(cursor.remaining(), 0u);
}

}  // namespace
}  // namespace Morvo::Networking
