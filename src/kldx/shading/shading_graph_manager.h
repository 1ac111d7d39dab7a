#pragma once
// The owner of every shading graph and of the table of node types the
// renderer evaluates: graphs are made and destroyed through it, and it writes
// all of them into one node data stream that every device receives.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kldx/d3d/memory_manager.h"
#include "kldx/params/node_type_callables.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graphs.h"
#include "kldx/shading/shading_node_type.h"
#include "kutils/storage/table.h"

namespace KUtils {
class ThreadManager;
}

namespace kldx {

class PluginTypeParams;
class SceneShadingGraphsAdapter;
class RenderDevice;

class ShadingGraphManager final : public ShadingGraphs, public NodeTypeCallables {
 public:
  // What one device holds of the graphs.
  struct DeviceData {
    RenderDevice* device = nullptr;
    GPUResourceRef nodesDataCPU;
    // "ShadingGraphManager::NodesData::GPU", one word per element.
    GpuTable nodesDataGPU;
    // The local result slots: `localResultsWords` words.
    GpuTable localResults;
    int32_t localResultsWords = 0;
  };

  // Registers the node types, resolving their parameters against `params`
  // when given.
  explicit ShadingGraphManager(std::vector<RenderDevice*> devices = {}, const PluginTypeParams* params = nullptr,
                               KUtils::ThreadManager* threadManager = nullptr);
  ~ShadingGraphManager() override;
  ShadingGraphManager(const ShadingGraphManager&) = delete;
  ShadingGraphManager& operator=(const ShadingGraphManager&) = delete;

  // A new empty graph without parent, listed by the manager.
  ShadingGraph* createGraph();
  // Unlists and frees the graph; a graph the manager does not list is
  // freed too. Null does nothing.
  void destroyGraph(ShadingGraph* graph);

  size_t graphCount() const { return graphs_.size(); }
  ShadingGraph* graph(size_t i) const { return graphs_[i].get(); }

  // The registered type of that name or MaterialX alias; null when unknown.
  const ShadingNodeType* findNodeType(const char* name) const;
  const ShadingNodeType& nodeType(int32_t index) const { return *nodeTypes_[static_cast<size_t>(index)]; }
  int32_t count() const override { return static_cast<int32_t>(nodeTypes_.size()); }
  std::wstring getCallableName(int32_t index) const override;

  const NodeTypeCallables& nodeTypes() const override { return *this; }
  // The texture manager bitmap nodes take their textures from.
  void setTextures(TextureLibrary* textures) override { textures_ = textures; }
  // The graphs as the GPU scene reads them.
  SceneShadingGraphs* sceneRole() override;
  TextureLibrary* textures() const { return textures_; }

  // OR of the graphs' time flags, recomputed when graphs changed.
  int32_t getTimeFlags() const;

  // Writes every graph into the node data stream and uploads it with room
  // for the local results; a partial rebuild rewrites only what changed.
  // False when a device buffer could not be made. `changed` must be given
  // when `partial` is; the id sets, when given, receive the update ids of
  // the graphs that change.
  bool updateGPUData(bool partial, bool* changed, bool log, float time, std::unordered_set<int32_t>* idSetA,
                     std::unordered_set<int32_t>* idSetB);

  const KUtils::Table<uint32_t>& nodeStream() const { return nodeStream_; }
  const DeviceData& deviceData(size_t device) const { return devices_[device]; }
  size_t deviceCount() const { return devices_.size(); }
  int32_t localSlotsTimes32() const { return localSlotsTimes32_; }
  uint64_t uploadCount() const { return uploadCount_; }
  KUtils::ThreadManager* threadManager() const { return threadManager_; }

  bool graphsChanged = false;
  // Set when graphs came, went or were finalised: the time flags are
  // recomputed on their next read.
  mutable bool timeFlagsStale = false;
  bool animationDirty = false;

 private:
  void registerNodeTypes(const PluginTypeParams* params);
  void registerNodeType(int32_t index, ShadingNodeKind kind, const char* name, int32_t dataWords,
                        const ShadingNodeCallbacks& callbacks, const ShadingNodeInputDesc* inputs, int32_t inputCount,
                        const ShadingNodeOutputDesc* outputs, int32_t outputCount, const PluginTypeParams* params);
  void resolveWrapperParams(const PluginTypeParams* params);
  // Replaces the device's node data buffers for `words` words; false when
  // one cannot be made.
  bool resizeNodeBuffers(DeviceData& data, size_t words);

  std::vector<DeviceData> devices_;
  TextureLibrary* textures_ = nullptr;
  KUtils::ThreadManager* threadManager_;
  std::vector<std::unique_ptr<ShadingNodeType>> nodeTypes_;
  std::unordered_map<std::string, const ShadingNodeType*> nodeTypesByName_;
  std::vector<std::unique_ptr<ShadingGraph>> graphs_;
  // Its storage outlives a shorter rebuild: a partial rebuild finds the
  // words of unchanged graphs where the previous one left them.
  KUtils::Table<uint32_t> nodeStream_;
  int32_t localSlotsTimes32_ = 0;
  float lastTime_ = 0.0f;
  mutable int32_t timeFlags_ = 0;
  uint64_t uploadCount_ = 0;
  std::unique_ptr<SceneShadingGraphsAdapter> sceneRole_;
};

}  // namespace kldx
