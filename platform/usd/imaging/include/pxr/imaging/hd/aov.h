// An output channel (AOV) a render pass is asked to fill: its name, the
// buffer that receives it, and the settings the render product gave it.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/usd/sdf/path.h"

#include <unordered_map>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class HdRenderBuffer;

using HdAovSettingsMap = std::unordered_map<TfToken, VtValue, TfToken::HashFunctor>;

struct HdRenderPassAovBinding {
    TfToken aovName;
    HdRenderBuffer* renderBuffer = nullptr;
    SdfPath renderBufferId;
    VtValue clearValue;
    HdAovSettingsMap aovSettings;
};

using HdRenderPassAovBindingVector = std::vector<HdRenderPassAovBinding>;

PXR_NAMESPACE_CLOSE_SCOPE
