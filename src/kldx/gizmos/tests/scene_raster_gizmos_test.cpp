/*
 * Checks how raster gizmo ids are read back from the GPU, searched around the cursor and merged
 * into the ray-traced id table, and how light, camera and clipper gizmos follow their selections.
 * Id texels hold -1 for nothing, an object id as it is, and a gizmo handle as its complement.
 * Picking works on the CPU copy of the ids, which tests fill either by hand through put() or by
 * reading an id texture, so the search and the read-back are tested apart. Objects end up in the
 * ray id table and the handle in hoveredHandle, where 0 means none.
 */
#include "kldx/gizmos/scene_raster_gizmos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/lights/gpu_light.h"
#include "gizmo_id_texture.h"
#include "render_device_fixture.h"

namespace {

constexpr int32_t kRasterTexW = 40;
constexpr int32_t kRasterTexH = 30;

class SceneRasterGizmosTest : public kldx_test::RenderDeviceTest {
 protected:
  // Window and texture start at the same size, so a window pixel and a texel share coordinates
  // unless a test changes one of them. The ray ids are filled with 99, standing for a mesh under
  // the cursor, which shows at once whether a pick replaced an entry or left it alone.
  void SetUp() override {
    kldx_test::RenderDeviceTest::SetUp();
    gizmos = std::make_unique<kldx::SceneRasterGizmosManager>(devicePointers);
    gizmos->setWindowSize(kRasterTexW, kRasterTexH);
    gizmos->setTextureSize(kRasterTexW, kRasterTexH);
    rayIds.setCount(kRasterTexW * kRasterTexH);
    std::fill(rayIds.begin(), rayIds.end(), 99);
  }
  // The last light upload may still be running.
  void releaseAll() override {
    device().directWrapper->waitIdle();
    gizmos.reset();
  }

  // Writes one id texel of the CPU copy.
  void put(int32_t x, int32_t y, int32_t value) { gizmos->idsCpu[y * kRasterTexW + x] = value; }
  // Rows are as long as the window is wide, not the texture; put() uses the texture's width. The
  // two differ once a test enlarges the window.
  int32_t rayIdAt(int32_t x, int32_t y) const { return rayIds[y * gizmos->windowWidth + x]; }

  // An id texture in the render-target state holding `texels`, with its
  // read-back buffer.
  ComPtr<ID3D12Resource> makeIdTexture(const std::vector<int32_t>& texels) {
    return kldx_test::installGizmoIdTexture(device(), *gizmos, kRasterTexW, kRasterTexH, texels);
  }

  std::unique_ptr<kldx::SceneRasterGizmosManager> gizmos;
  KUtils::Table<int32_t, 100> rayIds;
};

TEST_F(SceneRasterGizmosTest, ALightEightPixelsAwayWinsOverTheMeshUnderTheCursor) {
  put(28, 10, 5);
  // The arguments are first and last x, then first and last y, both ends included. Equal ends mean
  // a single pixel, which is what turns on the search of its surroundings.
  gizmos->pickRasterGizmoIds(rayIds, 20, 20, 10, 10);
  EXPECT_EQ(rayIdAt(20, 10), 5);
  EXPECT_EQ(gizmos->hoveredHandle, 0);
  // Eleven pixels is outside the window.
  put(28, 10, -1);
  // From pixel (20, 12) this texel is 11 columns away, so the ray id 99 has to survive.
  put(31, 10, 5);
  gizmos->pickRasterGizmoIds(rayIds, 20, 20, 12, 12);
  EXPECT_EQ(rayIdAt(20, 12), 99);
}

// Objects and handles are searched independently: a nearer handle does not hide an object, nor the
// other way round.
TEST_F(SceneRasterGizmosTest, TheNearestHandleAndTheNearestObjectBothCount) {
  struct RasterPickRow {
    std::vector<std::array<int32_t, 3>> texels;  // x, y, value
    int32_t id;
    int32_t handle;
  };
  // In the second row the objects lie 6 and 3 pixels away, so 4 wins, and the handles 5 and 1
  // away, so 9 wins. In the third the objects tie at 4 pixels and the handles at 2, and the one
  // met first is kept. The last has a handle alone, so the mesh id 99 stays although a handle is
  // hovered.
  const RasterPickRow rows[] = {
      {{{22, 10, 3}, {24, 10, ~7}}, 3, 7},
      {{{26, 10, 3}, {23, 10, 4}, {25, 10, ~2}, {21, 10, ~9}}, 4, 9},
      // Equal distances keep the first in row order.
      {{{20, 8, 6}, {20, 12, 8}, {18, 10, ~1}, {22, 10, ~2}}, 6, 1},
      {{{20, 10, ~4}}, 99, 4},
  };
  for (const RasterPickRow& r : rows) {
    // Setting the size again empties the CPU copy to -1 even when the size is unchanged. Without
    // this the objects of the third row would still be found by the fourth.
    gizmos->setTextureSize(kRasterTexW, kRasterTexH);
    std::fill(rayIds.begin(), rayIds.end(), 99);
    for (const auto& t : r.texels) put(t[0], t[1], t[2]);
    gizmos->pickRasterGizmoIds(rayIds, 20, 20, 10, 10);
    EXPECT_EQ(rayIdAt(20, 10), r.id);
    EXPECT_EQ(gizmos->hoveredHandle, r.handle);
  }
}

TEST_F(SceneRasterGizmosTest, AWindowTwiceTheTextureSearchesTwentyWindowPixels) {
  gizmos->setWindowSize(2 * kRasterTexW, 2 * kRasterTexH);
  // The ray ids are per window pixel, so a window doubled both ways needs four times the entries.
  rayIds.setCount(4 * kRasterTexW * kRasterTexH);
  std::fill(rayIds.begin(), rayIds.end(), 99);
  // Window pixels 58 and 59 of row 20 read texel (29, 10).
  put(29, 10, 12);
  // Window pixel 58 is 18 columns from 40 and so within reach. From 37, below, it is 21 away and
  // the mesh id stays.
  gizmos->pickRasterGizmoIds(rayIds, 40, 40, 20, 20);
  EXPECT_EQ(rayIdAt(40, 20), 12);
  gizmos->pickRasterGizmoIds(rayIds, 37, 37, 20, 20);
  EXPECT_EQ(rayIdAt(37, 20), 99);
}

// A rectangle copies exact matches without searching around them: columns 5 to 8 and rows 5 to 6
// leave out the object at (9, 6). The handle at (6, 5) leaves its ray id at 99, and the earlier
// hovered handle is reset to 0.
TEST_F(SceneRasterGizmosTest, ARectangleTakesEveryGizmoObjectAndNoHandle) {
  put(5, 5, 1);
  put(6, 5, ~3);
  put(7, 6, 2);
  put(9, 6, 4);
  gizmos->hoveredHandle = 5;
  gizmos->pickRasterGizmoIds(rayIds, 5, 8, 5, 6);
  EXPECT_EQ(rayIdAt(5, 5), 1);
  EXPECT_EQ(rayIdAt(6, 5), 99);
  EXPECT_EQ(rayIdAt(7, 6), 2);
  EXPECT_EQ(rayIdAt(9, 6), 99);
  EXPECT_EQ(gizmos->hoveredHandle, 0);
}

TEST_F(SceneRasterGizmosTest, ASinglePixelReadsTheSquareAroundItFromTheGpu) {
  std::vector<int32_t> texels(kRasterTexW * kRasterTexH);
  // Each texel holds its own index, so a wrong row pitch or a shifted copy shows up as a wrong
  // value.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<int32_t>(i);
  makeIdTexture(texels);
  gizmos->readRasterGizmoIdsTexture(5, 5, 25, 25);
  for (int32_t y = 0; y < kRasterTexH; ++y) {
    for (int32_t x = 0; x < kRasterTexW; ++x) {
      // The square reaches 10 texels each way from (5, 25) and is clipped at the texture's left
      // and bottom edges, which leaves columns 0 to 15 and rows 15 to 29. Texels outside it keep
      // -1.
      const bool inside = x <= 15 && y >= 15;
      EXPECT_EQ(gizmos->idsCpu[y * kRasterTexW + x], inside ? y * kRasterTexW + x : -1) << x << "," << y;
    }
  }
  // A rectangle reads just itself, and the texture can be read again.
  gizmos->setTextureSize(kRasterTexW, kRasterTexH);
  gizmos->readRasterGizmoIdsTexture(30, 31, 2, 2);
  EXPECT_EQ(gizmos->idsCpu[2 * kRasterTexW + 30], 2 * kRasterTexW + 30);
  EXPECT_EQ(gizmos->idsCpu[2 * kRasterTexW + 31], 2 * kRasterTexW + 31);
  EXPECT_EQ(gizmos->idsCpu[2 * kRasterTexW + 32], -1);
  EXPECT_EQ(gizmos->idsCpu[3 * kRasterTexW + 30], -1);
  EXPECT_EQ(gizmos->gizmosDrawn, 1);
}

TEST_F(SceneRasterGizmosTest, NothingIsPickedBeforeTheSizesAreKnown) {
  // With no window size the pick still clears the old handle, and the read below leaves the CPU
  // copy at -1 although a texture is there.
  gizmos->setWindowSize(0, 0);
  gizmos->hoveredHandle = 3;
  gizmos->pickRasterGizmoIds(rayIds, 1, 1, 1, 1);
  EXPECT_EQ(gizmos->hoveredHandle, 0);
  makeIdTexture(std::vector<int32_t>(kRasterTexW * kRasterTexH, 3));
  gizmos->readRasterGizmoIdsTexture(1, 1, 1, 1);
  EXPECT_EQ(gizmos->idsCpu[kRasterTexW + 1], -1);
}

TEST_F(SceneRasterGizmosTest, ReadFailures) {
  // Without a texture nothing is read.
  gizmos->readRasterGizmoIdsTexture(1, 1, 1, 1);
  makeIdTexture(std::vector<int32_t>(kRasterTexW * kRasterTexH, 3));

  kldx_test::LogCapture log;
  // A failed map is logged and not thrown, and the CPU copy keeps its -1 instead of the texture's
  // 3.
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::Map, 1, E_OUTOFMEMORY);
  gizmos->readRasterGizmoIdsTexture(1, 1, 1, 1);
  EXPECT_EQ(gizmos->idsCpu[kRasterTexW + 1], -1);
  bool reported = false;
  for (const std::string& line : log.texts()) {
    // The match includes the number after the function name, so a report carrying another number
    // there fails the test.
    reported = reported || line.find("at kldx::SceneRasterGizmosManager::readRasterGizmoIdsTexture:251") !=
                               std::string::npos;
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(gpu::testing::takeMessages(d3dDevice.get()).size(), 1u);  // the injected failure

  ComPtr<ID3D12Resource> texture;
  kldx::createTexture2DResource(texture, device(), 4, 4, DXGI_FORMAT_R32_SINT, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                D3D12_RESOURCE_STATE_RENDER_TARGET,
                                kldx::heapProperties(D3D12_HEAP_TYPE_DEFAULT, device().nodeMask), 1);
  // A texture handed over without its read-back buffer does not count as drawn gizmos, and reading
  // it raises an error, unlike the failed map above.
  gizmos->setIdTexture(texture, nullptr);
  EXPECT_EQ(gizmos->gizmosDrawn, 0);
  try {
    gizmos->readRasterGizmoIdsTexture(1, 1, 1, 1);
    FAIL() << "no error raised";
  } catch (const kldx::HrException& e) {
    EXPECT_EQ(e.result(), static_cast<uint32_t>(E_POINTER));
  }
}

TEST_F(SceneRasterGizmosTest, LightGizmoItemsFollowKindSelectionAndRendering) {
  kldx::LightMeshTable table{};
  // The index is the light's kind and the pair is the first index and the index count. Kind 2 has
  // no entry, so light 11 gets no item.
  table[1] = kldx::LightMeshRange{0, 24};
  table[3] = kldx::LightMeshRange{24, 60};
  std::vector<kldx::GPULight> active(3);
  active[0].flags = 1;
  active[0].objectId = 10;
  active[1].flags = 2;  // no model of its own
  active[1].objectId = 11;
  // The kind is still 3 with the higher bits set: this light is expected to use the mesh range of
  // entry 3.
  active[2].flags = 3 | 0x30;
  active[2].objectId = 12;
  std::vector<kldx::GPULight> inactive(1);
  inactive[0].flags = 1;
  inactive[0].objectId = 13;

  // Without the mesh table nothing is drawn, but the lights are uploaded.
  gizmos->updateLightGizmos(active, inactive, 1);
  EXPECT_EQ(gizmos->lightGizmos().count(), 0);
  // All four lights are uploaded, the one without a model included, with the inactive list after
  // the active one. That puts object 13 at index 3.
  EXPECT_EQ(gizmos->lightBuffer().count, 4);
  EXPECT_EQ(gizmos->lightBuffer().stride, 208);
  device().directWrapper->waitIdle();
  const std::vector<kldx::GPULight> uploaded =
      readTable<kldx::GPULight>(device(), gizmos->lightBuffer());
  ASSERT_EQ(uploaded.size(), 4u);
  EXPECT_EQ(uploaded[3].objectId, 13u);

  gizmos->setLightMeshTable(table);
  gizmos->lightSelection.insert(13);
  gizmos->updateLightGizmos(active, inactive, 1);
  const KUtils::Table<kldx::GizmoMeshPart>& items = gizmos->lightGizmos();
  ASSERT_EQ(items.count(), 3);
  const std::array<uint32_t, 3> ids{10, 12, 13};
  // Bit 1 is on all three items. Bit 2 marks light 13, which is in the selection. With a last
  // argument of 1, bit 4 goes to light 12, whose flags carry 0x30, and to light 13 from the
  // inactive list; with 0, light 12 loses it.
  const std::array<uint32_t, 3> flags{1, 1 | 4, 1 | 2 | 4};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i].reserved, ids[i]) << i;
    EXPECT_EQ(items[i].flags, flags[i]) << i;
  }
  EXPECT_EQ(items[1].indexCount, 60u);
  EXPECT_EQ(items[1].firstIndex, 24u);

  gizmos->updateLightGizmos(active, {}, 0);
  EXPECT_EQ(gizmos->lightGizmos()[1].flags, 1u);

  // The highlight of a drawn light changes its item at once.
  EXPECT_TRUE(gizmos->setGizmoHighlight(1, 12, true));
  EXPECT_EQ(gizmos->lightGizmos()[1].flags, 1u | 2u);
  EXPECT_EQ(gizmos->lightGizmos()[0].flags, 1u);
  EXPECT_TRUE(gizmos->setGizmoHighlight(1, 12, false));
  EXPECT_EQ(gizmos->lightGizmos()[1].flags, 1u);
  // A find() that returns the bucket count means the key is absent, so switching the highlight off
  // has removed the light from the set.
  EXPECT_EQ(gizmos->lightSelection.find(12), gizmos->lightSelection.bucketCount());
}

TEST_F(SceneRasterGizmosTest, CameraAndClipperHighlightsAreTheirSelectionSets) {
  struct GizmoHighlightRow {
    int32_t kind;
    const KUtils::HashSet<int32_t>* set;
  };
  const GizmoHighlightRow rows[] = {{6, &gizmos->cameraSelection}, {7, &gizmos->clipperSelection}};
  for (const GizmoHighlightRow& r : rows) {
    EXPECT_TRUE(gizmos->setGizmoHighlight(r.kind, 4, true));
    EXPECT_NE(r.set->find(4), r.set->bucketCount());
    EXPECT_EQ(gizmos->lightSelection.find(4), gizmos->lightSelection.bucketCount());
    EXPECT_TRUE(gizmos->setGizmoHighlight(r.kind, 4, false));
    EXPECT_EQ(r.set->find(4), r.set->bucketCount());
  }
  // A kind that has no selection set is refused by returning false.
  EXPECT_FALSE(gizmos->setGizmoHighlight(2, 4, true));
}

// The render core hands the layer's texture alone: its size and a read-back
// buffer come with it; an empty one leaves nothing to read.
TEST_F(SceneRasterGizmosTest, AHandedIdTextureBringsItsSizeAndItsReadBack) {
  std::vector<int32_t> texels(kRasterTexW * kRasterTexH, -1);
  texels[10 * kRasterTexW + 20] = 5;
  const ComPtr<ID3D12Resource> texture = makeIdTexture(texels);
  // The size is made wrong on purpose, so the expected one can come from the texture alone.
  gizmos->setTextureSize(8, 8);
  gizmos->takeIdTexture(texture);
  EXPECT_EQ(gizmos->textureWidth, kRasterTexW);
  EXPECT_EQ(gizmos->textureHeight, kRasterTexH);
  ASSERT_EQ(gizmos->idsCpu.count(), kRasterTexW * kRasterTexH);
  gizmos->readRasterGizmoIdsTexture(20, 20, 10, 10);
  EXPECT_EQ(gizmos->idsCpu[10 * kRasterTexW + 20], 5);
  EXPECT_EQ(gizmos->idsCpu[10 * kRasterTexW + 21], -1);

  gizmos->takeIdTexture({});
  // The dropped texture held 5 here, so a 77 that survives the read shows that nothing was copied
  // over it.
  put(20, 10, 77);
  gizmos->readRasterGizmoIdsTexture(20, 20, 10, 10);
  EXPECT_EQ(gizmos->idsCpu[10 * kRasterTexW + 20], 77);
}

}  // namespace
