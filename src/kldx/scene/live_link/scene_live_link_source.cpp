/*
 * Answers the scene load's questions about a live-link host and writes down what the load made of
 * the host's nodes. Calls are forwarded to the host's distributed renderer, live-link scene or
 * session control; the only member is the host reference, so the host must outlive this object.
 * Fields and the node map of the distributed renderer are touched under its lock, held for the
 * length of one call. Two calls in a row are therefore not one atomic step, and the host may
 * change things in between.
 */
#include "scene_live_link_source.h"

#include <mutex>

#include "kldx/livelink/host/live_link_host.h"
#include "kutils/plugin_api/plugin_desc.h"

namespace kldx {

bool LiveLinkHostSource::jobOpen() const {
  TirselKeloDistributedRenderer& receiver = host_.distributedRenderer();
  const std::lock_guard hold(receiver.lock());
  return receiver.active;
}

PluginManager* LiveLinkHostSource::plugins() { return host_.liveLinkScene().getKeloScene().getPluginManager(); }

void LiveLinkHostSource::markChangesApplied() { host_.distributedRenderer().changesConsumed(); }

double LiveLinkHostSource::currentFrame() const {
  TirselKeloDistributedRenderer& receiver = host_.distributedRenderer();
  const std::lock_guard hold(receiver.lock());
  // The marker for "no frame yet" is turned into 0, so a caller cannot tell it from a host that
  // really is at frame 0.
  return receiver.currentFrame == kNoFrame ? 0.0 : receiver.currentFrame;
}

int32_t LiveLinkHostSource::sessionState() const { return host_.sessionControl().sessionState(nullptr); }

std::array<uint32_t, 2> LiveLinkHostSource::sessionValues() const {
  // Both values come from one copy of the settings, so they belong to the same read.
  const DalmoSessionSettings settings = host_.sessionControl().sessionSettings();
  return {settings.value1, settings.value2};
}

void LiveLinkHostSource::showHighlightsIn(InstanceHighlighting* instances, ObjectHighlighting* objects) {
  const std::lock_guard hold(host_.distributedRenderer().lock());
  host_.liveLinkScene().setTLASWrapperAndGizmoManager(instances, objects);
}

void LiveLinkHostSource::recordConvertedNode(const Plugin* node, int32_t instance, int32_t objectId) {
  // A null node leaves no record; the check comes before the lock because the node's id is read
  // below.
  if (!node) return;
  TirselKeloDistributedRenderer& receiver = host_.distributedRenderer();
  const std::lock_guard hold(receiver.lock());
  receiver.nodeMap().registerNodeInstance(node->instanceId(), instance, objectId);
}

void LiveLinkHostSource::recordConverted(uint64_t pluginId, int32_t kind, int32_t firstId, int32_t secondId) {
  TirselKeloDistributedRenderer& receiver = host_.distributedRenderer();
  const std::lock_guard hold(receiver.lock());
  receiver.nodeMap().registerNode(pluginId, kind, firstId, secondId);
}

// Finds the record by kind and first id, the pair given to recordConverted, so the caller needs no
// plug-in id here.
void LiveLinkHostSource::forgetConverted(int32_t kind, int32_t firstId) {
  TirselKeloDistributedRenderer& receiver = host_.distributedRenderer();
  const std::lock_guard hold(receiver.lock());
  receiver.nodeMap().removeIndexedNode(kind, firstId);
}

void LiveLinkHostSource::recordDependency(uint64_t referrer, uint64_t referenced) {
  TirselKeloDistributedRenderer& receiver = host_.distributedRenderer();
  const std::lock_guard hold(receiver.lock());
  receiver.nodeMap().addDependency(referrer, referenced);
}

void LiveLinkHostSource::recordInstancer(uint64_t pluginId, int32_t id, const std::vector<int32_t>& instances,
                                         const std::vector<uint64_t>& placed) {
  TirselKeloDistributedRenderer& receiver = host_.distributedRenderer();
  const std::lock_guard hold(receiver.lock());
  receiver.nodeMap().registerOwnedGroup(pluginId, id, instances, placed);
}

}  // namespace kldx
