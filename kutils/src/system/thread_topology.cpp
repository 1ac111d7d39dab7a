#include "kutils/system/thread_topology.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace KUtils {
namespace {

bool parseNumber(std::string_view text, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= 0;
}

// The masks of the groups that a CPU list spans, by group.
std::map<uint16_t, uint64_t> groupMasks(const std::vector<int>& cpus) {
  std::map<uint16_t, uint64_t> masks;
  for (int cpu : cpus) {
    masks[static_cast<uint16_t>(cpu / kCpusPerGroup)] |= uint64_t{1} << (cpu % kCpusPerGroup);
  }
  return masks;
}

// Appends an entry and accounts its mask.
void addEntry(ProcessorTopology& topology, uint16_t group, uint64_t mask) {
  if (mask) {
    ++topology.groupsInUse;
    topology.total += static_cast<uint32_t>(std::popcount(mask));
  }
  topology.entries.push_back({group, mask, static_cast<int32_t>(topology.total)});
}

}  // namespace

std::vector<int> parseCpuList(std::string_view text) {
  std::vector<int> cpus;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view part = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    while (!part.empty() && (part.back() == '\n' || part.back() == ' ')) part.remove_suffix(1);
    const size_t dash = part.find('-');
    int first = 0, last = 0;
    if (dash == std::string_view::npos) {
      if (!parseNumber(part, first)) continue;
      last = first;
    } else if (!parseNumber(part.substr(0, dash), first) || !parseNumber(part.substr(dash + 1), last) ||
               last < first) {
      continue;
    }
    for (int cpu = first; cpu <= last; ++cpu) cpus.push_back(cpu);
  }
  return cpus;
}

std::vector<NumaNode> readNumaNodes(const std::string& root) {
  std::vector<NumaNode> nodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    const std::string name = entry.path().filename().string();
    int node = 0;
    if (name.rfind("node", 0) != 0 || !parseNumber(std::string_view(name).substr(4), node)) continue;
    std::ifstream list(entry.path() / "cpulist");
    const std::string text((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    nodes.push_back({node, parseCpuList(text)});
  }
  std::sort(nodes.begin(), nodes.end(), [](const NumaNode& a, const NumaNode& b) { return a.node < b.node; });
  return nodes;
}

ProcessorTopology topologyPerGroup(const std::vector<int>& onlineCpus) {
  ProcessorTopology topology;
  for (const auto& [group, mask] : groupMasks(onlineCpus)) {
    topology.total += static_cast<uint32_t>(std::popcount(mask));
    topology.entries.push_back({group, 0, static_cast<int32_t>(topology.total)});
  }
  topology.groupsInUse = static_cast<uint32_t>(topology.entries.size());
  return topology;
}

ProcessorTopology topologyPerNumaNode(const std::vector<NumaNode>& nodes) {
  ProcessorTopology topology;
  for (const NumaNode& node : nodes) {
    for (const auto& [group, mask] : groupMasks(node.cpus)) addEntry(topology, group, mask);
  }
  return topology;
}

ProcessorTopology topologyPerNodeMask(const std::vector<NumaNode>& nodes, uint64_t processMask) {
  ProcessorTopology topology;
  const int highest = nodes.empty() ? 0 : nodes.back().node;
  if (highest == 0) return topology;
  for (int node = 0; node <= highest; ++node) {
    auto found = std::find_if(nodes.begin(), nodes.end(), [node](const NumaNode& n) { return n.node == node; });
    if (found == nodes.end()) return {};  // a node whose mask cannot be read ends with no entries
    const auto masks = groupMasks(found->cpus);
    const auto group0 = masks.find(0);
    addEntry(topology, 0, (group0 == masks.end() ? 0 : group0->second) & processMask);
  }
  // The total is the processors the process may use, not only those of nodes.
  topology.total = static_cast<uint32_t>(std::popcount(processMask));
  return topology;
}

const ProcessorGroupEntry& ProcessorSlotWalker::next() {
  const auto& entries = topology_.entries;
  while (entry_ + 1 < entries.size() && static_cast<uint32_t>(entries[entry_].cumulative) <= slot_) ++entry_;
  const ProcessorGroupEntry& result = entries[entry_];
  if (++slot_ >= topology_.total) {
    slot_ = 0;
    entry_ = 0;
  }
  return result;
}

}  // namespace KUtils
