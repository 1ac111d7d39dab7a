// `.usdz` packages: zip archives of stored (uncompressed) files whose first
// file is the root layer. Files inside are named "pkg.usdz[inner/file.usd]".
#pragma once

#include <string>
#include <string_view>

namespace pellorn::usd {

// A path split into its package and the file inside it: "/a/pkg.usdz" and
// "tex/b.png" for "/a/pkg.usdz[tex/b.png]"; for a package itself the inner
// part is empty; for any other path the package part is empty.
struct PackagePath {
    std::string package;
    std::string inner;
};
PackagePath SplitPackagePath(const std::string& path);
inline bool IsPackagePath(const std::string& path) { return !SplitPackagePath(path).package.empty(); }

// The bytes of `inner` (the first file when it is empty) in the package
// `zip`, and that file's name in `entryName`; false with the reason in
// `error` when the package is damaged, the file is missing, compressed or
// encrypted.
bool FindPackageEntry(std::string_view zip, const std::string& inner, std::string_view* bytes, std::string* entryName,
                      std::string* error);

// Whether the package file at `package` (a regular file) holds a stored
// file named `inner`. The package is mapped, not read: only its headers
// are touched.
bool PackageHoldsFile(const std::string& package, const std::string& inner);
// Why the package file at `package` cannot serve `inner` as it is stored
// ("'tex/a.png' is compressed: ..."); empty when it can.
std::string PackageEntryProblem(const std::string& package, const std::string& inner);

// `assetPath` written in the package file `anchor` ("pkg.usdz" or
// "pkg.usdz[dir/a.usd]") as a path inside that package; "" when the anchor
// is no package or the path is not relative.
std::string AnchorInPackage(const std::string& anchor, const std::string& assetPath);

}  // namespace pellorn::usd
