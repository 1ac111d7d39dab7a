/*
 * Turns asset paths into file path text through the USD asset resolver. `assetPathToText` prefers
 * the path already resolved, then `resolveAssetText`, then the authored text, and normalizes the
 * result.
 */
#include "hdKelo/converters.h"

#include "pxr/base/tf/pathUtils.h"
#include "pxr/usd/ar/resolver.h"

#include <algorithm>

PXR_NAMESPACE_USING_DIRECTIVE

std::string resolveAssetText(const std::string& authored) {
    if (authored.empty()) return {};
    std::string text = authored;
    const std::size_t tag = text.find('<');
    if (tag == std::string::npos) {
        text = ArGetResolver().Resolve(text).GetPathString();
    } else if (tag > 0) {
        // A tile tag names many files: resolve the directory and keep the
        // tagged file name as written.
        std::ranges::replace(text, '\\', '/');
        // For "tex/wood.<UDIM>.exr" the tag is at 9 and the slash at 3, so "tex" is resolved and
        // "wood.<UDIM>.exr" is appended unchanged.
        const std::size_t slash = text.rfind('/', tag);
        if (slash != std::string::npos) {
            const std::string directory =
                ArGetResolver().Resolve(TfNormPath(std::string_view(text).substr(0, slash))).GetPathString();
            text = TfStringCatPaths(directory, std::string_view(text).substr(slash + 1));
        }
    }
    // An empty result means the resolver found nothing; the caller then gets the authored text.
    return text.empty() ? authored : text;
}

std::string assetPathToText(const SdfAssetPath& path) {
    std::string text = path.GetResolvedPath();
    if (text.empty()) text = resolveAssetText(path.GetAssetPath());
    if (text.empty()) text = path.GetAssetPath();
    return text.empty() ? text : TfNormPath(text);
}
