#pragma once
// A live-link host's renderer scene as the scene's load reads it: the
// plug-ins its hosts wrote, the host's frame and session, and the records
// of what the load made of each node, which the host's later changes find.
#include <array>
#include <cstdint>
#include <vector>

#include "kldx/scene/loading/scene_load_services.h"

namespace kldx {

class LiveLinkHost;

class LiveLinkHostSource final : public SceneLiveLink {
 public:
  explicit LiveLinkHostSource(LiveLinkHost& host) : host_(host) {}

  // The distributed renderer keeps no scene file: relative asset paths
  // resolve from nowhere.
  KUtils::CharString scenePath() const override { return {}; }
  bool jobOpen() const override;
  PluginManager* plugins() override;
  void markChangesApplied() override;
  // 0 before a host sent its frame.
  double currentFrame() const override;
  int32_t sessionState() const override;
  std::array<uint32_t, 2> sessionValues() const override;
  // Under the distributed renderer's lock, which the live-link scene's
  // callers hold.
  void showHighlightsIn(InstanceHighlighting* instances, ObjectHighlighting* objects) override;
  // The records take the distributed renderer's lock.
  void recordConvertedNode(const Plugin* node, int32_t instance, int32_t objectId) override;
  void recordConverted(uint64_t pluginId, int32_t kind, int32_t firstId, int32_t secondId) override;
  void forgetConverted(int32_t kind, int32_t firstId) override;
  void recordDependency(uint64_t referrer, uint64_t referenced) override;
  void recordInstancer(uint64_t pluginId, int32_t id, const std::vector<int32_t>& instances,
                       const std::vector<uint64_t>& placed) override;

 private:
  LiveLinkHost& host_;
};

}  // namespace kldx
