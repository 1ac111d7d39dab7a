// The renderer's names of Hydra primvars.
#pragma once

#include "pxr/base/tf/token.h"

namespace HdKeloTokens {

// "st" is "uv", displayColor "Cd", displayAlpha and displayOpacity "Alpha";
// every other name stays.
PXR_NS::TfToken mapPrimvarName(const PXR_NS::TfToken& name);

}  // namespace HdKeloTokens
