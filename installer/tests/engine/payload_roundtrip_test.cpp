// Archives built by the packer in every layout read back through the
// decompression manager byte for byte, with their digests and trailers.

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "payload/checksum_trailer.h"
#include "payload_test_support.h"
#include "test_paths.h"

using namespace PayloadTest;
using KUtils::ErrorCode;

namespace {

// Packs one set of files in several archive layouts, wraps the archive into an installer and reads
// it back, comparing content, size and digest with the packer's input. makeArchive turns a Layout
// into an archive, openArchive loads it in two steps, and expectFile checks one file against its
// source entry. Nested archives are opened by a second manager on the same installer file at an
// inner offset. Two further tests compare plain with solid sections and read an archive stored on
// disk.
struct Layout {
  const char* name;
  bool legacy;
  int stripes;  // 0 plain
  // Adds two installations with archives of their own to the outer archive.
  bool nested;
};

// Sizes at the edges of the entry header, the zlib slack and large files,
// random and compressible; aliases with both separators.
std::vector<Packer::Entry> fileSet() {
  std::vector<Packer::Entry> files;
  // Neighbouring sizes such as 615 and 616 or 1023 and 1024 put one file on either side of a
  // limit.
  const size_t sizes[] = {0, 1, 615, 616, 1023, 1024, 65536};
  uint32_t seed = 1;
  for (size_t size : sizes) {
    // A new seed per file keeps the random contents different, so a mix-up between two files
    // shows.
    files.push_back({"random/" + std::to_string(size), randomBytes(size, seed++), {}});
    files.push_back({"text\\" + std::to_string(size), compressibleBytes(size), {}});
  }
  files.push_back({"big/random", randomBytes(300000, 99), {}});
  files.push_back({"big/text", compressibleBytes(1 << 20), {}});
  return files;
}

Packer::Archive makeArchive(const Layout& layout, const std::vector<Packer::Entry>& files) {
  Packer::Archive archive;
  archive.legacy = layout.legacy;
  // fileSet alternates random and compressible files, so the even and odd split puts the random
  // ones into the first section and the compressible ones into the second. A legacy archive takes
  // them all in the second.
  for (size_t i = 0; i < files.size(); ++i)
    ((layout.legacy || i % 2) ? archive.second : archive.first).entries.push_back(files[i]);
  archive.first.stripes = archive.second.stripes = layout.stripes;
  if (layout.nested) {
    Packer::Installation inner{"Embedded", "sub/dir", {}};
    inner.archive.first.entries.push_back({"inner.txt", bytesOf("nested first"), {}});
    inner.archive.second.entries.push_back({"inner.bin", randomBytes(5000, 42), {}});
    // The inner archive mixes a plain first section with a solid second one, whatever the outer
    // layout is.
    inner.archive.second.stripes = 3;
    archive.installations.push_back(inner);
    // A second installation, so finding "Embedded" has to go by name.
    archive.installations.push_back({"Other", "", {}});
    archive.installations.back().archive.second.entries.push_back({"x", bytesOf("x"), {}});
  }
  return archive;
}

// Opens as the engine does: the first section at start, the rest later.
void openArchive(DecompressManager& manager, const std::string& path, int64_t offset) {
  ErrorCode error;
  manager.init(error, path.c_str(), offset, FileManager::kLoadFirst);
  ASSERT_FALSE(error) << error.toString().ptr();
  // The null path continues with the file opened above, so this call must come second.
  manager.init(error, nullptr, 0, FileManager::kLoadSecond | FileManager::kLoadInstallations);
  ASSERT_FALSE(error) << error.toString().ptr();
}

// The entry passed in is the truth for content, size and digest. For an alias that shares another
// file's content, pass that content as its data.
void expectFile(DecompressManager& manager, const Packer::Entry& file) {
  SCOPED_TRACE(file.alias);
  ErrorCode error;
  void* buffer = nullptr;
  uint64_t size = 0;
  uint8_t digest[16];
  manager.extractFileWithDigest(error, file.alias.c_str(), &size, &buffer, digest);
  uint8_t expected[16];
  md5Buffer(file.data.data(), int64_t(file.data.size()), expected);
  if (file.data.empty()) {
    // Digest and size are not compared in this branch, because an empty file is reported through
    // the error.
    EXPECT_EQ(error.getErrorCode(0), 2);  // an empty file has its own code
    EXPECT_EQ(buffer, nullptr);
  } else {
    ASSERT_FALSE(error) << error.toString().ptr();
    ASSERT_EQ(size, file.data.size());
    EXPECT_EQ(std::memcmp(buffer, file.data.data(), size), 0);
    // The terminator lies beyond the reported size, so callers can treat text as a C string while
    // size still counts the data alone.
    EXPECT_EQ(static_cast<uint8_t*>(buffer)[size], 0);  // a NUL follows the data
    EXPECT_EQ(std::memcmp(digest, expected, 16), 0);
  }
  std::free(buffer);
  FileInfo info;
  // The header must be readable for an empty file too, and this call has to clear the error left
  // by its extraction.
  manager.getFileInfo(error, &info, file.alias.c_str());
  ASSERT_FALSE(error);
  EXPECT_EQ(info.header.uncompressedSize(), int64_t(file.data.size()));
  EXPECT_EQ(std::memcmp(info.header.digest(), expected, 16), 0);
}

class PayloadRoundTrip : public ::testing::TestWithParam<Layout> {};

TEST_P(PayloadRoundTrip, EveryFileReadsBackWithItsDigest) {
  const Layout layout = GetParam();
  const std::vector<Packer::Entry> files = fileSet();
  ScratchDir dir;
  for (Packer::Trailer trailer : {Packer::Trailer::Md5Sum, Packer::Trailer::V2, Packer::Trailer::V3}) {
    Packer::Installer installer;
    // The 3000 extra random bytes must disturb neither the checksum nor the reading.
    ASSERT_TRUE(Packer::buildInstaller(fakeImage(), makeArchive(layout, files), trailer, randomBytes(3000, 5), installer));
    const std::string path = dir.file("setup");
    ASSERT_TRUE(writeFile(path, installer.bytes));
    EXPECT_TRUE(checkInstallerChecksum(path.c_str(), installer.payloadOffset));

    // A fresh manager per trailer, because the path stays the same while the file behind it is
    // rewritten.
    DecompressManager manager;
    openArchive(manager, path, installer.payloadOffset);
    for (const Packer::Entry& file : files) expectFile(manager, file);
    EXPECT_FALSE(manager.hasFile("missing"));

    if (layout.nested) {
      ASSERT_TRUE(manager.hasInstallation("Embedded"));
      ErrorCode error;
      int64_t length = 0;
      // Not freed here, unlike the buffers from extractFile.
      const void* data = nullptr;
      Payload::InstallationRecord record;
      manager.extractInstallationFile(error, "Embedded", &length, &data, &record);
      ASSERT_FALSE(error);
      EXPECT_EQ(record.relativePath(), "sub/dir");
      // Adds up offsets with different bases: the payload counts from the file's start, the
      // installations from the payload's, and the data from the end of the installations header.
      // With a payload at 1000, installations at 5000, a header of 44 and data at 600, the nested
      // archive starts at 6644.
      const int64_t nestedOffset = installer.payloadOffset + manager.getHeader().installationsOffset() +
                                   Payload::kInstallationsHeaderSize + record.dataOffset;
      // Ensures that the magic read below stays within the data.
      ASSERT_GT(length, Payload::kPayloadHeaderSize);
      EXPECT_EQ(Payload::readU32(static_cast<const uint8_t*>(data)), Payload::kMagic1);
      DecompressManager nested;
      openArchive(nested, path, nestedOffset);
      expectFile(nested, {"inner.txt", bytesOf("nested first"), {}});
      expectFile(nested, {"inner.bin", randomBytes(5000, 42), {}});
      // The nested manager must not see files of the archive around it.
      EXPECT_FALSE(nested.hasFile("random/1"));
    }
  }
}

// 256 is the highest stripe count the solid decoder accepts, and 1 the lowest.
INSTANTIATE_TEST_SUITE_P(Layouts, PayloadRoundTrip,
                         ::testing::Values(Layout{"plain", false, 0, false}, Layout{"solid1", false, 1, false},
                                           Layout{"solid2", false, 2, false}, Layout{"solid7", false, 7, false},
                                           Layout{"solid256", false, 256, false}, Layout{"legacy", true, 0, false},
                                           Layout{"legacySolid", true, 3, false}, Layout{"nested", false, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tests that both forms agree, error codes included; whether the content is right is left to
// EveryFileReadsBackWithItsDigest.
TEST(PayloadRoundTrip, PlainAndSolidSectionsGiveTheSameFiles) {
  const std::vector<Packer::Entry> files = fileSet();
  ScratchDir dir;
  std::map<std::string, std::string> results[2];
  for (int solid = 0; solid < 2; ++solid) {
    Packer::Installer installer;
    ASSERT_TRUE(Packer::buildInstaller(fakeImage(), makeArchive({"", false, solid ? 5 : 0, false}, files),
                                       Packer::Trailer::V3, {}, installer));
    ASSERT_TRUE(writeFile(dir.file("setup"), installer.bytes));
    DecompressManager manager;
    openArchive(manager, dir.file("setup"), installer.payloadOffset);
    for (const Packer::Entry& file : files) {
      ErrorCode error;
      void* buffer = nullptr;
      uint64_t size = 0;
      manager.extractFile(error, file.alias.c_str(), &size, &buffer, nullptr);
      // An empty file leaves the buffer null, so the length is forced to 0 and the entry becomes
      // "#2".
      results[solid][file.alias] = std::string(static_cast<char*>(buffer), buffer ? size : 0) +
                                   "#" + std::to_string(error.getErrorCode(0));
      std::free(buffer);
    }
  }
  EXPECT_EQ(results[0], results[1]);
}

// An archive made once by the packer and kept with the sources: the reader
// must go on reading archives written before any later change.
TEST(PayloadRoundTrip, KeptArchiveStillReads) {
  DecompressManager manager;
  // The file is a bare archive with no program before it, hence offset 0.
  openArchive(manager, std::string(INSTALLER_TEST_DATA) + "/tiny_archive.bin", 0);
  expectFile(manager, {"install.xml", bytesOf("tiny installer file\n"), {}});
  expectFile(manager, {"data/b.txt", bytesOf("second section text, second section text\n"), {}});
  expectFile(manager, {"alias/b", bytesOf("second section text, second section text\n"), {}});
  EXPECT_TRUE(manager.secondSection().solid);
}

}  // namespace
