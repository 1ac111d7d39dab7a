// An OBJ with a material and a texture beside it, imported with "Convert
// and Import" from File > Import... into a scene whose camera looks down on
// the origin and that no light shines on: the cache goes to the program's
// cache folder, nothing is written beside the source, and the mesh draws
// with the texture its material glows with, found beside the source; a
// second import takes the cache without converting, and a source edited
// since is converted again.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>

#include <functional>

#include "app/imports/file_kinds.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/dialogs/mesh_conversion_dialog.h"
#include "gui/dialogs/scene_import_dialog.h"
#include "gui/widgets/windows/work_in_progress_popup.h"
#include "window/controls/window_shown_picture.h"

namespace {

constexpr char kCameraOverOriginScene[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 4]}, "fov": 0.8}}]})";

// A floor of the OBJ's own Y-up convention, far wider than the view, whose
// material glows white through a texture of another file.
constexpr char kFloorObj[] =
    "mtllib floor.mtl\nv -50 0 -50\nv 50 0 -50\nv 50 0 50\nv -50 0 50\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "usemtl glowing\nf 1/1 4/4 3/3 2/2\n";
constexpr char kFloorMtl[] = "newmtl glowing\nKd 0 0 0\nKe 1 1 1\nmap_Ke glow.png\n";

// The program's cache folder in a folder of the test's own: the tests'
// own test mode of the standard folders is left while it stands, so the
// folder is found as the program finds it from the user's XDG_CACHE_HOME.
class OwnCacheHome {
 public:
  explicit OwnCacheHome(const QString& folder) : cacheHome("XDG_CACHE_HOME", folder) {
    QStandardPaths::setTestModeEnabled(false);
  }
  ~OwnCacheHome() { QStandardPaths::setTestModeEnabled(true); }
  OwnCacheHome(const OwnCacheHome&) = delete;
  OwnCacheHome& operator=(const OwnCacheHome&) = delete;

 private:
  const EnvironmentOverride cacheHome;
};

class WindowMeshCacheTest : public WindowShownPictureTest {
 protected:
  void SetUp() override {
    WindowShownPictureTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(source.path()));
    const auto write = [this](const char* name, const char* text) {
      QFile file(source.filePath(QString::fromLatin1(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(text);
    };
    write("floor.obj", kFloorObj);
    write("floor.mtl", kFloorMtl);
    QImage glow(8, 8, QImage::Format_RGB32);
    glow.fill(QColor(20, 40, 230));
    ASSERT_TRUE(glow.save(source.filePath(QStringLiteral("glow.png"))));
  }

  // File > Import... of `path`, the conversion offer answered with
  // "Convert and Import" when it comes, then the import question with
  // Import; whether the offer came.
  bool importFloor(const QString& path) {
    bool offered = false;
    const std::function<void(QWidget&)> answerImport = [&offered, &answerImport](QWidget& shown) {
      if (qobject_cast<WorkInProgressPopup*>(&shown)) return answerNextModal(answerImport);
      if (auto* conversion = qobject_cast<TirselParseToKLmeshDialog*>(&shown)) {
        offered = true;
        answerNextModal(answerImport);
        for (QPushButton* button : conversion->findChildren<QPushButton*>())
          if (button->text() == "Convert and Import") return clickOn(*button);
        FAIL() << "no Convert button";
      }
      auto* import = qobject_cast<TirselImportKLsceneDialog*>(&shown);
      ASSERT_TRUE(import) << shown.metaObject()->className();
      for (QPushButton* button : import->findChildren<QPushButton*>())
        if (button->text() == "Import") return clickOn(*button);
      FAIL() << "no Import button";
    };
    chooseFile(path, [&answerImport] { answerNextModal(answerImport); });
    const int before = floorsListed();
    trigger("File", "Import...");
    const QDeadlineTimer listed(20000);
    while (floorsListed() == before && !listed.hasExpired()) runFor(50);
    EXPECT_EQ(floorsListed(), before + 1);
    return offered;
  }
  // The outliner rows named after the source, as the cache is.
  int floorsListed() const {
    return static_cast<int>(
        window->sceneOutliner()->tree().findItems(QStringLiteral("floor"), Qt::MatchExactly | Qt::MatchRecursive).size());
  }

  QTemporaryDir scratchCache;
  const OwnCacheHome cacheHome{scratchCache.path()};
  QDir source{scratch.filePath(QStringLiteral("model"))};
};

TEST_F(WindowMeshCacheTest, ConvertedMeshCacheLiesInTheProgramsCacheAndDrawsWithItsSourcesMaterial) {
  openSceneText(kCameraOverOriginScene);
  runFor(300);
  const QString obj = source.filePath(QStringLiteral("floor.obj"));
  EXPECT_TRUE(importFloor(obj));

  // The cache lies under the user's cache folder, and beside the source
  // lies only what was there.
  const QString cache = meshCacheCompanion(obj);
  EXPECT_TRUE(cache.startsWith(scratchCache.path() + QLatin1Char('/'))) << cache.toStdString();
  EXPECT_GT(QFileInfo(cache).size(), 0) << cache.toStdString();
  EXPECT_EQ(source.entryList(QDir::Files, QDir::Name),
            (QStringList{QStringLiteral("floor.mtl"), QStringLiteral("floor.obj"), QStringLiteral("glow.png")}));

  // The floor, flipped to lie in the Z-up scene, fills the view with the
  // texture's blue: the default material would leave it black, the
  // material without its texture white.
  const auto glowing = [](const ShownColour& c) {
    return c.level[2] > 120 && c.level[2] > 3 * c.level[0] && c.level[2] > 2 * c.level[1];
  };
  const ShownColour seen = waitForColour(glowing);
  EXPECT_TRUE(glowing(seen)) << seen.level[0] << ", " << seen.level[1] << ", " << seen.level[2];

  // Current: the second import takes the cache as it is.
  const QDateTime made = QFileInfo(cache).lastModified();
  EXPECT_FALSE(importFloor(obj));
  EXPECT_EQ(QFileInfo(cache).lastModified(), made);

  // A source edited after its cache was made (the cache now older than it)
  // is converted again, into a cache newer than it.
  {
    QFile older(cache);
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    ASSERT_TRUE(older.setFileTime(QFileInfo(obj).lastModified().addSecs(-60), QFileDevice::FileModificationTime));
  }
  EXPECT_TRUE(importFloor(obj));
  EXPECT_GE(QFileInfo(cache).lastModified(), QFileInfo(obj).lastModified());
  EXPECT_EQ(source.entryList(QDir::Files).size(), 3);
}

}  // namespace
