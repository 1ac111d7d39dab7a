/*
 * Builds the panel's widgets, turns changes in its fields into edits, and writes the selection's
 * values back into the fields. A changed field goes through applyTransformFieldEdit, which runs
 * begin, apply and finish for a single value; a held mouse button moves begin to the press and
 * finish to the release. Values travel the other way through TransformPanelUpdate, which blocks
 * the fields' signals so that showing a value never starts an edit. Both directions rely on the
 * group order translate, rotate, scale, which matches the Row numbers.
 */
#include "gui/transform_panel.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QVBoxLayout>

#include <limits>
#include <utility>

#include <vector>

#include "gui/main_window/main_window_texts.h"

namespace {

void showPanelPart(QWidget* widget, bool shown) {
  if (widget != nullptr) widget->setVisible(shown);
}

// Where a field returns to after an edit in local space, where the panel
// shows changes rather than placements.
double transformFieldResetValue(int row) { return row == TransformFieldEditing::kScaleRow ? 1.0 : 0.0; }

// A typed scale of 0 would make the composed matrix singular.
constexpr float kTransformPanelLeastScale = 0.001f;
// Three fields and their labels share a row of the side bar's width.
constexpr int kTransformPanelFieldLeastWidth = 48;

// A transform field that shows its value without trailing zeros, and its
// spin arrows only while the whole value fits beside them: a narrow field
// keeps its digits readable instead.
class TransformPanelField final : public QDoubleSpinBox {
 public:
  explicit TransformPanelField(QWidget& parent) : QDoubleSpinBox(&parent) {
    connect(this, &QDoubleSpinBox::textChanged, this, [this] { fitArrows(); });
  }

  // With three decimals 1.5 is first written "1.500" and becomes "1.5", while 2 goes from "2.000"
  // through "2." to "2". Zeros are cut only after a decimal point, so 100 without decimals stays
  // whole. A value such as -0.0004 rounds to "-0.000" and would end as "-0", hence the last test.
  QString textFromValue(double value) const override {
    QString text = locale().toString(value, 'f', decimals());
    const QChar point = locale().decimalPoint().front();
    if (text.contains(point)) {
      while (text.endsWith(QLatin1Char('0'))) text.chop(1);
      if (text.endsWith(point)) text.chop(1);
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QDoubleSpinBox::resizeEvent(event);
    fitArrows();
  }

 public:
  // Also after a value set with the box's signals blocked, which change
  // its text without a word.
  void fitArrows() {
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    // The style is always asked for the text area as it would be with arrows, whatever shows now.
    // Measuring the current state would let hidden arrows widen the area, bring themselves back
    // and then fail the test again.
    option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    option.rect = rect();
    const QRect text = style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, this);
    // The line edit's own margin of 2 px on either side.
    const int needed = fontMetrics().horizontalAdvance(lineEdit()->text()) + 5;
    const ButtonSymbols wanted = text.width() >= needed ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons;
    if (buttonSymbols() != wanted) setButtonSymbols(wanted);
  }
};

// Values set from the selection, with the boxes' signals blocked.
void setBoxes(const std::array<QDoubleSpinBox*, 3>& boxes, const KUtils::Vector& value) {
  const std::array<float, 3> axes{value.x, value.y, value.z};
  for (size_t axis = 0; axis < boxes.size(); ++axis) {
    if (boxes[axis] == nullptr) continue;
    boxes[axis]->setValue(static_cast<double>(axes[axis]));
    // A blocked box emits no textChanged, so the refit connected in the constructor does not run.
    // The cast is needed because the panel's boxes are held as plain QDoubleSpinBox pointers.
    if (auto* field = dynamic_cast<TransformPanelField*>(boxes[axis])) field->fitArrows();
  }
}

QDoubleSpinBox* transformPanelField(QWidget& parent, double resetValue) {
  auto* field = new TransformPanelField(parent);
  // Edits are passed on as float, so the range ends where a float does.
  field->setRange(-std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
  // Three decimals are just enough to hold the least scale of 0.001; with fewer, the box would
  // round it to 0.
  field->setDecimals(3);
  field->setSingleStep(0.1);
  field->setValue(resetValue);
  // Without tracking, valueChanged waits for Return or loss of focus. Typing 125 is then one edit
  // instead of three, for 1, 12 and 125.
  field->setKeyboardTracking(false);
  // The range would size the field for 39 digits: the fields take the
  // row's width beside their labels, whatever their range, down to a small
  // minimum.
  field->setMinimumWidth(kTransformPanelFieldLeastWidth);
  field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return field;
}

// X, Y and Z labels and fields in one row of `grid`.
void addTransformPanelAxes(QWidget& parent, QGridLayout& grid, int gridRow, double resetValue,
                           std::array<QDoubleSpinBox*, 3>& fields, std::array<QWidget*, 3>& labels) {
  const std::array<const char*, 3> axisNames{"X:", "Y:", "Z:"};
  for (size_t axis = 0; axis < axisNames.size(); ++axis) {
    auto* label = new QLabel(windowText(axisNames[axis]), &parent);
    // The labels take the width their text needs, the fields the rest.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    fields[axis] = transformPanelField(parent, resetValue);
    labels[axis] = label;
    // Labels take columns 0, 2 and 4, fields columns 1, 3 and 5. Only the field columns stretch,
    // so they share the spare width equally.
    grid.addWidget(label, gridRow, static_cast<int>(axis) * 2);
    grid.addWidget(fields[axis], gridRow, static_cast<int>(axis) * 2 + 1);
    grid.setColumnStretch(static_cast<int>(axis) * 2 + 1, 1);
    grid.setHorizontalSpacing(3);
  }
}

// A press of the left button on the spin box itself, not its text (which
// its line edit takes), holds one of its arrows: the values until the
// release are one spin.
class TransformFieldSpinBrackets final : public QObject {
 public:
  // The field is the parent, so the filter is deleted with it. The edits object is held by
  // reference and must still exist whenever the field receives mouse events.
  TransformFieldSpinBrackets(QDoubleSpinBox& field, int row, TransformPanelEdits& edits)
      : QObject(&field), field(field), row(row), edits(edits) {
    field.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched != &field || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)) return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    if (type == QEvent::MouseButtonPress) {
      // An event filter runs before the box handles the press, so the spin is open by the time the
      // first step reports its value.
      edits.startSpinning(field);
    } else {
      edits.stopSpinning(field, row);
    }
    // The event is passed on in every case, because the box itself must still do the stepping.
    return false;
  }

 private:
  QDoubleSpinBox& field;
  int row;
  TransformPanelEdits& edits;
};

}  // namespace

TransformPanelWidgets buildTransformPanel(QWidget& page) {
  TransformPanelWidgets panel;
  auto* column = new QVBoxLayout(&page);
  // The index in this list becomes the row passed to transformFieldResetValue and later to the
  // edits, so the order must stay that of the Row enum.
  const std::array<const char*, 3> titles{"Translate: ", "Rotate: ", "Scale: "};
  for (size_t row = 0; row < titles.size(); ++row) {
    TransformPanelWidgets::Group& group = panel.groups[row];
    group.box = new QGroupBox(windowText(titles[row]) + windowText("World"), &page);
    auto* grid = new QGridLayout(group.box);
    addTransformPanelAxes(*group.box, *grid, 0, transformFieldResetValue(static_cast<int>(row)), group.values,
                          group.labels);
    auto* placeholder = new QLabel(QStringLiteral("-"), group.box);
    group.placeholder = placeholder;
    // The dash has its own grid row and spans all six columns. It and the fields are shown in
    // turn, depending on whether there is a selection.
    grid->addWidget(placeholder, 1, 0, 1, 6);
    column->addWidget(group.box);
  }
  // The toggle handler below copies the widget pointers, since the panel struct is a local that is
  // returned by value. It asks isHidden and not isVisible, because a box on a page that is not on
  // screen is invisible without having been hidden.
  panel.pivotCheck = new QCheckBox(windowText("Pivot"), &page);
  column->addWidget(panel.pivotCheck);
  panel.pivotGroup = new QGroupBox(windowText("Translate pivot: ") + windowText("World"), &page);
  panel.pivotRow = panel.pivotGroup;
  auto* pivotGrid = new QGridLayout(panel.pivotGroup);
  addTransformPanelAxes(*panel.pivotGroup, *pivotGrid, 0, 0.0, panel.pivotValues, panel.pivotLabels);
  column->addWidget(panel.pivotGroup);
  // The pivot boxes show while the check box is ticked.
  QObject::connect(panel.pivotCheck, &QAbstractButton::toggled, panel.pivotGroup,
                   [check = panel.pivotCheck, fields = panel.pivotValues, labels = panel.pivotLabels](bool ticked) {
                     // Nothing selected hides the check box and its boxes.
                     const bool shown = ticked && !check->isHidden();
                     for (QWidget* field : fields) field->setVisible(shown);
                     for (QWidget* label : labels) label->setVisible(shown);
                   });
  // The check box starts unticked and toggled reports only changes, so the first state has to be
  // set by hand.
  for (QWidget* field : panel.pivotValues) field->setVisible(false);
  for (QWidget* label : panel.pivotLabels) label->setVisible(false);
  auto* empty = new QLabel(windowText("Nothing selected"), &page);
  panel.emptySelection = empty;
  column->addWidget(empty);
  column->addStretch(1);
  // A temporary updater puts the widgets into the empty state. With a count of 0 it uses neither
  // the colour nor the vectors, and the titles stay as built because world space and no selection
  // are its starting values.
  TransformPanelUpdate(panel, QColor()).update(0, {}, {}, {}, {}, false);
  return panel;
}

TransformPanelEdits::TransformPanelEdits(const TransformPanelWidgets& widgets, TransformFieldEditing& editing,
                                         std::function<bool()> useLocalSpace)
    : widgets(widgets), editing(editing), useLocalSpace(std::move(useLocalSpace)) {}

// Call this once: a second call would add second connections, and each value would be applied
// twice. The handlers capture this object, so it must not be destroyed or moved while the fields
// can still change.
void TransformPanelEdits::connectFields() {
  const auto connectRow = [this](const std::array<QDoubleSpinBox*, 3>& fields, int row) {
    for (size_t axis = 0; axis < fields.size(); ++axis) {
      QDoubleSpinBox* field = fields[axis];
      if (field == nullptr) continue;
      QObject::connect(field, &QDoubleSpinBox::valueChanged, field,
                       [this, field, row, axis = static_cast<int>(axis)](double value) {
                         applyTransformFieldEdit(*field, row, axis, static_cast<float>(value));
                       });
      new TransformFieldSpinBrackets(*field, row, *this);
    }
  };
  for (size_t row = 0; row < widgets.groups.size(); ++row) connectRow(widgets.groups[row].values, static_cast<int>(row));
  // The pivot boxes are not among the groups, so their row number is given by name.
  connectRow(widgets.pivotValues, TransformFieldEditing::kPivotRow);
}

// A value from the field being spun is only applied, since startSpinning has already begun the
// edit and stopSpinning will finish it. Any other value goes through all three steps here.
void TransformPanelEdits::applyTransformFieldEdit(QDoubleSpinBox& field, int row, int axis, float value) {
  const bool spun = spinning == &field;
  if (!spun) editing.beginManipulation();
  if (row == TransformFieldEditing::kScaleRow && value == 0.0f) {
    value = kTransformPanelLeastScale;
    // A scale typed as 0 becomes 0.001 in the field as well as in the edit. Unblocked, this
    // setValue would emit valueChanged and enter this method again.
    const QSignalBlocker blocked(&field);
    field.setValue(static_cast<double>(value));
  }
  editing.applyManipulationValue(row, axis, value);
  // The flag stays set once any step of the spin has applied a value; stopSpinning reads it to
  // decide whether there is something to finish.
  spinApplied = spinApplied || spun;
  if (!spun) finishManipulationEdit(field, row);
}

void TransformPanelEdits::finishManipulationEdit(QDoubleSpinBox& field, int row) {
  editing.finishManipulationEdit();
  // In local space the field goes back to its neutral value: after a scale of 2 it shows 1 again,
  // so typing 2 once more is a new change and doubles again. This comes after the finish call,
  // which may refresh the fields. Pivot fields keep their value, and an empty useLocalSpace counts
  // as world space.
  if (row != TransformFieldEditing::kPivotRow && useLocalSpace && useLocalSpace()) {
    const QSignalBlocker blocked(&field);
    field.setValue(transformFieldResetValue(row));
  }
}

void TransformPanelEdits::startSpinning(QDoubleSpinBox& field) {
  spinning = &field;
  spinApplied = false;
  // Begun once per spin, so all its steps start from the same kept placements.
  editing.beginManipulation();
}

void TransformPanelEdits::stopSpinning(QDoubleSpinBox& field, int row) {
  // A release whose press did not start a spin on this field is ignored.
  if (spinning != &field) return;
  spinning = nullptr;
  // A press that moved nothing leaves no step.
  if (std::exchange(spinApplied, false)) finishManipulationEdit(field, row);
}

void TransformPanelUpdate::update(int count, const KUtils::Vector& translate, const KUtils::Vector& rotate,
                                  const KUtils::Vector& scale, const KUtils::Vector& pivot, bool local) {
  std::vector<QDoubleSpinBox*> boxes;
  for (const TransformPanelWidgets::Group& group : widgets.groups)
    boxes.insert(boxes.end(), group.values.begin(), group.values.end());
  boxes.insert(boxes.end(), widgets.pivotValues.begin(), widgets.pivotValues.end());
  // The blockers last until the method returns and then restore each box's earlier signal state.
  // Missing boxes are left out, as a blocker is only useful on a real object.
  std::vector<QSignalBlocker> blocked;
  blocked.reserve(boxes.size());
  for (QDoubleSpinBox* box : boxes)
    if (box != nullptr) blocked.emplace_back(box);

  const bool selection = count > 0;
  const bool pivotShown = selection && widgets.pivotCheck != nullptr && widgets.pivotCheck->isChecked();
  for (const TransformPanelWidgets::Group& group : widgets.groups) {
    for (QWidget* part : group.values) showPanelPart(part, selection);
    for (QWidget* part : group.labels) showPanelPart(part, selection);
    showPanelPart(group.placeholder, !selection);
  }
  showPanelPart(widgets.emptySelection, !selection);
  showPanelPart(widgets.pivotRow, selection);
  showPanelPart(widgets.pivotCheck, selection);
  // Hiding or showing the check box does not emit toggled, so the pivot boxes must follow the
  // selection here. While it is unticked they are already hidden by the toggle handler.
  if (widgets.pivotCheck != nullptr && widgets.pivotCheck->isChecked()) {
    for (QWidget* part : widgets.pivotValues) showPanelPart(part, pivotShown);
    for (QWidget* part : widgets.pivotLabels) showPanelPart(part, pivotShown);
  }
  // Without a selection the fields keep their old numbers, which is harmless to the reader because
  // they are hidden.
  if (selection) {
    setBoxes(widgets.groups[0].values, translate);
    setBoxes(widgets.groups[1].values, rotate);
    setBoxes(widgets.groups[2].values, scale);
    setBoxes(widgets.pivotValues, pivot);
    // A single object gets a transparent border of the same width, so the fields do not change
    // size when the coloured frame appears for several.
    const QString frame = count == 1 ? QStringLiteral("border: 1px solid transparent")
                                     : QStringLiteral("border: 1px solid ") + offsetFrame.name();
    for (QDoubleSpinBox* box : boxes)
      if (box != nullptr) box->setStyleSheet(frame);
  }

  // Titles change only with the space or between one and several objects. Going from 1 to 2 in
  // world space gives "Translate: World offset"; going from 2 to 5 changes nothing.
  if (local != lastLocal || (count > 1) != (lastCount > 1)) {
    QString suffix = local ? windowText("Local") : windowText("World");
    if (count > 1) suffix += windowText(" offset");
    const std::array<const char*, 3> titles{"Translate: ", "Rotate: ", "Scale: "};
    for (size_t i = 0; i < titles.size(); ++i)
      if (widgets.groups[i].box != nullptr) widgets.groups[i].box->setTitle(windowText(titles[i]) + suffix);
    if (widgets.pivotGroup != nullptr) widgets.pivotGroup->setTitle(windowText("Translate pivot: ") + suffix);
  }
  lastLocal = local;
  lastCount = count;
}
