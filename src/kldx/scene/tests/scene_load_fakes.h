/*
 * Records what scene loading asks of its converters, light setup, content making and live link,
 * and answers from plain fields. One object takes all four roles, so the texts in `calls` keep the
 * order of logged calls across them. A test sets the answers, which are read at the moment of each
 * call, attaches the fake, loads through the scene and then compares the texts and captured
 * pointers. Some calls leave no text, among them the light lookups, enableLight and
 * showHighlightsIn. The fake hands the scene bare pointers to itself, so it has to live as long as
 * the scene may call it.
 */
#pragma once
// The services loading reaches through roles, as one recording fake: every
// call is appended to `calls` as text, and the answers are the fields a
// test sets.
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/loading/scene_load_services.h"
#include "scene_fixture.h"

namespace kldx_test {

class FakeLoadServices final : public kldx::SceneConverters,
                               public kldx::SceneLightSetup,
                               public kldx::SceneContentMaking,
                               public kldx::SceneLiveLink {
 public:
  // A light's id is its position in `sceneLights`, so removing an entry would renumber the ones
  // after it.
  struct Light {
    std::string name;
    bool enabled = false;
  };

  // Gives `scene` every role.
  void attach(kldx::Scene& scene) {
    scene.converters = this;
    scene.lightSetup = this;
    scene.contentMaking = this;
    // loadKLMatAsset reads the search folders through this pointer, so attach has to run before a
    // material asset converts.
    attachedScene = &scene;
    scene.liveLink = this;
  }

  // SceneConverters
  kldx::BLASWrapper* loadKLMesh(const char* path, const kldx::MeshLoadOptions& options, kldx::MeshLoadState& state,
                                bool hostConvention, int32_t& node) override {
    // The flags pass through std::to_string as integers, so a true hostConvention ends the text
    // with "host 1".
    calls.push_back("loadKLMesh " + std::string(path) + " mode " + std::to_string(options.mode) + " noLoop " +
                    std::to_string(options.noLoop) + " host " + std::to_string(hostConvention));
    node = 0;
    // An error does not end the call: with `mesh` also set, the caller gets both the error and a
    // geometry, which lets a test check which of them wins.
    if (meshError) *state.error = KUtils::ErrorCode("loadKLMesh", 5, "Cannot read mesh");
    // Thrown after the call is logged and `node` is written but before the geometry list grows, so
    // the list stays as the caller passed it.
    if (meshOutOfMemory) throw std::bad_alloc();
    // A null `mesh` is returned without being listed, so the list gains no null entry.
    if (mesh) state.geometries->push_back(mesh);
    return mesh;
  }
  KUtils::ErrorCode importAssetFile(KUtils::ErrorCode& error, kldx::Scene::LoadContext& context,
                                    const char* path) override {
    calls.push_back("importAssetFile " + std::string(path) + " mask " + std::to_string(context.importMask));
    // Captured during the call because the context belongs to the caller; an import without an
    // asset leaves null here.
    conversionResolver = context.asset ? context.asset->pathResolver : nullptr;
    context.rootNode = convertedRoot;
    context.upDirectionFlag = convertedYUp;
    // The root and up flag are already written when this fails, so a failing import still leaves a
    // filled context behind. Without a failure `error` keeps whatever the caller had in it.
    if (conversionFails) error = KUtils::ErrorCode("importAssetFile", 7, "Cannot import");
    return error;
  }
  KUtils::ErrorCode loadKLMatAsset(KUtils::ErrorCode& error, kldx::Scene::LoadContext& context,
                                   const std::vector<Plugin*>& plugins, const KUtils::CharString& text,
                                   const kldx::MaterialAssetRequest& request) override {
    calls.push_back("loadKLMatAsset " + std::string(request.path.ptr()) + " mask " +
                    std::to_string(context.importMask) + " import " + std::to_string(context.assetImport) +
                    " plugins " + std::to_string(plugins.size()) + " text " + text.ptr());
    // Copied while the conversion runs, so that folders added just for its duration can still be
    // checked after the load has ended.
    searchPathsDuringConversion = attachedScene->pathResolver.searchFolders();
    context.rootNode = convertedRoot;
    // Appended, not assigned: with ids {4, 6} and a context already holding {1}, the context ends
    // with {1, 4, 6}.
    context.materials.insert(context.materials.end(), materialIds.begin(), materialIds.end());
    if (conversionFails) error = KUtils::ErrorCode("loadKLMatAsset", 7, "Cannot convert");
    return error;
  }
  // Has no error to report, so `conversionFails` has no effect here; the plugin manager is left
  // out of the text.
  void createPlugins(kldx::Scene::LoadContext& context, PluginManager*, const char* name) override {
    calls.push_back("createPlugins '" + std::string(name) + "' mask " + std::to_string(context.importMask));
    context.rootNode = convertedRoot;
  }

  // SceneLightSetup
  int32_t addDefaultSun(bool enabled, bool flag) override {
    calls.push_back("addDefaultSun enabled " + std::to_string(enabled) + " yUp " + std::to_string(flag));
    // The sun joins the same list the lookups read, so lights() and lightName() find it from now
    // on. With two lights already there it becomes id 2.
    sceneLights.push_back({"Pellorn Default Sun", enabled});
    return static_cast<int32_t>(sceneLights.size() - 1);
  }
  kldx::BLASWrapper* createUnitLightRect() override {
    calls.emplace_back("createUnitLightRect");
    return unitRect;
  }
  kldx::BLASWrapper* createUnitLightSphere(int32_t segments) override {
    calls.push_back("createUnitLightSphere " + std::to_string(segments));
    return unitSphere;
  }
  std::vector<int32_t> lights() const override {
    std::vector<int32_t> out;
    // Ids are made afresh from the current list, disabled lights included.
    for (size_t i = 0; i < sceneLights.size(); ++i) out.push_back(static_cast<int32_t>(i));
    return out;
  }
  KUtils::CharString lightName(int32_t light) const override {
    // at() throws std::out_of_range for an unknown id; a negative one turns into a huge index and
    // throws as well.
    return KUtils::CharString(sceneLights.at(static_cast<size_t>(light)).name.c_str());
  }
  void enableLight(int32_t light) override { sceneLights.at(static_cast<size_t>(light)).enabled = true; }
  void reportLightToLiveLink(int32_t light) override { calls.push_back("reportLight " + std::to_string(light)); }

  // SceneContentMaking
  std::unique_ptr<kldx::SceneTopLevel> createTopLevel(const char* name) override {
    // The caller owns the new top level and `topLevel` only observes it: the pointer dangles once
    // the owner destroys it, and a further call redirects it to the newer one.
    calls.push_back("createTopLevel " + std::string(name));
    auto top = std::make_unique<FakeTopLevel>();
    topLevel = top.get();
    return top;
  }
  void nameGeometry(kldx::BLASWrapper* geometry, const KUtils::CharString& name) override {
    // Logs whether the geometry is the `mesh` answer, as 1 or 0, because an address would differ
    // from run to run and could not be compared as text.
    calls.push_back("nameGeometry " + std::to_string(geometry == mesh) + " " + name.ptr());
  }
  int32_t addDefaultMaterial() override {
    calls.emplace_back("addDefaultMaterial");
    // Fixed id, the same for every call, that a test can look for in later texts, such as "code 5"
    // if it is passed on unchanged as a material code.
    return 5;
  }
  int32_t addInstance(kldx::BLASWrapper* geometry, uint32_t materialCode) override {
    calls.push_back("addInstance " + std::to_string(geometry == mesh) + " code " + std::to_string(materialCode));
    // Also fixed, and different from the material's 5, so the two ids cannot be mistaken for each
    // other in the texts.
    return 3;
  }

  // SceneLiveLink
  KUtils::CharString scenePath() const override { return KUtils::CharString(liveLinkPath.c_str()); }
  bool jobOpen() const override { return liveLinkJob; }
  PluginManager* plugins() override { return nullptr; }
  void markChangesApplied() override { calls.emplace_back("markChangesApplied"); }
  double currentFrame() const override { return 48.0; }
  int32_t sessionState() const override { return session; }
  std::array<uint32_t, 2> sessionValues() const override { return {11, 12}; }
  void showHighlightsIn(kldx::InstanceHighlighting* instances, kldx::ObjectHighlighting* objects) override {
    highlightedInstances = instances;
    highlightedObjects = objects;
  }
  kldx::InstanceHighlighting* highlightedInstances = nullptr;
  kldx::ObjectHighlighting* highlightedObjects = nullptr;
  void recordConvertedNode(const Plugin*, int32_t instance, int32_t objectId) override {
    calls.push_back("recordConvertedNode " + std::to_string(instance) + " " + std::to_string(objectId));
  }
  // The 64-bit argument is not logged. Kind 2 with ids 7 and -1 gives "recordConverted 2 7 -1".
  void recordConverted(uint64_t, int32_t kind, int32_t firstId, int32_t secondId) override {
    calls.push_back("recordConverted " + std::to_string(kind) + " " + std::to_string(firstId) + " " +
                    std::to_string(secondId));
  }
  void forgetConverted(int32_t kind, int32_t firstId) override {
    calls.push_back("forgetConverted " + std::to_string(kind) + " " + std::to_string(firstId));
  }
  void recordDependency(uint64_t, uint64_t) override { calls.emplace_back("recordDependency"); }
  void recordInstancer(uint64_t, int32_t id, const std::vector<int32_t>& instances,
                       const std::vector<uint64_t>&) override {
    // Logs how many instances there are, not which: id 3 with instances {8, 9} gives
    // "recordInstancer 3 2".
    calls.push_back("recordInstancer " + std::to_string(id) + " " + std::to_string(instances.size()));
  }

  // Grows until the test clears it, so a second load appends its texts after the first one's.
  std::vector<std::string> calls;
  // What the converters answer.
  kldx::BLASWrapper* mesh = nullptr;
  bool meshError = false;
  bool meshOutOfMemory = false;
  // Read by importAssetFile and loadKLMatAsset only; mesh loading fails through the two flags
  // above.
  bool conversionFails = false;
  int32_t convertedRoot = -1;
  bool convertedYUp = false;
  std::vector<int32_t> materialIds;
  kldx::BLASWrapper* unitRect = nullptr;
  kldx::BLASWrapper* unitSphere = nullptr;
  std::vector<Light> sceneLights;
  FakeTopLevel* topLevel = nullptr;
  kldx::Scene* attachedScene = nullptr;
  // The resolver the last import converted with.
  const kldx::AdvancedPathResolver* conversionResolver = nullptr;
  // The scene's search folders while a material asset converted.
  std::vector<std::string> searchPathsDuringConversion;
  std::string liveLinkPath;
  bool liveLinkJob = false;
  int32_t session = 0;
};

}  // namespace kldx_test
