#pragma once
// The live link's steps that are the scene's own or belong to the areas
// above it (environment, timeline) and the loaders made over the whole
// scene, as the scene hands them to its live-link update.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kldx/scene/live_link/scene_live_link_roles.h"

namespace kldx {

class Scene;

class SceneLiveLinkSteps final : public LiveLinkConversionSteps, public LiveLinkFrameSteps {
 public:
  explicit SceneLiveLinkSteps(Scene& scene) : scene_(scene) {}
  SceneLiveLinkSteps(const SceneLiveLinkSteps&) = delete;
  SceneLiveLinkSteps& operator=(const SceneLiveLinkSteps&) = delete;

  // LiveLinkConversionSteps
  void createLiveLinkAsset() override;
  void expandInstancer(RendererPlugin* plugin, int32_t id, LoadContext& context) override;
  std::unique_ptr<SceneNodeObjects> makeNodeObjects() override;
  std::unique_ptr<SceneGeometryLoading> makeGeometryLoading(LoadContext& context) override;
  MaterialManager* materialConverter() override;
  UserAttributeStrings userAttributeStrings() override;
  void loadEnvironment(const KeloPluginMap& plugins, LoadContext& context, const KUtils::Vector& up) override;
  void setActiveCamera(MovableUID id) override;
  void syncRenderCamera() override;
  void recordConvertedNodes(const std::unordered_map<Plugin*, int32_t>& nodes, LiveLinkRecords& records) override;
  void recordNodeMesh(const Plugin* node, int32_t instance, LiveLinkRecords& records) override;

  // LiveLinkFrameSteps
  uint32_t setAnimationTime(double seconds, uint32_t mask) override;
  void markDisplacedBy(int32_t texture, bool forced) override;
  bool updateAnimatedMeshesAndSequences(double seconds, std::vector<BLASWrapper*>* built, int32_t frame) override;

 private:
  Scene& scene_;
};

}  // namespace kldx
