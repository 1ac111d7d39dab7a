// A stamped installer image cut at every structure boundary or with bytes
// flipped at structure fields: each read ends with a clear error or a
// result, never a crash or a read outside the file's bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "payload/binary_offset.h"
#include "payload/checksum_trailer.h"
#include "kutils/processes/process.h"
#include "payload_test_support.h"

using namespace PayloadTest;
using KUtils::ErrorCode;

namespace {

// Packs one archive with plain, empty, solid, duplicate and nested content into an installer, then
// damages the file and reads it all again. readEverything drives the loading, the lookups, the
// installation access and the checksum in one go, carrying on after errors as far as it can. The
// undamaged file sets the count of files that can be extracted; the cut test uses it as an upper
// limit, and the flip test expects the checksum to fail.
Packer::Archive richArchive() {
  Packer::Archive archive;
  archive.first.entries = {{"install.xml", bytesOf("<Install/>"), {}}, {"empty", {}, {}}};
  archive.second.entries = {{"bin/app", randomBytes(4000, 1), {}},
                            {"doc\\readme", compressibleBytes(9000), {}},
                            {"again", {}, "bin/app"}};
  archive.second.stripes = 3;
  Packer::Installation nested{"Nested", "nested", {}};
  nested.archive.first.entries = {{"n", bytesOf("nested file"), {}}};
  nested.archive.second.entries = {{"m", compressibleBytes(2000), {}}};
  archive.installations.push_back(nested);
  return archive;
}

// "n" and "m" exist in the nested archive alone, so looking them up in the outer one has to fail.
const char* const kAliases[] = {"install.xml", "empty", "bin/app", "doc\\readme", "again", "n", "m"};

// Reads everything a run reads; returns how many files extracted.
int readEverything(const std::string& path, int64_t offset) {
  DecompressManager manager;
  ErrorCode error;
  // The result is not checked: lookups on a manager whose loading failed are part of the test.
  manager.init(error, path.c_str(), offset, 7);
  int extracted = 0;
  for (const char* alias : kAliases) {
    void* buffer = nullptr;
    uint64_t size = 0;
    manager.extractFile(error, alias, &size, &buffer, nullptr);
    // Counts on extractFile clearing an earlier error. The empty entry reports an error of its own
    // and is not counted.
    if (!error) ++extracted;
    std::free(buffer);
  }
  int64_t length = 0;
  const void* data = nullptr;
  manager.extractInstallationFile(error, "Nested", &length, &data, nullptr);
  if (!error) {
    EXPECT_GE(length, 0);
  }
  // Run just to see that it copes with the damaged file; the callers check its result themselves.
  checkInstallerChecksum(path.c_str(), offset);
  return extracted;
}

TEST(StampedImage, TheTestProgramCarriesOneUnstampedField) {
  // -1 means that no offset has been stamped into this running program.
  EXPECT_EQ(readBinaryImageOffset(), -1);
  char self[4096];
  ASSERT_TRUE(KUtils::getModuleFileName(self, sizeof self, 0));
  FILE* f = std::fopen(self, "rb");
  ASSERT_NE(f, nullptr);
  Packer::Bytes image;
  uint8_t block[65536];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) image.insert(image.end(), block, block + n);
  std::fclose(f);
  // The feature texts stay in every program that carries the engine.
  for (const char* text : {"SupportsSolid64bitSizeZlib", "SupportsSignedInstallers", "SupportsInstallerWithChecksumOffset"}) {
    const Packer::Bytes needle = bytesOf(text);
    EXPECT_NE(std::search(image.begin(), image.end(), needle.begin(), needle.end()), image.end()) << text;
  }
  Packer::Installer installer;
  // Uses the test program's real image, while the other tests here use a small fake one.
  ASSERT_TRUE(Packer::buildInstaller(image, richArchive(), Packer::Trailer::V3, {}, installer));
  ScratchDir dir;
  ASSERT_TRUE(writeFile(dir.file("setup"), installer.bytes));
  // All files but the empty one; "n" and "m" live in the nested archive.
  EXPECT_EQ(readEverything(dir.file("setup"), installer.payloadOffset), 4);
  EXPECT_TRUE(checkInstallerChecksum(dir.file("setup").c_str(), installer.payloadOffset));
  // A second field makes the image ambiguous: the packer refuses it.
  Packer::Bytes twice = installer.bytes;
  const Packer::Bytes field = offsetField();
  // Two fresh fields are added, so there are two to choose from whatever stamping did to the field
  // already in the image.
  twice.insert(twice.end(), field.begin(), field.end());
  twice.insert(twice.end(), field.begin(), field.end());
  EXPECT_FALSE(Packer::stampImage(twice, 5));
}

TEST(StampedImage, CutAtEveryBoundaryGivesErrorsNotCrashes) {
  Packer::Installer installer;
  // The 100 extra bytes give the file a tail behind the digest, so the last cut, one byte short of
  // the full size, must still pass the checksum.
  ASSERT_TRUE(Packer::buildInstaller(fakeImage(), richArchive(), Packer::Trailer::V3, randomBytes(100, 3), installer));
  const int64_t P = installer.payloadOffset;
  const Packer::Layout& l = installer.layout;
  // Cuts are lengths of the kept part, counted from the file's start. A cut at 0 leaves an empty
  // file with the payload offset beyond its end.
  std::vector<int64_t> cuts = {0, P, P + 71, P + 72, P + l.secondSection, P + l.installations,
                               P + l.installations + 44, installer.trailerStart, installer.trailerStart + 7,
                               int64_t(installer.bytes.size()) - 1};
  // Inside the first entry header, the solid header and its stripe table.
  for (int64_t d : {4, 12, 20, 340, 615, 616}) cuts.push_back(P + l.firstSection + d);
  // The fixed header ends at 20 and the first stripe record at 52, so these cuts fall on either
  // side of both. The table of three stripes ends at 20 + 96 = 116, which puts 200 inside the
  // compressed data.
  for (int64_t d : {8, 19, 20, 51, 52, 200}) cuts.push_back(P + l.secondSection + d);
  ScratchDir dir;
  // The comma expression writes the file before readEverything opens it.
  const int complete = readEverything((writeFile(dir.file("full"), installer.bytes), dir.file("full")), P);
  EXPECT_EQ(complete, 4);
  for (int64_t cut : cuts) {
    SCOPED_TRACE(cut);
    const Packer::Bytes part(installer.bytes.begin(), installer.bytes.begin() + cut);
    ASSERT_TRUE(writeFile(dir.file("cut"), part));
    // An upper limit, since a cut behind a section can leave its files readable.
    EXPECT_LE(readEverything(dir.file("cut"), P), complete);
    // Only the tail behind the digest may go without breaking the trailer.
    EXPECT_EQ(checkInstallerChecksum(dir.file("cut").c_str(), P), cut >= installer.trailerStart + 7 + 16);
  }
}

TEST(StampedImage, FlippedBytesAtStructureFieldsGiveErrorsNotCrashes) {
  Packer::Installer installer;
  ASSERT_TRUE(Packer::buildInstaller(fakeImage(), richArchive(), Packer::Trailer::V3, {}, installer));
  const int64_t P = installer.payloadOffset;
  const Packer::Layout& l = installer.layout;
  std::vector<int64_t> offsets;
  for (int64_t d : {0, 20, 23, 27, 28, 31, 32, 40, 43, 44, 48, 55}) offsets.push_back(P + d);
  // Covers both ends of the stored length at 12 to 19, and the last header byte, 615, with the
  // first data byte, 616.
  for (int64_t d : {0, 4, 11, 12, 19, 20, 40, 339, 340, 615, 616, 620, 640}) offsets.push_back(P + l.firstSection + d);
  // 16 to 19 hold the stripe count, 20 to 51 the first record with its four 64-bit fields, and 116
  // is the first compressed byte.
  for (int64_t d : {0, 8, 12, 16, 19, 20, 27, 28, 35, 36, 43, 44, 51, 52, 60, 83, 116, 120}) offsets.push_back(P + l.secondSection + d);
  // The count lies at 0, the blob length at 4 to 11 and the first record at 44.
  for (int64_t d : {0, 3, 4, 11, 44, 344, 604, 611, 612, 620, 660}) offsets.push_back(P + l.installations + d);
  ScratchDir dir;
  for (int64_t at : offsets) {
    // The lowest bit gives a value slightly off, the highest can make a length negative or huge,
    // and 0xff changes the whole byte.
    for (uint8_t mask : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xff)}) {
      SCOPED_TRACE(std::to_string(at) + "^" + std::to_string(mask));
      // Starts from the intact bytes, so exactly one byte differs.
      Packer::Bytes bytes = installer.bytes;
      bytes[size_t(at)] ^= mask;
      ASSERT_TRUE(writeFile(dir.file("flip"), bytes));
      // The count is ignored, because a flip may spoil one file and leave the others readable.
      readEverything(dir.file("flip"), P);
      EXPECT_FALSE(checkInstallerChecksum(dir.file("flip").c_str(), P));
    }
  }
}

}  // namespace
