// The object-list picker over a scene graph slot: picking and removing
// through the pick target, the single-item and read-only rules, one undo
// step per edit, and one refresh per burst of graph changes.
#include <QCoreApplication>
#include <QPushButton>

#include "gui/object_panels/object_list_widget.h"
#include "gui_test_app.h"
#include "kldx/objects/tests/objects_fixture.h"
#include "object_panel_fakes.h"

namespace {

using kldx::Graph;

// Holds a fake scene with an owner node and three nodes to put in its slot. A test makes its own
// list as a local, so the list goes before the scene and the app it works on.
class ObjectListWidgetTest : public gui_test::GuiTest {
 protected:
  ObjectListWidgetTest() {
    owner = addNode("Owner");
    // The order counts: objects[0] is Box, objects[1] is Sphere and objects[2] is Cone.
    for (const char* name : {"Box", "Sphere", "Cone"}) objects.push_back(addNode(name));
  }
  int32_t addNode(const char* name) {
    return scene.tree.addNamedNode(kldx::kIdentityTransform, {}, KUtils::CharString(name), kldx::kRootId,
                                   false, 0);
  }
  // The default slot is the one that connect and listed use, so a test that names another slot has
  // to name it there too.
  std::unique_ptr<TirselObjectListWidget> make(bool singleItem, const char* slot = "excl") {
    auto list = std::make_unique<TirselObjectListWidget>(QString(), &app, scene, owner, slot, singleItem);
    return list;
  }
  // Changes the graph directly, past the widget, and so records no undo step. The flag decides
  // whether the list may remove the entry (kFlagProgram) or shows it as read-only (kFlagExternal).
  void connect(int32_t object, uint8_t flag, const char* slot = "excl") {
    scene.nodeGraph.connect({Graph::kMovable, object, nullptr}, {Graph::kMovable, owner, slot}, flag);
  }
  // Asks the graph and not the widget, so the answer is right before any refresh has run.
  bool listed(int32_t object, uint8_t flag) {
    return scene.nodeGraph.hasConnection({Graph::kMovable, object, nullptr}, {Graph::kMovable, owner, "excl"}, flag);
  }
  // Reads the rows as shown. After a change in the graph they are out of date until drain has run.
  static QStringList texts(const TirselObjectListWidget& list) {
    QStringList out;
    for (int i = 0; i < list.entries().count(); ++i) out << list.entries().item(i)->text();
    return out;
  }
  // The list refreshes from a posted event; this delivers it at once.
  static void drain() { QCoreApplication::sendPostedEvents(nullptr, 0); }

  kldx::testing::FakeScene scene;
  gui_test::FakePanelApp app;
  int32_t owner = -1;
  std::vector<int32_t> objects;
};

TEST_F(ObjectListWidgetTest, PickingAddsRemovesAndRefusesAsTheRulesSay) {
  auto list = make(false);
  std::vector<std::pair<int32_t, bool>> picked;
  QObject::connect(list.get(), &TirselObjectListWidget::objectPicked,
                   [&picked](int32_t id, bool remove) { picked.emplace_back(id, remove); });
  // Not picking: nothing.
  list->addPickedObject(objects[0], false);
  EXPECT_FALSE(listed(objects[0], Graph::kFlagProgram));

  // The button makes this list the app's pick target, and from here on picks are taken.
  list->pickButtonWidget().click();
  ASSERT_EQ(app.target, list.get());
  EXPECT_TRUE(list->pickButtonWidget().isChecked());

  // The owner itself adds nothing and emits nothing.
  list->addPickedObject(owner, false);
  EXPECT_TRUE(picked.empty());
  EXPECT_EQ(app.undo.count(), 0);
  // Ctrl on an object not in the list: no change, no step, but reported.
  list->addPickedObject(objects[1], true);
  EXPECT_EQ(app.undo.count(), 0);
  // This one report is from the Ctrl pick; the pick before the button was pressed and the pick of
  // the owner sent none.
  ASSERT_EQ(picked.size(), 1u);

  list->addPickedObject(objects[0], false);
  list->addPickedObject(objects[1], false);
  EXPECT_TRUE(listed(objects[0], Graph::kFlagProgram));
  EXPECT_EQ(app.undo.count(), 2);
  drain();
  EXPECT_EQ(texts(*list), (QStringList{"Box", "Sphere"}));
  // Picking an object already listed records nothing.
  list->addPickedObject(objects[0], false);
  EXPECT_EQ(app.undo.count(), 2);

  // While picking a listed object is not pickable and shows as current.
  EXPECT_FALSE(list->selectObject(objects[0]));
  EXPECT_EQ(list->entries().currentItem()->text(), QStringLiteral("Box"));
  EXPECT_TRUE(list->selectObject(objects[2]));

  // Ctrl removes; undo restores the entry.
  list->addPickedObject(objects[0], true);
  EXPECT_FALSE(listed(objects[0], Graph::kFlagProgram));
  ASSERT_TRUE(app.undo.undo());
  EXPECT_TRUE(listed(objects[0], Graph::kFlagProgram));
  drain();
  // The connection made again is the graph's newest.
  EXPECT_EQ(texts(*list), (QStringList{"Sphere", "Box"}));

  // The pick button ends picking.
  list->pickButtonWidget().click();
  EXPECT_EQ(app.target, nullptr);
  EXPECT_FALSE(list->isPicking());
  // The same call gave true for Cone while picking was on.
  EXPECT_FALSE(list->selectObject(objects[2]));
}

TEST_F(ObjectListWidgetTest, ASingleItemListReplacesAUserEntryButNotAnExternalOne) {
  auto list = make(true, "mesh");
  list->pickButtonWidget().click();
  list->addPickedObject(objects[0], false);
  ASSERT_EQ(app.undo.count(), 1);
  list->addPickedObject(objects[1], false);
  // Taking out the old entry and adding the new one is one step, so the count goes from 1 to 2 and
  // not to 3.
  EXPECT_EQ(app.undo.count(), 2);
  ASSERT_EQ(app.messages.size(), 1);
  EXPECT_TRUE(app.messages.back().endsWith(QStringLiteral("Replacing existing connection.")));
  // Asks without a flag, so an entry counts whoever made it.
  const auto inMesh = [this](int32_t object) {
    return scene.nodeGraph.isConnected({Graph::kMovable, object, nullptr}, {Graph::kMovable, owner, "mesh"});
  };
  EXPECT_FALSE(inMesh(objects[0]));
  EXPECT_TRUE(inMesh(objects[1]));
  // One step restores the old entry.
  ASSERT_TRUE(app.undo.undo());
  EXPECT_TRUE(inMesh(objects[0]));
  EXPECT_FALSE(inMesh(objects[1]));

  // An entry from the scene file stays; the pick is still reported.
  ASSERT_TRUE(app.undo.undo());
  connect(objects[2], Graph::kFlagExternal, "mesh");
  int reports = 0;
  QObject::connect(list.get(), &TirselObjectListWidget::objectPicked, [&reports] { ++reports; });
  // Read after the undos, so the check below doesn't depend on what they leave in the count.
  const int steps = app.undo.count();
  list->addPickedObject(objects[0], false);
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(inMesh(objects[0]));
  EXPECT_EQ(app.undo.count(), steps);
  EXPECT_TRUE(app.messages.back().endsWith(QStringLiteral("Cannot replace external connection.")));
}

TEST_F(ObjectListWidgetTest, ReadOnlyEntriesCannotBeSelectedOrRemoved) {
  // Both connections are made before the list, which reads the slot when it is built; no drain is
  // needed before the first look.
  connect(objects[0], Graph::kFlagExternal);
  connect(objects[1], Graph::kFlagProgram);
  auto list = make(false);
  ASSERT_EQ(texts(*list), (QStringList{"Box (read-only)", "Sphere"}));
  QListWidgetItem* external = list->entries().item(0);
  EXPECT_FALSE(external->flags() & Qt::ItemIsSelectable);
  EXPECT_FALSE(external->toolTip().isEmpty());
  // Select all passes over the row without the selectable flag, so the remove button gets only
  // Sphere.
  list->entries().selectAll();
  EXPECT_FALSE(external->isSelected());
  list->removeButtonWidget().click();
  EXPECT_TRUE(listed(objects[0], Graph::kFlagExternal));
  EXPECT_FALSE(listed(objects[1], Graph::kFlagProgram));
  EXPECT_EQ(app.undo.count(), 1);
  // Nothing selected: no step.
  list->removeButtonWidget().click();
  EXPECT_EQ(app.undo.count(), 1);
}

TEST_F(ObjectListWidgetTest, ABurstOfGraphChangesRefreshesOnce) {
  auto list = make(false);
  const int before = list->refreshCount();
  // Even steps connect and odd steps disconnect, going round the three objects, so one step finds
  // nothing to take out. At the end only Cone is connected.
  for (int i = 0; i < 10; ++i) {
    const int32_t object = objects[static_cast<size_t>(i % 3)];
    if (i % 2 == 0)
      connect(object, Graph::kFlagProgram);
    else
      scene.nodeGraph.disconnect({Graph::kMovable, object, nullptr}, {Graph::kMovable, owner, "excl"},
                                 Graph::kFlagProgram);
  }
  // No change refreshes the list on the spot; the ten together cost one refresh when the posted
  // events are delivered.
  EXPECT_EQ(list->refreshCount(), before);
  drain();
  EXPECT_EQ(list->refreshCount(), before + 1);
  // Other events still reach the widget.
  list->resize(300, 200);
  list->show();
  EXPECT_TRUE(list->isVisible());
}

TEST_F(ObjectListWidgetTest, ClickingAnEntryWhilePickingForgetsTheCurrentObject) {
  connect(objects[0], Graph::kFlagProgram);
  connect(objects[1], Graph::kFlagProgram);
  auto list = make(false);
  list->pickButtonWidget().click();
  // Refusing Box still makes it the current object, which the next line reads back.
  ASSERT_FALSE(list->selectObject(objects[0]));
  EXPECT_EQ(list->currentPickedObject(), objects[0]);
  // Moving to another row by hand drops the remembered object, and the new row's object doesn't
  // take its place.
  list->entries().setCurrentRow(1);
  EXPECT_EQ(list->currentPickedObject(), -1);
}

TEST_F(ObjectListWidgetTest, AnotherListTakingThePickEndsPickingOnTheFirst) {
  auto first = make(false);
  auto second = make(false, "other");
  first->pickButtonWidget().click();
  // The app has one pick target. Taking it tells the first list to stop, which also releases its
  // button.
  second->pickButtonWidget().click();
  EXPECT_FALSE(first->isPicking());
  EXPECT_FALSE(first->pickButtonWidget().isChecked());
  EXPECT_TRUE(second->isPicking());
  // A list that goes while picking ends picking.
  second.reset();
  EXPECT_EQ(app.target, nullptr);
}

}  // namespace
