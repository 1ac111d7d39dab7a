/*
 * Starts the USD provider library once per process and serves the renderer core through C entry
 * points for scenes, file dependencies and preview listings. The entries that need the provider
 * get it from loadUsdProvider, so the first caller pays for the start and the rest share its
 * outcome. Scenes made for the core sit in one locked registry, keyed by the pointer the core
 * holds. Deleting one takes its wrapper out of the registry, and the wrapper then tears the scene
 * down.
 */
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

// Outcome of the one start attempt. A null provider means failure, and the error can be empty even
// then, when the library's entry itself returned null.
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
        // dlerror clears its message when read, so it is called once and the result kept.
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
    // A failed start is remembered like a successful one, so later calls do not retry. Threads
    // that arrive during the first call wait for it to finish.
    static const LoadedUsdProvider loaded = startUsdProvider();
    if (error) *error = loaded.error;
    return loaded.provider;
}

UsdScene::UsdScene(KUtils::KeloUSDProvider& provider, PluginManager* manager)
    : _provider(provider), _scene(provider.createScene(manager, nullptr, 0)) {
    if (!_scene) return;
    // Owners are set before attaching, so the scene is not handed an interface without one. It
    // receives pointers to members of this object, which therefore must stay at one address.
    _settings.owner = _scene;
    _existing.owner = _scene;
    _scene->addInterface(&_settings, 0);
    _scene->addInterface(&_existing, 0);
}

UsdScene::~UsdScene() {
    if (!_scene) return;
    // Both interfaces are members that die with this object, so they are detached while the scene
    // still exists, and only then is it deleted.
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

extern "C" KELO_USDSUPPORT_API const char* keloUsdSupportStart(KUtils::ProgressCallback* log) {
    // Runs on the first call only: that call's log is the one installed, and later calls get the
    // same answer whatever log they pass. Being static, the string keeps the returned pointer
    // valid after the call.
    static const std::string failure = [log] {
        std::string why;
        if (KUtils::KeloUSDProvider* provider = KeloUsdSupport::loadUsdProvider(&why)) {
            provider->setProgramLog(log);
            return std::string();
        }
        return why.empty() ? std::string("the USD provider did not start") : why;
    }();
    return failure.empty() ? nullptr : failure.c_str();
}

extern "C" KELO_USDSUPPORT_API KUtils::KeloScene* keloUsdSupportNewScene(PluginManager* manager) {
    KUtils::KeloUSDProvider* provider = KeloUsdSupport::loadUsdProvider();
    if (!provider) return nullptr;
    auto usd = std::make_unique<KeloUsdSupport::UsdScene>(*provider, manager);
    KUtils::KeloScene* scene = usd->scene();
    // The wrapper's destructor does nothing without a scene, so returning here is enough.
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
    // The registry takes over the wrapper, while the core gets the bare pointer that finds it
    // again for deletion.
    registry.scenes.emplace(scene, std::move(usd));
    return scene;
}

extern "C" KELO_USDSUPPORT_API bool keloUsdSupportDeleteScene(KUtils::KeloScene* scene) {
    // Declared outside the locked block, so the scene is destroyed on return, after the lock is
    // released, and a slow deletion does not hold up other threads.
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

namespace {

// Appends the node and, below it, the nodes it places.
void listPreviewNode(KUtils::PreviewObject& node, int32_t depth, int32_t placements,
                     KUtils::UsdPreviewObjects& objects) {
    const KUtils::Object* shown = node.shownObject();
    const KUtils::PreviewTriangles triangles = node.shownTriangles(0.0);
    // Each node adds one value to all six lists, so one index reads across them. A node without a
    // shown object adds empty strings to keep them level.
    objects.paths.append(KUtils::CharString(shown ? shown->getName() : ""));
    objects.types.append(KUtils::CharString(shown ? shown->getType() : ""));
    objects.depths.append(depth);
    objects.drawnTriangles.append(static_cast<int32_t>(triangles.drawn));
    objects.fullTriangles.append(static_cast<int32_t>(triangles.full));
    objects.placements.append(placements);
    // Depth first: a root placing two leaves gives depths 0, 1, 1, and a row's parent is the
    // nearest earlier row with a depth one less.
    for (const KUtils::PlacedPreviewNode& placed : node.placedNodes(0.0)) {
        if (placed.node) listPreviewNode(*placed.node, depth + 1, placed.placements, objects);
    }
}

}  // namespace

extern "C" KELO_USDSUPPORT_API void keloUsdSupportListPreviewObjects(const char* fileName,
                                                                    KUtils::UsdPreviewObjects* objects) {
    KUtils::KeloUSDProvider* provider = KeloUsdSupport::loadUsdProvider();
    if (!provider || !fileName || !objects) return;
    KUtils::Parser* parser = provider->createPreviewParser();
    if (!parser) return;
    parser->parseFile(fileName, nullptr);
    {
        // The nodes point into the parser's objects: the scene goes first.
        KUtils::PreviewScene scene;
        // Meshes of more than a third of the largest one's triangles (and at
        // least 500) are simplified to that third; the others show whole.
        scene.settings.previewType = 3;
        scene.settings.level = 1;
        scene.settings.cacheMode = 2;
        scene.settings.axisCode = scene.axisWord;
        provider->parsePreview(parser, &scene, 0);
        for (const auto& node : scene.objects) listPreviewNode(*node, 0, 0, *objects);
    }
    provider->releasePreviewParser(parser);
}

// C linkage leaves parameter types out of symbol names, so a signature that differs from the
// core's declaration could go unnoticed until a call; these checks make it a build error.
static_assert(std::is_same_v<decltype(&keloUsdSupportStart), KeloUsdSupportStart>);
static_assert(std::is_same_v<decltype(&keloUsdSupportNewScene), KeloUsdSupportNewScene>);
static_assert(std::is_same_v<decltype(&keloUsdSupportDeleteScene), KeloUsdSupportDeleteScene>);
static_assert(std::is_same_v<decltype(&keloUsdSupportListDependencies), KeloUsdSupportListDependencies>);
static_assert(std::is_same_v<decltype(&keloUsdSupportListPreviewObjects), KeloUsdSupportListPreviewObjects>);
