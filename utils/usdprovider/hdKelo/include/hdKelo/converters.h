// Ordered conversions of type-erased USD values into the one type a renderer
// parameter needs. Each answers true when it produced a value and writes its
// output only then; none reports or logs, so a caller that needs a default
// sets the output before the call.
//
// Element index rule of array values: an array of exactly one element yields
// that element for every index; otherwise the index, widened to an unsigned
// 64-bit number (so a negative one fails), must be below the element count.
#pragma once

#include "pxr/base/gf/vec3f.h"
#include "pxr/base/tf/token.h"
#include "pxr/base/vt/array.h"
#include "pxr/base/vt/value.h"
#include "pxr/usd/sdf/assetPath.h"
#include "pxr/usd/sdf/path.h"

#include <kutils/colour/color.h>

#include <cstdint>
#include <string>

namespace HdKelo {

// Flags of the converters (an 8-bit set). Bit 1 has no effect; callers pass 1
// for "no restriction".
inline constexpr std::uint8_t kConvertAny = 1;
inline constexpr std::uint8_t kConvertNoText = 2;     // no numbers read from text
inline constexpr std::uint8_t kConvertNoCrossing = 4;  // no float as int, no int as float, no scalar as colour

// The element the array rule selects, or null when the index fails.
template <class T>
const T* vtArrayElement(const PXR_NS::VtArray<T>& array, int index) noexcept {
    if (array.size() == 1) return &array[0];
    const auto wide = static_cast<std::uint64_t>(static_cast<std::int64_t>(index));
    return wide < array.size() ? &array[static_cast<std::size_t>(wide)] : nullptr;
}

}  // namespace HdKelo

bool vtStringArrayElement(const PXR_NS::VtArray<std::string>& array, int index, std::string& out);
bool vtIntArrayElement(const PXR_NS::VtArray<int>& array, int index, int& out);

bool vtValueToInt(const PXR_NS::VtValue& value, int& out, int index, std::uint8_t flags);
bool vtValueToToken(const PXR_NS::VtValue& value, PXR_NS::TfToken& out, int index);
bool vtValueToFloat(const PXR_NS::VtValue& value, float& out, int index, std::uint8_t flags);
bool vtValueToColor(const PXR_NS::VtValue& value, KUtils::AColor& out, int index, std::uint8_t flags);
// Flags are accepted for a uniform call shape and not consulted.
bool vtValueToBool(const PXR_NS::VtValue& value, bool& out, int index, std::uint8_t flags);
bool vtValueToString(const PXR_NS::VtValue& value, std::string& out, int index, std::uint8_t flags);
bool vtValueToDouble(const PXR_NS::VtValue& value, double& out, int index);
bool vtValueToPath(const PXR_NS::VtValue& value, PXR_NS::SdfPath& out, int index);
// Three floats from a 3- or 4-vector (or an array of them); a float or double
// scalar s gives (s, s, s) unless `kConvertNoCrossing` is set.
bool vtValueToVec3f(const PXR_NS::VtValue& value, PXR_NS::GfVec3f& out, int index, std::uint8_t flags);

// The file path text of an asset path: its resolved path, else the resolved
// authored path, else the authored path; normalised unless empty.
std::string assetPathToText(const PXR_NS::SdfAssetPath& path);
// The resolved form of an authored asset path. A path holding a tile tag
// ("<UDIM>") resolves only its directory and keeps the tagged file name;
// a path that does not resolve comes back unchanged.
std::string resolveAssetText(const std::string& authored);
