/*
 * Turns a Hydra material network into export settings and tells the prims that use the material
 * what changed. A sync takes either a plugin already waiting in the scene state or the network
 * from the delegate, and stores the result in `settings`. On the network path the fresh settings
 * are first compared with the stored ones, and the difference becomes dirty bits on the registered
 * users. The user set is only touched under `usersMutex`, so registering, reading and marking can
 * run on different threads.
 */
#include "hdKelo/prims/material.h"

#include "hdKelo/exporter/exporter.h"
#include "hdKelo/prims/geometry_export.h"
#include "hdKelo/sampled_transform.h"

#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/sceneDelegate.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Whether a record's volume makes its prims export a volume, by kind:
// a volume shader, an environment-fog gizmo or a foam source.
bool volumeActive(const HdKeloPrimExportSettings& s) {
    switch (s.volumeKind) {
    case 1:
        return !s.volumeName.empty() && !s.volume.volumeShaderTable.empty();
    case 2:
        return !s.volumeName.empty() && s.volumeEnabled && s.volumeMode == 0 && s.volumePlugin.handle;
    case 3:
        return !s.volumeName.empty() && s.foamPlugin.handle;
    default:
        return false;
    }
}

// The bits a change of the settings raises on the prims that use them.
HdDirtyBits userBitsOf(const HdKeloPrimExportSettings& fresh, const HdKeloPrimExportSettings& previous) {
    // Settings that so far held neither a plugin nor a volume have nothing to compare with, so a
    // first translation raises no bits on the users.
    const bool hadMaterial = previous.materialHandle.handle || previous.volumeKind != 0;
    if (!hadMaterial) return 0;
    HdDirtyBits bits = 0;
    if (subdivisionSettingsDiffer(fresh, previous)) bits |= HdKeloDirtyDisplacement;
    if (meshLightSettingsDiffer(fresh, previous)) bits |= HdKeloDirtyMeshLight;
    // The contents of a volume are not compared, so an active one raises the bit on every sync.
    // Testing the previous settings too catches a volume that has just been switched off.
    if (volumeActive(fresh) || volumeActive(previous) || fresh.volumeMode != previous.volumeMode)
        bits |= HdKeloDirtyVolume;
    return bits;
}

}  // namespace

std::string materialDirtyBitsText(HdDirtyBits bits) {
    // The whole mask is tested first. Bits short of it yield a single name, with params winning
    // over resource.
    if ((bits & HdMaterial::AllDirty) == HdMaterial::AllDirty) return "all";
    if (bits & HdMaterial::DirtyParams) return "params";
    if (bits & HdMaterial::DirtyResource) return "resource";
    return {};
}

HdKeloMaterial::HdKeloMaterial(const SdfPath& id, HdKeloMaterialNetworkTranslation* translation)
    : HdMaterial(id), translation(translation) {}

void HdKeloMaterial::Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits) {
    const HdKeloDirtyBitsGuard clean(dirtyBits);
    auto& exporter = *static_cast<HdKeloExporter*>(renderParam);
    const SdfPath& id = GetId();
    exporter.log(2, "HdKeloMaterial::Sync(" + id.GetString() + ", " + materialDirtyBitsText(*dirtyBits) + ")");
    if (!(*dirtyBits & AllDirty)) return;

    // A plugin found here replaces the settings without asking the delegate, and no user is marked
    // dirty. An entry with a null plugin keeps the old settings but still counts as synced.
    if (const auto ready = exporter.sceneState.materialPlugins.find(id);
        ready != exporter.sceneState.materialPlugins.end()) {
        if (ready->second) {
            HdKeloPrimExportSettings fresh(this);
            fresh.materialHandle = Kelo::Plugin{exporter.getRenderer(), ready->second, 1};
            settings = std::move(fresh);
        }
        exporter.setMaterialSynced(id, true);
        return;
    }

    const VtValue resource = delegate->GetMaterialResource(id);
    // Any other resource ends the sync here: the old settings stay and the material is not
    // reported as synced.
    if (!resource.IsHolding<HdMaterialNetworkMap>()) return;
    HdKeloPrimExportSettings fresh(this);
    if (translation) translation->exportMaterial(exporter, id, resource.UncheckedGet<HdMaterialNetworkMap>(), fresh);
    // The comparison has to come before the move below, which overwrites the previous settings.
    const HdDirtyBits userBits = userBitsOf(fresh, settings);
    settings = std::move(fresh);
    if (userBits) {
        HdChangeTracker& tracker = delegate->GetRenderIndex().GetChangeTracker();
        // Held for the whole loop, so that `addUser` cannot change the set while it is being
        // walked.
        const std::lock_guard hold(usersMutex);
        for (const SdfPath& user : users) tracker.MarkRprimDirty(user, userBits);
    }
    exporter.setMaterialSynced(id, true);
    exporter.takePendingChanges();
}

void HdKeloMaterial::Finalize(HdRenderParam* renderParam) {
    // A null render param stays null through the cast. The exporter is then skipped, but the base
    // class still finalizes.
    if (auto* const exporter = static_cast<HdKeloExporter*>(renderParam)) {
        exporter->forgetMaterial(this);
        exporter->removeSyncedMaterial(GetId());
    }
    HdMaterial::Finalize(renderParam);
}

void HdKeloMaterial::addUser(const SdfPath& rprimId) {
    const std::lock_guard hold(usersMutex);
    users.insert(rprimId);
}

std::unordered_set<SdfPath, SdfPath::Hash> HdKeloMaterial::getUsers() const {
    const std::lock_guard hold(usersMutex);
    // The copy is made under the lock, so the caller can walk it without holding one.
    return users;
}

std::vector<SdfPath> HdKeloMaterial::materialUsers() const {
    const std::lock_guard hold(usersMutex);
    return {users.begin(), users.end()};
}
