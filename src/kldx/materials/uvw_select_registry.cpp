/*
 * Shares converted UVW generators between materials through small integer indices. Acquiring looks
 * the generator up by name and conversion keys: a hit only raises a count, a miss takes a slot in
 * entries_ and has buildGraph try both of its graphs. keys_ maps to slots of entries_, and
 * freeIndices_ remembers the slots given up, so the three must change together. Readers go through
 * entry() and graphStart(), which answer null or -1 for slots without users.
 */
#include "uvw_select_registry.h"

#include <algorithm>

#include "kldx/params/plugin_queries.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/render_log.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"

namespace kldx {

namespace {

// A UVW-select material evaluates its generators' graphs inside its own
// reserve of local result words; a graph needing this many or more does not
// fit beside it.
constexpr int32_t kUVWSelectMaxGraphWords = 13;

}  // namespace

// Resetting the handle makes a second call do nothing, so one handle cannot drop two users.
void UVWSelectHandle::release() {
  if (registry) registry->release(index);
  registry = nullptr;
  index = -1;
}

UVWSelectRegistry::UVWSelectRegistry(KUtils::StringPool& strings, ShadingGraphManager* graphs, uint32_t initialCapacity)
    : strings_(strings), graphs_(graphs), keys_(initialCapacity) {}

UVWSelectRegistry::~UVWSelectRegistry() { clear(); }

UVWSelectHandle UVWSelectRegistry::acquire(const KUtils::KeloPlugin* generator, const PluginConversionContext& context,
                                           const ShadingConversionContext* graphContext) {
  if (!generator) return {};
  KUtils::PooledStringRef name;
  strings_.intern(name, pluginName(generator));
  // The pool index stands in for the string, so equal names under the same owner keys meet in one
  // entry. The entry keeps the pooled reference for as long as its key is in use.
  const UVWSelectKey key{name.index(), context.owner, context.ownerSub};
  if (const uint32_t found = keys_.find(key); found != keys_.bucketCount()) {
    const int32_t index = keys_.value(found);
    ++entries_[static_cast<size_t>(index)].references;
    return {this, index};
  }

  ++live_;
  int32_t index = next_;
  // The slot freed last is reused first. With indices 0 to 3 handed out and 1 then released, the
  // next new generator gets 1 and the one after it 4.
  if (freeIndices_.count() > 0) {
    index = freeIndices_[freeIndices_.count() - 1];
    freeIndices_.setCount(freeIndices_.count() - 1);
  } else {
    ++next_;
  }
  // A high-water mark: release() does not lower it, only clear() resets it.
  highest_ = std::max(highest_, index);
  // Must come before the reference to the entry is taken, because growing the vector can move its
  // elements.
  if (static_cast<size_t>(index) >= entries_.size()) entries_.resize(static_cast<size_t>(index) + 1);
  keys_.insert(key, index);
  UVWSelectEntry& entry = entries_[static_cast<size_t>(index)];
  entry.key = key;
  entry.name = name;
  // The count stays 0 until both graphs have been tried, so entry() reports null for this index in
  // the meantime.
  entry.references = 0;
  entry.record = context.liveLinkNodes;
  // Later changes of the generator find their entry through the record.
  if (entry.record) entry.record->recordUVWGeneratorNode(*generator, index);

  ShadingConversionContext plain;
  plain.converter = &context;
  const ShadingConversionContext& conversion = graphContext ? *graphContext : plain;
  for (const int which : {0, 1}) buildGraph(entry, *generator, which, conversion);
  ++entry.references;
  return {this, index};
}

int32_t UVWSelectRegistry::acquireGenerator(const KUtils::KeloPlugin& plugin, const PluginConversionContext& context) {
  return acquire(&plugin, context, nullptr).index;
}

// Fills one graph slot, or leaves it null after a warning. The entry survives a failed graph and
// its index stays valid; graphStart then returns -1 for that slot. A graph of 12 local words still
// fits, one of 13 is refused, and only the first problem found is logged.
void UVWSelectRegistry::buildGraph(UVWSelectEntry& entry, const KUtils::KeloPlugin& generator, int which,
                                   const ShadingConversionContext& graphContext) {
  if (!graphs_) return;
  ShadingGraph* graph = graphs_->createGraph();
  ShadingConversionContext conversion = graphContext;
  const ShadingNode* output = graph->addPluginNode(&generator, nullptr, ShadingOutputType::Color, true, conversion);
  if (output) graph->finalize(pluginName(&generator), true);

  const char* problem = nullptr;
  if (graph->localResultWords >= kUVWSelectMaxGraphWords) {
    problem = "Found UVWGen* inside MtlUVWSelect that requires an unexpectedly large number of slots !";
  } else if (!graph->unsupportedTypes.empty() || !output) {
    problem = "Found MtlUVWSelect with unsupported UVWGen plug-in inside it !";
  } else if (!graph->finalized || graph->hasCycle || graph->overflow) {
    problem = "Unexpected state of UVW shading graph - some required sub-graph properties are not present !";
  }
  if (problem) {
    logWarning("%s", problem);
    graphs_->destroyGraph(graph);
    return;
  }
  entry.graphs[which] = graph;
}

void UVWSelectRegistry::destroyGraphs(UVWSelectEntry& entry) {
  for (ShadingGraph*& graph : entry.graphs) {
    if (graphs_) graphs_->destroyGraph(graph);
    graph = nullptr;
  }
}

// Indices out of range and slots already without users are ignored.
void UVWSelectRegistry::release(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
  UVWSelectEntry& entry = entries_[static_cast<size_t>(index)];
  if (entry.references <= 0) return;
  if (--entry.references > 0) return;
  // The key and the record are read from the entry, so both are unregistered before the entry is
  // overwritten. The overwrite also lets go of the pooled name.
  keys_.erase(entry.key);
  if (entry.record) entry.record->forgetUVWGeneratorNode(index);
  destroyGraphs(entry);
  entry = UVWSelectEntry{};
  freeIndices_.append(index);
  --live_;
}

void UVWSelectRegistry::clear() {
  for (UVWSelectEntry& entry : entries_) destroyGraphs(entry);
  entries_.clear();
  freeIndices_.setCount(0);
  live_ = 0;
  highest_ = -1;
  next_ = 0;
  keys_.freeMem();
}

const UVWSelectEntry* UVWSelectRegistry::entry(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
  const UVWSelectEntry& found = entries_[static_cast<size_t>(index)];
  return found.references > 0 ? &found : nullptr;
}

int32_t UVWSelectRegistry::graphStart(int32_t generator, int which) const {
  const UVWSelectEntry* found = entry(generator);
  if (!found || which < 0 || which > 1 || !found->graphs[which]) return -1;
  return found->graphs[which]->streamStart;
}

}  // namespace kldx
