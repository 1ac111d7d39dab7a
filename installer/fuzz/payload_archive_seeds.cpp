// Writes seed archives for the payload fuzzer into the folder given as the
// only argument: each layout the reader takes, small enough to mutate well.

#include <cstdio>
#include <filesystem>
#include <string>

#include "payload_packer.h"

namespace {

// The terminating NUL is left out, so text("abc") gives three bytes.
Packer::Bytes text(const char* t) { return Packer::Bytes(t, t + std::char_traits<char>::length(t)); }

bool write(const std::string& path, const Packer::Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty vector may hand out a null data pointer, so fwrite is skipped and an empty file
  // counts as written.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; its result counts
  // because buffered bytes may fail only when flushed.
  return std::fclose(f) == 0 && ok;
}

Packer::Archive sample(int stripes, bool legacy) {
  Packer::Archive a;
  a.legacy = legacy;
  a.first.entries = {{"install.xml", text("<Install><FileSet Name='a'/></Install>"), {}}, {"empty", {}, {}}};
  // "dup" carries no bytes of its own and names "bin/app" in its third field.
  a.second.entries = {{"bin/app", text("binary binary binary binary"), {}}, {"dup", {}, "bin/app"}};
  a.first.stripes = a.second.stripes = stripes;
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: payload_archive_seeds <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The error is dropped here: if the folder can't be made, the first write fails and main returns
  // 1.
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  Packer::Archive nested = sample(0, false);
  // The inner archive has stripes 2 and the outer 0, so one seed mixes both settings.
  nested.installations.push_back({"Inner", "inner", sample(2, false)});
  const struct {
    const char* name;
    Packer::Archive archive;
    Packer::Trailer trailer;
  } seeds[] = {{"plain", sample(0, false), Packer::Trailer::V3},  {"solid1", sample(1, false), Packer::Trailer::Md5Sum},
               {"solid3", sample(3, false), Packer::Trailer::V3}, {"legacy", sample(0, true), Packer::Trailer::None},
               {"nested", nested, Packer::Trailer::V3}};
  for (const auto& seed : seeds) {
    Packer::Bytes bytes = Packer::buildArchive(seed.archive);
    // The archive starts at byte 0 of the seed, with no program image before it, which is where
    // the payload fuzzer opens its input.
    Packer::appendTrailer(bytes, seed.trailer, 0);
    if (!write(dir + "/" + seed.name, bytes)) return 1;
  }
  return 0;
}
