// An instance's face visibility list hides triangles from the any-hit
// shaders of camera and shadow rays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gpu/face_visibility.h"
#include "gpu/scene_kernels.h"
#include "gpu/shadow_kernels.h"

namespace {

gpu::Bindings::Entry entry(UINT reg, std::vector<BYTE>& bytes, UINT elementSize) {
  gpu::BoundView view;
  view.bytes = bytes.data();
  view.size = bytes.size();
  view.elementSize = elementSize;
  return {gpu::KernelBinding{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, reg}, view, nullptr};
}

void putWord(std::vector<BYTE>& bytes, size_t offset, uint32_t word) { std::memcpy(bytes.data() + offset, &word, 4); }

// Instance 0 has no list; instance 1's list starts at word 1 of the table
// and shows triangles 0 and 33 only.
TEST(FaceVisibility, AListedInstanceHidesTheTrianglesWhoseBitIsClear) {
  std::vector<BYTE> records(2 * gpu::shaders::kInstanceRecordSize, 0);
  putWord(records, gpu::shaders::kInstanceRecordSize + gpu::shaders::kFaceVisibilityOffset, 1);
  std::vector<BYTE> lists(3 * 4, 0);
  putWord(lists, 0, 0xFFFFFFFFu);  // another instance's list
  putWord(lists, 4, 0x80000000u);
  putWord(lists, 8, 0x40000000u);
  const gpu::Bindings bindings({entry(gpu::shaders::kInstanceRecordsRegister, records, 4),
                                entry(gpu::shaders::kFaceVisibilityListsRegister, lists, 4)});
  gpu::ShaderCall call;
  call.bindings = &bindings;
  struct Case {
    UINT instance;
    uint32_t flags;
    UINT triangle;
    bool hidden;
  };
  for (const Case c : {Case{0, 0, 5, false}, Case{1, gpu::shaders::kFaceVisibilityFlag, 0, false},
                       Case{1, gpu::shaders::kFaceVisibilityFlag, 1, true},
                       Case{1, gpu::shaders::kFaceVisibilityFlag, 32, true},
                       Case{1, gpu::shaders::kFaceVisibilityFlag, 33, false},
                       // Past the table's end: shown.
                       Case{1, gpu::shaders::kFaceVisibilityFlag, 64, false},
                       // The flag off: the list is not read.
                       Case{1, 0, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.instance) + " " + std::to_string(c.triangle));
    call.instanceId = c.instance;
    call.primitiveIndex = c.triangle;
    EXPECT_EQ(gpu::shaders::hitFaceHidden(call, c.flags), c.hidden);
  }
}

// The triangle any-hit shaders of camera and shadow rays read the lists.
TEST(FaceVisibility, TheTriangleAnyHitShadersBindTheLists) {
  const struct {
    const char* name;
    std::optional<gpu::ShaderExport> (*kernel)(const std::string&);
  } cases[] = {{"anyhit_Shadow", gpu::shaders::shadowKernel},
               {"sp_anyHit_tri_traceForwardRay", gpu::shaders::sceneKernel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<gpu::ShaderExport> kernel = c.kernel(c.name);
    ASSERT_TRUE(kernel);
    EXPECT_TRUE(std::ranges::any_of(kernel->bindings, [](const gpu::KernelBinding& b) {
      return b.kind == D3D12_DESCRIPTOR_RANGE_TYPE_SRV && b.reg == gpu::shaders::kFaceVisibilityListsRegister && b.space == 0;
    }));
  }
}

}  // namespace
