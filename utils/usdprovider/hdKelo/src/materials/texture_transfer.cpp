/*
 * Picks the transfer function of a texture from its declared colour space, and falls back on the
 * file extension when that name is neither "raw" nor "sRGB".
 */
#include "hdKelo/materials/texture_transfer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace {

// Whether the file's format keeps floating-point texels, by its extension
// (a package's "[member]" suffix included).
bool floatingPointFormat(std::string file) {
    // Only the closing bracket has to go: "a.usdz[b.EXR]" becomes "a.usdz[b.EXR", whose last dot
    // leaves "EXR", lowered to "exr" below.
    if (!file.empty() && file.back() == ']') file.pop_back();
    const std::size_t dot = file.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string extension = file.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::array<std::string_view, 4> floating{"exr", "hdr", "pfm", "vdb"};
    return std::find(floating.begin(), floating.end(), extension) != floating.end();
}

}  // namespace

// The two names match exactly, case included; an empty colour space goes by the extension.
int textureTransferFunction(const std::string& sourceColorSpace, const std::string& file) {
    if (sourceColorSpace == "raw") return kTextureTransferLinear;
    if (sourceColorSpace == "sRGB") return kTextureTransferSrgb;
    return floatingPointFormat(file) ? kTextureTransferLinear : kTextureTransferSrgb;
}
