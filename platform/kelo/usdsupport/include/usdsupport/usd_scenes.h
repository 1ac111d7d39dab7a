#pragma once
// USD scenes for the renderer core: the provider library beside this one,
// loaded once, and the scenes it makes with the host's interfaces attached.

#include <usdsupport/usd_provider.h>
#include <usdsupport/usda.h>

#include <kelo/scene.h>

#include <string>

namespace KeloUsdSupport {

// The provider of "libkelo_usd_provider.so" in this library's folder, started
// on the first call; null when it cannot be loaded, `error` then saying why.
KELO_USDSUPPORT_API KUtils::KeloUSDProvider* loadUsdProvider(std::string* error = nullptr);

// The placement and sampling the host asks of its USD scenes.
struct HostSceneSettings final : KUtils::HostSceneSettingsInterface {
    PluginBase* getOwner() const override { return owner; }
    int getMotionBlur() const override { return motionBlur; }
    float getShutterDuration() const override { return shutterDuration; }
    float getShutterCenter() const override { return shutterCenter; }
    int getUpAxis() const override { return upAxis; }
    int getMirror() const override { return mirror; }
    int getConvertUnits() const override { return convertUnits; }
    float getMetersPerUnit() const override { return metersPerUnit; }

    PluginBase* owner = nullptr;
    int motionBlur = 0;
    float shutterDuration = 0.0f;
    float shutterCenter = 0.0f;
    // -1: the host asks for no axis conversion.
    int upAxis = -1;
    int mirror = 0;
    int convertUnits = 0;
    float metersPerUnit = 1.0f;
};

struct ExistingPlugins final : KUtils::ExistingPluginsInterface {
    PluginBase* getOwner() const override { return owner; }
    const KUtils::ExistingPluginTable& getExistingPlugins() const override { return plugins; }

    PluginBase* owner = nullptr;
    KUtils::ExistingPluginTable plugins;
};

// A scene of the provider over `manager`, with the host's settings and
// existing plug-ins attached; given back to the provider when destroyed.
class KELO_USDSUPPORT_API UsdScene {
public:
    UsdScene(KUtils::KeloUSDProvider& provider, PluginManager* manager);
    ~UsdScene();
    UsdScene(const UsdScene&) = delete;
    UsdScene& operator=(const UsdScene&) = delete;

    // Null when the provider could not make one.
    KUtils::KeloScene* scene() const { return _scene; }
    HostSceneSettings& settings() { return _settings; }
    KUtils::ExistingPluginTable& existingPlugins() { return _existing.plugins; }

private:
    KUtils::KeloUSDProvider& _provider;
    HostSceneSettings _settings;
    ExistingPlugins _existing;
    KUtils::KeloScene* _scene;
};

}  // namespace KeloUsdSupport
