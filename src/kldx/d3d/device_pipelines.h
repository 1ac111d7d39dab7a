#pragma once
// Everything a device record needs before the first frame: the scene root
// signatures (shared by the nodes of one adapter), the ray-tracing pipeline
// of each adapter's first node, the two pass root signatures and the compute
// passes. One run builds one device record; with several records the runs go
// to worker threads, one per record.
#include <atomic>
#include <cstdint>
#include <vector>

#include "gpu/com.h"
#include "kutils/threads/multithreaded.h"

namespace KUtils {
class ThreadManager;
}

namespace kldx {

class NodeTypeCallables;
class RayTracingPipelineTable;
class RenderDevice;

class CreatePipelineMT final : public KUtils::MultiThreaded {
 public:
  // Gives every record its three scene root signatures: a later node of the
  // previous record's device takes that record's, any other record gets new
  // ones. Runs before any worker starts.
  CreatePipelineMT(RayTracingPipelineTable& pipelineTable, const std::vector<RenderDevice*>& devices,
                   const NodeTypeCallables& nodeTypes);

  int32_t run(std::atomic<int32_t>* stop, std::atomic<int32_t>* progress, uint32_t threadIndex,
              int32_t numThreads) override;
  // Builds device record `index`; returns 0. A COM error on the way is
  // logged and kept in failures[index] instead of leaving the worker.
  int32_t createDevicePipelines(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t index);
  // Runs every record, one worker each when there are several and a pool,
  // and returns once all are done.
  void createAll(KUtils::ThreadManager* pool);

  // Per device record: S_OK, or the COM error that ended its run.
  std::vector<HRESULT> failures;

 private:
  RayTracingPipelineTable& pipelineTable;
  const std::vector<RenderDevice*>& devices;
  const NodeTypeCallables& nodeTypes;
};

}  // namespace kldx
