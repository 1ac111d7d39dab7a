// Render delegates over the in-process renderer facade, whose scene makes
// plug-ins of the placeholder renderer types, with readers of the values the
// delegate wrote into the scene's plug-ins.
#pragma once

#include "hdKelo/delegate/render_delegate.h"

#include <usdprovider/kelo_usd_renderer.h>

#include <kelo/parameter.h>
#include <kelo/recording_host.h>
#include <kelo/scene.h>
#include <kutils/plugin_host/plugin_manager.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../../tests/provider/kept_params.h"
#include "recording_progress.h"
#include "test_paths.h"

class DelegateTest : public ::testing::Test {
protected:
    DelegateTest() {
        manager->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
        scene = std::make_unique<KUtils::KeloScene>(manager.get(), nullptr, 0);
        facade = std::make_shared<KUtils::KeloUsdKeloRenderer>(*scene, store, nullptr, 0);
    }
    ~DelegateTest() override {
        delegates.clear();
        facade.reset();
        scene.reset();
        manager->unloadAllLibraries(&host);
    }

    // The settings map a driver builds: the facade and what the test adds.
    PXR_NS::HdRenderSettingsMap withRenderer(PXR_NS::HdRenderSettingsMap settings = {}) const {
        settings[PXR_NS::TfToken("kelo:renderer_ptr")] = PXR_NS::VtValue(facade);
        return settings;
    }
    // A delegate the fixture keeps until the scene goes.
    HdKeloRenderDelegate& makeDelegate(const PXR_NS::HdRenderSettingsMap& settings) {
        delegates.push_back(std::make_unique<HdKeloRenderDelegate>(settings));
        return *delegates.back();
    }

    // The named plug-in's parameter as the facade reads it back.
    ::Plugin* plugin(const std::string& name) { return facade->getPlugin(name).handle; }
    int intOf(const std::string& name, const char* parameter) { return facade->getParamInt(plugin(name), parameter); }
    bool boolOf(const std::string& name, const char* parameter) {
        return facade->getParamBool(plugin(name), parameter);
    }
    float floatOf(const std::string& name, const char* parameter) {
        return facade->getParamFloat(plugin(name), parameter);
    }
    std::string textOf(const std::string& name, const char* parameter) {
        KUtils::KeloPluginInterface* instance = KUtils::getKeloPluginInterface(plugin(name));
        KUtils::KeloPluginParameter* value = instance ? instance->getParameter(parameter) : nullptr;
        const char* text = value ? value->getString(0, 0.0) : nullptr;
        return text ? text : "";
    }

    KUtils::KeloRecordingHost host;
    std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager{KUtils::newDefaultPluginManager(),
                                                                     &KUtils::deletePluginManager};
    std::unique_ptr<KUtils::KeloScene> scene;
    KeptParams store;
    std::shared_ptr<KUtils::KeloUsdKeloRenderer> facade;
    RecordingProgress progress;
    std::vector<std::unique_ptr<HdKeloRenderDelegate>> delegates;
};
