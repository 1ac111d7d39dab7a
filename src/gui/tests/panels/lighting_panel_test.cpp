// The lighting panels: the Lights page's lister group with its header,
// filter menu and sort menu, and the Environment page's sun group; and the
// main window, whose Lights page lists the host's lights.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/panels/lights/lighting_panel.h"
#include "main_window_fixture.h"

namespace {

class LightingPanelScene final : public SceneLightListing {
 public:
  std::vector<ListedSceneLight> sceneLights() const override { return lights; }
  // A record is made at the first request, with the light's listed type, and found again on later
  // ones, so a test and the lister share it. Records are searched before the list, so an id stays
  // known after its light has left the list. An id found in neither gives null.
  kldx::Light* lightRecord(int32_t id) override {
    if (kldx::LightPropertyOwner* made = records.find(id)) return made;
    for (const ListedSceneLight& light : lights)
      if (light.id == id) return &records.add(id, light.type);
    return nullptr;
  }
  PropertyUILinksManager* propertyLinks() override { return &records.links; }

  gui_test::FakeLightRecords records;
  std::vector<ListedSceneLight> lights;
};

// Type 7 is counted as a rectangle, or as a disc when disc is set; type 1 is a spot. The remaining
// fields keep their defaults, so a test that needs a sun sets that flag on the result.
ListedSceneLight lightingPanelLight(int32_t id, const char* name, int type, bool disc = false) {
  ListedSceneLight light;
  light.id = id;
  light.name = QString::fromLatin1(name);
  light.type = type;
  light.disc = disc;
  return light;
}

class LightingPanelTest : public gui_test::GuiTest {
 protected:
  // Members are initialised in the order of their declaration, so both pages must stand before
  // panel: buildLightingPanel receives them here.
  LightingPanelTest() : panel(buildLightingPanel(lightsPage, environmentPage)) {}
  // The lister is made at its first use, which lets a test look at the bare panel beforehand, such
  // as the header that is still hidden. The window hooks stay empty, as there is no main window
  // here.
  LightLister& lister() {
    if (!made) made = std::make_unique<LightLister>(scene, panel.lister, LightLister::WindowHooks{});
    return *made;
  }
  std::vector<QString> rowNames() {
    std::vector<QString> names;
    for (const TirselLightWidget* row : lister().listedRows()) names.push_back(row->light().name);
    return names;
  }
  // The filter menu's entries by text, in menu order.
  std::vector<QString> filterEntries() const {
    std::vector<QString> texts;
    for (QAction* action : panel.lister.typeMenu->actions()) {
      // typeActions and filter.types run in parallel: the action at index i belongs to the check
      // box at index i, whose text names the entry. Menu actions outside typeActions are skipped.
      const auto found = std::find(panel.lister.typeActions.begin(), panel.lister.typeActions.end(), action);
      if (found != panel.lister.typeActions.end())
        texts.push_back(panel.lister.filter.types[static_cast<size_t>(found - panel.lister.typeActions.begin())]->text());
    }
    return texts;
  }

  LightingPanelScene scene;
  QWidget lightsPage;
  QWidget environmentPage;
  LightingPanelWidgets panel;
  // Declared last and so destroyed first, while the scene and the widgets the lister was given
  // still exist.
  std::unique_ptr<LightLister> made;
};

TEST_F(LightingPanelTest, TheListerGroupHoldsItsHeaderAndTheRowsAndTheSunGroupTheSun) {
  EXPECT_EQ(panel.listerBox->title(), QStringLiteral("Light lister"));
  EXPECT_TRUE(lightsPage.isAncestorOf(panel.listerBox));
  EXPECT_TRUE(panel.listerBox->isAncestorOf(panel.lister.container));
  EXPECT_TRUE(panel.lister.basic->isChecked());
  EXPECT_EQ(panel.lister.compact->text(), QStringLiteral("Compact"));
  const std::vector<std::pair<QAbstractButton*, const char*>> tips{
      {panel.lister.enableAll, "Enable all lights"},     {panel.lister.disableAll, "Disable all lights"},
      {panel.ungroupLights, "Ungroup selected lights"}, {panel.importLights, "Import lights from file"},
      {panel.lister.expandAll, "Expand all lights"},     {panel.lister.collapseAll, "Collapse all lights"}};
  for (const auto& [button, tip] : tips) {
    ASSERT_NE(button, nullptr) << tip;
    EXPECT_EQ(button->toolTip(), QString::fromLatin1(tip));
  }
  EXPECT_FALSE(panel.ungroupLights->isEnabled());
  ASSERT_EQ(panel.lister.filter.types.size(), static_cast<size_t>(kLightFilterCategories));
  EXPECT_EQ(panel.lister.filter.filterButton->toolTip(),
            QStringLiteral("Filter lights in the lister by type.\nRight click to reset the filter."));
  // isHidden reads the widget's own flag and works although the page is not shown here; isVisible
  // would be false either way.
  EXPECT_TRUE(panel.lister.header->isHidden());

  // Both lights come from one list, yet they must part: the ordinary one goes to the lister's
  // container and the one with the sun flag to the sun group.
  ListedSceneLight sun = lightingPanelLight(9, "Sun node", 10);
  sun.sun = true;
  scene.lights = {lightingPanelLight(1, "Key", 7), sun};
  lister().initLightsUi();
  EXPECT_TRUE(panel.lister.container->isAncestorOf(lister().findLightWidget(1)));
  EXPECT_FALSE(panel.lister.header->isHidden());
  EXPECT_TRUE(panel.sunGroup->isAncestorOf(lister().findLightWidget(9)));
  // The sun group stays folded until opened.
  EXPECT_TRUE(panel.sunGroup->isHidden());
  panel.sunRollout->click();
  EXPECT_FALSE(panel.sunGroup->isHidden());
}

TEST_F(LightingPanelTest, TheFilterMenuOffersTheListedCategoriesWithTheirCounts) {
  // Three lights of type 7 make two categories, because the disc flag sets the third apart:
  // Rectangle (2) and Disc (1).
  scene.lights = {lightingPanelLight(1, "A", 7), lightingPanelLight(2, "B", 7), lightingPanelLight(3, "C", 7, true)};
  lister().initLightsUi();
  // An absent category's box unchecked before comes back checked.
  QCheckBox* point = panel.lister.filter.types[0];
  point->setChecked(false);
  // The menu is not opened, so the signal that Qt sends before showing it is emitted by hand; the
  // entries are brought up to date in answer to it.
  Q_EMIT panel.lister.typeMenu->aboutToShow();
  EXPECT_EQ(filterEntries(), (std::vector<QString>{QStringLiteral("Rectangle (2)"), QStringLiteral("Disc (1)")}));
  EXPECT_TRUE(point->isChecked());

  // The spot is added last but must be listed first: entries keep the order of the categories, not
  // that of the scene.
  scene.lights.push_back(lightingPanelLight(4, "D", 1));
  lister().initLightsUi();
  lister().showLightTypeMenu();
  EXPECT_EQ(filterEntries(), (std::vector<QString>{QStringLiteral("Spot (1)"), QStringLiteral("Rectangle (2)"),
                                                   QStringLiteral("Disc (1)")}));
}

TEST_F(LightingPanelTest, TheSortMenuReordersTheRowsAndARightClickGoesBackToCreationOrder) {
  // The list is out of id order on purpose. Creation order means rising ids, so 2, 5, 9 gives a,
  // b, B.
  scene.lights = {lightingPanelLight(5, "b", 0), lightingPanelLight(2, "a", 0), lightingPanelLight(9, "B", 0)};
  lister().initLightsUi();
  EXPECT_EQ(rowNames(), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("B")}));
  const auto entry = [this](const char* text) {
    for (QAction* action : panel.lister.sortButton->actions())
      if (action->text() == QLatin1String(text)) return action;
    return static_cast<QAction*>(nullptr);
  };
  // Names compare by character code, with capitals first: B is 66, a is 97 and b is 98.
  entry("Sort by name")->trigger();
  EXPECT_EQ(rowNames(), (std::vector<QString>{QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b")}));
  entry("Descending")->trigger();
  EXPECT_EQ(rowNames(), (std::vector<QString>{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("B")}));
  // The right click arrives as this signal. It must reset the sort key and the direction together,
  // since keeping Descending would give B, b, a.
  Q_EMIT panel.sortButton->customContextMenuRequested({});
  EXPECT_EQ(rowNames(), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("B")}));
}

class MainWindowLightingPanel : public gui_test::MainWindowTest {};

TEST_F(MainWindowLightingPanel, TheLightsPageListsTheHostsLightsAndShowingAllLightsUngroupsThem) {
  host.lights = {lightingPanelLight(1, "Lead", 7), lightingPanelLight(2, "Copy", 7)};
  // Lights 1 and 2 form one group, and its first member is expected to lead it.
  host.lightGroups = {{1, 2}};
  TirselMainWindow& window = makeWindow();
  window.rebuildLightsPanel();
  LightLister& lister = *window.lightLister();
  // This pointer is used again after the second rebuild, so the test relies on a rebuild keeping
  // the row of a light that is still listed.
  TirselLightWidget* lead = lister.findLightWidget(1);
  ASSERT_NE(lead, nullptr);
  auto* rightPages = qobject_cast<QStackedWidget*>(window.panelWidgets().rightSideBar);
  ASSERT_NE(rightPages, nullptr);
  EXPECT_EQ(rightPages->widget(1)->objectName(), QStringLiteral("LightsPage"));
  EXPECT_TRUE(rightPages->widget(1)->isAncestorOf(lead));
  EXPECT_EQ(lister.findLightWidget(2)->groupLeader(), lead);

  // Turning the setting on must ungroup the rows at once, without a rebuild. The rebuild that
  // follows must not bring the group back, though the host still holds it; that stored group is
  // what restores the leader when the setting goes off.
  props.setShowAllLights(true);
  EXPECT_EQ(lister.findLightWidget(2)->groupLeader(), nullptr);
  window.rebuildLightsPanel();
  EXPECT_EQ(lister.findLightWidget(2)->groupLeader(), nullptr);
  props.setShowAllLights(false);
  EXPECT_EQ(lister.findLightWidget(2)->groupLeader(), lead);

  // The rows show the light's value, and again when the scene's unit changes.
  for (const int32_t id : {1, 2}) host.lightRecords.find(id)->intensity->setValue(undo_test::floatValue(42.0f));
  host.sceneProps().setRenderMetersScale(0.0254);
  // Lets updates that were queued by the change run before the row is read.
  QCoreApplication::processEvents();
  // 42 is exact in both float and double, and the row shows it as stored, not scaled by 0.0254.
  EXPECT_DOUBLE_EQ(lead->intensityControl()->spinBox->value(), 42.0);
}

}  // namespace
