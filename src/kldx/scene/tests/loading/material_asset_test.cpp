// Material asset imports over a recording fake of the material-asset
// converter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_log_capture.h"
#include "scene_fixture.h"
#include "scene_load_fakes.h"

namespace {

using kldx::Scene;

class MaterialAssetImport : public kldx_test::SceneTest {
 protected:
  // The scene has to exist before the fake services can be attached to it. The fake top level is
  // owned by the scene afterwards, and topLevel only lets the tests look at what was built.
  void SetUp() override {
    SceneTest::SetUp();
    makeScene();
    services.attach(*scene);
    auto top = std::make_unique<kldx_test::FakeTopLevel>();
    topLevel = top.get();
    scene->mainTLAS = std::move(top);
  }

  // Runs one import and returns its error, which tests as true on failure. The result is reset
  // first, so values seen after a call can't be left over from an earlier import in the same test.
  KUtils::ErrorCode import(const char* path, bool materialsOnly, bool categoryOnly, const char* searchPaths = "") {
    kldx::MaterialAssetRequest request;
    request.path = path;
    request.materialsOnly = materialsOnly;
    request.categoryOnly = categoryOnly;
    KUtils::ErrorCode error;
    result = {};
    scene->fileLoading.loadKlmatAsset(error, request, {}, KUtils::CharString("asset text"), KUtils::CharString(searchPaths), {},
                          result);
    return error;
  }

  kldx_test::FakeLoadServices services;
  kldx_test::FakeTopLevel* topLevel = nullptr;
  Scene::LoadResult result;
};

// The refusal comes before any work: the converter is not called, nothing is logged or recorded,
// and the next asset id is still 0.
TEST_F(MaterialAssetImport, RefusedWhileALiveLinkJobIsOpen) {
  services.liveLinkJob = true;
  kldx_test::LogCapture log;
  const KUtils::ErrorCode error = import("wood.klmat", false, false, "a;b");
  ASSERT_TRUE(error);
  EXPECT_STREQ(error.head()->where, "kldx::SceneFileLoading::loadKlmatAsset");
  EXPECT_STREQ(error.head()->message, "Can't import klmat asset while in Live Link");
  EXPECT_EQ(error.head()->code, 1);
  EXPECT_TRUE(services.calls.empty());
  EXPECT_TRUE(log.texts().empty());
  EXPECT_TRUE(scene->loadedAssets.empty());
  EXPECT_EQ(scene->nextAssetId, 0);
}

TEST_F(MaterialAssetImport, TheRequestChoosesTheMask) {
  struct Case {
    bool materialsOnly;
    bool categoryOnly;
    int32_t mask;
  };
  // 30 is 2 + 4 + 8 + 16, so the narrower masks 4 and 16 each pick one bit out of the full import.
  // When both flags are set, categoryOnly wins and the mask is 16.
  for (const Case c : {Case{false, false, 30}, Case{true, false, 4}, Case{false, true, 16}, Case{true, true, 16}}) {
    SCOPED_TRACE(std::to_string(c.materialsOnly) + std::to_string(c.categoryOnly));
    // The fake adds to this list on every call, so it is emptied for each case to let the count of
    // one hold.
    services.calls.clear();
    ASSERT_FALSE(import("wood.klmat", c.materialsOnly, c.categoryOnly));
    ASSERT_EQ(services.calls.size(), 1u);
    EXPECT_EQ(services.calls[0],
              "loadKLMatAsset wood.klmat mask " + std::to_string(c.mask) + " import 1 plugins 0 text asset text");
  }
}

TEST_F(MaterialAssetImport, SearchPathsServeTheImportAlone) {
  scene->pathResolver.attachScene("/scenes/shot.klscene", nullptr);
  scene->pathResolver.addSearchFolder("/kept");
  const std::vector<std::string> kept = scene->pathResolver.searchFolders();
  ASSERT_EQ(kept.size(), 6u);
  EXPECT_EQ(kept.front(), "/scenes/assets");
  struct Case {
    const char* paths;
    bool fails;
    std::vector<std::string> added;
  };
  // Paths are split at semicolons. A relative one is taken from the scene file's folder, so lib/b
  // becomes /scenes/lib/b, and the gap between two semicolons yields that folder itself.
  const Case cases[] = {{"", false, {}},
                        {"/lib/a;lib/b", false, {"/lib/a", "/scenes/lib/b"}},
                        {"/lib/a;;/lib/c", true, {"/lib/a", "/scenes", "/lib/c"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths);
    services.conversionFails = c.fails;
    EXPECT_EQ(static_cast<bool>(import("wood.klmat", false, false, c.paths)), c.fails);
    // During the conversion the added folders come after the scene's own, in the order given.
    std::vector<std::string> during = kept;
    during.insert(during.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(services.searchPathsDuringConversion, during);
    // The scene's folders are back to what they were after each import, including the one whose
    // conversion fails.
    EXPECT_EQ(scene->pathResolver.searchFolders(), kept);
  }
}

TEST_F(MaterialAssetImport, MaterialsOnlyReportsTheFirstAndLeavesTheBatchOpen) {
  // The converter offers two ids and the import reports the first, 12.
  services.materialIds = {12, 13};
  kldx_test::LogCapture log;
  ASSERT_FALSE(import("wood.klmat", true, false));
  EXPECT_EQ(result.materialId, 12);
  EXPECT_EQ(result.assetId, 0);
  EXPECT_EQ(scene->loadedAssets.at("wood.klmat")->assetId, 0);
  // The import resolves through the scene's resolver and its search folders.
  EXPECT_EQ(scene->loadedAssets.at("wood.klmat")->pathResolver, &scene->pathResolver);
  EXPECT_EQ(scene->loadedAssets.at("wood.klmat")->ownResolver, nullptr);
  // Nothing has been built, since an import of materials alone leaves finishing the batch to the
  // caller.
  EXPECT_TRUE(topLevel->built.empty());
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_EQ(log.texts().front().rfind("Loading asset took", 0), 0u);

  // A whole import finishes its batch.
  ASSERT_FALSE(import("stone.klmat", false, false));
  // The fake still offers 12 and 13, but a whole import reports no single material and gives -1.
  EXPECT_EQ(result.materialId, -1);
  EXPECT_EQ(topLevel->built.size(), 1u);
  EXPECT_EQ(result.assetId, 1);
}

TEST_F(MaterialAssetImport, OnlyASuccessfulImportKeepsItsRecord) {
  services.conversionFails = true;
  ASSERT_TRUE(import("wood.klmat", false, false));
  EXPECT_TRUE(scene->loadedAssets.empty());
  EXPECT_TRUE(scene->loadedAssetsById.empty());
  EXPECT_TRUE(topLevel->built.empty());

  services.conversionFails = false;
  ASSERT_FALSE(import("wood.klmat", false, false));
  const int32_t first = result.assetId;
  // The failed import used up id 0 although its record was dropped, so the first one kept gets 1.
  EXPECT_EQ(first, 1);
  ASSERT_FALSE(import("wood.klmat", false, false));
  // A second import of the same path keeps the id and adds no further record.
  EXPECT_EQ(result.assetId, first);
  EXPECT_EQ(scene->loadedAssets.size(), 1u);
  // Both maps hold the same record, one keyed by path and the other by id, so they must be changed
  // together.
  EXPECT_EQ(scene->loadedAssetsById.at(first), scene->loadedAssets.at("wood.klmat"));
}

}  // namespace
