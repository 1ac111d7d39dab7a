#include "usdsupport/usd_scenes.h"

#include "usdsupport/usda.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <mutex>

namespace KeloUsdSupport {

namespace {

struct LoadedUsdProvider {
    KUtils::KeloUSDProvider* provider = nullptr;
    std::string error;
};

std::string usdSupportDirectory() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&usdSupportDirectory), &info) == 0 || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (!::realpath(info.dli_fname, resolved)) return {};
    const std::string path(resolved);
    return path.substr(0, path.rfind('/'));
}

LoadedUsdProvider startUsdProvider() {
    LoadedUsdProvider loaded;
    registerUsdaFormat();
    const std::string path = usdSupportDirectory() + "/libkelo_usd_provider.so";
    // Kept loaded for the life of the process: its provider object is static.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        loaded.error = reason ? reason : "cannot load " + path;
        return loaded;
    }
    using Entry = PluginBase* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(library, "keloInitUSDProvider"));
    if (!entry) {
        loaded.error = path + " has no keloInitUSDProvider";
        return loaded;
    }
    loaded.provider = static_cast<KUtils::KeloUSDProvider*>(entry());
    return loaded;
}

}  // namespace

KUtils::KeloUSDProvider* loadUsdProvider(std::string* error) {
    static const LoadedUsdProvider loaded = startUsdProvider();
    if (error) *error = loaded.error;
    return loaded.provider;
}

UsdScene::UsdScene(KUtils::KeloUSDProvider& provider, PluginManager* manager)
    : _provider(provider), _scene(provider.createScene(manager, nullptr, 0)) {
    if (!_scene) return;
    _settings.owner = _scene;
    _existing.owner = _scene;
    _scene->addInterface(&_settings, 0);
    _scene->addInterface(&_existing, 0);
}

UsdScene::~UsdScene() {
    if (!_scene) return;
    _scene->removeInterface(&_settings);
    _scene->removeInterface(&_existing);
    _provider.deleteScene(_scene);
}

}  // namespace KeloUsdSupport
