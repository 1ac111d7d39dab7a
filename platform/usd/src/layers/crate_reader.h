// The binary ("crate") layer reader: `.usdc` files and `.usd` files that
// start with "PXR-USDC".
#pragma once

#include "pxr/usd/sdf/data.h"

#include <string>
#include <string_view>

namespace pellorn::usd {

inline constexpr std::string_view kCrateMagic = "PXR-USDC";

// Fills `data` from the crate file `bytes`; on failure `error` says why
// ("<displayName>: <reason>") and `data` is left unchanged.
bool ReadCrateLayer(std::string_view bytes, const std::string& displayName, pxr::SdfData& data, std::string* error);

}  // namespace pellorn::usd
