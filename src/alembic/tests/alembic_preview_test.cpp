// The preview voxel over mesh voxels the tests build: the triangle
// budget's step, instances with their own transforms, hidden sources, and
// the sets data and extra text channels.
#include <gtest/gtest.h>

#include <cstring>

#include "alembic/alembic_mesh_file.h"
#include "kutils/maths/vector.h"
#include "meshfiles/mesh_channel_ids.h"

namespace {

using namespace KUtils;

// A mesh voxel of `triangles` triangles whose triangle f has its three
// corners at (f, 0, 0), placed by `offset` through channel 47.
class StripVoxel final : public AlembicVoxel {
 public:
  StripVoxel(AlembicMeshFile& owner, int32_t triangles, float offset)
      : AlembicVoxel(owner, nullptr), triangles_(triangles), offset_(offset) {}
  // Adds whatever bits a test has put in kindWord, which is how the tests below mark a strip as
  // hidden, as a source or as an instance.
  uint32_t getKindFlags() const override { return kindWord | kVoxelMesh; }
  MeshBox getBounds(double, float) override { return {0, 0, 0, 1, 1, 1}; }
  int32_t getPrimitiveCount(double) override { return triangles_; }
  // Makes three channels: one vertex per triangle, the corner indices, and a single transform. The
  // vertices stay at y = 0 and the offset is only in the transform, so a y other than 0 in the
  // preview proves that the transform was applied. The voxel is returned as a raw pointer, which
  // Loaded hands back to the file.
  MeshVoxel* build(int32_t index, double, float) override {
    std::vector<MeshChannel> channels(3);
    channels[0].init(12, static_cast<uint32_t>(triangles_), ChannelId::kVertices, 1, MeshChannel::kVertexLike, true);
    channels[1].init(12, static_cast<uint32_t>(triangles_), ChannelId::kTriangles, 0, MeshChannel::kTriangles, true);
    channels[2].init(sizeof(TraceTransform), 1, ChannelId::kTransforms, 0, MeshChannel::kOtherData, true);
    for (int32_t f = 0; f < triangles_; ++f) {
      const float point[3] = {static_cast<float>(f), 0, 0};
      // All three corners use vertex f, so the triangle collapses to a point and the x of any
      // corner names the source triangle.
      const int32_t corners[3] = {f, f, f};
      std::memcpy(channels[0].data + 12 * f, point, 12);
      std::memcpy(channels[1].data + 12 * f, corners, 12);
    }
    TraceTransform place;
    place.m = Matrix::identity();
    place.offset[1] = offset_;
    std::memcpy(channels[2].data, &place, sizeof place);
    auto* voxel = new MeshVoxel;
    voxel->setChannels(std::move(channels));
    voxel->voxelIndex = index;
    return voxel;
  }

 private:
  int32_t triangles_;
  float offset_;
};

// A loaded voxel, released to its file at the end of the scope.
struct Loaded {
  Loaded(AlembicMeshFile& file, int32_t index) : file(file), voxel(file.getVoxel(index, nullptr)) {}
  ~Loaded() { file.releaseVoxel(voxel, nullptr); }
  MeshVoxel* operator->() const { return voxel; }
  explicit operator bool() const { return voxel != nullptr; }
  AlembicMeshFile& file;
  MeshVoxel* voxel;
};

// The preview's triangles as (source triangle, offset) pairs.
std::vector<std::pair<float, float>> previewPoints(AlembicMeshFile& file) {
  const Loaded preview(file, file.getNumVoxels() - 1);
  // An ASSERT needs a function that returns void, so this one only records the failure, and the
  // pointer is tested again before use.
  EXPECT_TRUE(preview);
  std::vector<std::pair<float, float>> points;
  const MeshChannel* vertices = preview ? preview->getChannel(ChannelId::kVertices) : nullptr;
  // Steps by three because the preview writes three vertices for each triangle. They coincide for
  // a strip, so reading the first is enough.
  for (uint32_t i = 0; vertices && i < vertices->numElements; i += 3) {
    float p[3];
    std::memcpy(p, vertices->data + 12 * i, 12);
    points.emplace_back(p[0], p[1]);
  }
  return points;
}

TEST(AlembicPreview, TheTriangleBudgetTakesEveryStepthTriangle) {
  AlembicMeshFile file;
  file.setPreviewTriangleBudget(100);
  for (int i = 0; i < 5; ++i) file.addVoxel(std::make_unique<StripVoxel>(file, 100, static_cast<float>(i)));
  file.addVoxel(std::make_unique<AlembicPreview>(file));
  const auto points = previewPoints(file);
  // 500 triangles for 100: a step of 5, 20 triangles of each object.
  ASSERT_EQ(points.size(), 100u);
  // The strips follow one another in file order, 20 triangles each. For t = 23, 23 % 20 = 3 gives
  // source triangle 15, and 23 / 20 = 1 gives the second strip, whose offset is 1.
  for (size_t t = 0; t < points.size(); ++t) {
    EXPECT_EQ(points[t].first, static_cast<float>(5 * (t % 20))) << t;
    EXPECT_EQ(points[t].second, static_cast<float>(t / 20)) << t;
  }
  const Loaded preview(file, 5);
  EXPECT_EQ(preview->voxelIndex, 5);
  EXPECT_NE(preview->getChannel(12), nullptr);
  EXPECT_NE(preview->getChannel(ChannelId::kSetsData), nullptr);
  EXPECT_EQ(preview->getChannel(39), nullptr);  // no extra text
  // One face info element for each triangle kept, not for each of the 500 in the sources.
  EXPECT_EQ(preview->getChannel(ChannelId::kFaceInfo)->numElements, 100u);
}

TEST(AlembicPreview, AHiddenSourceContributesOnlyItsVisibleInstances) {
  AlembicMeshFile file;
  file.recordOptions().extraText = CharString("note");
  auto source = std::make_unique<StripVoxel>(file, 4, 0.0f);
  source->kindWord |= kVoxelHidden | kVoxelHasInstances;
  // These are voxel indices, which follow the order of the addVoxel calls below: source 0, shown
  // 1, hidden 2. The instances point back with sourceVoxelIndex 0, so reordering those calls would
  // break the links both ways.
  source->instances = {1, 2};
  auto shown = std::make_unique<StripVoxel>(file, 4, 7.0f);
  shown->kindWord |= kVoxelIsInstance;
  shown->sourceVoxelIndex = 0;
  auto hidden = std::make_unique<StripVoxel>(file, 4, 9.0f);
  hidden->kindWord |= kVoxelIsInstance | kVoxelHidden;
  hidden->sourceVoxelIndex = 0;
  file.addVoxel(std::move(source));
  file.addVoxel(std::move(shown));
  file.addVoxel(std::move(hidden));
  file.addVoxel(std::make_unique<AlembicPreview>(file));
  // Of three strips with 4 triangles each, only the visible instance counts: 0 + 4 + 0. That is
  // far below the default budget, so the preview skips none of them.
  EXPECT_EQ(countPrimitives(file, kVoxelMesh, 0.0), 4);
  const auto points = previewPoints(file);
  // The source's triangles once, at the visible instance's place.
  ASSERT_EQ(points.size(), 4u);
  // An offset of 0 would mean the hidden source was drawn in its own place, and 9 that the hidden
  // instance was drawn.
  for (const auto& [x, y] : points) EXPECT_EQ(y, 7.0f);
  const Loaded preview(file, 3);
  ASSERT_NE(preview->getChannel(39), nullptr);
  // Compared as a C string, so the channel data must include the terminating zero.
  EXPECT_STREQ(reinterpret_cast<const char*>(preview->getChannel(39)->data), "note");
}

TEST(AlembicPreview, ABudgetOfZeroLeavesOutTheGeometry) {
  AlembicMeshFile file;
  file.setPreviewTriangleBudget(0);
  file.addVoxel(std::make_unique<StripVoxel>(file, 4, 0.0f));
  file.addVoxel(std::make_unique<AlembicPreview>(file));
  // The preview must still load with a budget of zero: the vertex channel is absent, but channel
  // 12 is still there.
  const Loaded preview(file, 1);
  EXPECT_EQ(preview->getChannel(ChannelId::kVertices), nullptr);
  EXPECT_NE(preview->getChannel(12), nullptr);
}

}  // namespace
