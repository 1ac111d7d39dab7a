#include "usdsupport/usd_scenes.h"

#include "usdsupport/usda.h"

#include <kelo/module_path.h>
#include <kelo/scene_preview.h>
#include <kelo/usd_support.h>

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

namespace KeloUsdSupport {

namespace {

struct LoadedUsdProvider {
    KUtils::KeloUSDProvider* provider = nullptr;
    std::string error;
};

LoadedUsdProvider startUsdProvider() {
    LoadedUsdProvider loaded;
    registerUsdaFormat();
    const std::string path =
        KUtils::moduleDirectory(reinterpret_cast<const void*>(&loadUsdProvider)) + "/libkelo_usd_provider.so";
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

namespace {

// The scenes the renderer core made through the entries below, each with the
// host's interfaces it carries. Intentionally never freed: scenes the core
// still holds at exit stay valid.
struct CoreUsdScenes {
    std::mutex lock;
    std::map<KUtils::KeloScene*, std::unique_ptr<KeloUsdSupport::UsdScene>> scenes;
};

CoreUsdScenes& coreUsdScenes() {
    static CoreUsdScenes* const scenes = new CoreUsdScenes;
    return *scenes;
}

}  // namespace

extern "C" KELO_USDSUPPORT_API const char* keloUsdSupportStart() {
    static const std::string failure = [] {
        std::string why;
        if (KeloUsdSupport::loadUsdProvider(&why)) return std::string();
        return why.empty() ? std::string("the USD provider did not start") : why;
    }();
    return failure.empty() ? nullptr : failure.c_str();
}

extern "C" KELO_USDSUPPORT_API KUtils::KeloScene* keloUsdSupportNewScene(PluginManager* manager) {
    KUtils::KeloUSDProvider* provider = KeloUsdSupport::loadUsdProvider();
    if (!provider) return nullptr;
    auto usd = std::make_unique<KeloUsdSupport::UsdScene>(*provider, manager);
    KUtils::KeloScene* scene = usd->scene();
    if (!scene) return nullptr;
    // The Hydra translation writes Y-up scenes: a Z-up stage is turned to Y up.
    usd->settings().upAxis = 1;
    // The core's scenes translate as top-level scenes with the default renderer option.
    auto& setup =
        *static_cast<KUtils::KeloSceneUsdInterface3*>(scene->getInterface(KUtils::KeloSceneUsdInterface3::kInterfaceId));
    setup.setTopLevel(1);
    setup.setRendererOption(0);
    CoreUsdScenes& registry = coreUsdScenes();
    const std::lock_guard hold(registry.lock);
    registry.scenes.emplace(scene, std::move(usd));
    return scene;
}

extern "C" KELO_USDSUPPORT_API bool keloUsdSupportDeleteScene(KUtils::KeloScene* scene) {
    std::unique_ptr<KeloUsdSupport::UsdScene> usd;
    {
        CoreUsdScenes& registry = coreUsdScenes();
        const std::lock_guard hold(registry.lock);
        const auto found = registry.scenes.find(scene);
        if (found == registry.scenes.end()) return false;
        usd = std::move(found->second);
        registry.scenes.erase(found);
    }
    return true;
}

extern "C" KELO_USDSUPPORT_API void keloUsdSupportListDependencies(const char* fileName,
                                                                  KUtils::Table<KUtils::CharString>* layers,
                                                                  KUtils::Table<KUtils::CharString>* assets,
                                                                  KUtils::Table<KUtils::CharString>* sequences) {
    KUtils::KeloUSDProvider* provider = KeloUsdSupport::loadUsdProvider();
    if (!provider || !fileName || !layers || !assets || !sequences) return;
    provider->openLayer(fileName, layers, assets, sequences);
}

extern "C" KELO_USDSUPPORT_API void keloUsdSupportListPreviewObjects(const char* fileName,
                                                                    KUtils::Table<KUtils::CharString>* paths,
                                                                    KUtils::Table<KUtils::CharString>* types) {
    KUtils::KeloUSDProvider* provider = KeloUsdSupport::loadUsdProvider();
    if (!provider || !fileName || !paths || !types) return;
    KUtils::Parser* parser = provider->createPreviewParser();
    if (!parser) return;
    parser->parseFile(fileName, nullptr);
    struct ListedObjects final : KUtils::EnumObjCallback {
        int process(KUtils::Object* object) override {
            paths->append(KUtils::CharString(object->getName()));
            types->append(KUtils::CharString(object->getType()));
            return 1;
        }
        KUtils::Table<KUtils::CharString>* paths;
        KUtils::Table<KUtils::CharString>* types;
    } listed;
    listed.paths = paths;
    listed.types = types;
    parser->enumObjects(listed);
    provider->releasePreviewParser(parser);
}

static_assert(std::is_same_v<decltype(&keloUsdSupportStart), KeloUsdSupportStart>);
static_assert(std::is_same_v<decltype(&keloUsdSupportNewScene), KeloUsdSupportNewScene>);
static_assert(std::is_same_v<decltype(&keloUsdSupportDeleteScene), KeloUsdSupportDeleteScene>);
static_assert(std::is_same_v<decltype(&keloUsdSupportListDependencies), KeloUsdSupportListDependencies>);
static_assert(std::is_same_v<decltype(&keloUsdSupportListPreviewObjects), KeloUsdSupportListPreviewObjects>);
