/*
 * Reads a file through a stream that puts optional bytes before and after it, and sends a file as
 * messages that each cover a run of its blocks. The tests start from a complete file opened
 * read-only or from a received one whose blocks they write themselves, so a block can be held back
 * on purpose. Stream and transmitter call back into small structs that find their state through a
 * user pointer and deliver blocks, record pieces or refuse them. The session tests at the end run
 * the transmitter between two connected sessions.
 */
#include "morvo_networking/asset_file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "morvo_networking/err.h"
#include "morvo_networking/pump.h"
#include "morvo_networking_private/asset_file_impl.h"
#include "pump_test_support.h"
#include "scratch_folder.h"

namespace Morvo::Networking {
namespace {

using testing::patternBytes;
using testing::readWholeFile;
using testing::ScratchFolder;
using testing::SessionPairTest;
using testing::TestMessage;
using testing::writeWholeFile;

// Compared as text with the origin stored in the stream's errors, so a change of that text in the
// stream has to be made here too.
constexpr char kReadWhere[] = "Morvo::Networking::ReadStreamOverAssetFile::read";
// The position a stream reports before it has been initialised: 2^64 - 1, which no seek in these
// tests reaches.
constexpr uint64_t kAllOnes = ~uint64_t{0};
// Sender and receiving loop must use the same number, since the receiver looks the attachment up
// by it.
constexpr AttachmentID kFileAttachment = 1;

// A file of `bytes` opened read-only, as a sender opens it.
AssetFile::Ref openedFile(const ScratchFolder& folder, const char* name, const std::string& bytes,
                          uint32_t blockSize) {
  // The content is on disk before the file is opened, so all blocks count as present from the
  // start and nothing has to be written through the object.
  writeWholeFile(folder / name, bytes);
  AssetFile::Ref file = AssetFile::New();
  Err err;
  EXPECT_TRUE(file->setPath(folder.path().c_str(), name));
  // openExisting writes the block size in use back into its argument, which here is the helper's
  // own copy. The check is an EXPECT because an ASSERT returns without a value and cannot stand in
  // a function returning a Ref.
  EXPECT_TRUE(file->openExisting(err, blockSize, AssetFile::Open_ReadOnly)) << err.getErrMsg();
  return file;
}

// A file being received, with no block written yet.
AssetFile::Ref receivingFile(const ScratchFolder& folder, const char* name, uint64_t size, uint32_t blockSize) {
  AssetFile::Ref file = AssetFile::New();
  Err err;
  EXPECT_TRUE(file->setPath(folder.path().c_str(), name));
  EXPECT_TRUE(file->writeNew(err, blockSize, FileStatInfo{size, 1600000000}, AssetFile::Option_CreateOrTruncate))
      << err.getErrMsg();
  return file;
}

// `bytes` is the content of the whole file, not of one block: with blocks of 64, index 2 is taken
// from offset 128. A write returns 1 when the block is stored and 2 when it completes the file, so
// both pass.
void writeBlocks(AssetFile* file, const std::string& bytes, std::initializer_list<uint32_t> indices) {
  // Asked from the file because writeNew may have changed the requested size, and the content must
  // be cut where the file cuts it.
  const uint32_t blockSize = file->getBlockSize();
  for (uint32_t index : indices) EXPECT_GE(file->writeBlock(index, bytes.data() + uint64_t{index} * blockSize), 1);
}

// Keeps the bytes next to the error, since a failing read still hands over what it had copied
// before it failed.
struct ReadResult {
  std::string bytes;
  KUtils::ErrorCode error;
};

ReadResult readAt(ReadStreamOverAssetFile& stream, uint64_t position, uint64_t n) {
  EXPECT_TRUE(stream.seek(position));
  std::string buffer(n, '\0');
  // A value no read should leave behind: if read did not set it, the result would be 99 bytes long
  // and the comparison would fail.
  uint64_t got = 99;
  KUtils::ErrorCode error = stream.read(reinterpret_cast<unsigned char*>(buffer.data()), n, got);
  // Cuts the buffer to what was delivered, so a read of 500 bytes at position 60 of 110 compares
  // as a string of 50.
  buffer.resize(got);
  return {buffer, error};
}

void expectReadError(const KUtils::ErrorCode& error, const char* text) {
  // Stops here when there is no error, because the lines below use its head. Only this helper
  // returns; the calling test goes on.
  ASSERT_TRUE(error) << text;
  EXPECT_STREQ(error.head()->where, kReadWhere);
  EXPECT_EQ(error.head()->code, -1);
  EXPECT_STREQ(error.head()->message, text);
}

// --- Streams

TEST(ReadStreamOverAssetFile, HeadFollowedByAFileOfTwoBlocks) {
  ScratchFolder folder;
  const std::string bytes = patternBytes(100);
  // 100 bytes in blocks of 64 make one full block and a last one of 36, so with the ten head bytes
  // the file's second block starts at stream position 74.
  AssetFile::Ref file = openedFile(folder, "file.bin", bytes, 64);
  const std::string head = "0123456789";
  ReadStreamOverAssetFile stream;
  ASSERT_TRUE(stream.initialize(head.data(), 10, file, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(stream.getTotalSize(), 110u);
  EXPECT_EQ(stream.getPos(), 0u);
  EXPECT_FALSE(stream.isEOF());

  // The position just behind the last byte is valid and means end of stream. One further is
  // refused, and the refused seek leaves the position at 110.
  EXPECT_TRUE(stream.seek(110));
  EXPECT_TRUE(stream.isEOF());
  EXPECT_FALSE(stream.seek(111));
  EXPECT_EQ(stream.getPos(), 110u);
  EXPECT_TRUE(stream.isEOF());

  // Crosses from the head into the file: 10 bytes from memory, then the first 20 of block 0.
  ReadResult r = readAt(stream, 0, 30);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.bytes, head + bytes.substr(0, 20));
  EXPECT_EQ(stream.getPos(), 30u);

  // Goes back into the head after file data was read, so the stream must choose its source from
  // the position and not from the order of reads.
  r = readAt(stream, 2, 4);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.bytes, "2345");
  EXPECT_EQ(stream.getPos(), 6u);

  // The rest crosses into the short last block and stops at the end.
  r = readAt(stream, 60, 500);
  EXPECT_FALSE(r.error);
  // Position 60 is file offset 50, which leaves 14 bytes of block 0 and the 36 of block 1.
  EXPECT_EQ(r.bytes, bytes.substr(50));
  EXPECT_TRUE(stream.isEOF());
  // Reading at the end is no error; it succeeds with zero bytes, which lets a caller loop until a
  // short read.
  r = readAt(stream, 110, 5);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.bytes, "");
}

// Each row moves or removes one of the borders between head, file and tail. A null pointer counts
// as an absent part whatever its length says, and a negative length counts as zero.
TEST(ReadStreamOverAssetFile, ReadsTheJoinedPartsInAnyChunkSize) {
  struct Case {
    const char* name;
    int headLength;
    bool headPointer;
    int64_t fileSize;  // -1: no file
    int tailLength;
    bool tailPointer;
  } cases[] = {
      {"head and file", 10, true, 100, 0, true},     {"file and tail", 0, true, 100, 7, true},
      {"empty file", 5, true, 0, 5, true},           {"no file", 3, true, -1, 4, true},
      {"nothing", 0, true, 0, 0, true},              {"whole blocks", 3, true, 128, 4, true},
      {"null head pointer", 6, false, 100, 3, true}, {"null tail pointer", 2, true, 70, 9, false},
      {"negative lengths", -4, true, 65, -1, true},
  };
  const std::string head = patternBytes(16, 2);
  const std::string tail = patternBytes(16, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const std::string bytes = patternBytes(c.fileSize > 0 ? c.fileSize : 0);
    // A size of -1 passes a null Ref, while 0 passes a real but empty file; the stream has to take
    // both.
    AssetFile::Ref file = c.fileSize >= 0 ? openedFile(folder, "file.bin", bytes, 64) : AssetFile::Ref();
    // For the null tail pointer this gives 2 + 70 + 0 = 72 bytes. std::max matters because substr
    // would turn -4 into a huge count and return the whole 16-byte text instead of nothing.
    const std::string expected = (c.headPointer ? head.substr(0, std::max(c.headLength, 0)) : "") + bytes +
                                 (c.tailPointer ? tail.substr(0, std::max(c.tailLength, 0)) : "");
    ReadStreamOverAssetFile stream;
    ASSERT_TRUE(stream.initialize(c.headPointer ? head.data() : nullptr, c.headLength, file,
                                  c.tailPointer ? tail.data() : nullptr, c.tailLength, nullptr, nullptr));
    EXPECT_EQ(stream.getTotalSize(), expected.size());
    EXPECT_EQ(bool(stream.isEOF()), expected.empty());
    // The end itself is included, since seeking to the total size must work; the check after the
    // loop shows that one more must not.
    for (uint64_t position = 0; position <= expected.size(); ++position) {
      ASSERT_TRUE(stream.seek(position));
      EXPECT_EQ(stream.getPos(), position);
    }
    EXPECT_FALSE(stream.seek(expected.size() + 1));

    // One byte at a time, a size that fits neither blocks nor parts, exactly one block, and more
    // than any row holds.
    for (uint64_t chunk : {1, 7, 64, 1000}) {
      ASSERT_TRUE(stream.seek(0));
      std::string all;
      std::string buffer(chunk, '\0');
      uint64_t got = 0;
      // Ends at the first short read. With 110 bytes, chunks of 7 give 15 full reads and one of 5;
      // chunks of 1 need a 111th read that returns nothing.
      do {
        ASSERT_FALSE(stream.read(reinterpret_cast<unsigned char*>(buffer.data()), chunk, got));
        all.append(buffer, 0, got);
      } while (got == chunk);
      EXPECT_EQ(all, expected) << chunk;
      EXPECT_TRUE(stream.isEOF());
      EXPECT_EQ(stream.getPos(), expected.size());
    }
  }
}

TEST(ReadStreamOverAssetFile, ReportsWhatKeepsItFromReading) {
  ScratchFolder folder;
  const std::string bytes = patternBytes(100);
  unsigned char buffer[200];
  uint64_t got = 99;

  ReadStreamOverAssetFile unpositioned;
  EXPECT_EQ(unpositioned.getPos(), kAllOnes);
  // A read without a position fails and sets the count to 0, while the read of zero bytes further
  // down succeeds even then.
  expectReadError(unpositioned.read(buffer, 10, got), "Stream not positioned anywhere");
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(unpositioned.read(buffer, 0, got));

  // A file whose size is unknown cannot be streamed.
  EXPECT_FALSE(unpositioned.initialize(nullptr, 0, AssetFile::New(), nullptr, 0, nullptr, nullptr));

  AssetFile::Ref closed = openedFile(folder, "closed.bin", bytes, 64);
  ReadStreamOverAssetFile overClosed;
  ASSERT_TRUE(overClosed.initialize("ab", 2, closed, nullptr, 0, nullptr, nullptr));
  // Closed only after initialize, which needs an open file to learn its size. The two head bytes
  // still come from memory, so the count is 2 when block 0 fails.
  closed->close();
  expectReadError(overClosed.read(buffer, 20, got), "Failed to read block 0:4294967295 - code -2");
  EXPECT_EQ(got, 2u);

  // The disk file lost its second block after it was opened.
  AssetFile::Ref cut = openedFile(folder, "cut.bin", bytes, 64);
  // Cuts the file by its path while the object still expects 100 bytes, so the block counts as
  // present but cannot be read from disk.
  ASSERT_EQ(::truncate((folder / "cut.bin").c_str(), 64), 0);
  ReadStreamOverAssetFile overCut;
  ASSERT_TRUE(overCut.initialize(nullptr, 0, cut, nullptr, 0, nullptr, nullptr));
  // From 60 the read gets bytes 60 to 63 out of block 0 before block 1 fails, hence the count of
  // 4.
  ASSERT_TRUE(overCut.seek(60));
  expectReadError(overCut.read(buffer, 20, got), "Failed to read block 1:64 - code -4");
  EXPECT_EQ(got, 4u);
}

// Head and block 0 give 10 + 64 = 74 bytes before the gap. A threshold from 0 to 74 turns the gap
// into a successful short read; 75 asks for more than there is, and -1 behaves as if the mode were
// off.
TEST(ReadStreamOverAssetFile, MissingBlockEndsAReadByItsThreshold) {
  struct Case {
    int threshold;  // -2: partial reads mode left off
    bool succeeds;
  } cases[] = {{-2, false}, {-1, false}, {0, true}, {74, true}, {75, false}};
  const std::string head = "0123456789";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    ScratchFolder folder;
    const std::string bytes = patternBytes(100);
    AssetFile::Ref file = receivingFile(folder, "file.bin", 100, 64);
    writeBlocks(file.get(), bytes, {0});
    ReadStreamOverAssetFile stream;
    ASSERT_TRUE(stream.initialize(head.data(), 10, file, nullptr, 0, nullptr, nullptr));
    if (c.threshold != -2) stream.enablePartialReadsMode(c.threshold);
    ReadResult r = readAt(stream, 0, 110);
    EXPECT_EQ(r.bytes, head + bytes.substr(0, 64));
    // The position moves past the delivered bytes even when the read reports an error, so a later
    // read goes on at the gap.
    EXPECT_EQ(stream.getPos(), 74u);
    if (c.succeeds)
      EXPECT_FALSE(r.error);
    else
      expectReadError(r.error, "There are unreceived blocks and no callback was defined");
  }
}

// Counts its calls; on the first it writes `block` of `bytes` into the file,
// or fails when `refuse` is set.
struct DeliveringWaiter {
  AssetFile* file;
  // Borrowed from the test, like the file above, so both must outlive the reads that may call the
  // waiter.
  const std::string* bytes;
  uint32_t block;
  bool refuse = false;
  int calls = 0;

  // Static to fit a plain function pointer; the object comes back through `user`. Leaving `error`
  // untouched tells the stream to try the block again, setting it ends the read.
  static void wait(ReadStreamOverAssetFile*, void* user, KUtils::ErrorCode& error) {
    auto& self = *static_cast<DeliveringWaiter*>(user);
    // Later calls are counted and nothing more, so a stream that asks again for a block it already
    // has shows up in the call count.
    if (self.calls++ > 0) return;
    if (self.refuse) {
      error = KUtils::ErrorCode("waiter", 7, "gave up");
      return;
    }
    writeBlocks(self.file, *self.bytes, {self.block});
  }
};

TEST(ReadStreamOverAssetFile, WaitFunctionDeliversTheMissingBlock) {
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    ScratchFolder folder;
    const std::string bytes = patternBytes(100);
    AssetFile::Ref file = receivingFile(folder, "file.bin", 100, 64);
    writeBlocks(file.get(), bytes, {0});
    DeliveringWaiter waiter{file.get(), &bytes, 1, refuse};
    ReadStreamOverAssetFile stream;
    // The tail makes sure that the read goes on after the wait: 64 bytes, the delivered 36 and
    // then 4 more, out of 200 asked for.
    ASSERT_TRUE(stream.initialize(nullptr, 0, file, "tail", 4, &DeliveringWaiter::wait, &waiter));
    ReadResult r = readAt(stream, 0, 200);
    EXPECT_EQ(waiter.calls, 1);
    if (refuse) {
      ASSERT_TRUE(r.error);
      // The waiter's own error reaches the caller unchanged, along with the 64 bytes read before
      // the gap.
      EXPECT_STREQ(r.error.head()->message, "gave up");
      EXPECT_EQ(r.bytes, bytes.substr(0, 64));
    } else {
      EXPECT_FALSE(r.error);
      EXPECT_EQ(r.bytes, bytes + "tail");
      EXPECT_TRUE(stream.isEOF());
    }
  }
}

// 300 bytes make blocks 0 to 4, the last with 44 bytes. Block 2 is held back until the stream is
// known to be waiting for it, so the outcome does not depend on which thread runs first.
TEST(ReadStreamOverAssetFileConcurrency, WaitsUntilAnotherThreadDeliversTheBlock) {
  ScratchFolder folder;
  const std::string bytes = patternBytes(300);
  AssetFile::Ref file = receivingFile(folder, "file.bin", 300, 64);
  // Switched on before the second thread exists, as both threads use the file from then on.
  file->enableThreadSafety();
  writeBlocks(file.get(), bytes, {0, 1, 3, 4});

  struct Handshake {
    std::promise<void> waiting;
    std::shared_future<void> delivered;
    int calls = 0;
  };
  std::promise<void> delivered;
  Handshake handshake{{}, delivered.get_future().share()};
  std::future<void> waiting = handshake.waiting.get_future();
  std::thread deliverer([&] {
    // Without this wait block 2 could be there before the reader reaches it, and the expected
    // single call would not happen.
    waiting.wait();
    writeBlocks(file.get(), bytes, {2});
    // Set after the write, so when the callback returns the block is already stored.
    delivered.set_value();
  });

  ReadStreamOverAssetFile stream;
  auto wait = [](ReadStreamOverAssetFile*, void* user, KUtils::ErrorCode&) {
    auto& h = *static_cast<Handshake*>(user);
    // A promise can be set only once; a second set_value would throw, hence the guard by the call
    // count.
    if (h.calls++ == 0) h.waiting.set_value();
    h.delivered.wait();
  };
  ASSERT_TRUE(stream.initialize(nullptr, 0, file, nullptr, 0, wait, &handshake));
  ReadResult r = readAt(stream, 0, 300);
  deliverer.join();
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.bytes, bytes);
  // Blocks 3 and 4 were there all along, so one wait is enough for the whole read.
  EXPECT_EQ(handshake.calls, 1);
}

// --- Piecewise transmission

struct SentPiece {
  uint32_t pieceIndex, pieceCount, bytesPerPiece, firstBlock, blockCount;
  // Lets whole vectors of pieces be compared at once, with all five numbers taking part.
  bool operator==(const SentPiece&) const = default;
};

// Records the pieces it is given and names them 1000 + piece index.
struct PieceRecorder {
  std::vector<SentPiece> pieces;
  // Kept to compare addresses. It holds no reference, so the reference counts checked by the tests
  // stay those of the test and the transmitter.
  AssetFile* file = nullptr;
  bool refuse = false;
  bool fail = false;

  // Fails in two ways: `fail` returns false with an error set, `refuse` returns false and leaves
  // `err` empty. `fail` is looked at first, so it wins when both are set.
  static mgbool send(Err& err, SendPieceMessageInfo& info, MessageFullID& id) {
    auto& self = *static_cast<PieceRecorder*>(info.user);
    self.file = info.file.get();
    if (self.fail) return err.setError(ErrApplication, "recorder", 1, "cannot send");
    if (self.refuse) return false;
    self.pieces.push_back({info.pieceIndex, info.pieceCount, info.bytesPerPiece, info.firstBlock, info.blockCount});
    id = 1000 + info.pieceIndex;
    return true;
  }
};

// Found by GoogleTest through the type's namespace when a comparison fails; a piece then reads
// like {0/3 49152B 0+3}.
void PrintTo(const SentPiece& p, std::ostream* out) {
  *out << "{" << p.pieceIndex << "/" << p.pieceCount << " " << p.bytesPerPiece << "B " << p.firstBlock << "+"
       << p.blockCount << "}";
}

// Blocks are 16384 bytes, so 100000 bytes are 7 blocks. Pieces of 40000 round up to 3 blocks or
// 49152 bytes, which gives runs of 3, 3 and 1; 98304 bytes are exactly 6 blocks and leave no short
// run.
TEST(TransmitAssetInPieces, PlansPiecesOfWholeBlocks) {
  struct Case {
    uint64_t fileSize;
    uint32_t pieceBytes;
    uint32_t rounded;
    std::vector<std::pair<uint32_t, uint32_t>> pieces;  // first block, block count
  } cases[] = {
      {100000, 40000, 49152, {{0, 3}, {3, 3}, {6, 1}}},
      {100000, 5000, 16384, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},
      {98304, 49152, 49152, {{0, 3}, {3, 3}}},
      {100000, 16385, 32768, {{0, 2}, {2, 2}, {4, 2}, {6, 1}}},
      // Rounded up, the piece size would not fit 32 bits.
      {100000, 0xFFFFFFFFu, 0xFFFFC000u, {{0, 7}}},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieceBytes);
    AssetFile::Ref file = openedFile(folder, "file.bin", patternBytes(c.fileSize), 16384);
    TransmitAssetInPieces transmitter;
    Err err;
    // A copy, because initializeAsSender writes the rounded size back into its argument.
    uint32_t pieceBytes = c.pieceBytes;
    ASSERT_TRUE(transmitter.initializeAsSender(err, file, pieceBytes));
    EXPECT_EQ(pieceBytes, c.rounded);
    // One reference is the test's, the other the transmitter's.
    EXPECT_EQ(file->debugGetCurrentRefCount(), 2);
    PieceRecorder recorder;
    // A start value sendPieces would not produce, so the 0 checked below must have been written by
    // it.
    int remaining = -5;
    ASSERT_TRUE(transmitter.sendPieces(err, remaining, &PieceRecorder::send, &recorder));
    EXPECT_EQ(remaining, 0);
    std::vector<SentPiece> expected;
    for (const auto& [first, count] : c.pieces)
      expected.push_back({static_cast<uint32_t>(expected.size()), static_cast<uint32_t>(c.pieces.size()), c.rounded,
                          first, count});
    EXPECT_EQ(recorder.pieces, expected);
    EXPECT_EQ(recorder.file, file.get());
    // The last piece sent lets go of the file.
    EXPECT_EQ(file->debugGetCurrentRefCount(), 1);
  }
}

TEST(TransmitAssetInPieces, SendsEachPieceOnceAllItsBlocksArrived) {
  ScratchFolder folder;
  // 438 bytes: six full blocks and one of 54. With 128 bytes per piece that makes four pieces, the
  // last holding block 6 alone.
  const std::string bytes = patternBytes(7 * 64 - 10);
  AssetFile::Ref file = receivingFile(folder, "file.bin", bytes.size(), 64);
  TransmitAssetInPieces transmitter;
  Err err;
  ASSERT_TRUE(transmitter.initializeAsIntermediary(err, file, 128));
  PieceRecorder recorder;
  int remaining = -5;

  writeBlocks(file.get(), bytes, {0, 1, 2, 3, 4});
  ASSERT_TRUE(transmitter.sendPieces(err, remaining, &PieceRecorder::send, &recorder));
  // Blocks 0 to 4 complete pieces 0 and 1. Piece 2 has block 4 but lacks block 5, so two pieces
  // remain.
  EXPECT_EQ(remaining, 2);
  EXPECT_EQ(recorder.pieces, (std::vector<SentPiece>{{0, 4, 128, 0, 2}, {1, 4, 128, 2, 2}}));

  // A block beyond a gap sends nothing.
  writeBlocks(file.get(), bytes, {6});
  // Block 6 would fill piece 3, but pieces go out in order and piece 2 is still waiting.
  ASSERT_TRUE(transmitter.sendPieces(err, remaining, &PieceRecorder::send, &recorder));
  EXPECT_EQ(remaining, 2);
  EXPECT_EQ(recorder.pieces.size(), 2u);

  // Closes the gap, so one call sends both piece 2 and piece 3, and the file is released.
  writeBlocks(file.get(), bytes, {5});
  ASSERT_TRUE(transmitter.sendPieces(err, remaining, &PieceRecorder::send, &recorder));
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(recorder.pieces, (std::vector<SentPiece>{
                                 {0, 4, 128, 0, 2}, {1, 4, 128, 2, 2}, {2, 4, 128, 4, 2}, {3, 4, 128, 6, 1}}));
  EXPECT_EQ(file->debugGetCurrentRefCount(), 1);

  // Asking again after the end succeeds and sends nothing, so a caller may poll without
  // remembering that it is done.
  ASSERT_TRUE(transmitter.sendPieces(err, remaining, &PieceRecorder::send, &recorder));
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(recorder.pieces.size(), 4u);
}

TEST(TransmitAssetInPieces, FollowsTheBlocksDeliveredToTheApplication) {
  ScratchFolder folder;
  const std::string bytes = patternBytes(6 * 64);
  AssetFile::Ref file = receivingFile(folder, "file.bin", bytes.size(), 64);
  // Once delivery is tracked, a written block no longer counts for sending until it is marked as
  // delivered. All six blocks are present here and still no piece goes out.
  AssetFileImpl::of(file.get())->trackDeliveredBlocks();
  writeBlocks(file.get(), bytes, {0, 1, 2, 3, 4, 5});
  TransmitAssetInPieces transmitter;
  Err err;
  ASSERT_TRUE(transmitter.initializeAsIntermediary(err, file, 128));
  PieceRecorder recorder;
  int remaining = -5;
  ASSERT_TRUE(transmitter.sendPieces(err, remaining, &PieceRecorder::send, &recorder));
  EXPECT_EQ(remaining, 3);
  EXPECT_TRUE(recorder.pieces.empty());

  // Start and count: blocks 0 to 2. Piece 0 is covered, piece 1 has only the first of its two
  // blocks.
  AssetFileImpl::of(file.get())->markBlocksDelivered(0, 3);
  ASSERT_TRUE(transmitter.sendPieces(err, remaining, &PieceRecorder::send, &recorder));
  EXPECT_EQ(remaining, 2);
  EXPECT_EQ(recorder.pieces, (std::vector<SentPiece>{{0, 3, 128, 0, 2}}));
}

TEST(TransmitAssetInPieces, WholeCompleteFileGoesAsOneMessage) {
  ScratchFolder folder;
  AssetFile::Ref file = openedFile(folder, "file.bin", patternBytes(1000), 64);
  TransmitAssetInPieces transmitter;
  Err err;
  // Zero asks for the whole file in one message; the piece is then recorded as 0 of 1 with no
  // piece size and no block range.
  uint32_t pieceBytes = 0;
  ASSERT_TRUE(transmitter.initializeAsSender(err, file, pieceBytes));
  EXPECT_EQ(pieceBytes, 0u);
  PieceRecorder recorder;
  int remaining = -5;
  ASSERT_TRUE(transmitter.sendPieces(err, remaining, &PieceRecorder::send, &recorder));
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(recorder.pieces, (std::vector<SentPiece>{{0, 1, 0, 0, 0}}));
  EXPECT_EQ(recorder.file, file.get());
  EXPECT_EQ(file->debugGetCurrentRefCount(), 1);

  ASSERT_TRUE(transmitter.sendPieces(err, remaining, &PieceRecorder::send, &recorder));
  EXPECT_EQ(recorder.pieces.size(), 1u);
}

TEST(TransmitAssetInPieces, RefusesWhatItCannotPlanOrSend) {
  ScratchFolder folder;
  const std::string bytes = patternBytes(300);
  AssetFile::Ref complete = openedFile(folder, "complete.bin", bytes, 64);
  PieceRecorder recorder;
  int remaining = -5;

  TransmitAssetInPieces uninitialised;
  Err notInitialised;
  EXPECT_FALSE(uninitialised.sendPieces(notInitialised, remaining, &PieceRecorder::send, &recorder));
  EXPECT_EQ(notInitialised.getCode(), ErrNotInitialized);

  TransmitAssetInPieces twice;
  Err err;
  ASSERT_TRUE(twice.initializeAsIntermediary(err, complete, 64));
  EXPECT_FALSE(twice.initializeAsIntermediary(err, complete, 64));
  EXPECT_EQ(err.getCode(), ErrWrongState);
  // Drops the file reference and the state, after which the same object can be initialised again.
  twice.freeMem();
  EXPECT_EQ(complete->debugGetCurrentRefCount(), 1);
  // A fresh Err is needed, as `err` still holds the wrong-state error and would stop the call.
  Err again;
  EXPECT_TRUE(twice.initializeAsIntermediary(again, complete, 64));
  // An error already held stops every call.
  EXPECT_FALSE(twice.sendPieces(err, remaining, &PieceRecorder::send, &recorder));
  EXPECT_TRUE(recorder.pieces.empty());

  Err badFile;
  TransmitAssetInPieces withoutFile;
  uint32_t pieceBytes = 64;
  EXPECT_FALSE(withoutFile.initializeAsSender(badFile, AssetFile::Ref(), pieceBytes));
  EXPECT_EQ(badFile.getCode(), ErrInvalidArgument);

  // Nothing to plan: an empty file, or a whole-file message of an incomplete one.
  AssetFile::Ref empty = openedFile(folder, "empty.bin", "", 64);
  AssetFile::Ref incomplete = receivingFile(folder, "incomplete.bin", 300, 64);
  for (const AssetFile::Ref* file : {&empty, &incomplete}) {
    TransmitAssetInPieces transmitter;
    Err planErr;
    pieceBytes = file == &empty ? 5000 : 0;
    // Initialising succeeds although there is nothing to send; the failure comes from sendPieces,
    // which also sets the remaining count to -1.
    ASSERT_TRUE(transmitter.initializeAsSender(planErr, *file, pieceBytes));
    EXPECT_EQ(pieceBytes, 0u);
    remaining = 5;
    EXPECT_FALSE(transmitter.sendPieces(planErr, remaining, &PieceRecorder::send, &recorder));
    EXPECT_EQ(planErr.getCode(), ErrOnlyOnce);
    EXPECT_EQ(remaining, -1);
  }

  // A refused piece, with or without an error of the send function, ends
  // the transmission.
  struct Refusal {
    bool fail;
    // The code sendPieces must report: its own -826 when the callback gave no error, otherwise the
    // callback's code untouched.
    int32_t code;
  } refusals[] = {{false, -826}, {true, ErrApplication}};
  for (const Refusal& r : refusals) {
    TransmitAssetInPieces transmitter;
    Err sendErr;
    // Measured instead of taken as 1, because `twice` was initialised again with this file above.
    const int64_t references = complete->debugGetCurrentRefCount();
    ASSERT_TRUE(transmitter.initializeAsIntermediary(sendErr, complete, 128));
    PieceRecorder refusing;
    refusing.refuse = true;
    refusing.fail = r.fail;
    EXPECT_FALSE(transmitter.sendPieces(sendErr, remaining, &PieceRecorder::send, &refusing));
    EXPECT_EQ(sendErr.getCode(), r.code);
    EXPECT_EQ(complete->debugGetCurrentRefCount(), references);
    // The recorder would accept pieces now, but the transmission has ended: the next call succeeds
    // with nothing remaining and nothing sent.
    refusing.refuse = refusing.fail = false;
    Err later;
    EXPECT_TRUE(transmitter.sendPieces(later, remaining, &PieceRecorder::send, &refusing));
    EXPECT_EQ(remaining, 0);
    EXPECT_TRUE(refusing.pieces.empty());
  }
}

// Sends each piece over a session as a message carrying the piece's blocks.
struct PieceSender {
  PumpSessionRef* session;
  static constexpr MessageCode kCode = 200;

  static mgbool send(Err& err, SendPieceMessageInfo& info, MessageFullID& id) {
    auto& self = *static_cast<PieceSender*>(info.user);
    auto* message = new TestMessage("piece " + std::to_string(info.pieceIndex), 3, kCode);
    SendMessageOptions options;
    options.message = message;
    // Hands the message created above to the session, so it is not deleted here.
    options.optionFlags |= SendMessageOptions::SMO_OwnsMessage;
    options.convID = 0;
    if (!message->addFileAttachment(err, kFileAttachment, info.file, 0, nullptr, static_cast<int>(info.firstBlock),
                                    info.blockCount) ||
        !(*self.session)->send(err, options))
      return false;
    // Read after send has returned, since the options are passed to it to be filled in.
    id = options.fullID;
    return true;
  }
};

using AssetPieceSessions = SessionPairTest;

// 1000 bytes are 16 blocks, so pieces of 256 bytes make four messages. Nothing remaining means
// only that all were handed to the session: piece 0 is received, the other three are cancelled
// while still under way.
TEST_F(AssetPieceSessions, CancelledPiecesNeverReachThePeer) {
  ScratchFolder folder;
  AssetFile::Ref file = openedFile(folder, "file.bin", patternBytes(1000), 64);
  TransmitAssetInPieces transmitter;
  Err err;
  uint32_t pieceBytes = 256;
  ASSERT_TRUE(transmitter.initializeAsSender(err, file, pieceBytes));
  PieceSender sender{&client};
  int remaining = -5;
  ASSERT_TRUE(transmitter.sendPieces(err, remaining, &PieceSender::send, &sender)) << err.getErrMsg();
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(receiveText(server), "piece 0");

  transmitter.cancelAllPieceMessages(client);
  EXPECT_EQ(receiveText(server), "<none>");
  // The cancelled messages held the last references besides this test's.
  EXPECT_EQ(file->debugGetCurrentRefCount(), 1);
}

TEST_F(AssetPieceSessions, FileArrivesWholeWithItsModificationTime) {
  ScratchFolder from, to;
  constexpr int64_t kStamp = 1500000000;
  // 48 full blocks of 65536 bytes and one of 4321. A piece size of 1000000 rounds up to 16 blocks,
  // which gives pieces of 16, 16, 16 and 1 block.
  const std::string bytes = patternBytes(3 * 1024 * 1024 + 4321, 5);
  writeWholeFile(from / "asset.bin", bytes);
  // Leaves the access time alone and sets the modification time, before the file is opened, so
  // that the old stamp travels with it.
  const timespec times[2] = {{0, UTIME_OMIT}, {kStamp, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (from / "asset.bin").c_str(), times, 0), 0);
  AssetFile::Ref source = AssetFile::New();
  ASSERT_TRUE(source->setPath(from.path().c_str(), "asset.bin"));
  Err err;
  uint32_t blockSize = 65536;
  ASSERT_TRUE(source->openExisting(err, blockSize, AssetFile::Open_ReadOnly));

  TransmitAssetInPieces transmitter;
  uint32_t pieceBytes = 1000000;
  ASSERT_TRUE(transmitter.initializeAsSender(err, source, pieceBytes));
  EXPECT_EQ(pieceBytes, 1048576u);
  PieceSender sender{&client};
  int remaining = -5;
  ASSERT_TRUE(transmitter.sendPieces(err, remaining, &PieceSender::send, &sender)) << err.getErrMsg();
  EXPECT_EQ(remaining, 0);

  // The receiver writes the blocks of each piece into its own copy, made
  // with the size and stamp the attachment carries.
  AssetFile::Ref copy = AssetFile::New();
  ASSERT_TRUE(copy->setPath(to.path().c_str(), "asset.bin"));
  std::vector<char> block(blockSize);
  int pieces = 0;
  int lastResult = 0;
  while (true) {
    ReceiveMessageOptions options;
    ASSERT_TRUE(server->receive(err, options)) << err.getErrMsg();
    if (!options.message) break;
    ++pieces;
    FileStatInfo stat;
    ASSERT_EQ(options.message->getAttachmentInfo(kFileAttachment, &stat, nullptr), AttachmentType_File);
    TransmittedFileAttachmentInfo info;
    // Taken before the message is destroyed; the Ref keeps the file usable for the block reads
    // below.
    AssetFile::Ref attached = options.message->getFileAttachment(err, kFileAttachment, &info);
    options.message->destroySelf();
    ASSERT_TRUE(attached) << err.getErrMsg();
    uint32_t copyBlockSize = blockSize;
    // The copy is created once, from the first piece; later pieces write into the same object,
    // where a second writeNew would be refused.
    if (pieces == 1) {
      ASSERT_TRUE(copy->writeNew(err, copyBlockSize, stat, AssetFile::Option_CreateNew));
    }
    for (uint32_t index = info.firstBlock; index < info.firstBlock + info.blockCount; ++index) {
      ASSERT_GT(attached->readBlock(index, block.data()), 0);
      lastResult = copy->writeBlock(index, block.data());
      ASSERT_GT(lastResult, 0);
    }
  }
  EXPECT_EQ(pieces, 4);
  // The result of the last write: 2 says that block 48 completed the copy, which then stands under
  // its final name.
  EXPECT_EQ(lastResult, 2);
  EXPECT_EQ(readWholeFile(to / "asset.bin"), bytes);
  struct stat st;
  ASSERT_EQ(::stat((to / "asset.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, kStamp);
}

}  // namespace
}  // namespace Morvo::Networking
