#include "kutils/files/packaged_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "scratch_dir.h"

namespace {

void putLittle(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// One local file header and its data: `method` 0 stores, `claimed` is the
// size the header gives (the data's own size when negative).
std::string packagedEntry(const std::string& name, const std::string& data, uint32_t method = 0,
                          int64_t claimed = -1, uint32_t flags = 0) {
  std::string out;
  putLittle(out, 0x04034b50, 4);
  putLittle(out, 20, 2);
  putLittle(out, flags, 2);
  putLittle(out, method, 2);
  putLittle(out, 0, 4);  // time, date
  putLittle(out, 0, 4);  // CRC-32
  const uint32_t size = claimed < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(claimed);
  putLittle(out, size, 4);
  putLittle(out, size, 4);
  putLittle(out, static_cast<uint32_t>(name.size()), 2);
  putLittle(out, 0, 2);
  return out + name + data;
}

TEST(PackagedFile, SplitsOnlyNamesInsidePackages) {
  const struct {
    const char* path;
    const char* package;
    const char* inner;
  } cases[] = {
      {"/a/pkg.usdz[tex/b.png]", "/a/pkg.usdz", "tex/b.png"},
      {"/a/PKG.USDZ[b.png]", "/a/PKG.USDZ", "b.png"},
      {"/a/pkg.usdz", "", ""},
      {"/a/pkg.zip[b.png]", "", ""},
      {"/a/pkg.usdz[]", "", ""},
      {"/a/b[1].png", "", ""},
  };
  for (const auto& c : cases) {
    const KUtils::PackagedName name = KUtils::splitPackagedName(c.path);
    EXPECT_EQ(name.package, c.package) << c.path;
    EXPECT_EQ(name.inner, c.inner) << c.path;
  }
}

// A file is read from its stored bytes only when every header and range
// holds within the package; otherwise the reason comes back and nothing is
// read.
TEST(PackagedFile, ReadsStoredFilesAndRefusesWhatThePackageCannotHold) {
  ScratchDir dir;
  const std::string first = packagedEntry("root.usda", "#usda 1.0\n");
  const std::string texture = packagedEntry("tex/a.png", "PNGBYTES");
  const struct {
    const char* name;
    std::string package;
    const char* inner;
    uint64_t cap;
    std::string failure;  // empty: read "PNGBYTES"
  } cases[] = {
      {"stored", first + texture + "PK\x01\x02", "tex/a.png", 1 << 20, ""},
      {"missing", first + texture, "tex/b.png", 1 << 20, "the package holds no file 'tex/b.png'"},
      {"compressed", first + packagedEntry("tex/a.png", "PNGBYTES", 8), "tex/a.png", 1 << 20,
       "'tex/a.png' is compressed"},
      {"encrypted", first + packagedEntry("tex/a.png", "PNGBYTES", 0, -1, 1), "tex/a.png", 1 << 20,
       "'tex/a.png' is encrypted"},
      {"sizeAfterData", first + packagedEntry("tex/a.png", "PNGBYTES", 0, -1, 8), "tex/a.png", 1 << 20,
       "the package is damaged: 'tex/a.png' gives its size after its data"},
      // A size of 4 GiB - 1 given for eight bytes runs past the package.
      {"sizePastTheEnd", first + packagedEntry("tex/a.png", "PNGBYTES", 0, 0xffffffff), "tex/a.png", 1 << 20,
       "the package is damaged: a file runs past its end"},
      {"cutShortEarlier", packagedEntry("root.usda", "#usda", 0, 4096) + texture, "tex/a.png", 1 << 20,
       "the package is damaged: a file runs past its end"},
      {"overTheCap", first + texture, "tex/a.png", 7, "larger than 7 bytes"},
      // An absolute path kept in the brackets names no file of the package,
      // even one stored under that name.
      {"absolute", first + packagedEntry("/tex/a.png", "PNGBYTES"), "/tex/a.png", 1 << 20,
       "'/tex/a.png' is an absolute path, which names no file of a package"},
  };
  for (const auto& c : cases) {
    const std::string path = dir / (std::string(c.name) + ".usdz");
    std::ofstream(path, std::ios::binary) << c.package;
    std::string contents = "left over";
    const std::string failure = KUtils::readPackagedFile({path, c.inner}, c.cap, contents);
    EXPECT_EQ(failure, c.failure) << c.name;
    EXPECT_EQ(contents, c.failure.empty() ? "PNGBYTES" : "") << c.name;
  }
  std::string contents;
  EXPECT_EQ(KUtils::readPackagedFile({dir.path(), "a.png"}, 1 << 20, contents), "not a regular file");
}

}  // namespace
