/*
 * Builds the node type table once at construction, owns the graphs made through createGraph, and
 * on each updateGPUData serializes them into one word stream that is copied to every device. Types
 * are registered first, then wrapper parameters are resolved by name, then callables are
 * published, and each step relies on the one before. Creating or destroying a graph only sets
 * flags, which the next update consumes to force a full pass. That update also sizes a per-device
 * scratch buffer from the widest graph's local result words.
 */
#include "kldx/shading/shading_graph_manager.h"

#include <kelo/parameter_list.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

#include "gpu/graph/shading_graph_eval.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/shading/texture_main_input.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/shading/plugin_type_params.h"
#include "kldx/shading/shading_node_callbacks.h"
#include "kldx/shading/shading_node_tables.h"
#include "kldx/shading/scene_shading_graphs_adapter.h"

namespace kldx {

namespace {

// The parameters a plug-in type must all have for its nodes to be wrapped in
// a CommonTexture or a MappedTexture node.
constexpr const char* kCommonTextureParams[] = {
    "compatibility_with", "alpha_from_intensity", "invert", "invert_alpha",     "color_mult", "color_offset",
    "alpha_mult",         "alpha_offset",         "color",  "out_transparency", "out_alpha",  "out_intensity"};
constexpr const char* kMappedTextureParams[] = {"placement_type",
                                                "u",
                                                "v",
                                                "w",
                                                "h",
                                                "jitter",
                                                "tile_u",
                                                "tile_v",
                                                "uv_noise_on",
                                                "uv_noise_animate",
                                                "uv_noise_amount",
                                                "uv_noise_levels",
                                                "uv_noise_size",
                                                "un_noise_phase"};

// MaterialX node families registered once under their widest signature; the
// narrower signatures name the same type.
constexpr const char* kAliasedPrefixes[] = {"ND_remap_", "ND_sign_", "ND_ramp4_"};
constexpr const char* kColor4Aliases[] = {"color3", "vector2", "vector3", "vector4"};
constexpr const char* kColor4FAAliases[] = {"color3FA", "vector2FA", "vector3FA", "vector4FA"};

bool hasAllParams(const KUtils::KeloParameterListDesc& list, std::span<const char* const> names) {
  return std::all_of(names.begin(), names.end(), [&](const char* name) { return list.findParamDef(name) != nullptr; });
}

// Entry i belongs to the wrapper's input i, so the result must be read in the order of the
// wrapper's input list.
std::vector<int32_t> paramIndexes(const KUtils::KeloParameterListDesc& list, const ShadingNodeType& wrapper) {
  std::vector<int32_t> indexes;
  for (const ShadingNodeInputDesc& input : wrapper.inputs) indexes.push_back(list.findParamDefIndex(input.name));
  return indexes;
}

}  // namespace

ShadingGraphManager::ShadingGraphManager(std::vector<RenderDevice*> devices, const PluginTypeParams* params,
                                         KUtils::ThreadManager* threadManager)
    : threadManager_(threadManager) {
  // The devices are held as plain pointers and are not owned. The zero word count makes the first
  // updateGPUData allocate the local results buffer.
  for (RenderDevice* device : devices) devices_.push_back(DeviceData{device, {}, {}, {}, 0});
  // Registration marks the main inputs the table names.
  initTextureMainInputTable();
  registerNodeTypes(params);
  // Runs after the whole table is registered, because a type may come earlier in the table than
  // the wrapper type whose inputs it needs.
  resolveWrapperParams(params);
  // The ray-tracing pipeline exports one callable per node type.
  std::vector<std::string> callables;
  for (int32_t i = 0; i < count(); ++i) {
    const std::wstring name = getCallableName(i);
    // Each wide character is cut to a char, so callable names must stay plain ASCII to survive the
    // copy.
    callables.emplace_back(name.begin(), name.end());
    gpu::shaders::addNodeTypeCallable(callables.back());
  }
  // The material evaluation walks graphs with the same kernels.
  gpu::shaders::publishNodeKernels(callables);
}

ShadingGraphManager::~ShadingGraphManager() = default;

// The adapter is built on first use, refers back to this manager and stays owned by it, so callers
// must not delete the result.
SceneShadingGraphs* ShadingGraphManager::sceneRole() {
  if (!sceneRole_) sceneRole_ = std::make_unique<SceneShadingGraphsAdapter>(*this);
  return sceneRole_.get();
}

void ShadingGraphManager::registerNodeTypes(const PluginTypeParams* params) {
  for (int32_t i = 0; i < kShadingNodeTypeCount; ++i) {
    // The row number becomes the type's index. As types are appended in the same order, it is also
    // the type's position in nodeTypes_, so rows must not be skipped here.
    const ShadingNodeTypeRow& row = kShadingNodeTypeRows[i];
    registerNodeType(i, row.kind, row.name, row.dataWords, nodeCallbacks(row.name), row.inputs, row.inputCount,
                     row.outputs, row.outputCount, params);
  }
}

void ShadingGraphManager::registerNodeType(int32_t index, ShadingNodeKind kind, const char* name, int32_t dataWords,
                                           const ShadingNodeCallbacks& callbacks, const ShadingNodeInputDesc* inputs,
                                           int32_t inputCount, const ShadingNodeOutputDesc* outputs,
                                           int32_t outputCount, const PluginTypeParams* params) {
  auto type = std::make_unique<ShadingNodeType>();
  type->index = index;
  type->kind = kind;
  type->name = name;
  type->dataWords = dataWords;
  type->callbacks = callbacks;
  // The inputs are copied because paramIndex and isMainInput are rewritten per type below. The
  // outputs stay a pointer into the caller's table, which must outlive the type.
  type->inputs.assign(inputs, inputs + inputCount);
  type->outputs = outputs;
  type->outputCount = outputCount;
  // Comparing neighbours is enough to find any difference: sizes 1, 1, 3 set the flag, while 3, 3,
  // 3 leave it unset.
  for (int32_t i = 1; i < outputCount; ++i) type->hasOutputSizes |= outputs[i].size != outputs[i - 1].size;
  type->hasSubgraphInputs =
      std::any_of(inputs, inputs + inputCount, [](const ShadingNodeInputDesc& input) { return input.isSubgraph; });

  // The map holds plain pointers. They stay valid when nodeTypes_ grows, since each type lives in
  // its own heap allocation.
  nodeTypesByName_.emplace(name, type.get());
  const std::string_view typeName = name;
  for (const char* prefix : kAliasedPrefixes) {
    if (!typeName.starts_with(prefix)) continue;
    const std::string_view suffix = typeName.substr(std::strlen(prefix));
    std::span<const char* const> aliases;
    // The suffix must match exactly. "ND_sign_color4" also becomes reachable as "ND_sign_vector2",
    // while a suffix such as "float" leaves the alias list empty.
    if (suffix == "color4") aliases = kColor4Aliases;
    if (suffix == "color4FA") aliases = kColor4FAAliases;
    for (const char* alias : aliases) nodeTypesByName_.emplace(std::string(prefix) + alias, type.get());
  }

  if (kind == ShadingNodeKind::Internal) {
    for (ShadingNodeInputDesc& input : type->inputs) {
      input.paramIndex = -1;
      input.isMainInput = std::strcmp(input.name, "input__") == 0;
    }
  } else if (kind == ShadingNodeKind::Kelo && params) {
    // Without a parameter list the inputs keep the values copied from the table, and neither
    // wrapper flag is set.
    if (const KUtils::KeloParameterListDesc* list = params->paramListDesc(name)) {
      const std::array<const char*, 3> main = params->mainInputs(name);
      for (ShadingNodeInputDesc& input : type->inputs) {
        input.paramIndex = list->findParamDefIndex(input.name);
        input.isMainInput = false;
        // Entries of the main input array may be null, so each is tested before the string
        // compare.
        for (const char* mainName : main) input.isMainInput |= mainName && std::strcmp(mainName, input.name) == 0;
        // A two-colour type names only its first colour as main input.
        input.isMainInput |= main[0] && std::strcmp(main[0], "color1") == 0 && std::strcmp(input.name, "color2") == 0;
      }
      // TexOutput is kept out of CommonTexture wrapping even if its list has all the parameters.
      type->hasCommonTextureParams = hasAllParams(*list, kCommonTextureParams) && typeName != "TexOutput";
      type->hasMappedTextureParams = hasAllParams(*list, kMappedTextureParams);
    }
  }
  nodeTypes_.push_back(std::move(type));
}

void ShadingGraphManager::resolveWrapperParams(const PluginTypeParams* params) {
  if (!params) return;
  const ShadingNodeType* common = findNodeType("CommonTexture");
  const ShadingNodeType* mapped = findNodeType("MappedTexture");
  for (const auto& type : nodeTypes_) {
    if (!type->hasCommonTextureParams && !type->hasMappedTextureParams) continue;
    // Either wrapper flag is set only once a list was found for this name, so the list can be
    // dereferenced below.
    const KUtils::KeloParameterListDesc* list = params->paramListDesc(type->name);
    if (type->hasCommonTextureParams) type->commonTextureParamIndexes = paramIndexes(*list, *common);
    if (type->hasMappedTextureParams) type->mappedTextureParamIndexes = paramIndexes(*list, *mapped);
  }
}

const ShadingNodeType* ShadingGraphManager::findNodeType(const char* name) const {
  // A null name has to stop here, because building a string key from a null pointer is undefined.
  if (!name) return nullptr;
  const auto it = nodeTypesByName_.find(name);
  return it == nodeTypesByName_.end() ? nullptr : it->second;
}

std::wstring ShadingGraphManager::getCallableName(int32_t index) const {
  // An index outside the table gives an empty name instead of reading past the types.
  if (index < 0 || index >= count()) return {};
  const ShadingNodeType& type = nodeType(index);
  return nodeCallableName(static_cast<int32_t>(type.kind), type.name);
}

ShadingGraph* ShadingGraphManager::createGraph() {
  graphs_.push_back(std::make_unique<ShadingGraph>(this, nullptr));
  timeFlagsStale = true;
  graphsChanged = true;
  return graphs_.back().get();
}

// Takes ownership in both cases: a graph in graphs_ is erased, and one that was never listed there
// is deleted directly. The latter leaves the flags alone, since it took no part in the shared
// stream.
void ShadingGraphManager::destroyGraph(ShadingGraph* graph) {
  if (!graph) return;
  const auto it = std::find_if(graphs_.begin(), graphs_.end(), [&](const auto& g) { return g.get() == graph; });
  if (it == graphs_.end()) {
    delete graph;
    return;
  }
  graphs_.erase(it);
  timeFlagsStale = true;
  graphsChanged = true;
}

int32_t ShadingGraphManager::getTimeFlags() const {
  // The combined flags are cached until a graph is created, destroyed or finalized, since
  // finalizing recomputes a graph's own flags.
  if (timeFlagsStale) {
    timeFlags_ = 0;
    for (const auto& graph : graphs_) timeFlags_ |= graph->timeFlags;
    timeFlagsStale = false;
  }
  return timeFlags_;
}

bool ShadingGraphManager::resizeNodeBuffers(DeviceData& data, size_t words) {
  // Both old buffers are dropped before anything is allocated, so a failure leaves the device with
  // none. Zero words is a success with empty buffers.
  data.nodesDataCPU.reset();
  data.nodesDataGPU = {};
  if (words == 0) return true;
  const uint64_t bytes = words * 4;
  RenderDevice& device = *data.device;
  device.uploadMemory.newBufferResource(data.nodesDataCPU, MemoryTier::Forever, bytes, nullptr,
                                        D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                                        KUtils::CharString{}, "ShadingGraphManager::NodesData::CPU");
  device.defaultMemory.newBufferResource(data.nodesDataGPU.buffer, MemoryTier::Forever, bytes, nullptr,
                                         D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                                         KUtils::CharString{}, "ShadingGraphManager::NodesData::GPU");
  // The upload and default buffers are only useful as a pair, so if one is missing both are
  // released.
  if (!data.nodesDataCPU || !data.nodesDataGPU.buffer || !data.nodesDataCPU.getResource() ||
      !data.nodesDataGPU.buffer.getResource()) {
    data.nodesDataCPU.reset();
    data.nodesDataGPU = {};
    return false;
  }
  data.nodesDataGPU.count = static_cast<int32_t>(words);
  data.nodesDataGPU.stride = 4;
  return true;
}

bool ShadingGraphManager::updateGPUData(bool partial, bool* changed, bool log, float time,
                                        std::unordered_set<int32_t>* idSetA, std::unordered_set<int32_t>* idSetB) {
  bool changedLocal = false;
  // Binding to a local when the caller passes null lets the rest of the function write the result
  // without further checks.
  bool& anyChanged = changed ? *changed : changedLocal;
  if (graphsChanged) {
    // A new or removed graph shifts the layout of the shared stream, so a partial update is turned
    // into a full one.
    partial = false;
    anyChanged = true;
    graphsChanged = false;
  }
  // A NaN on either side counts as a change.
  const bool timeChanged = !(lastTime_ == time);
  const int32_t timeFlags = getTimeFlags();
  if (!partial || animationDirty || (timeFlags != 0 && timeChanged)) {
    for (const auto& graph : graphs_) {
      // Skips graphs that cannot have changed: those not dirty that either ignore time or already
      // stand at this time. A clean graph last evaluated at 2.0 is skipped when time is 2.0 again.
      if (!graph->dirty && (graph->timeFlags == 0 || graph->time == time)) continue;
      if (idSetA && graph->updateIds[0] != kGraphNoneId) idSetA->insert(graph->updateIds[0]);
      if (idSetB && graph->updateIds[1] != kGraphNoneId) idSetB->insert(graph->updateIds[1]);
    }
  }
  // Must come after timeChanged is computed, and before the early return so that a skipped update
  // still records its time.
  lastTime_ = time;
  if (partial) {
    anyChanged = false;
    // Only kTimeDependent justifies a new serialization here. A graph with other time flags may
    // have had its ids collected above while the upload is still skipped.
    if (!animationDirty && (!(timeFlags & kTimeDependent) || !timeChanged)) return true;
  }

  animationDirty = false;
  // Read before the stream is emptied, so the old word count can be compared with the new one to
  // decide on reallocation.
  const int32_t previous = nodeStream_.count();
  nodeStream_.setCount(0);
  // Starting at one keeps the local results buffer from being sized to zero when there are no
  // graphs.
  int32_t slots = 1;
  for (const auto& graph : graphs_) {
    graph->serialize(nodeStream_, partial, anyChanged, log, time);
    slots = std::max(slots, graph->localResultWords);
  }
  if (log) {
    logDev("Memory for all %d shading graphs : %.2f KBytes.", static_cast<int>(graphs_.size()),
           nodeStream_.count() * 4 / 1024.0);
  }

  bool buffersChanged = false;
  const auto words = static_cast<size_t>(nodeStream_.count());
  for (DeviceData& data : devices_) {
    RenderDevice& device = *data.device;
    if (nodeStream_.count() != previous) {
      buffersChanged = true;
      if (!resizeNodeBuffers(data, words)) {
        // With the count back at zero, the next update that serializes sees a different size and
        // tries the allocation again.
        nodeStream_.setCount(0);
        return false;
      }
    }
    if (words > 0) {
      fillBuffer(data.nodesDataCPU.getResource(), nodeStream_.data(), words * 4);
      device.directWrapper->copyBuffer(data.nodesDataGPU.buffer, data.nodesDataCPU);
    }
    // The product is formed in 64 bits so that it cannot wrap before the comparison, and a unit
    // count below one is treated as one.
    const int64_t needed = int64_t{slots} * std::max(device.unitCount, 1) * kThreadsPerUnit;
    // Grows as soon as the buffer is too small but shrinks only at half or less, which avoids
    // reallocating on small swings. With 1000 words held, a need of 600 keeps the buffer, while
    // 500 or 1001 replaces it.
    if (needed > data.localResultsWords || needed <= data.localResultsWords / 2) {
      data.localResults = {};
      device.defaultMemory.newStructuredBuffer(data.localResults, MemoryTier::Forever, static_cast<int32_t>(needed), 4,
                                               KUtils::CharString{}, "ShadingGraphManager::LocalResults");
      // A failed allocation records zero words, so the next update to reach this point tries
      // again.
      data.localResultsWords = data.localResults.buffer ? static_cast<int32_t>(needed) : 0;
      buffersChanged = true;
    }
    if (words > 0) device.directWrapper->execute();
  }
  // The member stores the slot count times 32, hence the division: 5 slots are kept as 160 and
  // compare as 5.
  if (slots != localSlotsTimes32_ / 32) {
    localSlotsTimes32_ = slots * 32;
    logDev("Shading graph local result slots per thread changed to %d.", slots);
  }
  // Counts updates that replaced a buffer on some device, once per call, and not the plain copies
  // into existing buffers.
  if (buffersChanged) ++uploadCount_;
  return true;
}

}  // namespace kldx
