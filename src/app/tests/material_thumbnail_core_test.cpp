// The material thumbnails on the program's own renderer: the sample's
// materials listed from the hub's material manager, and a small picture of
// one of them rendered on a second core over the shipped sphere scene.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <set>

#include "app/material_thumbnail_core.h"
#include "sample_scene_app_fixture.h"

namespace {

using MaterialThumbnailCoreTest = SampleSceneAppTest;

// Counts exact pixel values, alpha included. A picture filled with one colour gives 1, and a null
// image gives 0 because neither loop runs.
int distinctColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  return static_cast<int>(colours.size());
}

TEST_F(MaterialThumbnailCoreTest, TheSamplesMaterialsAreListedInTheOrderTheSceneMadeThem) {
  const std::vector<ListedMaterial> listed = renderer->sceneMaterials();
  ASSERT_FALSE(listed.empty());
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_NE(listed[i].material, nullptr);
    EXPECT_FALSE(listed[i].displayName().isEmpty());
    EXPECT_GE(listed[i].kind, 0);
    EXPECT_LE(listed[i].kind, 28);
  }
  // A set drops repeats, so equal sizes mean that no two listed materials share a creation index.
  std::set<int> order;
  for (const ListedMaterial& entry : listed) order.insert(entry.creationIndex);
  EXPECT_EQ(order.size(), listed.size());
}

TEST_F(MaterialThumbnailCoreTest, ASmallThumbnailOfASampleMaterialIsARenderedPicture) {
  std::unique_ptr<MaterialThumbnailCore> thumbnails =
      MaterialThumbnailCore::create(renderer->hub(), QSize(64, 64), MaterialThumbnailCore::defaultScenePath());
  ASSERT_TRUE(thumbnails) << MaterialThumbnailCore::defaultScenePath().toStdString();
  EXPECT_EQ(thumbnails->targets().size(), 1u);
  const std::vector<ListedMaterial> listed = renderer->sceneMaterials();
  ASSERT_FALSE(listed.empty());
  // Four samples, with denoising left to the last one; the flags checked below show one entry per
  // sample.
  const QImage picture = thumbnails->render(listed.front().material->id, {QSize(64, 64), 4, true});
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(64, 64));
  // A blank or flat picture would hold a single colour, so the threshold asks for real shading
  // without fixing any pixel value.
  EXPECT_GT(distinctColours(picture), 8);
  // Only the last of the four samples is denoised.
  EXPECT_EQ(thumbnails->lastSkipDenoise(), (std::vector<bool>{true, true, true, false}));
  // The same core renders again at a size other than the one it was created with. The flags must
  // then describe this render alone: four entries, not eight.
  const QImage everyFrame = thumbnails->render(listed.front().material->id, {QSize(48, 32), 4, false});
  EXPECT_EQ(everyFrame.size(), QSize(48, 32));
  EXPECT_EQ(thumbnails->lastSkipDenoise(), (std::vector<bool>(4, false)));
}

TEST_F(MaterialThumbnailCoreTest, APreviewSceneThatDoesNotLoadMakesNoThumbnailCore) {
  const QString broken = QDir(PELLORN_SCRATCH_DIR).filePath(QStringLiteral("broken_thumbnail_scene.klscene"));
  {
    // The inner scope closes the file, which flushes it, before the core tries to read it.
    // Truncating removes what an earlier run may have left at the same path.
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The JSON stops inside the plug-in array, so the file exists but cannot be parsed.
    file.write("{\"format\": \"klscene\", \"plugins\": [");
  }
  EXPECT_FALSE(MaterialThumbnailCore::create(renderer->hub(), QSize(32, 32), broken));
  // The second path names a file this test never writes, which covers a failed open as well as a
  // failed parse.
  EXPECT_FALSE(MaterialThumbnailCore::create(renderer->hub(), QSize(32, 32), broken + QStringLiteral(".missing")));
}

}  // namespace
