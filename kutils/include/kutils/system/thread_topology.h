#pragma once
// Processor topology of the worker-thread pool. Linux has no processor groups,
// so the pool uses Windows' shape of them: group g holds the logical CPUs
// 64g..64g+63, and a mask bit b of group g stands for CPU 64g + b. NUMA nodes
// and their CPUs come from sysfs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KUtils {

inline constexpr int kCpusPerGroup = 64;

// One processor-group entry: its group, its affinity mask (0: the whole group)
// and the processor count of all entries up to and including this one.
struct ProcessorGroupEntry {
  uint16_t group = 0;
  uint64_t mask = 0;
  int32_t cumulative = 0;
};

struct ProcessorTopology {
  std::vector<ProcessorGroupEntry> entries;
  uint32_t groupsInUse = 0;  // entries with a non-empty mask (or groups, when NUMA is ignored)
  uint32_t total = 0;        // processors over all entries
};

struct NumaNode {
  int node = 0;
  std::vector<int> cpus;
};

// The CPUs of a sysfs list such as "0-3,8,10-11"; malformed parts are skipped.
std::vector<int> parseCpuList(std::string_view text);
// The NUMA nodes below `root` (normally /sys/devices/system/node), in node
// order; empty when there is no such folder.
std::vector<NumaNode> readNumaNodes(const std::string& root);

// One entry per group of the online CPUs, each with mask 0.
ProcessorTopology topologyPerGroup(const std::vector<int>& onlineCpus);
// One entry per group that each NUMA node spans, in node order.
ProcessorTopology topologyPerNumaNode(const std::vector<NumaNode>& nodes);
// One entry per node 0..highest: the node's CPUs of group 0 within the
// process affinity mask. Empty when the highest node is 0.
ProcessorTopology topologyPerNodeMask(const std::vector<NumaNode>& nodes, uint64_t processMask);

// Places the workers of one job round-robin over the processor slots
// 0..total-1: slot k belongs to the first entry whose cumulative count
// exceeds k; after the last slot the walk starts again at slot 0.
class ProcessorSlotWalker {
 public:
  explicit ProcessorSlotWalker(const ProcessorTopology& topology) : topology_(topology) {}
  // The entry of the next slot; the topology must have processors.
  const ProcessorGroupEntry& next();

 private:
  const ProcessorTopology& topology_;
  uint32_t slot_ = 0;
  size_t entry_ = 0;
};

}  // namespace KUtils
