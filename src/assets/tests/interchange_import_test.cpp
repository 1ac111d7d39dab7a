// Interchange files imported through Assimp into a scene with a real
// material manager and top level: the node entries, units and axes, merged
// geometry, instancing, cameras and the materials' values.
#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "assets/quake_map_check.h"
#include "interchange_files.h"
#include "interchange_scene_fixture.h"
#include "proxy_mesh_files.h"
#include "kldx/accel/blas_triangle_iterator.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/material_records/material_records.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/records/scene_gizmo_records.h"
#include "kldx/scene/materials/scene_textures_adapter.h"

namespace {

using interchange_test::gltf;
using interchange_test::gltfPrimitive;
using NodeEntry = kldx::Scene::LoadedAsset::NodeEntry;
using InterchangeImport = interchange_test::InterchangeSceneTest;

const std::string kOneMaterial = R"("materials": [{"name": "paint"}])";

TEST_F(InterchangeImport, AGltfRootIsWrappedInANodeNamedAfterTheFileUnlessAssimpMadeTheRoot) {
  const std::string one =
      write("car.gltf", gltf("0", R"("nodes": [{"name": "Car", "mesh": 0}], "meshes": [{"primitives": [)" +
                                      gltfPrimitive(2, 0) + "]}], " + kOneMaterial));
  EXPECT_EQ(entryNames(*place(one).asset), (std::vector<std::string>{"car.gltf", "Car"}));

  const std::string two = write("two.gltf", gltf("0, 1", R"("nodes": [{"name": "A", "mesh": 0}, {"name": "B", "mesh": 0}],
"meshes": [{"primitives": [)" + gltfPrimitive(2, 0) + "]}], " + kOneMaterial));
  EXPECT_EQ(entryNames(*place(two, kldx::Scene::LoadContext::kGeometry).asset),
            (std::vector<std::string>{"two.gltf", "A", "B"}));
}

TEST_F(InterchangeImport, FbxSettingsGiveTheSceneItsScaleAndUpAxis) {
  struct Case {
    int upAxis;
    const char* unitScale;
    float metresPerUnit;
    bool yUp;
  };
  // Assimp reports the up axis of every FBX file: Y unless it says Z.
  for (const Case c : {Case{1, "2.54", 0.0254f, true}, Case{2, "", 0.01f, false}}) {
    SCOPED_TRACE(c.upAxis);
    makeScene();
    scene->loadStructures = structures.get();
    const kldx::Scene::LoadContext& context =
        place(write("axis" + std::to_string(c.upAxis) + ".fbx", interchange_test::fbx(c.upAxis, c.unitScale)));
    EXPECT_FLOAT_EQ(scene->metresPerUnit, c.metresPerUnit);
    EXPECT_EQ(context.upDirectionFlag, c.yUp);
    EXPECT_EQ(scene->renderCam->upAxisZ, c.yUp ? 0 : 1);
    EXPECT_FLOAT_EQ(scene->photometricScale, 0.0020943951f);
  }
}

TEST_F(InterchangeImport, FbxPivotNodesLeaveNoEntryAndHandTheirTransformsOn) {
  // Turned a quarter about z round the pivot (1, 0, 0), then moved by (1, 2, 3).
  const std::string model = R"(		Properties70:  {
			P: "RotationPivot", "Vector3D", "Vector", "",1,0,0
			P: "Lcl Translation", "Lcl Translation", "", "A",1,2,3
			P: "Lcl Rotation", "Lcl Rotation", "", "A",0,0,90
		}
)";
  const kldx::Scene::LoadContext& context = place(write("pivot.fbx", interchange_test::fbx(1, "", model)));
  for (const std::string& name : entryNames(*context.asset)) {
    EXPECT_EQ(name.find("_$AssimpFbx$"), std::string::npos) << name;
  }
  const KUtils::Transform& t = firstGeometryEntry(*context.asset).transform;
  const auto placed = [&](KUtils::Vector p) { return t.m * p + t.offset; };
  // The pivot stays where the move takes it; a point beside it turns round it.
  const KUtils::Vector pivot = placed({1, 0, 0});
  const KUtils::Vector beside = placed({2, 0, 0});
  EXPECT_NEAR(pivot.x, 2.0f, 1e-5f);
  EXPECT_NEAR(pivot.y, 2.0f, 1e-5f);
  EXPECT_NEAR(pivot.z, 3.0f, 1e-5f);
  EXPECT_NEAR(beside.x, 2.0f, 1e-5f);
  EXPECT_NEAR(beside.y, 3.0f, 1e-5f);
  EXPECT_NEAR(beside.z, 3.0f, 1e-5f);
}

TEST_F(InterchangeImport, AnObjMergedIntoAZUpSceneIsTurnedUpright) {
  scene->renderCam->upAxisZ = 1;
  scene->metresPerUnit = 1.0f;
  const kldx::Scene::LoadContext& context = place(write("cube.obj", interchange_test::objCube("")), 0x0A);
  const KUtils::Transform& t = context.objectTransform;
  // (x, y, z) -> (x, -z, y) at the scene's own scale.
  const KUtils::Vector p = t.m * KUtils::Vector{1, 2, 3} + t.offset;
  EXPECT_EQ(p, (KUtils::Vector{1, -3, 2}));
  // Every entry carries the turn.
  const NodeEntry& entry = firstGeometryEntry(*context.asset);
  const KUtils::Vector q = entry.transform.m * KUtils::Vector{1, 2, 3};
  EXPECT_EQ(q, (KUtils::Vector{1, -3, 2}));
}

TEST_F(InterchangeImport, ANodesMeshesMergePerMaterialUnlessAnotherNodeSharesThem) {
  const std::string mtl = write("two.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
  (void)mtl;
  // Three meshes (red, blue, red) of one node.
  const kldx::Scene::LoadContext& merged =
      place(write("merged.obj", interchange_test::objCube("two.mtl", {"red", "blue", "red"})));
  std::vector<std::string> names;
  for (const kldx::BLASWrapper* g : merged.geometries) names.emplace_back(g->name().ptr());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"blue", "red"}));
  EXPECT_TRUE(logged("Scene 'merged.obj' has 2 mesh(es) after merge."));

  // Node A's mesh of two primitives is also node B's: no merging, one
  // geometry per primitive shared by both nodes.
  const std::string shared =
      write("shared.gltf", gltf("0, 1", R"("nodes": [{"name": "A", "mesh": 0}, {"name": "B", "mesh": 0}],
"meshes": [{"primitives": [)" + gltfPrimitive(3, 0) + ", " + gltfPrimitive(4, 1) +
                                            R"(]}], "materials": [{"name": "m0"}, {"name": "m1"}])"));
  const kldx::Scene::LoadContext& context = place(shared, kldx::Scene::LoadContext::kGeometry);
  EXPECT_EQ(context.geometries.size(), 2u);
  int instancesOfFirst = 0;
  for (const NodeEntry& e : context.asset->nodeEntries) instancesOfFirst += e.geometry == context.geometries[0];
  EXPECT_EQ(instancesOfFirst, 2);
}

TEST_F(InterchangeImport, ASecondPlacementAddsInstancesOnlyUnderAUniqueName) {
  const std::string path =
      write("car.gltf", gltf("0", R"("nodes": [{"name": "Car", "mesh": 0}], "meshes": [{"primitives": [)" +
                                      gltfPrimitive(2, 0) + "]}], " + kOneMaterial));
  const kldx::Scene::LoadContext& first = place(path, kldx::Scene::LoadContext::kGeometry);
  const kldx::Scene::LoadContext& second = place(path, kldx::Scene::LoadContext::kGeometry);
  EXPECT_EQ(first.geometries.size(), 1u);
  EXPECT_TRUE(second.geometries.empty());
  EXPECT_EQ(structures->getBLASInstanceCount(first.geometries[0]), 2);
  EXPECT_EQ(first.asset, second.asset);
  EXPECT_STREQ(scene->tree.getName(first.rootNode).ptr(), "car.gltf");
  EXPECT_STREQ(scene->tree.getName(second.rootNode).ptr(), "car.gltf (1)");
}

// A file of two meshes: deleting the node of one leaves the file to the
// node that still shows the other, so placing it again imports nothing;
// deleting the last releases the file, and a new placement imports it
// again.
TEST_F(InterchangeImport, DeletingSomeOfAFilesNodesLeavesItToTheOthers) {
  const std::string path = write("car.gltf", gltf("0, 1", R"("nodes": [{"name": "Body", "mesh": 0},
  {"name": "Wheel", "mesh": 1}],
"meshes": [{"primitives": [)" + gltfPrimitive(3, 0) + R"(]}, {"primitives": [)" + gltfPrimitive(4, 1) + R"(]}],
"materials": [{"name": "paint"}, {"name": "rubber"}])"));
  servesStructures();
  const kldx::Scene::LoadContext& first = place(path, kldx::Scene::LoadContext::kGeometry);
  ASSERT_EQ(first.geometries.size(), 2u);
  const std::shared_ptr<kldx::Scene::LoadedAsset> asset = first.asset;
  const auto nodeNamed = [&](const char* name) {
    for (int32_t id = 0; id < scene->tree.nodeCount(); ++id) {
      const KUtils::CharString n = scene->tree.getName(id);
      if (n.ptr() && std::strcmp(n.ptr(), name) == 0) return id;
    }
    return -1;
  };
  kldx::ObjectIdTable gone;
  scene->removal.deleteObjects(nodeNamed("Wheel"), false, gone);
  EXPECT_EQ(scene->loadedAssets.count(path), 1u);
  // Placed again, the file is not imported again.
  const kldx::Scene::LoadContext& second = place(path, kldx::Scene::LoadContext::kGeometry);
  EXPECT_EQ(second.asset, asset);
  EXPECT_TRUE(second.geometries.empty());

  scene->removal.deleteObjects(first.rootNode, true, gone);
  scene->removal.deleteObjects(second.rootNode, true, gone);
  EXPECT_EQ(scene->loadedAssets.count(path), 0u);
  const kldx::Scene::LoadContext& again = place(path, kldx::Scene::LoadContext::kGeometry);
  EXPECT_NE(again.asset, asset);
  EXPECT_EQ(again.geometries.size(), 2u);
}

TEST_F(InterchangeImport, ACameraLeafBecomesACameraWithItsFieldOfView) {
  const std::string path = write("view.gltf", gltf("0, 1", R"("nodes": [{"name": "Box", "mesh": 0},
  {"name": "Shot", "camera": 0, "translation": [0, 0, 8]}],
"cameras": [{"type": "perspective", "perspective": {"yfov": 0.5, "aspectRatio": 2.0, "znear": 0.1}}],
"meshes": [{"primitives": [)" + gltfPrimitive(2, 0) + "]}], " + kOneMaterial));
  const kldx::Scene::LoadContext& context = place(path);
  ASSERT_EQ(context.asset->cameraEntries.size(), 1u);
  const kldx::Scene::LoadedAsset::CameraEntry& entry = context.asset->cameraEntries[0];
  EXPECT_TRUE(entry.hasTransform);
  EXPECT_STREQ(context.asset->nodeEntries[static_cast<size_t>(entry.nodeEntry)].name.ptr(), "Shot");
  EXPECT_FLOAT_EQ(entry.transform.offset.z, 8.0f);
  kldx::CameraEx* shot = nullptr;
  int originals = 0;
  for (kldx::CameraEx* camera : kldx::listedCameras(*scene)) {
    if (std::strcmp(camera->name.ptr(), "Shot") == 0) shot = camera;
    originals += std::strcmp(camera->name.ptr(), "Original Camera") == 0;
  }
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(originals, 1);
  EXPECT_FLOAT_EQ(shot->props.fov->value().asFloat(), entry.horizontalFov);
  EXPECT_FLOAT_EQ(shot->transform.offset.z, 8.0f);
  // It looks down its node's -z, towards the box, as glTF cameras do.
  EXPECT_FLOAT_EQ(shot->transform.m.c2.z, 1.0f);
}

kldx::CameraEx* cameraNamed(kldx::Scene& scene, const char* name) {
  for (kldx::CameraEx* camera : kldx::listedCameras(scene)) {
    if (std::strcmp(camera->name.ptr(), name) == 0) return camera;
  }
  return nullptr;
}

float floatOf(const kldx::Property* property) { return property->value().asFloat(); }

TEST_F(InterchangeImport, ImportedCamerasTakeTheLastListedCamerasExposureWithFreshLenses) {
  const auto camFile = [&](const std::string& name, const std::string& node) {
    return write(name, gltf("0, 1", R"("nodes": [{"name": "Box", "mesh": 0},
  {"name": ")" + node + R"(", "camera": 0, "translation": [0, 0, 8]}],
"cameras": [{"type": "perspective", "perspective": {"yfov": 0.5, "aspectRatio": 2.0, "znear": 0.1}}],
"meshes": [{"primitives": [)" + gltfPrimitive(2, 0) + "]}], " + kOneMaterial));
  };
  // Opened as the main scene: the original camera starts from the render
  // camera's settings, and the file's own camera becomes the scene's camera.
  kldx::setFloatValue(scene->renderCam->props.iso, 800.0f);
  ASSERT_EQ(scene->activeCamera(), nullptr);
  place(camFile("first.gltf", "Shot"));
  kldx::CameraEx* original = cameraNamed(*scene, "Original Camera");
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(scene->activeCamera(), cameraNamed(*scene, "Shot"));
  EXPECT_FLOAT_EQ(floatOf(original->props.iso), 800.0f);
  // The file's own camera had no scene camera to copy.
  EXPECT_FLOAT_EQ(floatOf(cameraNamed(*scene, "Shot")->props.iso), 200.0f);

  // Merged into the scene: its camera takes the exposure and clipping of
  // the camera list's last camera, the file's "Shot", but not its lens, and
  // is marked as copied from a scene camera.
  kldx::CameraEx* shot = cameraNamed(*scene, "Shot");
  EXPECT_FALSE(original->sceneFlag);
  EXPECT_FALSE(shot->sceneFlag);
  kldx::setFloatValue(original->props.iso, 400.0f);
  kldx::setFloatValue(shot->props.iso, 1600.0f);
  shot->props.clipping->setValue(kldx::Variant(true));
  kldx::setFloatValue(shot->props.focusDist, 3.0f);
  place(camFile("second.gltf", "Merged"), kldx::Scene::LoadContext::kGeometry);
  const kldx::CameraEx* merged = cameraNamed(*scene, "Merged");
  ASSERT_NE(merged, nullptr);
  EXPECT_FLOAT_EQ(floatOf(merged->props.iso), 1600.0f);
  EXPECT_TRUE(merged->props.clipping->value().asBool());
  EXPECT_FLOAT_EQ(floatOf(merged->props.focusDist), 10.0f);
  EXPECT_FLOAT_EQ(floatOf(merged->props.fov), floatOf(shot->props.fov));
  EXPECT_TRUE(merged->sceneFlag);
  // Only the scene's camera takes the second change mark.
  EXPECT_FALSE(merged->changed);
  // A merge keeps the scene's camera...
  EXPECT_EQ(scene->activeCamera(), shot);

  // ...unless the merged file brings a camera named "Original Camera".
  place(camFile("third.gltf", "Original Camera"), kldx::Scene::LoadContext::kGeometry);
  const kldx::CameraEx* active = scene->activeCamera();
  ASSERT_NE(active, nullptr);
  EXPECT_NE(active, original);
  EXPECT_STREQ(active->name.ptr(), "Original Camera");
  EXPECT_STREQ(scene->tree.getName(scene->tree.getParent(active->id())).ptr(), "third.gltf");
}

TEST_F(InterchangeImport, MaterialValuesFollowTheFileAndItsFormat) {
  write("see.mtl", "newmtl glass\nKd 0.5 0.5 0.5\nd 0.25\nNi 1.33\nmap_Kd *2\n");
  const kldx::Scene::LoadContext& obj = place(write("see.obj", interchange_test::objCube("see.mtl", {"glass"})));
  const kldx::HLSLBRDFData& glass = brdf(firstGeometryEntry(*obj.asset).materialId);
  EXPECT_FLOAT_EQ(glass.texSlots[kldx::BRDFSlot::Refraction].color[0], 0.75f);
  EXPECT_EQ(glass.flags, 0x82F8Du);
  EXPECT_FLOAT_EQ(glass.valueSlots[kldx::BRDFSlot::RefractionIOR].value[0], 1.33f);
  EXPECT_EQ(glass.brdfType, 4);
  EXPECT_FLOAT_EQ(glass.gtrGamma, 2.0f);
  // "*2" names an embedded texture the file does not have: none, silently.
  EXPECT_EQ(glass.texSlots[kldx::BRDFSlot::Diffuse].texture, -1);
  EXPECT_FALSE(logged("ERROR:"));

  const std::string path = write("metal.gltf", gltf("0", R"("nodes": [{"name": "Car", "mesh": 0}],
"meshes": [{"primitives": [)" + gltfPrimitive(2, 0) + R"(]}],
"materials": [{"name": "paint", "pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.4, 0.6, 1]}}])"));
  const kldx::Scene::LoadContext& gltfLoad = place(path, kldx::Scene::LoadContext::kGeometry);
  const kldx::HLSLBRDFData& paint = brdf(firstGeometryEntry(*gltfLoad.asset).materialId);
  EXPECT_FLOAT_EQ(paint.valueSlots[kldx::BRDFSlot::Reflection].value[0], 1.0f);
  EXPECT_FLOAT_EQ(paint.valueSlots[kldx::BRDFSlot::Reflection].value[2], 1.0f);
  EXPECT_FLOAT_EQ(paint.valueSlots[kldx::BRDFSlot::Diffuse].value[1], 0.4f);
  EXPECT_FLOAT_EQ(paint.valueSlots[kldx::BRDFSlot::RefractionIOR].value[0], 1.0f);
  EXPECT_EQ(paint.flags, 0x82F09u);
}

// A glTF with a gold metal, an animation of its box and a sun: none is
// taken, and the log names each kind once; a rough, plain material (glTF's
// default is a full metal) says nothing.
TEST_F(InterchangeImport, WhatAFileHoldsThatTheImportDoesNotTakeIsNamedOncePerKind) {
  std::string text = gltf("0", R"("nodes": [{"name": "Box", "mesh": 0, "extensions": {"KHR_lights_punctual": {"light": 0}}}],
"meshes": [{"primitives": [)" + gltfPrimitive(2, 0) + R"(]}],
"materials": [{"name": "gold", "pbrMetallicRoughness": {"baseColorFactor": [1, 0.8, 0.3, 1], "metallicFactor": 1, "roughnessFactor": 0.25}}],
"extensionsUsed": ["KHR_lights_punctual"],
"extensions": {"KHR_lights_punctual": {"lights": [{"type": "directional", "intensity": 3}]}},
"animations": [{"channels": [{"sampler": 0, "target": {"node": 0, "path": "translation"}}],
  "samplers": [{"input": 5, "output": 0}]}])");
  // The animation's times: the buffer's uv floats read as 8 numbers.
  const std::string last = R"("type": "SCALAR"}])";
  const size_t end = text.rfind(last);
  ASSERT_NE(end, std::string::npos);
  text.insert(end + last.size() - 1, R"(,
  {"bufferView": 1, "componentType": 5126, "count": 8, "type": "SCALAR", "min": [0], "max": [0.5]})");
  place(write("gold.gltf", text));
  for (const char* line : {"Scene 'gold.gltf': 1 light(s) not taken", "Scene 'gold.gltf': 1 animation(s) not taken",
                           "Scene 'gold.gltf': 1 material(s) with metalness not taken",
                           "Scene 'gold.gltf': 1 material(s) with roughness not taken"}) {
    EXPECT_TRUE(logged(line)) << line << "\n" << logText();
  }
  place(write("plain.gltf", gltf("0", R"("nodes": [{"name": "Box", "mesh": 0}],
"meshes": [{"primitives": [)" + gltfPrimitive(2, 0) + R"(]}],
"materials": [{"name": "clay", "pbrMetallicRoughness": {"metallicFactor": 0}}])")));
  EXPECT_FALSE(logged("Scene 'plain.gltf':"));
}

// Metal as an OBJ and an FBX write it, which only glTF's was named as: an
// MTL's mirror illumination model and an FBX material's reflection.
TEST_F(InterchangeImport, MetalOfOtherKindsIsNamedAsNotTaken) {
  write("chrome.mtl", "newmtl chrome\nKd 0.1 0.1 0.1\nKs 0.9 0.9 0.9\nNs 300\nillum 3\nnewmtl paint\nKd 0.5 0.1 0.1\nillum 2\n");
  place(write("chrome.obj", interchange_test::objCube("chrome.mtl", {"chrome", "paint"})));
  EXPECT_TRUE(logged("Scene 'chrome.obj': 1 material(s) with metalness not taken")) << logText();
  std::string text = interchange_test::fbx(1, "");
  const std::string geometryEnd = "\t\t\ta: 0,1,-3\n\t\t}\n";
  text.insert(text.find(geometryEnd) + geometryEnd.size(), R"(		LayerElementMaterial: 0 {
			Version: 101
			MappingInformationType: "AllSame"
			ReferenceInformationType: "IndexToDirect"
			Materials: *1 {
				a: 0
			}
		}
		Layer: 0 {
			Version: 100
			LayerElement:  {
				Type: "LayerElementMaterial"
				TypedIndex: 0
			}
		}
)");
  const std::string objectsEnd = "\t}\n}\nConnections:";
  text.insert(text.find(objectsEnd) + 3, R"(	Material: 300, "Material::steel", "" {
		Version: 102
		ShadingModel: "phong"
		Properties70:  {
			P: "DiffuseColor", "Color", "", "A",0.2,0.2,0.2
			P: "ReflectionColor", "Color", "", "A",0.9,0.9,0.9
			P: "ReflectionFactor", "Number", "", "A",0.8
		}
	}
)");
  text.insert(text.find("\tC: \"OO\",200,0"), "\tC: \"OO\",300,200\n");
  place(write("steel.fbx", text));
  EXPECT_TRUE(logged("Scene 'steel.fbx': 1 material(s) with metalness not taken")) << logText() << text;
}

TEST_F(InterchangeImport, AnUnreadableFileFailsWithAssimpsReasonInTheLog) {
  KUtils::ErrorCode error;
  const std::string path = write("broken.gltf", "{ this is not glTF");
  const kldx::Scene::LoadContext& context = place(path, kldx::Scene::LoadContext::kOpen, &error);
  // Assimp's reason goes with the error.
  const std::string text = error.toString().ptr();
  EXPECT_EQ(text.rfind("[kldx::AssImpHelper::importScene] -1: Failed to load " + path + " ! | [] -1: ", 0), 0u) << text;
  EXPECT_NE(text.find("No suitable reader found"), std::string::npos) << text;
  EXPECT_TRUE(logged("Asset Import: "));
  EXPECT_TRUE(context.asset->nodeEntries.empty());
  EXPECT_EQ(context.asset->useCount, 0);
}

}  // namespace

namespace {

// With the program's texture manager: glTF's packed metallic-roughness map,
// which Assimp 5.2 also hands out as the metalness texture, fills both
// slots as the packed, linear map; the base colour fills the diffuse slot.
class InterchangeTextures : public interchange_test::InterchangeSceneTest {
 protected:
  void SetUp() override {
    InterchangeSceneTest::SetUp();
    realTextures = std::make_unique<kldx::SceneTexturesAdapter>(devicePointers, &pool);
    hub.textureManager = realTextures.get();
  }
  void TearDown() override {
    contexts.clear();
    releaseAll();
    realTextures.reset();
    InterchangeSceneTest::TearDown();
  }
  std::unique_ptr<kldx::SceneTexturesAdapter> realTextures;
};

TEST_F(InterchangeTextures, AGltfMetallicRoughnessMapIsReadAsThePackedMap) {
  const std::string image = "data:image/png;base64," + interchange_test::pngBase64(QColor(0, 128, 255));
  const std::string path = write("metal.gltf", gltf("0", R"("nodes": [{"name": "Car", "mesh": 0}],
"meshes": [{"primitives": [)" + gltfPrimitive(2, 0) + R"(]}],
"materials": [{"name": "paint", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0},
  "metallicRoughnessTexture": {"index": 1}}}],
"textures": [{"source": 0}, {"source": 1}],
"images": [{"uri": ")" + image + R"("}, {"uri": ")" + image + R"("}])"));
  const kldx::Scene::LoadContext& context = place(path);
  const kldx::HLSLBRDFData& paint = brdf(firstGeometryEntry(*context.asset).materialId);
  const kldx::HLSLTextureSlot& diffuse = paint.texSlots[kldx::BRDFSlot::Diffuse];
  const kldx::HLSLTextureSlot& gloss = paint.texSlots[kldx::BRDFSlot::ReflectionGlossiness];
  const kldx::HLSLTextureSlot& metal = paint.texSlots[8];
  EXPECT_GE(diffuse.texture, 0);
  EXPECT_EQ(diffuse.flags & 3u, 2u);  // sRGB
  ASSERT_GE(gloss.texture, 0);
  EXPECT_NE(gloss.texture, diffuse.texture);
  EXPECT_EQ(metal.texture, gloss.texture);
  for (const kldx::HLSLTextureSlot* slot : {&gloss, &metal}) {
    EXPECT_EQ(slot->flags & 0x200u, 0x200u);
    EXPECT_EQ(slot->flags & 3u, 0u);  // linear
  }
}

// A Quake III archive's map names its texture without extension: the
// archive's own image comes embedded; one the archive does not hold, or
// lists but cannot unpack, is looked for under the main pk3 folder with
// ".jpg", ".png" and ".tga"; missing there it is logged and the slot keeps
// its colour. A name leading out of the main folder is not followed. Every
// archive's map keeps its twelve triangles.
TEST_F(InterchangeTextures, QuakeArchiveTexturesComeFromTheArchiveOrTheMainPk3Folder) {
  const std::filesystem::path mainFolder = folder / "baseq3";
  std::filesystem::create_directories(mainFolder / "textures" / "base");
  std::filesystem::create_directories(folder / "outside");
  write("baseq3/textures/base/wall.png", interchange_test::png(QColor(0, 255, 0)));
  write("outside/wall.png", interchange_test::png(QColor(0, 255, 0)));
  ASSERT_EQ(::setenv("KLDX_MAIN_PK3_PATH", mainFolder.c_str(), 1), 0);
  struct Unset {
    ~Unset() { ::unsetenv("KLDX_MAIN_PK3_PATH"); }
  } unset;
  const std::string map = interchange_test::q3CubeMap("textures/base/wall");
  const std::string door = interchange_test::q3CubeMap("textures/base/door");
  const std::string red = interchange_test::png(QColor(255, 0, 0));
  struct Case {
    const char* what;
    std::vector<interchange_test::ZipEntry> entries;
    bool textured;
    bool missingLogged;
  };
  const Case cases[] = {
      {"held by the archive", {{"maps/room.bsp", map}, {"textures/base/wall.png", red}}, true, false},
      {"listed but not unpacked, found beside", {{"maps/room.bsp", map}, {"textures/base/wall.png", red, 99}}, true,
       false},
      {"not in the archive, found beside", {{"maps/room.bsp", map}}, true, false},
      {"named outside the main folder", {{"maps/room.bsp", interchange_test::q3CubeMap("../outside/wall")}}, false,
       false},
      // Last: the log keeps their line.
      {"not in the archive, missing beside", {{"maps/room.bsp", door}}, false, true},
      {"listed but not unpacked, missing beside", {{"maps/room.bsp", door}, {"textures/base/door.png", red, 99}},
       false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("room" + std::to_string(++n) + ".pk3", interchange_test::zipArchive(c.entries));
    const kldx::Scene::LoadContext& context = place(path, kldx::Scene::LoadContext::kOpen);
    ASSERT_EQ(context.geometries.size(), 1u);
    EXPECT_EQ(context.bounds.min.x, -1.0f);
    EXPECT_EQ(context.bounds.max.z, 1.0f);
    kldx::BLASTriangleIterator triangles(*context.geometries[0]);
    ASSERT_TRUE(triangles.next());
    ASSERT_EQ(triangles.triangleCount, 12);
    ASSERT_EQ(triangles.indices.size(), 36u);
    for (size_t t = 0; t < 12; ++t) {
      const uint32_t* corner = &triangles.indices[3 * t];
      EXPECT_TRUE(corner[0] != corner[1] && corner[1] != corner[2] && corner[0] != corner[2]) << "triangle " << t;
    }
    const kldx::HLSLTextureSlot& diffuse = brdf(firstGeometryEntry(*context.asset).materialId).texSlots[0];
    EXPECT_EQ(diffuse.texture >= 0, c.textured);
    if (c.textured) {
      EXPECT_EQ(diffuse.flags & 3u, 0u);  // linear
    }
    EXPECT_EQ(logged("ERROR: Cannot find pk3 external texture : 'textures/base/door'."), c.missingLogged);
  }
  EXPECT_TRUE(logged("Asset Import: Quake III texture '../outside/wall' lies outside KLDX_MAIN_PK3_PATH"));
}

// A damaged or crafted map is not handed to Assimp's reader, which would
// read past its buffers: the archive fails to load with the fault logged.
TEST_F(InterchangeImport, ADamagedQuakeMapFailsToLoadWithItsFault) {
  const std::string sound = interchange_test::q3CubeMap("textures/base/wall");
  const auto word = [&](size_t offset) {
    int32_t value;
    std::memcpy(&value, sound.data() + offset, sizeof(value));
    return static_cast<size_t>(value);
  };
  const size_t textures = word(8 + 8 * 1), faces = word(8 + 8 * 13);
  const auto patched = [&](size_t offset, int32_t value) {
    std::string map = sound;
    std::memcpy(map.data() + offset, &value, sizeof(value));
    return map;
  };
  struct Case {
    const char* what;
    std::string map;
    const char* fault;
  };
  const Case cases[] = {
      {"cut short", sound.substr(0, 100), "its lump table is cut short"},
      {"a lump past the end", patched(8 + 8 * 13, 0x7fff0000), "lump 13 lies outside the map"},
      {"a face's texture", patched(faces, 5), "face 0 names texture 5"},
      {"a face's mesh vertices", patched(faces + 20, 4), "face 0 names mesh vertices outside the map"},
      {"a texture name without end", [&] {
         std::string map = sound;
         std::fill_n(map.begin() + static_cast<std::ptrdiff_t>(textures), 64, 'a');
         return map;
       }(), "texture 0 has no name end"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("broken" + std::to_string(++n) + ".pk3",
                                   interchange_test::zipArchive({{"maps/room.bsp", c.map}}));
    KUtils::ErrorCode error;
    place(path, kldx::Scene::LoadContext::kOpen, &error);
    EXPECT_TRUE(logged(std::string("Asset Import: damaged Quake III map maps/room.bsp: ") + c.fault));
    // Nor are a damaged map's texture names taken.
    EXPECT_TRUE(kldx::quakeMapTextureNames(c.map).empty());
  }
  EXPECT_EQ(kldx::quakeMapFault(sound), "");
  EXPECT_EQ(kldx::quakeMapTextureNames(sound), std::vector<std::string>{"textures/base/wall"});
}

// The texture entries a sound map names are unpacked whole by Assimp's
// reader: one that claims more than the cap, or all of them more than an
// archive of their size may hold, fail the archive before it is read.
TEST_F(InterchangeImport, QuakeTextureEntriesPastTheirBoundFailTheArchive) {
  const std::string map = interchange_test::q3CubeMap("textures/base/wall");
  const std::string red = interchange_test::png(QColor(255, 0, 0));
  constexpr uint32_t kMiB = 1u << 20;
  struct Case {
    const char* what;
    std::vector<interchange_test::ZipEntry> textures;
    std::string fault;
  };
  const Case cases[] = {
      {"one entry past the cap",
       {{"textures/base/wall.png", red, 0, 1024 * kMiB}},
       "its texture textures/base/wall.png unpacks to 1073741824 bytes, more than 268435456"},
      {"all of them past the archive's share",
       {{"textures/base/wall.jpg", red, 0, 200 * kMiB},
        {"textures/base/wall.png", red, 0, 200 * kMiB},
        {"textures/base/wall.tga", red, 0, 200 * kMiB}},
       "its textures unpack to more than the 268435456 bytes an archive of"},
      // Assimp's archive reader takes leading dots and slashes off an
      // entry's name and turns its backslashes round before it looks the
      // texture up.
      {"named as Assimp finds them",
       {{"./textures/base/wall.jpg", red, 0, 200 * kMiB},
        {"/textures/base/../base/wall.png", red, 0, 200 * kMiB},
        {".\\textures\\base\\wall.tga", red, 0, 200 * kMiB}},
       "its textures unpack to more than the 268435456 bytes an archive of"},
      // Assimp reads the first map by those names: "maps/room.bsp" before
      // "maps/z.bsp", whatever the raw names' order.
      {"beside a map named first only as stored",
       {{"./maps/z.bsp", interchange_test::q3CubeMap("textures/base/door")},
        {"textures/base/wall.jpg", red, 0, 200 * kMiB},
        {"textures/base/wall.png", red, 0, 200 * kMiB}},
       "its textures unpack to more than the 268435456 bytes an archive of"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<interchange_test::ZipEntry> entries{{"maps/room.bsp", map}};
    entries.insert(entries.end(), c.textures.begin(), c.textures.end());
    const std::string path = write("claims" + std::to_string(++n) + ".pk3", interchange_test::zipArchive(entries));
    KUtils::ErrorCode error;
    place(path, kldx::Scene::LoadContext::kOpen, &error);
    EXPECT_TRUE(logged("Asset Import: damaged Quake III map maps/room.bsp: " + c.fault));
  }
}

}  // namespace

namespace {

// A mesh cache beside the OBJ it was converted from, appended twice: the
// second load takes the materials the first imported from the OBJ, and the
// manager holds no more than after the first.
TEST_F(InterchangeImport, AConvertedCacheAppendedTwiceImportsItsSourcesMaterialsOnce) {
  write("room.mtl", "newmtl painted\nKd 0.9 0.1 0.1\nnewmtl plain\nKd 0.1 0.1 0.9\n");
  write("room.obj", "mtllib room.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nusemtl painted\nf 1 2 3\nusemtl plain\nf 1 3 4\n");
  const std::string cache = (folder / "room.klmesh").string();
  ASSERT_EQ(proxy_test::writeBoxFile(cache, {0, 0, 0}, {1, 1, 1}), "");
  const auto append = [&] {
    KUtils::ErrorCode error;
    kldx::Scene::LoadResult result;
    scene->fileLoading.load(error, cache.c_str(), kldx::Scene::LoadContext::kGeometry, nullptr, nullptr, {}, nullptr, result);
    EXPECT_FALSE(error) << error.toString().ptr();
    EXPECT_GE(result.rootNode, 0);
    return scene->tree.getInstanceId(result.rootNode);
  };
  const int32_t before = materials->manager().materialCount();
  const int32_t first = append();
  const int32_t afterFirst = materials->manager().materialCount();
  EXPECT_GT(afterFirst, before) << "the OBJ's two materials and the cache's multi-material";
  const int32_t second = append();
  EXPECT_EQ(materials->manager().materialCount(), afterFirst);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(kldx::materialKey(structures->getInstance(second)->flags),
            kldx::materialKey(structures->getInstance(first)->flags));
}

}  // namespace
