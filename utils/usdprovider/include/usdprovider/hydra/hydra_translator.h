// The Hydra path of a USD scene: the stage runs once through a render index
// whose render delegate makes the scene's plug-ins through the renderer
// facade. The Hydra objects are made by the first translation and kept for
// the later ones and for moves in time.
#pragma once

#include "usdprovider/hydra/driven_render_delegate.h"
#include "usdprovider/usd_scene.h"

#include "pxr/imaging/hd/engine.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/usd/sdf/path.h"

#include <memory>
#include <string>
#include <unordered_map>

class KeloUsdImagingDelegate;

namespace KUtils {
class KeloUsdKeloRenderer;
}

class KeloUsdHydraTranslator final : public HydraStageTranslation {
public:
    // `scene` is asked for the host's settings and root path and receives the
    // plug-ins; `store` owns the parameters the facade makes.
    KeloUsdHydraTranslator(KUtils::KeloScene& scene, KUtils::ParameterOwnership& store,
                           DrivenRenderDelegateFactory makeDelegate = makeKeloRenderDelegate);
    ~KeloUsdHydraTranslator() override;

    void setTopLevel(int value) override { topLevel = value; }
    void setResolution(int width, int height) override {
        resolutionWidth = width;
        resolutionHeight = height;
    }
    void setCameraName(const char* text) override { cameraName = text ? text : ""; }
    void setRenderSettingsName(const char* text) override { renderSettingsName = text ? text : ""; }
    void setRendererOption(int value) override { rendererOption = value; }
    // Before the first translation there is no facade and nothing to collect.
    void setCollectMode(int on, int a, int b) override;
    void takeCollectedPlugins(KUtils::Table<Plugin*>& plugins) override;
    void setExistingPlugins(const KUtils::ExistingPluginTable& table) override;
    // Always succeeds: missing prims and Hydra's own errors do not stop it.
    KUtils::ErrorCode translateStageWithHydra(const PXR_NS::UsdStageRefPtr& stage, KUtils::ScenePluginFilter* filter,
                                              PXR_NS::UsdTimeCode time, KUtils::ProgressCallback* progress) override;
    // Moves the translated stage to `time` (NaN: the default time) and syncs
    // again; true when the time differed. False before the first translation
    // and after one that keyed every frame of the stage's range.
    bool updateTime(double time, double frame) override;

private:
    struct Choices;
    void createHydraObjects(const PXR_NS::UsdStageRefPtr& stage);
    void sendSceneTransform(const PXR_NS::UsdStageRefPtr& stage);
    void chooseTopLevelSettings(const PXR_NS::UsdStageRefPtr& stage, PXR_NS::UsdTimeCode time, Choices& choices,
                                KUtils::ProgressCallback* progress);
    void defineSamplingCamera(const PXR_NS::UsdStageRefPtr& stage, Choices& choices);
    PXR_NS::UsdPrim chooseRootPrim(const PXR_NS::UsdStageRefPtr& stage) const;
    void setRenderSetting(const PXR_NS::TfToken& key, const PXR_NS::VtValue& value);
    // Syncs each whole frame of the stage's time range as keys of the
    // plug-ins; nothing for a stage without a range.
    void keyStageFrames(const PXR_NS::UsdStageRefPtr& stage);
    void execute();

    // Made in this order by the first translation and destroyed in reverse:
    // the imaging delegate leaves the index before the index goes, the index
    // before its render delegate, the render delegate before the facade.
    // The facade is held as its own type: the render delegate takes it so.
    std::shared_ptr<KUtils::KeloUsdKeloRenderer> renderer;
    std::unique_ptr<DrivenRenderDelegate> renderDelegate;
    std::unique_ptr<PXR_NS::HdRenderIndex> renderIndex;
    std::unique_ptr<KeloUsdImagingDelegate> imagingDelegate;
    PXR_NS::HdTaskSharedPtrVector tasks;
    PXR_NS::HdEngine engine;
    std::unordered_map<PXR_NS::SdfPath, Plugin*, PXR_NS::SdfPath::Hash> existingPlugins;
    KUtils::KeloScene& scene;
    KUtils::ParameterOwnership& parameterStore;
    int topLevel = 0;
    int resolutionWidth = 0;
    int resolutionHeight = 0;
    std::string cameraName;
    std::string renderSettingsName;
    int rendererOption = 0;
    KUtils::Table<Plugin*> collectedPlugins;
    DrivenRenderDelegateFactory makeDelegate;
    // Whether the last translation keyed the frames of the stage's range.
    bool keyedFrames = false;
};

// The maker a USD scene takes for its Hydra path, over the renderer's delegate.
std::unique_ptr<HydraStageTranslation> makeKeloUsdHydraTranslator(KeloUsdScene& scene,
                                                                  KUtils::ParameterOwnership& store);
