// The camera lister over cameras of a fake application: tile prefixes and
// buttons, hand-made drag events over the tiles (a real drag would block
// the test in the toolkit's drag loop), sorting and the custom order,
// groups with their names, deletion question and renumbering, and the
// groups saved and restored, also in the legacy form.
#include <QCheckBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <memory>
#include <vector>

#include "anim/camera_config.h"
#include "gui/widgets/render/camera_drag_data.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/camera_lister/camera_lister_host.h"
#include "gui/camera_lister/camera_tile.h"
#include "gui/panels/camera/camera_lister_header.h"
#include "gui/widgets/buttons/delete_tool_button.h"
#include "gui/widgets/render/scene_states_chooser.h"
#include "gui/widgets/buttons/clickable_label.h"
#include "gui_test_app.h"

namespace {

// Three scene states; applying one makes it current.
class FakeSceneStates final : public SceneStateChoosing {
 public:
  QStringList sceneStateNames() const override { return {"Day", "Night", "Dusk"}; }
  QString currentSceneStateName() const override { return current >= 0 ? sceneStateNames()[current] : QString(); }
  void applySceneState(int index) override {
    applied.push_back(index);
    current = index;
  }
  void refreshSceneStateViews() override {}

  int current = -1;
  std::vector<int> applied;
};

class FakeCameraHost final : public CameraListerHost {
 public:
  SceneStateChoosing& sceneStateChoosing() override { return states; }
  FakeSceneStates states;
  void onCamLoad(CameraConfig* cam, bool instant) override { loads.emplace_back(cam, instant); }
  void onCamOverwrite(CameraConfig* cam) override { overwritten.push_back(cam); }
  void onCamRename(CameraConfig* cam, const QString& newName, bool) override {
    QString name = newName;
    for (int k = 2; std::any_of(cams.begin(), cams.end(), [&](const auto& c) { return c->objectName() == name; }); ++k)
      name = newName + QStringLiteral(" #%1").arg(k);
    cam->setObjectName(name);
  }
  void onCamDelete(CameraConfig* cam) override { deleted.push_back(cam); }
  void setCameraOrder(const QList<CameraConfig*>& order_) override { order = order_; }
  void setCurrentCamera(CameraConfig* cam) override { current = cam; }
  void showCameraStatus(const QString& text, int) override { status = text; }
  QMessageBox::StandardButton askCameraQuestion(const QString& text, QMessageBox::StandardButtons) override {
    questions << text;
    return answer;
  }

  CameraConfig* make(const QString& name, int keys = 1, bool imported = false) {
    cams.push_back(std::make_unique<CameraConfig>());
    CameraConfig* cam = cams.back().get();
    cam->setObjectName(name);
    cam->keyframes.resize(static_cast<size_t>(keys));
    cam->sceneFileCamera = imported;
    cam->sceneCamera = static_cast<int>(cams.size());
    return cam;
  }

  std::vector<std::unique_ptr<CameraConfig>> cams;
  std::vector<std::pair<CameraConfig*, bool>> loads;
  std::vector<CameraConfig*> overwritten, deleted;
  QList<CameraConfig*> order;
  CameraConfig* current = nullptr;
  QString status;
  QStringList questions;
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
};

class CameraListerTest : public gui_test::GuiTest {
 protected:
  // `count` ungrouped cameras "cam 0"...
  std::vector<CameraConfig*> fill(int count) {
    std::vector<CameraConfig*> made;
    for (int i = 0; i < count; ++i) {
      made.push_back(host.make(QStringLiteral("cam %1").arg(i)));
      lister.addCameraWidget(nullptr, made.back(), -1, false, nullptr, false);
    }
    return made;
  }
  QStringList names(const QList<CameraConfig*>& cams) const {
    QStringList out;
    for (const CameraConfig* cam : cams) out << cam->objectName();
    return out;
  }
  // Straight to the widget: the application hands drag events only to the
  // drop site of a drag the window system runs.
  static void deliver(QWidget* widget, QEvent& event) { static_cast<QObject*>(widget)->event(&event); }
  static std::unique_ptr<TirselMimeData> dragOf(CameraConfig* cam) {
    auto data = std::make_unique<TirselMimeData>(CameraConfigGroupIdxPair{cam, cam->cameraGroupIndex});
    return data;
  }
  // A drag move over `tile` at height `y`: whether it was accepted.
  static bool moveOver(TirselCameraWidget* tile, const QMimeData* data, int y) {
    QDragMoveEvent move(QPoint(10, y), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    deliver(tile, move);
    return move.isAccepted();
  }
  static void dropOn(QWidget* target, const QMimeData* data, int y) {
    QDropEvent drop(QPointF(10, y), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    deliver(target, drop);
  }

  FakeCameraHost host;
  TirselCameraLister lister{&host, nullptr};
};

TEST_F(CameraListerTest, TilesShowTheirFunctionKeyAndTheButtonsTheirCameraAllows) {
  const std::vector<CameraConfig*> cams = fill(14);
  const auto prefixOf = [this](int i) { return lister.tileOf(lister.cameraAt(i))->nameLine()->text(); };
  EXPECT_EQ(prefixOf(0), QStringLiteral("[Home] cam 0"));
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(prefixOf(i), QStringLiteral("[F%1] cam %1").arg(i));
  EXPECT_EQ(prefixOf(13), QStringLiteral("cam 13"));
  EXPECT_TRUE(lister.tileOf(cams[0])->deleteCameraButton()->isHidden());
  EXPECT_FALSE(lister.tileOf(cams[1])->deleteCameraButton()->isHidden());
  EXPECT_EQ(host.order.size(), 14);

  // Recorded: red frame, no update; imported ungrouped: no delete, no rename.
  CameraConfig* recorded = host.make(QStringLiteral("walk"), 5);
  CameraConfig* imported = host.make(QStringLiteral("file cam"), 1, true);
  lister.addCameraWidget(nullptr, recorded, -1, false, nullptr, false);
  lister.addCameraWidget(nullptr, imported, -1, false, nullptr, false);
  TirselCameraWidget* walk = lister.tileOf(recorded);
  EXPECT_TRUE(walk->thumbnailLabel()->styleSheet().contains(QStringLiteral("red")));
  EXPECT_FALSE(walk->updateCameraButton()->isEnabled());
  TirselCameraWidget* file = lister.tileOf(imported);
  EXPECT_TRUE(file->deleteCameraButton()->isHidden());
  EXPECT_EQ(file->nameLine()->toolTip(), QStringLiteral("Can't rename klscene camera"));
  Q_EMIT file->nameLine()->doubleClicked();
  EXPECT_TRUE(file->nameEditor()->isHidden());
  // In a group the imported camera may be deleted.
  const int group = lister.onCreateGroup(QStringLiteral("Imports"), -1);
  lister.onCameraDroppedInGroup(imported, -1, group);
  EXPECT_FALSE(lister.tileOf(imported)->deleteCameraButton()->isHidden());

  // Renaming to a taken name appends " #2".
  TirselCameraWidget* second = lister.tileOf(cams[2]);
  Q_EMIT second->nameLine()->doubleClicked();
  ASSERT_FALSE(second->nameEditor()->isHidden());
  second->nameEditor()->setText(QStringLiteral("cam 3"));
  Q_EMIT second->nameEditor()->editingFinished();
  EXPECT_EQ(cams[2]->objectName(), QStringLiteral("cam 3 #2"));
  EXPECT_TRUE(second->nameLine()->text().endsWith(QStringLiteral("cam 3 #2")));
  EXPECT_TRUE(second->nameEditor()->isHidden());
}

TEST_F(CameraListerTest, DragsOverTheHomeTileAndItsNeighboursFollowTheDropRules) {
  const std::vector<CameraConfig*> cams = fill(4);
  for (CameraConfig* cam : cams) lister.tileOf(cam)->resize(150, 110);
  TirselCameraWidget* home = lister.tileOf(cams[0]);
  // The camera just below the home camera shows nothing over it.
  const std::unique_ptr<TirselMimeData> first = dragOf(cams[1]);
  EXPECT_FALSE(moveOver(home, first.get(), 10));
  EXPECT_FALSE(moveOver(home, first.get(), 100));
  EXPECT_EQ(home->dropIndicatorValue(), 0);
  // Another camera shows the bottom line over both halves.
  const std::unique_ptr<TirselMimeData> last = dragOf(cams[3]);
  EXPECT_TRUE(moveOver(home, last.get(), 10));
  EXPECT_EQ(home->dropIndicatorValue(), 2);
  // Over the upper half of the tile just below it: no move, no line.
  TirselCameraWidget* third = lister.tileOf(cams[2]);
  home->setDropIndicator(0);
  const std::unique_ptr<TirselMimeData> second = dragOf(cams[1]);
  EXPECT_FALSE(moveOver(third, second.get(), 10));
  EXPECT_TRUE(moveOver(third, second.get(), 100));
  EXPECT_EQ(third->dropIndicatorValue(), 2);
  // Dropped on the home tile, it goes directly below the home camera.
  dropOn(home, last.get(), 10);
  EXPECT_EQ(names(host.order), (QStringList{"cam 0", "cam 3", "cam 1", "cam 2"}));
  // Any other drag leaves the tile alone.
  QMimeData text;
  text.setText(QStringLiteral("cam 1"));
  EXPECT_FALSE(moveOver(home, &text, 10));
  // The home camera is dragged nowhere.
  const std::unique_ptr<TirselMimeData> homeDrag = dragOf(cams[0]);
  QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, homeDrag.get(), Qt::LeftButton, Qt::NoModifier);
  enter.ignore();
  deliver(third, enter);
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_TRUE(homeDrag->formats().startsWith(kCameraMimeType));
}

TEST_F(CameraListerTest, SortingKeepsTheHomeCameraAndTheCustomOrderRemembersDrops) {
  lister.addCameraWidget(nullptr, host.make(QStringLiteral("home")), -1, false, nullptr, false);
  for (const char* name : {"camera B", "Camera C", "alpha"})
    lister.addCameraWidget(nullptr, host.make(QString::fromLatin1(name)), -1, false, nullptr, false);
  lister.sortCameras({1, false});
  EXPECT_EQ(names(host.order), (QStringList{"home", "Camera C", "alpha", "camera B"}));
  lister.sortCameras({1, true});
  EXPECT_EQ(names(host.order), (QStringList{"home", "camera B", "alpha", "Camera C"}));
  // By creation: the order they were made in.
  lister.sortCameras({0, false});
  EXPECT_EQ(names(host.order), (QStringList{"home", "camera B", "Camera C", "alpha"}));

  // A drop reorders and is kept as the custom order; a new camera follows.
  CameraConfig* alpha = lister.cameraAt(3);
  CameraConfig* b = lister.cameraAt(1);
  lister.onCameraGroupChanged(-1, alpha, -1, b, true);
  EXPECT_EQ(names(host.order), (QStringList{"home", "alpha", "camera B", "Camera C"}));
  lister.addCameraWidget(nullptr, host.make(QStringLiteral("new")), -1, false, nullptr, false);
  lister.sortCameras({0, false});
  lister.sortCameras({2, false});
  EXPECT_EQ(names(host.order), (QStringList{"home", "alpha", "camera B", "Camera C", "new"}));
  // Nothing goes above the home camera.
  lister.onCameraGroupChanged(-1, alpha, -1, lister.cameraAt(0), true);
  EXPECT_EQ(host.order.front()->objectName(), QStringLiteral("home"));
}

TEST_F(CameraListerTest, GroupsAreNamedUniquelyRenumberedAndAskBeforeTheyGo) {
  const std::vector<CameraConfig*> cams = fill(6);
  lister.onCreateGroup();
  EXPECT_EQ(lister.cameraGroups()[0]->headerControl()->groupName(), QStringLiteral("Group 0"));
  lister.cameraGroups()[0]->headerControl()->setName(QStringLiteral("Group 1"));
  lister.onCreateGroup();
  EXPECT_EQ(lister.cameraGroups()[1]->headerControl()->groupName(), QStringLiteral("Group 1 #2"));
  lister.onCreateGroup(QStringLiteral("Last"), -1);
  for (int g = 0; g < 3; ++g) lister.onCameraDroppedInGroup(cams[static_cast<size_t>(g + 1)], -1, g);
  lister.onCameraDroppedInGroup(cams[5], -1, 2);
  lister.onCameraDroppedInGroup(cams[4], -1, 2);

  // One camera: "camera" and "it"; Cancel removes nothing.
  TirselCameraGroup* middle = lister.cameraGroups()[1];
  Q_EMIT middle->deleteGroup(middle);
  ASSERT_EQ(host.questions.size(), 1);
  EXPECT_TRUE(host.questions.back().contains(QStringLiteral("keep the camera out of the groups or delete it?")));
  EXPECT_EQ(lister.cameraGroups().size(), 3);
  // Delete: the group and its camera go.
  host.answer = QMessageBox::No;
  Q_EMIT middle->deleteGroup(middle);
  ASSERT_EQ(lister.cameraGroups().size(), 2);
  EXPECT_EQ(host.deleted, std::vector<CameraConfig*>{cams[2]});
  // The last group is now group 1, with its cameras.
  TirselCameraGroup* last = lister.cameraGroups()[1];
  EXPECT_EQ(last->groupIndex(), 1);
  EXPECT_EQ(cams[5]->cameraGroupIndex, 1);
  EXPECT_EQ(cams[4]->cameraGroupIndex, 1);
  lister.onDeleteCamera(cams[5], 1);
  EXPECT_EQ(host.deleted.back(), cams[5]);
  lister.onCameraDroppedInGroup(cams[3], 1, 1);

  // Three... here two cameras: "cameras" and "them"; Keep moves them, in
  // order, to the end of the ungrouped list.
  host.answer = QMessageBox::Yes;
  Q_EMIT last->deleteGroup(last);
  EXPECT_TRUE(host.questions.back().contains(QStringLiteral("keep the cameras out of the groups or delete them?")));
  ASSERT_EQ(lister.cameraGroups().size(), 1);
  EXPECT_EQ(names(host.order), (QStringList{"cam 0", "cam 4", "cam 3", "cam 1"}));
  EXPECT_EQ(cams[4]->cameraGroupIndex, -1);
}

// A saved camera tied to a scene camera object goes with it both ways: the
// object's deletion makes its tile report the deletion as its delete
// button does, and a deletion from the tile deletes the object.
TEST_F(CameraListerTest, ASceneCameraObjectAndItsTileDeleteEachOther) {
  const std::vector<CameraConfig*> cams = fill(4);  // objects 1 to 4
  lister.onCreateGroup();
  lister.onCameraDroppedInGroup(cams[3], -1, 0);
  std::vector<int32_t> objectsDeleted;
  lister.deleteSceneObject = [&objectsDeleted](int32_t id) { objectsDeleted.push_back(id); };
  std::vector<std::pair<CameraConfig*, int>> reported;
  for (const TirselCameraWidgetsList* list : {lister.ungrouped(), lister.cameraGroups()[0]->tiles()})
    for (TirselCameraWidget* tile : list->tileList())
      QObject::connect(tile, &TirselCameraWidget::cameraDeleted, &lister,
                       [&reported](CameraConfig* cam, int group) { reported.emplace_back(cam, group); });

  // The grouped camera's object goes: its tile reports with its group.
  lister.deleteCamerasOfSceneObject(4);
  EXPECT_EQ(reported, (std::vector<std::pair<CameraConfig*, int>>{{cams[3], 0}}));
  EXPECT_EQ(lister.tileOf(cams[3]), nullptr);
  EXPECT_EQ(host.deleted, std::vector<CameraConfig*>{cams[3]});
  EXPECT_EQ(names(host.order), (QStringList{"cam 0", "cam 1", "cam 2"}));
  // An object no camera is tied to leaves every tile.
  lister.deleteCamerasOfSceneObject(42);
  lister.deleteCamerasOfSceneObject(-1);
  EXPECT_EQ(lister.cameraCount(), 3);

  // A deletion from the tile (two clicks) takes the camera's object.
  objectsDeleted.clear();
  TirselDeleteToolButton* button = lister.tileOf(cams[2])->deleteCameraButton();
  button->click();
  EXPECT_TRUE(objectsDeleted.empty()) << "one click only arms the button";
  button->click();
  EXPECT_EQ(objectsDeleted, std::vector<int32_t>{3});
  EXPECT_EQ(lister.tileOf(cams[2]), nullptr);
  // A camera without an object deletes none.
  cams[1]->sceneCamera = -1;
  objectsDeleted.clear();
  Q_EMIT lister.tileOf(cams[1])->cameraDeleted(cams[1], -1);
  EXPECT_TRUE(objectsDeleted.empty());
  EXPECT_EQ(lister.cameraCount(), 1);
}

// Each tile and each group header carries a scene-state chooser: a tile's
// pick links the camera with the state and makes it the current camera, a
// group's pick is the group's scene state in the saved entries.
TEST_F(CameraListerTest, TilesAndGroupsChooseTheirSceneStates) {
  const std::vector<CameraConfig*> cams = fill(1);
  CameraConfig* linked = host.make(QStringLiteral("linked"));
  linked->sceneStateIndex = 1;
  lister.addCameraWidget(nullptr, linked, -1, false, nullptr, false);
  TirselCameraWidget* plain = lister.tileOf(cams[0]);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(plain->sceneStateChooserWidget(), nullptr);
  EXPECT_EQ(plain->sceneStateChooserWidget()->parentWidget(), plain->thumbnailLabel());
  EXPECT_EQ(plain->sceneStateChooserWidget()->label().text(), QStringLiteral("NONE"));
  EXPECT_EQ(lister.tileOf(linked)->sceneStateChooserWidget()->label().text(), QStringLiteral("Night"));

  plain->sceneStateChooserWidget()->chooseSceneState(2, QStringLiteral("Dusk"));
  EXPECT_EQ(cams[0]->sceneStateIndex, 2);
  EXPECT_EQ(host.current, cams[0]);
  EXPECT_EQ(host.states.applied, std::vector<int>{2});
  // Linked elsewhere (a loaded configuration): the chooser shows it and the
  // state is not applied again.
  cams[0]->sceneStateIndex = 0;
  Q_EMIT cams[0]->sceneStateUpdated(0);
  EXPECT_EQ(plain->sceneStateChooserWidget()->label().text(), QStringLiteral("Day"));
  EXPECT_EQ(host.states.applied, std::vector<int>{2});

  lister.onCreateGroup(QStringLiteral("Shots"), 1);
  TirselSceneStatesChooserWidget* group = lister.cameraGroups()[0]->headerControl()->sceneStateChooserWidget();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->label().text(), QStringLiteral("Night"));
  group->chooseSceneState(-1, QStringLiteral("NONE"));
  ASSERT_EQ(lister.groupEntries().size(), 1);
  EXPECT_EQ(lister.groupEntries()[0].sceneStateIndex, -1);
  group->chooseSceneState(2, QStringLiteral("Dusk"));
  EXPECT_EQ(lister.groupEntries()[0].sceneStateIndex, 2);
}

TEST_F(CameraListerTest, GroupsComeBackFromTheirEntriesAlsoInTheLegacyForm) {
  std::vector<CameraConfig*> cams = fill(5);
  const int group = lister.onCreateGroup(QStringLiteral("Pair"), 3);
  lister.onCameraDroppedInGroup(cams[1], -1, group);
  lister.onCameraDroppedInGroup(cams[3], -1, group);
  lister.cameraGroups()[0]->headerControl()->onToggleGroupVisibility();
  const std::vector<kldx::CameraGroupEntry> saved = lister.groupEntries();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].count, 2);
  EXPECT_FALSE(saved[0].visible);
  EXPECT_EQ(saved[0].sceneStateIndex, 3);

  // As a configuration loads: the cameras come ungrouped with their index.
  TirselCameraLister loaded(&host, nullptr);
  for (CameraConfig* cam : cams) loaded.addCameraWidget(nullptr, cam, cam->cameraGroupIndex, false, nullptr, false);
  loaded.restoreGroups(saved);
  ASSERT_EQ(loaded.cameraGroups().size(), 1);
  EXPECT_EQ(loaded.cameraGroups()[0]->tiles()->tileList().size(), 2);
  EXPECT_FALSE(loaded.cameraGroups()[0]->headerControl()->isUnfolded());
  EXPECT_EQ(names(host.order), (QStringList{"cam 0", "cam 2", "cam 4", "cam 1", "cam 3"}));

  // Legacy: first index 3, counts 2 and 1; then a count past the end stops
  // at the end of the ungrouped list.
  TirselCameraLister legacy(&host, nullptr);
  std::vector<CameraConfig*> more;
  for (int i = 0; i < 7; ++i) {
    more.push_back(host.make(QStringLiteral("old %1").arg(i)));
    legacy.addCameraWidget(nullptr, more.back(), -1, false, nullptr, false);
  }
  std::vector<kldx::CameraGroupEntry> entries(3);
  entries[0].groupIndex = -2;
  entries[0].firstIndex = 3;
  entries[0].count = 2;
  entries[1].count = 1;
  entries[2].count = 1000000;
  entries[1].groupIndex = entries[2].groupIndex = -2;
  legacy.restoreGroups(entries);
  ASSERT_EQ(legacy.cameraGroups().size(), 3);
  EXPECT_EQ(names(host.order), (QStringList{"old 0", "old 1", "old 2", "old 3", "old 4", "old 5", "old 6"}));
  EXPECT_EQ(legacy.cameraGroups()[0]->tiles()->tileList().size(), 2);
  EXPECT_EQ(legacy.cameraGroups()[1]->tiles()->tileList().size(), 1);
  EXPECT_EQ(legacy.cameraGroups()[2]->tiles()->tileList().size(), 1);
}

}  // namespace

namespace {

// The lister's header offers only the types it holds, each with its count
// (the missing ones kept checked), filters by name and type, and a reset
// shows every camera again.
TEST_F(CameraListerTest, TheHeaderCountsTypesFiltersAndResets) {
  QWidget parent;
  CameraListerHeader header(lister, parent);
  const std::vector<CameraConfig*> still = fill(3);
  CameraConfig* imported = host.make(QStringLiteral("from file"), 1, true);
  lister.addCameraWidget(nullptr, imported, -1, false, nullptr, false);
  header.showTypeMenu();
  QMenu* menu = header.widgets().filterButton->menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->actions().size(), 2);
  const std::vector<QCheckBox*>& types = header.widgets().types;
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[0]->text(), QStringLiteral("Still (3)"));
  EXPECT_EQ(types[2]->text(), QStringLiteral("Imported (1)"));
  EXPECT_TRUE(types[1]->isChecked()) << "no recorded camera";

  types[0]->setChecked(false);
  EXPECT_TRUE(lister.tileOf(still[0])->isHidden());
  EXPECT_FALSE(lister.tileOf(imported)->isHidden());
  types[0]->setChecked(true);
  header.widgets().search->setText(QStringLiteral("cam 1"));
  EXPECT_TRUE(lister.tileOf(still[0])->isHidden());
  EXPECT_FALSE(lister.tileOf(still[1])->isHidden());
  EXPECT_TRUE(lister.tileOf(imported)->isHidden());
  types[2]->setChecked(false);
  header.reset();
  EXPECT_TRUE(header.widgets().search->text().isEmpty());
  for (QCheckBox* box : types) EXPECT_TRUE(box->isChecked());
  for (CameraConfig* cam : {still[0], still[2], imported}) EXPECT_FALSE(lister.tileOf(cam)->isHidden());
}

}  // namespace
