#pragma once
// A scene on software devices with a real material manager and top level,
// placing interchange files written into a scratch folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assets/assimp_import.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kutils/containers/string_pool.h"
#include "render_log_capture.h"
#include "scene_fixture.h"

namespace interchange_test {

using NodeEntry = kldx::Scene::LoadedAsset::NodeEntry;

class InterchangeSceneTest : public kldx_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    materials = std::make_unique<kldx::SceneMaterialsAdapter>(devicePointers, strings, nullptr, &graphs);
    structures = std::make_unique<kldx::TLASWrapper>(devicePointers, "Main TLAS", &pool, nullptr, nullptr);
    hub.materialManager = materials.get();
    folder = std::filesystem::temp_directory_path() /
             ("interchange_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    makeScene();
    scene->loadStructures = structures.get();
  }
  void TearDown() override {
    contexts.clear();
    if (scene) scene->loadStructures = nullptr;
    // A test may let the scene serve the structures as its main top level
    // (servesStructures); the fixture still owns them.
    if (scene && scene->mainTLAS.get() == structures.get()) static_cast<void>(scene->mainTLAS.release());
    releaseAll();
    structures.reset();
    materials.reset();
    pool.terminateThreads(true);
    std::filesystem::remove_all(folder);
    SceneTest::TearDown();
  }

  std::string write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = folder / name;
    std::ofstream(path) << text;
    return path.string();
  }
  // Places `path` with load mask `mask`; the load's context.
  kldx::Scene::LoadContext& place(const std::string& path, int32_t mask = kldx::Scene::LoadContext::kOpen,
                                  KUtils::ErrorCode* error = nullptr) {
    contexts.push_back(std::make_unique<kldx::Scene::LoadContext>(mask));
    kldx::Scene::LoadContext& context = *contexts.back();
    context.setAsset(scene->getLoadedAsset(path.c_str()), "");
    // An interchange file, as the scene's loader marks it.
    context.asset->assetType = 2;
    KUtils::ErrorCode result = kldx::loadAssImpAsset(*scene, path.c_str(), context);
    EXPECT_EQ(!result, error == nullptr) << (result ? result.toString().ptr() : "");
    if (error) *error = result;
    return context;
  }
  // The scene's main top level is the structures loads place in, as in the
  // program: deletions then remove instances.
  void servesStructures() { scene->mainTLAS.reset(structures.get()); }
  std::vector<std::string> entryNames(const kldx::Scene::LoadedAsset& asset) const {
    std::vector<std::string> names;
    for (const NodeEntry& e : asset.nodeEntries) names.emplace_back(e.name.ptr() ? e.name.ptr() : "");
    return names;
  }
  // A line begins with `text`.
  // Every line logged, one a line, for a failure's message.
  std::string logText() const {
    std::string text;
    for (const std::string& line : log.texts()) text += line + "\n";
    return text;
  }
  bool logged(const std::string& text) const {
    const std::vector<std::string> lines = log.texts();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(text); });
  }
  kldx::HLSLBRDFData& brdf(int32_t materialId) { return materials->manager().brdfData(~materialId); }
  const NodeEntry& firstGeometryEntry(const kldx::Scene::LoadedAsset& asset) const {
    for (const NodeEntry& e : asset.nodeEntries) {
      if (e.geometry) return e;
    }
    ADD_FAILURE() << "no geometry entry";
    return asset.nodeEntries.front();
  }

  kldx_test::LogCapture log;
  KUtils::StringPool strings;
  kldx::ShadingGraphManager graphs;
  std::unique_ptr<kldx::SceneMaterialsAdapter> materials;
  std::unique_ptr<kldx::TLASWrapper> structures;
  std::vector<std::unique_ptr<kldx::Scene::LoadContext>> contexts;
  std::filesystem::path folder;
};

}  // namespace interchange_test
