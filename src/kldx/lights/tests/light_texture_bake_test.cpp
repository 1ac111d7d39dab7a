// Baked light textures: which slots bake at which resolution, re-bakes,
// failures, releases, and what the GPU records take from them.

#include "kldx/lights/light_texture_bake.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "light_record_fixture.h"

namespace {

using kldx::LightEx;
using kldx::LightTextureSlot;
using kldx_test::set;
using kldx_test::setColour;

// Textures numbered from 100; bakes and importance maps recorded.
class FakeBaking final : public kldx::LightTextureBaking {
 public:
  // Fails before anything is recorded, so a failed call uses up no number.
  int32_t createBakeTexture(uint32_t resolution) override {
    if (failCreate) return -1;
    live.insert(next);
    created.push_back(resolution);
    return next++;
  }
  void bakeTexture(int32_t texture, int32_t key, int32_t kind, uint32_t resolution) override {
    bakes.push_back({texture, key, kind, resolution});
  }
  // Maps share the counter with textures: the first bake gets texture 100 and map 101.
  int32_t createImportanceMap(int32_t, uint32_t, float& average) override {
    average = 0.25f;
    live.insert(next);
    return next++;
  }
  void releaseTexture(int32_t slot) override {
    // Erasing must find the number, so releasing a texture twice, or one never made, fails the
    // test.
    EXPECT_EQ(live.erase(slot), 1u) << slot;
  }

  struct Bake {
    int32_t texture, key, kind;
    uint32_t resolution;
  };
  bool failCreate = false;
  int32_t next = 100;
  // Numbers made and not yet released; what is left here shows what the table still holds.
  std::set<int32_t> live;
  std::vector<uint32_t> created;
  std::vector<Bake> bakes;
};

// Tables are locals of the tests, so they go before the fixture's baking object, which they still
// call when destroyed.
class LightTextureBakeTest : public ::testing::Test {
 protected:
  // A rendered light that asks for a baked texture; rectangles given the same texture id share one
  // bake.
  LightEx& textured(int32_t kind, int32_t textureId, int32_t resolution) {
    LightEx& l = kldx_test::renderedLight(scene, kind);
    set(l.use_texture, true);
    l.lightTextureId = textureId;
    set(l.tex_resolution, resolution);
    return l;
  }

  kldx_test::FakeLightScene scene;
  FakeBaking baking;
};

TEST_F(LightTextureBakeTest, SharedTexturesBakeOnceAtTheLargestResolution) {
  // On the heap so that the test can destroy it and see that texture and map are given back.
  auto table = std::make_unique<kldx::LightTextureTable>(baking);
  textured(kldx::LightRectangle, 4, 256);
  textured(kldx::LightRectangle, 4, 1024);
  EXPECT_TRUE(table->bake(scene.table, true));
  // The two lights ask for 256 and 1024; the larger wins and one texture serves both.
  EXPECT_EQ(baking.created, (std::vector<uint32_t>{1024}));
  ASSERT_EQ(baking.bakes.size(), 1u);
  EXPECT_EQ(baking.bakes[0].key, 4);
  EXPECT_EQ(baking.bakes[0].kind, 1);
  const kldx::BakedLightTexture* baked = table->findBaked(4, LightTextureSlot::Rectangle);
  ASSERT_NE(baked, nullptr);
  EXPECT_EQ(baked->texture, 100);
  EXPECT_EQ(baked->importanceMap, 101);
  EXPECT_EQ(baked->mapResolution, 1024);
  EXPECT_EQ(baked->average, 0.25f);
  // Nothing changed: nothing to do.
  EXPECT_FALSE(table->bake(scene.table, true));
  EXPECT_EQ(baking.bakes.size(), 1u);
  table.reset();
  EXPECT_TRUE(baking.live.empty());
}

TEST_F(LightTextureBakeTest, SlotsByKindDiscAndMesh) {
  kldx::LightTextureTable table(baking);
  LightEx& disc = kldx_test::renderedLight(scene, kldx::LightRectangle);
  set(disc.is_disc, true);
  set(disc.tex_resolution, int32_t{64});
  LightEx& texturedDisc = textured(kldx::LightRectangle, 5, 128);
  set(texturedDisc.is_disc, true);
  textured(kldx::LightMesh, 6, 32);
  // Neither textured nor a disc, or textured without a texture: no bake.
  kldx_test::renderedLight(scene, kldx::LightRectangle);
  textured(kldx::LightRectangle, kldx::kMaterialNoneId, 512);
  EXPECT_TRUE(table.bake(scene.table, true));
  EXPECT_EQ(table.size(), 3u);
  // A plain disc bakes too, under the id that stands for no material.
  const auto* plainDisc = table.findBaked(kldx::kMaterialNoneId, LightTextureSlot::Disc);
  ASSERT_NE(plainDisc, nullptr);
  EXPECT_NE(plainDisc->texture, -1);
  EXPECT_NE(table.findBaked(5, LightTextureSlot::Disc)->texture, -1);
  // The entry for 5 has a place for each shape; one that is not baked reads -1 instead of being
  // absent.
  EXPECT_EQ(table.findBaked(5, LightTextureSlot::Rectangle)->texture, -1);
  // The mesh slot keeps its texture and average, not its importance map.
  const auto* mesh = table.findBaked(6, LightTextureSlot::Mesh);
  EXPECT_NE(mesh->texture, -1);
  // The average comes from making an importance map, which is then released again: six numbers
  // were made and five stay live.
  EXPECT_EQ(mesh->importanceMap, -1);
  EXPECT_EQ(mesh->average, 0.25f);
  std::multiset<int32_t> kinds;
  for (const auto& b : baking.bakes) kinds.insert(b.kind);
  // 3 for both discs, textured or not, and 5 for the mesh.
  EXPECT_EQ(kinds, (std::multiset<int32_t>{3, 3, 5}));
  EXPECT_EQ(baking.live.size(), 5u);  // three textures, two importance maps
}

TEST_F(LightTextureBakeTest, LoweringRebakesAndDisablingReleasesEverything) {
  kldx::LightTextureTable table(baking);
  LightEx& a = textured(kldx::LightRectangle, 4, 512);
  textured(kldx::LightRectangle, 4, 256);
  table.bake(scene.table, true);
  set(a.tex_resolution, int32_t{128});
  EXPECT_TRUE(table.bake(scene.table, true));
  // With the first light down to 128 the largest request is the other's 256, so the bake is redone
  // at 256 and the old pair released.
  EXPECT_EQ(baking.created, (std::vector<uint32_t>{512, 256}));
  EXPECT_EQ(table.findBaked(4, LightTextureSlot::Rectangle)->mapResolution, 256);
  EXPECT_EQ(baking.live.size(), 2u);

  // Passing false releases the textures but keeps the entry, and returns true because something
  // changed; a second call has nothing left to do.
  EXPECT_TRUE(table.bake(scene.table, false));
  EXPECT_TRUE(baking.live.empty());
  const auto* released = table.findBaked(4, LightTextureSlot::Rectangle);
  EXPECT_EQ(released->texture, -1);
  EXPECT_EQ(released->importanceMap, -1);
  EXPECT_FALSE(table.bake(scene.table, false));
}

TEST_F(LightTextureBakeTest, ATextureThatCannotBeMadeIsTriedAgain) {
  kldx::LightTextureTable table(baking);
  textured(kldx::LightRectangle, 4, 256);
  baking.failCreate = true;
  table.bake(scene.table, true);
  // The slot stays at -1 and no bake runs; the next call tries again though no light has changed.
  EXPECT_EQ(table.findBaked(4, LightTextureSlot::Rectangle)->texture, -1);
  EXPECT_TRUE(baking.bakes.empty());
  baking.failCreate = false;
  EXPECT_TRUE(table.bake(scene.table, true));
  EXPECT_EQ(table.findBaked(4, LightTextureSlot::Rectangle)->texture, 100);
}

TEST_F(LightTextureBakeTest, RecordsTakeTheBakedTextureAndItsAverage) {
  kldx::LightTextureTable table(baking);
  LightEx& rect = textured(kldx::LightRectangle, 4, 64);
  // With a black colour the emission below is still not zero: 2 / 0.25 = 8 times the scale, taken
  // from the baked average and not from the colour.
  setColour(rect.color, 0, 0, 0);
  set(rect.quantity, int32_t{2});
  set(rect.intensity, 2.0f);
  table.bake(scene.table, true);
  kldx::LightListSettings settings;
  kldx::GPULightTables tables;
  kldx::GPULightRecords(settings, nullptr, &table).add(rect, tables, false);
  ASSERT_EQ(tables.active.size(), 1u);
  const kldx::GPULight& r = tables.active[0];
  EXPECT_EQ(r.texture, 100);
  EXPECT_EQ(r.importanceMap, 101);
  EXPECT_EQ(r.mapResolution, 64);
  EXPECT_TRUE(r.flags & kldx::light_flags::kBakedTexture);
  // Grey emission: intensity / average x photometric scale.
  EXPECT_FLOAT_EQ(r.emission[0], 2 / 0.25f * settings.photometricScale);
  EXPECT_EQ(r.emission[0], r.emission[2]);
}

TEST_F(LightTextureBakeTest, RemovedEntriesBakeAnew) {
  kldx::LightTextureTable table(baking);
  textured(kldx::LightRectangle, 4, 64);
  table.bake(scene.table, true);
  table.remove(4);
  EXPECT_TRUE(baking.live.empty());
  // Unlike a bake with false, removal drops the whole entry, so the next call makes a texture of
  // the same resolution again.
  EXPECT_EQ(table.findBaked(4, LightTextureSlot::Rectangle), nullptr);
  EXPECT_TRUE(table.bake(scene.table, true));
  EXPECT_EQ(baking.created.size(), 2u);
}

}  // namespace
