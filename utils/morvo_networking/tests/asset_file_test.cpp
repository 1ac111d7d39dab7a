/*
 * Receives files block by block in any order and gives them their final name once the last block
 * is in. The tests set a path, open or create the file, write and read blocks, and then look at
 * the disk to see what was left there. A pool hands out one shared object per path and also keeps
 * ephemeral files and spill buffers, in memory or in a storage folder. Most checks use the
 * returned numbers: writeBlock gives 1 for a stored block and 2 for the one that completes the
 * file, readBlock the bytes read.
 */
#include "morvo_networking/asset_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "morvo_networking/err.h"
#include "morvo_networking_private/asset_file_impl.h"
#include "scratch_folder.h"

namespace Morvo::Networking {
namespace {

using testing::patternBytes;
using testing::readWholeFile;
using testing::ScratchFolder;
using testing::writeWholeFile;

// A fixed time in the past, so a file that merely kept the time of its writing would not match.
constexpr int64_t kStamp = 1600000000;

// Whole seconds. A missing file gives -1, which fails the comparison with a stamp instead of
// needing a check of its own.
int64_t modificationTime(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

// Sets the path and opens nothing. It expects the path to be accepted, so tests of refused paths
// build their object themselves.
AssetFile::Ref fileIn(const ScratchFolder& folder, const char* name) {
  AssetFile::Ref file = AssetFile::New();
  EXPECT_TRUE(file->setPath(folder.path().c_str(), name));
  return file;
}

// A request of 100 becomes 108: nine blocks hold 972 of 1000 bytes and the tenth the other 28.
// When the size divides evenly the last block is a full one, 16 for 32 bytes, and an empty file
// has no blocks but still reports a full last block size.
TEST(AssetFile, BlockGeometryRoundsAndCounts) {
  struct Case {
    uint32_t requested;
    uint64_t size;
    uint32_t blockSize, count, last;
  } cases[] = {
      {100, 1000, 108, 10, 28}, {3, 20, 8, 3, 4}, {16, 32, 16, 2, 16}, {64, 0, 64, 0, 64}, {64, 1, 64, 1, 1},
  };
  for (const Case& c : cases) {
    const auto geometry = computeBlockGeometry(c.requested, c.size);
    ASSERT_TRUE(geometry) << c.requested;
    EXPECT_EQ(geometry->blockSize, c.blockSize) << c.requested;
    EXPECT_EQ(geometry->blockCount, c.count) << c.requested;
    EXPECT_EQ(geometry->lastBlockSize, c.last) << c.requested;
  }
  // Block sizes or counts beyond 32 bits are refused instead of wrapping.
  EXPECT_FALSE(computeBlockGeometry(0xFFFFFFF9u, 10));
  // 2^40 bytes in blocks of 8 would need 2^37 blocks.
  EXPECT_FALSE(computeBlockGeometry(8, uint64_t{1} << 40));
}

// Backslashes count as separators, one leading separator is dropped and "." parts vanish. Refused
// are paths that climb above the base, two leading slashes, a colon after the first character, and
// a path with no name left.
TEST(AssetFile, SpecificPathsStayInsideTheBaseFolder) {
  const KUtils::CharString base("/data/cache");
  struct Case {
    const char* specific;
    const char* joined;  // null: refused
  } cases[] = {
      {"name", "/data/cache/name"},
      {"\\name", "/data/cache/name"},
      {"/name", "/data/cache/name"},
      {"sub\\dir/./file", "/data/cache/sub/dir/file"},
      {":1-2-3-4-00000000000000AB", "/data/cache/-2-3-4-00000000000000AB.tmp"},
      {"..\\..\\x", nullptr},
      {"a/../../x", nullptr},
      {"C:\\x", nullptr},
      {"//etc/x", nullptr},
      {"name:stream", nullptr},
      {":x/../../y", nullptr},
      {"/", nullptr},
  };
  for (const Case& c : cases) {
    // A refusal is a string whose pointer is null, and setPath further down has to agree with it
    // for each row.
    const KUtils::CharString joined = joinAssetPath(base, c.specific);
    if (c.joined)
      EXPECT_STREQ(joined.ptr(), c.joined) << c.specific;
    else
      EXPECT_EQ(joined.ptr(), nullptr) << c.specific;
    AssetFile::Ref file = AssetFile::New();
    EXPECT_EQ(bool(file->setPath(base, c.specific)), c.joined != nullptr) << c.specific;
  }
  AssetFile::Ref file = AssetFile::New();
  // 255 characters are the longest name accepted; one more is refused.
  EXPECT_TRUE(file->setPath(base, std::string(255, 'n').c_str()));
  EXPECT_FALSE(file->setPath(base, std::string(256, 'n').c_str()));
  EXPECT_FALSE(file->setPath(KUtils::CharString(), "name"));
  // An empty text counts as no path at all.
  EXPECT_FALSE(file->setPath(KUtils::CharString(""), "name"));
  EXPECT_FALSE(file->setPath(base, KUtils::CharString("")));
  // The refused calls in between left the earlier path in place.
  EXPECT_STREQ(file->getSpecificPath(), std::string(255, 'n').c_str());
  AssetFile::Ref unset = AssetFile::New();
  EXPECT_FALSE(unset->setSimplePath(KUtils::CharString("")));
  Err err;
  uint32_t blockSize = 16;
  // With no path accepted, opening fails on the argument before any file is looked for.
  EXPECT_FALSE(unset->openExisting(err, blockSize, 0));
  EXPECT_EQ(err.getCode(), ErrInvalidArgument);
}

TEST(AssetFile, ReceivesBlocksInAnyOrderAndFinishesUnderItsName) {
  ScratchFolder folder;
  const std::string source = patternBytes(1000);
  AssetFile::Ref file = fileIn(folder, "received.bin");
  Err err;
  uint32_t blockSize = 100;
  ASSERT_TRUE(file->writeNew(err, blockSize, FileStatInfo{1000, kStamp}, AssetFile::Option_CreateOrTruncate));
  // writeNew puts the size it really uses back into the argument. The offsets below count in steps
  // of 108, not 100.
  EXPECT_EQ(blockSize, 108u);
  EXPECT_EQ(file->getLastBlockSize(), 28u);
  // Written under a name of its own beside the final one.
  const std::string temporary = file->getCurrentAbsolutePath();
  // rfind with start 0 tests for a prefix: the name begins like the final one and goes on after a
  // dot.
  EXPECT_EQ(temporary.rfind(folder / "received.bin.", 0), 0u) << temporary;
  EXPECT_TRUE(temporary.ends_with(".in-progress.tmp")) << temporary;

  char block[108];
  EXPECT_EQ(file->readBlock(0, block), AssetFile::Block_NotReceived);
  // The blocks are 0 to 9, so 10 is the first index outside.
  EXPECT_EQ(file->writeBlock(10, source.data()), AssetFile::Block_BadIndex);
  // Block 0 comes twice and block 7 not at all. The repeat is accepted but must not count again,
  // or ten writes would complete the file with one block missing.
  const uint32_t order[] = {9, 0, 0, 5, 1, 2, 3, 4, 6, 8};
  for (uint32_t index : order) EXPECT_EQ(file->writeBlock(index, source.data() + index * 108), 1) << index;
  // Counts up to the first gap: blocks 0 to 6, although 8 and 9 are there as well.
  EXPECT_EQ(file->getNumPresentBlocksFromStart(false), 7u);
  // The last missing block returns 2, and by then the temporary file has already taken its final
  // name and the stamp.
  EXPECT_EQ(file->writeBlock(7, source.data() + 7 * 108), 2);

  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_EQ(readWholeFile(folder / "received.bin"), source);
  EXPECT_EQ(modificationTime(folder / "received.bin"), kStamp);
  // Reading goes on after completion. Block 9 starts at 9 * 108 = 972 and has 28 bytes.
  EXPECT_EQ(file->readBlock(9, block), 28);
  EXPECT_EQ(std::string(block, 28), source.substr(972));
  EXPECT_EQ(file->readBlock(3, block), 108);
  EXPECT_EQ(std::string(block, 108), source.substr(324, 108));
  // A complete file takes no more blocks, not even one it already has.
  EXPECT_EQ(file->writeBlock(0, source.data()), AssetFile::Block_NotOpen);
  EXPECT_TRUE(file->allDataBlocksDelivered());
}

TEST(AssetFile, ClosingAnUnfinishedFileDeletesItsTemporaryFile) {
  ScratchFolder folder;
  writeWholeFile(folder / "partial.bin", "old content");
  AssetFile::Ref file = fileIn(folder, "partial.bin");
  Err err;
  uint32_t blockSize = 16;
  // 40 bytes need three blocks of 16. Only one is written, so the transfer is still open when the
  // file is closed.
  ASSERT_TRUE(file->writeNew(err, blockSize, FileStatInfo{40, kStamp}, AssetFile::Option_CreateNew));
  const std::string temporary = file->getCurrentAbsolutePath();
  EXPECT_EQ(file->writeBlock(0, patternBytes(16).data()), 1);
  EXPECT_TRUE(std::filesystem::exists(temporary));
  file->close();
  EXPECT_FALSE(std::filesystem::exists(temporary));
  // The old file is replaced only by a transfer that completes.
  EXPECT_EQ(readWholeFile(folder / "partial.bin"), "old content");
  EXPECT_EQ(file->getBlockSize(), AssetFile::kNotOpen);
  // The closed object forgot where it was; it does not fall back to the
  // working folder.
  EXPECT_FALSE(file->writeNew(err, blockSize, FileStatInfo{40, kStamp}, AssetFile::Option_CreateNew));
  EXPECT_EQ(err.getCode(), ErrInvalidArgument);
}

TEST(AssetFile, WriteNewRefusesBadArgumentsAndSecondCalls) {
  ScratchFolder folder;
  // Shared by all rows: a refused call must leave the object unopened, since the valid writeNew
  // after the loop has to succeed on it.
  AssetFile::Ref file = fileIn(folder, "f.bin");
  struct Case {
    uint32_t blockSize;
    FileStatInfo stat;
    uint32_t option;
    int32_t code;
    // Null where the code alone is checked.
    const char* text;
  } cases[] = {
      {0, {10, kStamp}, 0, ErrInvalidArgument, nullptr},
      {16, {}, 0, ErrInvalidArgument, nullptr},
      {16, {10, kStamp}, 2, ErrInvalidArgument, nullptr},
      {16, {10, FileStatInfo::kUnknownStamp}, AssetFile::Option_OpenOrTruncateOnFileinfoMismatch, ErrInvalidArgument,
       "Option_OpenOrTruncateOnFileinfoMismatch requires a valid modification stamp"},
  };
  for (const Case& c : cases) {
    // New for each row, because an error already held would stay in it.
    Err err;
    uint32_t blockSize = c.blockSize;
    EXPECT_FALSE(file->writeNew(err, blockSize, c.stat, c.option));
    EXPECT_EQ(err.getCode(), c.code);
    if (c.text) {
      EXPECT_STREQ(err.getErrMsg(), c.text);
    }
  }
  Err err;
  uint32_t blockSize = 16;
  ASSERT_TRUE(file->writeNew(err, blockSize, FileStatInfo{10, kStamp}, 0));
  // The same arguments again are refused once the file is being received.
  EXPECT_FALSE(file->writeNew(err, blockSize, FileStatInfo{10, kStamp}, 0));
  EXPECT_STREQ(err.getErrMsg(), "writeNew() already called");
  EXPECT_EQ(err.getCode(), ErrWrongState);
}

TEST(AssetFile, MatchingCopyIsKeptInsteadOfReceived) {
  ScratchFolder folder;
  const std::string content = patternBytes(300);
  writeWholeFile(folder / "cached.bin", content);
  FileStatInfo stat;
  ASSERT_TRUE(stat.getFromFile((folder / "cached.bin").c_str()));
  // The real size is kept and the stamp replaced, then written to the file on disk, so that file
  // and request agree in both.
  stat.stamp = kStamp;
  ASSERT_TRUE(stat.updateFileModTime((folder / "cached.bin").c_str(), true));

  AssetFile::Ref same = fileIn(folder, "cached.bin");
  Err err;
  uint32_t blockSize = 64;
  ASSERT_TRUE(same->writeNew(err, blockSize, stat, AssetFile::Option_OpenOrTruncateOnFileinfoMismatch));
  // All five blocks are present without a single write, as the file on disk was opened for
  // reading. The last has 300 - 4 * 64 = 44 bytes.
  EXPECT_EQ(same->getNumPresentBlocksFromStart(false), 5u);
  EXPECT_FALSE(std::filesystem::exists(folder / "cached.bin.in-progress.tmp"));
  char block[64];
  EXPECT_EQ(same->readBlock(4, block), 44);
  // Asked again with the same size and stamp it stays as it is; with
  // another stamp it refuses to truncate an open file.
  EXPECT_TRUE(same->writeNew(err, blockSize, stat, AssetFile::Option_OpenOrTruncateOnFileinfoMismatch));
  EXPECT_FALSE(same->writeNew(err, blockSize, FileStatInfo{300, kStamp + 1},
                              AssetFile::Option_OpenOrTruncateOnFileinfoMismatch));
  EXPECT_STREQ(err.getErrMsg(), "cached.bin already open for reading and does not match requested stamp/size");

  // A second object for the same path, since the first one is open and refuses another stamp. Five
  // seconds of difference are enough to start over with no block present.
  AssetFile::Ref other = fileIn(folder, "cached.bin");
  Err err2;
  ASSERT_TRUE(other->writeNew(err2, blockSize, FileStatInfo{300, kStamp + 5},
                              AssetFile::Option_OpenOrTruncateOnFileinfoMismatch));
  EXPECT_EQ(other->getNumPresentBlocksFromStart(false), 0u);
  EXPECT_TRUE(std::string(other->getCurrentAbsolutePath()).ends_with(".in-progress.tmp"));
  EXPECT_TRUE(std::filesystem::exists(other->getCurrentAbsolutePath()));
}

TEST(AssetFile, OpenExistingChecksTheModeOfAnOpenFile) {
  ScratchFolder folder;
  writeWholeFile(folder / "a.bin", patternBytes(50));
  AssetFile::Ref file = fileIn(folder, "a.bin");
  EXPECT_EQ(file->getBlockSize(), AssetFile::kNotOpen);
  Err err;
  uint32_t blockSize = 16;
  ASSERT_TRUE(file->openExisting(err, blockSize, AssetFile::Open_ReadOnly));
  EXPECT_EQ(file->getBlockSize(), 16u);
  // 50 bytes are three blocks of 16 and one of 2.
  EXPECT_EQ(file->getLastBlockSize(), 2u);
  uint32_t again = 99;
  // The file is already open, so the requested 99 is ignored and the size in use comes back.
  EXPECT_TRUE(file->openExisting(err, again, AssetFile::Open_ReadOnly));
  EXPECT_EQ(again, 16u);
  // Open_AnyReadMode accepts a file that is open in the other mode. Without it a read-write
  // request on a read-only file is an error.
  EXPECT_TRUE(file->openExisting(err, again, AssetFile::Open_ReadWrite | AssetFile::Open_AnyReadMode));
  EXPECT_FALSE(file->openExisting(err, again, AssetFile::Open_ReadWrite));
  EXPECT_EQ(err.getCode(), ErrWrongState);

  AssetFile::Ref missing = fileIn(folder, "missing.bin");
  Err err2;
  EXPECT_FALSE(missing->openExisting(err2, blockSize, 0));
  EXPECT_EQ(err2.getCode(), ErrFile);
  // Only the beginning is compared; what follows the path is left open.
  EXPECT_EQ(std::string(err2.getErrMsg()).rfind("Failed to open " + (folder / "missing.bin"), 0), 0u);
}

TEST(AssetFile, ReadWriteFileGrowsWithItsBlocks) {
  ScratchFolder folder;
  writeWholeFile(folder / "rw.bin", std::string(20, 'a'));
  AssetFile::Ref file = fileIn(folder, "rw.bin");
  Err err;
  uint32_t blockSize = 8;
  ASSERT_TRUE(file->openExisting(err, blockSize, AssetFile::Open_ReadWrite));
  // Block 2 is the short last one, 20 - 16 = 4 bytes, so four characters are enough. The file
  // stays 20 bytes long and block 1 keeps its old content.
  EXPECT_EQ(file->writeBlock(2, "zzzz"), 1);
  EXPECT_EQ(file->writeBlock(0, "bbbbbbbb"), 1);
  file->close();
  EXPECT_EQ(readWholeFile(folder / "rw.bin"), "bbbbbbbbaaaaaaaazzzz");
}

TEST(FileHandleRAII, AutoDeletePathGoesWithTheHandle) {
  ScratchFolder folder;
  const std::string path = folder / "h.bin";
  FileHandleRAII handle;
  Err err;
  ASSERT_TRUE(handle.create(err, true, path.c_str()));
  // With the flag set, creating a file that already exists fails, even through another handle.
  EXPECT_FALSE(FileHandleRAII().create(err, true, path.c_str()));
  EXPECT_EQ(err.getCode(), ErrFile);
  EXPECT_TRUE(handle.write("hello", 5));
  uint64_t length = 0;
  EXPECT_TRUE(handle.getFileLength(&length));
  EXPECT_EQ(length, 5u);
  EXPECT_TRUE(handle.truncateAt(2));
  handle.setAutoDeleteOnClose(path.c_str());
  FileHandleRAII taker;
  // Moves the open file together with the path to delete. Closing the emptied handle must
  // therefore leave the file alone, and closing the taker removes it.
  taker.moveAssign(&handle);
  EXPECT_FALSE(handle.isOpen());
  handle.close();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(readWholeFile(path), "he");
  taker.close();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FileHandleRAII, CreateNeverFollowsASymbolicLink) {
  ScratchFolder folder;
  writeWholeFile(folder / "victim", "keep");
  std::filesystem::create_symlink(folder / "victim", folder / "link");
  FileHandleRAII handle;
  Err err;
  // The flag that insists on a new file is off here, so the refusal comes from the link itself,
  // and its target keeps its content.
  EXPECT_FALSE(handle.create(err, false, (folder / "link").c_str()));
  EXPECT_EQ(readWholeFile(folder / "victim"), "keep");
}

TEST(AssetFilePool, OneObjectPerPathKeepsItsFirstTag) {
  ScratchFolder folder;
  AssetFilePool pool;
  // The tags are told apart by address; the values are not used.
  int tagA = 0, tagB = 0;
  const KUtils::CharString base(folder.path().c_str());
  AssetFile::Ref first = pool.newAssetFile(base, "x.bin", &tagA);
  // Both spellings join to the same path, so the pool returns the object it already has and
  // ignores the new tag.
  AssetFile::Ref second = pool.newAssetFile(base, "\\x.bin", &tagB);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());
  // Just the two Refs held here; the pool's own entry is not counted as a reference.
  EXPECT_EQ(first->debugGetCurrentRefCount(), 2);
  EXPECT_EQ(AssetFilePool::getPoolTag(second), &tagA);
  EXPECT_EQ(AssetFilePool::getPoolTag(AssetFile::Ref()), nullptr);
  AssetFile::Ref other = pool.newAssetFile(base, "y.bin", &tagB);
  EXPECT_FALSE(pool.newAssetFile(base, "..\\escape.bin", nullptr));
  EXPECT_FALSE(pool.newAssetFile(base, "", nullptr));

  KUtils::Table<AssetFile::Ref, 100> withB, all;
  pool.listOwnedObjects(&tagB, withB);
  ASSERT_EQ(withB.count(), 1);
  EXPECT_EQ(withB[0].get(), other.get());
  // A null tag lists all files. The tables hold references of their own, which is why they are
  // emptied before the file can go away.
  pool.listOwnedObjects(nullptr, all);
  EXPECT_EQ(all.count(), 2);

  // The last reference removes the file from the pool: a new object follows.
  all = {};
  withB = {};
  first.reset();
  second.reset();
  AssetFile::Ref renewed = pool.newAssetFile(base, "x.bin", &tagB);
  EXPECT_EQ(renewed->debugGetCurrentRefCount(), 1);
  // The new object takes its tag from this call; the first tag went with the old object.
  EXPECT_EQ(AssetFilePool::getPoolTag(renewed), &tagB);
}

TEST(AssetFilePool, StorageFolderIsSetOnceAndRemovedWhenCreated) {
  ScratchFolder folder;
  // None of the three levels exists, so the pool has to create them on the way.
  const std::string storage = folder / "made/by/pool";
  {
    AssetFilePool pool;
    Err err;
    EXPECT_FALSE(pool.setEphemeralStorageDirectory(err, ""));
    EXPECT_EQ(err.getCode(), ErrInvalidArgument);
    Err err2;
    ASSERT_TRUE(pool.setEphemeralStorageDirectory(err2, storage.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(storage));
    EXPECT_EQ(std::filesystem::status(storage).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The folder can be set once per pool, even if the second one would be usable.
    EXPECT_FALSE(pool.setEphemeralStorageDirectory(err2, folder.path().c_str()));
    EXPECT_EQ(err2.getCode(), ErrAlreadyDone);
  }
  EXPECT_FALSE(std::filesystem::exists(storage));
  {
    AssetFilePool pool;
    Err err;
    // This folder was there before the pool, so destroying the pool must not remove it.
    ASSERT_TRUE(pool.setEphemeralStorageDirectory(err, folder.path().c_str()));
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
}

TEST(AssetFilePool, EphemeralFilesAreSharedByNameAndCompleteInMemory) {
  ScratchFolder folder;
  AssetFilePool pool;
  Err err;
  ASSERT_TRUE(pool.setEphemeralStorageDirectory(err, folder.path().c_str()));
  uint32_t blockSize = 16;
  // Starts as true so that the false expected for a new file must really be written.
  mgbool existed = true;
  // An ephemeral name has to begin with a colon; this one does not.
  EXPECT_FALSE(pool.openEphemeralAssetFile(err, blockSize, 40, "plain", 0, &existed, nullptr));
  EXPECT_EQ(err.getCode(), ErrInvalidArgument);

  Err err2;
  AssetFile::Ref file = pool.openEphemeralAssetFile(err2, blockSize, 40, ":1-2-3-4-0000000000000001", 0, &existed, nullptr);
  ASSERT_TRUE(file);
  EXPECT_FALSE(existed);
  uint32_t again = 99;
  // The same name gives the same object, and the block size in use replaces the 99.
  AssetFile::Ref same = pool.openEphemeralAssetFile(err2, again, 40, ":1-2-3-4-0000000000000001", 0, &existed, nullptr);
  EXPECT_EQ(same.get(), file.get());
  EXPECT_TRUE(existed);
  EXPECT_EQ(again, 16u);

  const std::string data = patternBytes(40);
  EXPECT_EQ(file->writeBlock(2, data.data() + 32), 1);
  EXPECT_EQ(file->writeBlock(0, data.data()), 1);
  // The third write completes 16 + 16 + 8 bytes. The data stays readable afterwards although the
  // storage folder is still empty.
  EXPECT_EQ(file->writeBlock(1, data.data() + 16), 2);
  char block[16];
  EXPECT_EQ(file->readBlock(2, block), 8);
  EXPECT_EQ(std::string(block, 8), data.substr(32));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(AssetFilePool, InMemoryEphemeralFilesGrowAsBlocksArrive) {
  ScratchFolder folder;
  AssetFilePool pool;
  Err err;
  ASSERT_TRUE(pool.setEphemeralStorageDirectory(err, folder.path().c_str()));
  uint32_t blockSize = 4096;
  // The size is only announced: nothing of it is held before blocks come.
  constexpr uint64_t kAnnounced = uint64_t{64} << 20;
  AssetFile::Ref file =
      pool.openEphemeralAssetFile(err, blockSize, kAnnounced, ":1-2-3-4-000000000000000a", 0, nullptr, nullptr);
  ASSERT_TRUE(file) << err.getErrMsg();
  const std::string data = patternBytes(2 * 4096);
  EXPECT_EQ(file->writeBlock(0, data.data()), 1);
  EXPECT_EQ(AssetFileImpl::of(file.get())->m_memory.getLength(), 4096u);
  EXPECT_EQ(file->writeBlock(2, data.data() + 4096), 1);
  // Block 2 ends at 3 * 4096, so the memory grows over block 1 as well, which has not arrived.
  EXPECT_EQ(AssetFileImpl::of(file.get())->m_memory.getLength(), 3u * 4096);
  char block[4096];
  ASSERT_EQ(file->readBlock(2, block), 4096);
  EXPECT_EQ(std::string(block, 4096), data.substr(4096));
}

TEST(AssetFile, PathsDoNotLeadThroughALinkInsideTheBase) {
  // The links stand inside the base and lead to the other folder, so the path text alone looks
  // harmless and the refusal must come from looking at the disk.
  ScratchFolder base, outside;
  writeWholeFile(outside / "secret.bin", "outside");
  std::filesystem::create_directory_symlink(outside.path(), base / "inside");
  std::filesystem::create_symlink(outside / "secret.bin", base / "direct.bin");
  for (const char* specific : {"inside/secret.bin", "direct.bin"}) {
    SCOPED_TRACE(specific);
    AssetFile::Ref file = fileIn(base, specific);
    Err err;
    uint32_t blockSize = 16;
    EXPECT_FALSE(file->openExisting(err, blockSize, 0));
    EXPECT_EQ(err.getErrMsg(), std::string(specific) + " leads through a symbolic link");
  }
  AssetFile::Ref file = fileIn(base, "inside/new.bin");
  Err err;
  uint32_t blockSize = 16;
  EXPECT_FALSE(file->writeNew(err, blockSize, FileStatInfo{16, kStamp}, AssetFile::Option_CreateOrTruncate));
  // Only the file put there at the start: the refused writeNew left no temporary file behind the
  // link.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.path()), {}), 1);
}

TEST(AssetFile, TwoTransfersToOnePathDoNotShareATemporaryFile) {
  ScratchFolder folder;
  AssetFile::Ref first = fileIn(folder, "twice.bin");
  AssetFile::Ref second = fileIn(folder, "twice.bin");
  Err err;
  uint32_t blockSize = 16;
  ASSERT_TRUE(first->writeNew(err, blockSize, FileStatInfo{16, kStamp}, AssetFile::Option_CreateOrTruncate));
  ASSERT_TRUE(second->writeNew(err, blockSize, FileStatInfo{16, kStamp}, AssetFile::Option_CreateOrTruncate));
  EXPECT_STRNE(first->getCurrentAbsolutePath(), second->getCurrentAbsolutePath());
  const std::string a(16, 'a'), b(16, 'b');
  // One block is the whole file, so each write completes a transfer. The second one finishes
  // first, which shows that the order of finishing decides and not that of starting.
  EXPECT_EQ(second->writeBlock(0, b.data()), 2);
  EXPECT_EQ(first->writeBlock(0, a.data()), 2);
  // Each transfer completed whole; the later one holds the path.
  EXPECT_EQ(readWholeFile(folder / "twice.bin"), a);
}

TEST(AssetFile, OnlyWrittenBlocksCountAsDelivered) {
  ScratchFolder folder;
  AssetFile::Ref file = AssetFile::New();
  ASSERT_TRUE(file->setPath(folder.path().c_str(), "delivered.bin"));
  Err err;
  uint32_t blockSize = 16;
  ASSERT_TRUE(file->writeNew(err, blockSize, FileStatInfo{64, FileStatInfo::kUnknownStamp}, 0)) << err.getErrMsg();
  AssetFileImpl* impl = AssetFileImpl::of(file.get());
  // From here on a block has to be marked in addition to being written.
  impl->trackDeliveredBlocks();
  const std::string data = patternBytes(64);
  EXPECT_EQ(file->writeBlock(0, data.data()), 1);
  EXPECT_EQ(file->writeBlock(2, data.data() + 32), 1);
  // A message claimed all four blocks; two were written.
  impl->markBlocksDelivered(0, 4);
  ASSERT_TRUE(impl->m_delivered);
  EXPECT_EQ(*impl->m_delivered, (std::vector<bool>{true, false, true, false}));
  // True counts delivered blocks instead of present ones; block 1 is the gap, so the count stops
  // at 1.
  EXPECT_EQ(file->getNumPresentBlocksFromStart(true), 1u);
  EXPECT_FALSE(file->allDataBlocksDelivered());
  EXPECT_EQ(file->writeBlock(1, data.data() + 16), 1);
  EXPECT_EQ(file->writeBlock(3, data.data() + 48), 2);
  // Needed again: the earlier call passed over blocks 1 and 3, and writing them later does not
  // mark them.
  impl->markBlocksDelivered(0, 4);
  EXPECT_TRUE(file->allDataBlocksDelivered());
}

TEST(AssetFilePool, LargeEphemeralFileSpillsToAPrivateFile) {
  AssetFilePool pool;
  // Called in place of setting a storage folder; the pool then uses a private one that only the
  // owner may enter.
  pool.enableEphemeralAndSpillBufferSupport(1);
  Err err;
  uint32_t blockSize = 512;
  AssetFile::Ref file = pool.openEphemeralAssetFile(err, blockSize, 4096, ":1-2-3-4-0000000000000009", 2, nullptr, nullptr);
  ASSERT_TRUE(file) << err.getErrMsg();
  const std::string spilled = file->getCurrentAbsolutePath();
  // The file is on disk before any block has been written, as the announced 4096 bytes decide and
  // not the data received.
  EXPECT_TRUE(std::filesystem::exists(spilled));
  const std::filesystem::path privateFolder = std::filesystem::path(spilled).parent_path();
  EXPECT_EQ(std::filesystem::status(privateFolder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  const std::string data = patternBytes(4096);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(file->writeBlock(i, data.data() + i * 512), i == 7 ? 2 : 1);
  EXPECT_EQ(readWholeFile(spilled), data);
  // An ephemeral file is removed with its last reference even when it is complete.
  file.reset();
  EXPECT_FALSE(std::filesystem::exists(spilled));
}

TEST(SpillBuffer, LimitDecidesWhenTheBytesMoveToAFile) {
  ScratchFolder folder;
  AssetFilePool pool;
  Err err;
  SpillBuffer refused;
  // The pool has neither a storage folder nor ephemeral support yet, so it cannot prepare a buffer
  // that may have to spill.
  EXPECT_FALSE(pool.initializeSpillBuffer(err, refused, 1));
  EXPECT_EQ(err.getCode(), ErrNotInitialized);

  Err err2;
  ASSERT_TRUE(pool.setEphemeralStorageDirectory(err2, folder.path().c_str()));
  pool.enableEphemeralAndSpillBufferSupport(7);
  SpillBuffer one;
  ASSERT_TRUE(pool.initializeSpillBuffer(err2, one, 1));
  const std::string bytes = patternBytes(1024);
  // A limit of 1 stands for 1024 bytes. With 1023 the data is still in memory and the folder
  // empty; the next byte moves all of it to a file.
  ASSERT_TRUE(one.append(bytes.data(), 1023));
  EXPECT_EQ(one.getLength(), 1023u);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  Buffer last;
  last.append(bytes.data() + 1023, 1);
  // appendBuf takes the bytes out of its argument, which is empty afterwards.
  ASSERT_TRUE(one.appendBuf(last));
  EXPECT_TRUE(last.isEmpty());
  EXPECT_EQ(one.getLength(), 1024u);
  std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(folder.path()), {});
  ASSERT_EQ(files.size(), 1u);
  // The file is named after the buffer's ephemeral name, counter 1.
  EXPECT_EQ(files[0].filename().string().substr(files[0].filename().string().size() - 21), "-0000000000000001.tmp");
  EXPECT_EQ(readWholeFile(files[0]), bytes);
  one.freeBuffer();
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  SpillBuffer never, atOnce;
  // A limit of 0 keeps the data in memory at any size, here 2048 bytes, while -1 goes to a file
  // with the first byte. An append of zero bytes does not create that file yet.
  ASSERT_TRUE(pool.initializeSpillBuffer(err2, never, 0));
  ASSERT_TRUE(pool.initializeSpillBuffer(err2, atOnce, -1));
  ASSERT_TRUE(never.append(bytes.data(), 1024));
  ASSERT_TRUE(never.append(bytes.data(), 1024));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  EXPECT_TRUE(atOnce.append(bytes.data(), 0));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  ASSERT_TRUE(atOnce.append(bytes.data(), 1));
  EXPECT_FALSE(std::filesystem::is_empty(folder.path()));
  EXPECT_EQ(never.getLength(), 2048u);
  EXPECT_EQ(atOnce.getLength(), 1u);

  // A buffer no pool prepared has nowhere to spill.
  SpillBuffer bare;
  EXPECT_FALSE(bare.append(bytes.data(), 1));
  EXPECT_EQ(SpillBuffer().getLength(), 0u);
}

// The addresses are made-up numbers, so generate must not follow them. The first value is the same
// for all callers in the process, and the low half of the second carries the caller's number cut
// to 15 bits: 0x12345 gives 0x2345.
TEST(ServiceProcessUniqueID, ValuesComeFromProcessCallerAndObject) {
  ServiceProcessUniqueID a, b, c;
  a.generate(reinterpret_cast<const void*>(0x10000), 0x12345);
  b.generate(reinterpret_cast<const void*>(0x10000 + 131072), 5);
  c.generate(reinterpret_cast<const void*>(0x10008), 5);
  EXPECT_EQ(a.values[0], b.values[0]);
  EXPECT_EQ(a.values[1] & 0xFFFF, 0x12345u & 0x7FFF);
  EXPECT_EQ(a.values[1] & 0xFFFF0000u, b.values[1] & 0xFFFF0000u);
  // The address counts in steps of 8, so c is one higher than a. The 131072 bytes between a and b
  // are 16384 steps, after which the value repeats.
  EXPECT_EQ(a.values[2], b.values[2]);
  EXPECT_EQ(c.values[2], a.values[2] + 1);
  // The low 22 bits of the process id.
  EXPECT_EQ(a.values[3], static_cast<uint32_t>(::getpid()) & 0x3FFFFF);
}

TEST(AssetFileConcurrency, ReaderFollowsAWriterOnAnotherThread) {
  ScratchFolder folder;
  AssetFilePool pool;
  // Set on the pool before the file is requested, and before a second thread uses it.
  pool.enableThreadSafety();
  AssetFile::Ref file = pool.newAssetFile(folder.path().c_str(), "shared.bin", nullptr);
  Err err;
  uint32_t blockSize = 64;
  constexpr uint32_t kBlocks = 200;
  // A multiple of the block size, so the last block is full and each read returns 64.
  const std::string data = patternBytes(kBlocks * 64);
  ASSERT_TRUE(file->writeNew(err, blockSize, FileStatInfo{data.size(), kStamp}, 0));
  std::thread writer([&] {
    for (uint32_t i = 0; i < kBlocks; ++i) file->writeBlock(i, data.data() + i * 64);
  });
  uint32_t seen = 0;
  char block[64];
  while (seen < kBlocks) {
    // The count may only rise, and each block below it must be readable at once. The last write
    // also moves the file to its final name while this loop may still be reading.
    const uint32_t present = file->getNumPresentBlocksFromStart(false);
    EXPECT_GE(present, seen);
    for (; seen < present; ++seen) {
      ASSERT_EQ(file->readBlock(seen, block), 64);
      ASSERT_EQ(std::string(block, 64), data.substr(seen * 64, 64));
    }
  }
  writer.join();
  EXPECT_EQ(readWholeFile(folder / "shared.bin"), data);
}

// Each Ref is dropped at the end of its round, so the count keeps falling to zero while other
// threads ask for the same path. The pool must then give out a live object or a new one.
TEST(AssetFileConcurrency, PoolNeverHandsOutADyingFile) {
  ScratchFolder folder;
  AssetFilePool pool;
  pool.enableThreadSafety();
  const KUtils::CharString base(folder.path().c_str());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        AssetFile::Ref file = pool.newAssetFile(base, "contended.bin", nullptr);
        ASSERT_TRUE(file);
        EXPECT_GE(file->debugGetCurrentRefCount(), 1);
      }
    });
  for (std::thread& thread : threads) thread.join();
  KUtils::Table<AssetFile::Ref, 100> left;
  pool.listOwnedObjects(nullptr, left);
  // With the threads joined no reference is left, so the pool must have no entry for the path
  // either.
  EXPECT_EQ(left.count(), 0);
}

}  // namespace
}  // namespace Morvo::Networking
