// A mesh of the geometry template whose sync runs the common first step
// alone (or, without a render param, only reads the visibility), with the
// template's state open to the tests.
#pragma once

#include "hdKelo/geometry/geometry.h"

#include "pxr/imaging/hd/mesh.h"
#include "pxr/imaging/hd/renderIndex.h"

class TemplateMesh final : public HdKeloGeometry<PXR_NS::HdMesh> {
public:
    explicit TemplateMesh(const PXR_NS::SdfPath& id) : HdKeloGeometry(PXR_NS::HdPrimTypeTokens->mesh, id, {}) {}
    void Sync(PXR_NS::HdSceneDelegate* delegate, PXR_NS::HdRenderParam* renderParam, PXR_NS::HdDirtyBits* bits,
              const PXR_NS::TfToken&) override {
        if (renderParam)
            exported = syncCommon(delegate, *static_cast<HdKeloExporter*>(renderParam), delegate->GetRenderIndex(), bits);
        else
            _UpdateVisibility(delegate, bits);
    }
    using HdKeloGeometry::_reprs;
    using HdKeloGeometry::deferSync;
    using HdKeloGeometry::takeDeferredBits;
    using HdKeloGeometry::deferredDirtyBits;
    using HdKeloGeometry::exportState;
    using HdKeloGeometry::id;
    using HdKeloGeometry::instancerId;
    using HdKeloGeometry::instanceSampleCount;
    using HdKeloGeometry::instancingState;
    using HdKeloGeometry::objectProperties;
    using HdKeloGeometry::pluginName;
    using HdKeloGeometry::renderTag;
    using HdKeloGeometry::settings;
    using HdKeloGeometry::transformSampleCount;
    using HdKeloGeometry::velocityMode;
    // What the last sync's common step answered.
    bool exported = false;
};
