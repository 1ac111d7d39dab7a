#pragma once
// The process-wide state of each adapter: its configuration and the memory
// the process uses on it, per node and segment group, shared by every device
// and DXGI adapter object made on it.

#include <memory>
#include <mutex>
#include <vector>

#include "gpu/adapter_config.h"

namespace gpu {

class AdapterState {
 public:
  explicit AdapterState(AdapterConfig config);

  const AdapterConfig& config() const { return config_; }
  UINT nodeCount() const { return static_cast<UINT>(config_.nodes.size()); }

  // The segment group memory of these heap properties counts against.
  DXGI_MEMORY_SEGMENT_GROUP segmentOf(const D3D12_HEAP_PROPERTIES& properties) const;
  // Counts `bytes` on a node's segment; E_OUTOFMEMORY when the segment's
  // memory would be exceeded.
  HRESULT charge(UINT node, DXGI_MEMORY_SEGMENT_GROUP segment, UINT64 bytes);
  void refund(UINT node, DXGI_MEMORY_SEGMENT_GROUP segment, UINT64 bytes);
  DXGI_QUERY_VIDEO_MEMORY_INFO query(UINT node, DXGI_MEMORY_SEGMENT_GROUP segment) const;

 private:
  UINT64 capacity(UINT node, DXGI_MEMORY_SEGMENT_GROUP segment) const;
  UINT64 budget(UINT node, DXGI_MEMORY_SEGMENT_GROUP segment) const;

  const AdapterConfig config_;
  mutable std::mutex mutex_;
  UINT64 usage_[4][2] = {};
};

// The adapters in enumeration order. The same state objects are handed out
// until the configuration changes.
std::vector<std::shared_ptr<AdapterState>> systemAdapters();

// Replaces the configured adapters (empty: back to the environment or the
// default).
void overrideAdapters(std::optional<std::vector<AdapterConfig>> adapters);

// The lowest node named by a node mask (0 for an empty mask).
UINT nodeIndexOf(UINT nodeMask);

}  // namespace gpu
