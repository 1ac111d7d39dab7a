// The material hit every hit group evaluates: it carries the scene's
// animation time from the per-frame record for every kind of ray.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gpu/hair_hit.h"
#include "gpu/material_eval.h"
#include "gpu/material_hit.h"
#include "gpu/shadow_kernels.h"

namespace {

using gpu::shaders::kPerFrameRecordRegister;
using gpu::shaders::kPerFrameRecordTime;

TEST(MaterialHit, EveryRayTypeSeesTheScenesAnimationTime) {
  // The vector starts zeroed, so a read from any other offset in the record would give 0 rather
  // than the 2.5 written below.
  std::vector<BYTE> perFrame(256);
  const float time = 2.5f;
  std::memcpy(perFrame.data() + kPerFrameRecordTime, &time, sizeof time);
  gpu::BoundView view;
  // The view borrows the vector's storage, so perFrame must neither resize nor go away before the
  // last materialHitOf call.
  view.bytes = perFrame.data();
  view.size = perFrame.size();
  const gpu::Bindings bindings(
      {{gpu::KernelBinding{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, kPerFrameRecordRegister}, view, nullptr}});
  // Two weights imply the third, 1 - 0.25 - 0.25 = 0.5, which puts the hit strictly inside the
  // triangle.
  const std::array<float, 2> barycentrics{0.25f, 0.25f};
  gpu::ShaderCall call;
  call.bindings = &bindings;
  call.attributes = barycentrics.data();
  for (const uint32_t rayType : {gpu::shaders::kRayCamera, gpu::shaders::kRayShadow}) {
    SCOPED_TRACE(rayType);
    // Exact equality holds because the float's bytes are copied into the record and 2.5 has an
    // exact binary form.
    EXPECT_EQ(gpu::shaders::materialHitOf(call, 0, rayType).time, time);
  }
}

// Every export that evaluates a material binds the record it reads the
// time from.
TEST(MaterialHit, ExportsEvaluatingMaterialsBindThePerFrameRecord) {
  // Each name is paired with the lookup that resolves it; the three hair exports share one.
  const struct {
    const char* name;
    std::optional<gpu::ShaderExport> (*kernel)(const std::string&);
  } cases[] = {{"anyhit_Shadow", gpu::shaders::shadowKernel},
               {"anyhit_HairSegment_Shadow", gpu::shaders::hairHitKernel},
               {"sp_anyHit_HairSegment_traceForwardRay", gpu::shaders::hairHitKernel},
               {"sp_closestHit_HairSegment_traceForwardRay", gpu::shaders::hairHitKernel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<gpu::ShaderExport> kernel = c.kernel(c.name);
    // An unknown name ends the whole test here, before the empty optional is dereferenced; later
    // cases then don't run.
    ASSERT_TRUE(kernel);
    EXPECT_TRUE(std::ranges::any_of(kernel->bindings, [](const gpu::KernelBinding& b) {
      // The space is compared too, since the same register in another space is a different binding
      // in D3D12.
      return b.kind == D3D12_DESCRIPTOR_RANGE_TYPE_CBV && b.reg == kPerFrameRecordRegister && b.space == 0;
    }));
  }
}

}  // namespace
