// Decals of a converted scene: the decal objects made from "KeloDecal"
// plug-ins, their instances on the shared unit decal box with the node's
// material and projection record, traced on the software GPU.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gpu/presentation.h"
#include "gpu/testing.h"
#include "graph/kldx_graph.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/materials/material_manager.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/objects/decal.h"
#include "kldx/options/option_values.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "scene_file_fixture.h"

namespace kldx_test {
namespace {

// A 20 x 20 floor in the plane z = 0, a red and a blue material, and decals
// the cases add.
const char* kDecalFloor = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, "scene_upDir": {"vector": [0, 0, 1]}}},
  {"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [1, 0, 0]}}},
  {"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
  {"type": "BRDFDiffuse", "name": "blue_brdf", "params": {"color": {"color": [0, 0, 1]}}},
  {"type": "MtlSingleBRDF", "name": "blue", "params": {"brdf": {"plugin": "blue_brdf"}}},
  {"type": "GeomStaticMesh", "name": "quad", "params": {
    "vertices": {"vectors": [[-10,-10,0], [10,-10,0], [-10,10,0], [10,10,0]]}, "faces": {"ints": [0, 2, 1, 1, 2, 3]}}},
  {"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "blue"}}})";

// A 2 x 2 decal projecting 1 deep, centred on the floor (offset 50 %), at
// `x` along the floor; `extra` adds parameters.
std::string decalAt(const char* name, float x, const std::string& extra = "") {
  return std::string(R"(, {"type": "KeloDecal", "name": ")") + name +
         R"(", "params": {"material": {"plugin": "red"}, "width": 2, "length": 2, "height": 1, "height_offset": 50,
         "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, )" +
         std::to_string(x) + ", 0, 0]}" + extra + "}}";
}

class SceneDecalsTest : public SceneFileTest {
 protected:
  void remakeScene() override {
    makeScene();
    scene->createMainTopLevel();
  }

  kldx::TLASWrapper& top() { return *scene->loadStructures; }

  // Loads the scene, lets the decals place their instances as the frame
  // update does, and builds everything on the device.
  void loadUpdateAndBuild(const std::string& decals) {
    ASSERT_FALSE(open(writeScene("decals.klscene", std::string(kDecalFloor) + decals)));
    scene->frameUpdate.updateProceduralObjects(false);
    ASSERT_TRUE(buildLoadedStructures(context->geometries, top()));
  }

  // The instance the ray from `origin` along `direction` hits in the
  // structure of `kind` (0 the scene, 1 the decal boxes); null for a miss.
  const kldx::TLASInstance* hitIn(int kind, const std::array<float, 3>& origin, const std::array<float, 3>& direction) {
    const kldx::GpuBufferRef& structure = top().deviceBuffers(0).kinds[static_cast<size_t>(kind)].structure;
    if (!structure) return nullptr;
    const gpu::testing::RayHit hit =
        gpu::testing::traceRay(d3dDevice.get(), structure->resource->GetGPUVirtualAddress(), origin, direction);
    return hit.hit ? top().getInstance(static_cast<int32_t>(hit.instanceId)) : nullptr;
  }

  // The diffuse colour of the material an instance carries.
  KUtils::Color colourOf(const kldx::TLASInstance& instance) {
    const kldx::HLSLBRDFData* brdf = materials->manager().resolveBRDFData(kldx::materialKey(instance.flags));
    if (!brdf) return {-1, -1, -1};
    const float* v = brdf->valueSlots[kldx::BRDFSlot::Diffuse].value;
    return {v[0], v[1], v[2]};
  }

  // What the decal rays see on the floor below `x`: the colour of the decal
  // whose box holds the floor's hit point, or the floor's own.
  KUtils::Color surfaceColourAt(float x) {
    const kldx::TLASInstance* floor = hitIn(0, {x, 0.0f, 5.0f}, {0, 0, -1});
    EXPECT_NE(floor, nullptr) << x;
    if (!floor) return {-1, -1, -1};
    const kldx::TLASInstance* decal = hitIn(1, {x, 0.0f, 0.0f}, {0, 0, 1});
    return colourOf(decal ? *decal : *floor);
  }

  // Words +44, +48 and +52 of the constants every dispatch starts from.
  using ContentWords = std::array<uint32_t, 3>;
  ContentWords contentWords() const {
    const kldx::DispatchConstants c = scene->constants.getDefaultDispatchConstants();
    return {c.at(44), c.at(48), c.at(52)};
  }

  kldx::DecalEx* decalNamed(const char* name) {
    const kldx::MovableUID node = scene->tree.findByFullName(name);
    return node >= 0 ? dynamic_cast<kldx::DecalEx*>(scene->tree.getObject(node)) : nullptr;
  }
};

TEST_F(SceneDecalsTest, ALoadedDecalGivesItsColourWhereItProjectsAndNowhereElse) {
  loadUpdateAndBuild(decalAt("sticker", 3));
  kldx::DecalEx* decal = decalNamed("sticker");
  ASSERT_NE(decal, nullptr);
  EXPECT_FLOAT_EQ(decal->width->value().asFloat(), 2.0f);
  EXPECT_TRUE(scene->decals.present());

  const KUtils::Color red{1, 0, 0}, blue{0, 0, 1};
  struct DecalProbe {
    float x;
    KUtils::Color colour;
  };
  // The box runs from x = 2 to 4.
  for (const DecalProbe& probe : {DecalProbe{3, red}, DecalProbe{2.2f, red}, DecalProbe{3.9f, red},
                                  DecalProbe{1.8f, blue}, DecalProbe{4.2f, blue}, DecalProbe{-3, blue}}) {
    SCOPED_TRACE(probe.x);
    EXPECT_EQ(surfaceColourAt(probe.x), probe.colour);
  }
  // The box does not reach 0.5 above the floor: a surface there is outside.
  EXPECT_EQ(hitIn(1, {3.0f, 0.0f, 0.6f}, {1, 0, 0}), nullptr);
  // The decal's own instance, the node's material on the unit box.
  const kldx::TLASInstance* instance = hitIn(1, {3.0f, 0.0f, 0.0f}, {0, 0, 1});
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->entry->blas.get(), scene->decals.unitBox());
  ASSERT_NE(decal->instances(), nullptr);
  EXPECT_EQ(top().getInstance(decal->instances()->instanceId), instance);
}

// The projection record travels with the instance into the instance data
// the shaders read: sizes, order and the exclusion code of the floor.
TEST_F(SceneDecalsTest, TheDecalsRecordReachesItsInstanceDataOnTheDevice) {
  loadUpdateAndBuild(decalAt("sticker", 3, R"(, "z_order": 7, "exclusion_nodes": {"plugins": ["floor"]})"));
  const kldx::DecalEx* decal = decalNamed("sticker");
  ASSERT_NE(decal, nullptr);
  ASSERT_NE(decal->instances(), nullptr);
  const int32_t instance = decal->instances()->instanceId;
  const kldx::GpuTable& data = top().deviceBuffers(0).instanceData;
  ASSERT_TRUE(data.buffer);
  const size_t bytes = sizeof(kldx::HLSLInstanceData) * static_cast<size_t>(top().instanceDataCount());
  const std::vector<uint8_t> raw = readBack(device(0), data.buffer.getResource().get(), bytes);
  kldx::HLSLInstanceData record{};
  std::memcpy(&record, raw.data() + sizeof record * static_cast<size_t>(instance), sizeof record);
  const auto wordOf = [](float value) {
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
  };
  EXPECT_EQ(record.normal[1], wordOf(2.0f));  // width
  EXPECT_EQ(record.normal[4], wordOf(0.5f));  // projection offset: half the depth
  EXPECT_EQ(record.normal[8], 7u);            // order
  const int32_t floor = scene->tree.getInstanceId(scene->tree.findByFullName("floor"));
  EXPECT_EQ(record.normal[6], kldx::IncludeExcludeCode::kSingle | static_cast<uint32_t>(floor));
}

TEST_F(SceneDecalsTest, DecalsShareOneUnitBoxMadeOnceAndADisabledDecalPlacesNothing) {
  loadUpdateAndBuild(decalAt("a", -5) + decalAt("b", 5) + decalAt("off", 0, R"(, "enabled": false)"));
  kldx::BLASWrapper* box = scene->decals.unitBox();
  ASSERT_NE(box, nullptr);
  EXPECT_STREQ(box->name().ptr(), "UnitDecalAABB");
  EXPECT_EQ(top().getBLASInstanceCount(box), 2);
  EXPECT_EQ(decalNamed("off")->instances(), nullptr);
  EXPECT_EQ(surfaceColourAt(0), (KUtils::Color{0, 0, 1}));
  EXPECT_EQ(surfaceColourAt(-5), (KUtils::Color{1, 0, 0}));

  // Asked again, the box is neither made nor listed for building again.
  kldx::BLASBuildTable toBuild;
  EXPECT_EQ(scene->decals.unitDecalBLAS(toBuild), box);
  EXPECT_EQ(toBuild.count(), 0);
}

TEST_F(SceneDecalsTest, DisablingTheLastDecalLeavesTheBoxWithoutInstancesAndTheFrameSaysSo) {
  loadUpdateAndBuild(decalAt("sticker", 3));
  // Each frame's recorded work runs before the next frame.
  const auto frame = [this] {
    uint8_t changed = 0, refitOnly = 0;
    scene->frameUpdate.updateFrame(changed, refitOnly, true);
    for (auto& d : devices) {
      d->directWrapper->execute();
      d->directWrapper->waitIdle();
    }
  };
  frame();
  EXPECT_TRUE(scene->decalsPresent);
  EXPECT_EQ(contentWords(), (ContentWords{1, 1, 1}));
  decalNamed("sticker")->enabled->setValue(kldx::boolValue(false));
  frame();
  EXPECT_FALSE(scene->decalsPresent);
  EXPECT_EQ(top().getBLASInstanceCount(scene->decals.unitBox()), 0);
  // The scene's structure still holds the floor; the decal structure is empty.
  EXPECT_EQ(contentWords(), (ContentWords{1, 0, 0}));
}

// Without instances the top level's structures are empty and the dispatch
// constants say so; a floor without decals fills only the scene's.
TEST_F(SceneDecalsTest, TheDispatchConstantsSayWhichStructuresHoldInstances) {
  EXPECT_EQ(contentWords(), (ContentWords{0, 0, 0}));
  loadUpdateAndBuild("");
  EXPECT_FALSE(scene->decals.present());
  EXPECT_EQ(contentWords(), (ContentWords{1, 0, 0}));
}

TEST_F(SceneDecalsTest, ADecalsExclusionNodesBecomeItsListAfterTheLoad) {
  loadUpdateAndBuild(decalAt("sticker", 3, R"(, "exclusion_nodes": {"plugins": ["floor"]})"));
  const kldx::MovableUID floor = scene->tree.findByFullName("floor");
  const kldx::DecalEx* decal = decalNamed("sticker");
  ASSERT_NE(decal, nullptr);
  std::vector<kldx::MovableUID> listed;
  kldx::Graph::ConnectionIterator connections(scene->nodeGraph, {kldx::Graph::kMovable, decal->id(), "excl"},
                                              kldx::Graph::kIn, false);
  while (const kldx::Graph::Connection* c = connections.next()) listed.push_back(c->key.out.nodeId);
  EXPECT_EQ(listed, std::vector<kldx::MovableUID>{floor});
}

// The mask material is converted in the decal's load and held by the decal
// until it goes; the unit box stays after its last decal.
TEST_F(SceneDecalsTest, ADeletedDecalGivesBackItsMaskMaterialAndLeavesTheUnitBox) {
  loadUpdateAndBuild(std::string(R"(, {"type": "TexChecker", "name": "spots"})") +
                     decalAt("sticker", 3, R"(, "mask": {"plugin": "spots"})"));
  kldx::DecalEx* decal = decalNamed("sticker");
  ASSERT_NE(decal, nullptr);
  ASSERT_NE(decal->maskMaterialIndex(), kldx::DecalMaterials::kNoMaterial);
  const int32_t mask = ~decal->maskMaterialIndex();
  // A parameter material of the mask kind, made from the texture: no
  // material of the scene's.
  const kldx::TLASInstance* floor = top().getInstance(scene->tree.getInstanceId(scene->tree.findByFullName("floor")));
  ASSERT_NE(floor, nullptr);
  EXPECT_NE(mask, kldx::materialKey(floor->flags));
  const kldx::MaterialManager::MaterialEx* maskRecord = materials->manager().getMaterial(mask);
  ASSERT_NE(maskRecord, nullptr);
  EXPECT_EQ(maskRecord->paramKind, 3);
  const int32_t* uses = materials->manager().userCount(mask);
  ASSERT_NE(uses, nullptr);
  const int32_t held = *uses;
  kldx::BLASWrapper* box = scene->decals.unitBox();
  ASSERT_NE(box, nullptr);
  kldx::ObjectIdTable ids;
  scene->removal.deleteObjects(decal->id(), false, ids);
  EXPECT_EQ(*materials->manager().userCount(mask), held - 1);
  // The box outlives its last decal: without instances it still counts as
  // used, so no removal takes it for orphaned geometry.
  EXPECT_EQ(top().getBLASInstanceCount(box), 0);
  EXPECT_TRUE(top().isGeometryRegistered(box));
  EXPECT_EQ(scene->decals.unitBox(), box);
}

// A removal asked to release the box (as the deletion of an object standing
// on it would) leaves it, as it leaves the lights' unit meshes.
TEST_F(SceneDecalsTest, TheUnitBoxIsBuiltInGeometryThatNoRemovalReleases) {
  loadUpdateAndBuild(decalAt("sticker", 3));
  kldx::BLASWrapper* box = scene->decals.unitBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(scene->removal.isBuiltInGeometry(box));
  scene->removal.releaseGeometry(box, nullptr);
  EXPECT_TRUE(top().isGeometryRegistered(box));
  EXPECT_EQ(scene->decals.unitBox(), box);
}

TEST_F(SceneDecalsTest, AClearedSceneMakesANewUnitBoxForItsNextDecal) {
  loadUpdateAndBuild(decalAt("sticker", 3));
  ASSERT_NE(scene->decals.unitBox(), nullptr);
  scene->clear(kldx::Scene::kUsable);
  EXPECT_EQ(scene->decals.unitBox(), nullptr);
  EXPECT_FALSE(scene->decals.present());
}

// The decals' textures are the scene's texture manager's: a mask file held
// and let go, its size and its name; and a material's texture slots with
// its mask slot read from the material manager.
class SceneDecalTexturesTest : public SceneDecalsTest {
 protected:
  // Textures on the fixture's devices: a loaded file's mips are made there.
  void remakeScene() override {
    if (!sceneTextures) {
      sceneTextures = std::make_unique<kldx::SceneTexturesAdapter>(devicePointers, &pool);
    }
    hub.textureManager = sceneTextures.get();
    useDeviceGraphs();
    SceneDecalsTest::remakeScene();
  }
  void releaseAll() override {
    SceneDecalsTest::releaseAll();
    sceneTextures.reset();
  }
  int32_t references(int32_t slot) {
    return sceneTextures->manager().withSlot(
        slot, [](const kldx::TextureManager::TextureSlot* s) { return s ? s->refCount.load() : 0; });
  }

  std::unique_ptr<kldx::SceneTexturesAdapter> sceneTextures;
};

TEST_F(SceneDecalTexturesTest, MasksAndMaterialTexturesComeFromTheScenesManagers) {
  // An 8 x 2 mask of two greys (a single colour would load as one texel).
  gpu::PresentedImage image;
  image.width = 8;
  image.height = 2;
  image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  for (size_t i = 0; i < 8 * 2; ++i) image.rgba.insert(image.rgba.end(), 4, i % 2 ? 200 : 40);
  const std::string path = (folder / "mask.png").string();
  ASSERT_EQ(gpu::savePng(image, path), "");
  kldx::DecalMaterials& decals = scene->decals;
  int32_t slot = -1;
  int32_t width = 0, height = 0;
  {
    // A load thread stores what it loaded under the manager's lock: while
    // the test holds it, the file cannot have been loaded.
    const std::lock_guard loading(sceneTextures->manager());
    slot = decals.addTextureFromFile(path.c_str());
    ASSERT_GE(slot, 0);
    // Not loaded yet: no size a decal could fit to.
    EXPECT_FALSE(decals.textureSize(slot, width, height));
  }
  sceneTextures->manager().loadPendingTextures(false, nullptr, nullptr);
  ASSERT_TRUE(decals.textureSize(slot, width, height));
  EXPECT_EQ(width, 8);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(decals.texturePath(slot), path);
  // Grey and alpha, its mips made on the device: level 1 is 4 x 1 texels,
  // each alpha the mean of two columns' 40 and 200.
  const auto firstMip = sceneTextures->manager().withSlot(slot, [](const kldx::TextureManager::TextureSlot* s) {
    const kldx::TextureData& data = s->data;
    return data.levelCount > 1 && data.format == DXGI_FORMAT_R8G8_UNORM && data.widths[1] == 4 && data.heights[1] == 1
               ? std::optional<std::array<uint8_t, 2>>{{data.mipData.data()[data.mipOffsets[1]],
                                                         data.mipData.data()[data.mipOffsets[1] + 1]}}
               : std::nullopt;
  });
  ASSERT_TRUE(firstMip);
  EXPECT_GT((*firstMip)[0], 40);
  EXPECT_LT((*firstMip)[0], 200);
  EXPECT_NEAR((*firstMip)[1], 120, 1);
  const int32_t held = references(slot);
  decals.retainTexture(slot);
  EXPECT_EQ(references(slot), held + 1);
  decals.releaseTexture(slot);
  decals.releaseTexture(slot);
  EXPECT_EQ(references(slot), held - 1);
  EXPECT_FALSE(decals.textureSize(-1, width, height));
  EXPECT_EQ(decals.texturePath(-1), "");

  // A mask material: its slots, the mask in slot 2 with its flags.
  kldx::MaterialManager& manager = materials->manager();
  kldx::HLSLBRDFData* data = nullptr;
  const int32_t mask = manager.addImportedMaterial("mask", scene->sceneIndex, 0, &data);
  data->texSlots[2].texture = 7;
  data->texSlots[2].flags = 0x48;
  data->texSlots[5].texture = 3;
  kldx::DecalMaterials::MaterialTextures textures;
  ASSERT_TRUE(decals.materialTextures(mask, textures));
  EXPECT_EQ(textures.maskSlot, 7);
  EXPECT_EQ(textures.maskFlags, 0x48u);
  EXPECT_EQ(textures.slots[5], 3);
  EXPECT_EQ(textures.slots[0], -1);
  EXPECT_FALSE(decals.materialTextures(kldx::MaterialManager::NoneId, textures));
}

// Asset paths a scene writes for files that have moved since are found by
// the scene's resolvers: a decal's mask set after the load through the
// scene's own, a material's bitmap during the load through its file's.
TEST_F(SceneDecalTexturesTest, MovedMasksAndBitmapsAreFoundBelowTheScenesFolder) {
  gpu::PresentedImage image;
  image.width = 2;
  image.height = 1;
  image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  image.rgba = {40, 40, 40, 255, 200, 200, 200, 255};
  std::filesystem::create_directories(folder / "maps" / "decals");
  const std::string mask = (folder / "maps" / "decals" / "mask.png").string();
  const std::string wood = (folder / "textures" / "wood.png").string();
  std::filesystem::create_directories(folder / "textures");
  ASSERT_EQ(gpu::savePng(image, mask), "");
  ASSERT_EQ(gpu::savePng(image, wood), "");

  const std::string path = writeScene("textured.klscene", std::string(kDecalFloor) + R"(,
    {"type": "BitmapBuffer", "name": "file", "params": {"file": "D:\\work\\old\\wood.png"}},
    {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "file"}}},
    {"type": "BRDFDiffuse", "name": "wood_brdf", "params": {"color_tex": {"plugin": "bitmap"}, "color_tex_mult": 1}},
    {"type": "MtlSingleBRDF", "name": "wood", "params": {"brdf": {"plugin": "wood_brdf"}}},
    {"type": "Node", "name": "board", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "wood"}}})");
  // Materials whose bitmaps load into the scene's texture manager.
  materials = std::make_unique<kldx::SceneMaterialsAdapter>(devicePointers, strings, &sceneTextures->manager(),
                                                            deviceGraphs.get());
  hub.materialManager = materials.get();
  scene->pathResolver.attachScene(path.c_str(), nullptr);
  ASSERT_FALSE(open(path));
  const kldx::TextureManager& textures = sceneTextures->manager();
  std::vector<std::string> loaded;
  for (uint32_t slot = 0; slot < textures.getTextureCount(); ++slot) {
    const KUtils::CharString file = textures.getTextureFilePath(static_cast<int32_t>(slot));
    if (file.length() > 0) loaded.emplace_back(file.ptr());
  }
  EXPECT_EQ(loaded, std::vector<std::string>{wood});

  kldx::DecalMaterials& decals = scene->decals;
  const int32_t slot = decals.addTextureFromFile("C:\\old\\masks\\mask.png");
  ASSERT_GE(slot, 0);
  EXPECT_EQ(decals.texturePath(slot), mask);
  decals.releaseTexture(slot);
}

}  // namespace
}  // namespace kldx_test
