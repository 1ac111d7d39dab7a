// Finalisation of a shading graph: pass-through nodes removed, the nodes the
// outputs need put in evaluation order, their results packed into the local
// result words of one GPU thread, and the nodes prepared.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "kldx/render_log.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"

namespace kldx {

namespace {

// The words sub-graph evaluation adds on top of a sub-graph's own, and the
// room a UVW generator selection needs.
constexpr int32_t kSubgraphReserve = 12;
constexpr int32_t kUVWGenSelectReserve = 14;

bool isEdge(const ShadingNodeInputDesc& desc) {
  return !desc.isSubgraph && (isTextureValue(desc.type) || isTextureList(desc.type));
}

// Calls `visit` with a reference to every node or constant source that the
// node reads through an edge.
template <class Visit>
void forEachSource(ShadingNode& node, Visit&& visit) {
  for (size_t i = 0; i < node.inputs.size(); ++i) {
    if (!isEdge(node.type->inputs[i])) continue;
    ShadingNodeInput& input = node.inputs[i];
    if (isTextureValue(input.type)) {
      visit(input.source);
    } else {
      for (ShadingTextureItem& item : input.items) visit(item.source);
    }
  }
}

struct FinalizeState {
  explicit FinalizeState(size_t nodeCount)
      : consumers(nodeCount), sources(nodeCount), visited(nodeCount), need(nodeCount, -1) {}
  std::vector<std::vector<int32_t>> consumers;
  std::vector<std::vector<int32_t>> sources;
  std::vector<bool> visited;
  std::vector<int32_t> need;
  std::vector<int32_t> order;
  bool hasCycle = false;
  bool overflow = false;
  int32_t maxWord = 0;

  // Largest need first; equal needs keep no particular order.
  void sortByNeed(std::vector<int32_t>& list) const {
    std::stable_sort(list.begin(), list.end(),
                     [&](int32_t a, int32_t b) { return need[static_cast<size_t>(a)] > need[static_cast<size_t>(b)]; });
  }
};

}  // namespace

void ShadingGraph::finalize(const char* graphName, bool subgraph) {
  if (finalized) return;
  finalized = true;
  isSubgraph = subgraph;
  name = graphName ? graphName : "";
  manager_->timeFlagsStale = true;
  if (nodes.empty()) return;

  const size_t count = nodes.size();
  const auto isNode = [&](int32_t source) { return source >= 0 && static_cast<size_t>(source) < count; };

  // Pass-through nodes hand their consumers what feeds them.
  redirect.assign(count, kKept);
  for (size_t n = 0; n < count; ++n) {
    ShadingNode& node = *nodes[n];
    if (!node.type->callbacks.bypass) continue;
    int32_t inputIndex = -1;
    if (!node.type->callbacks.bypass(*this, node, node.inputs.data(), node.outputId, inputIndex)) continue;
    if (inputIndex < 0 || static_cast<size_t>(inputIndex) >= node.inputs.size()) continue;
    const int32_t target = node.inputs[static_cast<size_t>(inputIndex)].source;
    // An output fed by a constant or nothing stays: its owner reads its slot.
    if (node.isOutput && !isNode(target)) continue;
    // Redirecting onto itself would lose the node.
    if (target == static_cast<int32_t>(n)) continue;
    redirect[n] = target;
    if (node.isOutput) nodes[static_cast<size_t>(target)]->isOutput = true;
    for (auto& other : nodes) {
      if (other.get() == &node) continue;
      forEachSource(*other, [&](int32_t& source) {
        if (source == static_cast<int32_t>(n)) source = target;
      });
    }
  }

  FinalizeState state(count);
  timeFlags = 0;
  for (size_t n = 0; n < count; ++n) {
    if (redirect[n] != kKept) continue;
    forEachSource(*nodes[n], [&](int32_t& source) {
      if (!isNode(source)) return;
      std::vector<int32_t>& sources = state.sources[n];
      if (std::find(sources.begin(), sources.end(), source) != sources.end()) return;
      sources.push_back(source);
      state.consumers[static_cast<size_t>(source)].push_back(static_cast<int32_t>(n));
    });
    timeFlags |= nodes[n]->flags;
  }

  // Needs: the peak of words held while a node's sources are evaluated one
  // after the other, the heavier first. Iterative, so that long chains do
  // not exhaust the stack.
  const auto computeNeed = [&](int32_t root) {
    std::vector<std::pair<int32_t, size_t>> stack{{root, 0}};
    while (!stack.empty() && !state.hasCycle) {
      auto& [node, next] = stack.back();
      const auto n = static_cast<size_t>(node);
      if (next == 0) {
        if (state.visited[n]) {
          if (state.need[n] == -1) state.hasCycle = true;
          stack.pop_back();
          continue;
        }
        state.visited[n] = true;
      }
      if (next < state.sources[n].size()) {
        const int32_t source = state.sources[n][next++];
        stack.push_back({source, 0});
        continue;
      }
      std::vector<int32_t> sources = state.sources[n];
      state.sortByNeed(sources);
      int32_t need = 0, sum = 0;
      for (const int32_t source : sources) {
        need = std::max(need, sum + state.need[static_cast<size_t>(source)]);
        sum += nodes[static_cast<size_t>(source)]->resultSize;
      }
      state.need[n] = std::max(need, sum);
      stack.pop_back();
    }
  };
  for (size_t n = 0; n < count && !state.hasCycle; ++n) {
    if (redirect[n] == kKept) computeNeed(static_cast<int32_t>(n));
  }

  if (!state.hasCycle) {
    std::fill(state.visited.begin(), state.visited.end(), false);
    std::vector<int32_t> outputs;
    for (size_t n = 0; n < count; ++n) {
      if (redirect[n] == kKept && nodes[n]->isOutput) outputs.push_back(static_cast<int32_t>(n));
    }
    state.sortByNeed(outputs);
    // Post-order walk, heavier sources first.
    std::function<void(int32_t)> visit = [&](int32_t node) {
      const auto n = static_cast<size_t>(node);
      if (state.visited[n]) return;
      state.visited[n] = true;
      std::vector<int32_t> sources = state.sources[n];
      state.sortByNeed(sources);
      for (const int32_t source : sources) visit(source);
      state.order.push_back(node);
    };
    for (const int32_t output : outputs) visit(output);
    evalOrder = state.order;

    // First-fit placement; a node's inputs are released before its own
    // result is placed, so it may take their words.
    std::vector<bool> used(kLocalResultWords, false);
    std::vector<int32_t> remaining(count);
    for (size_t n = 0; n < count; ++n) remaining[n] = static_cast<int32_t>(state.consumers[n].size());
    for (const int32_t node : evalOrder) {
      ShadingNode& current = *nodes[static_cast<size_t>(node)];
      for (const int32_t source : state.sources[static_cast<size_t>(node)]) {
        const ShadingNode& input = *nodes[static_cast<size_t>(source)];
        if (--remaining[static_cast<size_t>(source)] != 0 || input.isOutput || input.resultSize < 1) continue;
        std::fill_n(used.begin() + input.resultSlot, input.resultSize, false);
      }
      const int32_t size = current.resultSize;
      if (size > kLocalResultWords) {
        state.overflow = true;
        break;
      }
      if (size < 1) {
        current.resultSlot = 0;
        continue;
      }
      int32_t position = -1;
      for (int32_t p = 0; p + size <= kLocalResultWords && position < 0; ++p) {
        if (std::none_of(used.begin() + p, used.begin() + p + size, [](bool u) { return u; })) position = p;
      }
      if (position < 0) {
        state.overflow = true;
        break;
      }
      std::fill_n(used.begin() + position, size, true);
      current.resultSlot = position;
      state.maxWord = std::max(state.maxWord, position + size);
    }
    if (state.maxWord > kLocalResultWords) state.overflow = true;
    // A redirected node reads as the kept node at the end of its chain.
    for (size_t n = 0; n < count; ++n) {
      int32_t target = redirect[n];
      size_t steps = 0;
      while (isNode(target) && redirect[static_cast<size_t>(target)] != kKept && ++steps <= count) {
        target = redirect[static_cast<size_t>(target)];
      }
      if (isNode(target) && redirect[static_cast<size_t>(target)] == kKept) {
        nodes[n]->resultSlot = nodes[static_cast<size_t>(target)]->resultSlot;
      }
    }

    prepareFlags = 0;
    for (const int32_t node : evalOrder)
      prepareFlags |= static_cast<uint32_t>(nodes[static_cast<size_t>(node)]->prepare(time));
  }

  hasCycle = state.hasCycle;
  ownResultWords = state.maxWord;
  overflow = state.overflow;
  int32_t outputNodes = 0;
  bool outputAtZero = false;
  for (size_t n = 0; n < count; ++n) {
    if (redirect[n] != kKept || !nodes[n]->isOutput) continue;
    ++outputNodes;
    outputAtZero = nodes[n]->resultSlot == 0;
  }
  singleOutput = outputNodes == 1 && outputAtZero;

  int32_t reserve = 0;
  for (auto& [key, child] : subgraphs) {
    child->finalize((name + " - " + key).c_str(), true);
    prepareFlags |= child->prepareFlags;
    timeFlags |= child->timeFlags;
    reserve = std::max(reserve, child->localResultWords + kSubgraphReserve);
  }
  if (usesUVWGenSelect) reserve = std::max(reserve, kUVWGenSelectReserve);
  localResultWords = ownResultWords + reserve;

  std::string unsupported;
  for (size_t i = 0; i < unsupportedTypes.size(); ++i) {
    unsupported += unsupportedTypes[i] + (i + 1 < unsupportedTypes.size() ? ", " : ". ");
  }
  if (!unsupported.empty()) unsupported = "Unsupported : " + unsupported;
  // What the user should hear of is a warning: nodes left out, a cycle, a
  // graph that cannot run locally. Sizes and type conversions are the
  // developer's statistics.
  const bool warn = !unsupportedTypes.empty() || hasCycle || overflow;
  if (!warn && conversionCount == 0 && evalOrder.size() < 20 && ownResultWords < 20) return;
  char conversions[64] = "";
  if (conversionCount > 0) {
    std::snprintf(conversions, sizeof conversions, "%d type conversion%s. ", conversionCount,
                  conversionCount == 1 ? "" : "s");
  }
  LogSink::logMessage(&globalLogSink, warn ? LogWarning : LogDev,
                      "Shading graph finalize : %2d nodes (%2d to eval), %2d "
                      "slots. %s%s%s%sName: %s.",
                      static_cast<int>(count), static_cast<int>(evalOrder.size()), ownResultWords, conversions,
                      unsupported.c_str(), hasCycle ? "Cycle detected. " : "",
                      overflow ? "Can't fit in local results, won't use. " : "",
                      name.empty() ? "unknown" : name.c_str());
}

}  // namespace kldx
