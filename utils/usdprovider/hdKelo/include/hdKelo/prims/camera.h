// The camera sprim. Every scene camera keeps a projection view and settings
// pair that projection textures follow; the render camera also writes the
// renderer's view, camera plug-in and camera settings, rebuilding them only
// when the lens or the render-wide settings changed.
#pragma once

#include "hdKelo/exporter/sync_events.h"

#include "pxr/imaging/hd/camera.h"

#include <usdprovider/kelo_renderer.h>

#include <mutex>
#include <string>
#include <unordered_set>

class HdKeloCamera final : public PXR_NS::HdCamera, public HdKeloCameraInterface {
public:
    explicit HdKeloCamera(const PXR_NS::SdfPath& id);
    ~HdKeloCamera() override;

    // The render param is the exporter.
    void Sync(PXR_NS::HdSceneDelegate* delegate, PXR_NS::HdRenderParam* renderParam,
              PXR_NS::HdDirtyBits* dirtyBits) override;
    // Leaves the camera's plug-ins in the renderer scene.
    void Finalize(PXR_NS::HdRenderParam* renderParam) override;
    PXR_NS::HdDirtyBits GetInitialDirtyBitsMask() const override { return AllDirty; }

    Kelo::Plugin cameraView() override { return projectionView; }
    Kelo::Plugin cameraSettings() override { return projectionSettings; }
    void addProjection(const std::string& pluginName) override;

    // The free cameras of the host and of USD imaging for this renderer.
    static bool isViewportCamera(const PXR_NS::SdfPath& path);

private:
    PXR_NS::SdfPath primPath;
    Kelo::Plugin projectionView;
    Kelo::Plugin projectionSettings;
    std::unordered_set<std::string> projectionUsers;
    // For the conform policy; nothing sets it yet, so it stays 0 (none).
    float windowAspect = 0.0f;
    std::mutex mutex;
};
