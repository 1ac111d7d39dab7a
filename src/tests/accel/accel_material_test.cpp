// Material assignment: user counts, the changed flag and displacement scales.
#include <map>

#include "accel_fixture.h"

namespace kldx_test {
namespace {

// A small material registry that knows ids 1 and 2, through which the first test watches how
// assignments move user counts and report changes. The second test assigns without a registry and
// follows the displacement scale into the geometry's level.
class MaterialUserCounts : public kldx::MaterialUsers {
 public:
  int32_t* userCount(int32_t id) override {
    const auto found = counts.find(id);
    // Null marks an unknown id. Pointers to known counts stay valid, since map entries do not
    // move.
    return found == counts.end() ? nullptr : &found->second;
  }
  void setMaterialsChanged() override { ++changes; }
  const kldx::MaterialRequirementBlock& requirementsOf(int32_t) const override { return defaults; }
  bool anyEntryFlagged() const override { return false; }

  kldx::MaterialRequirementBlock defaults;
  std::map<int32_t, int32_t> counts{{1, 0}, {2, 0}};
  int changes = 0;
};

kldx::DisplacementBlock materialBlock(int32_t id, float scale = 0) {
  kldx::DisplacementBlock block;
  block.materialId = id;
  // Element 1 is the scale that reaches the geometries.
  block.objectScale[1] = scale;
  return block;
}

TEST_F(AccelTest, MaterialUseMovesWithTheAssignment) {
  MaterialUserCounts materials;
  blas->assignMaterial(materialBlock(1), &materials);
  EXPECT_EQ(materials.counts[1], 1);
  EXPECT_EQ(materials.changes, 1);
  // Assigning the material already in use neither counts it twice nor reports a change.
  blas->assignMaterial(materialBlock(1), &materials);
  EXPECT_EQ(materials.counts[1], 1);
  EXPECT_EQ(materials.changes, 1);
  blas->assignMaterial(materialBlock(2), &materials);
  EXPECT_EQ(materials.counts, (std::map<int32_t, int32_t>{{1, 0}, {2, 1}}));
  // Moving from 1 to 2 reports twice, once for each count that changes: 1 + 2 = 3.
  EXPECT_EQ(materials.changes, 3);
  // An unknown material is assigned without a count.
  blas->assignMaterial(materialBlock(9), &materials);
  EXPECT_EQ(materials.counts[2], 0);
  EXPECT_EQ(blas->displacement().materialId, 9);
  blas->assignMaterial(materialBlock(2), &materials);
  // The assignment before raised the count of material 2 to 1; clearing the structure gives that
  // use back.
  blas->clear();
  EXPECT_EQ(materials.counts[2], 0);
  EXPECT_EQ(blas->displacement().materialId, kldx::kNoMaterialId);
}

TEST_F(AccelTest, ObjectScaleRetunesTessellatedGeometries) {
  kldx::MeshGeometryDesc grid = meshOf("Tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
  grid.subdivisionMode = -1;
  const kldx::BLASGeometry& g = added(grid);
  // Perimeter 2 + sqrt(2) at edge scale 0.01 over the quality-2 base edge 0.01.
  EXPECT_EQ(g.constants.subdivisionLevel, -3);
  // Without a registry no users are counted, but the scale still applies.
  blas->assignMaterial(materialBlock(1, 4), nullptr);
  EXPECT_EQ(g.objectScale, 4.0f);
  // Four times the scale gives 4 * 3.414 = 13.66, rounded to 14; the sign stays negative as for
  // the automatic level before.
  EXPECT_EQ(g.constants.subdivisionLevel, -14);
  // A zero scale keeps the previous one and leaves the geometries alone.
  blas->assignMaterial(materialBlock(2, 0), nullptr);
  EXPECT_EQ(blas->displacement().objectScale[1], 4.0f);
  EXPECT_EQ(g.constants.subdivisionLevel, -14);
}

}  // namespace
}  // namespace kldx_test
