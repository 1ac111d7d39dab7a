// klpack: appends a payload archive and a checksum trailer to a copy of an
// installer image, or writes a bare archive for embedding.
//
//   klpack -image <program> -out <file> [options]
//   klpack -raw -out <file> [options]
// options:
//   -first <alias>=<file>      an entry of the first section
//   -second <alias>=<file>     an entry of the second section
//   -dup-first <alias>=<target>, -dup-second <alias>=<target>
//   -solid-first <N>, -solid-second <N>   solid sections with N stripes
//   -legacy                    one section running to the end of the file
//   -embed <alias>=<archive>   a nested installation (an archive made with -raw)
//   -trailer md5|v2|v3|none    the checksum trailer (default v3)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "payload_packer.h"

namespace {

bool readAll(const std::string& path, Packer::Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool splitPair(const char* text, std::string& left, std::string& right) {
  const char* eq = std::strchr(text, '=');
  if (eq == nullptr || eq == text) return false;
  left.assign(text, eq);
  right.assign(eq + 1);
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: klpack (-image <program> | -raw) -out <file> [-first a=f] [-second a=f] [-dup-first a=t]\n"
               "              [-dup-second a=t] [-solid-first N] [-solid-second N] [-legacy] [-embed a=archive]\n"
               "              [-trailer md5|v2|v3|none]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Packer::Archive archive;
  std::string imagePath, outPath;
  bool raw = false;
  Packer::Trailer trailer = Packer::Trailer::V3;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    std::string left, right;
    if (option == "-raw") {
      raw = true;
    } else if (option == "-legacy") {
      archive.legacy = true;
    } else if (!hasValue) {
      return usage();
    } else if (option == "-image") {
      imagePath = argv[++i];
    } else if (option == "-out") {
      outPath = argv[++i];
    } else if (option == "-solid-first" || option == "-solid-second") {
      const int n = std::atoi(argv[++i]);
      if (n < 1 || n > 256) return usage();
      (option == "-solid-first" ? archive.first : archive.second).stripes = n;
    } else if (option == "-trailer") {
      const std::string kind = argv[++i];
      if (kind == "md5") trailer = Packer::Trailer::Md5Sum;
      else if (kind == "v2") trailer = Packer::Trailer::V2;
      else if (kind == "v3") trailer = Packer::Trailer::V3;
      else if (kind == "none") trailer = Packer::Trailer::None;
      else return usage();
    } else if (option == "-first" || option == "-second") {
      if (!splitPair(argv[++i], left, right)) return usage();
      Packer::Entry entry{left, {}, {}};
      if (!readAll(right, entry.data)) {
        std::fprintf(stderr, "klpack: cannot read %s\n", right.c_str());
        return 1;
      }
      (option == "-first" ? archive.first : archive.second).entries.push_back(std::move(entry));
    } else if (option == "-dup-first" || option == "-dup-second") {
      if (!splitPair(argv[++i], left, right)) return usage();
      (option == "-dup-first" ? archive.first : archive.second).entries.push_back({left, {}, right});
    } else if (option == "-embed") {
      // A nested archive is rebuilt from nothing here: embedding takes the
      // bytes of an archive made with -raw as they are.
      if (!splitPair(argv[++i], left, right)) return usage();
      Packer::Bytes nested;
      if (!readAll(right, nested)) {
        std::fprintf(stderr, "klpack: cannot read %s\n", right.c_str());
        return 1;
      }
      archive.installations.push_back({left, left, {}});
      archive.installations.back().archive.prebuilt = std::move(nested);
    } else {
      return usage();
    }
  }
  if (outPath.empty() || (raw == !imagePath.empty())) return usage();
  Packer::Bytes result;
  if (raw) {
    result = Packer::buildArchive(archive);
  } else {
    Packer::Bytes image;
    if (!readAll(imagePath, image)) {
      std::fprintf(stderr, "klpack: cannot read %s\n", imagePath.c_str());
      return 1;
    }
    Packer::Installer installer;
    if (!Packer::buildInstaller(image, archive, trailer, {}, installer)) {
      std::fprintf(stderr, "klpack: %s has no single payload offset field\n", imagePath.c_str());
      return 1;
    }
    result = std::move(installer.bytes);
  }
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(result.data()), std::streamsize(result.size()));
  if (!out) {
    std::fprintf(stderr, "klpack: cannot write %s\n", outPath.c_str());
    return 1;
  }
  return 0;
}
