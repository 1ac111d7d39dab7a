// Geometry preparation of real bottom-level structures through the scene:
// the copy packs their buffers and subdivision refines them on the
// software GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "accel_fixture.h"
#include "gpu/geometry/subdivision_kernel.h"
#include "kldx/d3d/device_passes.h"
#include "kldx/d3d/pass_root_signatures.h"
#include "kldx/accel/structure_preparation_adapter.h"
#include "render_log_capture.h"
#include "scene_fixture.h"

namespace {

// The regular octahedron with unit corners, wound outwards.
kldx::MeshGeometryDesc octahedron(int32_t subdivision) {
  // Six points and 24 indices make eight triangles: four meet at +z (point 4) and four at -z
  // (point 5). Each point has four neighbours, which come in opposite pairs and so sum to zero;
  // the refinement check below depends on that.
  kldx::MeshGeometryDesc mesh =
      kldx_test::meshOf("Octahedron", {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
                        {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5});
  // Zero leaves the mesh as it is, a positive value such as 1 has it refined by subdivideGeometry,
  // and the displacement test passes a negative one, -2.
  mesh.subdivisionMode = subdivision;
  return mesh;
}

// Fixture that gives each device the subdivision pass, hooks the adapter into the hub and owns the
// structures the tests build. Tests hold plain pointers into `structures`, valid until releaseAll
// clears it.
class StructurePreparationAdapterTest : public kldx_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // Registered once, before the loop, because the passes of all devices are initialised from
    // this same string.
    const std::string program = gpu::shaders::registerSubdivisionKernel();
    for (size_t i = 0; i < devices.size(); ++i) {
      device(i).passes[kldx::DevicePass::Subdivision].init(device(i).directWrapper.get(),
                                                            kldx::createSubdivRootSig(device(i).device),
                                                            program.data(), program.size(), "Subdivision");
    }
    hub.structures = &adapter;
  }
  void releaseAll() override {
    // The structures were built on the fixture's devices, so they go before the base class
    // releases what it holds.
    structures.clear();
    SceneTest::releaseAll();
  }

  // The index is the number of structures made so far, so the first gets 0 and the second 1. The
  // returned pointer survives later calls: growing the vector moves the owning pointers, not the
  // structures.
  kldx::BLASWrapper* structure(const char* name, const kldx::MeshGeometryDesc& mesh) {
    structures.push_back(std::make_unique<kldx::BLASWrapper>(devicePointers, static_cast<int32_t>(structures.size()),
                                                             name, 0.01f, false, 0));
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(structures.back()->addMeshGeometry(mesh, true, nullptr, nullptr), 0);
    return structures.back().get();
  }

  // The bytes of a structure's refinement buffer of `kind` on `device`, read
  // from the state subdivision leaves it in.
  std::vector<float> refined(kldx::BLASWrapper& s, int kind, size_t i) {
    kldx::BLASDeviceData& d = s.deviceData(i);
    // The buffer of this kind must exist: the pointer is followed unchecked, so ask only for kinds
    // that the steps already run have filled.
    ID3D12Resource* r = d.merged[static_cast<size_t>(kind)]->resource.get();
    const auto bytes = static_cast<size_t>(d.mergedSizes[static_cast<size_t>(kind)]);
    ID3D12GraphicsCommandList* list = device(i).directWrapper->list();
    const auto in = kldx::transitionBarrier(r, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE,
                                            D3D12_RESOURCE_STATE_COPY_SOURCE);
    // Has to be recorded ahead of the read, with a "before" state that matches the buffer's real
    // one. This function does not move the buffer back, so read a given buffer once per device.
    list->ResourceBarrier(1, &in);
    const std::vector<uint8_t> raw = readBack(device(i), r, bytes);
    std::vector<float> values(bytes / sizeof(float));
    std::memcpy(values.data(), raw.data(), values.size() * sizeof(float));
    return values;
  }

  kldx::StructurePreparationAdapter adapter;
  std::vector<std::unique_ptr<kldx::BLASWrapper>> structures;
};

class StructurePreparationAdapterTwoDevices : public StructurePreparationAdapterTest {
 protected:
  int nodeCount() const override { return 2; }
};

TEST_F(StructurePreparationAdapterTwoDevices, LoadedStructuresAreCopiedAndRefinedOnEveryDevice) {
  kldx::Scene& s = makeReadyScene(8, 8);
  kldx::BLASWrapper* smooth = structure("Smooth", octahedron(1));
  kldx::BLASWrapper* plain = structure("Plain", octahedron(0));
  std::vector<kldx::BLASWrapper*> batch{smooth, plain};
  kldx_test::LogCapture log;
  // The copy comes first because subdivision works on the merged buffers it creates.
  s.batches.copyGeometryToGPU(batch);
  s.batches.subdivideGeometry(batch);

  const auto lines = log.texts();
  const auto logged = [&lines](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  // One line per batch is expected, not one per structure or device: two of each are in play here.
  EXPECT_EQ(logged("Copying geometry data to GPU took"), 1);
  EXPECT_EQ(logged("Subdividing geometry took"), 1);
  const kldx::MeshGeometryDesc source = octahedron(1);
  const auto& corners = source.streams[0].data;
  const auto& faces = source.streams[0].indices;
  for (size_t i = 0; i < devices.size(); ++i) {
    SCOPED_TRACE(i);
    // Both structures' geometry reached the device.
    EXPECT_TRUE(smooth->deviceData(i).merged[kldx::MergedVertices]);
    EXPECT_TRUE(plain->deviceData(i).merged[kldx::MergedVertices]);
    // The plain one is left alone; the smooth one is refined once, its
    // scratch and neighbour data released afterwards.
    EXPECT_FALSE(plain->deviceData(i).merged[kldx::MergedSubdividedVertices]);
    EXPECT_FALSE(smooth->deviceData(i).merged[kldx::MergedSubdividedVerticesTemp]);
    EXPECT_FALSE(smooth->deviceData(i).merged[kldx::MergedNeighbours]);
    const std::vector<float> vertices = refined(*smooth, kldx::MergedSubdividedVertices, i);
    // Eight triangles of six vertices with four floats each: 192 floats, or 768 bytes. Triangle t
    // therefore starts at float t * 24.
    ASSERT_EQ(vertices.size(), 8u * 6 * 4);
    // Each triangle's first corner moved to 1 - 4β of itself (valence 4).
    for (size_t t = 0; t < 8; ++t) {
      // With valence 4, β is 31/256, so a corner keeps 1 - 31/64 = 0.515625 of itself. Its
      // neighbours cancel out and add nothing: (1, 0, 0) has ±y and ±z around it and lands on
      // (0.515625, 0, 0).
      const KUtils::Vector c = corners[static_cast<size_t>(faces[3 * t])];
      EXPECT_FLOAT_EQ(vertices[t * 6 * 4 + 0], 0.515625f * c.x) << "triangle " << t;
      EXPECT_FLOAT_EQ(vertices[t * 6 * 4 + 1], 0.515625f * c.y) << "triangle " << t;
      EXPECT_FLOAT_EQ(vertices[t * 6 * 4 + 2], 0.515625f * c.z) << "triangle " << t;
    }
  }
}

TEST_F(StructurePreparationAdapterTest, AnswersFromTheStructureItself) {
  makeReadyScene(8, 8);
  struct Case {
    const char* name;
    int32_t subdivision;
    int32_t storedLevel;
  };
  for (const Case c : {Case{"Flat", 0, 0}, Case{"Smooth", 2, 2}}) {
    SCOPED_TRACE(c.name);
    kldx::BLASWrapper* s = structure(c.name, octahedron(c.subdivision));
    EXPECT_STREQ(adapter.name(*s), c.name);
    EXPECT_EQ(adapter.geometryCount(*s), 1);
    EXPECT_EQ(adapter.tessellationLevel(*s, 0), c.storedLevel);
    // A structure not tessellated on the GPU gives the passes nothing.
    kldx::DisplacementPassData data;
    // Filled with a nonzero value first, so the zero triangle count below can only come from the
    // call.
    data.words.fill(7);
    adapter.getDisplacementPassData(*s, 0, data);
    EXPECT_EQ(data.at(kldx::DisplacementPassData::kTriangles), 0u);
    EXPECT_FALSE(adapter.createDisplacementPrepassBuffer(*s, 0));
  }
}

TEST_F(StructurePreparationAdapterTest, ATessellatedStructureIsDisplacedAtItsLevel) {
  kldx::Scene& s = makeReadyScene(8, 8);
  kldx::MeshGeometryDesc grid = octahedron(-2);
  // Built by hand because structure() passes 0 as the last constructor argument, and this test
  // needs 1.
  structures.push_back(std::make_unique<kldx::BLASWrapper>(devicePointers, 0, "Rock", 0.01f, false, 1));
  kldx::BLASWrapper* rock = structures.back().get();
  ASSERT_EQ(rock->addMeshGeometry(grid, true, nullptr, nullptr), 0);
  rock->geometry(0)->constants.subdivisionLevel = -2;
  std::vector<kldx::BLASWrapper*> batch{rock};
  s.batches.copyGeometryToGPU(batch);
  s.displacement.displacedMeshes[rock] = 1;
  kldx_test::LogCapture log;
  s.batches.displaceGeometry(batch);
  // The batch is passed by reference and filtered in place; a structure that is displaced stays in
  // it.
  ASSERT_EQ(batch.size(), 1u);
  const auto lines = log.texts();
  const auto summary = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("Displacing geometry took", 0) == 0; });
  // Fatal, since `summary` is dereferenced below.
  ASSERT_NE(summary, lines.end()) << ::testing::PrintToString(lines);
  // The structure settles its uniform level in the prepass; the passes
  // make level² triangles of each of the eight at that level.
  const int32_t level = -rock->geometry(0)->constants.subdivisionLevel;
  ASSERT_GE(level, 1);
  const std::string counts =
      "for 1 meshes producing " + std::to_string(level * level * 8) + " triangles from 8 base triangles";
  EXPECT_NE(summary->find(counts), std::string::npos) << *summary;
  EXPECT_TRUE(rock->deviceData(0).merged[kldx::MergedSubdividedVertices]);
}

TEST_F(StructurePreparationAdapterTest, AStructureWithoutGPUTessellationIsNotDisplaced) {
  kldx::Scene& s = makeReadyScene(8, 8);
  kldx::BLASWrapper* flat = structure("Flat", octahedron(0));
  std::vector<kldx::BLASWrapper*> batch{flat};
  s.batches.copyGeometryToGPU(batch);
  // Marked for displacement like the rock above, so only the missing tessellation can drop it from
  // the batch.
  s.displacement.displacedMeshes[flat] = 1;
  kldx_test::LogCapture log;
  s.batches.displaceGeometry(batch);
  EXPECT_TRUE(batch.empty());
  const auto lines = log.texts();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.rfind("Skipping 1 meshes with no significant displacement tessellation change",
                                           0) == 0;
                          }),
            1);
}

}  // namespace
