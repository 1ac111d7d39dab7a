/*
 * Keeps one process-wide, mutex-guarded table of layer file formats, whose registration and lookup
 * both normalise the extension, so ".MTLX" and "mtlx" reach the same entry.
 */
#include "usd/layer_formats.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace pellorn::usd {

namespace {

struct Formats {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const LayerFileFormat>> byExtension;
};

// Built on the first call, so even a static initialiser elsewhere can register a format.
Formats& TheFormats() {
    static Formats formats;
    return formats;
}

std::string Key(std::string extension) {
    // Only one leading dot goes: "..a" becomes ".a".
    if (extension.starts_with(".")) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

void RegisterLayerFileFormat(const std::string& extension, std::shared_ptr<const LayerFileFormat> format) {
    Formats& formats = TheFormats();
    std::lock_guard lock(formats.mutex);
    // A later registration of the same key replaces the earlier format.
    formats.byExtension[Key(extension)] = std::move(format);
}

std::shared_ptr<const LayerFileFormat> FindLayerFileFormat(const std::string& extension) {
    Formats& formats = TheFormats();
    std::lock_guard lock(formats.mutex);
    const auto it = formats.byExtension.find(Key(extension));
    // The returned pointer shares ownership, so a format replaced afterwards stays alive for its
    // holder.
    return it == formats.byExtension.end() ? nullptr : it->second;
}

}  // namespace pellorn::usd
