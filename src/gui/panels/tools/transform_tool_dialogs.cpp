/*
 * Builds the floating option dialogs of the transform tools and wires their buttons to the
 * selection. The build functions create hidden windows and record their controls in one
 * TransformToolDialogWidgets, with the snap dialog last because it copies the field pointers of
 * the others. A TransformToolDialogs then works on that record: connectDialogs hooks up the
 * fields, close buttons and pivot buttons, and update passes new values to the display. Pivot
 * buttons turn a click into a point within the bounding box, hand it to the editing object and
 * then report through a hook.
 */
#include "gui/panels/tools/transform_tool_dialogs.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>
#include <utility>

#include "gui/main_window/main_window_texts.h"
#include "gui/main_window/window_host.h"
#include "gui/widgets/buttons/adv_setting_button.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/panels/tools/tools_tool_bar.h"
#include "gui/widgets/buttons/kit_buttons.h"
#include "gui/widgets/values/spin_box.h"
#include "gui/widgets/windows/tool_dialog.h"

namespace {

// A hidden tool window of `window` holding the group box "toolBox" titled
// `title`, with a close button over its top right corner.
QGroupBox* toolDialogBox(QWidget& window, const QString& title, QWidget*& dialog, QAbstractButton*& close) {
  // Kept and left open until its own close button or its tool puts it away.
  dialog = new TirselToolDialog(true, true, &window);
  // The group box and the close button share cell 0,0, which lays the button over the box instead
  // of beside it.
  auto* grid = new QGridLayout(dialog);
  grid->setContentsMargins(2, 2, 2, 2);
  auto* box = new TirselGroupBox(title, dialog);
  box->setObjectName(QStringLiteral("toolBox"));
  grid->addWidget(box, 0, 0);
  // Made without a parent; adding it to the dialog's grid gives it one, and as the later child it
  // is stacked above the box.
  auto* closeButton = new TirselCloseButton;
  closeButton->setToolTip(windowText("Close"));
  close = closeButton;
  grid->addWidget(closeButton, 0, 0, Qt::AlignTop | Qt::AlignRight);
  dialog->hide();
  return box;
}

// Shared by transform and snap value fields. Range and decimals are set before the value, because
// a spin box clamps and rounds the value to whatever limits it has at that moment.
QDoubleSpinBox* toolDialogField(QWidget& parent, double minimum, double maximum, double value) {
  auto* field = new TirselDoubleSpinBox(&parent);
  field->defaultValue = value;
  field->setAlignment(Qt::AlignRight);
  field->setRange(minimum, maximum);
  field->setDecimals(3);
  field->setSingleStep(TransformSnapping::kUnsnappedStep);
  field->setValue(value);
  // Without this, typing 125 would report 1, 12 and 125 in turn; now the value is reported once,
  // when the entry is finished.
  field->setKeyboardTracking(false);
  return field;
}

// The limits are those of a float though the field holds a double, so an entered value can be
// narrowed to float without overflowing.
QDoubleSpinBox* transformDialogField(QWidget& parent, double value) {
  const double largest = std::numeric_limits<float>::max();
  return toolDialogField(parent, -largest, largest, value);
}

constexpr std::array<const char*, 3> kToolDialogAxisNames{"X:", "Y:", "Z:"};

// A 24-pixel button of the pivot dialog showing a 16-pixel icon.
QPushButton* pivotIconButton(QWidget& parent, const char* icon, const QString& toolTip) {
  auto* button = new QPushButton(&parent);
  const QString path = QStringLiteral(":/res/icons/") + QString::fromLatin1(icon);
  button->setIcon(QIcon(path));
  button->setProperty(kIconPathProperty, path);
  button->setIconSize(QSize(16, 16));
  button->setFixedSize(24, 24);
  button->setToolTip(toolTip);
  // In a QDialog a push button is auto-default, and pressing Enter in a field could click it.
  button->setAutoDefault(false);
  return button;
}

// One of the move, rotate and scale dialogs: a row per axis; scale fields
// reset to 1.
void buildTransformDialog(QWidget& window, TransformToolDialogWidgets& built, int row, const char* title) {
  // One index picks the field group, the dialog and the close button, so the row constants must
  // have the same numbers as the move, rotate and scale entries of the Dialog enum. The tool bar
  // looks the dialog up by the enum value.
  const auto index = static_cast<size_t>(row);
  TransformPanelWidgets::Group& group = built.fields.groups[index];
  group.box = toolDialogBox(window, windowText(title) + windowText("World"), built.dialogs[index],
                            built.closeButtons[index]);
  auto* grid = new TirselGroupBoxLayout(group.box);
  // Scale rests at 1 because 0 would flatten the object; a move or a rotation rests at 0.
  const double resetValue = row == TransformFieldEditing::kScaleRow ? 1.0 : 0.0;
  for (size_t axis = 0; axis < kToolDialogAxisNames.size(); ++axis) {
    auto* label = new QLabel(windowText(kToolDialogAxisNames[axis]), group.box);
    group.labels[axis] = label;
    QDoubleSpinBox* field = transformDialogField(*group.box, resetValue);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group.values[axis] = field;
    grid->addWidget(label, static_cast<int>(axis), 0);
    grid->addWidget(field, static_cast<int>(axis), 1);
  }
  QLabel* none = makeNoSelectionLabel();
  none->setParent(group.box);
  // An explicit hide is needed, since a child that was not hidden itself appears as soon as its
  // dialog is shown.
  none->hide();
  // This is the cell of the Y field, the middle row of three, so the label and that field must not
  // be visible together.
  grid->addWidget(none, 1, 1);
  group.placeholder = none;
  built.dialogs[index]->setFixedSize(TransformToolDialogs::kTransformDialogWidth,
                                     TransformToolDialogs::kTransformDialogHeight);
}

// Builds a dialog with two heights: it opens with the button row alone, and the three axis rows
// stay hidden until showPivotRows reveals them and enlarges the window.
void buildPivotDialog(QWidget& window, TransformToolDialogWidgets& built) {
  constexpr auto kPivot = static_cast<size_t>(TransformToolDialogWidgets::kPivotDialog);
  QGroupBox* box = toolDialogBox(window, windowText("Translate pivot: ") + windowText("World"),
                                 built.dialogs[kPivot], built.closeButtons[kPivot]);
  built.fields.pivotGroup = box;
  auto* column = new QVBoxLayout(box);
  column->setSpacing(5);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(0);
  // Adds to the row in call order, so the order of the three calls below is the order on screen.
  const auto pivotButton = [box, buttons](const char* icon, const char* toolTip) {
    QPushButton* button = pivotIconButton(*box, icon, windowText(toolTip));
    buttons->addWidget(button, 1);
    return button;
  };
  built.pivotToBottomCenter = pivotButton("bottom_pivot_icon.svg", "Move pivot to bottom center of bounding box");
  built.pivotToCenter = pivotButton("center_pivot_icon.svg", "Move pivot to center of bounding box");
  built.pivotReset = pivotButton("reset_icon.svg", "Reset pivot to initial position");
  // The stretch takes up the spare width and pushes the movement button to the right edge.
  buttons->addStretch(4);
  auto* movement = new TirselAdvSettingButton(windowText("Pivot movement"), box);
  movement->setFixedSize(24, 24);
  movement->setIconSize(QSize(16, 16));
  movement->setAutoDefault(false);
  buttons->addWidget(movement);
  built.pivotMovement = movement;
  column->addLayout(buttons);
  QLabel* none = makeNoSelectionLabel();
  none->setParent(box);
  none->hide();
  column->addWidget(none);
  built.fields.emptySelection = none;
  for (size_t axis = 0; axis < kToolDialogAxisNames.size(); ++axis) {
    auto* row = new QWidget(box);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(windowText(kToolDialogAxisNames[axis]), row);
    built.fields.pivotLabels[axis] = label;
    built.fields.pivotValues[axis] = transformDialogField(*row, 0.0);
    line->addWidget(label);
    line->addWidget(built.fields.pivotValues[axis]);
    built.fields.pivotValues[axis]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The order matters: connectDialogs pairs the places by index with the fractions 0, 0.5 and 1
    // of the bounding box.
    const std::array<std::pair<const char*, const char*>, 3> places{
        {{"Minimum", "value_min_icon.svg"}, {"Center", "value_center_icon.svg"}, {"Maximum", "value_max_icon.svg"}}};
    for (size_t place = 0; place < places.size(); ++place) {
      // The length of 1 takes just the letter from a name such as "X:". With the texts left
      // untranslated, the first button of the first row reads "Minimum bounding box value on X
      // axis".
      const QString toolTip = windowText(places[place].first) + windowText(" bounding box value on ") +
                              QString::fromLatin1(kToolDialogAxisNames[axis], 1) + windowText(" axis");
      QPushButton* button = pivotIconButton(*row, places[place].second, toolTip);
      built.pivotAxisButtons[axis][place] = button;
      line->addWidget(button);
    }
    // The whole row is kept, so that showing or hiding it takes its label, field and buttons
    // along.
    built.pivotAxisRows[axis] = row;
    column->addWidget(row);
    row->hide();
  }
  built.dialogs[kPivot]->setFixedWidth(TransformToolDialogs::kTransformDialogWidth);
  // Matches the hidden rows; the height is fixed, so the window will not grow by itself when they
  // appear.
  built.dialogs[kPivot]->setFixedHeight(TransformToolDialogs::kPivotButtonsHeight);
}

// The snapping dialog: three kinds of transformation snap, ticked at start,
// with their values, and vertex snapping.
void buildSnapDialog(QWidget& window, TransformToolDialogWidgets& built) {
  // Filled through a reference into `built`, so callers find the controls there after the call.
  SnappingControls& snap = built.snapping;
  auto* dialog = new TirselToolDialog(true, true, &window);
  snap.dialog = dialog;
  auto* frame = new QGridLayout(dialog);
  auto* transformation = new TirselGroupBox(windowText("Transformation snap"), dialog);
  transformation->setObjectName(QStringLiteral("toolBox"));
  auto* grid = new TirselGroupBoxLayout(transformation);
  // Adds one row and hands its check box and value field back through the two references, which
  // point straight into the snapping controls.
  const auto kind = [transformation, grid](const char* text, int row, double resetValue, QAbstractButton*& check,
                                           QDoubleSpinBox*& value) {
    auto* box = new QCheckBox(windowText(text), transformation);
    // Ticked to agree with the value field, which starts out visible; this runs before any handler
    // is connected.
    box->setChecked(true);
    check = box;
    // The lower limit of 0 rules out negative steps, and the last argument is both the starting
    // and the reset value.
    value = toolDialogField(*transformation, 0.0, 9999.9, resetValue);
    value->setAlignment(Qt::AlignLeft);
    grid->addWidget(box, row, 0);
    grid->addWidget(value, row, 1);
    // An unticked kind hides its step.
    QObject::connect(box, &QCheckBox::clicked, value, &QWidget::setVisible);
  };
  kind("Translate", 0, 10.0, snap.translate, snap.translateValue);
  kind("Rotate", 1, 15.0, snap.rotate, snap.rotateValue);
  // The suffix is display text; value() still returns the bare number, 15 at the start.
  snap.rotateValue->setSuffix(windowText(" \u00b0"));
  kind("Scale", 2, 0.1, snap.scale, snap.scaleValue);
  auto* object = new TirselGroupBox(windowText("Object snap"), dialog);
  object->setObjectName(QStringLiteral("toolBox"));
  auto* objectGrid = new TirselGroupBoxLayout(object);
  // Left unticked, unlike the three kinds above.
  auto* vertex = new QCheckBox(windowText("Vertex"), object);
  snap.vertex = vertex;
  objectGrid->addWidget(vertex, 0, 0);
  auto* close = new TirselCloseButton;
  close->setToolTip(windowText("Close"));
  // Connected here because this dialog has no entry in closeButtons, the list connectDialogs walks
  // through. Closing it hides the window and does not call the position hook.
  QObject::connect(close, &QPushButton::clicked, dialog, &QWidget::hide);
  frame->addWidget(transformation, 0, 0);
  frame->addWidget(close, 0, 0, Qt::AlignTop | Qt::AlignRight);
  frame->addWidget(object, 1, 0);
  // These copy arrays of pointers, so the transform and pivot dialogs must already be built.
  // Fields missing at this moment stay null in the copy, and stepping skips them, even if their
  // dialog is built later.
  snap.translateFields = built.fields.groups[TransformFieldEditing::kTranslateRow].values;
  snap.rotateFields = built.fields.groups[TransformFieldEditing::kRotateRow].values;
  snap.scaleFields = built.fields.groups[TransformFieldEditing::kScaleRow].values;
  snap.pivotFields = built.fields.pivotValues;
  // Comes after all widgets are added, so the size hint covers them. This is a plain resize, and
  // the window is not held to 220 pixels as the transform dialogs are to their size.
  dialog->resize(220, dialog->sizeHint().height());
  dialog->hide();
}

}  // namespace

// Builds the one dialog asked for and fills its part of `built`, leaving the others alone. Calling
// it twice for the same dialog makes a second window and overwrites the pointers to the first,
// which stays a child of `window`.
void addTransformToolDialog(QWidget& window, TransformToolDialogWidgets& built,
                            TransformToolDialogWidgets::Dialog dialog) {
  switch (dialog) {
    case TransformToolDialogWidgets::kMoveDialog:
      return buildTransformDialog(window, built, TransformFieldEditing::kTranslateRow, "Translate: ");
    case TransformToolDialogWidgets::kRotateDialog:
      return buildTransformDialog(window, built, TransformFieldEditing::kRotateRow, "Rotate: ");
    case TransformToolDialogWidgets::kScaleDialog:
      return buildTransformDialog(window, built, TransformFieldEditing::kScaleRow, "Scale: ");
    case TransformToolDialogWidgets::kPivotDialog:
      return buildPivotDialog(window, built);
  }
}

void addSnapToolDialog(QWidget& window, TransformToolDialogWidgets& built) { buildSnapDialog(window, built); }

// Builds the full set in one go, without a tool bar. The result is a structure of pointers
// returned by value, while `window` owns the dialogs.
TransformToolDialogWidgets buildTransformToolDialogs(QWidget& window) {
  TransformToolDialogWidgets built;
  for (const TransformToolDialogWidgets::Dialog dialog :
       {TransformToolDialogWidgets::kMoveDialog, TransformToolDialogWidgets::kRotateDialog,
        TransformToolDialogWidgets::kScaleDialog, TransformToolDialogWidgets::kPivotDialog})
    addTransformToolDialog(window, built, dialog);
  addSnapToolDialog(window, built);
  return built;
}

// The hook for local space is read through `this->hooks` because the parameter of that name has
// been moved from by then. Members are initialised in the order of their declaration, so `hooks`
// has to be declared before `edits`.
TransformToolDialogs::TransformToolDialogs(const TransformToolDialogWidgets& widgets, TransformFieldEditing& editing,
                                           Hooks hooks)
    : widgets(widgets),
      editing(editing),
      hooks(std::move(hooks)),
      edits(widgets.fields, editing, this->hooks.useLocalSpace),
      shown(widgets.fields, QColor()) {}

// Call once: connected twice, a single click would move the pivots twice. The handlers capture
// `this`, so this object must outlive any signal from the widgets.
void TransformToolDialogs::connectDialogs() {
  edits.connectFields();
  for (size_t dialog = 0; dialog < widgets.dialogs.size(); ++dialog) {
    QWidget* window = widgets.dialogs[dialog];
    QAbstractButton* close = widgets.closeButtons[dialog];
    // A dialog without its window or close button is left unconnected, which also skips the hidden
    // signal below.
    if (window == nullptr || close == nullptr) continue;
    QObject::connect(close, &QAbstractButton::clicked, window, [this, window] {
      window->hide();
      if (hooks.storePopupPosition) hooks.storePopupPosition(window->pos());
    });
    // Hidden any other way, it is found there again too.
    if (auto* tool = qobject_cast<TirselToolDialog*>(window))
      QObject::connect(tool, &TirselToolDialog::tirselToolDialogHidden, window, [this, window] {
        if (hooks.storePopupPosition) hooks.storePopupPosition(window->pos());
      });
  }
  // The button is also the context object, so the connection ends when the button is destroyed. A
  // missing button is passed over.
  const auto connectPivotButton = [](QAbstractButton* button, auto move) {
    if (button != nullptr) QObject::connect(button, &QAbstractButton::clicked, button, move);
  };
  connectPivotButton(widgets.pivotToBottomCenter, [this] {
    // The bottom is the low end of the scene's up axis.
    movePivots(editing.upAxisIsZ() ? KUtils::Vector{0.5f, 0.5f, 0.0f} : KUtils::Vector{0.5f, 0.0f, 0.5f}, false, false);
  });
  // Half way along each axis is the centre of the box, whichever axis points up.
  connectPivotButton(widgets.pivotToCenter, [this] { movePivots({0.5f, 0.5f, 0.5f}, false, false); });
  // The one button that sets maskMode; its zeros go along with that flag, whereas the other
  // buttons pass theirs as places in the box.
  connectPivotButton(widgets.pivotReset, [this] { movePivots({0.0f, 0.0f, 0.0f}, true, false); });
  for (size_t axis = 0; axis < widgets.pivotAxisButtons.size(); ++axis) {
    // Same order as the Minimum, Center and Maximum buttons built in each axis row.
    const std::array<float, 3> fractions{0.0f, 0.5f, 1.0f};
    for (size_t place = 0; place < fractions.size(); ++place) {
      // Axis and fraction are captured by value, as the loop variables are gone when the click
      // comes. The Maximum button of the Y row holds axis 1 and fraction 1, which gives the point
      // -1, 1, -1.
      connectPivotButton(widgets.pivotAxisButtons[axis][place], [this, axis, fraction = fractions[place]] {
        // -1 keeps the other two axes.
        std::array<float, 3> point{-1.0f, -1.0f, -1.0f};
        point[axis] = fraction;
        // Asked at each click, so a change of space made after connecting counts. Without the hook
        // the answer is false and the move is made in world space.
        const bool local = hooks.useLocalSpace && hooks.useLocalSpace();
        movePivots({point[0], point[1], point[2]}, false, !local);
      });
    }
  }
  if (widgets.pivotMovement != nullptr)
    QObject::connect(widgets.pivotMovement, &QAbstractButton::clicked, widgets.pivotMovement, [this](bool checked) {
      // The button's checked state after the click decides, so the rows follow the button instead
      // of keeping a state of their own.
      showPivotRows(checked);
      if (hooks.pivotAdjusted) hooks.pivotAdjusted();
    });
}

// Passes the values on to `shown`, which was given the same fields that `edits` listens to.
void TransformToolDialogs::update(int count, const KUtils::Vector& translate, const KUtils::Vector& rotate,
                                  const KUtils::Vector& scale, const KUtils::Vector& pivot, bool local) {
  shown.update(count, translate, rotate, scale, pivot, local);
}

// The shared end of all the pivot buttons. The hook runs after the edit, so whoever it informs
// finds the pivots already moved.
void TransformToolDialogs::movePivots(const KUtils::Vector& point, bool maskMode, bool worldSpace) {
  editing.resetSelectionPosition(point, maskMode, worldSpace);
  if (hooks.pivotAdjusted) hooks.pivotAdjusted();
}

// The parameter hides the member `shown` in this body. Row visibility and window height change
// together: rows shown at the small height would be squeezed, and hidden rows at the large one
// would leave a gap.
void TransformToolDialogs::showPivotRows(bool shown) {
  for (QWidget* row : widgets.pivotAxisRows)
    if (row != nullptr) row->setVisible(shown);
  if (QWidget* dialog = widgets.dialogs[TransformToolDialogWidgets::kPivotDialog]; dialog != nullptr)
    dialog->setFixedHeight(shown ? kPivotRowsHeight : kPivotButtonsHeight);
}
