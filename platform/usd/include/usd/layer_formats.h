// How layers meet the file formats that read and write them. A format
// registers itself for an extension; layers of that extension are then read
// and written through it. The USD support library registers ".usda".
#pragma once

#include "pxr/usd/sdf/data.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pellorn::usd {

// Largest file a format is asked to read.
inline constexpr std::uint64_t kMaxLayerFileBytes = 256ull << 20;

class LayerFileFormat {
public:
    virtual ~LayerFileFormat() = default;
    // Fills `data` from `text`; on failure says why in `error` ("file:line:col: ...").
    virtual bool Read(const std::string& text, const std::string& displayName, pxr::SdfData& data,
                      std::string* error) const = 0;
    // Writes `data` as text; `comment` (if any) becomes the layer's documentation comment.
    virtual bool Write(const pxr::SdfData& data, const std::string& comment, std::string* text) const = 0;
};

// Registers `format` for files ending in `extension` (".usda"), replacing
// any earlier one.
PXR_API void RegisterLayerFileFormat(const std::string& extension, std::shared_ptr<const LayerFileFormat> format);
PXR_API std::shared_ptr<const LayerFileFormat> FindLayerFileFormat(const std::string& extension);

}  // namespace pellorn::usd
