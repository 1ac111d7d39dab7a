// Which lights use which light filter, so that a changed filter re-syncs the
// lights that read it. Entries are made on first link and never removed.
#pragma once

#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/usd/sdf/path.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

class KfuLightFilterManager {
public:
    void addLight(const PXR_NS::SdfPath& filter, const PXR_NS::SdfPath& light) {
        const std::lock_guard hold(lightFilterMutex);
        lightFilterLinks[filter].insert(light);
    }
    // Unlinks the light from every filter.
    void removeLight(const PXR_NS::SdfPath& light) {
        const std::lock_guard hold(lightFilterMutex);
        for (auto& [filter, lights] : lightFilterLinks) lights.erase(light);
    }
    // Marks every light linked to the filter with `bits`; the whole walk
    // holds the manager's lock.
    void markFilterLightsDirty(const PXR_NS::SdfPath& filter, PXR_NS::HdChangeTracker& tracker,
                               PXR_NS::HdDirtyBits bits) {
        const std::lock_guard hold(lightFilterMutex);
        const auto found = lightFilterLinks.find(filter);
        if (found == lightFilterLinks.end()) return;
        for (const PXR_NS::SdfPath& light : found->second) tracker.MarkSprimDirty(light, bits);
    }

private:
    std::unordered_map<PXR_NS::SdfPath, std::unordered_set<PXR_NS::SdfPath, PXR_NS::SdfPath::Hash>,
                       PXR_NS::SdfPath::Hash>
        lightFilterLinks;
    std::mutex lightFilterMutex;
};
