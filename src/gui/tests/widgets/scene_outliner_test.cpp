/*
 * Drives the scene outliner against a fake scene and checks what its rows show, what they report
 * and what must stay quiet. The fake keeps objects and parents in plain maps; a test changes these
 * first and then calls an update method of the outliner, which reads them back through the
 * SceneOutlining interface. In the other direction, scene calls and several window hooks append
 * texts to one shared list, so their order is checked along with their content. Selection changes
 * are also mirrored back into the outliner while it is still reporting them.
 */
#include "gui/browsers/scene_outliner.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGroupBox>
#include <QLayout>
#include <QPointer>
#include <QTabWidget>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QWidgetAction>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "gui/property_links/panel_page.h"
#include "kldx/hub/tirsel_hub.h"
#include "props/kldx_property_desc.h"
#include "props/kldx_variant.h"
#include "gui_test_app.h"

namespace {

// An object panel with two named tabs.
class TabbedTestPanel final : public QWidget, public TirselTabbedInterface {
 public:
  // The box owns the panel and the panel owns its tabs, so deleting either one takes everything
  // below it. The QWidget base is built before the member, which is why the tab widget can already
  // take this as its parent.
  explicit TabbedTestPanel(QWidget& box) : QWidget(&box), tabs(new QTabWidget(this)) {
    for (const char* page : {"Basic", "Advanced"}) tabs->addTab(new QWidget(tabs), QString::fromLatin1(page));
  }
  QTabWidget* tabWidget() const override { return tabs; }

 private:
  QTabWidget* tabs;
};

// Joins ids in the order given. An empty list gives an empty text, so selecting 1 and 3 with
// nothing deselected is logged as "select - +1,3".
QString idList(const std::vector<int32_t>& ids) {
  QStringList texts;
  for (int32_t id : ids) texts.push_back(QString::number(id));
  return texts.join(QLatin1Char(','));
}

// A scene of five objects: a group holding a light made in the program and
// a mesh, a camera, and a hidden decal made in the program.
// Renderer parameters with an "enabled" parameter, as a light has.
struct EnabledRecord {
  // Filled in by createProperties() through the offset given at registration. It is null until
  // then.
  kldx::Property* enabled = nullptr;
};
// Stands for the parameters of a light or decal whose switch is changed outside the tree. Setting
// the property is what notifies the outliner; no outliner method is called for it.
class EnabledParameters final : public kldx::PropertyOwner {
 public:
  EnabledParameters() {
    kldx::PropertyDescriptionsManager& registry = kldx::processPropertyRegistry();
    const KUtils::PooledStringRef group = registry.newGroup("OutlinerTestLight");
    // The registry is shared by the whole process, and one test makes two of these objects. The
    // description may therefore be registered only the first time; later instances reuse it.
    if (registry.findDescription(group, "enabled") == nullptr)
      registry.newProperty({group, 0, 0}, offsetof(EnabledRecord, enabled), "enabled", kldx::Variant(true), nullptr);
    registry.createProperties(group, properties(), &record);
  }
  void set(bool enabled) { record.enabled->setValue(kldx::Variant(enabled)); }
  EnabledRecord record;
};

// The scene as the outliner sees it. Requests from the outliner are written to calls but do not
// change the objects, so what a row shows afterwards is the outliner's own doing, and a full
// rebuild brings deleted rows back.
class FakeOutlining final : public SceneOutlining {
 public:
  FakeOutlining() {
    objects[0] = {.id = 0, .name = "Group", .kind = 0, .visible = true, .editable = false, .children = {}};
    objects[1] = {.id = 1, .name = "Key light", .kind = 1, .visible = true, .editable = true, .lightType = 7, .disc = true, .children = {}};
    objects[2] = {.id = 2, .name = "Mesh", .kind = 0, .visible = true, .editable = false, .importRoot = true, .children = {}};
    objects[3] = {.id = 3, .name = "Camera A", .kind = 6, .visible = true, .editable = false, .children = {}};
    objects[4] = {.id = 4, .name = "Decal", .kind = 5, .visible = false, .editable = true, .children = {}};
    // Child to parent. An id without an entry stands at the top level, and since 0 is a real id,
    // "no parent" is reported as -1.
    parents = {{1, 0}, {2, 0}};
  }

  // Objects with a parent are left out here, because they come nested in their parent's children.
  // The map makes the order that of ascending ids.
  std::vector<OutlinedObject> outlinedObjects() const override {
    std::vector<OutlinedObject> top;
    for (const auto& [id, object] : objects)
      if (outlinedParent(id) < 0) top.push_back(*outlinedObject(id));
    return top;
  }
  // Returns a copy with its subtree filled in by recursion. Children already stored in the object
  // stay in front of those found through parents. Each child in parents must exist in objects,
  // since the result is dereferenced unchecked, and a parent cycle would never end.
  std::optional<OutlinedObject> outlinedObject(int32_t id) const override {
    const auto found = objects.find(id);
    if (found == objects.end()) return std::nullopt;
    OutlinedObject object = found->second;
    for (const auto& [child, parent] : parents)
      if (parent == id) object.children.push_back(*outlinedObject(child));
    return object;
  }
  int32_t outlinedParent(int32_t id) const override {
    const auto found = parents.find(id);
    return found == parents.end() ? -1 : found->second;
  }
  // Throws for an id that is not in the scene, so asking for the name of an unknown object fails
  // the test.
  QString outlinedName(int32_t id) const override { return objects.at(id).name; }
  std::vector<int32_t> outlinedSelection() const override { return selection; }
  // Logs the change and then calls back into the outliner before returning. The outliner is thus
  // entered again in the middle of its own report, and a mirror taken for a new change would log a
  // second line or recurse.
  void changeObjectSelection(const std::vector<int32_t>& deselected, const std::vector<int32_t>& selected) override {
    calls.push_back("select -" + idList(deselected) + " +" + idList(selected));
    // The application mirrors its change back, as its selection hook does.
    if (outliner != nullptr) mirrored.push_back(outliner->selectObjects(deselected, selected));
  }
  void setObjectsVisible(const std::vector<int32_t>& ids, bool visible) override {
    calls.push_back("visible " + idList(ids) + (visible ? " on" : " off"));
  }
  void onObjectRename(int32_t id, const QString& name) override {
    calls.push_back(QStringLiteral("rename %1 %2").arg(id).arg(name));
  }
  // Looks one level down, and only from the group to the light: with 1 cloned, object 0 has clones
  // when its children count and none when they do not.
  bool objectHasClones(int32_t id, bool withChildren) const override {
    return cloned.count(id) > 0 || (withChildren && id == 0 && cloned.count(1) > 0);
  }
  bool temporaryObject(int32_t id) const override { return temporary.count(id) > 0; }
  // Null means that the object has no parameters and there is nothing to follow.
  kldx::PropertyOwner* enabledParameterOwner(int32_t id) override {
    const auto found = parameters.find(id);
    return found != parameters.end() ? found->second : nullptr;
  }
  void onObjectsDelete(int32_t id, bool withChildren, bool isUserAction) override {
    calls.push_back(QStringLiteral("delete %1 children %2 user %3").arg(id).arg(withChildren).arg(isUserAction));
  }

  std::map<int32_t, OutlinedObject> objects;
  std::map<int32_t, int32_t> parents;
  // Not owned. A test must remove an entry before its parameters are destroyed, or the next
  // rebuild would reach a dead object.
  std::map<int32_t, kldx::PropertyOwner*> parameters;
  std::set<int32_t> cloned;
  std::set<int32_t> temporary;
  std::vector<int32_t> selection;
  std::vector<QString> calls;
  std::vector<int> mirrored;
  // Null until the fixture's constructor body runs, since the scene is built before the outliner.
  TirselSceneOutlinerWidget* outliner = nullptr;
};

class SceneOutlinerTest : public gui_test::GuiTest {
 protected:
  // The back pointer is set before the first fill, so any selection call made from then on is
  // mirrored. Each test starts with the five rows built and the widget shown.
  SceneOutlinerTest() {
    scene.outliner = &outliner;
    outliner.updateObjectTree(-1);
    outliner.show();
  }
  // Runs while the outliner member is being initialised. The lambdas keep only this and look at
  // members when they are called, so row() is not used before the outliner exists.
  TirselSceneOutlinerWidget::Hooks hooks() {
    TirselSceneOutlinerWidget::Hooks made;
    // Logs kind, light type and variant: a disc light gives "create 1 7 disc", an object of kind 2
    // gives "create 2 0".
    made.createObject = [this](int kind, const NewLightRequest& light) {
      scene.calls.push_back(QStringLiteral("create %1 %2%3").arg(kind).arg(light.lightType).arg(light.discVariant ? " disc" : ""));
    };
    // The question is logged before the answer is given, so a test sees both that it was asked and
    // that nothing followed a refusal.
    made.confirmDelete = [this] {
      scene.calls.push_back("asked");
      return agree;
    };
    made.showInfo = [this](const QString& title, const QString&) { scene.calls.push_back("info " + title); };
    made.showStatus = [this](const QString& text, int timeoutMs) {
      scene.calls.push_back(QStringLiteral("status '%1' %2").arg(text).arg(timeoutMs));
    };
    made.selectionAvailable = [this](bool available) { this->available = available; };
    made.endPicking = [this] { ++pickingEnded; };
    // Also counts the ids that still have a row at this moment. The count has to stay 0, as the
    // row must leave the map before the window is told.
    made.forgetObject = [this](int32_t id) {
      forgotten.push_back(id);
      if (row(id) != nullptr) ++forgottenWithRow;
    };
    // Lights and decals have tabbed panels, cameras none.
    made.makeDetailsPanel = [this](int32_t id, int kind, QWidget& box) -> QWidget* {
      // Noted before the kind is looked at, so a camera that gets no panel still appears in the
      // list, while an object that is never asked about does not.
      panelsAsked.push_back(id);
      if (kind != 1 && kind != 5) return nullptr;
      return new TabbedTestPanel(box);
    };
    return made;
  }
  // Looks the row up anew each time and gives null when there is none. Rebuilding replaces the
  // items, so a pointer must not be kept across an update of the whole tree.
  QTreeWidgetItem* row(int32_t id) const { return outliner.tree().itemOf(id); }
  // The names of the rows in tree order, hidden ones left out.
  QStringList shownNames() const {
    // Looks at the row and its direct parent only. That is enough for a tree two levels deep; a
    // deeper one would need the whole chain of ancestors.
    QStringList names;
    for (QTreeWidgetItemIterator it(&outliner.tree()); *it; ++it)
      if (!(*it)->isHidden() && ((*it)->parent() == nullptr || !(*it)->parent()->isHidden())) names << (*it)->text(0);
    return names;
  }
  QAction* menuEntry(QMenu& menu, const QString& text) const {
    for (QAction* action : menu.actions())
      if (action->text() == text) return action;
    return nullptr;
  }

  FakeOutlining scene;
  bool agree = true;
  bool available = false;
  int pickingEnded = 0;
  std::vector<int32_t> panelsAsked;
  std::vector<int32_t> forgotten;
  int forgottenWithRow = 0;
  // Must stay the last member: it is built after the scene and the counters its hooks write to,
  // and destroyed before them.
  TirselSceneOutlinerWidget outliner{scene, hooks()};
};

TEST_F(SceneOutlinerTest, RowsShowTheHierarchyWithNamesVisibilityAndWhatMayBeRenamed) {
  EXPECT_EQ(outliner.title(), "Scene outliner");
  ASSERT_EQ(outliner.tree().topLevelItemCount(), 3);
  // The map of ids holds all five rows, while the tree has three at the top; the other two are
  // children of the group.
  EXPECT_EQ(outliner.tree().ids().size(), 5);
  struct RowCase {
    int32_t id;
    const char* text;
    int32_t parent;
    Qt::CheckState state;
    bool editable;
    QColor foreground;
  };
  // An invalid QColor stands for a row without a colour of its own. Only the light and the camera
  // have one here.
  const std::vector<RowCase> cases{
      {0, "Group", -1, Qt::Checked, false, QColor()},
      {1, "Key light", 0, Qt::Checked, true, QColor("#f3da8c")},
      {2, "Mesh", 0, Qt::Checked, false, QColor()},
      {3, "Camera A", -1, Qt::Checked, false, QColor("#b3cc89")},
      {4, "Decal", -1, Qt::Unchecked, true, QColor()},
  };
  for (const RowCase& c : cases) {
    QTreeWidgetItem* item = row(c.id);
    ASSERT_NE(item, nullptr) << c.text;
    EXPECT_EQ(item->text(0), c.text);
    EXPECT_EQ(item->toolTip(0), c.text);
    EXPECT_EQ(item->data(0, Qt::UserRole).toInt(), c.id);
    EXPECT_EQ(item->parent(), c.parent < 0 ? nullptr : row(c.parent)) << c.text;
    EXPECT_EQ(item->checkState(0), c.state) << c.text;
    EXPECT_EQ((item->flags() & Qt::ItemIsEditable) != 0, c.editable) << c.text;
    if (c.foreground.isValid()) {
      EXPECT_EQ(item->foreground(0).color(), c.foreground) << c.text;
    }
  }
  // Filling the tree sets check boxes and texts, each of which makes the tree signal a change.
  // None of that may reach the scene.
  EXPECT_TRUE(scene.calls.empty());
}

TEST_F(SceneOutlinerTest, IconsShowTheLightTypeTheCamerasSourceAndWhatBroughtANode) {
  // The light has type 7 with the disc flag and so shows the disc icon. The mesh is an import root
  // and shows a file, while the group, being neither, shows the plain node icon.
  const std::vector<std::pair<int32_t, QString>> icons{
      {0, ":/res/icons/objects.svg"},     {1, ":/res/icons/light_disc_icon.svg"},
      {2, ":/res/icons/file_icon.svg"},   {3, ":/res/icons/camera_imported_icon.svg"},
      {4, ":/res/icons/decal_icon.svg"}};
  for (const auto& [id, path] : icons) {
    EXPECT_EQ(outlinerIconPath(*row(id)), path) << id;
    EXPECT_FALSE(row(id)->icon(0).isNull()) << id;
  }
}

// A row stores no icon or path of its own: the rows showing one file share
// one icon and one path text (a million copies placed by instancers make a
// million rows), and a light keeps its tinted one.
TEST_F(SceneOutlinerTest, RowsShowingOneIconShareItsImageAndPath) {
  // Twenty more plain nodes under the group. They carry no import or asset flag and so need the
  // same icon file as the group itself.
  for (int32_t id = 10; id < 30; ++id) {
    scene.objects[id] = {.id = id, .name = QStringLiteral("0_%1").arg(id), .kind = 0, .children = {}};
    scene.parents[id] = 0;
  }
  outliner.updateObjectTree(-1);
  const QIcon shared = row(0)->icon(0);
  const QString path = outlinerIconPath(*row(0));
  for (int32_t id = 10; id < 30; ++id) {
    ASSERT_NE(row(id), nullptr) << id;
    // Copies of a QIcon that share their data have the same cache key, while icons loaded
    // separately from one file do not. This tells sharing from mere likeness.
    EXPECT_EQ(row(id)->icon(0).cacheKey(), shared.cacheKey()) << id;
    // Compares the addresses of the characters, not the text: equal addresses prove that one
    // string is shared.
    EXPECT_EQ(outlinerIconPath(*row(id)).constData(), path.constData()) << id;
    EXPECT_EQ(row(id)->toolTip(0), row(id)->text(0)) << id;
  }
  EXPECT_NE(row(1)->icon(0).cacheKey(), shared.cacheKey());
  // A light that changes its type shows the other type's icon at once.
  scene.objects[1].lightType = 0;
  // The disc flag is still set here. With type 0 it has no effect, and the point icon is shown.
  outliner.updateObjectTree(1);
  EXPECT_EQ(outlinerIconPath(*row(1)), QStringLiteral(":/res/icons/light_point_icon.svg"));
  EXPECT_NE(row(1)->icon(0).cacheKey(), shared.cacheKey());
  // A renamed row's tooltip follows its name.
  outliner.updateObjectName(10, QStringLiteral("Renamed"));
  EXPECT_EQ(row(10)->toolTip(0), QStringLiteral("Renamed"));
}

// A camera's icon tells whether the program made it and whether it moves;
// a plain node's what brought it, before whether it is empty.
TEST_F(SceneOutlinerTest, CameraAndNodeIconsFollowTheirSourceAnimationAndContents) {
  struct CameraCase {
    bool madeInProgram;
    bool animated;
    const char* icon;
  };
  for (const CameraCase& c : std::vector<CameraCase>{{true, true, "record_camera_icon.svg"},
                                                      {true, false, "camera_settings.svg"},
                                                      {false, true, "animated_imported_icon.svg"},
                                                      {false, false, "camera_imported_icon.svg"}}) {
    scene.objects[3].editable = c.madeInProgram;
    scene.objects[3].animated = c.animated;
    // Updating by id is enough to change the icon, so the four cases can run on the same row
    // without a rebuild.
    outliner.updateObjectTree(3);
    EXPECT_EQ(outlinerIconPath(*row(3)), QStringLiteral(":/res/icons/") + QLatin1String(c.icon)) << c.icon;
    EXPECT_FALSE(row(3)->icon(0).isNull()) << c.icon;
  }
  struct NodeCase {
    bool empty;
    bool imported;
    bool asset;
    const char* icon;
  };
  // An asset comes before an import and an import before emptiness: with all three flags set the
  // asset icon wins, and with the first two it is the file icon.
  for (const NodeCase& c : std::vector<NodeCase>{{true, false, false, "empty_object_icon.svg"},
                                                  {true, true, false, "file_icon.svg"},
                                                  {true, true, true, "ambrel.svg"},
                                                  {false, false, false, "objects.svg"}}) {
    scene.objects[2].emptyBounds = c.empty;
    scene.objects[2].importRoot = c.imported;
    scene.objects[2].assetRoot = c.asset;
    outliner.updateObjectTree(2);
    EXPECT_EQ(outlinerIconPath(*row(2)), QStringLiteral(":/res/icons/") + QLatin1String(c.icon)) << c.icon;
    EXPECT_FALSE(row(2)->icon(0).isNull()) << c.icon;
  }
  // The flags mean nothing to the other kinds.
  scene.objects[4].animated = true;
  scene.objects[4].emptyBounds = true;
  outliner.updateObjectTree(4);
  EXPECT_EQ(outlinerIconPath(*row(4)), QStringLiteral(":/res/icons/decal_icon.svg"));
}

// The multimatte group's row shows only while it holds a multimatte.
TEST_F(SceneOutlinerTest, TheEmptyMultimatteGroupIsHiddenUntilItHoldsAMultimatte) {
  scene.objects[5] = {.id = 5, .name = "Multi Mattes", .kind = 0, .multimatteGroup = true, .children = {}};
  outliner.updateObjectTree(-1);
  // The row exists even while hidden, so a later multimatte has a parent to go under.
  ASSERT_NE(row(5), nullptr);
  EXPECT_TRUE(row(5)->isHidden());
  EXPECT_FALSE(shownNames().contains("Multi Mattes"));
  scene.objects[6] = {.id = 6, .name = "Matte A", .kind = 4, .children = {}};
  // The parent is set before the update, because the outliner asks the scene where the new row
  // belongs.
  scene.parents[6] = 5;
  // Only the child is updated by id; showing the group again has to follow from adding a row
  // beneath it.
  outliner.updateObjectTree(6);
  EXPECT_FALSE(row(5)->isHidden());
  EXPECT_FALSE(row(6)->isHidden());
}

TEST_F(SceneOutlinerTest, AHugeSceneSaysInTheStatusBarThatItsListIsBeingMade) {
  // One object group of the present five rows and enough children to pass
  // the limit; a smaller scene says nothing.
  outliner.updateObjectTree(-1);
  EXPECT_TRUE(scene.calls.empty());
  OutlinedObject& group = scene.objects[0];
  // These children are stored in the group itself and have no entries of their own in objects.
  // They reach the tree nested in their parent during a full rebuild. Ids start at 1000 to stay
  // clear of the five present ones.
  group.children.assign(TirselSceneOutlinerWidget::kManyObjects, OutlinedObject{});
  for (size_t i = 0; i < group.children.size(); ++i) group.children[i].id = 1000 + static_cast<int32_t>(i);
  outliner.updateObjectTree(-1);
  // The second message has an empty text and replaces the first once the list is done. Both are
  // expected exactly once, however many rows were added.
  EXPECT_EQ(scene.calls, (std::vector<QString>{"status 'Processing object list...' 10000", "status '' 10000"}));
  EXPECT_GT(outliner.tree().ids().count(), TirselSceneOutlinerWidget::kManyObjects);
}

TEST_F(SceneOutlinerTest, AnUpdateOfAnExistingRowRefreshesOnlyItsIcon) {
  scene.objects[1].lightType = 8;
  scene.objects[1].name = "Renamed elsewhere";
  scene.objects[2].importRoot = false;
  scene.objects[2].assetRoot = true;
  const int rowsBefore = static_cast<int>(outliner.tree().ids().count());
  // The name was changed in the scene as well, yet this call must not pick it up.
  outliner.updateObjectTree(1);
  outliner.updateObjectTree(2);
  EXPECT_EQ(outlinerIconPath(*row(1)), QStringLiteral(":/res/icons/light_sphere_icon.svg"));
  EXPECT_EQ(outlinerIconPath(*row(2)), QStringLiteral(":/res/icons/ambrel.svg"));
  // The name follows its own path (a rename); no row was added.
  EXPECT_EQ(row(1)->text(0), QStringLiteral("Key light"));
  EXPECT_EQ(static_cast<int>(outliner.tree().ids().count()), rowsBefore);
}

// A change made in the tree is one change of the scene's selection; the
// application's mirror of it back into the tree changes nothing more.
TEST_F(SceneOutlinerTest, SelectingRowsIsOneSelectionChangeOfTheScene) {
  QItemSelectionModel& model = *outliner.tree().selectionModel();
  QItemSelection both;
  // Both rows go into one selection and one select() call. Selecting them one after the other
  // would signal twice and log two changes.
  both.select(outliner.tree().indexFromItem(row(1)), outliner.tree().indexFromItem(row(1)));
  both.select(outliner.tree().indexFromItem(row(3)), outliner.tree().indexFromItem(row(3)));
  model.select(both, QItemSelectionModel::ClearAndSelect);
  EXPECT_TRUE(available);
  // Clearing and selecting in one step gives a single change that carries both sides: 1 and 3 go,
  // 4 comes.
  model.select(outliner.tree().indexFromItem(row(4)), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(scene.calls, (std::vector<QString>{"select - +1,3", "select -1,3 +4"}));
  // Called from within the tree's own report, the mirror answers 2 each time, unlike the 0 and 1
  // that calls from elsewhere get.
  EXPECT_EQ(scene.mirrored, (std::vector<int>{2, 2}));
}

// A selection made elsewhere selects the rows, opens their ancestors and
// makes the first one current, without a change of its own.
TEST_F(SceneOutlinerTest, ASelectionFromTheViewportSelectsTheRowsQuietly) {
  EXPECT_FALSE(row(0)->isExpanded());
  // The unknown id 42 is skipped without spoiling the rest. Although 2 is listed before 1, row 1
  // becomes the current one, so the order of the list does not decide.
  EXPECT_EQ(outliner.selectObjects({}, {2, 1, 42}), 0);
  EXPECT_TRUE(row(1)->isSelected());
  EXPECT_TRUE(row(2)->isSelected());
  EXPECT_TRUE(row(0)->isExpanded());
  EXPECT_EQ(outliner.tree().currentItem(), row(1));
  // Removing the last selected rows answers 1 where the call above answered 0.
  EXPECT_EQ(outliner.selectObjects({1, 2}, {}), 1);
  EXPECT_TRUE(outliner.tree().selectedItems().isEmpty());
  EXPECT_TRUE(scene.calls.empty());
}

// Rows rebuilt or deleted by the outliner change no selection of the
// scene's; a rebuilt tree shows the scene's selection.
TEST_F(SceneOutlinerTest, RebuildingOrDeletingSelectedRowsChangesNoSelection) {
  outliner.selectObjects({}, {2, 3});
  // The scene's selection now differs from the tree's rows 2 and 3. The rebuild has to take the
  // scene's, which leaves row 3 alone.
  scene.selection = {3};
  outliner.updateObjectTree(-1);
  EXPECT_EQ(outliner.tree().selectedItems(), QList<QTreeWidgetItem*>{row(3)});
  // Qt changes the selection by itself when a selected row is taken out. That signal must not be
  // passed on, so the deletion is the only call logged.
  outliner.deleteObjects({row(3)}, false, false);
  outliner.removeObjectRows({0});
  EXPECT_EQ(scene.calls, std::vector<QString>{"delete 3 children 0 user 0"});
}

TEST_F(SceneOutlinerTest, ACheckBoxShowsOrHidesItsObjectOrTheWholeSelection) {
  outliner.selectObjects({}, {1, 3});
  // Row 3 is part of the selection, so row 1 follows and the scene hears of both in one call. Row
  // 4 below is not selected and changes alone, leaving the selected rows as they are.
  row(3)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(row(1)->checkState(0), Qt::Unchecked);
  row(4)->setCheckState(0, Qt::Checked);
  // A half-checked box is neither on nor off and is not reported.
  row(4)->setCheckState(0, Qt::PartiallyChecked);
  // Another change of a row is none of its box.
  row(2)->setText(0, "Mesh 2");
  EXPECT_EQ(scene.calls, (std::vector<QString>{"visible 1,3 off", "visible 4 on"}));
  // What the scene reports back only shows.
  outliner.showObjectsVisible({1, 4}, true);
  EXPECT_EQ(row(1)->checkState(0), Qt::Checked);
  EXPECT_EQ(row(4)->checkState(0), Qt::Checked);
  EXPECT_EQ(scene.calls.size(), 2u);
}

// A light switched in the lister or a panel shows in its row's box, which
// reports nothing back; rows that go, and parameters that go, are no
// longer followed.
TEST_F(SceneOutlinerTest, ALightSwitchedElsewhereShowsInItsBoxWithoutAVisibilityChange) {
  EnabledParameters light;
  scene.parameters[1] = &light;
  // Rebuilt twice on purpose of the rows: the light is already being followed when the second
  // rebuild replaces its row, and the switch below must reach the new one.
  outliner.updateObjectTree(-1);
  outliner.updateObjectTree(-1);
  light.set(false);
  EXPECT_EQ(row(1)->checkState(0), Qt::Unchecked);
  light.set(true);
  EXPECT_EQ(row(1)->checkState(0), Qt::Checked);
  EXPECT_TRUE(scene.calls.empty());
  {
    EnabledParameters decal;
    scene.parameters[4] = &decal;
    // From here the decal's parameters are followed. They are destroyed at the end of the block
    // while the row still stands, and nothing may be left pointing at them.
    outliner.updateObjectTree(-1);
    scene.parameters.erase(4);
  }
  outliner.removeObjectRows({1});
  // Switching the light now would write into a deleted row if the removal had not ended the
  // following.
  light.set(false);
  EXPECT_EQ(row(1), nullptr);
  outliner.updateObjectTree(-1);
  // The light is off at this point, yet the box is checked: a new row takes its state from the
  // object's visible flag, not from the parameter.
  EXPECT_EQ(row(1)->checkState(0), Qt::Checked);
  // Sets the value the parameter already has. The notification still comes, and it brings the box
  // in line.
  light.set(false);
  EXPECT_EQ(row(1)->checkState(0), Qt::Unchecked);
  outliner.clear();
  light.set(true);
  EXPECT_TRUE(scene.calls.empty());
}

// An edited name goes to the application without counting as a visibility
// change; the name the application gives back is what the row shows.
TEST_F(SceneOutlinerTest, AnEditedNameIsPassedOnAndTheGivenNameShown) {
  // Committing an edit ends in the delegate's setModelData(), so calling it directly covers the
  // whole path without opening an editor in the tree.
  auto* delegate = qobject_cast<QStyledItemDelegate*>(outliner.tree().itemDelegate());
  ASSERT_NE(delegate, nullptr);
  QLineEdit editor;
  editor.setText("Fill light");
  delegate->setModelData(&editor, outliner.tree().model(), outliner.tree().indexFromItem(row(1)));
  EXPECT_EQ(scene.calls, std::vector<QString>{"rename 1 Fill light"});
  // The application may give a name other than the one typed. Showing it changes the row's text
  // again, which must not come back as a second rename.
  outliner.updateObjectName(1, "Fill light #2");
  EXPECT_EQ(row(1)->text(0), "Fill light #2");
  EXPECT_EQ(row(1)->toolTip(0), "Fill light #2");
  EXPECT_EQ(scene.calls.size(), 1u);
}

TEST_F(SceneOutlinerTest, RenameIsOfferedOnlyForObjectsMadeInTheProgram) {
  const std::unique_ptr<QMenu> made = outliner.contextMenu(row(1));
  const std::unique_ptr<QMenu> loaded = outliner.contextMenu(row(2));
  // A null row stands for a click on the empty part of the tree. The menu then lacks the entries
  // for one object but keeps the one for the selection.
  const std::unique_ptr<QMenu> nowhere = outliner.contextMenu(nullptr);
  EXPECT_NE(menuEntry(*made, "Rename"), nullptr);
  EXPECT_EQ(menuEntry(*loaded, "Rename"), nullptr);
  EXPECT_NE(menuEntry(*loaded, "Delete THIS object and its CHILDREN"), nullptr);
  EXPECT_EQ(menuEntry(*nowhere, "Delete THIS object only"), nullptr);
  QAction* selected = menuEntry(*nowhere, "Delete SELECTED objects");
  ASSERT_NE(selected, nullptr);
  // Nothing is selected, so the entry is present but disabled.
  EXPECT_FALSE(selected->isEnabled());
  EXPECT_EQ(selected->toolTip(), "This action cannot be undone!");
}

TEST_F(SceneOutlinerTest, DeletingARowWithoutItsChildrenMovesThemIntoItsPlace) {
  const std::unique_ptr<QMenu> menu = outliner.contextMenu(row(0));
  // trigger() runs the whole deletion before it returns, including the question, so the rows can
  // be checked straight away.
  menuEntry(*menu, "Delete THIS object only")->trigger();
  EXPECT_EQ(scene.calls, (std::vector<QString>{"asked", "delete 0 children 0 user 1"}));
  EXPECT_EQ(row(0), nullptr);
  ASSERT_NE(row(1), nullptr);
  EXPECT_EQ(row(1)->parent(), nullptr);
  // The children take the group's own position in their old order: light at 0, mesh at 1, ahead of
  // the camera and the decal.
  EXPECT_EQ(outliner.tree().indexOfTopLevelItem(row(1)), 0);
  EXPECT_EQ(outliner.tree().indexOfTopLevelItem(row(2)), 1);
}

TEST_F(SceneOutlinerTest, DeletionsThatAreRefusedOrSkipped) {
  struct DeleteCase {
    const char* name;
    bool agree;
    std::set<int32_t> cloned;
    std::set<int32_t> temporary;
    bool withChildren;
    bool userAction;
    std::vector<QString> calls;
    std::vector<int32_t> rowsLeft;
    // A deletion that goes ahead ends pick mode first.
    bool picking;
  };
  // Each case deletes the group, row 0. Confirmation comes first and only for a user's action,
  // then the clone check, which a deletion by the application passes over. A temporary object is
  // dropped silently after the question. The last value is true when pick mode is expected to go
  // on.
  const std::vector<DeleteCase> cases{
      {"not confirmed", false, {}, {}, true, true, {"asked"}, {0, 1, 2, 3, 4}, true},
      {"a clone deep in the subtree", true, {1}, {}, true, true,
       {"asked", "info Cannot complete delete operation"}, {0, 1, 2, 3, 4}, true},
      {"the clone check leaves children out without them", true, {1}, {}, false, true,
       {"asked", "delete 0 children 0 user 1"}, {1, 2, 3, 4}, false},
      {"the application deletes with clones", true, {0}, {}, true, false, {"delete 0 children 1 user 0"}, {3, 4},
       false},
      {"a temporary object is skipped", true, {}, {0}, true, true, {"asked"}, {0, 1, 2, 3, 4}, false},
  };
  for (const DeleteCase& c : cases) {
    // Brings back the rows the previous case removed; the fake scene still holds all its objects.
    outliner.updateObjectTree(-1);
    scene.calls.clear();
    pickingEnded = 0;
    agree = c.agree;
    scene.cloned = c.cloned;
    scene.temporary = c.temporary;
    outliner.deleteObjects({row(0)}, c.withChildren, c.userAction);
    EXPECT_EQ(scene.calls, c.calls) << c.name;
    std::vector<int32_t> left;
    // The map's keys come in ascending order, so the result can be compared with a plain list.
    for (int key : outliner.tree().ids().keys()) left.push_back(key);
    EXPECT_EQ(left, c.rowsLeft) << c.name;
    // No call of the hook means that picking goes on. It must not end when the deletion is refused
    // or skipped.
    EXPECT_EQ(pickingEnded == 0, c.picking) << c.name;
  }
}

// A row listed after its parent is found again by id, not through a row
// the parent's deletion already took.
TEST_F(SceneOutlinerTest, DeletingAParentAndItsChildTogetherDeletesEachOnce) {
  // Both pointers are taken before the call. Deleting the group with its children frees the
  // light's row, so the second pointer is dead by the time its turn comes.
  outliner.deleteObjects({row(0), row(1)}, true, false);
  EXPECT_EQ(scene.calls, std::vector<QString>{"delete 0 children 1 user 0"});
  EXPECT_EQ(outliner.tree().topLevelItemCount(), 2);
}

// The window drops what it shows of each object whose row goes (a
// camera's tiles), and only then, with the id already out of the map.
TEST_F(SceneOutlinerTest, TheWindowForgetsTheObjectOfEveryRowThatGoes) {
  struct ForgetCase {
    const char* name;
    // The rows are looked up when the action runs, after the rebuild in the loop. Pointers taken
    // while the table is being made would be stale by then.
    std::function<void()> act;
    std::vector<int32_t> forgotten;
  int forgottenWithRow = 0;
  };
  // A parent is reported before its children. A rebuild and a closed scene report nothing,
  // although all rows go in both.
  const std::vector<ForgetCase> cases{
      {"a row with its children", [this] { outliner.deleteObjects({row(0)}, true, true); }, {0, 1, 2}},
      {"a row without them", [this] { outliner.deleteObjects({row(0)}, false, true); }, {0}},
      {"a refused deletion", [this] {
         agree = false;
         outliner.deleteObjects({row(3)}, false, true);
       }, {}},
      {"by id, unknown ids skipped", [this] { outliner.deleteObjectsById({3, 42}); }, {3}},
      {"an object that left the scene", [this] { outliner.removeObjectRows({3}); }, {3}},
      {"a rebuild", [this] { outliner.updateObjectTree(-1); }, {}},
      {"a closed scene", [this] { outliner.clear(); }, {}},
  };
  for (const ForgetCase& c : cases) {
    // The rebuild comes before the lists are cleared, so what is compared afterwards comes from
    // the action alone.
    outliner.updateObjectTree(-1);
    agree = true;
    forgotten.clear();
    scene.calls.clear();
    c.act();
    EXPECT_EQ(forgotten, c.forgotten) << c.name;
  }
  // Deleting by id goes ahead without asking, without the children.
  outliner.updateObjectTree(-1);
  scene.calls.clear();
  outliner.deleteObjectsById({0});
  EXPECT_EQ(scene.calls, std::vector<QString>{"delete 0 children 0 user 0"});
  // The forgotten objects had no row any more when the window was told.
  EXPECT_EQ(forgottenWithRow, 0);
}

TEST_F(SceneOutlinerTest, TheTextFilterShowsMatchesWithTheirAncestors) {
  // Matching ignores case. The group does not match itself but is shown and opened because the
  // mesh beneath it does; the light beside the mesh stays hidden.
  outliner.filterField().setText("MESH");
  EXPECT_EQ(shownNames(), (QStringList{"Group", "Mesh"}));
  EXPECT_TRUE(row(0)->isExpanded());
  outliner.filterField().clear();
  EXPECT_EQ(shownNames(), (QStringList{"Group", "Key light", "Mesh", "Camera A", "Decal"}));
  // Clearing the filter shows all rows again but does not close what the filter opened.
  EXPECT_TRUE(row(0)->isExpanded());
}

// With lights unticked the light goes, its group stays for its mesh; a
// plain node without geometry shown goes with its kind.
TEST_F(SceneOutlinerTest, TheKindFilterHidesUntickedKinds) {
  // The boxes are indexed by kind: 0 is geometry, 1 light and 8 water surface. Reordering them
  // would make a box filter the wrong kind.
  const std::vector<QCheckBox*>& kinds = outliner.kindBoxes();
  ASSERT_EQ(kinds.size(), 9u);
  EXPECT_EQ(kinds[0]->text(), "Geometry");
  EXPECT_EQ(kinds[8]->text(), "WaterSurface");
  kinds[1]->setChecked(false);
  EXPECT_EQ(shownNames(), (QStringList{"Group", "Mesh", "Camera A", "Decal"}));
  // Mesh and group are both of kind 0. Once the mesh is hidden, the group has no shown child left
  // to stay for.
  kinds[0]->setChecked(false);
  EXPECT_EQ(shownNames(), (QStringList{"Camera A", "Decal"}));
  // The signal is what a right click on the button sends. It ticks all kinds again, so the five
  // rows return.
  Q_EMIT outliner.filterButton().customContextMenuRequested(QPoint());
  EXPECT_EQ(shownNames().size(), 5);
}

TEST_F(SceneOutlinerTest, TheFilterMenuCountsTheObjectsOfEachKind) {
  outliner.kindBoxes()[2]->setChecked(false);
  outliner.countKinds();
  QStringList captions;
  // Only the entries that wrap a check box are kinds; other actions in the menu are passed over.
  for (QAction* action : outliner.filterButton().menu()->actions())
    if (auto* entry = qobject_cast<QWidgetAction*>(action))
      captions << qobject_cast<QCheckBox*>(entry->defaultWidget())->text();
  // Kinds follow their numbers, 0, 1, 5 and 6, and those without objects are left out. The group
  // and the mesh together make the 2 for geometry.
  EXPECT_EQ(captions, (QStringList{"Geometry (2)", "Light (1)", "Decal (1)", "Camera (1)"}));
  // Scatter has no objects: its box is out of the menu and ticked again.
  EXPECT_TRUE(outliner.kindBoxes()[2]->isChecked());
}

TEST_F(SceneOutlinerTest, SortingByNameAndNewRowsAtTheirPlace) {
  const auto topNames = [this] {
    QStringList names;
    for (int top = 0; top < outliner.tree().topLevelItemCount(); ++top) names << outliner.tree().topLevelItem(top)->text(0);
    return names;
  };
  // Sort key and direction are separate actions, and choosing one keeps the other: the name order
  // chosen first is still in force when the direction changes.
  const auto choose = [this](const QString& text) {
    for (QAction* action : outliner.sortButton().actions())
      if (action->text() == text) action->trigger();
  };
  choose("Sort by name");
  choose("Descending");
  EXPECT_EQ(topNames(), (QStringList{"Group", "Decal", "Camera A"}));
  // Sorting reaches into the groups as well: descending, the mesh comes before the key light.
  EXPECT_EQ(row(0)->child(0)->text(0), "Mesh");
  scene.objects[7] = {.id = 7, .name = "Fur", .kind = 3, .visible = true, .editable = true, .children = {}};
  // A single new row is put at its sorted place without a rebuild: descending by name, Fur belongs
  // between Group and Decal.
  outliner.updateObjectTree(7);
  EXPECT_EQ(topNames(), (QStringList{"Group", "Fur", "Decal", "Camera A"}));
  choose("Sort by creation");
  choose("Ascending");
  EXPECT_EQ(topNames(), (QStringList{"Group", "Camera A", "Decal", "Fur"}));
  scene.objects[5] = {.id = 5, .name = "Another", .kind = 0, .visible = true, .editable = false, .children = {}};
  // Creation order is the order of ids, not of arrival in the tree. Object 5 is added last but
  // goes between 4 and 7.
  outliner.updateObjectTree(5);
  EXPECT_EQ(topNames(), (QStringList{"Group", "Camera A", "Decal", "Another", "Fur"}));
  // A rename keeps its place in creation order.
  outliner.updateObjectName(3, "Zoom camera");
  // Sorted by name, the renamed camera would have moved to the end.
  EXPECT_EQ(topNames(), (QStringList{"Group", "Zoom camera", "Decal", "Another", "Fur"}));
}

TEST_F(SceneOutlinerTest, ReparentingMovesTheRowUnderItsNewParent) {
  outliner.selectObjects({}, {3});
  // The scene is changed first; the call below passes no parent, so the outliner has to ask for
  // the new one.
  scene.parents[3] = 0;
  outliner.updateObjectParent(3, true);
  EXPECT_EQ(row(3)->parent(), row(0));
  // Taking a row out of the tree drops its selection in Qt. It has to be put back after the move
  // without a selection change reaching the scene.
  EXPECT_TRUE(row(3)->isSelected());
  EXPECT_EQ(outliner.tree().currentItem(), row(3));
  // Without an entry the light has no parent any more and its row moves to the top level.
  scene.parents.erase(1);
  outliner.updateObjectParent(1, false);
  EXPECT_EQ(row(1)->parent(), nullptr);
  EXPECT_TRUE(scene.calls.empty());
}

TEST_F(SceneOutlinerTest, TheCreateButtonsAskForTheirKinds) {
  const std::vector<QToolButton*>& buttons = outliner.createButtons();
  ASSERT_EQ(buttons.size(), 7u);
  EXPECT_EQ(buttons[0]->toolTip(), "Create new Morvo Scatter object");
  // Button 5 is left out because it opens the menu of light shapes; its requests come from the
  // menu's actions below. The numbers logged are kinds and do not run in button order: the third
  // button asks for 5, the fifth for 4.
  for (size_t button : {0u, 1u, 2u, 3u, 4u, 6u}) buttons[button]->click();
  EXPECT_EQ(buttons[5]->popupMode(), QToolButton::InstantPopup);
  // Rectangle and disc are one light type, 7, told apart by the variant flag.
  for (QAction* shape : outliner.lightMenu().actions())
    if (shape->text() == "Disc" || shape->text() == "Rectangle") shape->trigger();
  EXPECT_EQ(scene.calls, (std::vector<QString>{"create 2 0", "create 3 0", "create 5 0", "create 7 0", "create 4 0",
                                               "create 8 0", "create 1 7", "create 1 7 disc"}));
}

TEST_F(SceneOutlinerTest, APlacedObjectLocksTheTreeOnItsRow) {
  // The row is made current but not selected. Were it selected as well, the scene would get a
  // selection change while the object is still being placed.
  outliner.setLockedObject(4);
  EXPECT_FALSE(outliner.tree().isEnabled());
  EXPECT_EQ(outliner.tree().selectionMode(), QAbstractItemView::NoSelection);
  EXPECT_EQ(outliner.tree().currentItem(), row(4));
  EXPECT_FALSE(row(4)->isSelected());
  // An id of -1 releases the lock and brings back the selection mode for several rows.
  outliner.setLockedObject(-1);
  EXPECT_TRUE(outliner.tree().isEnabled());
  EXPECT_EQ(outliner.tree().selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(scene.calls.empty());
}

// The Details box shows the current row's property panel under the kind
// and name of its object, and hides for an object without one.
TEST_F(SceneOutlinerTest, TheDetailsBoxShowsThePanelOfTheCurrentRowsObject) {
  struct DetailsCase {
    int32_t id;
    bool shown;
    const char* title;
  };
  // Objects with and without a panel alternate, so the box has to show, hide, show and hide again.
  // The title is the kind followed by the name and goes back to "Details" when hidden.
  const std::vector<DetailsCase> cases{
      {1, true, "Light Key light"}, {3, false, "Details"}, {4, true, "Decal Decal"}, {0, false, "Details"}};
  QGroupBox& box = outliner.detailsBox();
  // isHidden() tells the widget's own state, whatever its parents show, so the check does not
  // depend on the window.
  EXPECT_TRUE(box.isHidden());
  for (const DetailsCase& c : cases) {
    outliner.tree().setCurrentItem(row(c.id));
    EXPECT_EQ(!box.isHidden(), c.shown) << c.id;
    EXPECT_EQ(box.title(), c.title) << c.id;
    EXPECT_EQ(outliner.detailsPanel() != nullptr, c.shown) << c.id;
    if (c.shown) {
      EXPECT_EQ(outliner.detailsPanel()->parentWidget(), &box);
      EXPECT_EQ(box.layout()->indexOf(outliner.detailsPanel()), 0);
    }
  }
  // A plain node is asked for no panel.
  EXPECT_EQ(panelsAsked, (std::vector<int32_t>{1, 3, 4}));
}

// A new panel opens on the tab the last one showed; the old panel goes
// once the events run, and a closed scene leaves no panel.
TEST_F(SceneOutlinerTest, TheNextPanelKeepsTheTabAndTheOldOneGoes) {
  outliner.tree().setCurrentItem(row(1));
  // A QPointer turns null when its widget is destroyed, which makes the deletion visible without
  // touching freed memory.
  QPointer<QWidget> first = outliner.detailsPanel();
  ASSERT_TRUE(first);
  first->findChild<QTabWidget*>()->setCurrentIndex(1);
  outliner.tree().setCurrentItem(row(4));
  ASSERT_NE(outliner.detailsPanel(), nullptr);
  EXPECT_EQ(outliner.detailsPanel()->findChild<QTabWidget*>()->currentIndex(), 1);
  // Deferred deletions wait in the event queue, and no event loop runs in a test. Sending them
  // here carries them out; without it the old panel would still be alive.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);

  QPointer<QWidget> second = outliner.detailsPanel();
  outliner.clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(second);
  EXPECT_TRUE(outliner.detailsBox().isHidden());
  EXPECT_EQ(outliner.detailsBox().title(), "Details");
}

// Deleting the shown object's row, from the menu or as the scene drops
// it, takes its panel away; another row's leaves the panel shown.
TEST_F(SceneOutlinerTest, TheDetailsPanelOfADeletedObjectGoes) {
  // Both ways of losing a row are run: first through a deletion the outliner carries out, then
  // through a removal the scene reports. The rebuild at the start gives the second round its rows
  // back.
  for (const bool fromScene : {false, true}) {
    outliner.updateObjectTree(-1);
    outliner.tree().setCurrentItem(row(1));
    QPointer<QWidget> shown = outliner.detailsPanel();
    ASSERT_TRUE(shown);
    if (fromScene)
      outliner.removeObjectRows({4});
    else
      outliner.deleteObjects({row(4)}, false, false);
    // The same pointer means that the panel was kept, not made anew, while another row went.
    EXPECT_EQ(outliner.detailsPanel(), shown.data()) << fromScene;
    if (fromScene)
      outliner.removeObjectRows({1});
    else
      outliner.deleteObjects({row(1)}, false, false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown) << fromScene;
    // A panel shown now is the current row's.
    EXPECT_EQ(outliner.detailsBox().isHidden(), outliner.detailsPanel() == nullptr) << fromScene;
    // When the current row is deleted, Qt may make a neighbour current, and that one can get a
    // panel of its own. The last id asked for must then belong to the row that is current now.
    EXPECT_TRUE(outliner.detailsPanel() == nullptr || row(panelsAsked.back()) == outliner.tree().currentItem())
        << fromScene;
  }
}

TEST_F(SceneOutlinerTest, ALongNameIsElidedInTheDetailsTitleAndWhollyInItsTip) {
  scene.objects[1].name = QString(120, QLatin1Char('w'));
  // Names are read again by a full rebuild; an update of this one row would refresh its icon and
  // leave the old name.
  outliner.updateObjectTree(-1);
  outliner.tree().setCurrentItem(row(1));
  const QString title = outliner.detailsBox().title();
  EXPECT_TRUE(title.startsWith("Light w"));
  // U+2026 is the single ellipsis character used for cutting, not three dots.
  EXPECT_TRUE(title.contains(QChar(0x2026)));
  EXPECT_EQ(outliner.detailsBox().toolTip(), scene.objects[1].name);
  outliner.tree().setCurrentItem(row(4));
  // The next object with a short name must clear the tip, or the long name would stay behind.
  EXPECT_TRUE(outliner.detailsBox().toolTip().isEmpty());
}

}  // namespace

namespace {

TEST_F(SceneOutlinerTest, AboveAHundredThousandRowsTypingWaitsForAPauseBeforeFiltering) {
  // With few rows the filter runs at once and the timer is not started.
  outliner.filterField().setText(QStringLiteral("Mesh"));
  EXPECT_FALSE(outliner.filterDelay().isActive());
  EXPECT_EQ(shownNames(), (QStringList{"Group", "Mesh"}));
  outliner.filterField().clear();
  // A synthetic tree of that many rows: only their count matters here.
  QMap<int, QTreeWidgetItem*>& ids = outliner.tree().ids();
  const QMap<int, QTreeWidgetItem*> kept = ids;
  // Adds null rows until the count is one past the limit, since exactly the limit does not yet
  // delay. They have no items behind them, so the filter must not run while they are in the map.
  for (int id = 1000; ids.size() <= TirselSceneOutlinerWidget::kFilterDelayRows; ++id) ids.insert(id, nullptr);
  outliner.filterField().setText(QStringLiteral("Mesh"));
  EXPECT_TRUE(outliner.filterDelay().isActive());
  EXPECT_EQ(outliner.filterDelay().interval(), 350);
  // The text is already set but all five rows still show: filtering has not happened yet.
  EXPECT_EQ(shownNames().size(), 5);
  // The real map goes back before events are processed. The timer then fires on five proper rows
  // instead of on null pointers.
  ids = kept;
  // An upper bound for the wait. The timer needs 350 ms, so 2 seconds leave room on a slow
  // machine, and a timer that never fires fails the check below instead of hanging the test.
  const QDeadlineTimer waited(2000);
  while (outliner.filterDelay().isActive() && !waited.hasExpired()) QCoreApplication::processEvents();
  EXPECT_EQ(shownNames(), (QStringList{"Group", "Mesh"}));
}

}  // namespace
