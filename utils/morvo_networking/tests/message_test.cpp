#include "morvo_networking/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvo_networking/pump.h"
#include "morvo_networking_private/message_private.h"
#include "scratch_folder.h"
#include "test_message.h"

namespace Morvo::Networking {
namespace {

using testing::patternBytes;
using testing::ScratchFolder;
using testing::TestMessage;
using testing::writeWholeFile;

std::string bytesOf(Buffer& buffer) {
  const uint64_t length = buffer.getLength();
  return length ? std::string(static_cast<const char*>(buffer.pullup(Buffer::kAll)), length) : std::string();
}

// A file of `size` bytes opened for reading with blocks of `blockSize`.
AssetFile::Ref openFile(const ScratchFolder& folder, const char* name, size_t size, uint32_t blockSize) {
  writeWholeFile(folder / name, patternBytes(size));
  AssetFile::Ref file = AssetFile::New();
  Err err;
  EXPECT_TRUE(file->setPath(folder.path().c_str(), name));
  EXPECT_TRUE(file->openExisting(err, blockSize, AssetFile::Open_ReadOnly));
  return file;
}

class MessageTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(TestMessage::liveCount(), 0); }
};

TEST_F(MessageTest, MemoryAttachmentsMoveInAndOut) {
  auto* message = new TestMessage("m");
  Err err;
  Buffer data;
  data.append("abc", 3);
  EXPECT_FALSE(message->addMemAttachment(err, 0, data));
  EXPECT_EQ(err.getCode(), ErrInvalidArgument);
  Err err2;
  ASSERT_TRUE(message->addMemAttachment(err2, 7, data));
  EXPECT_TRUE(data.isEmpty());
  data.append("xyz", 3);
  EXPECT_FALSE(message->addMemAttachment(err2, 7, data));
  EXPECT_EQ(err2.getCode(), ErrNotFound);
  EXPECT_EQ(bytesOf(data), "xyz");

  Err err3;
  Buffer copy;
  ASSERT_TRUE(message->getMemAttachment(err3, 7, copy, true));
  EXPECT_EQ(bytesOf(copy), "abc");
  void* bytes = nullptr;
  uint64_t length = 0;
  ASSERT_TRUE(message->getMemAttachment(err3, 7, &bytes, &length));
  EXPECT_EQ(std::string(static_cast<const char*>(bytes), length), "abc");
  EXPECT_FALSE(message->getMemAttachment(err3, 7, nullptr, &length));
  EXPECT_FALSE(err3.hasError());
  Buffer moved;
  ASSERT_TRUE(message->getMemAttachment(err3, 7, moved, false));
  EXPECT_EQ(bytesOf(moved), "abc");
  ASSERT_TRUE(message->getMemAttachment(err3, 7, &bytes, &length));
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(message->getMemAttachment(err3, 8, moved, true));
  EXPECT_STREQ(err3.getErrMsg(), "No attachment with ID 8");
  message->destroySelf();
}

TEST_F(MessageTest, FileAttachmentRangesAreChecked) {
  ScratchFolder folder;
  AssetFile::Ref file = openFile(folder, "five.bin", 5 * 16 - 3, 16);
  struct Case {
    int firstBlock;
    unsigned blockCount;
    uint32_t attachedCount;  // 0: refused
  } cases[] = {{0, 0, 5}, {2, 0, 0}, {2, 3, 3}, {4, 1, 1}, {4, 2, 0}, {-1, 1, 0}};
  auto* message = new TestMessage("m");
  AttachmentID id = 1;
  for (const Case& c : cases) {
    Err err;
    const bool added = message->addFileAttachment(err, id, file, 0, nullptr, c.firstBlock, c.blockCount);
    EXPECT_EQ(added, c.attachedCount != 0) << c.firstBlock << " " << c.blockCount;
    if (added) {
      EXPECT_EQ(MessageAccess::body(*message).find(id)->blockCount, c.attachedCount);
    } else {
      EXPECT_EQ(err.getCode(), ErrInvalidArgument);
    }
    ++id;
  }
  Err err;
  message->addFileAttachment(err, 50, file, 0, nullptr, 2, 0);
  EXPECT_STREQ(err.getErrMsg(), "startBlock=2 and/or numBlocks 5 is invalid for five.bin");
  EXPECT_EQ(file->debugGetCurrentRefCount(), 4);  // ours and three attachments
  message->destroySelf();
  EXPECT_EQ(file->debugGetCurrentRefCount(), 1);
}

TEST_F(MessageTest, FileAttachmentsNeedAnOpenFileWithASpecificPath) {
  ScratchFolder folder;
  writeWholeFile(folder / "plain.bin", "data");
  auto* message = new TestMessage("m");
  AssetFile::Ref simple = AssetFile::New();
  simple->setSimplePath((folder / "plain.bin").c_str());
  AssetFile::Ref closed = AssetFile::New();
  closed->setPath(folder.path().c_str(), "plain.bin");
  AssetFile::Ref none;
  struct Case {
    AssetFile::Ref* file;
    AttachmentID id;
    int32_t code;
    const char* text;
  } cases[] = {
      {&none, 1, ErrInvalidArgument, nullptr},
      {&closed, 0, ErrInvalidArgument, nullptr},
      {&simple, 1, ErrOnlyOnce, "dataFile must have a specific path"},
      {&closed, 1, ErrOnlyOnce, "dataFile has not been open"},
  };
  for (const Case& c : cases) {
    Err err;
    EXPECT_FALSE(message->addFileAttachment(err, c.id, *c.file, 0, nullptr, 0, 0));
    EXPECT_EQ(err.getCode(), c.code);
    if (c.text) {
      EXPECT_STREQ(err.getErrMsg(), c.text);
    }
  }
  message->destroySelf();
}

TEST_F(MessageTest, HintsUpTo64KiBAreKept) {
  ScratchFolder folder;
  AssetFile::Ref file = openFile(folder, "h.bin", 10, 16);
  auto* message = new TestMessage("m");
  Err err;
  Buffer hint;
  const std::string text = patternBytes(65536);
  hint.append(text.data(), 65536);
  EXPECT_FALSE(message->addFileAttachment(err, 1, file, 0, &hint, 0, 0));
  EXPECT_STREQ(err.getErrMsg(), "hint2 is limited at 64KB");
  EXPECT_EQ(hint.getLength(), 65536u);
  Err err2;
  hint.drain(1);
  ASSERT_TRUE(message->addFileAttachment(err2, 1, file, 9, &hint, 0, 0));
  EXPECT_TRUE(hint.isEmpty());
  EXPECT_EQ(MessageAccess::body(*message).find(1)->hint.getLength(), 65535u);
  EXPECT_FALSE(message->addFileAttachment(err2, 1, file, 0, nullptr, 0, 0));
  EXPECT_EQ(err2.getCode(), ErrNotFound);
  message->destroySelf();
}

TEST_F(MessageTest, FileAttachmentIsHandedOutOnce) {
  ScratchFolder folder;
  AssetFile::Ref file = openFile(folder, "once.bin", 40, 16);
  auto* message = new TestMessage("m");
  Err err;
  Buffer bytes;
  bytes.append("x", 1);
  ASSERT_TRUE(message->addFileAttachment(err, 1, file, -7, nullptr, 1, 2));
  ASSERT_TRUE(message->addMemAttachment(err, 2, bytes));
  MessageAccess::body(*message).find(1)->received = {40, 0, 1, 2, -7, 16, 0, 8, 0};

  FileStatInfo stat;
  const char* path = nullptr;
  EXPECT_EQ(message->getAttachmentInfo(1, &stat, &path), AttachmentType_File);
  EXPECT_STREQ(path, "once.bin");
  EXPECT_EQ(stat.size, 40u);
  EXPECT_EQ(message->getAttachmentInfo(2, &stat, &path), AttachmentType_Memory);
  EXPECT_EQ(stat.size, 1u);
  EXPECT_EQ(stat.stamp, 0);
  EXPECT_EQ(message->getAttachmentInfo(3, &stat, &path), AttachmentType_None);

  TransmittedFileAttachmentInfo wrongSize;
  wrongSize.structSize = 12;
  EXPECT_FALSE(message->getFileAttachment(err, 1, &wrongSize));
  EXPECT_STREQ(err.getErrMsg(), "TransmittedFileAttachmentInfo: received sizeof()=12 expected 16");
  Err err2;
  EXPECT_FALSE(message->getFileAttachment(err2, 2, nullptr));
  EXPECT_STREQ(err2.getErrMsg(), "Only file-based attachments can be retrieved with this method");
  Err err3;
  EXPECT_FALSE(message->getMemAttachment(err3, 1, bytes, true));
  EXPECT_STREQ(err3.getErrMsg(), "File-based attachments cannot be retrieved as a memory buffer");

  Err err4;
  TransmittedFileAttachmentInfo info;
  AssetFile::Ref handed = message->getFileAttachment(err4, 1, &info);
  EXPECT_EQ(handed.get(), file.get());
  EXPECT_EQ(info.firstBlock, 1u);
  EXPECT_EQ(info.blockCount, 2u);
  EXPECT_EQ(info.userValue, -7);
  EXPECT_FALSE(message->getFileAttachment(err4, 1, nullptr));
  EXPECT_FALSE(err4.hasError());
  EXPECT_EQ(message->getAttachmentInfo(1, &stat, &path), AttachmentType_File);
  EXPECT_EQ(path, nullptr);
  message->destroySelf();
}

TEST_F(MessageTest, GeneratedIdsCountDownPastUsedOnes) {
  struct Case {
    std::vector<AttachmentID> used;
    AttachmentID expected;
  } cases[] = {
      {{}, 0xFFFFFFFFu},
      {{0xFFFFFFFFu, 0xFFFFFFFEu}, 0xFFFFFFFDu},
      {{0xFFFFFFFEu, 0xFFFFFFFFu}, 0xFFFFFFFDu},
      {{0xFFFFFFFFu, 5}, 0xFFFFFFFEu},
      {{0xFFFFFFFEu}, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    auto* message = new TestMessage("m");
    Err err;
    for (AttachmentID id : c.used) {
      Buffer data;
      message->addMemAttachment(err, id, data);
    }
    EXPECT_EQ(message->generateAttachmentId(), c.expected);
    message->destroySelf();
  }
}

TEST_F(MessageTest, DeserializeLeavesAFailedMessageAsItWas) {
  TestMessage* good = TestMessage::serialized("hello");
  Err err;
  DeserializeInfo info;
  ASSERT_TRUE(good->deserialize(err, info));
  EXPECT_EQ(good->text, "hello");
  EXPECT_TRUE(good->flags & Message::MF_Deserialized);
  EXPECT_TRUE(good->getPayloadBuffer().isEmpty());
  EXPECT_TRUE(good->deserialize(err, info));

  TestMessage* bad = TestMessage::serialized("!broken");
  EXPECT_FALSE(bad->deserialize(err, info));
  EXPECT_STREQ(err.getErrMsg(), "bad payload !broken");
  EXPECT_FALSE(bad->flags & Message::MF_Deserialized);
  EXPECT_EQ(bytesOf(bad->getPayloadBuffer()), "!broken");
  good->destroySelf();
  bad->destroySelf();
}

TEST(MessageCodeSet, PlainAndExcludedEntries) {
  MessageCodeSet set;
  EXPECT_EQ(set.contains(70), TR_NotMatched);
  const MessageCode plain[] = {70, 78};
  set.addCodes(plain, 2, false);
  EXPECT_EQ(set.contains(78), TR_Matched);
  const MessageCode excluded78[] = {78};
  set.addCodes(excluded78, 1, true);
  EXPECT_EQ(set.contains(78), TR_Matched);
  EXPECT_FALSE(set.holdsOnlyExcluded());
  const MessageCode withZero[] = {90, 0};
  set.addCodes(withZero, 2, false);
  EXPECT_EQ(set.contains(90), TR_NotMatched);
  EXPECT_EQ(set.contains(0), TR_NotMatched);
  EXPECT_EQ(set.contains(-5), TR_NotMatched);

  MessageCodeSet onlyExcluded;
  onlyExcluded.addCodes(excluded78, 1, true);
  EXPECT_TRUE(onlyExcluded.holdsOnlyExcluded());
  EXPECT_EQ(onlyExcluded.contains(70), TR_NotMatched);
  EXPECT_EQ(onlyExcluded.contains(78), TR_MatchedExcluded);

  FreeMessagesFilterEntry entry;
  entry.codes = onlyExcluded;
  FreeMessagesFilter filter{&entry};
  ReceiveMessageOptions options;
  EXPECT_EQ(options.messageCodeMatchesFreeMessagesFilter(70), TR_Matched);
  options.freeMessagesFilter = &filter;
  EXPECT_EQ(options.messageCodeMatchesFreeMessagesFilter(70), TR_Matched);
  EXPECT_EQ(options.messageCodeMatchesFreeMessagesFilter(78), TR_MatchedExcluded);
  FreeMessagesFilterEntry plainEntry;
  plainEntry.codes.addCodes(plain, 1, false);
  entry.next = &plainEntry;
  EXPECT_EQ(options.messageCodeMatchesFreeMessagesFilter(70), TR_Matched);
  EXPECT_EQ(options.messageCodeMatchesFreeMessagesFilter(71), TR_NotMatched);
}

TEST(MessageCodeSet, CodesComeBackByBucketAndCopiesAreDeep) {
  MessageCodeSet set;
  const MessageCode plain[] = {73, 65, 64, 65, 81};
  const MessageCode excluded[] = {66, 64};
  set.addCodes(plain, 5, false);
  set.addCodes(excluded, 2, true);
  MessageCode* included = nullptr;
  MessageCode* left = nullptr;
  int includedCount = -1, leftCount = -1;
  set.getCodes(&included, &includedCount, &left, &leftCount);
  ASSERT_EQ(includedCount, 4);
  EXPECT_EQ(std::vector<MessageCode>(included, included + 4), (std::vector<MessageCode>{64, 65, 73, 81}));
  ASSERT_EQ(leftCount, 2);
  EXPECT_EQ(std::vector<MessageCode>(left, left + 2), (std::vector<MessageCode>{64, 66}));
  MessageCodeSet::freeCodesBuffer(included);
  MessageCodeSet::freeCodesBuffer(left);
  MessageCodeSet::freeCodesBuffer(nullptr);

  MessageCodeSet copy;
  copy = set;
  set.freeMem();
  EXPECT_EQ(set.contains(73), TR_NotMatched);
  EXPECT_EQ(copy.contains(73), TR_Matched);
  EXPECT_EQ(copy.contains(66), TR_MatchedExcluded);
  MessageCodeSet empty;
  copy = empty;
  EXPECT_EQ(copy.contains(73), TR_NotMatched);
  empty.getCodes(&included, &includedCount, &left, &leftCount);
  EXPECT_EQ(includedCount, 0);
  EXPECT_EQ(included, nullptr);
}

class MessageWithSession : public MessageTest {
 protected:
  void SetUp() override {
    callbacks.messageFactory = [](const PumpSession*, void* argument, MessageCode code) -> Message* {
      int& budget = *static_cast<int*>(argument);
      return budget-- > 0 ? new TestMessage({}, 3, code) : nullptr;
    };
    PumpSession::NewLocalPumpInfo info;
    info.cliToServerCallbacks = &callbacks;
    info.cliToServerArgument = &budget;
    info.srvToClientCallbacks = &callbacks;
    Err err;
    ASSERT_TRUE(PumpSession::NewInProcessLocal(err, info, client, server, nullptr));
  }

  PumpCallbacks callbacks;
  int budget = 100;
  PumpSessionRef client, server;
};

TEST_F(MessageWithSession, ClonesCarryThePayloadOnly) {
  auto* original = new TestMessage("payload", 5);
  original->id = 77;
  Err err;
  Buffer data;
  original->addMemAttachment(err, 1, data);
  Message* clones[3] = {};
  ASSERT_TRUE(original->clone(err, client.get(), clones, 3, CloneOpt_KeepSerialized));
  for (Message* clone : clones) {
    EXPECT_EQ(clone->code, TestMessage::kCode);
    EXPECT_EQ(clone->id, 0u);
    EXPECT_EQ(clone->priority, 3u);
    EXPECT_FALSE(clone->flags & Message::MF_Deserialized);
    EXPECT_EQ(bytesOf(clone->getPayloadBuffer()), "payload");
    EXPECT_EQ(clone->getAttachmentInfo(1, nullptr, nullptr), AttachmentType_None);
    clone->destroySelf();
  }
  ASSERT_TRUE(original->clone(err, client.get(), clones, 2, CloneOpt_Deserialize));
  EXPECT_EQ(testing::textOf(clones[1]), "payload");
  EXPECT_TRUE(clones[1]->getPayloadBuffer().isEmpty());
  clones[0]->destroySelf();
  clones[1]->destroySelf();
  original->destroySelf();
}

TEST_F(MessageWithSession, FailedClonesAreDestroyed) {
  auto* original = new TestMessage("payload");
  Message* clones[4] = {};
  Err err;
  EXPECT_FALSE(original->clone(err, nullptr, clones, 4, CloneOpt_KeepSerialized));
  EXPECT_EQ(err.getCode(), ErrInvalidArgument);
  budget = 2;
  Err err2;
  EXPECT_FALSE(original->clone(err2, client.get(), clones, 4, CloneOpt_KeepSerialized));
  EXPECT_EQ(err2.getCode(), ErrNotFound);
  EXPECT_EQ(TestMessage::liveCount(), 1);

  budget = 10;
  TestMessage* broken = TestMessage::serialized("!bytes");
  Err err3;
  EXPECT_FALSE(broken->clone(err3, client.get(), clones, 3, CloneOpt_Deserialize));
  EXPECT_STREQ(err3.getErrMsg(), "bad payload !bytes");
  auto* unserializable = new TestMessage("unserializable");
  Err err4;
  EXPECT_FALSE(unserializable->clone(err4, client.get(), clones, 2, CloneOpt_KeepSerialized));
  EXPECT_STREQ(err4.getErrMsg(), "cannot serialize");
  EXPECT_EQ(TestMessage::liveCount(), 3);
  original->destroySelf();
  broken->destroySelf();
  unserializable->destroySelf();
}

TEST_F(MessageTest, PrepareForReuseForwardsFileAttachments) {
  ScratchFolder folder;
  AssetFile::Ref file = openFile(folder, "fwd.bin", 64, 16);
  auto* message = new TestMessage("m");
  Err err;
  ASSERT_TRUE(message->addFileAttachment(err, 1, file, 1, nullptr, 0, 0));
  Attachment& attachment = *MessageAccess::body(*message).find(1);
  attachment.received = {64, 0, 1, 2, 42, 16, 1, 7, 0};
  attachment.receivedHint.append("hint", 4);
  attachment.receivedPath = "fwd.bin";
  message->id = 0x2000000500000000ull;
  message->flags = Message::MF_Barrier | Message::MF_Notified;

  ReuseOptions badOption;
  badOption.fileAttachmentOption = 2;
  EXPECT_FALSE(message->prepareForReuse(err, badOption));
  EXPECT_STREQ(err.getErrMsg(), ".faopt");
  EXPECT_EQ(message->id, 0x2000000500000000ull);

  Err err2;
  EXPECT_FALSE(message->prepareForReuse(err2, ReuseOptions{}));
  EXPECT_STREQ(err2.getErrMsg(), "FAOpt_None does not allow messages to have any file attachments");

  Err err3;
  ASSERT_TRUE(message->prepareForReuse(err3, ReuseOptions{0, FAOpt_Forward}));
  EXPECT_EQ(message->id, 0u);
  EXPECT_EQ(message->flags, Message::MF_Deserialized);
  EXPECT_EQ(attachment.firstBlock, 1);
  EXPECT_EQ(attachment.blockCount, 2u);
  EXPECT_EQ(attachment.userValue, 42);
  EXPECT_EQ(attachment.flags, 1);
  EXPECT_EQ(bytesOf(attachment.hint), "hint");
  EXPECT_EQ(attachment.receivedPath.ptr(), nullptr);
  EXPECT_EQ(attachment.received.blockCount, 0u);
  message->destroySelf();
}

}  // namespace
}  // namespace Morvo::Networking
