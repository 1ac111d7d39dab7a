// Voxels from Alembic objects: kinds, flags, time range, instancing by
// property digest, face sets, bounds, and the channels of their builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "abc_test_writer.h"
#include "alembic/alembic_mesh_file.h"
#include "alembic/alembic_mesh_voxel.h"
#include "alembic/alembic_triangles.h"
#include "meshfiles/mesh_channel_ids.h"
#include "test_paths.h"

namespace {

using namespace KUtils;
using namespace abc_test;
using PolyVoxel = AlembicMesh<Alembic::AbcGeom::IPolyMeshSchema>;
using SubDVoxel = AlembicMesh<Alembic::AbcGeom::ISubDSchema>;

// A face of n corners becomes n - 2 triangles, each starting at the face's last corner and walking
// the others backwards: the quad 0 1 2 3 gives (3, 2, 1) and (3, 1, 0). The two-corner face yields
// nothing, but its two indices are still consumed. Value 9 is missing from the indices, so from
// the pentagon on a value differs from its position; the expected 14, 13, 12 shows that values are
// stored, not positions.
TEST(AlembicTriangles, FansAroundTheLastCorner) {
  const std::vector<int32_t> counts = {4, 3, 2, 5};
  const std::vector<int32_t> indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14};
  std::vector<AbcTriangle> triangles;
  ASSERT_TRUE(triangulate(indices.data(), indices.size(), &counts, triangles));
  const std::vector<AbcTriangle> expected = {{3, 2, 1}, {3, 1, 0}, {6, 5, 4}, {14, 13, 12}, {14, 12, 11}, {14, 11, 10}};
  EXPECT_EQ(triangles, expected);
  // Null indices mean that each corner is its own number, so the size argument alone says how many
  // corners exist. 14 is exactly 4 + 3 + 2 + 5.
  ASSERT_TRUE(triangulate(nullptr, 14, &counts, triangles));
  EXPECT_EQ(triangles.front(), (AbcTriangle{3, 2, 1}));
  // Running corner numbers past the values they name: the counts claim
  // more than the file holds.
  EXPECT_FALSE(triangulate(nullptr, 13, &counts, triangles));
  // The vector still held the previous result, so a failed call has to clear it and not leave old
  // or partial triangles.
  EXPECT_TRUE(triangles.empty());
  const std::vector<int32_t> huge = {2147483646};
  // A single count close to the int32 limit has to be refused against the 8 corners available.
  EXPECT_FALSE(triangulate(nullptr, 8, &huge, triangles));
  EXPECT_FALSE(triangulate(indices.data(), 5, &counts, triangles));  // the indices run out
  EXPECT_TRUE(triangles.empty());
  EXPECT_FALSE(triangulate(indices.data(), indices.size(), nullptr, triangles));
  const std::vector<int32_t> negative = {3, -1};
  EXPECT_FALSE(triangulate(indices.data(), indices.size(), &negative, triangles));
}

// Counts 4, 2 and 3 make 2 + 0 + 1 = 3 triangles. The expected triangle number is passed in as a
// check: when it disagrees with the counts, the tables come back empty.
TEST(AlembicTriangles, PerTriangleTables) {
  const std::vector<int32_t> counts = {4, 2, 3};
  EXPECT_EQ(appendConstantTriangles(counts, 3), (std::vector<AbcTriangle>(3, {0, 0, 0})));
  EXPECT_TRUE(appendConstantTriangles(counts, 4).empty());
  // Each triangle repeats its polygon's number in all three corners. The two-corner polygon 1 has
  // no triangle but keeps its number, so the last triangle says 2, not 1.
  EXPECT_EQ(appendUniformTriangles(counts, 3), (std::vector<AbcTriangle>{{0, 0, 0}, {0, 0, 0}, {2, 2, 2}}));
  // -1 marks a polygon without triangles.
  EXPECT_EQ(firstTriangleOfFace(counts), (std::vector<int32_t>{0, -1, 2}));
  // With no values given, each triangle receives its polygon's number; with values, it receives
  // the polygon's value, and the 8 of the two-corner polygon drops out.
  EXPECT_EQ(expandFaceValues({}, counts, 3), (std::vector<int32_t>{0, 0, 2}));
  EXPECT_EQ(expandFaceValues({7, 8, 9}, counts, 3), (std::vector<int32_t>{7, 7, 9}));
  EXPECT_TRUE(expandFaceValues({7, 8}, counts, 3).empty());  // fewer values than polygons
  EXPECT_TRUE(expandFaceValues({}, counts, 2).empty());
}

// A quad mesh object with the given extra properties in its ".geom".
Object quad(const char* name, float x, std::vector<Property> extra = {}, std::vector<Object> children = {},
            std::vector<std::vector<float>> points = {}) {
  // Without points, there is one sample of a unit square at height 0 whose left edge is at x.
  // Several entries in points make several samples of "P", which is what makes a quad move.
  if (points.empty()) points = {{x, 0, 0, x + 1, 0, 0, x + 1, 1, 0, x, 1, 0}};
  // "P" uses time sampling 1, so an archive holding a quad needs the extra sampling from
  // withTimes(). The counts, indices and ".selfBnds" have one sample each. The stored box is
  // worked out from x alone, so it stays flat at z = 0 even where the given points move.
  std::vector<Property> geom = {
      array<float>("P", Alembic::Util::kFloat32POD, 3, points, 1, "interpretation=point"),
      array<int32_t>(".faceIndices", Alembic::Util::kInt32POD, 1, {{0, 1, 2, 3}}),
      array<int32_t>(".faceCounts", Alembic::Util::kInt32POD, 1, {{4}}),
      scalar<double>(".selfBnds", Alembic::Util::kFloat64POD, 6, {{x, 0, 0, x + 1, 1, 0}}, 0, "interpretation=box")};
  geom.insert(geom.end(), extra.begin(), extra.end());
  return Object{name, "schema=AbcGeom_PolyMesh_v1;schemaObjTitle=AbcGeom_PolyMesh_v1:.geom",
                {compound(".geom", geom, "schema=AbcGeom_PolyMesh_v1")}, std::move(children), {}};
}

// Gives each test its own folder for the archives it writes. The object's address in the folder
// name keeps fixtures that are alive together apart, and the counter keeps the files of one test
// apart.
class AlembicVoxels : public testing::Test {
 protected:
  // Runs after the test body has ended, so the mesh files declared there are already destroyed.
  // remove_all accepts a folder that was never created, as in tests that write no archive.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string file(const Archive& archive) {
    std::filesystem::create_directories(folder_);
    const std::string path = (folder_ / ("a" + std::to_string(count_++) + ".abc")).string();
    const Bytes bytes = write(archive);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  static Archive withTimes() {
    Archive archive;
    archive.timeSamplings.push_back(TimeSamplingRecord{0.5, {1.0}});  // samples at 1, 1.5, 2, ...
    return archive;
  }
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                  ("pellorn_alembic_voxels_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  int count_ = 0;
};

TEST_F(AlembicVoxels, ObjectsOfWantedKindsBecomeVoxelsWithThePreviewLast) {
  Archive archive = withTimes();
  // A face set is a child object of its mesh; this one names face 0, the quad's only face.
  Object faceSet{"lid", "schema=AbcGeom_FaceSet_v1;schemaObjTitle=AbcGeom_FaceSet_v1:.faceset",
                 {compound(".faceset", {array<int32_t>(".faces", Alembic::Util::kInt32POD, 1, {{0}})})}, {}, {}};
  // One zero vector for each of the four points: the still quad has velocities, but they move
  // nothing.
  Property velocity = array<float>("v", Alembic::Util::kFloat32POD, 3, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, 0, "isGeomParam=true;podName=float32_t;podExtent=3;interpretation=vector");
  archive.top.children = {
      quad("still", 0, {compound(".arbGeomParams", {velocity})}, {faceSet}),
      quad("moving", 5, {}, {}, {{5, 0, 0, 6, 0, 0, 6, 1, 0, 5, 1, 0}, {5, 0, 2, 6, 0, 2, 6, 1, 2, 5, 1, 2}}),
      Object{"curves", "schema=AbcGeom_Curve_v2", {}, {}, {}},
  };
  AlembicMeshFile mesh;
  ASSERT_FALSE(mesh.openObjects({CharString(file(archive).c_str())}));
  // Two quads and the preview; the curves object adds no voxel.
  ASSERT_EQ(mesh.getNumVoxels(), 3);
  EXPECT_EQ(mesh.getVoxelFlags(0), kVoxelMesh);
  EXPECT_EQ(mesh.getVoxelFlags(2), kVoxelPreview);
  const auto& still = static_cast<PolyVoxel&>(*mesh.voxels()[0]);
  EXPECT_EQ(still.flags & 0x1FF, AlembicVoxel::kStaticPositions | AlembicVoxel::kStaticTransforms | 0x100u);
  EXPECT_EQ(still.getFaceSetCount(), 1);
  EXPECT_STREQ(still.getFaceSetName(0).ptr(), "lid");
  EXPECT_EQ(still.getSubsetCount(), 1);
  const auto& moving = static_cast<PolyVoxel&>(*mesh.voxels()[1]);
  // Only "P" has a second sample. Counts and indices stay the same, so the topology is homogeneous
  // although the positions are not static.
  EXPECT_EQ(moving.flags & (AlembicVoxel::kStaticPositions | AlembicVoxel::kHomogeneousTopology),
            AlembicVoxel::kHomogeneousTopology);
  EXPECT_EQ(mesh.voxels()[1]->getPrimitiveCount(1.0), 2);
  // Two triangles for each quad; the preview voxel adds none to the mesh total.
  EXPECT_EQ(mesh.getPrimitiveCount(kVoxelMesh), 4u);
  EXPECT_EQ(mesh.getPrimitiveCount(kVoxelHair), 0u);
  // Samples at 1 and 1.5: the range, 25 frames a second.
  EXPECT_DOUBLE_EQ(mesh.startTime(), 1.0);
  EXPECT_DOUBLE_EQ(mesh.endTime(), 1.5);
  // The values follow from 24 frames a second: 0.5 s × 24 = 12 steps, and the first frame makes
  // 13. The offset is the start time 1.0 in frames, negated.
  EXPECT_EQ(mesh.getNumFrames(), 13);
  EXPECT_EQ(mesh.startFrameOffset(), -24.0f);
  // The moving quad's bounds take in its later sample; the preview takes
  // in both quads.
  EXPECT_EQ(mesh.voxels()[1]->getBounds(1.0, 0.5f), (MeshBox{5, 0, 0, 6, 1, 0}));
  // The union of the two stored boxes: x from 0 to 1 and from 5 to 6 gives 0 to 6.
  EXPECT_EQ(mesh.voxels()[2]->getBounds(1.0, 0.0f), (MeshBox{0, 0, 0, 6, 1, 0}));
  // Velocities from the next sample: displacements times the scale.
  mesh.recordOptions().velocityScale = 2.0f;
  auto& animated = static_cast<PolyVoxel&>(*mesh.voxels()[1]);
  const std::vector<float> now = {5, 0, 0, 6, 0, 0, 6, 1, 0, 5, 1, 0};
  MeshChannel positions, velocities;
  // Four elements of 12 bytes, three floats each, which are the 48 bytes copied next.
  positions.init(12, 4, ChannelId::kVertices, ChannelId::kTriangles, MeshChannel::kVertexLike, true);
  std::memcpy(positions.data, now.data(), 48);
  // The next sample, at 1.5, has z = 2. A quarter second after 1.0 is halfway there, so the
  // displacement is 1, and the scale of 2 makes it 2.
  ASSERT_TRUE(animated.velocitiesFromNextSample(velocities, positions, 1.0, 0.25f));
  EXPECT_EQ(velocities.id, ChannelId::kVelocities);
  EXPECT_EQ(reinterpret_cast<const float*>(velocities.data)[2], 2.0f);  // halfway to z = 2, doubled
  // Channels built here belong to the test and are released by hand; this one is released before
  // the variable is passed to another build.
  velocities.release();
  positions.numElements = 3;  // a point count the next sample does not have
  EXPECT_FALSE(animated.velocitiesFromNextSample(velocities, positions, 1.0, 0.25f));
  positions.release();
  // Bounds from the points: the moving quad sweeps from z = 0 to z = 1 over
  // a quarter second (no stored bounds asked).
  mesh.setBoundsFromPoints(1);
  // With the scale at 1, the expected box shows the plain displacement, z = 1 at time 1.25. The
  // stored box would have stayed at z = 0.
  mesh.recordOptions().velocityScale = 1.0f;
  EXPECT_EQ(animated.getMotionBounds(1.0, 0.25f), (MeshBox{5, 0, 0, 6, 1, 1}));
  // The still quad moves by its "v" (zero) and stays put.
  EXPECT_EQ(static_cast<PolyVoxel&>(*mesh.voxels()[0]).getMotionBounds(1.0, 0.25f), (MeshBox{0, 0, 0, 1, 1, 0}));
  mesh.setBoundsFromPoints(0);
  // Only meshes wanted: none with object kinds 2.
  AlembicMeshFile curvesOnly;
  // The wanted kinds are set before openObjects, which is where the voxels are made.
  curvesOnly.recordOptions().objectKinds = 2;
  ASSERT_FALSE(curvesOnly.openObjects({CharString(file(archive).c_str())}));
  // Not even a preview voxel appears when no object was taken.
  EXPECT_EQ(curvesOnly.getNumVoxels(), 0);
}

// Objects a and b share digest 7 and c has 9. Both passes read the same file, so the instancing
// option alone accounts for the differences.
TEST_F(AlembicVoxels, EqualDigestsInstanceWhenInstancingIsOn) {
  Archive archive = withTimes();
  Object a = quad("a", 0), b = quad("b", 0), c = quad("c", 3);
  a.digests[0] = b.digests[0] = 7;
  c.digests[0] = 9;
  archive.top.children = {a, b, c};
  const std::string path = file(archive);
  for (const int32_t instancing : {0, 1}) {
    AlembicMeshFile mesh;
    mesh.recordOptions().instancing = instancing;
    ASSERT_FALSE(mesh.openObjects({CharString(path.c_str())}));
    // An instance remains a voxel of its own: three quads and the preview in both passes.
    ASSERT_EQ(mesh.getNumVoxels(), 4);
    const AlembicVoxel& first = *mesh.voxels()[0];
    const AlembicVoxel& second = *mesh.voxels()[1];
    if (instancing) {
      EXPECT_EQ(first.getKindFlags(), kVoxelMesh | kVoxelHasInstances);
      EXPECT_EQ(second.getKindFlags(), kVoxelMesh | kVoxelIsInstance);
      EXPECT_EQ(second.sourceVoxelIndex, 0);
      // The source lists the voxels that repeat it, not itself, while the instance points back
      // through sourceVoxelIndex. Both hold the same shared data object.
      EXPECT_EQ(first.instances, std::vector<int32_t>{1});
      EXPECT_EQ(first.sharedData().get(), second.sharedData().get());
      MeshChannel list;
      ASSERT_TRUE(addInstanceListChannel(list, first));
      EXPECT_EQ(list.id, ChannelId::kInstances);
      EXPECT_EQ(list.numElements, 1u);
      EXPECT_EQ(reinterpret_cast<const int32_t*>(list.data)[0], 1);
      list.release();
    } else {
      // -1 means that the voxel has no source. Equal digests then have no effect, and each voxel
      // keeps its own shared data.
      EXPECT_EQ(second.sourceVoxelIndex, -1);
      EXPECT_NE(first.sharedData().get(), second.sharedData().get());
      MeshChannel list;
      // Without instances no list is built, so there is nothing to release on this branch.
      EXPECT_FALSE(addInstanceListChannel(list, first));
    }
    EXPECT_EQ(mesh.voxels()[2]->sourceVoxelIndex, -1);
  }
}

TEST_F(AlembicVoxels, RealArchivesGiveTheirMeshVoxels) {
  // The voxel counts include the preview at the end, so a file with a single mesh gives 2. A file
  // without meshes gives 0.
  const struct {
    const char* file;
    int32_t voxels;
  } cases[] = {{"maya_color_sets.abc", 3}, {"blender_indexed_uvs.abc", 2}, {"houdini_animated_mesh.abc", 2},
               {"maya_subd_cylinder.abc", 2}, {"nested_instancing.abc", 13}, {"camera.abc", 0}};
  for (const auto& c : cases) {
    AlembicMeshFile mesh;
    ASSERT_FALSE(mesh.openObjects({CharString((std::string(ALEMBIC_DATA) + "/" + c.file).c_str())})) << c.file;
    EXPECT_EQ(mesh.getNumVoxels(), c.voxels) << c.file;
  }
  AlembicMeshFile houdini;
  ASSERT_FALSE(houdini.openObjects({CharString((std::string(ALEMBIC_DATA) + "/houdini_animated_mesh.abc").c_str())}));
  EXPECT_NEAR(houdini.startTime(), 1.0 / 30, 1e-9);
  EXPECT_NEAR(houdini.endTime(), 1.0, 1e-9);
  EXPECT_EQ(houdini.getNumFrames(), 24);  // ⌊29/30 s × 24 + 0.5⌋ + 1
  const MeshBox box = houdini.getVoxelBBox(0);
  EXPECT_LT(box[0], box[3]);

  AlembicMeshFile subd;
  ASSERT_FALSE(subd.openObjects({CharString((std::string(ALEMBIC_DATA) + "/maya_subd_cylinder.abc").c_str())}));
  auto& cylinder = static_cast<SubDVoxel&>(*subd.voxels()[0]);
  MeshChannel creases, sharpness, corners, cornerSharpness;
  // Set before getVoxel, so that the build's triangle count can equal the one taken from the
  // file's own polygons.
  subd.recordOptions().optionBlock[1] = 0;  // unrefined
  // Each getVoxel is paired with a releaseVoxel. The faces pointer comes from the built voxel and
  // is not used after the release.
  MeshVoxel* built = subd.getVoxel(0, nullptr);
  ASSERT_TRUE(built);
  const MeshChannel* faces = built->getChannel(ChannelId::kTriangles);
  ASSERT_TRUE(faces);
  EXPECT_EQ(faces->flags & MeshChannel::kTriangles, MeshChannel::kTriangles);
  EXPECT_EQ(cylinder.triangleCount, cylinder.getPrimitiveCount(0.0));
  EXPECT_GE(cylinder.triangleCount, 60);
  subd.releaseVoxel(built, nullptr);
  // The crease channels are built straight from the object's voxel, so they don't need the build
  // released above.
  EXPECT_TRUE(buildCreaseChannels(cylinder, creases, sharpness, 0.0));
  EXPECT_EQ(creases.id, ChannelId::kCreaseVertices);
  EXPECT_EQ(sharpness.id, ChannelId::kCreaseSharpness);
  for (MeshChannel* channel : {&creases, &sharpness}) channel->release();
  (void)buildCornerChannels(cylinder, corners, cornerSharpness, 0.0);
  // The corner build's answer is ignored, so the test does not depend on this file having corners.
  // Both channels are released either way.
  corners.release(), cornerSharpness.release();
  MeshChannel index;
  ASSERT_TRUE(addVoxelIndexChannel(index, 7));
  EXPECT_EQ(index.id, ChannelId::kVoxelIndex);
  EXPECT_EQ(reinterpret_cast<const int32_t*>(index.data)[0], 7);
  index.release();
}

// No archive is needed: the voxel is made on empty Alembic handles and its attribute names are put
// straight into the shared data.
TEST_F(AlembicVoxels, ColourSetNamesGroupThreeFloats) {
  AlembicMeshFile mesh;
  auto voxel = std::make_unique<PolyVoxel>(mesh, nullptr, Alembic::Abc::IObject(), Alembic::AbcGeom::IPolyMeshSchema());
  for (const char* name : {"A", "B", "C", "D"}) voxel->sharedData()->floatAttributes.emplace_back(name);
  voxel->sharedData()->vectorAttributes.emplace_back("Cd");
  // Vector attributes come first, one channel each, then the floats in groups of three: 1 + ⌈4 /
  // 3⌉ = 3. The last group may be partly filled, as D is alone in red.
  EXPECT_EQ(voxel->getMapChannelCount(), 3);
  EXPECT_STREQ(voxel->getMapChannelName(0).ptr(), "Cd");
  EXPECT_STREQ(voxel->getMapChannelName(1).ptr(), "r_A; g_B; b_C; ");
  EXPECT_STREQ(voxel->getMapChannelName(2).ptr(), "r_D; ");
  // Index 3 is past the last channel; a null pointer and an empty string are both accepted as its
  // name.
  EXPECT_EQ(voxel->getMapChannelName(3).ptr() ? std::string(voxel->getMapChannelName(3).ptr()) : "", "");
  voxel->sampleMode = 1;  // every colour set its own channel
  // One vector and four floats without grouping; a float then goes by its plain name, without a
  // colour prefix.
  EXPECT_EQ(voxel->getMapChannelCount(), 5);
  EXPECT_STREQ(voxel->getMapChannelName(4).ptr(), "D");
  EXPECT_STREQ(faceSetChannelName("lid").ptr(), "set:lid");
  EXPECT_STREQ(faceSetChannelName(nullptr).ptr(), "set:");
}

TEST_F(AlembicVoxels, FaceInformationEdgesAndMaterialIds) {
  Archive archive = withTimes();
  const auto faceSetOf = [](const char* name, std::vector<int32_t> faces) {
    return Object{name, "schema=AbcGeom_FaceSet_v1;schemaObjTitle=AbcGeom_FaceSet_v1:.faceset",
                  {compound(".faceset", {array<int32_t>(".faces", Alembic::Util::kInt32POD, 1, {faces})})}, {}, {}};
  };
  archive.top.children = {
      quad("sets", 0, {}, {faceSetOf("a", {0, 1}), faceSetOf("b", {1, 7})}),
      quad("ids", 2, {array<int32_t>(".materialids", Alembic::Util::kInt32POD, 1, {{4, 5}})}),
      quad("wrong", 4, {array<int32_t>(".materialids", Alembic::Util::kInt32POD, 1, {{4}})}),
  };
  AlembicMeshFile mesh;
  // The options' handle takes over this raw pointer in reset(), so the test does not delete it.
  // The hook is filled and installed before the file is opened.
  DefaultMeshSetsData* hook = new DefaultMeshSetsData;
  // The key is the object's name followed directly by the face set's: "sets" + "a".
  hook->setSetIndex(2, "setsa", 11);
  hook->setSetIndex(2, "setsb", 12);
  mesh.recordOptions().channelNumberingHook.reset(hook);
  ASSERT_FALSE(mesh.openObjects({CharString(file(archive).c_str())}));
  // Faces: a quad, a triangle and a pentagon.
  const std::vector<int32_t> counts = {4, 3, 5};
  // Mirrors the layout of one record in the channel, which is read through a cast below, so order
  // and sizes must match it. The reserved word is not checked.
  struct Info {
    uint32_t reserved, edges;
    int32_t material;
  };
  // Builds the channel from the counts passed in, not from the archive's single quad, and copies
  // the edges and materials out before releasing it. Voxel 1 gets two faces to match its two
  // material ids.
  const auto infoOf = [&](int voxel) {
    auto& mesh_voxel = static_cast<PolyVoxel&>(*mesh.voxels()[static_cast<size_t>(voxel)]);
    // The material of faces that no set and no usable ".materialids" covers.
    mesh_voxel.materialIdBase = 3;
    MeshChannel channel;
    EXPECT_TRUE(mesh_voxel.buildFaceInfoChannel(channel, Alembic::Abc::ISampleSelector(), voxel == 1 ? std::vector<int32_t>{4, 3} : counts));
    EXPECT_EQ(channel.id, ChannelId::kFaceInfo);
    const auto* records = reinterpret_cast<const Info*>(channel.data);
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (uint32_t i = 0; i < channel.numElements; ++i) out.emplace_back(records[i].edges, records[i].material);
    channel.release();
    return out;
  };
  // Face 1 is in both sets: the last one, b, wins; face 7 does not exist.
  EXPECT_EQ(infoOf(0), (std::vector<std::pair<uint32_t, int32_t>>{{3, 11}, {6, 11}, {7, 12}, {3, 3}, {2, 3}, {6, 3}}));
  // Edge bits 1, 2 and 4 stand for a triangle's first, second and third side, set where that side
  // is a real polygon edge and not a fan diagonal. The quad's (3, 2, 1) has its diagonal last,
  // giving 3; (3, 1, 0) has it first, giving 6; a lone triangle has 7. The ids 4 and 5 are used as
  // stored, without the base of 3 added.
  EXPECT_EQ(infoOf(1), (std::vector<std::pair<uint32_t, int32_t>>{{3, 4}, {6, 4}, {7, 5}}));
  // ".materialids" of the wrong length is ignored.
  EXPECT_EQ(infoOf(2)[3], (std::pair<uint32_t, int32_t>{3, 3}));
}

// A set's number comes from the hook if it knows the name, otherwise from the number passed in.
// Steel therefore gets 40 and not 3, while wood keeps 5.
TEST(AlembicMaterialSets, TheHooksFixedIdWins) {
  auto* hook = new DefaultMeshSetsData;
  hook->setSetIndex(2, "steel", 40);
  // The handle takes over the hook and is its single owner, which the use count at the end relies
  // on.
  const CountedHandle<MeshSetsData> handle(hook);
  DefaultMeshSetsData sets;
  registerMaterialSet(handle, sets, "steel", 3);
  registerMaterialSet(handle, sets, "wood", 5);
  // A negative number with no fixed id in the hook registers nothing, so the lookup below finds no
  // record.
  registerMaterialSet(handle, sets, "none", -1);
  MeshSetRecord record;
  ASSERT_EQ(sets.lookupOfType(2, "steel", record), 1);
  EXPECT_EQ(record.index, 40);
  ASSERT_EQ(sets.lookupOfType(2, "wood", record), 1);
  EXPECT_EQ(record.index, 5);
  EXPECT_EQ(sets.lookupOfType(2, "none", record), 0);
  EXPECT_EQ(handle.useCount(), 1);  // the call's copy went
}

}  // namespace
