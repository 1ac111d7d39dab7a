#pragma once
// Builds payload archives and stamped installer images: every layout the
// reader takes (sectioned plain or solid sections, the legacy single
// section, nested installations) with each checksum trailer kind.

#include <cstdint>
#include <string>
#include <vector>

namespace Packer {

using Bytes = std::vector<uint8_t>;

struct Entry {
  std::string alias;
  Bytes data;
  // Non-empty: a duplicate standing for the entry with this alias.
  std::string duplicateOf;
};

struct Section {
  std::vector<Entry> entries;
  // 0: each entry its own zlib stream; N >= 1: a solid container with up
  // to N stripes.
  int stripes = 0;
  // Write the stripe records in reverse order of their cabinet ranges.
  bool reverseStripes = false;
};

struct Installation;

struct Archive {
  // Legacy layout: no first section, the second one runs to the file's end.
  bool legacy = false;
  Section first;
  Section second;
  std::vector<Installation> installations;
  // Non-empty: the archive's bytes as they are (built earlier), used in
  // place of everything above.
  Bytes prebuilt;
};

struct Installation {
  std::string alias;
  std::string relativePath;
  Archive archive;
};

enum class Trailer { None, Md5Sum, V2, V3 };

// Where the structures of a built archive begin, relative to its start.
struct Layout {
  int64_t firstSection = 0;
  int64_t secondSection = 0;
  int64_t installations = -1;  // -1: no table
  int64_t end = 0;
};

// The archive bytes (its offsets relative to its own start).
Bytes buildArchive(const Archive& archive, Layout* layout = nullptr);
// The bytes of one section: a chain of entries, or a solid container.
Bytes buildSection(const Section& section);

// Writes `offset` over the image's one "_BINARYIMAGEOFFSET_" field. False
// when the field is not found exactly once or the offset does not fit.
bool stampImage(Bytes& image, int64_t offset);

struct Installer {
  Bytes bytes;
  int64_t payloadOffset = 0;
  Layout layout;          // relative to payloadOffset
  int64_t trailerStart = -1;  // absolute, -1 without trailer
};

// Appends the trailer's marker and the digest of the range it covers; the
// marker's position, or -1 (nothing appended) for None or an empty range.
int64_t appendTrailer(Bytes& file, Trailer trailer, int64_t payloadOffset);

// A stamped copy of `image` followed by the archive, the trailer and `tail`
// (bytes a signature would add). False when the image cannot be stamped.
bool buildInstaller(const Bytes& image, const Archive& archive, Trailer trailer, const Bytes& tail, Installer& out);

}  // namespace Packer
