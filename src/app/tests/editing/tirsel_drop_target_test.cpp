// What the window's drop target takes of Qt drag events (files from
// outside, the material browser's drag, other texts) with the effects it
// answers, through the import routing and a recording host.

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

#include <string>
#include <vector>

#include "app/imports/scene_import.h"
#include "app/imports/tirsel_drop_target.h"
#include "app_fixture.h"
#include "import_host_fakes.h"

namespace {

QMimeData* filesDragged(const QStringList& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& path : paths) urls.push_back(path.startsWith("http") ? QUrl(path) : QUrl::fromLocalFile(path));
  data->setUrls(urls);
  return data;
}

QMimeData* textDragged(const QString& text) {
  auto* data = new QMimeData;
  data->setText(text);
  return data;
}

// The application's side of material drags and drag ends.
struct RecordingDropHost final : DropTargetHost {
  kldx::Material* draggedBrowserMaterial() override { return current; }
  void beginMaterialAssignDrag(kldx::Material* material) override {
    calls.push_back(material == current ? "assign drag" : "assign drag of another");
  }
  bool beginAmbrelMaterialDrag(const AmbrelImportUserParameters&) override {
    calls.push_back("asset material drag");
    return true;
  }
  void endDrag(bool apply) override { calls.push_back(apply ? "end applied" : "end discarded"); }
  kldx::Material* current = nullptr;
  Calls calls;
};

// On the fixture's GUI application: drag events need its pointing device.
class TirselDropTargetTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    host.behaviour = 3;  // appended where it is dropped
  }

  // Enters with the data; the action answered, Qt::IgnoreAction when the
  // drag was refused.
  Qt::DropAction enter(TirselDropTarget& target, QMimeData* dragged, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    data.reset(dragged);
    QDragEnterEvent event({10, 10}, Qt::CopyAction | Qt::LinkAction, data.get(), Qt::LeftButton, keys);
    event.ignore();
    target.dragEnter(event);
    return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
  }
  bool enter(TirselDropTarget& target, const QStringList& paths) {
    return enter(target, filesDragged(paths)) != Qt::IgnoreAction;
  }
  Qt::DropAction move(TirselDropTarget& target, QPoint at, Qt::KeyboardModifiers keys) {
    QDragMoveEvent event(at, Qt::CopyAction | Qt::LinkAction, data.get(), Qt::LeftButton, keys);
    event.ignore();
    target.dragMove(event);
    return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
  }
  bool drop(TirselDropTarget& target, QMimeData* dragged, Qt::KeyboardModifiers modifiers) {
    data.reset(dragged);
    QDropEvent event({10, 10}, Qt::CopyAction | Qt::LinkAction, data.get(), Qt::NoButton, modifiers);
    event.ignore();
    target.drop(event);
    return event.isAccepted();
  }
  void drop(TirselDropTarget& target, const QStringList& paths, Qt::KeyboardModifiers modifiers) {
    drop(target, filesDragged(paths), modifiers);
  }

  RecordingImportHost host;
  FileImport imports{host, false};
  std::unique_ptr<QMimeData> data;
};

TEST_F(TirselDropTargetTest, ASceneDraggedOntoTheMainWindowIsPreviewedThenAppendedWhereItIsDropped) {
  TirselDropTarget window(imports, TirselDropTarget::Surface::MainWindow);
  EXPECT_TRUE(enter(window, {"/s/room.klscene"}));
  EXPECT_TRUE(imports.placementDragActive());
  drop(window, {"/s/room.klscene"}, Qt::NoModifier);
  EXPECT_FALSE(imports.placementDragActive());
  EXPECT_EQ(host.calls,
            (Calls{"focus", "leave tool", "drag flags on aligned", "drag flags off aligned", "append /s/room.klscene"}));
}

TEST_F(TirselDropTargetTest, LeavingEndsThePreviewWithoutImporting) {
  TirselDropTarget window(imports, TirselDropTarget::Surface::MainWindow);
  EXPECT_TRUE(enter(window, {"/s/room.klscene"}));
  window.dragLeave();
  EXPECT_EQ(host.calls, (Calls{"focus", "leave tool", "drag flags on aligned", "drag flags off aligned"}));
}

TEST_F(TirselDropTargetTest, TheDropsCtrlLoadsAConfigurationOntoTheCurrentScene) {
  TirselDropTarget window(imports, TirselDropTarget::Surface::MainWindow);
  for (Qt::KeyboardModifiers keys : {Qt::ControlModifier | Qt::KeypadModifier, Qt::KeyboardModifiers()}) {
    EXPECT_TRUE(enter(window, {"/s/look.pellorn"}));
    drop(window, {"/s/look.pellorn"}, keys);
  }
  // Each drag previews the placement from its entry to its drop.
  const Calls preview{"focus", "leave tool", "drag flags on aligned", "drag flags off aligned"};
  Calls expected = preview;
  expected.insert(expected.end(), {"suite? /s/look.pellorn", "load config /s/look.pellorn"});
  expected.insert(expected.end(), preview.begin(), preview.end());
  expected.insert(expected.end(), {"suite? /s/look.pellorn", "load scene /s/look.pellorn"});
  EXPECT_EQ(host.calls, expected);
}

TEST_F(TirselDropTargetTest, TheHomeWindowTakesOneFileAndNoImages) {
  TirselDropTarget home(imports, TirselDropTarget::Surface::HomeWindow);
  TirselDropTarget window(imports, TirselDropTarget::Surface::MainWindow);
  EXPECT_FALSE(enter(home, {"/i/sky.jpg"}));
  EXPECT_TRUE(enter(window, {"/i/sky.jpg"}));
  EXPECT_FALSE(enter(home, {"/s/a.klscene", "/s/b.klscene"}));
  EXPECT_TRUE(enter(home, {"/tests"}));
  // Only local files are taken.
  EXPECT_FALSE(enter(window, {"https://example.com/a.klscene"}));
  EXPECT_TRUE(enter(window, {"https://example.com/a.klscene", "/i/sky.jpg"}));
  host.calls.clear();
  drop(window, {"/i/sky.jpg"}, Qt::NoModifier);
  EXPECT_TRUE(enter(home, {"/tests"}));
  drop(home, {"/tests"}, Qt::NoModifier);
  EXPECT_EQ(host.calls, (Calls{"environment /i/sky.jpg", "run folder?", "test folder /tests"}));
}

// The interchange formats the importer reads are taken with the placement
// preview and opened or appended as the drop behaviour says; an OBJ is
// first offered for conversion to a mesh cache.
TEST_F(TirselDropTargetTest, InterchangeMeshesAreTakenAndAppended) {
  TirselDropTarget window(imports, TirselDropTarget::Surface::MainWindow);
  for (const auto& [path, call] : {std::pair{"/m/car.gltf", "append "}, std::pair{"/m/car.GLB", "append "},
                                   std::pair{"/m/chair.fbx", "append "}, std::pair{"/m/lamp.obj", "convert? "}}) {
    SCOPED_TRACE(path);
    host.calls.clear();
    EXPECT_EQ(enter(window, filesDragged({path})), Qt::CopyAction);
    EXPECT_TRUE(imports.placementDragActive());
    drop(window, {path}, Qt::NoModifier);
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back(), std::string(call) + path);
  }
  // A kind nothing imports is refused on its drop, which says why.
  host.calls.clear();
  EXPECT_EQ(enter(window, filesDragged({"/m/notes.txt"})), Qt::CopyAction);
  EXPECT_FALSE(imports.placementDragActive());
  drop(window, {"/m/notes.txt"}, Qt::NoModifier);
  EXPECT_EQ(host.calls, (Calls{"warning Import refused"}));
  EXPECT_TRUE(host.warningText.contains(".txt")) << host.warningText.toStdString();
  TirselDropTarget home(imports, TirselDropTarget::Surface::HomeWindow);
  EXPECT_EQ(enter(home, filesDragged({"/m/notes.txt"})), Qt::IgnoreAction);
}

// Texts other than asset data and the material browser's drag are refused
// on entering and moving, and their drop does nothing.
TEST_F(TirselDropTargetTest, OtherTextsAreRefusedWithNoEffect) {
  RecordingDropHost drops;
  drops.current = reinterpret_cast<kldx::Material*>(0x10);
  TirselDropTarget window(imports, TirselDropTarget::Surface::MainWindow, {}, nullptr, &drops);
  for (const char* text : {"hello", "assign-material-with-ptr ", "{\"id\":1}"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(enter(window, textDragged(text)), Qt::IgnoreAction);
    EXPECT_EQ(move(window, {20, 20}, Qt::NoModifier), Qt::IgnoreAction);
    EXPECT_FALSE(drop(window, textDragged(text), Qt::NoModifier));
  }
  EXPECT_TRUE(drops.calls.empty());
  EXPECT_TRUE(host.calls.empty());
}

// The material browser's drag links while it has a current material,
// shows the assignment under the cursor, keeps it when dropped and takes
// it back when the drag leaves; without a current material it is refused.
TEST_F(TirselDropTargetTest, TheMaterialBrowsersDragLinksOnlyWithACurrentMaterial) {
  RecordingDropHost drops;
  std::vector<std::pair<QPointF, Qt::KeyboardModifiers>> followed;
  TirselDropTarget window(
      imports, TirselDropTarget::Surface::MainWindow,
      [&](const QPointF& at, Qt::KeyboardModifiers keys) { followed.emplace_back(at, keys); }, nullptr, &drops);
  EXPECT_EQ(enter(window, textDragged("assign-material-with-ptr")), Qt::IgnoreAction);
  EXPECT_TRUE(drops.calls.empty());

  drops.current = reinterpret_cast<kldx::Material*>(0x10);
  EXPECT_EQ(enter(window, textDragged("assign-material-with-ptr")), Qt::LinkAction);
  EXPECT_EQ(move(window, {20, 30}, Qt::NoModifier), Qt::LinkAction);
  window.dragLeave();
  EXPECT_EQ(enter(window, textDragged("assign-material-with-ptr")), Qt::LinkAction);
  EXPECT_TRUE(drop(window, textDragged("assign-material-with-ptr"), Qt::NoModifier));
  EXPECT_EQ(drops.calls, (Calls{"assign drag", "end discarded", "assign drag", "end applied"}));
  EXPECT_EQ(followed.size(), 1u);
  EXPECT_TRUE(host.calls.empty());
}

// The drag follows the cursor as mouse moves with the held keys, only when
// the position or the keys change; a new drag moves again at once.
TEST_F(TirselDropTargetTest, MovesFollowOnlyAChangedPositionOrKeys) {
  std::vector<std::pair<QPointF, Qt::KeyboardModifiers>> followed;
  TirselDropTarget window(imports, TirselDropTarget::Surface::MainWindow,
                          [&](const QPointF& at, Qt::KeyboardModifiers keys) { followed.emplace_back(at, keys); });
  ASSERT_TRUE(enter(window, {"/s/room.klscene"}));
  for (const auto& [at, keys] : {std::pair{QPoint(5, 6), Qt::KeyboardModifiers()}, std::pair{QPoint(5, 6), Qt::KeyboardModifiers()},
                                 std::pair{QPoint(5, 6), Qt::KeyboardModifiers(Qt::ControlModifier)},
                                 std::pair{QPoint(5, 6), Qt::KeyboardModifiers(Qt::ControlModifier)},
                                 std::pair{QPoint(7, 6), Qt::KeyboardModifiers(Qt::ControlModifier)}})
    EXPECT_EQ(move(window, at, keys), Qt::CopyAction);
  using Followed = std::vector<std::pair<QPointF, Qt::KeyboardModifiers>>;
  EXPECT_EQ(followed, (Followed{{QPointF(5, 6), Qt::NoModifier},
                                {QPointF(5, 6), Qt::ControlModifier},
                                {QPointF(7, 6), Qt::ControlModifier}}));
  window.dragLeave();
  ASSERT_TRUE(enter(window, {"/s/room.klscene"}));
  move(window, {7, 6}, Qt::ControlModifier);
  EXPECT_EQ(followed.size(), 4u);
}

}  // namespace
