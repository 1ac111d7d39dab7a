// The side pages over a render core's option lists, offscreen: the render
// settings' two pages and their reservoir rows by device count, an edit on
// one page shown on the other, the colour balance rows that follow their
// switch, and the fog's tied separators.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <QWidget>

#include <memory>

#include "gui/color_corrections.h"
#include "gui/panels/render/color_environment_panels.h"
#include "gui/panels/render/render_settings_panel.h"
#include "gui/panels/side_pages.h"
#include "gui/widgets/theme/separators.h"
#include "gui/widgets/layout/tab.h"
#include "options_gui_fixture.h"

namespace {

using kldx::options_test::option;

class SidePagesTest : public gui_test::OptionsGuiTest {
 protected:
  static void settle() {
    QCoreApplication::sendPostedEvents(nullptr, PropertyUILinksManager::kRefreshEvent);
    QCoreApplication::processEvents();
  }
  // The page's check box labelled `text`; null for none.
  static QCheckBox* checkBox(QWidget& page, const QString& text) {
    for (QCheckBox* box : page.findChildren<QCheckBox*>())
      if (box->text() == text) return box;
    return nullptr;
  }
  static QWidget& tabPage(const RenderSettingsTab& tab, int index) { return *tab.tab->stack->widget(index); }
  static int labelsWithText(QWidget& page, const QString& text) {
    int count = 0;
    for (QLabel* label : page.findChildren<QLabel*>()) count += label->text() == text;
    return count;
  }

  gui_test::UnrecordedEdits app;
  QWidget window;
};

// One device shows the reservoir rows (three on the Advanced page, one on
// the Basic page); two show the warning on both pages instead, while the
// reservoir switch is checked.
TEST_F(SidePagesTest, TheReservoirRowsFollowTheDeviceCount) {
  const QString warning = QStringLiteral("[Reservoir REsampling not supported on multiple GPUs]");
  const QString resampling = QString::fromUtf8(option(rlist, "rtxdi_resampling_mode").desc().label.ptr());
  for (const int devices : {1, 2}) {
    SCOPED_TRACE(devices);
    auto page = std::make_unique<QWidget>();
    RenderSettingsTab tab = buildRenderSettingsTab(sidePageTab(*page));
    fillRenderSettingsPages(app.links, tab, rlist, devices);
    settle();
    EXPECT_EQ(tab.tab->stack->currentIndex(), 1) << "the Basic page first";
    for (int index : {0, 1}) {
      SCOPED_TRACE(index);
      EXPECT_EQ(labelsWithText(tabPage(tab, index), warning), devices > 1 ? 1 : 0);
      EXPECT_EQ(labelsWithText(tabPage(tab, index), resampling), devices > 1 ? 0 : 1);
      if (devices == 1) continue;
      QLabel* shown = tab.reservoirWarnings[static_cast<size_t>(index)];
      ASSERT_NE(shown, nullptr);
      ASSERT_NE(tab.reservoirSwitches[static_cast<size_t>(index)], nullptr);
      EXPECT_TRUE(shown->isHidden());
      tab.reservoirSwitches[static_cast<size_t>(index)]->click();
      settle();
      EXPECT_FALSE(shown->isHidden());
      tab.reservoirSwitches[static_cast<size_t>(index)]->click();
      settle();
      EXPECT_TRUE(shown->isHidden());
    }
  }
}

// Both pages edit the same options: a click on the Basic page's box
// changes the option, and the Advanced page's box shows it.
TEST_F(SidePagesTest, AnEditOnOnePageShowsOnTheOther) {
  RenderSettingsTab tab = buildRenderSettingsTab(sidePageTab(window));
  fillRenderSettingsPages(app.links, tab, rlist, 1);
  settle();
  const QString label = QString::fromUtf8(option(rlist, "lc_enabled").desc().label.ptr());
  QCheckBox* basic = checkBox(tabPage(tab, 1), label);
  QCheckBox* advanced = checkBox(tabPage(tab, 0), label);
  ASSERT_NE(basic, nullptr);
  ASSERT_NE(advanced, nullptr);
  const bool before = option(rlist, "lc_enabled").value().asBool();
  ASSERT_EQ(advanced->isChecked(), before);
  basic->click();
  settle();
  EXPECT_EQ(option(rlist, "lc_enabled").value().asBool(), !before);
  EXPECT_EQ(advanced->isChecked(), !before);
  tab.advanced->click();
  EXPECT_EQ(tab.tab->stack->currentIndex(), 0);
}

// Round edges cannot be drawn in this build: neither page shows its row,
// while the Materials rows that reach the image do.
TEST_F(SidePagesTest, TheMaterialsRowsLeaveOutRoundEdges) {
  RenderSettingsTab tab = buildRenderSettingsTab(sidePageTab(window));
  fillRenderSettingsPages(app.links, tab, rlist, 1);
  settle();
  const auto label = [&](const char* key) { return QString::fromUtf8(option(rlist, key).desc().label.ptr()); };
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(checkBox(tabPage(tab, index), label("enable_round_edges")), nullptr);
    EXPECT_NE(checkBox(tabPage(tab, index), label("enable_sss")), nullptr);
  }
  EXPECT_NE(checkBox(tabPage(tab, 0), label("enable_emission")), nullptr);
}

// The twelve colour balance rows start disabled and follow the colour
// balance's switch; "All" starts checked and the radio switch hidden.
TEST_F(SidePagesTest, ColorBalanceRowsFollowTheirSwitch) {
  auto* tab = new TirselTab(true, &window);
  ColorCorrectionWidgets widgets;
  fillColorCorrectionsPage(app.links, *tab, plist, nullptr, widgets);
  settle();
  ASSERT_NE(widgets.rangeSwitch, nullptr);
  EXPECT_TRUE(widgets.rangeSwitch->isHidden());
  EXPECT_TRUE(widgets.rangeButtons[0]->isChecked());
  size_t rows = 0;
  for (const auto& range : widgets.rangeRows) {
    EXPECT_FALSE(range.empty());
    rows += range.size();
    for (QWidget* row : range) EXPECT_FALSE(row->isEnabled());
  }
  EXPECT_GE(rows, 12u);
  option(plist, "color_balance_on").setValue(kldx::boolValue(true));
  settle();
  for (const auto& range : widgets.rangeRows)
    for (QWidget* row : range) EXPECT_TRUE(row->isEnabled());
  // Each group box is bound to its switch.
  int boxes = 0;
  for (QGroupBox* box : tab->findChildren<QGroupBox*>()) boxes += box->isCheckable();
  EXPECT_EQ(boxes, 8);
}

// A tied separator of the fog goes with the row below it; the two plain
// ones stay.
TEST_F(SidePagesTest, TiedFogSeparatorsHideWithTheirRow) {
  TirselTab* tab = fillEnvironmentPage(app.links, window, rlist, {}, nullptr, nullptr);
  ASSERT_NE(tab, nullptr);
  // The scattering fog's rows show while it is on.
  option(rlist, "scatter_fog_enable").setValue(kldx::boolValue(true));
  settle();
  const auto shownSeparators = [tab] {
    int count = 0;
    for (TirselHSeparator* line : tab->findChildren<TirselHSeparator*>()) count += !line->isHidden();
    return count;
  };
  const int before = shownSeparators();
  ASSERT_GE(before, 3) << "the two plain ones and the one over the fog start";
  kldx::Property& start = option(rlist, "scatter_fog_start_meters");
  start.setFlags(start.flags() & ~kldx::Property::Active);
  settle();
  EXPECT_EQ(shownSeparators(), before - 1);
  start.setFlags(start.flags() | kldx::Property::Active);
  settle();
  EXPECT_EQ(shownSeparators(), before);
}

}  // namespace
