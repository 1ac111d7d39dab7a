// Light sprims synced by hand: a light of a Hydra type at a path, with the
// light inputs as scripted values, synced with every initial bit.
#pragma once

#include "sprim_fixture.h"

#include "hdKelo/lights/light.h"

#include "pxr/imaging/hd/tokens.h"

#include <map>
#include <memory>
#include <string>

using LightInputs = std::map<PXR_NS::TfToken, PXR_NS::VtValue>;

class LightExporterTest : public SprimExporterTest {
protected:
    // The material library's types serve the preview-surface scene of this executable.
    LightExporterTest() : SprimExporterTest({MTLX_LIBRARY}) { exporter.sceneState.isTopLevel = 1; }

    HdKeloLight& addLight(const PXR_NS::TfToken& type, const std::string& path, const LightInputs& inputs = {}) {
        auto prim = addSprim(type, path);
        for (const auto& [key, value] : inputs) prim.Value(key, value);
        // The change tracker knows the light, so others may mark it dirty.
        index->GetChangeTracker().SprimInserted(PXR_NS::SdfPath(path), 0);
        lights.push_back(std::make_unique<HdKeloLight>(PXR_NS::SdfPath(path), type));
        return *lights.back();
    }
    HdKeloLight& syncedLight(const PXR_NS::TfToken& type, const std::string& path, const LightInputs& inputs = {}) {
        HdKeloLight& light = addLight(type, path, inputs);
        sync(light, light.GetInitialDirtyBitsMask());
        return light;
    }
    PXR_NS::HdDirtyBits trackedBits(const std::string& path) const {
        return index->GetChangeTracker().GetSprimDirtyBits(PXR_NS::SdfPath(path));
    }

    std::vector<std::unique_ptr<HdKeloLight>> lights;
};
