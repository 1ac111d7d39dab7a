// An instance's face visibility list hides triangles from the any-hit
// shaders of camera and shadow rays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gpu/path/face_visibility.h"
#include "gpu/path/material_hit.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/path/shadow_kernels.h"

namespace {

gpu::Bindings::Entry entry(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT space, std::vector<BYTE>& bytes,
                           UINT elementSize) {
  gpu::BoundView view;
  view.bytes = bytes.data();
  view.size = bytes.size();
  view.elementSize = elementSize;
  return {gpu::KernelBinding{kind, reg, space}, view, nullptr};
}

void putWord(std::vector<BYTE>& bytes, size_t offset, uint32_t word) { std::memcpy(bytes.data() + offset, &word, 4); }

// Instance 0 has no list; instance 1's list starts at word 1 of the table
// and shows triangles 0 and 33 only. The hit geometry's constants say where
// its triangles start in the list and how it is refined; an adaptive
// tessellation's table gives its 35 source triangles' first refined
// triangles, counted from 100 (the structure's earlier geometries): 4 for
// triangle 0, none for 1, 9 for 3, one each from 4 on.
TEST(FaceVisibility, AListedInstanceHidesTheTrianglesWhoseBitIsClear) {
  std::vector<BYTE> records(2 * gpu::shaders::kInstanceRecordSize, 0);
  putWord(records, gpu::shaders::kInstanceRecordSize + gpu::shaders::kFaceVisibilityOffset, 1);
  std::vector<BYTE> lists(3 * 4, 0);
  putWord(lists, 0, 0xFFFFFFFFu);  // another instance's list
  putWord(lists, 4, 0x80000000u);
  putWord(lists, 8, 0x40000000u);
  std::vector<BYTE> constants(256, 0);
  constexpr int32_t kFaces = 35;
  std::vector<BYTE> tessellation(3 * 4 * kFaces, 0);
  for (int32_t t = 0; t < kFaces; ++t) {
    const int32_t first = t == 0 ? 100 : t <= 2 ? 104 : t == 3 ? 113 : 118 + t;
    putWord(tessellation, 12 * static_cast<size_t>(t) + 4, static_cast<uint32_t>(first));
  }
  const auto srv = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
  const gpu::Bindings bindings({entry(srv, gpu::shaders::kInstanceRecordsRegister, 0, records, 4),
                                entry(srv, gpu::shaders::kFaceVisibilityListsRegister, 0, lists, 4),
                                entry(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0, 1, constants, 0),
                                entry(srv, 9, 1, tessellation, 4)});
  constexpr int32_t kAdaptive = gpu::shaders::kAdaptiveTessellationLevel;
  gpu::ShaderCall call;
  call.bindings = &bindings;
  constexpr uint32_t kListed = gpu::shaders::kFaceVisibilityFlag;
  struct Case {
    UINT instance;
    uint32_t flags;
    UINT triangle;
    bool hidden;
    int32_t firstTriangle = 0;
    int32_t level = 0;
  };
  for (const Case c : {Case{0, 0, 5, false}, Case{1, kListed, 0, false}, Case{1, kListed, 1, true},
                       Case{1, kListed, 32, true}, Case{1, kListed, 33, false},
                       // Past the table's end: shown.
                       Case{1, kListed, 64, false},
                       // The flag off: the list is not read.
                       Case{1, 0, 1, false},
                       // A second geometry whose triangles start at 32.
                       Case{1, kListed, 0, true, 32}, Case{1, kListed, 1, false, 32},
                       Case{1, kListed, 0, false, 33},
                       // Refined once: four primitives per source triangle.
                       Case{1, kListed, 3, false, 0, 1}, Case{1, kListed, 4, true, 0, 1},
                       Case{1, kListed, 16, false, 32, 2}, Case{1, kListed, 15, true, 32, 2},
                       // Tessellated by 3 segments an edge: nine primitives
                       // per source triangle.
                       Case{1, kListed, 8, false, 0, -3}, Case{1, kListed, 9, true, 0, -3},
                       Case{1, kListed, 33 * 9 + 8, false, 0, -3}, Case{1, kListed, 33 * 9 - 1, true, 0, -3},
                       Case{1, kListed, 0, false, 33, -3},
                       // Adaptively tessellated.
                       Case{1, kListed, 3, false, 0, kAdaptive}, Case{1, kListed, 4, true, 0, kAdaptive},
                       Case{1, kListed, 13, true, 0, kAdaptive}, Case{1, kListed, 50, true, 0, kAdaptive},
                       Case{1, kListed, 51, false, 0, kAdaptive}, Case{1, kListed, 52, true, 0, kAdaptive},
                       Case{1, kListed, 4, false, 31, kAdaptive}}) {
    SCOPED_TRACE(std::to_string(c.instance) + " " + std::to_string(c.triangle) + " from " +
                 std::to_string(c.firstTriangle) + " level " + std::to_string(c.level));
    putWord(constants, gpu::shaders::kGeometryFirstTriangle, static_cast<uint32_t>(c.firstTriangle));
    putWord(constants, gpu::shaders::kGeometrySubdivisionLevel, static_cast<uint32_t>(c.level));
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
