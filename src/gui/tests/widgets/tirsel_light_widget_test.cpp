/*
 * Drives real light panels over fake light records and checks both ends: what the widgets show and
 * what the records hold. The fixture's helper adds a record, builds a panel on it and hands back
 * the pointer; the tests then edit through the panel's own fields, or write to the record, and
 * expect the other side to follow. The records, their undo stack and the log of sun animation
 * reports are shared by the panels of one test, so light ids must differ within it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>

#include <memory>
#include <vector>

#include "fake_light_records.h"
#include "gui/tirsel_light_widget.h"
#include "gui/widgets/theme/accent_colors.h"
#include "gui/widgets/buttons/rollout_button.h"
#include "gui_test_app.h"

namespace {

using gui_test::FakeLightRecords;

class TirselLightWidgetTest : public gui_test::GuiTest {
 protected:
  // The sun flag goes in twice, in the listed light and as the last constructor argument, and is
  // independent of type, so a caller making a sun passes both. Animation reports land in toggles
  // without their light id.
  TirselLightWidget* panel(int32_t id, int type, int mode, float intensity = 1.0f, bool sun = false) {
    kldx::LightPropertyOwner& record = records.add(id, type, intensity);
    ListedSceneLight light;
    light.id = id;
    light.type = type;
    light.sun = sun;
    light.name = QStringLiteral("L%1").arg(id);
    LightPanelServices services;
    services.links = &records.links;
    services.sunAnimationToggled = [this](int32_t, bool animated) { toggles.push_back(animated); };
    return new TirselLightWidget(&holder, services, light, record, mode, false, true, sun);
  }
  // Gives null both for a key without a field and for a field of another kind, such as a combo
  // box, so callers assert on it before use.
  static TirselDoubleSpinBox* numberBox(const TirselLightWidget& panel, const char* key) {
    auto* compound = dynamic_cast<TirselDoubleSliderSpinner*>(panel.propertyField(key));
    return compound != nullptr ? compound->spinBox : nullptr;
  }

  // Members are destroyed in reverse order, so holder goes while the records its panels refer to
  // still exist.
  FakeLightRecords records;
  QWidget holder;
  std::vector<bool> toggles;
};

TEST_F(TirselLightWidgetTest, TheIntensitySliderSpansFiveTimesTheLightsValueWithAStepToMatch) {
  struct Case {
    float intensity;
    double maximum;
    double step;
  };
  int32_t id = 1;
  // The maximum is five times the intensity, 30 giving 150. A light at zero gets an empty range of
  // 0 to 0 but keeps a positive step of 0.01.
  for (const Case& c : {Case{0.0f, 0.0, 0.01}, Case{30.0f, 150.0, 0.1}, Case{1000.0f, 5000.0, 1.0},
                        Case{5000.0f, 25000.0, 100.0}}) {
    TirselLightWidget* made = panel(id++, kldx::LightOmni, LightUIBasic, c.intensity);
    EXPECT_DOUBLE_EQ(made->intensityControl()->slider->maximum(), c.maximum) << c.intensity;
    EXPECT_DOUBLE_EQ(made->intensityControl()->slider->minimum(), 0.0) << c.intensity;
    EXPECT_DOUBLE_EQ(made->intensityControl()->spinBox->singleStep(), c.step) << c.intensity;
  }
}

TEST_F(TirselLightWidgetTest, AGroupOfTenListsNineNamesAndItsRowsDriveEveryMember) {
  TirselLightWidget* leader = panel(1, kldx::LightSpot, LightUIBasic);
  std::vector<TirselLightWidget*> members;
  // Ids 2 to 10 make nine members, and id 11 the tenth. Only id 2 is a sphere, so the group mixes
  // three light types.
  for (int32_t id = 2; id <= 10; ++id) members.push_back(panel(id, id == 2 ? kldx::LightSphere : kldx::LightOmni, LightUIBasic));
  members.push_back(panel(11, kldx::LightOmni, LightUIBasic));
  for (TirselLightWidget* member : members) leader->addToGroup(*member);
  EXPECT_EQ(leader->groupedBox()->text(), QStringLiteral("Grouped with 10 other lights"));
  const QStringList tip = leader->groupedBox()->toolTip().split(QLatin1Char('\n'));
  // One heading, nine names and the closing dots make 11 lines for ten members.
  ASSERT_EQ(tip.size(), 11);
  EXPECT_EQ(tip.front(), QStringLiteral("Click to ungroup:"));
  EXPECT_EQ(tip.back(), QStringLiteral("  ..."));
  EXPECT_EQ(leader->rolloutButton()->text(), QStringLiteral("[G] L1"));
  // The holder is never shown, so isVisible would be false for any panel; isHidden tells whether
  // this one was hidden explicitly.
  EXPECT_TRUE(members.front()->isHidden());

  // The spot's rows, built before the grouping, drive the sphere's same
  // properties; the advanced rows built later do too.
  QCoreApplication::processEvents();
  TirselDoubleSpinBox* cone = numberBox(*leader, "coneAngle");
  ASSERT_NE(cone, nullptr);
  cone->setValue(30.0);
  // Comparing record with record keeps the check independent of how the spinner's number is
  // stored.
  const kldx::Variant leaderCone = records.find(1)->coneAngle->value();
  EXPECT_TRUE(records.find(2)->coneAngle->value() == leaderCone);
  leader->onMode(LightUIAdvanced);
  TirselDoubleSpinBox* bias = numberBox(*leader, "shadowBias");
  ASSERT_NE(bias, nullptr);
  bias->setValue(0.25);
  for (int32_t id = 1; id <= 11; ++id) EXPECT_FLOAT_EQ(records.find(id)->shadowBias->value().asFloat(), 0.25f) << id;
  // Each edit is one step over the group.
  EXPECT_EQ(records.undo.count(), 2);
  // Takes back the shadow bias edit, the later of the two steps, for the members as well as the
  // leader.
  records.undo.undo();
  EXPECT_FLOAT_EQ(records.find(5)->shadowBias->value().asFloat(), records.find(5)->shadowBias->defaultValue().asFloat());

  // Ungrouping shows the members and their lights go their own way.
  leader->onUngroup(false);
  EXPECT_FALSE(members.front()->isHidden());
  // The same spin box is used after the ungrouping, so the leader's row has to survive it.
  bias->setValue(0.5);
  EXPECT_FLOAT_EQ(records.find(1)->shadowBias->value().asFloat(), 0.5f);
  EXPECT_NE(records.find(5)->shadowBias->value().asFloat(), 0.5f);
}

TEST_F(TirselLightWidgetTest, TheSunsPanelShowsItsKeysWhileAnimatedAndLosesItsAdvancedTabWhileOff) {
  TirselLightWidget* sun = panel(1, kldx::LightSun, LightUIDetails, 1.0f, true);
  ASSERT_NE(sun->tabWidget(), nullptr);
  const int tabs = sun->tabWidget()->count();
  ASSERT_GE(tabs, 2);
  ASSERT_NE(sun->startKeyButton(), nullptr);
  EXPECT_TRUE(sun->startKeyButton()->isHidden());
  auto* mode = qobject_cast<QComboBox*>(sun->propertyField("sun_position_mode"));
  ASSERT_NE(mode, nullptr);
  QCoreApplication::processEvents();
  // The entry is found by its data, not its row, so the order of the combo box does not matter.
  mode->setCurrentIndex(mode->findData(3));
  EXPECT_EQ(records.find(1)->sun_position_mode->value().asInt(), 3);
  EXPECT_FALSE(sun->startKeyButton()->isHidden());
  EXPECT_FALSE(sun->endKeyButton()->isHidden());
  // Checked before the mode is switched again below, while there is exactly one change to report.
  EXPECT_EQ(toggles, std::vector<bool>{true});
  // The date and time captions take the palette's fourth accent colour
  // while the sun is keyed, the text colour otherwise.
  const auto accented = [sun] {
    // The whole style sheet must equal this string; a caption with any further styling would not
    // be counted.
    const QString style = QStringLiteral("color: %1").arg(TirselColors::accentPalette()[3].name());
    int count = 0;
    for (const QWidget* child : sun->findChildren<QWidget*>()) count += child->styleSheet() == style ? 1 : 0;
    return count;
  };
  EXPECT_EQ(accented(), 2);
  mode->setCurrentIndex(mode->findData(0));
  EXPECT_EQ(accented(), 0);
  // Back to the keyed mode, so the light is switched off and on while animated.
  mode->setCurrentIndex(mode->findData(3));

  // Written to the record, not through a widget: the panel has to notice the change by itself.
  records.find(1)->enabled->setValue(kldx::Variant(false));
  EXPECT_EQ(sun->tabWidget()->count(), tabs - 1);
  EXPECT_TRUE(sun->intensityControl()->isHidden());
  records.find(1)->enabled->setValue(kldx::Variant(true));
  // An assertion, because the lines below index the last tab, which must be the restored one.
  ASSERT_EQ(sun->tabWidget()->count(), tabs);
  EXPECT_EQ(sun->tabWidget()->tabToolTip(tabs - 1), QStringLiteral("Advanced tab"));
  EXPECT_TRUE(sun->tabWidget()->tabText(tabs - 1).isEmpty());
}

TEST_F(TirselLightWidgetTest, TheDetailsPanelPutsTheAdvancedGroupsOnTabsOfTheirOwn) {
  TirselLightWidget* spot = panel(1, kldx::LightSpot, LightUIDetails);
  ASSERT_NE(spot->tabWidget(), nullptr);
  QStringList tips;
  for (int tab = 0; tab < spot->tabWidget()->count(); ++tab) {
    tips << spot->tabWidget()->tabToolTip(tab);
    EXPECT_TRUE(spot->tabWidget()->tabText(tab).isEmpty());
  }
  // Compares order as well as content, since the tips were gathered from left to right.
  EXPECT_EQ(tips, (QStringList{QStringLiteral("Basic settings"), QStringLiteral("Barn door settings"),
                              QStringLiteral("Decay regions settings"), QStringLiteral("Advanced settings")}));
  EXPECT_NE(spot->propertyField("barnDoorLeft"), nullptr);
}

}  // namespace
