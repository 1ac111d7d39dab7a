// Material files named by a scene's `MtlKLmat` plug-ins: read beside the
// scene, converted once per file and material, traced with their colour.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gpu/testing.h"
#include "kldx/materials/klmat_document.h"
#include "kldx/material_records/material_records.h"
#include "kldx/scene/loading/scene_load_services.h"
#include "scene_file_fixture.h"

namespace {

using kldx::Scene;
namespace Kind = kldx::KLMatValue;

// One document per material-file text; the texts it was asked for.
class SceneKLMatParser final : public kldx::KLMatParsing {
 public:
  KUtils::ErrorCode parseXML(const std::string& text, const std::string& documentPath,
                             kldx::KLMatDocument& document) override {
    asked.push_back(text);
    paths.push_back(documentPath);
    if (text == "broken") return KUtils::ErrorCode("parser", 2, "not a material file");
    document = colours;
    return {};
  }
  // "red" and "blue" diffuse materials, in that order.
  kldx::KLMatDocument colours{
      {},
      {{1, "red_brdf", "BRDFDiffuse",
        {{"color", "color", false, Kind::kNumeric | Kind::kFloat3 | Kind::kSingle, {1, 0, 0}, {}, {}}}},
       {2, "red", "MtlSingleBRDF", {{"brdf", "plugin", false, Kind::kText | Kind::kSingle, {}, {}, {"red_brdf"}}}},
       {3, "blue_brdf", "BRDFDiffuse",
        {{"color", "color", false, Kind::kNumeric | Kind::kFloat3 | Kind::kSingle, {0, 0, 1}, {}, {}}}},
       {4, "blue", "MtlSingleBRDF",
        {{"brdf", "plugin", false, Kind::kText | Kind::kSingle, {}, {}, {"blue_brdf"}}}}}};
  std::vector<std::string> asked;
  std::vector<std::string> paths;
};

class SceneKLMatLoad : public kldx_test::SceneFileTest {
 protected:
  void remakeScene() override {
    SceneFileTest::remakeScene();
    scene->sceneConversion.klmatParser = &parser;
  }

  // A unit square facing -z at x = `x` as node `name` with material `material`.
  static std::string squareNode(const std::string& name, float x, const std::string& material) {
    return R"({"type": "Node", "name": ")" + name + R"(", "params": {"geometry": {"plugin": "square"},
      "material": {"plugin": ")" + material + R"("}, "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, )" +
           std::to_string(x) + ", 0, 0]}}}";
  }

  // The material of the instance of tree node `name`.
  int32_t materialOf(const char* name) {
    const kldx::MovableUID node = scene->tree.findByFullName(name);
    EXPECT_GE(node, 0) << name;
    const kldx::TLASInstance* instance = structures->getInstance(scene->tree.getInstanceId(node));
    return instance ? kldx::materialKey(instance->flags) : kldx::MaterialManager::NoneId;
  }

  KUtils::Color diffuseOf(int32_t material) {
    const kldx::HLSLBRDFData* brdf = materials->manager().resolveBRDFData(material);
    if (!brdf) return {-1, -1, -1};
    const float* v = brdf->valueSlots[kldx::BRDFSlot::Diffuse].value;
    return {v[0], v[1], v[2]};
  }

  SceneKLMatParser parser;
};

const char* kKLMatSquare = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, "scene_upDir": {"vector": [0, 1, 0]}}},
  {"type": "GeomStaticMesh", "name": "square", "params": {"vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]},
    "faces": {"ints": [0, 2, 1, 1, 2, 3]}}},)";

// Two plug-ins naming one file and material share the material, read once;
// the other material of the file is found in the same conversion. Built and
// traced, each square carries its material's colour.
TEST_F(SceneKLMatLoad, NodesTakeTheirMaterialFilesColoursAndEachFileMaterialIsConvertedOnce) {
  write("lib.klmat", "LIB");
  const std::string path = writeScene("klmat.klscene", std::string(kKLMatSquare) + R"(
    {"type": "MtlKLmat", "name": "redA", "params": {"filename": "lib.klmat", "mtlname": "red"}},
    {"type": "MtlKLmat", "name": "redB", "params": {"filename": "lib.klmat", "mtlname": "red"}},
    {"type": "MtlKLmat", "name": "blue", "params": {"filename": "lib.klmat", "mtlname": "blue"}},)" +
                                                   squareNode("a", -4, "redA") + "," + squareNode("b", 0, "redB") +
                                                   "," + squareNode("c", 4, "blue"));
  ASSERT_FALSE(open(path));
  const int32_t red = materialOf("a");
  EXPECT_NE(red, kldx::MaterialManager::NoneId);
  EXPECT_EQ(materialOf("b"), red);
  const int32_t blue = materialOf("c");
  EXPECT_NE(blue, red);
  // One parse of the file's text, read against the file's folder.
  EXPECT_EQ(parser.asked, std::vector<std::string>{"LIB"});
  EXPECT_EQ(parser.paths, std::vector<std::string>{(folder / "lib.klmat").string()});
  for (const std::string& line : log.texts()) EXPECT_EQ(line.find("Failed to read KLmat"), std::string::npos) << line;

  ASSERT_TRUE(buildLoadedStructures(context->geometries, *structures));
  const kldx::GpuBufferRef& top = structures->deviceBuffers(0).kinds[0].structure;
  ASSERT_TRUE(top);
  struct KLMatRay {
    float x;
    KUtils::Color colour;
  };
  for (const KLMatRay& ray : {KLMatRay{-4, {1, 0, 0}}, KLMatRay{0, {1, 0, 0}}, KLMatRay{4, {0, 0, 1}}}) {
    SCOPED_TRACE(ray.x);
    const gpu::testing::RayHit hit =
        gpu::testing::traceRay(d3dDevice.get(), top->resource->GetGPUVirtualAddress(), {ray.x, 0, -5}, {0, 0, 1});
    ASSERT_TRUE(hit.hit);
    const kldx::TLASInstance* instance = structures->getInstance(static_cast<int32_t>(hit.instanceId));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(diffuseOf(kldx::materialKey(instance->flags)), ray.colour);
  }
}

// Every failure ends in the default material with one warning naming the
// key, the file as the scene wrote it and the plug-in.
TEST_F(SceneKLMatLoad, AMaterialFileThatCannotBeReadGivesTheDefaultMaterialWithAWarning) {
  write("lib.klmat", "LIB");
  write("broken.klmat", "broken");
  write("empty.klmat", "");
  struct KLMatFailure {
    const char* filename;
    const char* mtlname;  // null: none given
    const char* warning;  // null: the file's first material
  };
  const KLMatFailure failures[] = {
      {"missing.klmat", "red", "Failed to read KLmat material '/red' from file 'missing.klmat' (plugin 'm')"},
      {"empty.klmat", "red", "Failed to read KLmat material '/red' from file 'empty.klmat' (plugin 'm')"},
      {"broken.klmat", "red", "Failed to read KLmat material '/red' from file 'broken.klmat' (plugin 'm')"},
      {"lib.klmat", "green", "Failed to read KLmat material '/green' from file 'lib.klmat' (plugin 'm')"},
      // A device is no material file: it is not read (it never ends).
      {"/dev/zero", "red", "Failed to read KLmat material '/red' from file '/dev/zero' (plugin 'm')"},
      {"lib.klmat", nullptr, nullptr},
  };
  for (const KLMatFailure& f : failures) {
    SCOPED_TRACE(std::string(f.filename) + (f.mtlname ? f.mtlname : "-"));
    log.take();
    remakeScene();
    const std::string name = f.mtlname ? std::string(R"(, "mtlname": ")") + f.mtlname + "\"" : std::string();
    const std::string path = writeScene("one.klscene", std::string(kKLMatSquare) + R"(
      {"type": "MtlKLmat", "name": "m", "params": {"filename": ")" + f.filename + "\"" + name + "}}," +
                                                       squareNode("a", 0, "m"));
    ASSERT_FALSE(open(path));
    const int32_t material = materialOf("a");
    if (f.warning) {
      EXPECT_EQ(material, kldx::MaterialManager::NoneId);
      EXPECT_TRUE(log.contains(std::string(f.warning) + "\n"));
    } else {
      EXPECT_EQ(diffuseOf(material), (KUtils::Color{1, 0, 0}));
    }
    const std::vector<std::string> lines = log.texts();
    EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("Error parsing asset klmat: ", 0) == 0; }),
              std::string(f.filename) == "broken.klmat");
  }
}

// An asset-library import with no converter role of its own reads its text
// through the scene's material-file reader; materials alone report the first.
TEST_F(SceneKLMatLoad, AMaterialAssetImportConvertsItsTextThroughTheScenesReader) {
  ASSERT_EQ(scene->converters, nullptr);
  const std::string path = (folder / "library.klmat").string();
  kldx::MaterialAssetRequest request;
  request.path = path.c_str();
  request.materialsOnly = true;
  KUtils::ErrorCode error;
  Scene::LoadResult result;
  scene->fileLoading.loadKlmatAsset(error, request, {}, KUtils::CharString("LIB"), KUtils::CharString(""), {}, result);
  ASSERT_FALSE(error);
  EXPECT_EQ(parser.asked, std::vector<std::string>{"LIB"});
  EXPECT_EQ(parser.paths, std::vector<std::string>{path});
  EXPECT_EQ(diffuseOf(result.materialId), (KUtils::Color{1, 0, 0}));
  ASSERT_EQ(scene->loadedAssets.count(path), 1u);
  EXPECT_EQ(result.assetId, scene->loadedAssets.at(path)->assetId);
}

}  // namespace
