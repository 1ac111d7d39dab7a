// A render delegate for the Hydra driver's tests: Hydra's side records the
// render settings and the passes it makes, the driver's side records every
// set-up call, in order.
#pragma once

#include "usdprovider/hydra/driven_render_delegate.h"

#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/renderPass.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recording_render_delegate.h"

// What the driver asked of the delegate.
struct DriverRecord {
    // Counts constructed delegates; a value above one means the driver rebuilt its delegate.
    int made = 0;
    PXR_NS::HdRenderSettingsMap construction;
    // A log in call order that keeps repeated keys, so both the last value and the number of times
    // a key was sent can be read from it.
    std::vector<std::pair<std::string, PXR_NS::VtValue>> settings;
    std::vector<std::string> calls;
    std::set<PXR_NS::SdfPath> pathSet;
    std::vector<KUtils::ProgressCallback*> logCallbacks;
    // This and the next two optionals stay empty until the matching setter is called, which lets a
    // test tell "never sent" from "sent as zero".
    std::optional<std::pair<int, int>> resolution;
    std::optional<std::pair<int, int>> frameRange;
    std::optional<std::pair<float, std::array<PXR_NS::GfVec3f, 3>>> sceneTransform;
    std::vector<PXR_NS::HdRenderPassAovBindingVector> bindings;
    // Not owned; it can be followed only while the render index that made the pass is alive.
    PXR_NS::HdRenderIndex* passIndex = nullptr;
    // Gains an entry when a pass is created and another each time a pass is given a different
    // collection.
    std::vector<PXR_NS::HdRprimCollection> passCollections;
    int passSyncs = 0;

    // The last value set for `key`; empty when it was never set.
    PXR_NS::VtValue setting(const std::string& key) const {
        for (auto entry = settings.rbegin(); entry != settings.rend(); ++entry)
            if (entry->first == key) return entry->second;
        return {};
    }
    // Tells a key that was never sent from one sent with an empty value, which setting cannot do.
    int settingCount(const std::string& key) const {
        int count = 0;
        for (const auto& entry : settings) count += entry.first == key;
        return count;
    }
};

// Draws nothing; it exists to count syncs and to note the collections it is given.
class DriverRecordingPass final : public PXR_NS::HdRenderPass {
public:
    DriverRecordingPass(PXR_NS::HdRenderIndex* index, const PXR_NS::HdRprimCollection& collection, DriverRecord& record)
        : HdRenderPass(index, collection), _record(record) {
        _record.passIndex = index;
        _record.passCollections.push_back(collection);
    }

protected:
    void _Execute(const PXR_NS::HdRenderPassStateSharedPtr&, const PXR_NS::TfTokenVector&) override {}
    // The base class stores the new collection before it calls this hook, so the getter already
    // returns the new one.
    void _MarkCollectionDirty() override { _record.passCollections.push_back(GetRprimCollection()); }
    void _Sync() override { ++_record.passSyncs; }

private:
    DriverRecord& _record;
};

class DriverRecordingHydra final : public pellorn::hd::testing::RecordingRenderDelegate {
public:
    DriverRecordingHydra(pellorn::hd::testing::Journal& journal, DriverRecord& record)
        : RecordingRenderDelegate(journal), _record(record) {}
    // The value is logged and not passed to the base class, so reading the setting back from this
    // delegate would not show it.
    void SetRenderSetting(const PXR_NS::TfToken& key, const PXR_NS::VtValue& value) override {
        _record.settings.emplace_back(key.GetString(), value);
    }
    PXR_NS::HdRenderPassSharedPtr CreateRenderPass(PXR_NS::HdRenderIndex* index,
                                                   const PXR_NS::HdRprimCollection& collection) override {
        return std::make_shared<DriverRecordingPass>(index, collection, _record);
    }

private:
    DriverRecord& _record;
};

// Joins the two sides the driver sees: the driver's own calls land here, Hydra's calls land in the
// member delegate, and both write into one record that belongs to the test and must outlive this
// object.
class RecordingDrivenDelegate final : public DrivenRenderDelegate {
public:
    RecordingDrivenDelegate(const PXR_NS::HdRenderSettingsMap& settings, DriverRecord& record)
        : _record(record), _hydra(_journal, record) {
        ++_record.made;
        _record.construction = settings;
    }
    // The reference points at a member, so it is valid no longer than this object.
    PXR_NS::HdRenderDelegate& hydraDelegate() override { return _hydra; }
    void setPathSet(const std::set<PXR_NS::SdfPath>& paths) override {
        _record.calls.push_back("pathSet");
        _record.pathSet = paths;
    }
    void setLogCallback(KUtils::ProgressCallback* callback) override {
        _record.calls.push_back("logCallback");
        _record.logCallbacks.push_back(callback);
    }
    void setResolution(int width, int height) override {
        _record.calls.push_back("resolution");
        _record.resolution = {width, height};
    }
    void setSceneTransform(float scale, const std::array<PXR_NS::GfVec3f, 3>& axes) override {
        _record.calls.push_back("sceneTransform");
        _record.sceneTransform = {scale, axes};
    }
    void setFrameRange(int start, int end) override {
        _record.calls.push_back("frameRange");
        _record.frameRange = {start, end};
    }
    // Bindings are kept per call and are not named in the calls list, so that list cannot show
    // their order relative to the set-up calls.
    void setAovBindings(PXR_NS::HdRenderPass&, const PXR_NS::HdRenderPassAovBindingVector& bindings) override {
        _record.bindings.push_back(bindings);
    }

private:
    DriverRecord& _record;
    // Must stay ahead of the Hydra delegate, which takes a reference to it on construction;
    // members are built in declaration order and destroyed in reverse.
    pellorn::hd::testing::Journal _journal;
    DriverRecordingHydra _hydra;
};
