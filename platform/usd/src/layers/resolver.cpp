/*
 * Turns asset paths as written into identifiers, and identifiers into the absolute paths of files
 * that exist, on disk or inside a package. CreateIdentifier places a path beside the file that
 * names it, and Resolve then looks for the file. A path that leads to no file resolves to the
 * empty path, with no error reported.
 */
#include "pxr/usd/ar/resolver.h"

#include "pxr/base/tf/pathUtils.h"
#include "pxr/base/tf/stringUtils.h"
#include "layers/usdz_package.h"

#include <sys/stat.h>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFileRelative(const std::string& path) {
    return path.starts_with("./") || path.starts_with("../") || path.starts_with(".\\") || path.starts_with("..\\");
}

}  // namespace

std::string ArResolver::CreateIdentifier(const std::string& assetPath, const ArResolvedPath& anchor) const {
    if (assetPath.empty() || !TfIsRelativePath(assetPath) || anchor.IsEmpty()) return assetPath.empty() ? assetPath : TfNormPath(assetPath);
    const std::string anchored = TfStringCatPaths(TfGetPathName(anchor.GetPathString()), assetPath);
    // "./a.png" is anchored even when no such file exists. A bare "a.png" is anchored only when
    // the file is there; otherwise it stays unanchored.
    if (IsFileRelative(assetPath) || IsRegularFile(anchored)) return anchored;
    return TfNormPath(assetPath);
}

ArResolvedPath ArResolver::Resolve(const std::string& assetPath) const {
    // "<UDIM>" stands for a set of texture tiles, so the path names no single file.
    if (assetPath.empty() || assetPath.find("<UDIM>") != std::string::npos) return ArResolvedPath();
    // A file inside a package resolves when the package holds it.
    if (const auto packaged = pellorn::usd::SplitPackagePath(assetPath); !packaged.inner.empty()) {
        const std::string package = TfAbsPath(packaged.package);
        return pellorn::usd::PackageHoldsFile(package, packaged.inner)
                   ? ArResolvedPath(package + "[" + packaged.inner + "]")
                   : ArResolvedPath();
    }
    const std::string absolute = TfAbsPath(assetPath);
    return IsRegularFile(absolute) ? ArResolvedPath(absolute) : ArResolvedPath();
}

std::string ArResolver::GetExtension(const std::string& assetPath) const {
    return TfStringGetSuffix(TfGetBaseName(assetPath));
}

ArResolver& ArGetResolver() {
    static ArResolver resolver;
    return resolver;
}

PXR_NAMESPACE_CLOSE_SCOPE
