// A stage read from ".usda" text, populated by the imaging delegate into a
// render index over the renderer's render delegate, and synced once.
#pragma once

#include "../../hdKelo/tests/delegate/delegate_fixture.h"

#include "hdKelo/node.h"

#include "pxr/imaging/hd/engine.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/usdImaging/usdImaging/delegate.h"

#include <memory>

#include "usda_stage.h"

class UsdaDelegateTest : public DelegateTest {
protected:
    void load(const char* usda) {
        stage = stageFromUsda(usda);
        imaging.Populate(stage->GetPseudoRoot());
        sync();
    }
    // Applies the stage's edits and syncs again.
    void sync() {
        imaging.ApplyPendingUpdates();
        engine.Execute(index.get(), nullptr);
    }
    // The node record of the geometry prim at `path`.
    HdKeloNode& node(const char* path) {
        auto* geometry = dynamic_cast<HdKeloGeometryInterface*>(index->GetRprim(PXR_NS::SdfPath(path)));
        EXPECT_NE(geometry, nullptr) << path;
        static HdKeloNode none;
        return geometry ? geometry->getExportState() : none;
    }

    HdKeloRenderDelegate& renderDelegate = makeDelegate(withRenderer());
    std::unique_ptr<PXR_NS::HdRenderIndex> index{PXR_NS::HdRenderIndex::New(&renderDelegate, {})};
    PXR_NS::UsdImagingDelegate imaging{index.get(), PXR_NS::SdfPath::AbsoluteRootPath()};
    PXR_NS::HdEngine engine;
    PXR_NS::UsdStageRefPtr stage;
};
