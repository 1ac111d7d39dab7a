// Opens the input as a ".usda" file the way the program opens a USD scene:
// the USD support loads the provider, whose stage is translated into
// renderer plug-ins of the placeholder types, by the direct walk or through
// Hydra as the target's build chose (the choice is read once per process).
#include <usdsupport/usd_scenes.h>

#include <kelo/parameter_list.h>
#include <kelo/recording_host.h>
#include <kelo/usd_support.h>
#include <kutils/plugin_host/plugin_manager.h>

#include "usd/diagnostics.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct Translation {
    KUtils::KeloRecordingHost host;
    std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager{KUtils::newDefaultPluginManager(),
                                                                     &KUtils::deletePluginManager};
    KUtils::KeloUSDProvider* provider = nullptr;
    // One file per process, rewritten for every input: sublayers and
    // asset paths an input names resolve beside it.
    std::string path = (std::filesystem::temp_directory_path() /
                        ("usd_translation_fuzz_" + std::to_string(::getpid())) / "input.usda")
                           .string();
};

Translation& translation() {
    static Translation* const made = [] {
        ::setenv("KELO_USD_HYDRA_TRANSLATOR", USD_TRANSLATION_HYDRA ? "1" : "0", 1);
        auto* t = new Translation;
        t->manager->loadLibrary(STUB_PLUGINS_LIBRARY, &t->host, nullptr);
        std::string error;
        t->provider = KeloUsdSupport::loadUsdProvider(&error);
        if (!t->provider) {
            std::fprintf(stderr, "The USD provider does not load: %s\n", error.c_str());
            std::abort();
        }
        std::filesystem::create_directories(std::filesystem::path(t->path).parent_path());
        return t;
    }();
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Translation& t = translation();
    pellorn::usd::DiagnosticCapture quiet;
    {
        std::ofstream file(t.path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    }
    {
        KeloUsdSupport::UsdScene usd(*t.provider, t.manager.get());
        if (KUtils::KeloScene* scene = usd.scene()) {
            if (USD_TRANSLATION_HYDRA) {
                if (auto* top = static_cast<KUtils::KeloSceneUsdInterface3*>(
                        scene->getInterface(KUtils::KeloSceneUsdInterface3::kInterfaceId)))
                    top->setTopLevel(1);
            }
            scene->readFileEx(t.path.c_str(), nullptr, nullptr, 0, nullptr);
        }
    }
    t.manager->deleteAllPlugins();
    return 0;
}
