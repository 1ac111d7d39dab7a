// A fixture whose exports make plug-ins of the placeholder renderer types,
// with a store that keeps every parameter made and a recording message sink.
#pragma once

#include "usdprovider/direct_export.h"

#include <kelo/recording_host.h>
#include <kutils/plugin_host/plugin_manager.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "../provider/kept_params.h"
#include "recording_progress.h"
#include "test_paths.h"

class StubPluginsTest : public ::testing::Test {
protected:
    StubPluginsTest() {
        manager->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
        // The options keep a pointer to a member of the fixture, so they must not be used beyond
        // its lifetime.
        options.progress = &progress;
    }
    ~StubPluginsTest() override {
        // Order matters: the exporter was built on the store and plug-in manager, so it goes
        // first, then the kept parameters, then the plug-ins. Libraries are unloaded last, because
        // destructors whose code lives in them can no longer run afterwards.
        exporter.reset();
        store.kept.clear();
        manager->deleteAllPlugins();
        manager->unloadAllLibraries(&host);
    }
    KeloUsdDirectExporter& exporterFor(const PXR_NS::UsdStageRefPtr& stage, KUtils::BitmapTextureHook texture = {}) {
        options.stage = stage;
        // Replaces any earlier exporter, so a reference from a previous call dangles after this
        // line.
        exporter = std::make_unique<KeloUsdDirectExporter>(plugMan, store, options, std::move(texture));
        return *exporter;
    }

    KUtils::KeloRecordingHost host;
    // Must stay declared before plugMan, which is initialised from *manager.
    std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager{KUtils::newDefaultPluginManager(),
                                                                                     &KUtils::deletePluginManager};
    DefKeloUsdPlugMan plugMan{*manager};
    KeptParams store;
    RecordingProgress progress;
    KeloUsdExportOptions options;
    std::unique_ptr<KeloUsdDirectExporter> exporter;
};
