// The per-execution state a render pass reads: here only the frame's
// render-pass parameters a task hands on, owned by a shared pointer.
#pragma once

#include "pxr/imaging/hd/types.h"

#include <memory>

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdRenderPassState {
public:
    HdRenderPassState() = default;
    virtual ~HdRenderPassState();
    HdRenderPassState(const HdRenderPassState&) = delete;
    HdRenderPassState& operator=(const HdRenderPassState&) = delete;
};
using HdRenderPassStateSharedPtr = std::shared_ptr<HdRenderPassState>;

PXR_NAMESPACE_CLOSE_SCOPE
