// An output channel (AOV) a render pass is asked to fill: its name, the
// buffer that receives it, and the settings the render product gave it.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/types.h"
#include "pxr/usd/sdf/path.h"

#include <unordered_map>
#include <utility>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class HdRenderBuffer;

using HdAovSettingsMap = std::unordered_map<TfToken, VtValue, TfToken::HashFunctor>;

// How a renderer stores an AOV by default: element format, sampling, the
// value a cleared buffer holds and further settings. The default descriptor,
// with an invalid format, means "not supported".
struct HdAovDescriptor {
    HdAovDescriptor() = default;
    HdAovDescriptor(HdFormat format, bool multiSampled, VtValue clearValue)
        : format(format), multiSampled(multiSampled), clearValue(std::move(clearValue)) {}

    HdFormat format = HdFormatInvalid;
    bool multiSampled = false;
    VtValue clearValue;
    HdAovSettingsMap aovSettings;
};

struct HdRenderPassAovBinding {
    TfToken aovName;
    HdRenderBuffer* renderBuffer = nullptr;
    SdfPath renderBufferId;
    VtValue clearValue;
    HdAovSettingsMap aovSettings;

    bool operator==(const HdRenderPassAovBinding&) const = default;
};

using HdRenderPassAovBindingVector = std::vector<HdRenderPassAovBinding>;

PXR_NAMESPACE_CLOSE_SCOPE
