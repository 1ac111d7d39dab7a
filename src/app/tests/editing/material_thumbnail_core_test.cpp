// The material thumbnails on the program's own renderer: the sample's
// materials listed from the hub's material manager, and a small picture of
// one of them rendered on a second core over the shipped sphere scene.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <set>

#include "app/editing/materials/material_thumbnail_core.h"
#include "kldx/options/option_values.h"
#include "props/kldx_property.h"
#include "sample_scene_app_fixture.h"

namespace {

using MaterialThumbnailCoreTest = SampleSceneAppTest;

// Tells a shaded picture from a flat fill, which would give 1. A null image has no pixels and
// gives 0.
int distinctColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  return static_cast<int>(colours.size());
}

TEST_F(MaterialThumbnailCoreTest, TheSamplesMaterialsAreListedInTheOrderTheSceneMadeThem) {
  const std::vector<ListedMaterial> listed = renderer->sceneMaterials();
  // Without this an empty list would pass, as the loop below would check nothing.
  ASSERT_FALSE(listed.empty());
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_NE(listed[i].material, nullptr);
    EXPECT_FALSE(listed[i].displayName().isEmpty());
    EXPECT_GE(listed[i].kind, 0);
    EXPECT_LE(listed[i].kind, 28);
  }
  std::set<int> order;
  for (const ListedMaterial& entry : listed) order.insert(entry.creationIndex);
  // The set drops repeats, so equal sizes mean that no two materials share a creation index.
  EXPECT_EQ(order.size(), listed.size());
}

TEST_F(MaterialThumbnailCoreTest, ASmallThumbnailOfASampleMaterialIsARenderedPicture) {
  // The core is created from the renderer's own hub, which is why the id of a material listed by
  // the renderer can be handed to render() below.
  std::unique_ptr<MaterialThumbnailCore> thumbnails =
      MaterialThumbnailCore::create(renderer->hub(), QSize(64, 64), MaterialThumbnailCore::defaultScenePath());
  ASSERT_TRUE(thumbnails) << MaterialThumbnailCore::defaultScenePath().toStdString();
  EXPECT_EQ(thumbnails->targets().size(), 1u);
  const std::vector<ListedMaterial> listed = renderer->sceneMaterials();
  ASSERT_FALSE(listed.empty());
  const QImage picture = thumbnails->render(listed.front().material->id, {QSize(64, 64), 4, true});
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(64, 64));
  EXPECT_GT(distinctColours(picture), 8);
  // Only the last of the four samples is denoised.
  EXPECT_EQ(thumbnails->lastSkipDenoise(), (std::vector<bool>{true, true, true, false}));
  // The size goes with each request: the core made for 64 by 64 also renders 48 by 32. With the
  // last field false, all four samples are denoised.
  const QImage everyFrame = thumbnails->render(listed.front().material->id, {QSize(48, 32), 4, false});
  EXPECT_EQ(everyFrame.size(), QSize(48, 32));
  EXPECT_EQ(thumbnails->lastSkipDenoise(), (std::vector<bool>(4, false)));
}

// The shipped sphere scene with a second, smaller target beside the sphere
// and a second camera, written as `name` into the scratch folder; with
// `companion` the options file beside it.
QString twoTargetScene(const char* name, const char* companion) {
  QFile sphere(MaterialThumbnailCore::defaultScenePath());
  // A file that cannot be opened gives an empty path, which the callers pass straight on to
  // load().
  if (!sphere.open(QIODevice::ReadOnly)) return {};
  QByteArray text = sphere.readAll();
  // The new entries go in front of the last closing bracket of the text, so the shipped scene's
  // node list has to be the last array in the file.
  const qsizetype end = text.lastIndexOf(']');
  // The leading comma continues the list, which therefore must already hold an entry. The pebble
  // is scaled to 0.35 and moved by (0.7, 0.6, 0.5), beside the sphere. The camera sits at x = -3.2
  // and is turned a quarter, so its view differs from the shipped one.
  text.insert(end, QByteArrayLiteral(
                       ",\n{\"type\": \"Node\", \"name\": \"Pebble\", \"params\": {\"geometry\": {\"plugin\": "
                       "\"sphere_mesh\"}, \"material\": {\"plugin\": \"preview\"}, \"user_attributes\": "
                       "\"__thumbnail_target=2;\", \"transform\": {\"transform\": [0.35, 0, 0, 0, 0.35, 0, 0, 0, "
                       "0.35, 0.7, 0.6, 0.5]}}},\n"
                       "{\"type\": \"RenderView\", \"name\": \"side\", \"params\": {\"transform\": "
                       "{\"transform\": [0, 0, 1, 0, 1, 0, -1, 0, 0, -3.2, 0, 0]}, \"fov\": 0.75}}\n"));
  const QDir scratch(QString(PELLORN_SCRATCH_DIR));
  const QString path = scratch.filePath(QString::fromLatin1(name) + QStringLiteral(".klscene"));
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
  // QFile buffers its writes and closes in its destructor, so the whole text is on disk once the
  // function returns and the caller loads the path.
  out.write(text);
  const QString options = scratch.filePath(QString::fromLatin1(name) + QStringLiteral(".pellorn"));
  // Removed even when no companion is wanted: one left by an earlier run under the same name would
  // otherwise lie beside the new scene.
  QFile::remove(options);
  if (companion != nullptr) {
    QFile file(options);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(companion);
  }
  return path;
}

// An unknown key throws with its name as the message, which fails the test at that point instead
// of dereferencing null. The reference leads into the live options, so setValue() on it changes
// what the core renders.
kldx::Property& previewOption(const ThumbnailPreviewScene& preview, const char* key) {
  kldx::Property* found = preview.rendererOptions->find(key);
  if (found == nullptr) throw std::runtime_error(key);
  return *found;
}

TEST_F(MaterialThumbnailCoreTest, ThePreviewSceneOffersItsTargetsCamerasAndLightsWithItsCompanionOptions) {
  std::unique_ptr<MaterialThumbnailCore> thumbnails =
      MaterialThumbnailCore::create(renderer->hub(), QSize(32, 32), MaterialThumbnailCore::defaultScenePath());
  ASSERT_TRUE(thumbnails);
  ThumbnailPreviewScene preview = thumbnails->preview();
  // Asserted because the next line indexes the first mesh.
  ASSERT_EQ(preview.meshes.size(), 1u);
  EXPECT_EQ(preview.meshes[0].name, QStringLiteral("Sphere"));
  ASSERT_FALSE(preview.cameras.empty());
  ASSERT_NE(preview.rendererOptions, nullptr);
  ASSERT_NE(preview.postProcessOptions, nullptr);
  QStringList lights;
  for (const ThumbnailPreviewLight& light : preview.lights) {
    EXPECT_NE(light.record, nullptr);
    lights << light.light.name;
  }
  EXPECT_TRUE(lights.contains(QStringLiteral("key_light"))) << lights.join(u',').toStdString();
  // The shipped companion file's environment.
  EXPECT_EQ(previewOption(preview, "env_use_texture").value().asInt(), 0);
  EXPECT_FLOAT_EQ(previewOption(preview, "env_intensity").value().asFloat(), 0.5f);

  // A scene of its own: options back at their defaults, then its file's.
  previewOption(preview, "env_intensity").setValue(kldx::floatValue(4.0f));
  // Each intensity shows where it came from: 0.5 is the shipped companion's, 4.0 the edit made
  // just before, and 2.5 this scene's own file.
  const QString own = twoTargetScene("thumbnail_two_targets", R"({"version": 12, "options": {"env_intensity": 2.5}})");
  ASSERT_TRUE(thumbnails->load(own));
  // Fetched again, since the earlier preview describes the scene that load() has replaced.
  preview = thumbnails->preview();
  EXPECT_FLOAT_EQ(previewOption(preview, "env_intensity").value().asFloat(), 2.5f);
  // The new companion does not mention this option, so it must be at its default and not keep what
  // the shipped file set.
  EXPECT_EQ(previewOption(preview, "env_use_texture").value().asInt(),
            previewOption(preview, "env_use_texture").desc().defaultValue.asInt());
  ASSERT_EQ(preview.meshes.size(), 2u);
  EXPECT_EQ(preview.meshes[1].name, QStringLiteral("Pebble"));
  QStringList cameras;
  for (const ThumbnailPreviewChoice& camera : preview.cameras) cameras << camera.name;
  EXPECT_EQ(preview.cameras.size(), 2u) << cameras.join(u',').toStdString();
  // Without a companion file neither the last file's options nor the
  // edits stay.
  previewOption(preview, "env_intensity").setValue(kldx::floatValue(4.0f));
  // A second name gives this scene a path of its own, with no companion file beside it.
  const QString bare = twoTargetScene("thumbnail_two_targets_bare", nullptr);
  ASSERT_TRUE(thumbnails->load(bare));
  // The temporary preview lives until the end of this statement, and the float is a copy that
  // outlasts it.
  const float intensity = previewOption(thumbnails->preview(), "env_intensity").value().asFloat();
  EXPECT_NE(intensity, 2.5f);
  EXPECT_NE(intensity, 4.0f);
}

TEST_F(MaterialThumbnailCoreTest, AnotherPreviewMeshCameraOrEnvironmentGivesAnotherPicture) {
  std::unique_ptr<MaterialThumbnailCore> thumbnails = MaterialThumbnailCore::create(renderer->hub(), QSize(48, 48));
  ASSERT_TRUE(thumbnails);
  ASSERT_TRUE(thumbnails->load(twoTargetScene("thumbnail_choices", nullptr)));
  // Kept for the rest of the test, which is possible because no other scene is loaded after this
  // point.
  const ThumbnailPreviewScene preview = thumbnails->preview();
  ASSERT_EQ(preview.meshes.size(), 2u);
  ASSERT_EQ(preview.cameras.size(), 2u);
  const std::vector<ListedMaterial> listed = renderer->sceneMaterials();
  ASSERT_FALSE(listed.empty());
  // Material, size and sample count stay the same for every picture, so a difference can come only
  // from the preview settings changed in between.
  const auto picture = [&] { return thumbnails->render(listed.front().material->id, {QSize(48, 48), 4, true}); };
  // The scene's own camera comes first, the added view second.
  const int32_t own = preview.cameras[0].node;
  thumbnails->setPreviewCamera(own);
  const QImage sphere = picture();
  ASSERT_FALSE(sphere.isNull());
  EXPECT_GT(distinctColours(sphere), 8);
  // Rendering twice with the same settings must give identical pixels. The comparisons below rest
  // on this, as noise alone would otherwise make any two pictures differ.
  EXPECT_EQ(picture(), sphere);

  thumbnails->showPreviewMesh(preview.meshes[1].node);
  const QImage pebble = picture();
  ASSERT_FALSE(pebble.isNull());
  EXPECT_NE(pebble, sphere);
  thumbnails->showPreviewMesh(preview.meshes[0].node);
  // Going back to the sphere must match the first picture exactly, so nothing of the pebble may
  // remain in view.
  EXPECT_EQ(picture(), sphere);

  thumbnails->setPreviewCamera(preview.cameras[1].node);
  EXPECT_NE(picture(), sphere);
  thumbnails->setPreviewCamera(own);
  EXPECT_EQ(picture(), sphere);

  // This change comes last because it is not put back, and every earlier comparison needs the
  // original environment. The preview is const, but the options behind its pointer can still be
  // set.
  previewOption(preview, "env_intensity").setValue(kldx::floatValue(4.0f));
  EXPECT_NE(picture(), sphere);
}

TEST_F(MaterialThumbnailCoreTest, APreviewSceneThatDoesNotLoadMakesNoThumbnailCore) {
  const QString broken = QDir(PELLORN_SCRATCH_DIR).filePath(QStringLiteral("broken_thumbnail_scene.klscene"));
  {
    // The file is scoped to this block, so it is closed and fully written before create() reads
    // it.
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text breaks off inside an open array, so it is not valid JSON.
    file.write("{\"format\": \"klscene\", \"plugins\": [");
  }
  EXPECT_FALSE(MaterialThumbnailCore::create(renderer->hub(), QSize(32, 32), broken));
  // The added suffix names a file that was never written, so a missing scene gives a null core
  // just as a malformed one does.
  EXPECT_FALSE(MaterialThumbnailCore::create(renderer->hub(), QSize(32, 32), broken + QStringLiteral(".missing")));
}

}  // namespace
