// The wire format against byte fixtures encoded independently of the
// library: each is cut out of a byte stream, decoded, and built again byte
// for byte.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

// Written into every rebuilt frame. The rebuilt bytes are compared whole with the fixtures, so
// this has to equal the time they carry.
constexpr uint32_t kFixtureTime = 0x5F5E1234;

// A message together with its own copy of the payload, taken during the callback, so the bytes
// stay usable whatever becomes of the buffer that message.payload points at.
struct Decoded {
  NetMessage message;
  Bytes payload;
};

// Keeps the messages a parser hands over, in order of arrival, so a test can also check that none
// came.
class RecordingQueue : public PMsgQueue {
 public:
  int handleNetMessage(NetMessage& message) override {
    decoded.push_back({message, Bytes(message.payload, message.payload + message.payloadLength)});
    return 0;
  }
  std::vector<Decoded> decoded;
};

// Runs one complete frame through a fresh parser and returns the message it produced. The peer id
// 42 is supplied to feed here and is not read from the frame.
Decoded decode(const Bytes& frame) {
  KLNetMan owner;
  RecordingQueue queue;
  PQueueParser parser(&queue, &owner);
  PChop* chop = parser.createChop();
  chop->feed(frame.data(), frame.size(), 42, nullptr);
  parser.deleteChop(chop);
  // ASSERT macros need a function returning void, so a wrong count is only recorded and an empty
  // Decoded is returned when nothing came out.
  EXPECT_EQ(queue.decoded.size(), 1u);
  return queue.decoded.empty() ? Decoded() : queue.decoded[0];
}

// Encodes a frame again from decoded parts. Sequence, flags and type come from the message, but
// the length comes from the payload argument, so a caller can pass one it has put together itself.
Bytes rebuild(const NetMessage& message, const Bytes& payload) {
  Bytes frame(payload.size() + kFrameOverhead);
  writeFrame(frame.data(), kFixtureTime, message.sequence, message.flags, message.type, payload.data(),
             static_cast<uint32_t>(payload.size()), nullptr, 0);
  return frame;
}

TEST(NetFixtures, ApplicationMessages) {
  struct Case {
    const char* file;
    uint32_t messageId;
    uint32_t mode;
    std::string data;
  };
  // The first data string needs its explicit length: 13 characters of text, a zero byte and 0xff
  // make 15, and without the count it would end at the zero.
  const Case cases[] = {
      {"app_message_data.bin", 0x2001, 0, std::string("scene payload\0\xff", 15)},
      {"app_message_nodata.bin", 0x2002, 1, ""},
      {"app_message_broadcast.bin", 0x3000, 2, ""},
  };
  for (const Case& c : cases) {
    const Bytes fixture = readFixture(c.file);
    ASSERT_FALSE(fixture.empty()) << c.file;
    const Decoded decoded = decode(fixture);
    EXPECT_EQ(decoded.message.type, kMsgApplication);
    EXPECT_EQ(decoded.message.peerId, 42u);
    const AppMessageDescriptor descriptor = AppMessageDescriptor::read(decoded.payload.data());
    EXPECT_EQ(descriptor.messageId, c.messageId) << c.file;
    EXPECT_EQ(descriptor.mode, c.mode) << c.file;
    const std::string data(decoded.payload.begin() + AppMessageDescriptor::kSize, decoded.payload.end());
    EXPECT_EQ(data, c.data) << c.file;

    // Writing the descriptor back and comparing the whole frame also covers bytes that the field
    // checks above do not name.
    Bytes payload(AppMessageDescriptor::kSize);
    descriptor.write(payload.data());
    payload.insert(payload.end(), data.begin(), data.end());
    EXPECT_EQ(rebuild(decoded.message, payload), fixture) << c.file;
  }
}

TEST(NetFixtures, StreamMessages) {
  struct Case {
    const char* file;
    uint32_t type;
    uint32_t flags;
    uint32_t kind;
    int32_t responderSlot;
    uint32_t position;
    size_t tail;  // bytes behind the descriptor
  };
  // The tail of 16 in the request with data is a four-byte length followed by the 12 characters of
  // the name, as checked after the loop.
  const Case cases[] = {
      {"stream_request.bin", kMsgStreamRequest, 0, 4, -1, 0, 0},
      {"stream_request_data.bin", kMsgStreamRequest, 1, 8192, -1, 0, 16},
      {"stream_complete.bin", kMsgStreamComplete, 0, 4, 2, 1000001, 0},
      {"stream_next.bin", kMsgStreamNext, 0, 4, 2, 1000000, 0},
      {"stream_chunk.bin", kMsgStreamChunk, 0, 4, 2, 10, 10},
      {"stream_failed.bin", kMsgStreamFailed, 0, 8192, -1, 0, 0},
  };
  for (const Case& c : cases) {
    const Bytes fixture = readFixture(c.file);
    ASSERT_FALSE(fixture.empty()) << c.file;
    const Decoded decoded = decode(fixture);
    EXPECT_EQ(decoded.message.type, c.type) << c.file;
    EXPECT_EQ(decoded.message.flags, c.flags) << c.file;
    const StreamDescriptor descriptor = StreamDescriptor::read(decoded.payload.data());
    EXPECT_EQ(descriptor.kind, c.kind) << c.file;
    EXPECT_EQ(descriptor.responderSlot, c.responderSlot) << c.file;
    EXPECT_EQ(descriptor.position, c.position) << c.file;
    // Stops the test on a wrong size, because the copy of the tail below starts at the
    // descriptor's end and needs the payload to reach that far.
    ASSERT_EQ(decoded.payload.size(), StreamDescriptor::kSize + c.tail) << c.file;

    Bytes payload(StreamDescriptor::kSize);
    descriptor.write(payload.data());
    payload.insert(payload.end(), decoded.payload.begin() + StreamDescriptor::kSize, decoded.payload.end());
    EXPECT_EQ(rebuild(decoded.message, payload), fixture) << c.file;
  }
  const Decoded request = decode(readFixture("stream_request_data.bin"));
  // The length word sits directly behind the descriptor, and the text it measures starts at
  // kRequestDataOffset.
  EXPECT_EQ(readU32(request.payload.data() + StreamDescriptor::kSize), 12u);
  EXPECT_EQ(std::string(request.payload.begin() + StreamDescriptor::kRequestDataOffset, request.payload.end()),
            "scene/a.kelo");
}

TEST(NetFixtures, HostNameMessages) {
  const Bytes requestFixture = readFixture("host_name_request.bin");
  const Decoded request = decode(requestFixture);
  EXPECT_EQ(request.message.type, kMsgHostNameRequest);
  EXPECT_EQ(request.message.payloadLength, 0u);
  EXPECT_EQ(rebuild(request.message, {}), requestFixture);

  const Bytes replyFixture = readFixture("host_name_reply.bin");
  const Decoded reply = decode(replyFixture);
  EXPECT_EQ(reply.message.type, kMsgHostNameReply);
  // The string comparison stops at the first zero, so only the rebuilt frame below proves the
  // second one: 13 characters and two zeros give 15 payload bytes.
  EXPECT_STREQ(reinterpret_cast<const char*>(reply.payload.data()), "render-node-7");
  // The reply is the name, its terminator and one more zero byte.
  const std::string name = "render-node-7";
  Bytes payload(name.begin(), name.end());
  payload.push_back(0);
  payload.push_back(0);
  EXPECT_EQ(rebuild(reply.message, payload), replyFixture);
}

}  // namespace

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

// One chop takes all the frames in turn, so the last part also shows that it still works after
// dropped frames and an ended stream.
TEST(NetParser, DropsWrongVersionAndLength) {
  KLNetMan owner;
  RecordingQueue queue;
  PQueueParser parser(&queue, &owner);
  PChop* chop = parser.createChop();
  const Bytes wrongVersion = makeFrame(kMsgHostNameRequest, {}, 0, 1, 290);
  chop->feed(wrongVersion.data(), wrongVersion.size(), 1, nullptr);
  // A frame whose length word says 10 but which ended, without trailer,
  // after 12 payload bytes.
  Bytes cut = makeFrame(kMsgHostNameReply, Bytes(12, 'z'));
  // Only the length word changes; the 12 payload bytes stay, so the announced and the actual
  // length disagree by two.
  writeU32(cut.data() + kOffPayloadLength, 10);
  cut.resize(kFrameHeaderSize + 12);
  chop->feed(cut.data(), cut.size(), 1, nullptr);
  // A null feed of length zero marks the end of the stream, which makes the chop settle a frame
  // whose trailer never came.
  chop->feed(nullptr, 0, 1, nullptr);
  EXPECT_TRUE(queue.decoded.empty());
  // The same frame ending right after its payload is still offered.
  Bytes trailerless = makeFrame(kMsgHostNameReply, Bytes(12, 'z'));
  // Here the length word still says 12 and matches what arrived, so the missing trailer alone does
  // not cost the message.
  trailerless.resize(kFrameHeaderSize + 12);
  chop->feed(trailerless.data(), trailerless.size(), 1, nullptr);
  chop->feed(nullptr, 0, 1, nullptr);
  ASSERT_EQ(queue.decoded.size(), 1u);
  EXPECT_EQ(queue.decoded[0].payload, Bytes(12, 'z'));
  parser.deleteChop(chop);

  // With no queue to take the message, onFrame reports -3 to its caller.
  PQueueParser orphan(nullptr, &owner);
  const Bytes frame = makeFrame(kMsgHostNameRequest, {});
  EXPECT_EQ(orphan.onFrame(frame.data(), 32, 1, nullptr, nullptr), -3);
}

TEST(NetParser, LastReferenceDestroysTheParser) {
  // Static because a member function of a local class cannot use the enclosing function's
  // automatic variables.
  static int destroyed = 0;
  class CountedParser : public RecordingParser {
   public:
    ~CountedParser() override { ++destroyed; }
  };
  auto* parser = new CountedParser;
  {
    // Adopting takes over the reference the new parser starts with, while sharing adds one, which
    // gives the 2 checked below. Nothing here deletes the parser directly.
    ParserRef first = ParserRef::adopt(parser);
    ParserRef second = ParserRef::share(parser);
    EXPECT_EQ(parser->references(), 2);
    // Moving the second reference into the thread makes its release happen there. The lambda is
    // mutable because reset changes the captured reference.
    std::thread elsewhere([moved = std::move(second)]() mutable { moved.reset(); });
    elsewhere.join();
    // The first reference still holds the parser; it is released at the end of this block, and
    // only then does the count reach 1.
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
