/*
 * Drives the scene's geometry preparation over fake structures on a D3D12 test device: copying to
 * the GPU, subdivision, the displacement prepass and displacement itself. A test calls ready()
 * first, because that creates the fakes the rest relies on, then fills a table of structures and
 * runs either a pass over the whole table or the prepass and displacement of a single mesh.
 * Outcomes are read from the call list the fake keeps, the captured log, the device's journal and
 * messages, and buffers read back from the GPU.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/testing.h"
#include "kldx/scene/scene.h"
#include "render_log_capture.h"
#include "scene_fixture.h"
#include "structure_preparation_fake.h"

namespace {

using kldx_test::FakeGeometry;
using kldx_test::FakeStructure;

class GeometryPrep : public kldx_test::SceneTest {
 protected:
  // Publishes the fake structures in the hub before the scene is made, then replaces the scene's
  // top level with a fake. The scene owns that fake; topLevel only borrows it, so it is valid only
  // as long as mainTLAS keeps the object.
  kldx::Scene& ready() {
    structures = std::make_unique<kldx_test::FakeStructures>(devicePointers);
    hub.structures = structures.get();
    kldx::Scene& s = makeReadyScene(8, 8);
    auto top = std::make_unique<kldx_test::FakeTopLevel>();
    topLevel = top.get();
    s.mainTLAS = std::move(top);
    return s;
  }
  // The base class releases its things first, because the hub still holds a raw pointer to
  // structures until then.
  void releaseAll() override {
    SceneTest::releaseAll();
    structures.reset();
  }

  std::vector<std::string> linesStartingWith(const kldx_test::LogCapture& log, const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& text : log.texts()) {
      // With a start position of 0, rfind can match only at the beginning of the text, so a prefix
      // found further in does not count.
      if (text.rfind(prefix, 0) == 0) out.push_back(text);
    }
    return out;
  }
  std::vector<std::string> messages() { return gpu::testing::takeMessageTexts(d3dDevice.get()); }

  std::unique_ptr<kldx_test::FakeStructures> structures;
  kldx_test::FakeTopLevel* topLevel = nullptr;
};

class GeometryPrepTwoDevices : public GeometryPrep {
 protected:
  int nodeCount() const override { return 2; }
};

// A GPU-tessellated structure with one geometry of `triangles` triangles at
// `level` whose prepass decides `changes`.
FakeStructure displaced(const std::string& name, int32_t level, uint32_t triangles, bool changes) {
  FakeGeometry g;
  // The level is stored negated, so level 2 becomes -2, while level 0 stays 0 and serves as the
  // untessellated case.
  g.storedLevel = -level;
  g.triangles = triangles;
  g.changesOnApply = changes;
  g.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // All triangles share the same three vertices: 1000 triangles give 3000 indices that repeat 0,
  // 1, 2. With 0 triangles the index list stays empty although the vertices are there.
  g.indices.resize(3 * triangles);
  for (uint32_t t = 0; t < triangles; ++t) std::copy_n(std::begin({0, 1, 2}), 3, g.indices.begin() + 3 * t);
  return {name, {g}};
}

// Rock is never in the table passed to the passes. Its views and its mark are left-overs that the
// calls with an empty table have to clear away.
TEST_F(GeometryPrep, AnEmptyTableStillSubmitsTheCopyAndRewritesTheDefaultGeometryViews) {
  kldx::Scene& s = ready();
  // Something else sits in every device's geometry block first.
  kldx::BLASWrapper* rock = structures->add(displaced("Rock", 1, 1, false));
  structures->ensureBuffers(structures->of(rock));
  for (int32_t i = 0; i < static_cast<int32_t>(devices.size()); ++i) {
    ASSERT_EQ(s.descriptors.writeGeometryDescriptors(0, structures.get(), 0, i), 8);
  }
  // This mark must be gone at the end even though no pass is ever given the structure it belongs
  // to.
  s.displacement.displacedMeshes[rock] = 1;
  std::vector<kldx::BLASWrapper*> none;
  kldx_test::LogCapture log;
  gpu::testing::recordJournal(d3dDevice.get(), true);

  s.batches.copyGeometryToGPU(none);
  // The journal length is taken between the passes: it must be above zero after the copy and must
  // not grow during the other two, which shows that they submit nothing for an empty table.
  const size_t afterCopy = gpu::testing::journal(d3dDevice.get()).size();
  s.batches.subdivideGeometry(none);
  s.batches.displaceGeometry(none);

  const auto copies = linesStartingWith(log, "Copying geometry data to GPU took ");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(copies[0].find(" ms, copy scheduling alone took "), std::string::npos);
  EXPECT_GT(afterCopy, 0u);  // the submission ran
  EXPECT_EQ(gpu::testing::journal(d3dDevice.get()).size(), afterCopy);
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(s.displacement.displacedMeshes.empty());
  EXPECT_FALSE(s.displacement.displacementReset);
  EXPECT_TRUE(structures->calls.empty());
  const UINT increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  for (size_t i = 0; i < devices.size(); ++i) {
    D3D12_CPU_DESCRIPTOR_HANDLE h = s.deviceData[i].sceneHeap->GetCPUDescriptorHandleForHeapStart();
    // The block offset counts descriptors, so it is multiplied by the device's increment to get a
    // byte address. The descriptor found there held a view of Rock before the copy and must now be
    // a null view.
    h.ptr += static_cast<SIZE_T>(s.descriptors.geometryBlockOffset) * increment;
    EXPECT_TRUE(gpu::testing::readDescriptor(d3dDevice.get(), h, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV).nullView);
  }
}

TEST_F(GeometryPrep, CopyRecordsEveryStructureThenItsBarriers) {
  kldx::Scene& s = ready();
  std::vector<kldx::BLASWrapper*> table{structures->add({"A"}), structures->add({"B"})};
  // The fake gets one target buffer per device, so that the barriers it records name a real
  // resource of that device.
  for (kldx::RenderDevice* d : devicePointers) {
    structures->copyBarrierTargets.push_back(kldx_test::makeTable(*d, 4, 4, "Copied").buffer.getResource());
  }
  gpu::testing::recordJournal(d3dDevice.get(), true);
  s.batches.copyGeometryToGPU(table);
  // Both copies appear in table order, and nothing else is asked of the structures during this
  // pass.
  EXPECT_EQ(structures->calls, (std::vector<std::string>{"copy A", "copy B"}));
  const auto journal = gpu::testing::journal(d3dDevice.get());
  const auto barriers = std::count_if(journal.begin(), journal.end(), [](const std::string& line) {
    return line.rfind("UAVBarrier(", 0) == 0;
  });
  EXPECT_EQ(barriers, 2);
  EXPECT_TRUE(messages().empty());
}

// B is asked to subdivide like the others but records nothing, so it gets no release. The releases
// follow only after the last structure has been asked, not in between.
TEST_F(GeometryPrep, SubdivisionReleasesOnlyTheStructuresThatRecordedIt) {
  kldx::Scene& s = ready();
  FakeStructure a{"A"}, b{"B"}, c{"C"};
  a.subdivides = c.subdivides = true;
  std::vector<kldx::BLASWrapper*> table{structures->add(a), structures->add(b), structures->add(c)};
  kldx_test::LogCapture log;
  s.batches.subdivideGeometry(table);
  EXPECT_EQ(structures->calls, (std::vector<std::string>{"subdivide A", "subdivide B", "subdivide C", "release A",
                                                         "release C"}));
  EXPECT_EQ(linesStartingWith(log, "Subdividing geometry took ").size(), 1u);
}

// Which structures are displaced again: those the prepass marks as changed
// and those forced through displacedMeshes; the others leave the table.
TEST_F(GeometryPrep, OnlyChangedOrForcedStructuresAreDisplacedAgain) {
  struct Case {
    bool changes;
    uint8_t mark;  // 0: not in displacedMeshes
    bool displaced;
  };
  // A structure is displaced if its prepass reports a change or its mark is 1. A mark of 2 does
  // not force anything: M3 has only that mark and is skipped, while M4 is displaced because it
  // changed. That leaves M1, M2 and M4.
  const Case cases[] = {{false, 0, false}, {true, 0, true}, {false, 1, true}, {false, 2, false}, {true, 2, true}};
  kldx::Scene& s = ready();
  std::vector<kldx::BLASWrapper*> table;
  std::vector<kldx::BLASWrapper*> expected;
  for (size_t k = 0; k < std::size(cases); ++k) {
    kldx::BLASWrapper* structure = structures->add(displaced("M" + std::to_string(k), 2, 4, cases[k].changes));
    table.push_back(structure);
    if (cases[k].mark) s.displacement.displacedMeshes[structure] = cases[k].mark;
    if (cases[k].displaced) expected.push_back(structure);
  }
  kldx_test::LogCapture log;
  s.batches.displaceGeometry(table);

  // The pass edits the caller's table in place: M0 and M3 are taken out and the remaining
  // structures keep their order.
  EXPECT_EQ(table, expected);
  // One rebuild is requested for each displaced structure; the two skipped ones add none.
  EXPECT_EQ(topLevel->rebuildRequests, 3);
  EXPECT_EQ(linesStartingWith(log, "Skipping 2 meshes with no significant displacement tessellation change").size(),
            1u);
  const auto summary = linesStartingWith(log, "Displacing geometry took ");
  ASSERT_EQ(summary.size(), 1u);
  // Each mesh has 4 base triangles, and level 2 cuts each of them into 2 * 2 = 4. Three meshes
  // thus have 12 base triangles and produce 48, a ratio of 4.00. The skipped meshes are not part
  // of these totals.
  EXPECT_NE(summary[0].find("for 3 meshes producing 48 triangles from 12 base triangles (4.00x). 0 of 3 meshes"),
            std::string::npos)
      << summary[0];
  // The forced one went through the prepass forced.
  EXPECT_NE(std::find(structures->calls.begin(), structures->calls.end(), "apply forced M2"), structures->calls.end());
  // The marks last for one pass. Even the mark of the skipped M3 is dropped.
  EXPECT_TRUE(s.displacement.displacedMeshes.empty());
}

TEST_F(GeometryPrep, NoChangedStructureEmptiesTheTableWithoutASummary) {
  kldx::Scene& s = ready();
  std::vector<kldx::BLASWrapper*> table{structures->add(displaced("A", 2, 2, false)),
                                        structures->add(displaced("B", 2, 2, false))};
  kldx_test::LogCapture log;
  s.batches.displaceGeometry(table);
  // When the prepass leaves nothing to displace, the pass still reports the skipped meshes but
  // writes no timing summary.
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(linesStartingWith(log, "Skipping 2 meshes").size(), 1u);
  EXPECT_TRUE(linesStartingWith(log, "Displacing geometry took ").empty());
}

// Level 3 cuts a triangle into 3 * 3 = 9, so 1000 base triangles produce 9000. The counts describe
// the mesh and not the work done, so a second device must not double them.
TEST_F(GeometryPrepTwoDevices, LevelThreeOverAThousandTrianglesCountsOnceOverTwoDevices) {
  kldx::Scene& s = ready();
  kldx::BLASWrapper* mesh = structures->add(displaced("Terrain", 3, 1000, true));
  uint64_t base = 0, produced = 0;
  s.batches.runDisplacement(mesh, base, produced);
  EXPECT_EQ(base, 1000u);
  EXPECT_EQ(produced, 9000u);
  // Both devices ran both passes: each holds the last base triangle's last
  // produced triangle.
  for (size_t i = 0; i < devices.size(); ++i) {
    const FakeStructure::DeviceBuffers& b = structures->of(mesh).buffers[i];
    // This output holds one 32-bit base triangle index per produced triangle. The last entry,
    // 8999, belongs to base triangle 8999 / 9 = 999, so finding 999 there shows that the work
    // reached the end on this device.
    const std::vector<uint8_t> bytes = readBack(device(i), b.outputs[2].get(), 4 * 9000);
    int32_t lastBase = 0;
    std::memcpy(&lastBase, bytes.data() + 4 * 8999, 4);
    EXPECT_EQ(lastBase, 999) << i;
  }
  EXPECT_TRUE(messages().empty());
}

TEST_F(GeometryPrep, OutputsBecomeShaderResourcesOnlyAfterTheLastGeometry) {
  kldx::Scene& s = ready();
  FakeStructure two = displaced("Two", 1, 2, true);
  // A second geometry with the same 2 triangles makes the base count 2 + 2 = 4 and puts a boundary
  // between geometries into the run.
  two.geometries.push_back(two.geometries[0]);
  kldx::BLASWrapper* mesh = structures->add(two);
  uint64_t base = 0, produced = 0;
  s.batches.runDisplacement(mesh, base, produced);
  EXPECT_EQ(base, 4u);
  // A transition from the wrong state, between geometries or after, would
  // have been reported by the device.
  EXPECT_TRUE(messages().empty());
  // Moving every output out of the shader resource state is itself the check: the device complains
  // if the stated previous state is not the one the displacement left. The commands must be
  // executed and waited for before the messages are read.
  for (const ComPtr<ID3D12Resource>& output : structures->of(mesh).buffers[0].outputs) {
    device().directWrapper->transition(output, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE,
                                       D3D12_RESOURCE_STATE_COMMON);
  }
  device().directWrapper->execute();
  device().directWrapper->waitIdle();
  EXPECT_TRUE(messages().empty());
}

// A mesh whose buffers cannot be allocated leaves both counters untouched and gets no views
// written; the log line is the only sign of the failure, as the call returns no error to the test.
TEST_F(GeometryPrep, AFailedAllocationNamesTheMeshAndDisplacesNothing) {
  kldx::Scene& s = ready();
  FakeStructure rock = displaced("Rock", 2, 5, true);
  rock.allocates = false;
  kldx::BLASWrapper* mesh = structures->add(rock);
  uint64_t base = 0, produced = 0;
  kldx_test::LogCapture log;
  s.batches.runDisplacement(mesh, base, produced);
  EXPECT_TRUE(log.contains("Failed to allocate one or more displacement buffers for mesh Rock\n"));
  EXPECT_EQ(base, 0u);
  EXPECT_EQ(produced, 0u);
  EXPECT_TRUE(structures->viewWrites.empty());
}

TEST_F(GeometryPrep, PrepassOfAnUntessellatedOrEmptyStructureAnswersFalse) {
  kldx::Scene& s = ready();
  FakeStructure flat = displaced("Flat", 0, 3, true);
  // Flat is set to report a change and is also forced, yet the answer is false: without a level or
  // without geometry, neither counts.
  EXPECT_FALSE(s.batches.runDisplacementPrepass(structures->add(flat), true));
  EXPECT_FALSE(s.batches.runDisplacementPrepass(structures->add({"Empty"}), true));
  EXPECT_EQ(std::count(structures->calls.begin(), structures->calls.end(), "read back 0 Empty"), 0);
  // Hill reports no change, so the true answer comes from forcing alone. This shows that the two
  // refusals above are due to the structures and not to the flag.
  EXPECT_TRUE(s.batches.runDisplacementPrepass(structures->add(displaced("Hill", 2, 3, false)), true));
}

TEST_F(GeometryPrep, AMissingPrepassBufferSkipsTheDispatchButStillReadsBack) {
  kldx::Scene& s = ready();
  FakeStructure hill = displaced("Hill", 2, 3, true);
  hill.prepassBuffers = false;
  gpu::testing::recordJournal(d3dDevice.get(), true);
  // Nothing is forced here, so the true answer comes from the change the fake reports when the
  // read-back is applied, even though no prepass shader ran.
  EXPECT_TRUE(s.batches.runDisplacementPrepass(structures->add(hill), false));
  const auto journal = gpu::testing::journal(d3dDevice.get());
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                          [](const std::string& l) { return l.find("sp_raygen_displaceMesh_prepass") != std::string::npos; }),
            0);
  EXPECT_EQ(std::count(structures->calls.begin(), structures->calls.end(), "read back 0 Hill"), 1);
}

TEST_F(GeometryPrep, ASummaryOverNoBaseTrianglesPrintsTheQuotient) {
  kldx::Scene& s = ready();
  // Void has a level and reports a change but has no triangles, so it stays in the table and is
  // counted as a mesh while the ratio becomes 0 / 0.
  std::vector<kldx::BLASWrapper*> table{structures->add(displaced("Void", 2, 0, true))};
  kldx_test::LogCapture log;
  s.batches.displaceGeometry(table);
  const auto summary = linesStartingWith(log, "Displacing geometry took ");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_NE(summary[0].find("producing 0 triangles from 0 base triangles ("), std::string::npos) << summary[0];
  // The text is searched in two parts, up to the bracket and from nan on, because a library may
  // print a sign before nan.
  EXPECT_NE(summary[0].find("nanx). 0 of 1 meshes"), std::string::npos) << summary[0];
}

TEST_F(GeometryPrep, PassesTessellateABaseTriangleUniformlyAtItsLevel) {
  kldx::Scene& s = ready();
  kldx::BLASWrapper* mesh = structures->add(displaced("Tri", 2, 1, true));
  // The prepass runs before the displacement, and its buffer is read only after both, so the
  // factors checked below are those that remain at the end.
  ASSERT_TRUE(s.batches.runDisplacementPrepass(mesh, false));
  uint64_t base = 0, produced = 0;
  s.batches.runDisplacement(mesh, base, produced);
  const FakeStructure::DeviceBuffers& b = structures->of(mesh).buffers[0];
  // Reads a buffer back as 32-bit integers; count is in words, hence the factor of 4 for the byte
  // size.
  const auto words = [&](ID3D12Resource* buffer, size_t count) {
    const std::vector<uint8_t> bytes = readBack(device(), buffer, 4 * count);
    std::vector<int32_t> out(count);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  };
  // The prepass measures the triangle's own factor from the view (in the
  // upper 16 bits, where the read-back takes it): 1 at the record's lowest
  // quality. The passes cut at the record's level all the same.
  EXPECT_EQ(words(b.prepass.get(), 3), (std::vector<int32_t>{1 << 16, 0, 0}));
  // Positions, each with the packed normal +z (whose halves are both 0).
  const std::vector<uint8_t> vertexBytes = readBack(device(), b.outputs[0].get(), 4 * 24);
  // Level 2 puts 3 + 2 + 1 = 6 vertices on the triangle, each taking 4 words: three for the
  // position and one for the packed normal.
  std::vector<float> vertices(24);
  std::memcpy(vertices.data(), vertexBytes.data(), vertexBytes.size());
  // Vertices run along y for a fixed x, then x moves on by a half: three at x = 0, two at x = 0.5
  // and one at x = 1. The indices below depend on this numbering.
  EXPECT_EQ(vertices, (std::vector<float>{0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0.5f, 0, 0,
                                          1, 0, 0, 0}));
  // Four triangles of three indices each. All keep the winding of the base triangle: 0, 3, 1 goes
  // from the corner along x and then back to the y side.
  EXPECT_EQ(words(b.outputs[1].get(), 12), (std::vector<int32_t>{0, 3, 1, 3, 4, 1, 1, 4, 2, 3, 5, 4}));
  EXPECT_EQ(words(b.outputs[2].get(), 4), (std::vector<int32_t>{0, 0, 0, 0}));
}

}  // namespace
