// The renderer scene the provider makes for the USD support: ".klscene" files
// read as any scene, every other file opened as a USD stage and translated
// into the scene's plug-ins, through Hydra or by the direct walk, and written
// to a scene file after each translation when a dump path is set.
#pragma once

#include "usdprovider/load_diagnostics.h"
#include "usdsupport/usd_export.h"

#include <kelo/scene.h>
#include <usdsupport/usd_provider.h>

#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usd/timeCode.h"

#include <functional>
#include <memory>
#include <vector>

// Owns every parameter the scene's translations made, for the scene's life.
class KeloUsdParameterStore final : public KUtils::ParameterOwnership {
public:
    void adopt(std::unique_ptr<KUtils::KeloPluginParameter> parameter) override {
        _parameters.push_back(std::move(parameter));
    }

private:
    std::vector<std::unique_ptr<KUtils::KeloPluginParameter>> _parameters;
};

// The Hydra path of a scene: the settings the scene forwards and the
// translation itself.
class HydraStageTranslation {
public:
    virtual ~HydraStageTranslation() = default;
    virtual void setTopLevel(int topLevel) = 0;
    virtual void setResolution(int width, int height) = 0;
    virtual void setCameraName(const char* name) = 0;
    virtual void setRenderSettingsName(const char* name) = 0;
    virtual void setRendererOption(int option) = 0;
    virtual void setCollectMode(int collect, int reserved1, int reserved2) = 0;
    virtual void takeCollectedPlugins(KUtils::Table<Plugin*>& plugins) = 0;
    virtual void setExistingPlugins(const KUtils::ExistingPluginTable& plugins) = 0;
    virtual KUtils::ErrorCode translateStageWithHydra(const PXR_NS::UsdStageRefPtr& stage,
                                                      KUtils::ScenePluginFilter* filter, PXR_NS::UsdTimeCode time,
                                                      KUtils::ProgressCallback* progress) = 0;
    // True when the translation moved to a different time.
    virtual bool updateTime(double time, double frame) = 0;
};

class KeloUsdScene;
using HydraTranslationMaker =
    std::function<std::unique_ptr<HydraStageTranslation>(KeloUsdScene& scene, KUtils::ParameterOwnership& store)>;

class KeloUsdScene final : public KUtils::KeloScene {
public:
    // Without a maker the scene has no Hydra path: translations that choose
    // it fail and say so.
    KeloUsdScene(PluginManager* manager, void* parser, int flags, const HydraTranslationMaker& makeHydra = {});
    ~KeloUsdScene() override;

    PluginInterface* getInterface(uint64_t id) const override;
    int enumPlugins(EnumPluginsCallback* callback) override;
    KUtils::ErrorCode readFileEx(const char* path, KUtils::ScenePluginFilter* filter, const char* dataText, int flags,
                                 KUtils::ProgressCallback* progress) override;
    // After a failed USD read: the file and the reason the USD library gave
    // first (else the read's own message).
    const KUtils::KeloParseError& getLastError() const override;

    bool usdMode() const { return _usdMode; }
    // The attached stage, else the stage of the last read.
    const PXR_NS::UsdStageRefPtr& getCurrentStage() const { return _attachedStage ? _attachedStage : _stage; }

private:
    class UsdInterface final : public KUtils::KeloSceneUsdInterface3 {
    public:
        explicit UsdInterface(KeloUsdScene& scene) : _scene(scene) {}
        PluginBase* getOwner() const override { return &_scene; }
        void setStage(const PXR_NS::UsdStageRefPtr& stage) override { _scene._attachedStage = stage; }
        void setTopLevel(int topLevel) override;
        void setTime(double time) override { _scene._time = time; }
        void setResolution(int width, int height) override;
        void setCameraPath(const char* path) override;
        void setRenderSettingsPath(const char* path) override;
        bool updateTime(double time, double frame) override { return _scene.updateTime(time, frame); }
        void setRendererOption(int option) override;
        void setCollectMode(int collect, int reserved1, int reserved2) override;
        void takeCollectedPlugins(KUtils::Table<Plugin*>& plugins) override;

    private:
        KeloUsdScene& _scene;
    };

    class InfoInterface final : public KUtils::KeloSceneInfoUsdInterface {
    public:
        explicit InfoInterface(KeloUsdScene& scene) : _scene(scene) {}
        PluginBase* getOwner() const override { return &_scene; }
        KUtils::Vector getUpAxis() const override;
        float getMetersPerUnit() const override;

    private:
        KeloUsdScene& _scene;
    };

    KUtils::ErrorCode readUsdFile(const char* path, KUtils::ScenePluginFilter* filter,
                                  KUtils::ProgressCallback* progress, double time);
    KUtils::ErrorCode translateStage(const PXR_NS::UsdStageRefPtr& stage, KUtils::ScenePluginFilter* filter,
                                     KUtils::ProgressCallback* progress, double time);
    KUtils::ErrorCode translateDirectly(KUtils::ScenePluginFilter* filter, KUtils::ProgressCallback* progress,
                                        double time);
    bool updateTime(double time, double frame);
    const KUtils::ExistingPluginTable* existingPlugins() const;

    UsdInterface _usdInterface{*this};
    InfoInterface _infoInterface{*this};
    bool _usdMode = false;
    KUtils::KeloParseError _usdError;
    // What the USD library says about the file read last, shared with what
    // the read made.
    std::shared_ptr<KeloUsdDiagnostics> _diagnostics;
    int _topLevel = 0;
    double _time = 1.0;
    KeloUsdParameterStore _store;
    PXR_NS::UsdStageRefPtr _stage;
    PXR_NS::UsdStageRefPtr _resultStage;
    std::unique_ptr<HydraStageTranslation> _hydra;
    PXR_NS::UsdStageRefPtr _attachedStage;
};

namespace KUtils {

// Whether USD files translate through Hydra: KELO_USD_HYDRA_TRANSLATOR read
// with "%i" on the first call of the process; unset or not a number is 1.
bool hydraTranslatorChosen();
// Writes every plug-in of `manager` to the scene file `path`; a failure is
// told to `progress` and otherwise ignored.
void dumpExportedScene(PluginManager* manager, const char* path, ProgressCallback* progress);

}  // namespace KUtils
