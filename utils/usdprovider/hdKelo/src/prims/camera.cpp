/*
 * Turns a synced Hydra camera into the renderer's view plugins. A camera that is not a viewport
 * camera first gets a projection view of its own, which the plugins recorded by addProjection are
 * told about. Then, if it is the render camera of a top-level scene, its new state is compared
 * with the last one stored: a structural change deletes and rebuilds the view plugins, while a
 * smaller one updates them in place. The new state is stored last, as the basis for the next
 * comparison.
 */
#include "hdKelo/prims/camera.h"

#include "hdKelo/prims/camera_state.h"
#include "hdKelo/prims/camera_writers.h"
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/sampled_transform.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// These names are deleted on every reset. A view plugin created under a name missing here would
// survive a change of camera type.
constexpr const char* kCameraViewPlugins[] = {"kfuSettingsCamera", "kfuSettingsCameraDof", "kfuSettingsMotionBlur",
                                              "kfuStereoSettings", "kfuCameraPhysical",    "kfuCameraDefault",
                                              "kfuCameraDome",     "kfuPluginCamera"};

bool cameraValuesDiffer(float a, float b) { return HdKelo::trackedValuesDiffer(a, b); }

// Whether the view must be rebuilt rather than updated.
bool cameraNeedsReset(const HdKeloCameraState& s, const HdKeloCameraState& last) {
    const HdKeloSettingsCameraParams& a = s.settingsCamera;
    const HdKeloSettingsCameraParams& b = last.settingsCamera;
    // Differences in the physical or dome parameters alone do not count here, because
    // updateCameraView handles them.
    return s.orthographic != last.orthographic || cameraValuesDiffer(s.orthographicWidth, last.orthographicWidth) ||
           cameraValuesDiffer(s.fov, last.fov) || s.path != last.path || s.type != last.type ||
           a.renderWideType.value != b.renderWideType.value || cameraValuesDiffer(a.dist, b.dist) ||
           cameraValuesDiffer(a.height, b.height) || a.autoFit != b.autoFit || cameraValuesDiffer(a.curve, b.curve) ||
           !(a.fovOverride == b.fovOverride) || !(s.dof == last.dof) || !(s.motionBlur == last.motionBlur) ||
           !(s.pluginCamera == last.pluginCamera);
}

void resetCameraView(const HdKeloCameraState& s, HdKeloExporter& exporter, HdSceneDelegate* delegate,
                     const SdfPath& path) {
    exporter.log(1, "Resetting view...");
    // All old plugins go before new ones are made, so nothing from the previous camera type
    // lingers beside the new one.
    exporter.deletePluginByName("kfuBakeView");
    exporter.deleteRenderView();
    for (const char* name : kCameraViewPlugins) exporter.deletePluginByName(name);
    exportMotionBlur(s, exporter, path);
    if (!s.orthographic) exportCameraDof(s, exporter, path);
    const HdKeloPluginCameraParams& plugin = s.pluginCamera;
    const bool pluginSet = !plugin.type.empty();
    // With a camera plugin set, the built-in camera is exported beside it only if the matching
    // export flag asks for that.
    switch (s.type) {
        case HdKeloCameraState::Default:
            if (!pluginSet || plugin.exportDefaultCamera) {
                const Kelo::Plugin camera = exporter.getOrCreatePlugin("kfuCameraDefault", "CameraDefault");
                exporter.setInt(camera, "orthographic", s.orthographic);
            }
            break;
        case HdKeloCameraState::Physical:
            if (!pluginSet || plugin.exportPhysicalCamera) exportCameraPhysical(s, exporter, path);
            break;
        case HdKeloCameraState::Dome:
            if (!pluginSet || plugin.exportDomeCamera) exportCameraDome(s, exporter, path);
            break;
        default: break;
    }
    if (pluginSet) findCameraPlugin(s, exporter, path);
    // A dome camera gets neither the camera settings nor the stereo settings.
    if (s.type == HdKeloCameraState::Dome) return;
    exportSettingsCamera(s, exporter, delegate, path, false);
    if (s.stereoOn && !exporter.hasRenderer())
        exporter.getOrCreatePlugin("kfuStereoSettings", "KeloStereoscopicSettings");
}

void updateCameraView(const HdKeloCameraState& s, const HdKeloCameraState& last, HdKeloExporter& exporter,
                      const SdfPath& path) {
    if (s.type == HdKeloCameraState::Dome) {
        const HdKeloDomeCameraParams& a = s.dome;
        const HdKeloDomeCameraParams& b = last.dome;
        // Compares the dome fields one by one, so an unchanged dome is not exported again.
        if (!(a.fov == b.fov) || !(a.flipX == b.flipX) || !(a.flipY == b.flipY)) {
            exporter.log(1, "Updating CameraDome...");
            exportCameraDome(s, exporter, path);
        }
    } else if (s.type == HdKeloCameraState::Physical && !(s.physical == last.physical)) {
        exporter.log(1, "Updating PhysicalCamera...");
        // The physical camera is recreated, not edited, and the render view goes with it; Sync
        // exports that view again afterwards.
        exporter.deletePluginByName("kfuCameraPhysical");
        exporter.deleteRenderView();
        exportCameraPhysical(s, exporter, path);
    }
    exporter.log(1, "Updating RenderView...");
}

}  // namespace

HdKeloCamera::HdKeloCamera(const SdfPath& id) : HdCamera(id) {}
HdKeloCamera::~HdKeloCamera() = default;

bool HdKeloCamera::isViewportCamera(const SdfPath& path) {
    static const TfToken houdiniFree = HdKeloCameraTokens().houdiniFreeCamera;
    // The Houdini free camera must match as a whole path, the other viewport cameras by prefix.
    return path.GetToken() == houdiniFree || path.GetString().starts_with("/_UsdImaging_HdKeloRendererPlugin");
}

void HdKeloCamera::addProjection(const std::string& pluginName) {
    // Sync walks this set under the same lock. A name added here is notified at the camera's next
    // Sync, not at once.
    const std::lock_guard hold(mutex);
    projectionUsers.insert(pluginName);
}

void HdKeloCamera::Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits) {
    const HdKeloDirtyBitsGuard clean(dirtyBits);
    auto* exporter = static_cast<HdKeloExporter*>(renderParam);
    if (!exporter || !delegate) return;
    primPath = GetId();
    // The base class has to sync first, since fillCameraState reads the f-stop, focal length and
    // projection through HdCamera's getters.
    HdCamera::Sync(delegate, renderParam, dirtyBits);
    const bool viewport = isViewportCamera(primPath);

    if (!viewport) {
        exporter->registerCamera(primPath, this);
        // Starts from a fresh state, so the render camera's settings do not leak into the
        // projection view.
        HdKeloCameraState projection;
        fillCameraState(projection, *exporter, delegate, primPath, *this, false, true);
        projectionView = exportRenderView(projection, *exporter, primPath, true);
        projectionSettings = exportSettingsCamera(projection, *exporter, delegate, primPath, true);
        const std::lock_guard hold(mutex);
        for (const std::string& user : projectionUsers)
            exporter->pushSyncEvent(new KfuNotifyUVWGenProjection(user, projectionView, projectionSettings));
    }

    const HdKeloCameraState& prototype = exporter->sceneState.renderCameraState;
    // While the prototype has no path, every camera passes this test; once it has one, only the
    // camera at that path does.
    if (!exporter->sceneState.isTopLevel || (!prototype.path.IsEmpty() && prototype.path != primPath)) return;
    exporter->log(2, "HdKeloCamera::Sync(id:" + primPath.GetString() + " isViewport:" + (viewport ? "true" : "false") +
                         ")");
    HdKeloCameraState state = prototype;
    state.path = primPath;
    exporter->log(2, "Syncing camera \"" + primPath.GetString() + "\" [conformPolicy:" +
                         std::to_string(state.conformPolicy) + "]...");
    // A window aspect of 0 makes fillCameraState skip the conform policy.
    state.windowAspect = viewport ? 0.0 : static_cast<double>(windowAspect);
    fillCameraState(state, *exporter, delegate, primPath, *this, viewport, false);
    const HdKeloCameraState& last = exporter->lastCameraState();
    // The comparison must come before storeCameraState, or the state would be compared with
    // itself.
    if (cameraNeedsReset(state, last)) resetCameraView(state, *exporter, delegate, primPath);
    else updateCameraView(state, last, *exporter, primPath);
    // Needed after both branches, as a reset and a physical camera update each delete the render
    // view.
    exportRenderView(state, *exporter, primPath, false);
    exportBakeView(*exporter);
    exporter->storeCameraState(state);
    exporter->takePendingChanges();
}

void HdKeloCamera::Finalize(HdRenderParam* renderParam) {
    // Sync registered a raw pointer to this camera, which must not outlive it in the exporter.
    if (auto* exporter = static_cast<HdKeloExporter*>(renderParam)) exporter->unregisterCamera(primPath);
    HdSprim::Finalize(renderParam);
}
