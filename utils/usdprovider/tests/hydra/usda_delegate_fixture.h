// A stage read from ".usda" text, populated by the imaging delegate into a
// render index over the renderer's render delegate, and synced once.
#pragma once

#include "../../hdKelo/tests/delegate/delegate_fixture.h"

#include "hdKelo/exporter/node.h"

#include "pxr/imaging/hd/engine.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/usdImaging/usdImaging/delegate.h"

#include <kelo/parameter.h>

#include <cstdint>
#include <memory>
#include <vector>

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
    // The elements at time 0 of a list parameter of a plug-in, read with
    // `read` (a list getter of the parameter); none when it is missing.
    template <class T, class Read>
    static std::vector<T> listOf(const Kelo::Plugin& plugin, const char* name, Read read) {
        std::vector<T> out;
        KUtils::KeloPluginInterface* instance = plugin.handle ? KUtils::getKeloPluginInterface(plugin.handle) : nullptr;
        if (KUtils::KeloPluginParameter* parameter = instance ? instance->getParameter(name) : nullptr) {
            const auto list = (parameter->*read)(0.0);
            for (std::int32_t i = 0; i < list.count(); ++i) out.push_back(list[i]);
        }
        return out;
    }
    static std::vector<int> ints(const Kelo::Plugin& plugin, const char* name) {
        return listOf<int>(plugin, name, &KUtils::KeloPluginParameter::getIntList);
    }
    static std::vector<float> floats(const Kelo::Plugin& plugin, const char* name) {
        return listOf<float>(plugin, name, &KUtils::KeloPluginParameter::getFloatList);
    }
    static std::vector<KUtils::Vector> vectors(const Kelo::Plugin& plugin, const char* name) {
        return listOf<KUtils::Vector>(plugin, name, &KUtils::KeloPluginParameter::getVectorList);
    }
    // The geometry plug-in of the geometry prim at `path`.
    Kelo::Plugin geometryOf(const char* path) {
        const HdKeloNode& state = node(path);
        return state.geometryPlugin ? *state.geometryPlugin : Kelo::Plugin();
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
