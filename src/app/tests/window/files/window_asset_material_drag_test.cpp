// A material dragged from the asset library onto the window on a private X
// display, by the drag events the window system sends: the material is
// loaded as the drag enters, previewed on the grey ground under the cursor,
// taken back when the drag leaves, and kept as one undo step when it is
// dropped; a second drag of it takes it from the imported materials. A decal
// material makes a decal of that material instead. The window is
// photographed for a person to look at.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTest>

#include <cstdlib>
#include <functional>

#include "asset_import_fakes.h"
#include "gui/widgets/render/viewport_widget.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

// A grey ground filling the view from above.
constexpr const char* kAssetDragGround = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 6, 0]}, "fov": 1.0}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "GeomStaticMesh", "name": "plane", "params": {"vertices": {"vectors": [[-20, 0, -20], [20, 0, -20], [20, 0, 20], [-20, 0, 20]]}, "faces": {"ints": [0, 2, 1, 0, 3, 2]}}},
{"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "plane"}, "material": {"plugin": "grey"}}}
]}
)";

// The asset browser's drag data for the one package `id`.
QString assetDragText(const char* id) {
  return QStringLiteral(R"({"id":"%1","type":"ambrel-asset","packages":[{"id":"%1"}]})").arg(QLatin1String(id));
}

// The share of pixels clearly greener than they are red.
double greenShare(const QImage& image) {
  if (image.isNull()) return 0.0;
  int green = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      green += c.green() > c.red() + 60;
    }
  return static_cast<double>(green) / (image.width() * image.height());
}

class WindowAssetMaterialDragTest : public WindowAppTest {
 protected:
  WindowAssetMaterialDragTest() { keepsApplication = true; }
  void SetUp() override {
    WindowAppTest::SetUp();
    if (HasFatalFailure()) return;
    const QString path = QDir(PELLORN_SCRATCH_DIR).filePath(QStringLiteral("window_asset_material_drag.klscene"));
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(kAssetDragGround);
    }
    chooseFile(path);
    trigger("File", "Open Scene...");
    // The file dialog took the focus, which pauses rendering until the
    // window has it back: it gets it back as from a window manager (this
    // display has none), and the drags start once rendering resumed.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return QApplication::activeWindow() == window && app->currentPauseFlags() == 0; }, 10000))
        << "pause flags " << app->currentPauseFlags();
    // The preview picks the object under the cursor in the core's scene:
    // the ground is drawn first.
    ASSERT_TRUE(waitForView([](const QImage& frame) {
      if (frame.isNull()) return false;
      const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
      return middle.green() > 40 && std::abs(middle.red() - middle.green()) < 30;
    }));
    addMaterial("moss", false);
    app->assetImports().setClient(&client);
  }
  void TearDown() override {
    if (app) app->assetImports().setClient(nullptr);
    WindowAppTest::TearDown();
  }
  // A green material package of the library.
  void addMaterial(const char* id, bool decal) {
    client.add(QString::fromLatin1(id), AmbrelMaterial, 1);
    AmbrelPackageImport& package = client.packages[QString::fromLatin1(id)];
    package.isDecal = decal;
    package.sceneXml = KUtils::CharString(
        R"(<klmat version="0"><Asset url="Moss"><plugin><keloplugin name="MtlSingleBRDF" type="material" version="2"><parameters>)"
        R"(<parameter name="brdf" type="plugin"><value>Moss_brdf</value></parameter></parameters></keloplugin></plugin></Asset>)"
        R"(<Asset url="Moss_brdf"><plugin><keloplugin name="BRDFDiffuse" type="BRDF" version="2"><parameters>)"
        R"(<parameter name="color" type="color"><value><r>0.1</r><g>0.6</g><b>0.1</b></value></parameter>)"
        R"(</parameters></keloplugin></plugin></Asset></klmat>)");
  }
  QPoint viewportMiddle() const {
    const auto* viewport = window->findChild<TirselViewportWidget*>();
    return viewport ? viewport->mapTo(window, viewport->rect().center()) : QPoint();
  }
  bool waitForView(const std::function<bool(const QImage&)>& seen, int ms = 30000) {
    const QDeadlineTimer deadline(ms);
    while (!seen(window->viewport()->frame()) && !deadline.hasExpired()) runFor(50);
    return seen(window->viewport()->frame());
  }
  static bool mostlyGreen(const QImage& frame) { return greenShare(frame) > 0.5; }
  static bool notGreen(const QImage& frame) { return !frame.isNull() && greenShare(frame) < 0.01; }
  // Drags the package `id` in beside the middle of the viewport; whether
  // the window took it.
  bool enterWith(const char* id) {
    data.setText(assetDragText(id));
    QDragEnterEvent enter(viewportMiddle() - QPoint(20, 0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    return enter.isAccepted();
  }
  // The cursor rests over the middle of the ground, as a user's would,
  // until the view shows `seen` (the pick answers with a frame, which a
  // sanitized build draws slowly).
  bool hoverUntil(const std::function<bool(const QImage&)>& seen) {
    const QDeadlineTimer deadline(60000);
    do {
      QDragMoveEvent move(viewportMiddle(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(window, &move);
      runFor(100);
    } while (!seen(window->viewport()->frame()) && !deadline.hasExpired());
    return seen(window->viewport()->frame());
  }
  bool dropHere() {
    QDropEvent drop(viewportMiddle(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return drop.isAccepted();
  }
  void photograph(const char* name) {
    ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
    EXPECT_TRUE(window->grab().save(QDir(PELLORN_SHOTS_DIR).filePath(QString::fromLatin1(name))));
  }

  FakeAssetClient client;
  QMimeData data;
};

TEST_F(WindowAssetMaterialDragTest, TheMaterialIsPreviewedUnderTheCursorAndKeptWhereItIsDropped) {
  ASSERT_TRUE(enterWith("moss"));
  // The drag's start imported the material, once.
  ASSERT_EQ(client.imports.size(), 1u);
  EXPECT_EQ(app->assetImports().ambrelMaterials().count("moss"), 1u);
  ASSERT_TRUE(hoverUntil(mostlyGreen)) << greenShare(window->viewport()->frame());
  photograph("asset_material_drag_preview.png");
  // Leaving the viewport takes the preview back.
  QDragLeaveEvent leave;
  QApplication::sendEvent(window, &leave);
  EXPECT_TRUE(waitForView(notGreen)) << greenShare(window->viewport()->frame());

  // Dragged again, the imported material serves without a second import.
  ASSERT_TRUE(enterWith("moss"));
  EXPECT_EQ(client.imports.size(), 1u);
  ASSERT_TRUE(hoverUntil(mostlyGreen)) << greenShare(window->viewport()->frame());
  ASSERT_TRUE(dropHere());
  EXPECT_TRUE(waitForView(mostlyGreen)) << greenShare(window->viewport()->frame());
  photograph("asset_material_drag_dropped.png");
  // The drop imported nothing more, and one undo step takes it back.
  EXPECT_EQ(client.imports.size(), 1u);
  undoFromEditMenu();
  EXPECT_TRUE(waitForView(notGreen)) << greenShare(window->viewport()->frame());
}

// A decal material dragged in makes a decal of it, which the placement
// puts on the ground under the cursor; the ground keeps its own material.
TEST_F(WindowAssetMaterialDragTest, ADecalMaterialMakesADecalUnderTheCursor) {
  addMaterial("stain", true);
  const size_t objects = everyObject(app->editing()->objects()).size();
  ASSERT_TRUE(enterWith("stain"));
  EXPECT_EQ(everyObject(app->editing()->objects()).size(), objects + 1);
  const auto patch = [](const QImage& frame) {
    const double share = greenShare(frame);
    if (share <= 0.0 || share > 0.05) return false;
    const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    return middle.green() > middle.red() + 60;
  };
  const bool placed = hoverUntil(patch);
  photograph("asset_material_drag_decal.png");
  ASSERT_TRUE(placed) << greenShare(window->viewport()->frame());
  ASSERT_TRUE(dropHere());
  EXPECT_TRUE(waitForView(patch)) << greenShare(window->viewport()->frame());
  EXPECT_EQ(client.imports.size(), 1u);
  EXPECT_EQ(everyObject(app->editing()->objects()).size(), objects + 1);
}

}  // namespace
