// The Alembic mesh file: defaults, frames and times, the factory, the
// open that reports why it fails, and the preview's bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alembic/alembic_mesh_file.h"
#include "test_paths.h"

namespace {

using namespace KUtils;

// The macro is wrapped in a std::string first because two C strings cannot be joined with +; the
// slash is added here, so callers pass a bare file name.
std::string dataFile(const char* name) { return std::string(ALEMBIC_DATA) + "/" + name; }

TEST(AlembicMeshFile, AFreshFileHasTheDefaults) {
  AlembicMeshFile file;
  EXPECT_EQ(file.frameRate(), 24.0f);
  EXPECT_EQ(file.currentFrame(), 1.0f);
  EXPECT_EQ(file.smoothingAngle(), 30.0f);
  EXPECT_EQ(file.recordOptions().motionSamples, 1);
  EXPECT_EQ(file.recordOptions().shutterLength, 1.0f);
  EXPECT_EQ(file.recordOptions().shutterCentre, 0.5f);
  EXPECT_EQ(file.recordOptions().objectKinds, 15);
  EXPECT_EQ(*file.getTag(), -1);
  EXPECT_EQ(file.getMeshFileKind(), 2);
  EXPECT_EQ(file.getNumVoxels(), 0);
  EXPECT_EQ(file.getNumFrames(), 1);
  EXPECT_EQ(file.previewTriangleBudget(), 10000);
  EXPECT_EQ(file.previewStrandBudget(), 1000);
  EXPECT_EQ(file.previewParticleBudget(), 20000);
  EXPECT_EQ(file.coreType(), 3);
  EXPECT_NE(file.getInterface(MeshFileHasVelocitiesChannelInterface::kInterfaceId), nullptr);
  // Starts as true so that the check proves the call writes the flag: a fresh file must both
  // return false and set the out value to false.
  bool velocities = true;
  EXPECT_FALSE(file.checkHasVelocities(velocities));
  EXPECT_FALSE(velocities);
}

// A scene may list one archive as a layer many times: it is read once.
TEST(AlembicMeshFile, ALayerListedAgainIsKeptOnceInItsFirstPlace) {
  AlembicMeshFile file;
  // The names are deliberately out of alphabetical order. A version that sorted before dropping
  // duplicates would give a, b, c and fail, while keeping first places gives b, a, c.
  file.setLayers({"b.abc", "a.abc", "b.abc", "b.abc", "c.abc", "a.abc"});
  EXPECT_EQ(file.layers(), (std::vector<std::string>{"b.abc", "a.abc", "c.abc"}));
}

TEST(AlembicMeshFile, FramesFollowTheTimeRange) {
  const struct {
    double end;
    int32_t frames;
  } cases[] = {{1.0, 25}, {1.01, 25}, {1.03, 26}, {0.0, 1}};
  // The count is the range times the default rate of 24, rounded to the nearest whole frame, plus
  // one because both ends count. 1.01 gives 24.24, so 24 + 1 = 25; 1.03 gives 24.72, so 25 + 1 =
  // 26. An empty range still has one frame.
  for (const auto& c : cases) {
    AlembicMeshFile file;
    file.setTimeRange(0.0, c.end);
    EXPECT_EQ(file.getNumFrames(), c.frames) << c.end;
  }
  // The offset is the negated start time in frames at the new rate: 2.0 * 30 = 60, hence -60. The
  // range is set before the rate here, so the rate change has a start time to work from.
  AlembicMeshFile opened;
  opened.setTimeRange(2.0, 3.0);
  opened.setFrameRate(30.0f);
  EXPECT_EQ(opened.startFrameOffset(), -60.0f);
  // With no time range set, changing the rate must leave the offset at zero.
  AlembicMeshFile unopened;
  unopened.setFrameRate(30.0f);
  EXPECT_EQ(unopened.startFrameOffset(), 0.0f);
}

TEST(AlembicMeshFile, IndexRemapAndLookups) {
  AlembicMeshFile file;
  // Without a remap table an index passes through unchanged. Once a table is set it is looked up
  // by position: 1 gives 9, and 2, just past the end of the two entries, falls back to 0.
  EXPECT_EQ(file.remapIndex(7), 7);
  file.setIndexRemap({5, 9});
  EXPECT_EQ(file.remapIndex(1), 9);
  EXPECT_EQ(file.remapIndex(2), 0);
  // The file holds no voxels or channels here, so each lookup must answer with its neutral value
  // (a default record, -1, no flags, the empty box) for an index or name it does not have.
  EXPECT_EQ(file.getObjectRecord(3), MeshObjectRecord{});
  EXPECT_EQ(file.getMapChannelIndex("uv"), -1);
  EXPECT_EQ(file.getMapChannelIndex(nullptr, 0), -1);
  EXPECT_EQ(file.getVoxelFlags(0), 0u);
  EXPECT_EQ(file.getVoxelBBox(0), kEmptyMeshBox);
}

TEST(AlembicMeshFile, TheFactoryMakesOneForAbcFiles) {
  // The type derived from the path and the kind reported by the object are separate numberings: 1
  // and 2 for the same file. The cast below confirms the concrete class behind the base pointer.
  EXPECT_EQ(getMeshFileType("scene/cube.abc"), 1);
  const std::unique_ptr<MeshFile> file = newDefaultMeshFile("scene/cube.abc");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->getMeshFileKind(), 2);
  EXPECT_NE(dynamic_cast<AlembicMeshFile*>(file.get()), nullptr);
}

TEST(AlembicMeshFile, OpeningReportsWhyItFails) {
  // Files that are there but cannot be read say why; a name of no file
  // leaves nothing to read.
  const struct {
    std::string path;
    int32_t code;
    // The value expected after the failed open. The HDF5 rows end at 0, while the other two keep
    // the 3 that a fresh file starts with.
    int32_t coreType;
    const char* message;
    const char* inner;
  } cases[] = {
      {dataFile("hdf5_cube.abc"), -1, 0, "Error reading Alembic archive for file", "HDF5 layout, which this build does not read"},
      {dataFile("hdf5_xforms.abc"), -1, 0, "Error reading Alembic archive for file", "HDF5 layout"},
      {dataFile("FORMAT.md"), -1, 3, "Error reading Alembic archive for file", "not an Alembic archive"},
      {dataFile("no_such.abc"), -2, 3, "is empty!", ""},
  };
  for (const auto& c : cases) {
    AlembicMeshFile file;
    const ErrorCode error = file.init(c.path.c_str());
    // An ErrorCode tests true when it carries an error. The assertion leaves the whole test, so
    // rows after a file that unexpectedly opens are not run.
    ASSERT_TRUE(error) << c.path;
    EXPECT_EQ(error.getErrorCode(0), c.code) << c.path;
    // Copied into a std::string because the object toString() returns is a temporary, gone at the
    // end of this statement along with any text it owns.
    const std::string text = error.toString().ptr();
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_NE(text.find(c.path), std::string::npos) << text;
    EXPECT_NE(text.find(c.inner), std::string::npos) << text;
    EXPECT_EQ(file.coreType(), c.coreType) << c.path;
    EXPECT_EQ(file.getNumVoxels(), 0);
  }
}

// A voxel of fixed bounds and kind, as the builds will make them.
class BoxVoxel final : public AlembicVoxel {
 public:
  BoxVoxel(AlembicMeshFile& owner, uint32_t kind, MeshBox box, const AlembicVoxel* source = nullptr)
      : AlembicVoxel(owner, source), kind_(kind), box_(box) {}
  uint32_t getKindFlags() const override { return kind_; }
  // Ignores both arguments, so the expected preview box depends only on the boxes given to the
  // constructor.
  MeshBox getBounds(double, float) override { return box_; }

 private:
  uint32_t kind_;
  MeshBox box_;
};

TEST(AlembicMeshFile, ThePreviewEnclosesMeshHairAndParticleVoxels) {
  AlembicMeshFile file;
  file.addVoxel(std::make_unique<BoxVoxel>(file, kVoxelMesh, MeshBox{0, 0, 0, 1, 1, 1}));
  file.addVoxel(std::make_unique<BoxVoxel>(file, kVoxelParticles, MeshBox{-2, 0, 0, -1, 3, 1}));
  // Its box is far larger than the others, so counting it by mistake would stretch the result to
  // 50 on every side.
  file.addVoxel(std::make_unique<BoxVoxel>(file, 0x8, MeshBox{-50, -50, -50, 50, 50, 50}));  // not a geometry kind
  file.addVoxel(std::make_unique<AlembicPreview>(file));
  EXPECT_EQ(file.getNumVoxels(), 4);
  EXPECT_EQ(file.getVoxelFlags(3), kVoxelPreview);
  // The smallest corner comes from the particles in x (-2) and the largest takes x = 1 from the
  // mesh and y = 3 from the particles. The preview is the last voxel added, hence index 3.
  EXPECT_EQ(file.getVoxelBBox(3), (MeshBox{-2, 0, 0, 1, 3, 1}));
  // A preview with nothing to enclose reports the empty box, not a box at the origin.
  AlembicMeshFile empty;
  empty.addVoxel(std::make_unique<AlembicPreview>(empty));
  EXPECT_EQ(empty.getVoxelBBox(0), kEmptyMeshBox);
}

TEST(AlembicMeshFile, SharedDataOutlivesItsSource) {
  AlembicMeshFile file;
  auto source = std::make_unique<BoxVoxel>(file, kVoxelMesh, kEmptyMeshBox);
  // Set before the instance is made, because the instance takes its flags from the source during
  // construction.
  source->flags = 0x141;
  source->sharedData()->faceSetNames.push_back(CharString("top"));
  BoxVoxel instance(file, kVoxelMesh, kEmptyMeshBox, source.get());
  EXPECT_EQ(instance.flags, 0x141u);
  // Destroying the source drops its share of the data. The instance must then be the sole holder,
  // with a use count of 1, and still read the name stored through the source.
  source.reset();
  ASSERT_EQ(instance.sharedData()->faceSetNames.size(), 1u);
  EXPECT_STREQ(instance.sharedData()->faceSetNames[0].ptr(), "top");
  EXPECT_EQ(instance.sharedData().useCount(), 1);
  // Without a source the flags start at 3, which shows that 0x141 above came from the source.
  EXPECT_EQ(BoxVoxel(file, kVoxelMesh, kEmptyMeshBox).flags, 3u);
}

}  // namespace
