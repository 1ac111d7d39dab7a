/*
 * Links properties of fake lights to real Qt widgets and checks both directions: an edit in a
 * widget reaches every linked light as an undo step, and a change from code reaches the widgets.
 * The second direction goes through a posted event, so a test has to flush before it looks at a
 * widget. Several links can share one row, which shows a mixed state while their values differ.
 * Later tests cover the layout of a panel page, read-only rows, and a pair of radio buttons on one
 * property.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <memory>

#include "fake_light_records.h"
#include "gui/property_links/panel_page.h"
#include "gui/property_links/property_value_text.h"
#include "gui/property_links/radio_switch.h"
#include "gui/widgets/theme/separators.h"
#include "gui/widgets/values/slider_spinner.h"
#include "gui/widgets/values/spin_box.h"
#include "gui/widgets/values/tristate_check_box.h"
#include "gui_test_app.h"
#include "props/kldx_property_desc.h"

namespace {

using gui_test::FakeLightRecords;

// Reads the property itself, so it shows what an edit wrote without waiting for a refresh.
float intensityOf(const kldx::LightPropertyOwner& light) { return light.intensity->value().asFloat(); }

// Counts the link layer's refresh events as they arrive.
class RefreshCounter final : public QObject {
 public:
  // Returning false lets the event go on to the manager; with true the rows would never refresh.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == PropertyUILinksManager::kRefreshEvent) ++count;
    return false;
  }
  int count = 0;
};

// Three lights whose intensity and switch rows one panel drives.
class PropertyLinksTest : public gui_test::GuiTest {
 protected:
  PropertyLinksTest() {
    // The intensities are 10, 20 and 30, so the row starts out mixed.
    for (int32_t id = 1; id <= 3; ++id) lights[id - 1] = &records.add(id, kldx::LightOmni, 10.0f * static_cast<float>(id));
  }

  // A row over the three lights' `intensity` (with `flags`).
  UIData* linkIntensityRow(int flags = UseSliders) {
    // The first light creates the row and the other two are linked to it, which makes one row with
    // three links.
    UIData* row = records.links.linkUIData(UIData(nullptr, spin, UIDataKind::DoubleSpinBox, flags), lights[0]->intensity);
    for (int i = 1; i < 3; ++i) records.links.linkUI_internal(*row, lights[i]->intensity, nullptr);
    return row;
  }
  // Delivers the posted refresh. Widgets show changes made from code only after this.
  void flush() { QCoreApplication::processEvents(); }

  // Declared before the panel, so the widgets are destroyed while the links they belong to still
  // exist.
  FakeLightRecords records;
  kldx::LightPropertyOwner* lights[3] = {};
  QWidget panel;
  // A child of the panel, which deletes it unless a test has done so first.
  TirselDoubleSpinBox* spin = new TirselDoubleSpinBox(&panel);
};

TEST_F(PropertyLinksTest, ThreeLightsShowMixedUntilATypedValueReachesAllOfThem) {
  linkIntensityRow();
  auto* box = new TirselTristateCheckBox(&panel);
  UIData* check = records.links.linkUIData(UIData(nullptr, box, UIDataKind::CheckBox), lights[0]->enabled);
  // One light off is enough to make the check box mixed.
  lights[1]->enabled->setValue(kldx::Variant(false));
  for (int i = 1; i < 3; ++i) records.links.linkUI_internal(*check, lights[i]->enabled, nullptr);
  flush();
  EXPECT_EQ(spin->specialValueText(), kMixedText);
  // A Qt spin box shows its special text only at its minimum, so the mixed text needs both.
  EXPECT_EQ(spin->value(), spin->minimum());
  EXPECT_EQ(spin->text(), kMixedText);
  EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);

  spin->lineEdit()->selectAll();
  spin->lineEdit()->insert(QStringLiteral("25"));
  // Commits the typed text as if the user had left the field.
  spin->interpretText();
  for (const auto* light : lights) EXPECT_FLOAT_EQ(intensityOf(*light), 25.0f);
  EXPECT_TRUE(spin->specialValueText().isEmpty());
  // Three lights were written, but the user made one edit.
  ASSERT_EQ(records.undo.count(), 1);
  records.undo.undo();
  // The step remembers each light's own value, so undo brings back 10, 20 and 30 and not one
  // common number.
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(intensityOf(*lights[i]), 10.0f * static_cast<float>(i + 1));

  // Values made alike from code show plainly after the next refresh.
  for (const auto* light : lights) light->intensity->setValue(undo_test::floatValue(20.0f));
  flush();
  EXPECT_TRUE(spin->specialValueText().isEmpty());
  EXPECT_DOUBLE_EQ(spin->value(), 20.0);
}

TEST_F(PropertyLinksTest, EditsOfARowBecomeOneStepOrNoneWithNoUndo) {
  struct Case {
    const char* name;
    int flags;
    int steps;
  };
  for (const Case& c : {Case{"twenty quick edits", UseSliders, 1}, Case{"NoUndo", UseSliders | NoUndo, 0}}) {
    // Each case gets its own records, so its undo count starts at zero.
    FakeLightRecords fresh;
    kldx::LightPropertyOwner& light = fresh.add(7, kldx::LightOmni, 1.0f);
    QWidget holder;
    auto* field = new TirselDoubleSpinBox(&holder);
    fresh.links.linkUIData(UIData(nullptr, field, UIDataKind::DoubleSpinBox, c.flags), light.intensity);
    QCoreApplication::processEvents();
    // Ends at 1 + 20 * 0.5 = 11, writing the property each time.
    for (int step = 1; step <= 20; ++step) field->setValue(1.0 + step * 0.5);
    EXPECT_FLOAT_EQ(intensityOf(light), 11.0f) << c.name;
    EXPECT_EQ(fresh.undo.count(), c.steps) << c.name;
    if (c.steps == 0) continue;
    EXPECT_STREQ(fresh.undo.top()->name(), "Change 'Intensity'");
    // One undo goes back past all twenty edits to 1, so the merged step kept the value from before
    // the first of them.
    fresh.undo.undo();
    EXPECT_FLOAT_EQ(intensityOf(light), 1.0f) << c.name;
  }
}

TEST_F(PropertyLinksTest, TenChangesFromCodeRefreshTheRowOnceAndTheEditingRowGetsOnlyItsMarker) {
  UIData* row = linkIntensityRow();
  auto* caption = new QLabel(&panel);
  auto* other = new TirselDoubleSpinBox(&panel);
  // A second row on the first light's intensity, to tell apart the row that edits from one that
  // only watches.
  records.links.linkUIData(UIData(caption, other, UIDataKind::DoubleSpinBox), lights[0]->intensity);
  RefreshCounter counter;
  // The refresh events are sent to the manager, so that is where the filter has to sit.
  records.links.installEventFilter(&counter);
  flush();
  // Linking the rows has posted refreshes of its own, which don't count here.
  counter.count = 0;
  for (int n = 0; n < 10; ++n) lights[0]->intensity->setValue(undo_test::floatValue(static_cast<float>(n)));
  EXPECT_DOUBLE_EQ(other->value(), 10.0) << "nothing refreshes before the event loop runs";
  flush();
  EXPECT_EQ(counter.count, 1);
  EXPECT_DOUBLE_EQ(other->value(), 9.0);

  // The editing row takes no echo of its own write, but its caption's
  // sibling row learns the property is now modified.
  QSignalBlocker quiet(spin);
  spin->setValue(3.25);
  quiet.unblock();
  records.links.applyUIValue(*row, undo_test::floatValue(4.0f));
  flush();
  EXPECT_DOUBLE_EQ(spin->value(), 3.25);
  EXPECT_TRUE(caption->text().endsWith(QStringLiteral(" *"))) << caption->text().toStdString();
  EXPECT_DOUBLE_EQ(other->value(), 4.0);
}

TEST_F(PropertyLinksTest, AHiddenPropertyHidesOrDisablesItsRowWithItsSeparator) {
  for (const bool disable : {false, true}) {
    QWidget page;
    auto* grid = new QGridLayout(&page);
    PanelPage cursor(grid);
    // Rows take their flags from the cursor when they are linked, so this has to come first.
    if (disable) cursor.linkFlags |= DisableInsteadOfHide;
    records.links.addSeparator(cursor, true);
    // Adding the separator moved the cursor on, so it sits one row above.
    auto* separator = qobject_cast<TirselHSeparator*>(grid->itemAtPosition(static_cast<int>(cursor.row) - 1, 0)->widget());
    ASSERT_NE(separator, nullptr);
    UIData* row = records.links.linkUI(cursor, lights[0]->decay, 1);
    ASSERT_NE(row->label, nullptr);
    // A child of a hidden window is never visible, so the checks below need the page shown.
    page.show();
    // Clears one flag and keeps the others. It is set again below, which also readies the property
    // for the second pass.
    lights[0]->decay->setFlags(lights[0]->decay->flags() & ~kldx::Property::Active);
    flush();
    EXPECT_EQ(row->widget->isVisible(), disable);
    EXPECT_EQ(row->label->isVisible(), disable);
    EXPECT_EQ(separator->isVisible(), disable);
    EXPECT_EQ(row->widget->isEnabled(), !disable);
    lights[0]->decay->setFlags(lights[0]->decay->flags() | kldx::Property::Active);
    flush();
    EXPECT_TRUE(row->widget->isVisible() && row->widget->isEnabled());
  }
}

TEST_F(PropertyLinksTest, DestroyedWidgetsRecycleTheirRowsAndADeadLightDropsItsLinks) {
  // Compared against later instead of a fixed number, so rows that exist already don't matter.
  const int rowsBefore = records.links.liveRowCount();
  linkIntensityRow();
  EXPECT_EQ(records.links.liveRowCount(), rowsBefore + 1);
  EXPECT_EQ(records.links.liveLinkCount(), 3);
  EXPECT_EQ(records.links.observedLinkCount(lights[2]), 1);
  // Only this light's link goes and the row lives on with the other two. The test doesn't use
  // lights[2] after this.
  records.remove(3);
  EXPECT_EQ(records.links.liveLinkCount(), 2);
  lights[0]->intensity->setValue(undo_test::floatValue(2.0f));
  flush();
  delete spin;
  // The panel no longer owns the deleted widget; clearing the pointer keeps it from being used by
  // mistake.
  spin = nullptr;
  EXPECT_EQ(records.links.liveRowCount(), rowsBefore);
  // The row took its two remaining links with it, and the first light is no longer observed.
  EXPECT_EQ(records.links.liveLinkCount(), 0);
  EXPECT_EQ(records.links.observedLinkCount(lights[0]), 0);
  // Later changes reach no row.
  lights[0]->intensity->setValue(undo_test::floatValue(5.0f));
  flush();
}

TEST_F(PropertyLinksTest, ABracketIsOneNamedStepAndTwoBracketsAreTwo) {
  {
    // The step is recorded when the bracket goes out of scope, which is why the count is checked
    // after the closing brace.
    PropertyUndoAndStatesRAII bracket(&records, lights[0]);
    lights[0]->intensity->setValue(undo_test::floatValue(3.0f));
    lights[0]->decay->setValue(undo_test::floatValue(1.0f));
    lights[0]->radius->setValue(undo_test::floatValue(0.5f));
  }
  ASSERT_EQ(records.undo.count(), 1);
  // Named after the first property changed, with the other two as a number.
  EXPECT_STREQ(records.undo.top()->name(), "Change 'Intensity' and 2 more");
  { PropertyUndoAndStatesRAII second(&records, lights[0]); lights[0]->intensity->setValue(undo_test::floatValue(4.0f)); }
  // Both brackets change the intensity of the same light, yet they are not merged the way quick
  // edits in a widget are.
  EXPECT_EQ(records.undo.count(), 2);
  records.undo.undo();
  records.undo.undo();
  // The first undo goes from 4 to 3 and the second from 3 to 10.
  EXPECT_FLOAT_EQ(intensityOf(*lights[0]), 10.0f);
  // A bracket that changes nothing leaves no step.
  { PropertyUndoAndStatesRAII idle(&records, lights[0]); }
  // Checks the position, since the two undone steps may still be in the count. A step from the
  // idle bracket would have moved it to 1.
  EXPECT_EQ(records.undo.position(), 0);
}

// A panel page's layout kinds and the texts of read-only rows.
TEST_F(PropertyLinksTest, RowsTakeTheirPlaceAndReadOnlyRowsShowTheirUnit) {
  kldx::PropertyDescriptionsManager registry;
  kldx::PropertyDescriptionsManager::NewPropertyContext context;
  context.group = registry.newGroup("Readouts");
  // Read-only properties get a label for their value instead of an input widget.
  context.flags = kldx::PropertyDesc::ReadOnly;
  registry.newProperty(context, -1, "count", kldx::Variant(int32_t{1234567}), "Count")->setUnitSuffix(" m");
  registry.newProperty(context, -1, "size", undo_test::floatValue(2.5f), "Size")->setUnitSuffix(" m");
  registry.newProperty(context, -1, "shown", kldx::Variant(true), "Shown");
  kldx::PropertyOwner owner;
  owner.setGroup(context.group);
  // Creates the owner's properties from the descriptions registered above, so it has to come after
  // them.
  registry.createProperties(context.group, owner.properties(), nullptr);

  // Declared after the owner, so the rows go before the properties they show.
  QWidget page;
  PanelPage cursor(new QGridLayout(&page));
  struct Case {
    const char* key;
    const char* text;
  };
  // Whole numbers are grouped by thousands, floats get three decimals, and a bool is shown as a
  // word.
  for (const Case& c : {Case{"count", "1,234,567 m"}, Case{"size", "2.500 m"}, Case{"shown", "Yes"}}) {
    UIData* row = records.links.linkUI(cursor, owner.properties().find(c.key), 1);
    flush();
    auto* label = qobject_cast<QLabel*>(row->widget);
    ASSERT_NE(label, nullptr) << c.key;
    EXPECT_EQ(label->text().toStdString(), c.text);
  }

  // A float on a page with sliders spans both columns with its caption in
  // the compound; without sliders a caption and a spin box share the row.
  const unsigned wideRow = cursor.row;
  UIData* wide = records.links.linkUI(cursor, lights[0]->decay);
  EXPECT_EQ(wide->kind, UIDataKind::DoubleSliderSpinner);
  int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
  cursor.layout->getItemPosition(cursor.layout->indexOf(wide->widget), &row, &column, &rowSpan, &columnSpan);
  EXPECT_EQ(row, static_cast<int>(wideRow));
  EXPECT_EQ(columnSpan, 2);
  flush();
  ASSERT_NE(wide->label, nullptr);
  EXPECT_EQ(qobject_cast<QLabel*>(wide->label)->text(), QStringLiteral("Decay power"));
  // Without UseSliders the same kind of property gets a plain spin box in column 1, with its
  // caption as a label of its own.
  cursor.linkFlags = 0;
  UIData* plain = records.links.linkUI(cursor, lights[0]->radius);
  EXPECT_EQ(plain->kind, UIDataKind::DoubleSpinBox);
  EXPECT_NE(qobject_cast<QLabel*>(plain->label), nullptr);
  EXPECT_EQ(cursor.layout->itemAtPosition(static_cast<int>(cursor.row) - 1, 1)->widget(), plain->widget);

  // Cells side by side share one grid row; the next row starts a new one.
  cursor.linkFlags = UseSliders;
  const unsigned cells = cursor.row;
  // The last argument says whether the cell ends its row. The first two leave the cursor where it
  // is and the third moves it on, so three cells use up one row.
  records.links.linkUI(cursor, lights[0]->invisible, 5, false);
  records.links.linkUI(cursor, lights[0]->doubleSided, 6, false);
  records.links.linkUI(cursor, lights[0]->affectReflections, 7, true);
  EXPECT_EQ(cursor.row, cells + 1);
}

}  // namespace

namespace {

// A light's shadows as a switch: "On" stands for true.
class RadioSwitchTest : public PropertyLinksTest {
 protected:
  RadioSwitchTest() {
    makeRadioSwitch(&records, shadows, &lights[0]->shadows, true, "On", QIcon(), "Off", QIcon(), true);
    // The test owns the switch's outer widget. Members of this class are destroyed before those of
    // the base, so the widget goes before the records.
    holder.reset(shadows.widget);
  }
  // The property's value and not the state of the buttons, which can differ until the switch is
  // synced.
  bool shadowsOn() const { return lights[0]->shadows->value().asBool(); }

  RadioSwitch shadows;
  std::unique_ptr<QWidget> holder;
};

class PanelPageWidthTest : public gui_test::GuiTest {};

TEST_F(PanelPageWidthTest, OnlyTheHorizontalPolicyBecomesIgnoredAndNullIsLeftAlone) {
  QLabel label;
  // Each part is set to something other than its default, so that a part lost on the way would
  // show.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::Label);
  policy.setHorizontalStretch(2);
  policy.setVerticalStretch(3);
  policy.setRetainSizeWhenHidden(true);
  label.setSizePolicy(policy);
  setIgnoredWidth(&label);
  const QSizePolicy now = label.sizePolicy();
  EXPECT_EQ(now.horizontalPolicy(), QSizePolicy::Ignored);
  EXPECT_EQ(now.verticalPolicy(), QSizePolicy::Fixed);
  EXPECT_EQ(now.horizontalStretch(), 2);
  EXPECT_EQ(now.verticalStretch(), 3);
  EXPECT_EQ(now.controlType(), QSizePolicy::Label);
  EXPECT_TRUE(now.retainSizeWhenHidden());
  // Null is accepted and does nothing.
  setIgnoredWidth(nullptr);
}

}  // namespace

TEST_F(RadioSwitchTest, ItShowsThePropertyAndEachToggleIsOneStep) {
  ASSERT_NE(shadows.first, nullptr);
  EXPECT_EQ(shadows.first->isChecked(), shadowsOn());
  EXPECT_EQ(shadows.first->parentWidget()->objectName(), "radioSwitch");
  // The buttons sit in an inner widget named "radioSwitch"; the switch's own widget is a different
  // one around it.
  EXPECT_NE(shadows.widget, shadows.first->parentWidget());
  // Read from the property, so the test works whichever way the light starts: it clicks the button
  // that is not checked.
  const bool before = shadowsOn();
  (before ? shadows.second : shadows.first)->click();
  EXPECT_EQ(shadowsOn(), !before);
  ASSERT_EQ(records.undo.count(), 1);
  records.undo.undo();
  // Undo changes the property only; the buttons follow with the sync below.
  EXPECT_EQ(shadowsOn(), before);
  // The panel's after-change handling brings the buttons back, no step made.
  syncRadioSwitch(shadows, *lights[0]->shadows);
  EXPECT_EQ(shadows.first->isChecked(), before);
  // Still at zero after the undo, so checking the buttons from code was not taken for a click and
  // recorded nothing.
  EXPECT_EQ(records.undo.position(), 0);
  EXPECT_EQ(shadows.busy, 0);
}
