// The thumbnail settings window's rows over a render core's real option
// lists: the preview mesh and camera lists, the environment rows, and which
// changes make the pictures stale (the thumbnail core's options, the
// viewport's options that carry the thumbnail flag, never the render's own
// denoising switch).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidgetItem>

#include <functional>
#include <string>
#include <vector>

#include "gui/browsers/material_browser.h"
#include "gui/browsers/material_list_widget.h"
#include "gui/widgets/values/combo_box.h"
#include "kldx/hub/core/tirsel_core.h"
#include "options_gui_fixture.h"
#include "props/kldx_variant.h"

namespace {

using kldx::options_test::option;

// One material, a preview scene of two targets and two cameras, and the two
// cores' option lists.
class PreviewSceneBrowsing final : public MaterialBrowsing {
 public:
  PreviewSceneBrowsing(kldx::RendererOptions& thumbnail, kldx::PostProcessOptions& post,
                       kldx::RendererOptions& viewport)
      : thumbnailOptions(thumbnail), postOptions(post), viewportOptions(viewport) {}

  std::vector<ListedMaterial> sceneMaterials() override {
    ListedMaterial entry;
    entry.material = reinterpret_cast<kldx::Material*>(&slot);
    entry.kind = 1;
    entry.name = QStringLiteral("paint");
    return {entry};
  }
  bool objectSelected() const override { return false; }
  void onMaterialSelectBy(kldx::Material* /*material*/) override {}
  void onMaterialAssignToSelection(kldx::Material* /*material*/, bool /*withChildren*/) override {}
  kldx::Material* selectedObjectMaterial() override { return nullptr; }
  void showDuplicateMaterialNameWarning() override {}
  void onMaterialDeleteUnusedAmbrel() override {}
  QImage renderMaterialThumbnail(kldx::Material* /*material*/, const ThumbnailRequestSettings& request) override {
    // As the core does: the denoising switch flips around each sample.
    kldx::Property& skip = option(postOptions.properties(), "skip_denoising");
    skip.setValue(kldx::Variant(true));
    skip.setValue(kldx::Variant(false));
    QImage image(request.size, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
  }
  ThumbnailSceneLoad loadThumbnailScene(const QString& path) override {
    loads.push_back(path);
    loaded = true;
    return ThumbnailSceneLoad::Loaded;
  }
  PropertyUILinksManager* propertyLinks() override { return &edits.links; }
  kldx::PropertyList* viewportRendererOptions() override { return &viewportOptions.properties(); }
  ThumbnailPreviewScene thumbnailPreviewScene() override {
    ThumbnailPreviewScene scene;
    if (!loaded) return scene;
    scene.meshes = {{7, QStringLiteral("Sphere")}, {9, QStringLiteral("Cube")}};
    scene.cameras = {{-1, QStringLiteral("Main")}, {12, QStringLiteral("Close-up")}};
    scene.rendererOptions = &thumbnailOptions.properties();
    scene.postProcessOptions = &postOptions.properties();
    return scene;
  }
  void showThumbnailPreviewMesh(int32_t node) override { shownMeshes.push_back(node); }
  void setThumbnailPreviewCamera(int32_t node) override { cameras.push_back(node); }

  kldx::RendererOptions& thumbnailOptions;
  kldx::PostProcessOptions& postOptions;
  kldx::RendererOptions& viewportOptions;
  gui_test::UnrecordedEdits edits;
  int slot = 0;
  bool loaded = false;
  std::vector<QString> loads;
  std::vector<int32_t> shownMeshes;
  std::vector<int32_t> cameras;
};

class MaterialThumbnailSettingsTest : public gui_test::OptionsGuiTest {
 protected:
  void SetUp() override {
    browser.refill();
    browser.show();
  }
  // Paints item 0's request and renders it.
  bool renderOne() {
    browser.requestThumbnail(browser.list().model()->index(0, 0), QSize(32, 32), browser.columns());
    return browser.renderNextThumbnail();
  }

  kldx::RendererOptions viewport{kldx::options_test::sharedManager()};
  PreviewSceneBrowsing host{renderer, post, viewport};
  TirselMaterialBrowserWidget browser{host};
};

TEST_F(MaterialThumbnailSettingsTest, TheFirstPictureLoadsThePreviewSceneAndFillsTheChoicesAndEnvironmentRows) {
  EXPECT_EQ(browser.previewMeshList(), nullptr);
  ASSERT_TRUE(renderOne());
  // The default scene (an empty field), loaded once.
  EXPECT_EQ(host.loads, std::vector<QString>{QString()});
  TirselComboBox* meshes = browser.previewMeshList();
  TirselComboBox* cameras = browser.previewCameraList();
  ASSERT_NE(meshes, nullptr);
  ASSERT_NE(cameras, nullptr);
  EXPECT_EQ(meshes->count(), 2);
  EXPECT_EQ(meshes->itemText(1), QStringLiteral("Cube"));
  EXPECT_EQ(cameras->itemText(0), QStringLiteral("Main"));
  EXPECT_EQ(host.shownMeshes, std::vector<int32_t>{7});
  EXPECT_EQ(host.cameras, std::vector<int32_t>{-1});
  // The placeholder went; the environment rows show the thumbnail core's
  // options by their labels (written by the link layer's next refresh).
  QCoreApplication::sendPostedEvents();
  QStringList labels;
  for (const QLabel* label : browser.environmentRows()->findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("Environment mode"))) << labels.join(u'|').toStdString();
  EXPECT_TRUE(labels.contains(QStringLiteral("Intensity"))) << labels.join(u'|').toStdString();
  for (const QLabel* label : browser.previewSceneBox().findChildren<QLabel*>())
    EXPECT_NE(label->text(), QStringLiteral("Not available until a thumbnail is requested."));
  // The render's own denoising switch made nothing stale: the picture is
  // current.
  browser.requestThumbnail(browser.list().model()->index(0, 0), QSize(32, 32), browser.columns());
  EXPECT_TRUE(browser.pendingThumbnails().empty());
}

TEST_F(MaterialThumbnailSettingsTest, EveryChoiceAndThumbnailOptionMakesThePicturesStale) {
  ASSERT_TRUE(renderOne());
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  const std::vector<Change> changes{
      {"preview mesh", [&] { browser.previewMeshList()->setCurrentIndex(1); }},
      {"preview camera", [&] { browser.previewCameraList()->setCurrentIndex(1); }},
      {"environment intensity",
       [&] { option(renderer.properties(), "env_intensity").setValue(kldx::floatValue(3.0f)); }},
      {"environment colour mode",
       [&] { option(renderer.properties(), "env_use_texture").setValue(kldx::Variant(int32_t{0})); }},
      {"thumbnail post-processing",
       [&] { option(post.properties(), "exposure").setValue(kldx::floatValue(2.0f)); }},
      {"viewport dynamic textures",
       [&] { option(viewport.properties(), "enable_dynamic_textures").setValue(kldx::Variant(false)); }},
  };
  for (const Change& change : changes) {
    const int64_t before = browser.generation();
    change.apply();
    EXPECT_EQ(browser.generation(), before + 1) << change.what;
  }
  EXPECT_EQ(host.shownMeshes.back(), 9);
  EXPECT_EQ(host.cameras.back(), 12);
}

TEST_F(MaterialThumbnailSettingsTest, AViewportOptionWithoutTheThumbnailFlagLeavesThePicturesAsTheyAre) {
  ASSERT_TRUE(renderOne());
  const int64_t before = browser.generation();
  const std::vector<std::pair<const char*, double>> changes{
      {"enable_gi", 0.0}, {"env_intensity", 3.0}, {"num_gi_bounces", 3.0}};
  for (const auto& [key, value] : changes) {
    kldx::Property& changed = option(viewport.properties(), key);
    EXPECT_FALSE(kldx::TirselCore::affectsMaterialThumbnails(changed)) << key;
    const kldx::Variant was = changed.value();
    changed.setValue(kldx::options_test::valueFor(changed, value));
    EXPECT_FALSE(changed.value() == was) << key;
  }
  EXPECT_EQ(browser.generation(), before);
  EXPECT_TRUE(kldx::TirselCore::affectsMaterialThumbnails(option(viewport.properties(), "enable_dynamic_textures")));
  // The flag belongs to the renderer options: a post-processing option of
  // the viewport never carries it.
  EXPECT_FALSE(kldx::TirselCore::affectsMaterialThumbnails(option(post.properties(), "exposure")));
}

}  // namespace
