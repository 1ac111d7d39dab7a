#pragma once
// What tests read back from the CUDA driver stand-in: the calls that must
// balance (context retains and pushes, streams, allocations, imports,
// semaphores) and the fence values streams waited for and signalled.
// Semaphores open the fence on a device of their own (on the first
// adapter), so a test that imports one needs an adapter configured.

#include <cstdint>
#include <vector>

namespace vendor {

struct CudaRecord {
  int retains = 0;
  int releases = 0;
  int pushes = 0;
  int pops = 0;
  int streamsLive = 0;
  int allocationsLive = 0;
  int importsLive = 0;
  int mappingsLive = 0;
  int semaphoresLive = 0;
  int synchronisations = 0;
  std::vector<uint64_t> waits;
  std::vector<uint64_t> signals;
};

// Since the kits were last set.
CudaRecord cudaRecord();

}  // namespace vendor
