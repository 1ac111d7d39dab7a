// The render delegate as the Hydra translation drives it: Hydra's own
// interface for the render index and the render settings, and the few
// operations with which the driver sets up the renderer's exporter.
#pragma once

#include "pxr/base/gf/vec3f.h"
#include "pxr/imaging/hd/aov.h"
#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/usd/sdf/path.h"

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace KUtils {
class ProgressCallback;
}

class DrivenRenderDelegate {
public:
    virtual ~DrivenRenderDelegate() = default;
    // The delegate the render index is built on.
    virtual PXR_NS::HdRenderDelegate& hydraDelegate() = 0;
    // The paths of the prims that already have a renderer plug-in.
    virtual void setPathSet(const std::set<PXR_NS::SdfPath>& paths) = 0;
    // The host's log callback (not owned).
    virtual void setLogCallback(KUtils::ProgressCallback* callback) = 0;
    virtual void setResolution(int width, int height) = 0;
    // The host's placement of the stage: a scale and three axis vectors.
    virtual void setSceneTransform(float scale, const std::array<PXR_NS::GfVec3f, 3>& axes) = 0;
    virtual void setFrameRange(int start, int end) = 0;
    // On while every frame of the stage syncs as keys: meshes then keep one
    // plug-in per prim, so keyed points stay on the mesh the node places.
    virtual void setKeyingFrames(bool /*on*/) {}
    // Names the layer of the stage that authors a prim, for the warnings of
    // what the renderer cannot take.
    virtual void setLayerNaming(std::function<std::string(const PXR_NS::SdfPath&)> /*naming*/) {}
    // Hands the render variables to a pass this delegate made.
    virtual void setAovBindings(PXR_NS::HdRenderPass& pass, const PXR_NS::HdRenderPassAovBindingVector& bindings) = 0;
};

// Makes the delegate from the settings map the driver builds (the renderer
// facade and the top-level switch).
using DrivenRenderDelegateFactory =
    std::function<std::unique_ptr<DrivenRenderDelegate>(const PXR_NS::HdRenderSettingsMap& settings)>;

// The renderer's own delegate, `HdKeloRenderDelegate`.
std::unique_ptr<DrivenRenderDelegate> makeKeloRenderDelegate(const PXR_NS::HdRenderSettingsMap& settings);
