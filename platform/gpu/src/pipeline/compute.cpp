// Compute dispatches: the pipeline's kernel once per thread group, groups
// spread over the thread pool.
#include <tbb/parallel_for.h>

#include "pipeline/binding.h"
#include "device/device.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/root_signature.h"
#include "device/work.h"

namespace gpu {

// Reads the state bound at this point of the list. If the compute pipeline or signature is
// missing, the dispatch is reported and skipped, with no journal entry.
void runDispatch(Execution& e, UINT groupsX, UINT groupsY, UINT groupsZ) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::Dispatch";
  const auto report = [&](testing::MessageId id, const std::string& why) {
    e.device().report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR, id,
                      std::string(kCall) + ": " + why + " (list " + e.listLabel() + ")");
  };
  PipelineState* pipeline = e.bound.pipeline;
  if (!pipeline || !pipeline->isCompute()) return report(testing::kMessageNoPipeline, "no compute pipeline is set; skipped");
  if (!e.bound.compute.signature) return report(testing::kMessageNoPipeline, "no compute root signature is set; skipped");
  const ComputeKernel& kernel = pipeline->compute();
  // Resolved once, before the loop, and shared by all groups.
  const Bindings bindings(resolveBindings(e, e.bound.compute, kernel.bindings, D3D12_SHADER_VISIBILITY_ALL,
                                          D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE, kCall));
  // 64 bits, because 2048 x 2048 x 1024 groups is 2^32 and would wrap to 0. A zero count gives no
  // groups, so the divisions below never see a zero divisor.
  const UINT64 groups = UINT64{groupsX} * groupsY * groupsZ;
  tbb::parallel_for(UINT64{0}, groups, [&](UINT64 g) {
    // x runs fastest, then y, then z. With groupsX 4 and groupsY 3, g = 17 gives x 1, y 4 % 3 = 1
    // and z 17 / 12 = 1.
    const UINT x = static_cast<UINT>(g % groupsX);
    const UINT y = static_cast<UINT>(g / groupsX % groupsY);
    const UINT z = static_cast<UINT>(g / (UINT64{groupsX} * groupsY));
    kernel.run(ComputeGroup{{x, y, z}, kernel.groupSize, bindings});
  });
  // Read after the loop has joined, so one report stands for the whole dispatch.
  if (const std::string reg = bindings.firstOutOfRange(); !reg.empty()) {
    report(testing::kMessageOutOfBounds, "kernel '" + kernel.name + "' reached " + reg +
                                             " outside its view; reads gave 0 and writes were dropped");
  }
  e.journal("Dispatch('" + kernel.name + "', " + std::to_string(groupsX) + ", " + std::to_string(groupsY) + ", " +
            std::to_string(groupsZ) + ")");
}

}  // namespace gpu
