/*
 * Checks how a stream of received bytes is cut into frames, each a 32-byte header, a payload and a
 * 4-byte trailer. Bytes go in through feed, which buffers them and hands each complete frame,
 * without its trailer, to a parser that records it; chop is the step that judges the front of the
 * data. The tests vary how the bytes are split, damage the magic, trailer and length, and bound
 * how much is buffered and how often the buffer grows. Datagrams go through feedDatagram, which
 * joins nothing across calls.
 */
#include "kelo_dr1/net_chop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "test_support.h"

namespace {

using KeloDR::PChop;
using KeloDR::PQueueChop;
using KeloDRTest::Bytes;
using KeloDRTest::makeFrame;
using KeloDRTest::RecordingParser;

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Feeds `bytes` in the pieces a socket receive hands over and counts how
// often the buffer grew.
int growsWhileFed(PChop& chop, const Bytes& bytes) {
  int grows = 0;
  // Compared after each piece, so one feed counts as one growth at most.
  size_t capacity = chop.capacity();
  for (size_t at = 0; at < bytes.size(); at += 65000) {
    chop.feed(bytes.data() + at, std::min<size_t>(65000, bytes.size() - at), 1, nullptr);
    if (chop.capacity() != capacity) ++grows;
    capacity = chop.capacity();
  }
  return grows;
}

TEST(PQueueChop, ChopCases) {
  const Bytes empty = makeFrame(1008, {});
  Bytes badMagic = empty;
  // One flipped bit is enough to spoil the magic at the start of the header.
  badMagic[0] ^= 1;
  Bytes badTrailer = makeFrame(1009, {'a', 'b'});
  badTrailer.back() ^= 0x80;
  Bytes header = Bytes(empty.begin(), empty.begin() + 32);
  Bytes withPayloadNoTrailer = makeFrame(1009, Bytes(10, 'x'));
  // 32 bytes of header and 10 of payload, so just the trailer is cut off.
  withPayloadNoTrailer.resize(42);
  Bytes oversized = empty;
  // One past the cap. The length field alone decides, as no payload follows in any of these three
  // inputs.
  KeloDR::writeU32(oversized.data() + KeloDR::kOffPayloadLength, KeloDR::kMaxPayloadLength + 1);
  Bytes largestAllowed = empty;
  KeloDR::writeU32(largestAllowed.data() + KeloDR::kOffPayloadLength, KeloDR::kMaxPayloadLength);
  Bytes hugeButWaiting = empty;
  // Adding the 36 bytes of header and trailer in 32 bits would wrap to 35, less than what has
  // arrived. The length has to be refused before such a sum is trusted.
  KeloDR::writeU32(hugeButWaiting.data() + KeloDR::kOffPayloadLength, 0xFFFFFFFFu);

  struct Case {
    const char* name;
    Bytes input;
    int result;
    // Counts header and payload but not the trailer, so an empty frame gives 32 here and 36
    // consumed.
    size_t frameLength;
    // For bad data this is how much to drop. Without a magic in sight the last three bytes stay,
    // as they may begin one: 36 - 3 = 33. With junk before a frame the 7 junk bytes go, and a
    // wrong trailer drops everything, 38 + 36 = 74 bytes.
    size_t consumed;
  };
  const Case cases[] = {
      {"31 bytes", Bytes(empty.begin(), empty.begin() + 31), PChop::kNeedMore, 0, 0},
      {"header without trailer", header, PChop::kNeedMore, 0, 0},
      {"empty frame", empty, PChop::kFrame, 32, 36},
      {"frame and more", concat(empty, Bytes(5, 0)), PChop::kFrame, 32, 36},
      {"payload without trailer", withPayloadNoTrailer, PChop::kNeedMore, 0, 0},
      {"wrong magic", badMagic, PChop::kBadData, 0, badMagic.size() - 3},
      {"junk before a frame", concat(Bytes(7, 'j'), empty), PChop::kBadData, 0, 7},
      {"three bytes of junk wait", Bytes(3, 'j'), PChop::kNeedMore, 0, 0},
      {"wrong trailer", concat(badTrailer, empty), PChop::kBadData, 0, badTrailer.size() + empty.size()},
      {"largest payload waits", largestAllowed, PChop::kNeedMore, 0, 0},
      {"payload beyond the cap", oversized, PChop::kOversized, 0, 0},
      {"all-ones payload length", hugeButWaiting, PChop::kOversized, 0, 0},
  };
  RecordingParser parser;
  PQueueChop chop(&parser);
  for (const Case& c : cases) {
    // Reset for each case, so the zeros expected for a waiting or refused input aren't left from
    // the row before.
    size_t frameLength = 0;
    size_t consumed = 0;
    EXPECT_EQ(chop.chop(c.input.data(), c.input.size(), frameLength, consumed), c.result) << c.name;
    EXPECT_EQ(frameLength, c.frameLength) << c.name;
    EXPECT_EQ(consumed, c.consumed) << c.name;
  }
}

TEST(PQueueChop, FrameFedAtEverySplitArrivesOnce) {
  Bytes payload(300);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
  const Bytes frame = makeFrame(1002, payload);
  // Includes both ends: at 0 the first piece is empty, at 336 the second is. An empty piece must
  // neither lose the frame nor deliver it twice.
  for (size_t split = 0; split <= frame.size(); ++split) {
    RecordingParser parser;
    PQueueChop chop(&parser);
    chop.feed(frame.data(), split, 5, nullptr);
    EXPECT_EQ(parser.frames.size(), split == frame.size() ? 1u : 0u) << split;
    chop.feed(frame.data() + split, frame.size() - split, 5, nullptr);
    ASSERT_EQ(parser.frames.size(), 1u) << split;
    // The parser gets the frame without its 4 trailer bytes.
    EXPECT_EQ(parser.frames[0], Bytes(frame.begin(), frame.end() - 4)) << split;
    EXPECT_EQ(chop.buffered(), 0u);
  }
}

TEST(PQueueChop, ByteByByteAndTwoInOnePiece) {
  const Bytes first = makeFrame(1008, {}, 0, 1);
  const Bytes second = makeFrame(1009, {'n', 0, 0}, 0, 2);
  const Bytes both = concat(first, second);

  RecordingParser parser;
  PQueueChop chop(&parser);
  // A single call has to go on chopping until no complete frame is left, or the second would wait
  // for more data.
  EXPECT_EQ(chop.feed(both.data(), both.size(), 9, nullptr), 0);
  ASSERT_EQ(parser.frames.size(), 2u);
  EXPECT_EQ(KeloDR::readU32(parser.frames[0].data() + KeloDR::kOffSequence), 1u);
  EXPECT_EQ(KeloDR::readU32(parser.frames[1].data() + KeloDR::kOffSequence), 2u);

  RecordingParser slow;
  PQueueChop slowChop(&slow);
  // The header, the magic and the trailer are all split here, 75 pieces for the two frames.
  for (uint8_t byte : both) slowChop.feed(&byte, 1, 9, nullptr);
  EXPECT_EQ(slow.frames, parser.frames);
}

TEST(PQueueChop, GarbageAndWrongTrailers) {
  const Bytes frame = makeFrame(1008, {});
  RecordingParser parser;
  PQueueChop chop(&parser);
  // One stray byte costs one report, and the frame behind it is still found.
  const Bytes garbage = concat({0x11}, frame);
  chop.feed(garbage.data(), garbage.size(), 1, nullptr);
  ASSERT_EQ(parser.frames.size(), 1u);
  EXPECT_EQ(parser.badData, 1);

  // A wrong trailer drops the frames received behind it in the same buffer.
  Bytes broken = makeFrame(1009, {'x'});
  broken.back() = 0;
  const Bytes piece = concat(broken, frame);
  chop.feed(piece.data(), piece.size(), 1, nullptr);
  EXPECT_EQ(parser.frames.size(), 1u);
  EXPECT_EQ(chop.buffered(), 0u);
  // After the drop the chopper starts afresh, so the next frame arrives normally.
  chop.feed(frame.data(), frame.size(), 1, nullptr);
  EXPECT_EQ(parser.frames.size(), 2u);
}

TEST(PQueueChop, EndOfStreamOffersWhatIsBuffered) {
  Bytes frame = makeFrame(1009, Bytes(12, 'y'));
  // Takes off the trailer, leaving 32 + 12 = 44 bytes.
  frame.resize(frame.size() - 4);
  RecordingParser parser;
  PQueueChop chop(&parser);
  chop.feed(frame.data(), frame.size(), 3, nullptr);
  EXPECT_TRUE(parser.frames.empty());
  // No data and a length of 0 mark the end of the stream. The trailer can't come any more, so the
  // buffered frame is delivered without it.
  chop.feed(nullptr, 0, 3, nullptr);
  ASSERT_EQ(parser.frames.size(), 1u);
  EXPECT_EQ(parser.frames[0].size(), 12u + 32u);
  EXPECT_EQ(chop.buffered(), 0u);
}

TEST(PQueueChop, FeedReportsParserAnswerAndOversize) {
  const Bytes frame = makeFrame(1002, Bytes(28, 0));
  RecordingParser parser;
  // The parser's answer to a frame comes back as the result of feed.
  parser.answer = 1;
  PQueueChop chop(&parser);
  EXPECT_EQ(chop.feed(frame.data(), frame.size(), 1, nullptr), 1);

  Bytes oversized = makeFrame(1002, {});
  // As a signed number this length would be negative and slip under the cap, so the comparison has
  // to be unsigned.
  KeloDR::writeU32(oversized.data() + KeloDR::kOffPayloadLength, 0x90000000u);
  EXPECT_EQ(chop.feed(oversized.data(), oversized.size(), 1, nullptr), PChop::kFeedFatal);
}

TEST(PQueueChop, BufferGrowsInLargeStepsOnly) {
  RecordingParser parser;
  PQueueChop chop(&parser);
  // About 77 pieces of 65000 bytes, so growing only as far as each piece needs would far exceed
  // the three steps allowed.
  Bytes payload(5000000, 0x5A);
  const int grows = growsWhileFed(chop, makeFrame(1007, payload));
  ASSERT_EQ(parser.frames.size(), 1u);
  EXPECT_EQ(parser.frames[0].size(), payload.size() + 32);
  EXPECT_LE(grows, 3);
}

TEST(PQueueChop, EachDatagramIsChoppedAlone) {
  const Bytes frame = makeFrame(1002, Bytes(28, 1));
  RecordingParser parser;
  PQueueChop chop(&parser);
  // Half a frame in one datagram and the rest in the next never join.
  chop.feedDatagram(frame.data(), 40, 1, nullptr);
  // The first datagram carries 40 of the frame's 64 bytes. Its rest must be forgotten before the
  // next, since datagrams may be lost or reordered.
  chop.feedDatagram(frame.data() + 40, frame.size() - 40, 1, nullptr);
  EXPECT_TRUE(parser.frames.empty());
  const Bytes two = concat(frame, frame);
  chop.feedDatagram(two.data(), two.size(), 1, nullptr);
  // Several whole frames in one datagram are all delivered.
  EXPECT_EQ(parser.frames.size(), 2u);
}

TEST(PQueueChop, JunkIsDroppedUpToTheNextFrameAtOnce) {
  // Megabytes of junk, then a frame whose magic straddles two pieces.
  const Bytes frame = makeFrame(1008, {});
  Bytes stream(6500000, 0x11);
  stream.insert(stream.end(), frame.begin(), frame.end());
  RecordingParser parser;
  PQueueChop chop(&parser);
  const size_t piece = 65000;
  size_t pieces = 0;
  for (size_t at = 0; at < stream.size(); at += piece, ++pieces) {
    chop.feed(stream.data() + at, std::min(piece, stream.size() - at), 1, nullptr);
    // Junk may not pile up: after each piece no more than one frame's length stays buffered, so
    // the search for a magic doesn't go over the same megabytes again.
    EXPECT_LE(chop.buffered(), frame.size()) << at;
  }
  ASSERT_EQ(parser.frames.size(), 1u);
  EXPECT_EQ(parser.frames[0], Bytes(frame.begin(), frame.end() - 4));
  // One report per piece of junk, not one per byte.
  EXPECT_LE(static_cast<size_t>(parser.badData), pieces);
}

TEST(PQueueChop, LargeFrameGrowsTheBufferGeometrically) {
  RecordingParser parser;
  PQueueChop chop(&parser);
  // A frame is delivered only once it is complete, so the buffer has to reach 40 MB here.
  const Bytes frame = makeFrame(1007, Bytes(40000000, 0x5A));
  const int grows = growsWhileFed(chop, frame);
  ASSERT_EQ(parser.frames.size(), 1u);
  EXPECT_EQ(parser.frames[0].size(), frame.size() - 4);
  // Steps of a fixed size would take twenty.
  EXPECT_LE(grows, 6);
}

TEST(PQueueChop, PayloadCapClosesTheStream) {
  struct Case {
    uint32_t announced;
    int result;
  };
  // The cap of 100 is itself allowed and 101 is refused. A result of 0 means that the chopper
  // waits for the rest.
  const Case cases[] = {{0, 0}, {100, 0}, {101, PChop::kFeedFatal}, {0xFFFFFFFFu, PChop::kFeedFatal}};
  for (const Case& c : cases) {
    RecordingParser parser;
    PQueueChop chop(&parser, 100);
    Bytes header = makeFrame(1002, {});
    // Leaves only the header, so an announced length is refused before any of its payload is
    // received or stored.
    header.resize(KeloDR::kFrameHeaderSize);
    KeloDR::writeU32(header.data() + KeloDR::kOffPayloadLength, c.announced);
    EXPECT_EQ(chop.feed(header.data(), header.size(), 1, nullptr), c.result) << c.announced;
  }
}

}  // namespace
