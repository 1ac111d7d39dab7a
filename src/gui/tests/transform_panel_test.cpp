/*
 * Builds the transform panel's widgets by hand and checks what TransformPanelUpdate makes of them
 * for none, one or several selected objects. The vectors stay the same in all tests; only the
 * object count, the local space flag and the pivot check box vary. Groups 0, 1 and 2 are
 * translate, rotate and scale.
 */
#include "gui/transform_panel.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>

#include <memory>

#include "gui_test_app.h"

namespace {

// The panel of plain widgets; every box counts its change signals.
class TransformPanelTest : public gui_test::GuiTest {
 protected:
  TransformPanelTest() {
    panel.resize(300, 400);
    for (TransformPanelWidgets::Group& group : widgets.groups) {
      // The parent owns the widget; the pointers kept in `widgets` are valid only as long as
      // `panel` lives.
      group.box = new QGroupBox(&panel);
      for (size_t axis = 0; axis < 3; ++axis) {
        group.values[axis] = valueBox(group.box);
        group.labels[axis] = new QLabel(QStringLiteral("X"), group.box);
      }
      group.placeholder = new QLabel(QStringLiteral("-"), group.box);
    }
    widgets.pivotGroup = new QGroupBox(&panel);
    widgets.pivotRow = new QWidget(widgets.pivotGroup);
    widgets.pivotCheck = new QCheckBox(widgets.pivotGroup);
    for (size_t axis = 0; axis < 3; ++axis) {
      widgets.pivotValues[axis] = valueBox(widgets.pivotGroup);
      widgets.pivotLabels[axis] = new QLabel(QStringLiteral("X"), widgets.pivotGroup);
    }
    widgets.emptySelection = new QLabel(QStringLiteral("Nothing selected"), &panel);
    // isVisible() is true only when the parents are shown as well, so without this the checks for
    // visible widgets would fail.
    panel.show();
    // Created last, when the pointers in `widgets` are filled in. The colour is the one the frame
    // test expects in the style sheet.
    panelUpdate = std::make_unique<TransformPanelUpdate>(widgets, QColor(QStringLiteral("#2a82da")));
  }

  QDoubleSpinBox* valueBox(QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(-1000.0, 1000.0);
    // valueChanged is also sent when code sets a value, so this counter catches an update that
    // writes to a box without holding back its signals.
    QObject::connect(box, &QDoubleSpinBox::valueChanged, [this] { ++edits; });
    return box;
  }
  QString translateTitle() const { return widgets.groups[0].box->title(); }

  QWidget panel;
  TransformPanelWidgets widgets;
  std::unique_ptr<TransformPanelUpdate> panelUpdate;
  int edits = 0;
  const KUtils::Vector position{1.0f, 2.0f, 3.0f};
  const KUtils::Vector angles{0.0f, 90.0f, 0.0f};
  const KUtils::Vector sizes{1.0f, 1.0f, 2.0f};
  const KUtils::Vector pivot{0.5f, 0.0f, 0.0f};
};

TEST_F(TransformPanelTest, OneObjectShowsItsValuesWithoutEditing) {
  panelUpdate->update(1, position, angles, sizes, pivot, false);
  EXPECT_DOUBLE_EQ(widgets.groups[0].values[2]->value(), 3.0);
  EXPECT_DOUBLE_EQ(widgets.groups[1].values[1]->value(), 90.0);
  EXPECT_DOUBLE_EQ(widgets.groups[2].values[2]->value(), 2.0);
  EXPECT_DOUBLE_EQ(widgets.pivotValues[0]->value(), 0.5);
  // The boxes started at 0 and now hold other values, yet no change was signalled; otherwise
  // showing a selection would look like an edit.
  EXPECT_EQ(edits, 0);
  EXPECT_TRUE(widgets.groups[0].values[0]->isVisible());
  EXPECT_FALSE(widgets.groups[0].placeholder->isVisible());
  EXPECT_FALSE(widgets.emptySelection->isVisible());
  EXPECT_TRUE(widgets.pivotCheck->isVisible());
  // Without a frame the border is transparent, not absent, so its width is the same 1px as in the
  // framed state.
  EXPECT_EQ(widgets.groups[0].values[0]->styleSheet(), "border: 1px solid transparent");
}

TEST_F(TransformPanelTest, SeveralObjectsFrameTheBoxesAndNameOffsets) {
  // Starting from one object makes the next call a real change of count, which must renew titles
  // and frames.
  panelUpdate->update(1, position, angles, sizes, pivot, false);
  panelUpdate->update(2, position, angles, sizes, pivot, false);
  EXPECT_EQ(translateTitle(), "Translate: World offset");
  EXPECT_EQ(widgets.groups[2].box->title(), "Scale: World offset");
  EXPECT_EQ(widgets.pivotGroup->title(), "Translate pivot: World offset");
  EXPECT_EQ(widgets.pivotValues[2]->styleSheet(), "border: 1px solid #2a82da");

  // The way back matters too: " offset" and the coloured frame must not remain from the larger
  // selection.
  panelUpdate->update(1, position, angles, sizes, pivot, false);
  EXPECT_EQ(translateTitle(), "Translate: World");
  EXPECT_EQ(widgets.groups[1].values[0]->styleSheet(), "border: 1px solid transparent");
}

TEST_F(TransformPanelTest, NoSelectionShowsThePlaceholdersAndStillRenamesForLocalSpace) {
  // The pivot values show only with this box checked. It stays checked below, so their hiding
  // there comes from the empty selection.
  widgets.pivotCheck->setChecked(true);
  panelUpdate->update(1, position, angles, sizes, pivot, false);
  EXPECT_TRUE(widgets.pivotValues[1]->isVisible());

  // A count of 0 hides the values and labels, but the titles must still follow the local space
  // flag passed in the same call.
  panelUpdate->update(0, position, angles, sizes, pivot, true);
  EXPECT_EQ(translateTitle(), "Translate: Local");
  EXPECT_EQ(widgets.groups[1].box->title(), "Rotate: Local");
  EXPECT_FALSE(widgets.groups[1].values[0]->isVisible());
  EXPECT_FALSE(widgets.groups[1].labels[0]->isVisible());
  EXPECT_TRUE(widgets.groups[1].placeholder->isVisible());
  EXPECT_TRUE(widgets.emptySelection->isVisible());
  EXPECT_FALSE(widgets.pivotCheck->isVisible());
  EXPECT_FALSE(widgets.pivotValues[1]->isVisible());
  EXPECT_FALSE(widgets.pivotLabels[1]->isVisible());
}

}  // namespace
