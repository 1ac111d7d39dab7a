/*
 * Checks how Err stacks, formats and clears its records, and how Buffer moves, reads and saves
 * bytes. Setting an error returns false and clearing returns true, so a function can return that
 * result as its own. The two meet in the stream test, where a short write leaves the stream's own
 * record in the chain below the code that Err reports.
 */
#include "morvo_networking/err.h"

#include <gtest/gtest.h>

#include <string>

#include <kutils/streams/pbuf_stream.h>

#include "morvo_networking/buffer.h"

namespace Morvo {
namespace {

TEST(Err, SetErrorStacksRecordsAndCodeZeroClears) {
  Err err;
  EXPECT_EQ(err.getErrMsg(), nullptr);
  // A null format still makes a record, with a stock text in place of the message.
  EXPECT_FALSE(err.setError(ErrSystem, "threads", 355, nullptr));
  EXPECT_STREQ(err.getErrMsg(), "unspecified error");
  EXPECT_STREQ(err.getFullErrMsg().ptr(), "threads:355 [-803] unspecified error");
  EXPECT_FALSE(MORVO_ERR(err, ErrFile, "outer %d", 7));
  EXPECT_EQ(err.getCode(), ErrFile);
  EXPECT_STREQ(err.getErrMsg(), "outer 7");
  // The newest record has index 0, so the earlier system error has moved to index 1.
  EXPECT_EQ(err.getChain().getErrorCode(1), ErrSystem);
  EXPECT_TRUE(err.setError(0, nullptr, 0, nullptr));
  EXPECT_EQ(err.getErrMsg(), nullptr);
  EXPECT_EQ(err.getFullErrMsg().ptr(), nullptr);
}

TEST(Err, ApplicationErrorsHaveNoWhereText) {
  Err err;
  EXPECT_FALSE(err.setApplicationError("bad %s", "input"));
  EXPECT_EQ(err.getCode(), ErrApplication);
  // Without a place the where text prints as "(null)" and the line number is left out.
  EXPECT_STREQ(err.getFullErrMsg().ptr(), "(null) [-828] bad input");
}

TEST(Err, ChainFormTakesOverRecords) {
  KUtils::ErrorCode chain("PStream::WriteBuffer", -1, "%i of %i bytes written", 4, 8);
  Err err;
  // Code 0 with a filled chain is still an error: it is reported as ErrRejected with the chain's
  // message. Only code 0 with an empty chain means success.
  EXPECT_FALSE(err.setError(0, chain));
  EXPECT_EQ(err.getCode(), ErrRejected);
  EXPECT_STREQ(err.getErrMsg(), "4 of 8 bytes written");
  Err cleared;
  EXPECT_TRUE(cleared.setError(0, KUtils::ErrorCode()));
  EXPECT_FALSE(cleared.hasError());
  Err emptyChain;
  EXPECT_FALSE(emptyChain.setError(ErrRemote, KUtils::ErrorCode()));
  EXPECT_STREQ(emptyChain.getErrMsg(), "");
}

TEST(Err, LongMessagesAreCutByTheRecord) {
  Err err;
  const std::string text(3000, 'x');
  MORVO_ERR(err, ErrFile, "%s", text.c_str());
  // The cut is silent: 3000 characters go in and 510 come back, with no error about it.
  EXPECT_EQ(std::string(err.getErrMsg()).size(), 510u);
}

TEST(Err, NeedReportIsTrueOnce) {
  Err err = Err::Make(ErrFile, "x", 1, "m");
  EXPECT_TRUE(err.needReport());
  // Asking changes the state, so a caller must act on the first true answer.
  EXPECT_FALSE(err.needReport());
  EXPECT_FALSE(Err::Make(0, "x", 1, "m").hasError());
}

TEST(Buffer, MovesAppendsAndDrains) {
  Buffer a, b;
  EXPECT_TRUE(a.isEmpty());
  EXPECT_EQ(a.pullup(4), nullptr);
  b.append("world", 5);
  // The bytes are moved, not copied: the source ends up empty and without an evbuffer.
  a.appendBuf(b);
  EXPECT_TRUE(b.isEmpty());
  EXPECT_EQ(b.getEvbuffer(), nullptr);
  a.prepend("hello ", 6);
  // The result is the number of characters added, 3 for "42!", and -1 for a null format.
  EXPECT_EQ(a.appendf("%d!", 42), 3);
  EXPECT_EQ(a.appendf(nullptr), -1);
  EXPECT_STREQ(a.pullupNullTerminated(), "hello world42!");
  EXPECT_EQ(a.pullup(0), nullptr);
  a.drain(Buffer::kAll);
  EXPECT_EQ(a.getLength(), 0u);
  EXPECT_EQ(a.getEvbuffer(), nullptr);
}

TEST(Buffer, ReadsInBlocks) {
  Buffer buffer;
  buffer.append("0123456789", 10);
  std::vector<uint64_t> sizes;
  auto collect = [](const void*, uint64_t length, void* userData) -> mgbool {
    static_cast<std::vector<uint64_t>*>(userData)->push_back(length);
    return true;
  };
  EXPECT_TRUE(buffer.readBlocks(collect, &sizes, 4));
  EXPECT_EQ(sizes, (std::vector<uint64_t>{4, 4, 2}));
  Buffer copy;
  copy.replaceWith(&buffer);
  EXPECT_EQ(copy.getLength(), 10u);
  // Unlike appendBuf(), replaceWith() leaves the source its bytes.
  EXPECT_EQ(buffer.getLength(), 10u);
  void* block = copy.expandToContiguousBlock(64);
  ASSERT_NE(block, nullptr);
  // The length itself grows from 10 to 64, not just the room behind it.
  EXPECT_EQ(copy.getLength(), 64u);
  RefCountedBuffer* holder = RefCountedBuffer::New();
  holder->addRefCount(1);
  RefCountedBuffer* second = holder;
  // Two references minus one leaves 1. The call also nulls the pointer it is given, which is why a
  // second raw pointer is needed to reach the holder.
  RefCountedBuffer::DoDeleteRef(holder);
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(second->getRefCount(), 1);
  RefCountedBuffer::DoDeleteRef(second);
}

TEST(Buffer, SavesToAStreamAndReportsAShortWrite) {
  Buffer buffer;
  buffer.append("0123456789", 10);
  char room[16] = {};
  PBufStream wide;
  // setBuffer() returns an error, so false means success.
  ASSERT_FALSE(wide.setBuffer(room, sizeof room));
  Err err;
  EXPECT_TRUE(buffer.saveTo(err, &wide));
  // Comparing as a string relies on the zeroed array, which ends the ten bytes.
  EXPECT_STREQ(room, "0123456789");

  PBufStream narrow;
  char small[4];
  ASSERT_FALSE(narrow.setBuffer(small, sizeof small));
  EXPECT_FALSE(buffer.saveTo(err, &narrow));
  EXPECT_EQ(err.getCode(), ErrSystem);
  EXPECT_STREQ(err.getErrMsg(), "4 of 10 bytes written");
  EXPECT_EQ(err.getChain().getErrorCode(0), -1);
  Err empty;
  // An empty buffer has nothing to write, so even the stream that just ran out of room gives
  // success.
  EXPECT_TRUE(Buffer().saveTo(empty, &narrow));
}

TEST(Buffer, SavesToAFile) {
  Buffer buffer;
  buffer.append("abc", 3);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(buffer.saveTo(file), 0);
  std::rewind(file);
  char read[4] = {};
  EXPECT_EQ(std::fread(read, 1, 3, file), 3u);
  EXPECT_STREQ(read, "abc");
  std::fclose(file);
  EXPECT_NE(buffer.saveToNative(-1), 0);
}

}  // namespace
}  // namespace Morvo
