// Qt drag events of files from outside, as a window's drop target gets
// them, through the import routing.

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

#include <string>
#include <vector>

#include "app/drag_drop.h"
#include "app/scene_import.h"
#include "app_fixture.h"
#include "import_host_fakes.h"

namespace {

// The caller owns the returned data. Paths that start with "http" become web addresses, the rest
// local file URLs, so one list can mix both.
QMimeData* filesDragged(const QStringList& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& path : paths) urls.push_back(path.startsWith("http") ? QUrl(path) : QUrl::fromLocalFile(path));
  data->setUrls(urls);
  return data;
}

// On the fixture's GUI application: drag events need its pointing device.
class FileDropTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    host.behaviour = 3;  // appended where it is dropped
  }

  // Enters with the files; true when the drag was accepted.
  bool enter(FileDropHandling& target, const QStringList& paths) {
    // The event only points to the mime data, so the fixture holds on to it until the next enter
    // or drop replaces it.
    data.reset(filesDragged(paths));
    QDragEnterEvent event({10, 10}, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // Starts the event as refused, so a true result can only come from dragEnter accepting it.
    event.ignore();
    target.dragEnter(event);
    return event.isAccepted();
  }
  void drop(FileDropHandling& target, const QStringList& paths, Qt::KeyboardModifiers modifiers) {
    data.reset(filesDragged(paths));
    // No button is held, as it has been let go by the time of a drop. The modifiers travel in the
    // event, so no real key state is needed.
    QDropEvent event({10, 10}, Qt::CopyAction, data.get(), Qt::NoButton, modifiers);
    target.drop(event);
  }

  // Declared before `imports`, which is built from it: members are initialised in the order of
  // their declaration.
  RecordingImportHost host;
  FileImport imports{host, false};
  std::unique_ptr<QMimeData> data;
};

TEST_F(FileDropTest, ASceneDraggedOntoTheMainWindowIsPreviewedThenAppendedWhereItIsDropped) {
  FileDropHandling window(imports, FileDropHandling::Surface::MainWindow);
  EXPECT_TRUE(enter(window, {"/s/room.klscene"}));
  EXPECT_TRUE(imports.placementDragActive());
  drop(window, {"/s/room.klscene"}, Qt::NoModifier);
  EXPECT_FALSE(imports.placementDragActive());
  // The list is compared in order: the drag flags must be off again before the scene is appended.
  EXPECT_EQ(host.calls,
            (Calls{"focus", "leave tool", "drag flags on aligned", "drag flags off aligned", "append /s/room.klscene"}));
}

TEST_F(FileDropTest, LeavingEndsThePreviewWithoutImporting) {
  FileDropHandling window(imports, FileDropHandling::Surface::MainWindow);
  EXPECT_TRUE(enter(window, {"/s/room.klscene"}));
  window.dragLeave();
  EXPECT_EQ(host.calls, (Calls{"focus", "leave tool", "drag flags on aligned", "drag flags off aligned"}));
}

TEST_F(FileDropTest, TheDropsCtrlLoadsAConfigurationOntoTheCurrentScene) {
  FileDropHandling window(imports, FileDropHandling::Surface::MainWindow);
  // The keypad modifier is added to show that Ctrl counts even when it is not the only modifier
  // set. Neither drop has an enter before it, so a drop must work without a preview.
  drop(window, {"/s/look.pellorn"}, Qt::ControlModifier | Qt::KeypadModifier);
  drop(window, {"/s/look.pellorn"}, Qt::NoModifier);
  // Both drops are in one list. Each first asks about a suite; then Ctrl gives "load config", and
  // no modifier gives "load scene" for the same file.
  EXPECT_EQ(host.calls, (Calls{"suite? /s/look.pellorn", "load config /s/look.pellorn", "suite? /s/look.pellorn",
                               "load scene /s/look.pellorn"}));
}

TEST_F(FileDropTest, TheHomeWindowTakesOneFileAndNoImages) {
  FileDropHandling home(imports, FileDropHandling::Surface::HomeWindow);
  FileDropHandling window(imports, FileDropHandling::Surface::MainWindow);
  EXPECT_FALSE(enter(home, {"/i/sky.jpg"}));
  EXPECT_TRUE(enter(window, {"/i/sky.jpg"}));
  // Either file might do alone; it is the count that makes the home window refuse. The folder
  // below is accepted as a single item.
  EXPECT_FALSE(enter(home, {"/s/a.klscene", "/s/b.klscene"}));
  EXPECT_TRUE(enter(home, {"/tests"}));
  // Only local files are taken.
  EXPECT_FALSE(enter(window, {"https://example.com/a.klscene"}));
  // One local file among the URLs is enough for the drag to be accepted, even when a web address
  // comes first.
  EXPECT_TRUE(enter(window, {"https://example.com/a.klscene", "/i/sky.jpg"}));
  // Both windows share one host, so whatever the enters above recorded is removed and the list
  // checked below holds the two drops alone.
  host.calls.clear();
  drop(window, {"/i/sky.jpg"}, Qt::NoModifier);
  drop(home, {"/tests"}, Qt::NoModifier);
  EXPECT_EQ(host.calls, (Calls{"environment /i/sky.jpg", "test folder /tests"}));
}

}  // namespace
