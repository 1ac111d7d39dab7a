// The file an asset-valued attribute points to, as the renderer reads it: the
// path USD resolved, else the process resolver's answer, and for a pattern
// naming many files (tile or frame tags) the pattern anchored to the layer
// that authored it.
#pragma once

#include "pxr/usd/usd/attribute.h"
#include "pxr/usd/usd/timeCode.h"

#include <string>

namespace KeloUsd {

// Whether the path holds a tile tag ("<UDIM>", "<UVTILE>", "$U", "$1V", ...),
// a frame tag or any other tag in angle brackets.
bool hasFileNameTag(const std::string& path);
// `path` anchored to the strongest layer that holds the attribute's value;
// empty when no layer of the stage's stack holds one.
std::string resolveAssetPathInLayer(const PXR_NS::UsdAttribute& attribute, const std::string& path);
// Empty when the attribute is invalid or has no value at `time`.
std::string readAssetPath(const PXR_NS::UsdAttribute& attribute, PXR_NS::UsdTimeCode time);

}  // namespace KeloUsd
