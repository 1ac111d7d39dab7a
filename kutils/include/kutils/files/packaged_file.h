#pragma once
// Files stored inside a USD package: a ".usdz" zip archive whose files are
// stored as they are (not compressed), named "pkg.usdz[dir/file.png]".
// Scenes name textures inside packages this way.

#include <cstdint>
#include <string>

namespace KUtils {

struct PackagedName {
  std::string package;  // "/a/pkg.usdz"
  std::string inner;    // "dir/file.png"
};

// The package and the name inside it of `path`; both empty when `path`
// names no file inside a ".usdz" package.
PackagedName splitPackagedName(const char* path);

// Fills `contents` with the stored bytes of `name.inner` in the package
// `name.package`, walking the package's file headers; every header, name
// and data range is checked against the package's size. Returns an empty
// text on success, else why nothing was read (the file is missing,
// compressed or encrypted, larger than `maxBytes`, the package damaged or
// no regular file); `contents` is then empty.
std::string readPackagedFile(const PackagedName& name, uint64_t maxBytes, std::string& contents);

}  // namespace KUtils
