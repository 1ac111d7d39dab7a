// What the mesh, points and curves rprims share past the common step: the gates
// that hide the prim, the material, the instances of a prototype, the node
// placing the shared geometry and its light linking.
#pragma once

#include "hdKelo/geometry/geometry.h"
#include "hdKelo/prims/instancer.h"
#include "hdKelo/exporter/plugin_values.h"
#include "hdKelo/exporter/primvar_checks.h"
#include "hdKelo/materials/primvar_read_material.h"
#include "hdKelo/prims/primvar_sampling.h"
#include "hdKelo/prims/user_attributes.h"

#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/tokens.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The values at time 0 of every entry that has one.
HdKeloPrimvarValueMap valuesAtTimeZero(const SampledValueMap& primvars);

// Pads the velocity lists to the longest positions list and turns units
// per second into units per frame.
void scaleVelocitiesToFrames(const std::vector<ListSample>& positions, std::vector<ListSample>& velocities,
                             float framesPerSecond);

// A hash of the values the prim authors for the parameters of `type` (but
// those skipped), by the names the export reads them by; 0 for none.
std::uint64_t authoredParamsHash(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter,
                                 const PXR_NS::SdfPath& id, const SampledValueMap& primvars, const std::string& type,
                                 const std::set<std::string>& skip);

template <class T>
class HdKeloStrandPrim : public HdKeloGeometry<T> {
protected:
    using Base = HdKeloGeometry<T>;
    using Base::Base;
    using Base::exportState;
    using Base::id;
    using Base::instancerId;
    using Base::instancingState;
    using Base::objectProperties;
    using Base::pluginName;
    using Base::settings;
    using Base::transformSampleCount;
    using Base::velocityMode;

    // The opening of every sync: its trace, the common step and the gates.
    // Moves Hydra's bits into `bits` (leaving them 0); false when the sync
    // ends there. `exported` is the render setting of the prim's kind.
    bool openSync(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter, const char* className, int traceLevel,
                  PXR_NS::HdDirtyBits* dirtyBits, PXR_NS::HdDirtyBits& bits,
                  bool (HdKeloRenderSettings::*exported)() const) {
        if (exporter.renderSettings.debugLevel >= traceLevel)
            exporter.log(traceLevel, std::string(className) + "::Sync(" + this->GetId().GetString() + " [" +
                                         dirtyBitsText(static_cast<std::uint32_t>(*dirtyBits)) + "])");
        bits = *dirtyBits;
        *dirtyBits = 0;
        if (!this->syncCommon(delegate, exporter, delegate->GetRenderIndex(), &bits)) return false;
        return passVisibilityGates(exporter, bits, (exporter.renderSettings.*exported)());
    }

    // Hides the prim and keeps its bits when no instance places it, Hydra
    // hides it, or `exported` (the render setting of its kind) is off;
    // otherwise shows it and adds the bits kept while it was hidden.
    bool passVisibilityGates(HdKeloExporter& exporter, PXR_NS::HdDirtyBits& bits, bool exported) {
        const auto hide = [&] {
            this->deferSync(exporter, bits);
            return false;
        };
        if (instancingState == 0) return hide();
        if (PXR_NS::HdChangeTracker::IsVisibilityDirty(bits, id)) exportState.setNodeVisible(exporter, this->IsVisible());
        // A hidden prim stays hidden through edits that do not show it.
        if (!this->IsVisible()) return hide();
        exportState.setNodeVisible(exporter, exported);
        if (!exported) return hide();
        bits = this->takeDeferredBits(bits);
        return true;
    }

    // The bound material's plug-in (its copy for the primvars its readers
    // read, given the delegate: constant ones, and those the map channels
    // `channelOf` finds hold), else the prim's display-colour material (its
    // colour and opacity read from the channels `channelOf` finds).
    void takeMaterial(HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate = nullptr,
                      const HdKeloMapChannelOf& channelOf = {}) {
        exportState.materialHandle = settings.materialHandle;
        if (exportState.materialHandle.handle) {
            if (const Kelo::Plugin copy = delegate ? primvarReadMaterial(delegate, exporter, id, exportState.primvars,
                                                                         settings.userAttributeNames, channelOf)
                                                   : Kelo::Plugin();
                copy.handle)
                exportState.materialHandle = copy;
            return;
        }
        const auto channel = [&](const PXR_NS::TfToken& primvar) { return channelOf ? channelOf(primvar) : -1; };
        exportState.displayColorMaterial =
            exporter.getDisplayColorMaterial(id, valuesAtTimeZero(exportState.primvars),
                                             channel(PXR_NS::HdTokens->displayColor),
                                             channel(PXR_NS::HdTokens->displayOpacity));
        exportState.materialHandle = exportState.displayColorMaterial.material;
    }

    // A prim that is no prototype (any more) places no instances.
    // `keepPlacements`: the per-placement nodes stay, for kinds whose own
    // export replaces them.
    void dropInstancePlugins(HdKeloExporter& exporter, bool keepPlacements = false) {
        exporter.deletePlugin(exportState.instancesHandle);
        for (Kelo::Plugin plugin : exportState.nestedInstancerHandles) exporter.deletePlugin(plugin);
        exportState.nestedInstancerHandles.clear();
        if (keepPlacements) return;
        for (Kelo::Plugin plugin : exportState.prototypeExtraNodes) exporter.deletePlugin(plugin);
        exportState.prototypeExtraNodes.clear();
    }

    // Two for velocity blur, else the prim's count, else the most samples of
    // its transforms and its data.
    int nodeSampleCount(std::size_t dataSamples) const {
        if (velocityMode != 0) return 2;
        if (transformSampleCount != 0) return transformSampleCount;
        return static_cast<int>(std::max({static_cast<std::size_t>(exportState.transformSamples.count),
                                          static_cast<std::size_t>(exportState.instancerTransformSamples.count),
                                          dataSamples}));
    }

    void exportInstances(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter, int& nsamples) {
        Kelo::Plugin source;
        if (exportState.displacedGeometry && exportState.displacedGeometry->handle)
            source = *exportState.displacedGeometry;
        else if (exportState.geometryPlugin)
            source = *exportState.geometryPlugin;
        const HdKeloInstanceRequest request{instancerId,  this->instanceSampleCount,
                                            id,           source,
                                            true,         HdKeloInstanceHierarchy::FromSettings,
                                            HdKeloInstanceKind::Geometry};
        exportState.instancesHandle =
            exporter.exportInstances(delegate, exportState, objectProperties, request, nsamples);
    }

    // The node over the shared geometry: geometry, material, top-level
    // visibility, scene name and object id.
    void exportNode(HdKeloExporter& exporter) {
        Kelo::Plugin& node = exportState.nodeHandle;
        node = exporter.getOrCreatePlugin(pluginName, "Node");
        exporter.setPlugin(node, "geometry", exporter.getNodeGeometry(id, exportState, objectProperties, true, true));
        exporter.setPlugin(node, "material", exportState.materialHandle);
        exporter.setInt(node, "visible", exporter.sceneState.isTopLevel);
        exporter.setSceneName(id, node, false);
        if (int objectId = 0; exportState.primvars.getInt(HdKeloObjPropertiesTokens().objectID, objectId, 0))
            exporter.setInt(node, "objectID", objectId);
    }

    // The prim's own transform samples on `target` (the node by default); a
    // prototype's instancer carries the placement, so its plug-in stands at
    // the scene transform alone.
    void exportNodeTransform(HdKeloExporter& exporter) { exportNodeTransform(exporter, exportState.nodeHandle); }
    void exportNodeTransform(HdKeloExporter& exporter, const Kelo::Plugin& target) {
        if (instancingState == 1) {
            KUtils::Transform identity;
            gfMatrixToKeloTransform(identity.m, PXR_NS::GfMatrix4d(1.0), 0);
            identity.offset = {0.0f, 0.0f, 0.0f};
            exporter.applySceneTransform(identity);
            exporter.setTransform(target, "transform", identity);
            return;
        }
        HdKeloMatrixSamples samples;
        buildNodeTransform(exportState, transformSampleCount, samples);
        exporter.exportTransformSamples(target, samples, 0);
    }

    void writeUserAttributes(HdKeloExporter& exporter) { writeUserAttributes(exporter, exportState.nodeHandle); }
    void writeUserAttributes(HdKeloExporter& exporter, const Kelo::Plugin& target) {
        if (instancingState != 1)
            exporter.setIntVector(target, "user_attributes_bin", buildUserAttributes(exportState, exporter));
    }

    void exportNodeObjectProperties(HdKeloExporter& exporter) {
        if (!exportState.nodeHandle.handle) return;
        exportState.objectPropertiesHandle = exporter.exportObjectProperties(id, objectProperties);
        exporter.setPlugin(exportState.nodeHandle, "object_properties", exportState.objectPropertiesHandle);
    }

    // The light-linking categories of the prim and its instancer.
    void exportLightLinking(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter, PXR_NS::HdDirtyBits bits) {
        const HdKeloGeometryKind kind = exportState.geometryKind;
        if (kind != HdKeloGeometryKind::Plain && kind != HdKeloGeometryKind::EnvironmentFogGizmo) return;
        if (!(bits & PXR_NS::HdChangeTracker::DirtyCategories) || !exportState.nodeHandle.handle) return;
        PXR_NS::VtArray<PXR_NS::TfToken> categories = delegate->GetCategories(id);
        if (!instancerId.IsEmpty())
            for (const PXR_NS::TfToken& category : delegate->GetCategories(instancerId)) categories.push_back(category);
        exporter.setLightLinking(exportState.nodeHandle, categories, id);
    }
};
