// Crafted archives: every broken structure gives its code, context and text,
// and lookups follow the archive's rules.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "payload_test_support.h"

using namespace PayloadTest;
using KUtils::ErrorCode;

namespace {

// Builds small archives with the packer, damages a field or cuts the end off, and checks how
// DecompressManager reports it or looks files up. The failure half is a table: a row names an
// archive builder, a change to its bytes, the parts to load and the expected error, and one
// parameterised test runs the rows. The lookup half uses a fixture whose manager lasts for a whole
// test, so a test can open, free and reload in steps. Changes are made to the bare archive before
// any prefix goes on, so patch offsets count from the archive's start, not the file's.
constexpr int64_t kPrefix = 10;  // bytes before the payload

// The file: a few bytes standing for the program, then the archive.
Packer::Bytes behindPrefix(const Packer::Bytes& archive) {
  // The filler makes file offsets and archive offsets differ by 10, so a reader that mixes the two
  // up lands in the wrong place and the test notices.
  Packer::Bytes file(size_t(kPrefix) + archive.size(), 'x');
  std::copy(archive.begin(), archive.end(), file.begin() + kPrefix);
  return file;
}

// One entry per section. The failure rows that patch the first entry count on no other file
// following it in that section.
Packer::Archive basicArchive() {
  Packer::Archive archive;
  archive.first.entries.push_back({"one", bytesOf("first file"), {}});
  archive.second.entries.push_back({"two", bytesOf("second file"), {}});
  return archive;
}

// Holds exactly one installation, which is why a count patched to 2 makes the reader ask for a
// record that is not there.
Packer::Archive withInstallation() {
  Packer::Archive archive = basicArchive();
  archive.installations.push_back({"Nested", "", basicArchive()});
  return archive;
}

// Patches the archive (offsets relative to its start).
void put32(Packer::Bytes& a, int64_t at, uint32_t v) { Payload::writeU32(a.data() + at, v); }
void put64(Packer::Bytes& a, int64_t at, int64_t v) { Payload::writeI64(a.data() + at, v); }

// Takes the offset from the archive's own header, so call it before a change that overwrites that
// field. The result can index the unprefixed bytes directly.
int64_t installationsAt(const Packer::Bytes& a) { return Payload::readI64(a.data() + Payload::kHeaderInstallationsOffset); }

struct FailureCase {
  const char* name;
  // A function rather than a finished archive, so the packer runs inside the test that uses the
  // row.
  std::function<Packer::Archive()> archive;
  std::function<void(Packer::Bytes&)> mutate;
  // Bits for the parts to load: 2 is the first section, 1 the second, 4 the installations. A row
  // loads just the part whose reading should fail, so an error from another part cannot hide it.
  int loadFlags;
  // Code of the outermost error. Failures are not all negative: a zero entry count gives 3.
  int code;
  const char* where;
  std::string message;  // with the archive at offset kPrefix
};

// The first section follows the payload header directly, so its first entry header starts here.
// The rows use the tag at 0 and the 64-bit stored length at 12 of that header; the stored data
// begins at 616.
const int64_t kFirstEntry = Payload::kPayloadHeaderSize;

// Two rows aim at the step from one entry to the next, which is 616 plus the stored length. A
// stored length of -616 makes it 616 - 616 = 0, so an unchecked reader would meet the same header
// for ever; 1 << 20 takes it far past the small blob. Both must stop at the entry at offset 0. The
// row negativeFirstLength damages the first section's length but loads the second, whose position
// depends on it, so the seek fails.
std::vector<FailureCase> failureCases() {
  // Packed the same way as inside the archive, so the expected texts hold the real blob length and
  // follow the packer when its output size changes.
  const int64_t firstLength = int64_t(Packer::buildSection(basicArchive().first).size());
  // headerCut keeps 71 archive bytes behind the 10 of the prefix, hence the 81 in its text.
  // noEndHeader overwrites the tag right behind the only entry's data; that value is not refused
  // with -2 as in unknownTag, so reading goes on and ends in -4. installationsBlobPastFile claims
  // a blob as long as the whole archive, which cannot fit because the blob starts well inside it.
  return {
      {"magic", basicArchive, [](Packer::Bytes& a) { a[4] ^= 1; }, 2, -3, "DecompressManager::init",
       "Binary header control values mismatch!"},
      {"headerCut", basicArchive, [](Packer::Bytes& a) { a.erase(a.begin() + 71, a.end()); }, 2, -4, "DecompressManager::init",
       "The supplied file offset 10 is bigger than the file size 81!"},
      {"countZero", basicArchive, [](Packer::Bytes& a) { put32(a, Payload::kHeaderFirstCount, 0); }, 2, 3,
       "DecompressHelpers::decompressBlob",
       "Invalid size specification for data blob reading (cs: " + std::to_string(firstLength) + ", cnt: 0)!"},
      {"noEndHeader", basicArchive,
       [](Packer::Bytes& a) { put32(a, kFirstEntry + 616 + Payload::readI64(a.data() + kFirstEntry + 12), 0x63280020); },
       2, -4, "DecompressHelpers::readCompressHeaders", ""},
      {"unknownTag", basicArchive, [](Packer::Bytes& a) { put32(a, kFirstEntry, 0x12345678); }, 2, -2,
       "DecompressHelpers::readCompressHeaders", "Encountered invalid compressed file version!"},
      {"negativeStored", basicArchive, [](Packer::Bytes& a) { put64(a, kFirstEntry + 12, -616); }, 2, -4,
       "DecompressHelpers::readCompressHeaders",
       "Buffer overflow (size: " + std::to_string(firstLength) + ", offset: 0)!"},
      {"storedPastBlob", basicArchive, [](Packer::Bytes& a) { put64(a, kFirstEntry + 12, 1 << 20); }, 2, -4,
       "DecompressHelpers::readCompressHeaders",
       "Buffer overflow (size: " + std::to_string(firstLength) + ", offset: 0)!"},
      {"sectionPastFile", basicArchive, [](Packer::Bytes& a) { put64(a, Payload::kHeaderSecondLength, 1ll << 40); }, 1,
       -3, "DecompressHelpers::decompressBlob", "Error in stream reading: -3"},
      {"negativeFirstLength", basicArchive, [](Packer::Bytes& a) { put32(a, Payload::kHeaderFirstLength, uint32_t(-200)); },
       1, -6, "DecompressManager::decompressBlob", "Failed to seek in compressed stream."},
      {"installationsPastFile", withInstallation,
       [](Packer::Bytes& a) { put64(a, Payload::kHeaderInstallationsOffset, int64_t(a.size())); }, 4, -4,
       "DecompressManager::init", ""},
      {"installationsCountNegative", withInstallation, [](Packer::Bytes& a) { put32(a, installationsAt(a), uint32_t(-1)); },
       4, -3, "DecompressManager::extractInstallations", "Invalid number of installations."},
      {"installationsHeaderCut", withInstallation, [](Packer::Bytes& a) { a.erase(a.begin() + installationsAt(a) + 20, a.end()); }, 4,
       -6, "DecompressManager::extractInstallations", "Failed to read in stream."},
      {"installationsBlobPastFile", withInstallation,
       [](Packer::Bytes& a) { put64(a, installationsAt(a) + 4, int64_t(a.size())); }, 4, -3,
       "DecompressManager::extractInstallations", "Error in stream reading: -3"},
      {"recordPastBlob", withInstallation, [](Packer::Bytes& a) { put32(a, installationsAt(a), 2); }, 4, -3,
       "DecompressManager::extractInstallations", "Unexpected end of data in installations blob"},
      {"recordDataPastBlob", withInstallation,
       [](Packer::Bytes& a) { put64(a, installationsAt(a) + 44 + Payload::kRecordDataLength, 1 << 30); }, 4, -3,
       "DecompressManager::extractInstallations", "Unexpected end of data in installations blob"},
      {"recordDataNegative", withInstallation,
       [](Packer::Bytes& a) { put64(a, installationsAt(a) + 44 + Payload::kRecordDataLength, -568); }, 4, -3,
       "DecompressManager::extractInstallations", "Unexpected end of data in installations blob"},
  };
}

class PayloadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PayloadFailure, ReportsItsCodeContextAndText) {
  const FailureCase& c = GetParam();
  Packer::Bytes archive = Packer::buildArchive(c.archive());
  c.mutate(archive);
  ScratchDir dir;
  ASSERT_TRUE(writeFile(dir.file("setup"), behindPrefix(archive)));
  DecompressManager manager;
  ErrorCode error;
  manager.init(error, dir.file("setup").c_str(), kPrefix, c.loadFlags);
  // ASSERT rather than EXPECT, because the checks below read the error's head.
  ASSERT_TRUE(error);
  EXPECT_EQ(error.getErrorCode(0), c.code) << error.toString().ptr();
  EXPECT_STREQ(error.head()->where, c.where);
  // A row without an expected text has its code and context checked alone.
  if (!c.message.empty()) {
    EXPECT_EQ(std::string(error.head()->message), c.message);
  }
}

// The row's name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Archives, PayloadFailure, ::testing::ValuesIn(failureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the name PayloadFailure, since the parameterised suite is registered as
// Archives/PayloadFailure.
TEST(PayloadFailure, ManagerWithoutArchiveOrWithMissingFile) {
  DecompressManager manager;
  ErrorCode error;
  // With no path and no file opened before, the manager has nothing to go on; the text shows
  // offset -1 although 0 is passed.
  manager.init(error, nullptr, 0, 2);
  EXPECT_EQ(error.getErrorCode(0), -1);
  EXPECT_STREQ(error.head()->message, "The decompression manager was not initialized properly! (offset: -1)");
  manager.init(error, "/nonexistent/setup", 0, 2);
  EXPECT_EQ(error.getErrorCode(0), -6);
  EXPECT_STREQ(error.head()->message, "Failed reading input file: /nonexistent/setup");
  // The cause of the failed read stays attached below the outer error.
  EXPECT_NE(error.head()->inner, nullptr);
}

// Members are built anew for each test, so a manager keeps its file across several calls within a
// test but never between tests.
class PayloadLookup : public ::testing::Test {
 protected:
  // Writes the archive behind a prefix and opens it with all parts; a new
  // file name makes the manager start over.
  void open(const Packer::Archive& archive, int flags = 7) { openBytes(Packer::buildArchive(archive), "setup", flags); }
  void openBytes(const Packer::Bytes& archive, const char* name = "setup", int flags = 7) {
    bytes = archive;
    // A failed ASSERT leaves just this helper; the calling test still runs on to its own checks.
    ASSERT_TRUE(writeFile(dir.file(name), behindPrefix(archive)));
    ErrorCode error;
    manager.init(error, dir.file(name).c_str(), kPrefix, flags);
    ASSERT_FALSE(error) << error.toString().ptr();
  }
  std::string extract(const char* alias, int* code = nullptr) {
    ErrorCode error;
    void* buffer = nullptr;
    uint64_t size = 0;
    manager.extractFile(error, alias, &size, &buffer, nullptr);
    if (code) *code = error.getErrorCode(0);
    std::string text = buffer ? std::string(static_cast<char*>(buffer), size) : "<none>";
    std::free(buffer);
    return text;
  }
  ScratchDir dir;
  DecompressManager manager;
  Packer::Bytes bytes;
};

TEST_F(PayloadLookup, FirstSectionWinsAndTheLaterOfTwoEntriesWins) {
  Packer::Archive archive;
  archive.first.entries = {{"a", bytesOf("first-a"), {}}};
  // "a" stands in both sections to show which is searched first, and "b" twice in one section to
  // show that the later entry replaces the earlier.
  archive.second.entries = {{"a", bytesOf("second-a"), {}}, {"b", bytesOf("old-b"), {}}, {"b", bytesOf("new-b"), {}}};
  open(archive);
  EXPECT_EQ(extract("a"), "first-a");
  EXPECT_EQ(extract("b"), "new-b");
  int code = 0;
  EXPECT_EQ(extract("B", &code), "<none>");  // case-sensitive
  EXPECT_EQ(code, -7);
  // An empty alias is refused as an argument with 3, not searched for and missed with -7.
  extract("", &code);
  EXPECT_EQ(code, 3);
}

TEST_F(PayloadLookup, DuplicateChainsAreFollowedAndCirclesEnd) {
  Packer::Archive archive;
  // The third field names another entry whose data is used. dup2 leads to dup1 and then to real,
  // while loopA and loopB lead to each other and would be followed for ever without a stop.
  archive.second.entries = {{"real", bytesOf("payload"), {}},
                            {"dup1", {}, "real"},
                            {"dup2", {}, "dup1"},
                            {"loopA", {}, "loopB"},
                            {"loopB", {}, "loopA"}};
  open(archive);
  EXPECT_EQ(extract("dup2"), "payload");
  int code = 0;
  EXPECT_EQ(extract("loopA", &code), "<none>");
  EXPECT_EQ(code, -7);
}

TEST_F(PayloadLookup, EmptyEntryKeepsTheCallersBufferAndLegacyHasNoFirstSection) {
  Packer::Archive archive;
  archive.first.entries = {{"empty", {}, {}}};
  archive.second.entries = {{"x", bytesOf("x"), {}}};
  open(archive);
  ErrorCode error;
  // Heap memory, because the later extraction into the same pointer frees what it holds.
  void* buffer = std::malloc(4);
  uint64_t size = 77;
  manager.extractFile(error, "empty", &size, &buffer, nullptr);
  EXPECT_EQ(error.getErrorCode(0), 2);
  EXPECT_STREQ(error.head()->message, "Decompressed file is empty. (size: 0)");
  EXPECT_NE(buffer, nullptr);
  // Size and buffer both stay as they were, so a caller must look at the code before using either.
  EXPECT_EQ(size, 77u);
  // An extraction into a pointer that holds a buffer frees that buffer.
  manager.extractFile(error, "x", &size, &buffer, nullptr);
  EXPECT_FALSE(error);
  std::free(buffer);

  DecompressManager legacy;
  Packer::Archive old;
  old.legacy = true;
  old.second.entries = {{"x", bytesOf("x"), {}}};
  Packer::Bytes file = Packer::buildArchive(old);
  ASSERT_TRUE(writeFile(dir.file("legacy"), file));
  // Loading the first section of a legacy archive is no error; it just yields no files.
  legacy.init(error, dir.file("legacy").c_str(), 0, FileManager::kLoadFirst);
  EXPECT_FALSE(error);
  EXPECT_FALSE(legacy.hasFile("x"));
  // A null path goes on with the file opened by the previous call, so the second section can be
  // added later.
  legacy.init(error, nullptr, 0, FileManager::kLoadSecond);
  EXPECT_TRUE(legacy.hasFile("x"));
}

TEST_F(PayloadLookup, UnderstatedSizeWithinTheSlackStillExtracts) {
  Packer::Archive archive;
  const Packer::Bytes data = compressibleBytes(3000);
  archive.first.entries = {{"f", data, {}}};
  Packer::Bytes built = Packer::buildArchive(archive);
  // Changes the declared size but not the data. 3000 - 1024 = 1976 declared plus 1024 slack gives
  // exactly the 3000 bytes needed; one less, 1975, leaves room for 2999.
  put64(built, kFirstEntry + Payload::kEntryUncompressedSize, 3000 - 1024);
  openBytes(built, "setup", 2);
  EXPECT_EQ(extract("f").size(), 3000u);
  // Understated by more than the slack the inflater runs out of room.
  put64(built, kFirstEntry + Payload::kEntryUncompressedSize, 3000 - 1025);
  openBytes(built, "setup2", 2);
  ErrorCode error;
  void* buffer = nullptr;
  uint64_t size = 0;
  manager.extractFile(error, "f", &size, &buffer, nullptr);
  EXPECT_EQ(error.getErrorCode(0), -1);
  EXPECT_STREQ(error.head()->message, "ZLib decompression error.");
  EXPECT_EQ(error.getErrorCode(1), -5);  // zlib's Z_BUF_ERROR
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(PayloadLookup, ImplausibleSizesAreRefusedBeforeAllocating) {
  Packer::Archive archive;
  archive.first.entries = {{"f", bytesOf("tiny"), {}}};
  Packer::Bytes built = Packer::buildArchive(archive);
  // Deflate cannot expand beyond about 1032:1, so even 100 stored bytes could give no more than
  // 103200. The declared size alone is enough to refuse the entry.
  put64(built, kFirstEntry + Payload::kEntryUncompressedSize, 2000000000);  // far beyond 1032:1
  openBytes(built, "setup", 2);
  int code = 0;
  extract("f", &code);
  EXPECT_EQ(code, -5);
}

TEST_F(PayloadLookup, FreeDataForgetsUntilLoadedAgainAndCountZeroInstallationsLoadNothing) {
  Packer::Archive archive = withInstallation();
  open(archive);
  EXPECT_TRUE(manager.hasFile("one"));
  EXPECT_TRUE(manager.hasInstallation("Nested"));
  manager.freeData();
  EXPECT_FALSE(manager.hasFile("one"));
  EXPECT_FALSE(manager.hasInstallation("Nested"));
  // The header survives freeData, which is why the init below can load the parts again without a
  // path.
  EXPECT_EQ(manager.state(), DecompressManager::kHeaderRead);
  ErrorCode error;
  manager.init(error, nullptr, 0, 7);
  ASSERT_FALSE(error);
  EXPECT_TRUE(manager.hasFile("two"));
  EXPECT_TRUE(manager.hasInstallation("Nested"));

  Packer::Bytes built = Packer::buildArchive(archive);
  // A count of zero is valid and loads nothing, unlike the negative count in the failure table.
  put32(built, installationsAt(built), 0);  // blob length stays non-zero
  ASSERT_TRUE(writeFile(dir.file("zero"), built));
  DecompressManager zero;
  zero.init(error, dir.file("zero").c_str(), 0, 7);
  EXPECT_FALSE(error);
  EXPECT_FALSE(zero.hasInstallation("Nested"));
}

}  // namespace
