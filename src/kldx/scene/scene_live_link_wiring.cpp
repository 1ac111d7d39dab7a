// The scene's object layer and its retirement of loaded files, which the
// removal area does for it; the live link's steps over the scene.
#include "kldx/scene/scene_live_link_wiring.h"

#include "kldx/scene/loading/scene_live_link_records.h"
#include "kldx/scene/loading/scene_geometry_loading.h"
#include "kldx/scene/loading/scene_node_objects.h"
#include "kldx/scene/scene.h"

namespace kldx {

// Retiring geometry takes two calls that share the caller's OrphanGeometry: this one gets it by
// mutable reference, and dropOrphanGeometry only reads it. Keep the same object between the two.
void Scene::collectOrphanGeometry(BLASWrapper* geometry, OrphanGeometry& names) {
  removal.collectOrphanGeometry(geometry, names);
}

void Scene::dropOrphanGeometry(const OrphanGeometry& names) { removal.dropOrphanGeometry(names); }

void Scene::retireAsset(const std::shared_ptr<LoadedAsset>& asset) { removal.retireAsset(asset); }

// Beyond making a new record, the scene's method first retires the previous live-link asset, so
// each call starts a new asset id.
void SceneLiveLinkSteps::createLiveLinkAsset() { scene_.createLiveLinkAsset(); }

void SceneLiveLinkSteps::expandInstancer(RendererPlugin* plugin, int32_t id, LoadContext& context) {
  scene_.expandLiveLinkInstancer(plugin, id, context);
}

// Each call builds a new object over the whole scene and hands its ownership to the caller;
// nothing is cached here.
std::unique_ptr<SceneNodeObjects> SceneLiveLinkSteps::makeNodeObjects() {
  return std::make_unique<SceneNodeObjects>(scene_);
}

std::unique_ptr<SceneGeometryLoading> SceneLiveLinkSteps::makeGeometryLoading(LoadContext& context) {
  return std::make_unique<SceneGeometryLoading>(scene_, context);
}

MaterialManager* SceneLiveLinkSteps::materialConverter() { return scene_.materialConverter(); }

// The string manager is dereferenced, so it has to exist before a conversion asks for these
// strings.
UserAttributeStrings SceneLiveLinkSteps::userAttributeStrings() {
  return {*scene_.stringManager, scene_.exportNodeNameKey.id};
}

// The closing false of both calls is the argument that SceneLoadingWiring passes on as force, so a
// live-link step never forces either load.
void SceneLiveLinkSteps::loadEnvironment(const KeloPluginMap& plugins, LoadContext& context, const KUtils::Vector& up) {
  scene_.environment.loadDomeLights(plugins, context, up, false);
  scene_.environment.loadEnvironmentFog(plugins, context, false);
}

void SceneLiveLinkSteps::setActiveCamera(MovableUID id) { scene_.setActiveCamera(id); }

void SceneLiveLinkSteps::syncRenderCamera() { scene_.syncRenderCamera(); }

void SceneLiveLinkSteps::recordConvertedNodes(const std::unordered_map<Plugin*, int32_t>& nodes,
                                              LiveLinkRecords& records) {
  // The kldx:: prefix is needed: without it the name would find this member function, which hides
  // the free function of the same name. The same holds for recordNodeMesh below.
  kldx::recordConvertedNodes(scene_.tree, scene_, nodes, records);
}

void SceneLiveLinkSteps::recordNodeMesh(const Plugin* node, int32_t instance, LiveLinkRecords& records) {
  kldx::recordNodeMesh(scene_, node, instance, records);
}

uint32_t SceneLiveLinkSteps::setAnimationTime(double seconds, uint32_t mask) {
  return scene_.setAnimationTime(seconds, mask);
}

void SceneLiveLinkSteps::markDisplacedBy(int32_t texture, bool forced) {
  scene_.timedContent.markDisplacedBy(texture, forced);
}

bool SceneLiveLinkSteps::updateAnimatedMeshesAndSequences(double seconds, std::vector<BLASWrapper*>* built,
                                                          int32_t frame) {
  // The result is passed on unchanged, and built goes through as a pointer that this step never
  // dereferences.
  return scene_.timedContent.updateAnimatedMeshesAndSequences(seconds, built, frame);
}

}  // namespace kldx
