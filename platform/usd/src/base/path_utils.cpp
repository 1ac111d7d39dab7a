/*
 * Normalizes and joins paths as text, with backslashes read as slashes. The disk is not consulted,
 * so symbolic links are not followed and a path need not exist. TfAbsPath and TfStringCatPaths put
 * a longer path together and leave the folding to TfNormPath.
 */
#include "pxr/base/tf/pathUtils.h"

#include <string>
#include <vector>
#include <unistd.h>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

std::string Slashes(std::string_view path) {
    std::string text(path);
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

}  // namespace

bool TfIsRelativePath(std::string_view path) {
    const std::string text = Slashes(path);
    return text.empty() || text[0] != '/';
}

std::string TfNormPath(std::string_view path) {
    const std::string text = Slashes(path);
    const bool absolute = !text.empty() && text[0] == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        start = end + 1;
        // Drops what doubled, leading and trailing slashes leave behind.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A relative path keeps the climbs it cannot resolve, while an absolute one stops at
            // the root: "a/../../b" gives "../b" and "/../b" gives "/b".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string normal = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) normal += (i ? "/" : "") + parts[i];
    return normal.empty() ? "." : normal;
}

std::string TfAbsPath(std::string_view path) {
    if (path.empty()) return std::string();
    if (!TfIsRelativePath(path)) return TfNormPath(path);
    std::vector<char> cwd(4096);
    // Without a working directory the result stays relative, though normalized.
    if (!getcwd(cwd.data(), cwd.size())) return TfNormPath(path);
    return TfNormPath(std::string(cwd.data()) + "/" + Slashes(path));
}

std::string TfStringCatPaths(std::string_view prefix, std::string_view suffix) {
    // An absolute suffix replaces the prefix.
    if (prefix.empty() || !TfIsRelativePath(suffix)) return TfNormPath(suffix);
    return TfNormPath(Slashes(prefix) + "/" + Slashes(suffix));
}

PXR_NAMESPACE_CLOSE_SCOPE
