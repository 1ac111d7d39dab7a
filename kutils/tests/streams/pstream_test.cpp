// One conformance suite over the four stream classes: the generic encodings
// must come out byte for byte the same through each of them, and the
// per-class rules (seeking, opening, reading at the end) are checked against
// a table of each class's expected behaviour.
#include "kutils/streams/pstream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kutils/streams/pbuf_stream.h"
#include "kutils/streams/pfile_stream.h"
#include "kutils/streams/pmem_stream.h"
#include "kutils/streams/pvariable_buf_stream.h"
#include "stream_test_util.h"

namespace {

using KUtils::CharString;
using KUtils::ErrorCode;
using StreamTest::errorText;
using StreamTest::ScratchDir;
using namespace std::string_literals;

// What the shared tests need to know about one class: how to make a stream, how to get at its raw
// bytes and how to preload it. Everything else in the tests goes through the PStream interface.
struct StreamKind {
  std::string name;
  // An empty stream ready for writing at position 0; `capacity` is the size
  // of the fixed buffer where the class has one.
  std::function<std::unique_ptr<PStream>(const ScratchDir&, int32_t capacity)> makeEmpty;
  // The bytes written into a stream made by makeEmpty.
  std::function<std::string(PStream&)> written;
  // A stream holding exactly `bytes`, at position 0; empty for a class that
  // cannot read back what it holds (PVariableBufStream reads from its start).
  std::function<std::unique_ptr<PStream>(const ScratchDir&, const std::string& bytes)> makeHolding;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter instead
// of a dump of the object's bytes.
void PrintTo(const StreamKind& kind, std::ostream* out) { *out << kind.name; }

// Returns the whole content whatever the position was, and leaves the stream at its end. The
// checks are EXPECT because ASSERT can only be used in functions that return void.
std::string readAll(PStream& stream) {
  EXPECT_EQ(errorText(stream.Seek(0)), "");
  std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
  EXPECT_EQ(errorText(stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()))), "");
  return bytes;
}

// Writing leaves the position behind the last byte, so the stream is wound back before it is
// handed to a reader.
std::unique_ptr<PStream> memHolding(const std::string& bytes) {
  auto stream = std::make_unique<PMemStream>(7);
  EXPECT_EQ(errorText(stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()))), "");
  EXPECT_EQ(errorText(stream->Seek(0)), "");
  return stream;
}

// The table is built on the first call and shared afterwards. The names matter beyond printing:
// the rule tables below pick their rows by comparing them with these strings, and one test expects
// the name as the prefix of an error text.
const std::vector<StreamKind>& streamKinds() {
  static const std::vector<StreamKind> kinds = {
      {"PBufStream",
       [](const ScratchDir&, int32_t capacity) {
         auto stream = std::make_unique<PBufStream>();
         stream->allocateBuffer(capacity);
         return std::unique_ptr<PStream>(std::move(stream));
       },
       [](PStream& s) {
         // The buffer is allocated at its full capacity from the start, so the position, not the
         // buffer size, tells how many bytes were written. This holds only while the caller has
         // not sought elsewhere since the last write.
         return std::string(reinterpret_cast<const char*>(static_cast<PBufStream&>(s).getBuffer()),
                            static_cast<size_t>(s.GetPosition()));
       },
       [](const ScratchDir&, const std::string& bytes) {
         auto stream = std::make_unique<PBufStream>();
         // The buffer is exactly as long as the data, so that the end of the stream falls right
         // after the last byte. Spare room would turn the cut-off and end-of-stream cases into
         // reads of unrelated bytes.
         stream->allocateBuffer(static_cast<int32_t>(bytes.size()));
         // Copying into the buffer directly bypasses Write, so the position stays at the start.
         std::memcpy(stream->getBuffer(), bytes.data(), bytes.size());
         return std::unique_ptr<PStream>(std::move(stream));
       }},
      // Blocks of 7 bytes, so that every encoding crosses block boundaries.
      {"PMemStream", [](const ScratchDir&, int32_t) { return std::unique_ptr<PStream>(new PMemStream(7)); },
       readAll, [](const ScratchDir&, const std::string& bytes) { return memHolding(bytes); }},
      {"PVariableBufStream",
       [](const ScratchDir&, int32_t) { return std::unique_ptr<PStream>(new PVariableBufStream(32, 0.0f)); },
       [](PStream& s) {
         // The bytes are taken straight from memory because Read on this class does not follow the
         // position.
         return std::string(reinterpret_cast<const char*>(static_cast<PVariableBufStream&>(s).getData()),
                            static_cast<size_t>(s.GetSize()));
       },
       nullptr},
      {"PFileStream",
       [](const ScratchDir& dir, int32_t) {
         auto stream = std::make_unique<PFileStream>();
         // Tests that loop over cases create this same path again for each case, so Create has to
         // start from an empty file for the byte comparisons to hold.
         EXPECT_EQ(errorText(stream->Create(dir.path("stream.bin").c_str(), 0)), "");
         return std::unique_ptr<PStream>(std::move(stream));
       },
       readAll,
       [](const ScratchDir& dir, const std::string& bytes) {
         auto stream = std::make_unique<PFileStream>();
         // The name differs from the one in makeEmpty, because a test may hold a writer and a
         // reader in the same directory at once.
         const std::string path = dir.write("holding.bin", bytes);
         EXPECT_EQ(errorText(stream->open(path.c_str(), PFileStream::GenericRead, PFileStream::ShareRead, 0)), "");
         return std::unique_ptr<PStream>(std::move(stream));
       }},
  };
  return kinds;
}

// GoogleTest builds a new fixture for each test and parameter, so files made by one class's run
// are not seen by another's.
class StreamConformance : public testing::TestWithParam<StreamKind> {
 protected:
  const StreamKind& kind() const { return GetParam(); }
  ScratchDir m_dir;
};

// The classes that read back what they hold.
class ReadableStreamConformance : public StreamConformance {};

// Keeps the kinds that have a makeHolding function. An empty std::function converts to false,
// which drops PVariableBufStream and leaves three kinds.
std::vector<StreamKind> readableKinds() {
  std::vector<StreamKind> kinds;
  for (const StreamKind& kind : streamKinds()) {
    if (kind.makeHolding) kinds.push_back(kind);
  }
  return kinds;
}

TEST_P(StreamConformance, WritesTheEncodingsByteForByte) {
  // Both long texts need a second length byte that is not zero, which shows the byte order: 300 is
  // 0x012c and is stored as 2c 01, 258 is 0x0102 and is stored as 02 01 00 00.
  const std::string text300(300, 'q');
  const std::string text258(258, 'w');
  struct Case {
    const char* what;
    std::function<ErrorCode(PStream&, int32_t& count)> write;
    // Expected bytes are written with the s suffix because they contain zeros; built from a plain
    // char pointer, the string would end at the first one.
    std::string bytes;
    int32_t count;  // -1: the operation reports none
  };
  // Literals such as "\x03\x00" "abc" are split because a hex escape takes in all hex digits that
  // follow, and a, b and c are hex digits. The counts include the length field: "abc" gives 2 + 3
  // = 5.
  const Case cases[] = {
      {"16-bit length string", [](PStream& s, int32_t& n) { return s.WritePascalStr("abc", 3, n); },
       "\x03\x00" "abc"s, 5},
      {"empty 16-bit length string", [](PStream& s, int32_t& n) { return s.WritePascalStr("", 0, n); },
       "\x00\x00"s, 2},
      {"16-bit length above 255",
       [&](PStream& s, int32_t& n) { return s.WritePascalStr(text300.c_str(), 300, n); },
       "\x2c\x01"s + text300, 302},
      {"empty CharString", [](PStream& s, int32_t&) { return s.WriteCharString(CharString("")); },
       "\x00\x00\x00\x00"s, -1},
      {"null CharString", [](PStream& s, int32_t&) { return s.WriteCharString(CharString()); },
       "\x00\x00\x00\x00"s, -1},
      {"CharString", [](PStream& s, int32_t&) { return s.WriteCharString(CharString("hello")); },
       "\x05\x00\x00\x00" "hello"s, -1},
      {"CharString length above 255",
       [&](PStream& s, int32_t&) { return s.WriteCharString(CharString(text258.c_str())); },
       "\x02\x01\x00\x00"s + text258, -1},
      {"text without terminator", [](PStream& s, int32_t&) { return s.WriteStr("xyz"); }, "xyz"s, -1},
      {"exact buffer", [](PStream& s, int32_t&) { return s.WriteBuffer("\x00\xff\x01", 3); }, "\x00\xff\x01"s,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own stream, so the written bytes are those of one operation alone. The
    // capacity of 1024 leaves room for the longest case, 302 bytes.
    const std::unique_ptr<PStream> stream = kind().makeEmpty(m_dir, 1024);
    int32_t count = -1;
    EXPECT_EQ(errorText(c.write(*stream, count)), "");
    if (c.count >= 0) {
      EXPECT_EQ(count, c.count);
    }
    EXPECT_EQ(kind().written(*stream), c.bytes);
  }
}

// Outcome of a read as one comparable text.
std::string readPascal(PStream& s) {
  char buffer[8];
  // The filler shows which bytes the read touched. A result of "abc#####" proves that three
  // characters were stored and no terminator was added.
  std::memset(buffer, '#', sizeof buffer);
  // The start values 99 and -1 do not occur in the expected outcomes, so a length or count that
  // the call fails to set shows up in the text.
  uint16_t length = 99;
  int32_t count = -1;
  const std::string err = errorText(s.ReadPascalStr(buffer, length, count));
  return err + "|length=" + std::to_string(length) + "|count=" + std::to_string(count) + "|" +
         std::string(buffer, sizeof buffer);
}

// Builds a reader for the bounded form, where length is the capacity going in and the text length
// coming out. The capacity must not exceed the 8 bytes of the local buffer. It is captured by
// value because the returned function outlives this call.
std::function<std::string(PStream&)> readPascal1(uint16_t capacity) {
  return [capacity](PStream& s) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The capacity has to cover the terminator as well: for "abc" a capacity of 3 is refused and 4
    // is enough. A refused, cut or empty string leaves this variable at the capacity, as the
    // expected texts show.
    uint16_t length = capacity;
    int32_t count = -1;
    const std::string err = errorText(s.ReadPascalStr1(buffer, length, count));
    return err + "|length=" + std::to_string(length) + "|count=" + std::to_string(count) + "|" +
           std::string(buffer, sizeof buffer);
  };
}

// The initial text shows what a read does to the old value: it is kept when the length field
// itself is cut short and dropped when the stored length is zero or negative. Only the pointer is
// captured, so the argument must outlive the returned function; the callers pass literals or null.
std::function<std::string(PStream&)> readCharString(const char* initial) {
  return [initial](PStream& s) {
    CharString text(initial);
    const std::string err = errorText(s.ReadCharString(text));
    // A null pointer is spelled out without quotes, so it cannot be confused with an empty text,
    // which would appear as ''.
    return err + "|" + (text.ptr() ? "'" + std::string(text.ptr()) + "'" : "null");
  };
}

std::string readFour(PStream& s) {
  char buffer[4] = {'#', '#', '#', '#'};
  // The buffer is reported even after a failure, since bytes that arrived before the end must stay
  // in it: "abc" gives "abc#".
  const std::string err = errorText(s.ReadBuffer(buffer, 4));
  return err + "|" + std::string(buffer, 4);
}

TEST_P(ReadableStreamConformance, ReadsTheEncodings) {
  struct Case {
    const char* what;
    std::string bytes;
    std::function<std::string(PStream&)> read;
    std::string outcome;
  };
  // Each outcome starts with the error text, so one that begins with "|" means success. The length
  // fields are little-endian: ff ff ff ff is -1 as a signed 32-bit number, and 05 00 00 00
  // followed by two bytes claims 5 characters where 2 are left.
  const Case cases[] = {
      {"16-bit length string", "\x03\x00" "abc"s, readPascal, "|length=3|count=5|abc#####"},
      {"empty 16-bit length string", "\x00\x00"s, readPascal, "|length=0|count=2|########"},
      {"cut length", "\x01"s, readPascal, "[PStream::ReadPascalStr] -1: expected 2 bytes, got 1|length=0|count=1|########"},
      {"cut body", "\x05\x00" "ab"s, readPascal,
       "[PStream::ReadBuffer] -1: Expected 5 bytes, got 2|length=5|count=7|ab######"},
      {"bounded, no room for the terminator", "\x03\x00" "abc"s, readPascal1(3),
       "[PStream::ReadPascalStr1] -1: Buffer length = 3 too short for 3 characters|length=3|count=2|########"},
      {"bounded, zero capacity", "\x01\x00" "a"s, readPascal1(0),
       "[PStream::ReadPascalStr1] -1: Buffer length = 0 too short for 1 characters|length=0|count=2|########"},
      {"bounded", "\x03\x00" "abc"s, readPascal1(4), "|length=3|count=5|abc"s + '\0' + "####"},
      {"bounded, empty", "\x00\x00"s, readPascal1(8), "|length=8|count=2|########"},
      {"bounded, cut length", "\x07"s, readPascal1(8),
       "[PStream::ReadPascalStr1] -1: expected 2 bytes, got 1|length=8|count=1|########"},
      {"CharString", "\x03\x00\x00\x00" "xyz"s, readCharString("old text"), "|'xyz'"},
      {"empty CharString clears", "\x00\x00\x00\x00"s, readCharString("old"), "|null"},
      {"negative CharString length clears", "\xff\xff\xff\xff"s, readCharString("old"), "|null"},
      {"CharString longer than the stream is refused before reading", "\x05\x00\x00\x00" "ab"s,
       readCharString(nullptr), "[PStream::ReadCharString] -1: stored length 5 exceeds the 2 bytes left|null"},
      {"cut CharString length", "\x02\x00"s, readCharString("old"),
       "[PStream::ReadBuffer] -1: Expected 4 bytes, got 2|'old'"},
      {"exact read keeps what came", "abc"s, readFour, "[PStream::ReadBuffer] -1: Expected 4 bytes, got 3|abc#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<PStream> stream = kind().makeHolding(m_dir, c.bytes);
    EXPECT_EQ(c.read(*stream), c.outcome);
  }
}

// Writes three records back to back, 2 + 6, 4 + 11 and 4 bytes, and reads them in the same order.
// Each read must consume exactly its own record, or the next one would start in the wrong place.
TEST_P(ReadableStreamConformance, WritesThenReadsBackEverything) {
  const std::unique_ptr<PStream> writer = kind().makeEmpty(m_dir, 1024);
  int32_t count = 0;
  ASSERT_EQ(errorText(writer->WritePascalStr("pascal", 6, count)), "");
  ASSERT_EQ(errorText(writer->WriteCharString(CharString("char string"))), "");
  ASSERT_EQ(errorText(writer->WriteCharString(CharString())), "");
  // The bytes move to a second stream, so the reader depends only on what was stored and not on
  // any state of the writer.
  const std::unique_ptr<PStream> reader = kind().makeHolding(m_dir, kind().written(*writer));

  char buffer[16] = {};
  // On input this is the room in the buffer, terminator included; the call replaces it with the
  // text length.
  uint16_t length = sizeof buffer;
  ASSERT_EQ(errorText(reader->ReadPascalStr1(buffer, length, count)), "");
  EXPECT_STREQ(buffer, "pascal");
  CharString text;
  ASSERT_EQ(errorText(reader->ReadCharString(text)), "");
  EXPECT_STREQ(text.ptr(), "char string");
  // The same object still holds "char string" here. A null CharString is stored as length zero,
  // and reading that must clear the old text to null.
  ASSERT_EQ(errorText(reader->ReadCharString(text)), "");
  EXPECT_EQ(text.ptr(), nullptr);
  EXPECT_TRUE(reader->IsEOF());
}

TEST_P(ReadableStreamConformance, ReadsAtTheEndAndRejectsNegativeSizes) {
  const std::unique_ptr<PStream> stream = kind().makeHolding(m_dir, "abc");
  char buffer[8] = {};
  int32_t count = -1;
  // Only the prefix with class and method is compared, because the rest of the text may differ
  // between classes.
  EXPECT_THAT(errorText(stream->Read(buffer, -1, count)),
              testing::StartsWith("[" + kind().name + "::Read]"));
  EXPECT_EQ(count, 0);
  // Getting all three bytes now also shows that the rejected call above consumed nothing. Fewer
  // bytes than requested is a success for Read, whereas ReadBuffer treats it as an error.
  EXPECT_EQ(errorText(stream->Read(buffer, 8, count)), "");
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(stream->IsEOF());
  // At the end a further read still succeeds, so callers have to recognise the end by a count of 0
  // or by IsEOF.
  EXPECT_EQ(errorText(stream->Read(buffer, 8, count)), "");
  EXPECT_EQ(count, 0);
}

TEST_P(StreamConformance, SeeksByTheClassRules) {
  // The extreme distances exercise the position arithmetic at the limits of 64 bits.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    // Rows whose kind is not the class under test are skipped, so this must match a name in
    // streamKinds() exactly.
    std::string kind;
    const char* op;
    int64_t distance;
    int64_t position;    // after the call; a failure leaves 10
    std::string error;  // the start of the error text; "" for success
  };
  // The sign of SeekEnd depends on the class. PBufStream and PVariableBufStream subtract the
  // distance from the end, so 4 leads to 10 - 4 = 6, while PMemStream and PFileStream add it and
  // need -4 for the same place. Where a sum would overflow, the expected target is the largest
  // 64-bit value: 10 + kMax is reported as kMax. 10 + kMin still fits and gives
  // -9223372036854775798.
  const Case cases[] = {
      {"PBufStream", "SeekEnd", 0, 10, ""},
      {"PBufStream", "SeekEnd", 10, 0, ""},
      {"PBufStream", "SeekEnd", 11, 10, "[PBufStream::SeekEnd] -1: Seek position=11, buffer size=10"},
      {"PBufStream", "SeekEnd", -1, 10, "[PBufStream::SeekEnd] -1: Seek position=-1, buffer size=10"},
      {"PBufStream", "Seek", 4, 4, ""},
      {"PBufStream", "Seek", 11, 10, "[PBufStream::Seek] -1: Seek position=11, buffer size=10"},
      {"PBufStream", "SeekOff", -4, 6, ""},
      {"PBufStream", "SeekOff", kMin, 10,
       "[PBufStream::Seek] -1: Seek position=-9223372036854775798, buffer size=10"},
      {"PMemStream", "SeekEnd", -4, 6, ""},
      {"PMemStream", "SeekEnd", 0, 10, ""},
      {"PMemStream", "SeekEnd", 4, 10, "[PMemStream::Seek] -1: Seek position = 14, stream size = 10"},
      {"PMemStream", "Seek", -1, 10, "[PMemStream::Seek] -1: Seek position = -1, stream size = 10"},
      {"PMemStream", "SeekOff", -10, 0, ""},
      {"PMemStream", "SeekOff", kMax, 10,
       "[PMemStream::Seek] -1: Seek position = 9223372036854775807, stream size = 10"},
      // Ten bytes take one 32-byte block: seeks reach up to the capacity.
      {"PVariableBufStream", "SeekEnd", 4, 6, ""},
      {"PVariableBufStream", "SeekEnd", -4, 14, ""},
      {"PVariableBufStream", "SeekEnd", -23, 10,
       "[PVariableBufStream::Seek] -1: Seek position = 33, stream size = 32"},
      {"PVariableBufStream", "SeekEnd", kMin, 10,
       "[PVariableBufStream::Seek] -1: Seek position = 9223372036854775807, stream size = 32"},
      {"PVariableBufStream", "Seek", 32, 32, ""},
      {"PVariableBufStream", "Seek", -1, 10, "[PVariableBufStream::Seek] -1: Seek position = -1, stream size = 32"},
      {"PVariableBufStream", "SeekOff", -10, 0, ""},
      // A file may be positioned beyond its end.
      {"PFileStream", "SeekEnd", -4, 6, ""},
      {"PFileStream", "SeekEnd", 4, 14, ""},
      {"PFileStream", "Seek", 100, 100, ""},
      {"PFileStream", "Seek", -1, 10, "[PFileStream::Seek] "},
      {"PFileStream", "SeekOff", -4, 6, ""},
      {"PFileStream", "SeekOff", -11, 10, "[PFileStream::SeekOff] "},
      {"PFileStream", "SeekEnd", -11, 10, "[PFileStream::SeekEnd] "},
  };
  for (const Case& c : cases) {
    if (c.kind != kind().name) continue;
    SCOPED_TRACE(std::string(c.op) + "(" + std::to_string(c.distance) + ")");
    // Capacity 10 makes the fixed buffer exactly full after the write, so each class starts with
    // both its position and its data end at 10.
    const std::unique_ptr<PStream> stream = kind().makeEmpty(m_dir, 10);
    ASSERT_EQ(errorText(stream->WriteBuffer("0123456789", 10)), "");
    const std::string op = c.op;
    // Any name other than "Seek" and "SeekOff" runs SeekEnd.
    const ErrorCode err = op == "Seek"      ? stream->Seek(c.distance)
                          : op == "SeekOff" ? stream->SeekOff(c.distance)
                                            : stream->SeekEnd(c.distance);
    if (c.error.empty()) {
      EXPECT_EQ(errorText(err), "");
    } else {
      EXPECT_THAT(errorText(err), testing::StartsWith(c.error));
    }
    // Checked after failures too, since a refused seek must leave the stream where it was.
    EXPECT_EQ(stream->GetPosition(), c.position);
  }
}

// Follows each class through close, open, a second open and the closes that balance them. The
// table records where the position lands after a reopen and whether a second open is counted,
// refused or treated as a fresh one.
TEST_P(StreamConformance, OpensAndClosesByTheClassRules) {
  struct Case {
    std::string kind;
    int64_t positionAfterOpen;
    std::string secondOpenError;
    // PBufStream counts its opens, so two opens give 2 and need two closes. For the other classes
    // the value stays at 1, whether the second open failed or succeeded.
    int32_t openAfterSecondOpen;
  };
  const Case cases[] = {
      {"PBufStream", 0, "", 2},
      {"PMemStream", 0, "[PMemStream::Open] -1: Stream already opened", 1},
      {"PVariableBufStream", 3, "[PVariableBufStream::Open] -1: Stream already opened", 1},
      // Opening an open file closes it first.
      {"PFileStream", 0, "", 1},
  };
  for (const Case& c : cases) {
    if (c.kind != kind().name) continue;
    const std::unique_ptr<PStream> stream = kind().makeEmpty(m_dir, 16);
    ASSERT_EQ(errorText(stream->WriteBuffer("abc", 3)), "");
    // Some kinds may come out of makeEmpty already open, as a created file does, so the stream is
    // closed only if needed to give all classes the same starting point.
    if (stream->IsOpen()) {
      ASSERT_EQ(errorText(stream->Close()), "");
    }
    ASSERT_EQ(stream->IsOpen(), 0);

    EXPECT_EQ(errorText(stream->Open()), "");
    // PVariableBufStream keeps its position behind the three written bytes, while the others go
    // back to 0.
    EXPECT_EQ(stream->GetPosition(), c.positionAfterOpen);
    EXPECT_EQ(errorText(stream->Open()), c.secondOpenError);
    EXPECT_EQ(stream->IsOpen(), c.openAfterSecondOpen);
    // Runs one Close for each open still counted; the check after the loop then expects the stream
    // to be fully closed.
    for (int32_t open = c.openAfterSecondOpen; open > 0; --open) EXPECT_EQ(errorText(stream->Close()), "");
    EXPECT_EQ(stream->IsOpen(), 0);
  }
}

TEST_P(StreamConformance, TruncatesOnlyFiles) {
  const std::unique_ptr<PStream> stream = kind().makeEmpty(m_dir, 16);
  ASSERT_EQ(errorText(stream->WriteBuffer("abcdef", 6)), "");
  // Truncate cuts at the current position, so stopping at 2 of the 6 bytes must leave a file of
  // size 2.
  ASSERT_EQ(errorText(stream->Seek(2)), "");
  const ErrorCode err = stream->Truncate();
  if (kind().name == "PFileStream") {
    EXPECT_EQ(errorText(err), "");
    EXPECT_EQ(stream->GetSize(), 2);
  } else {
    // The message carries the name of the base class, because these classes share its default and
    // do not override it.
    EXPECT_EQ(errorText(err), "[PStream::Truncate] -1: Not implemented");
  }
}

// GoogleTest appends this to the test name and accepts only letters, digits and underscores,
// without duplicates. The class names meet that.
std::string kindName(const testing::TestParamInfo<StreamKind>& info) { return info.param.name; }

// The two suites are instantiated separately. Although ReadableStreamConformance derives from the
// other fixture, it does not inherit its tests, so each test runs once for each kind in its own
// list.
INSTANTIATE_TEST_SUITE_P(AllStreams, StreamConformance, testing::ValuesIn(streamKinds()), kindName);
INSTANTIATE_TEST_SUITE_P(AllStreams, ReadableStreamConformance, testing::ValuesIn(readableKinds()), kindName);

TEST(PStreamCloseGuard, ClosesItsStreamAndIgnoresNull) {
  { const PStreamCloseGuard guard(nullptr); }
  PMemStream stream(16);
  ASSERT_EQ(errorText(stream.Open()), "");
  {
    // The inner scope ends the guard before the stream, which makes its effect visible: the stream
    // is open inside and closed right after, yet still usable.
    const PStreamCloseGuard guard(&stream);
    EXPECT_EQ(stream.IsOpen(), 1);
  }
  EXPECT_EQ(stream.IsOpen(), 0);
}

}  // namespace

// A stream that cannot tell its size, as a network stream: a forged length
// grows the text only as bytes arrive.
class UnsizedStream final : public PStream {
 public:
  explicit UnsizedStream(std::string bytes) : m_bytes(std::move(bytes)) {}
  ErrorCode Open() override { return {}; }
  ErrorCode Close() override { return {}; }
  ErrorCode Flush() override { return {}; }
  // Writing is refused with an error and a count of 0, since the content is fixed by the
  // constructor.
  ErrorCode Write(const void*, int32_t, int32_t& written) override {
    written = 0;
    return ErrorCode("UnsizedStream", -1, "read only");
  }
  ErrorCode WriteStr(const char*) override { return ErrorCode("UnsizedStream", -1, "read only"); }
  // Hands out at most the bytes that are left and reports success even for none, so the caller has
  // to detect the end by the count. The position grows only by what was copied and never passes
  // the size, so the unsigned subtraction cannot wrap.
  ErrorCode Read(void* buffer, int32_t size, int32_t& read) override {
    read = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(size), m_bytes.size() - m_position));
    std::memcpy(buffer, m_bytes.data() + m_position, static_cast<size_t>(read));
    m_position += static_cast<size_t>(read);
    // Records the size asked for, not the size delivered, because the request shows how much
    // buffer the caller had set aside.
    m_largestRead = std::max(m_largestRead, size);
    return {};
  }
  ErrorCode Seek(int64_t) override { return {}; }
  ErrorCode SeekOff(int64_t) override { return {}; }
  ErrorCode SeekEnd(int64_t) override { return {}; }
  // Without a usable size, ReadCharString cannot compare the stored length with the bytes left,
  // and has to find out by reading.
  int64_t GetSize() const override { return -1; }
  int64_t GetPosition() const override { return -1; }
  int32_t IsEOF() const override { return m_position >= m_bytes.size(); }
  int32_t IsOpen() const override { return 1; }

  int32_t m_largestRead = 0;

 private:
  std::string m_bytes;
  size_t m_position = 0;
};

TEST(PStreamCharString, ForgedLengthOnAnUnsizedStreamReadsInBoundedPieces) {
  // The bytes ff ff ff 7f are 0x7fffffff in little-endian order, the largest signed 32-bit length,
  // 2147483647, with only three characters behind it.
  UnsizedStream stream("\xff\xff\xff\x7f" "abc"s);
  CharString text;
  EXPECT_EQ(errorText(stream.ReadCharString(text)), "[PStream::ReadCharString] -1: expected 2147483647 bytes, got 3");
  // After the failure the text has the size of one piece, 1 << 20 = 1048576 characters: the three
  // that arrived and 1048573 blanks.
  EXPECT_STREQ(text.ptr(), std::string("abc").append((1 << 20) - 3, ' ').c_str());
  // No request exceeded one piece, although the stored length claimed about 2 GiB.
  EXPECT_EQ(stream.m_largestRead, 1 << 20);
}
