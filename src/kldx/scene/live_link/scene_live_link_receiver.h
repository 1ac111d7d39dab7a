#pragma once
// The changes a live link's distributed renderer received, as the scene's
// per-frame live-link pass takes them: the renderer's lock, whether a batch
// waits, the batch itself, the host's frame, and the renderer's records of
// what the scene made of each plug-in.
#include <cstdint>
#include <vector>

#include "kldx/tasks/precise_sleep.h"
#include "kldx/scene/loading/live_link_change_source.h"

namespace kldx {

class TirselKeloDistributedRenderer;

class LiveLinkReceiverChanges final : public LiveLinkChangeSource {
 public:
  // `clock` (null: the monotonic clock) times the waits between lock tries.
  explicit LiveLinkReceiverChanges(TirselKeloDistributedRenderer& receiver, SleepClock* clock = nullptr)
      : receiver_(receiver), clock_(clock) {}

  bool tryLock(int32_t attempts) override;
  void unlock() override;
  bool hasPendingChanges() const override;
  void collectChanges(CollectedChanges& changes) override;
  void resetChanges() override;
  int32_t currentFrame() const override;
  void recordConvertedNode(const Plugin* node, int32_t instance, int32_t objectId) override;
  void recordConverted(uint64_t pluginId, int32_t kind, int32_t firstId, int32_t secondId) override;
  void forgetConverted(int32_t kind, int32_t firstId) override;
  void recordDependency(uint64_t referrer, uint64_t referenced) override;
  void recordInstancer(uint64_t pluginId, int32_t id, const std::vector<int32_t>& instances,
                       const std::vector<uint64_t>& placed) override;
  void forgetPlugin(const Plugin* plugin) override;
  void recordInstance(const Plugin* node, int32_t instance) override;
  int32_t nodeOf(const Plugin* node) const override;

 private:
  TirselKeloDistributedRenderer& receiver_;
  SleepClock* clock_;
};

}  // namespace kldx
