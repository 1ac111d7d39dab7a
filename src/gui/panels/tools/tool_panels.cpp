/*
 * Builds the floating tool panels and the tool bar whose checkable actions open them.
 * `buildToolPanelLauncher` creates an action and a hidden panel for each table entry, at the same
 * index in two arrays, and fills the widget structs the callers pass in.
 * `connectToolPanelLauncher` then ties each pair together, so that opening one panel closes the
 * others and a panel that hides unchecks its action. That index is the only link between action
 * and panel, so the table, the arrays and the panel constants must agree on the order.
 */
#include "gui/panels/tools/tool_panels.h"

#include <QAction>
#include <QBoxLayout>
#include <QColor>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPalette>
#include <QToolBar>
#include <QToolButton>

#include <array>
#include <utility>

#include "gui/panels/camera/camera_options_panel.h"
#include "gui/panels/camera/camera_tool_panel.h"
#include "gui/panels/render/dlss_action.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/panels/camera/navigation_controls.h"
#include "gui/panels/render/render_controls.h"
#include "gui/widgets/buttons/adv_setting_button.h"
#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/values/spin_box.h"
#include "gui/widgets/windows/tool_dialog.h"

namespace {

// `text` names the launcher's action and is its tool tip. `title` is read only for a panel without
// a builder of its own, which gets an empty frame under that heading.
struct LauncherEntry {
  const char* text;
  const char* icon;
  const char* title;
};

// In `ToolPanel` order.
constexpr std::array<LauncherEntry, 5> kLauncherEntries{{
    {"Open Camera settings", ":/res/icons/renderRes_100.svg", "Camera"},
    {"Open Navigation settings", ":/res/icons/navigation_icon.svg", "Navigation"},
    {"Open Render settings", ":/res/icons/viewport_icon.svg", "Render settings"},
    {"Open Virtual Reality Settings", ":/res/icons/VR_mono_icon.svg", "(WIP) Virtual Reality"},
    {"Open View filters", ":res/icons/filter_view_icon.svg", "View filter"},
}};

QAction* panelAction(QObject& parent, const char* text, const char* icon, bool checkable) {
  QAction* action = newIconAction(parent, text, QString::fromLatin1(icon));
  action->setCheckable(checkable);
  return action;
}

// The kit's box: a vertical drag changes the value, a right click gives
// back the reset value the window keeps on it.
QDoubleSpinBox* navigationField(QWidget& parent, double minimum, double maximum, double step, const QString& suffix) {
  auto* field = new TirselDoubleSpinBox(&parent);
  field->setRange(minimum, maximum);
  field->setSingleStep(step);
  // Steps such as 0.025 and 0.001 need the third decimal; with Qt's default of two the box would
  // round them away.
  field->setDecimals(3);
  field->setSuffix(suffix);
  return field;
}

// A label and its field side by side.
QHBoxLayout* navigationRow(QVBoxLayout& rows, QLabel* label, QWidget* field) {
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(field);
  rows.addLayout(row);
  // Handed back so that a caller can append to the row, as the eye height row does with its
  // collision settings button.
  return row;
}

}  // namespace

// A frameless tool window holding the titled box the panel's rows go in,
// under 10 pixels of room.
QWidget* buildToolPanelFrame(QWidget& window, const char* title, QVBoxLayout*& rows, QGroupBox*& box) {
  // Its launcher toggle shows and hides it.
  auto* panel = new TirselToolDialog(true, true, &window);
  // `rows` and `box` are results: whatever the caller's pointers held is overwritten. The caller
  // adds its rows to `rows` and parents its widgets to `box`, while the returned panel is the
  // window to show, move and hide.
  auto* grid = new QGridLayout(panel);
  box = new TirselGroupBox(windowText(title), panel);
  box->setObjectName(QStringLiteral("bgDark"));
  grid->addWidget(box, 0, 0);
  rows = new QVBoxLayout(box);
  auto* room = new QWidget(box);
  room->setFixedHeight(10);
  rows->addWidget(room);
  return panel;
}

// Fills two structs that partly share widgets: the eye height field and the collision settings
// button are stored in both `n` and `c`. Both hold plain pointers to the same objects, which their
// Qt parents own, so a change through one is seen through the other.
QWidget* buildNavigationPanel(QWidget& window, NavigationWidgets& n, RenderControlWidgets& c) {
  QVBoxLayout* rows = nullptr;
  QGroupBox* box = nullptr;
  QWidget* panel = buildToolPanelFrame(window, "Navigation", rows, box);
  n.navigationPanel = panel;
  n.navigationGroup = box;

  // The panel's own tool bar, not one of the window's (a live-link session
  // puts those away); as a tool bar it takes the window's icon size, and its
  // buttons follow it.
  auto* bar = new QToolBar(box);
  bar->setMovable(false);
  const auto addButton = [bar](QAction* action) {
    auto* button = new QToolButton(bar);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    // These buttons are made by hand and added as widgets, so the connection is what passes a new
    // icon size of the bar on to them.
    QObject::connect(bar, &QToolBar::iconSizeChanged, button, &QToolButton::setIconSize);
    bar->addWidget(button);
    return button;
  };
  n.freeLook = panelAction(*bar, "Free look", ":/res/icons/free_look_mode.svg", false);
  addButton(n.freeLook);
  c.collision = panelAction(*bar, "Collision", ":/res/icons/collision.svg", true);
  // The third argument is a disambiguation for the translation lookup: the same English word can
  // have its own translation for this toggle.
  c.collision->setText(QCoreApplication::translate("TirselMainWindow", "Collision", "toggle camera collision"));
  addButton(c.collision);
  constexpr std::array<std::pair<const char*, const char*>, 3> kPivots{{
      {"Navigate around cursor ray hit", ":/res/icons/pivottype_rayhit.svg"},
      {"Navigate around target", ":/res/icons/pivottype_target.svg"},
      {"Navigate around selection", ":/res/icons/pivottype_selection.svg"},
  }};
  // The position is the pivot's number in `pivotActions`: 0 for the ray hit, 1 for the target and
  // 2 for the selection.
  for (size_t pivot = 0; pivot < kPivots.size(); ++pivot) {
    c.pivotActions[pivot] = panelAction(*bar, kPivots[pivot].first, kPivots[pivot].second, false);
    c.pivotActions[pivot]->setText(toolText(kPivots[pivot].first));
  }
  // One button offers the three pivots; it shows the chosen one.
  c.pivotButton = addButton(c.pivotActions[0]);
  // A press opens the menu at once and does not trigger the action on the button's face. Setting
  // the default action already put pivot 0 among the button's actions, so only the other two are
  // added.
  c.pivotButton->setPopupMode(QToolButton::InstantPopup);
  c.pivotButton->addAction(c.pivotActions[1]);
  c.pivotButton->addAction(c.pivotActions[2]);
  n.mousePrecision = panelAction(*bar, "Increase mouse precision for navigation. Useful for fine camera adjustments.",
                                 ":/res/icons/mousedevice_speed_blue.svg", true);
  n.mousePrecision->setText(
      toolText("Increase mouse precision for navigation. Useful for fine camera adjustments."));
  addButton(n.mousePrecision);
  rows->addWidget(bar);

  n.moveSpeed = navigationField(*box, 0.0, 100.0, 0.025, windowText(" m/s"));
  navigationRow(*rows, new QLabel(windowText("Move speed"), box), n.moveSpeed);
  n.eyeHeight = navigationField(*box, 0.1, 10.0, 0.01, windowText(" m"));
  auto* eyeLabel = new QLabel(windowText("Eye height"), box);
  QHBoxLayout* eyeRow = navigationRow(*rows, eyeLabel, n.eyeHeight);
  c.eyeHeight = n.eyeHeight;
  c.eyeHeightLabel = eyeLabel;
  // The eye height and the collisions matter only while collisions are on.
  eyeLabel->hide();
  n.eyeHeight->hide();
  auto* settings = new TirselAdvSettingButton(windowText("Collisions"), box);
  // Starts hidden like the eye height field it shares a row with.
  settings->hide();
  eyeRow->addWidget(settings);
  n.collisionSettings = settings;
  c.collisionSettings = settings;

  auto* group = new TirselGroupBox(windowText("Collisions"), box);
  // The box sits on the panel in the dark palette's base colour, untitled:
  // its button names it.
  const QColor base = makeDarkPalette().color(QPalette::Active, QPalette::Base);
  group->setStyleSheet(QStringLiteral("QGroupBox { background-color: rgb(%1, %2, %3); };")
                           .arg(base.red())
                           .arg(base.green())
                           .arg(base.blue()));
  auto* grid = new TirselGroupBoxLayout(group);
  group->setTitleVisible(false);
  // Both ratios end at the same `kMaxStepHeightRatio`, but the tolerance may go down to 0.001
  // while the step height stops at 0.1. Gravity runs from -10 to 30, so it can be zero or
  // negative.
  n.stepHeightRatio = navigationField(*group, 0.1, kMaxStepHeightRatio, 0.001, QString());
  n.heightTolerance = navigationField(*group, 0.001, kMaxStepHeightRatio, 0.001, QString());
  n.gravity = navigationField(*group, -10.0, 30.0, 0.01, windowText(" m/s\u00b2"));
  const std::array<std::pair<const char*, QDoubleSpinBox*>, 3> groupRows{
      {{"Step height ratio", n.stepHeightRatio}, {"Height tolerance", n.heightTolerance}, {"Gravity", n.gravity}}};
  for (int row = 0; row < static_cast<int>(groupRows.size()); ++row) {
    grid->addWidget(new QLabel(windowText(groupRows[static_cast<size_t>(row)].first), group), row, 0);
    grid->addWidget(groupRows[static_cast<size_t>(row)].second, row, 1);
  }
  group->hide();
  rows->addWidget(group);
  n.collisionGroup = group;
  // The width is fixed from the hidden group's size hint, so the box already has room for it and
  // does not widen when the group opens. The left margin counts for both sides: a hint of 200 with
  // a margin of 9 gives 218.
  box->setFixedWidth(group->sizeHint().width() + 2 * rows->contentsMargins().left());
  return panel;
}

// The panels are built in table order, Camera before Navigation, so the camera builder receives
// `navigation` before `buildNavigationPanel` has filled in its part. The structs passed in must
// outlive neither the bar nor the panels; they only collect pointers to widgets that Qt parents
// own.
ToolPanelLauncher buildToolPanelLauncher(QWidget& window, ToolPanelWidgets& panels, NavigationWidgets& navigation,
                                         RenderControlWidgets& controls, RenderSettingsWidgets& settings) {
  CameraToolPanelWidgets& camera = panels.camera;
  HeadsetPanelWidgets& headset = panels.headset;
  ViewFilterWidgets& viewFilter = panels.viewFilter;
  ToolPanelLauncher launcher;
  launcher.bar = new QToolBar(&window);
  launcher.bar->setObjectName(QStringLiteral("bgDark"));
  for (size_t index = 0; index < kLauncherEntries.size(); ++index) {
    const LauncherEntry& entry = kLauncherEntries[index];
    QAction* action = panelAction(*launcher.bar, entry.text, entry.icon, true);
    action->setToolTip(windowText(entry.text));
    launcher.bar->addAction(action);
    // The bar has a button for the action only after `addAction`. The popup mode gives that button
    // a separate arrow for a menu, while a click on its face still toggles the action.
    if (auto* button = qobject_cast<QToolButton*>(launcher.bar->widgetForAction(action)))
      button->setPopupMode(QToolButton::MenuButtonPopup);
    launcher.actions[index] = action;
    if (index == kNavigationToolPanel) {
      launcher.panels[index] = buildNavigationPanel(window, navigation, controls);
    } else if (index == kCameraToolPanel) {
      launcher.panels[index] = buildCameraToolPanel(window, camera, navigation);
    } else if (index == kHeadsetToolPanel) {
      launcher.panels[index] = buildHeadsetPanel(window, headset);
    } else if (index == kViewFilterToolPanel) {
      launcher.panels[index] = buildViewFilterPanel(window, viewFilter);
    } else {
      QVBoxLayout* rows = nullptr;
      QGroupBox* box = nullptr;
      launcher.panels[index] = buildToolPanelFrame(window, entry.title, rows, box);
    }
    // Every panel starts closed, in step with its unchecked action.
    launcher.panels[index]->hide();
  }
  // Shown only where a headset answers.
  launcher.actions[kHeadsetToolPanel]->setVisible(false);
  controls.openViewFilters = launcher.actions[kViewFilterToolPanel];
  settings.upscaleSeparator = launcher.bar->addSeparator();
  settings.upscaleInteractive =
      panelAction(*launcher.bar, "Render at half resolution and apply AI upscaling and denoising (interactive mode only)",
                  ":/res/icons/upscale.svg", true);
  launcher.bar->addAction(settings.upscaleInteractive);
  settings.dlssPreset = new TirselDlssAction(launcher.bar, launcher.bar->iconSize());
  launcher.bar->addAction(settings.dlssPreset);
  return launcher;
}

namespace {

// Unchecks a launcher when its panel hides. The panel hides also as the
// window goes, when its launcher may have gone before it.
class ToolPanelHideWatch final : public QObject {
 public:
  // As a child of the panel the watch is deleted along with it, so nobody has to keep the pointer.
  // The launcher is held by a `QPointer`, which turns null if the action is destroyed first.
  ToolPanelHideWatch(QWidget& panel, QAction& launcher) : QObject(&panel), launcher(&launcher) {
    panel.installEventFilter(this);
  }
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    // `setChecked` does not emit `triggered`, so unchecking here does not run the launcher's
    // handler again. Returning false lets the panel process the event as usual.
    if (event->type() == QEvent::Hide && launcher) launcher->setChecked(false);
    return false;
  }

 private:
  QPointer<QAction> launcher;
};

// The panel closed and its launcher unchecked, whether or not the launcher
// is enabled (a disabled action does not trigger).
void closeToolPanel(const ToolPanelLauncher& launcher, size_t index) {
  // Either slot may be null and is then skipped. Hiding the panel also makes its watch uncheck the
  // action, which changes nothing the second time.
  if (QAction* action = launcher.actions[index]) action->setChecked(false);
  if (QWidget* panel = launcher.panels[index]) panel->hide();
}

}  // namespace

// Call this once for each launcher, after all its panels exist: a second call would add a second
// handler and a second watch to each pair, and a slot that is still null is passed over for good.
void connectToolPanelLauncher(const ToolPanelLauncher& launcher) {
  for (size_t index = 0; index < launcher.actions.size(); ++index) {
    QAction* action = launcher.actions[index];
    QWidget* panel = launcher.panels[index];
    if (action == nullptr || panel == nullptr) continue;
    // The lambda copies the launcher, so the caller's struct may go away. With `panel` as the
    // context object, the connection ends when the panel is destroyed.
    QObject::connect(action, &QAction::triggered, panel, [launcher, index, panel](bool checked) {
      // `checked` is the state after the click, so a click on the open panel's launcher arrives
      // here as false and closes it.
      if (!checked) {
        panel->hide();
        return;
      }
      // The panel is a window of its own, so its place is worked out in screen coordinates. For a
      // bar 30 pixels high at (100, 50) the corner is (100, 80), to which the offsets are added.
      const QPoint corner = launcher.bar->mapToGlobal(QPoint(0, launcher.bar->height()));
      panel->move(corner + QPoint(kToolPanelOffsetX, kToolPanelOffsetY));
      panel->setMinimumWidth(kToolPanelMinimumWidth);
      panel->show();
      panel->activateWindow();
      // Each other panel closes, also one whose launcher is disabled now.
      for (size_t other = 0; other < launcher.actions.size(); ++other)
        if (other != index) closeToolPanel(launcher, other);
    });
    // However the panel closes, its launcher is checked no more.
    new ToolPanelHideWatch(*panel, *action);
  }
}

void closeToolPanels(const ToolPanelLauncher& launcher) {
  // Goes through `closeToolPanel` rather than triggering the actions, so disabled launchers and
  // empty slots need no special handling here.
  for (size_t index = 0; index < launcher.actions.size(); ++index) closeToolPanel(launcher, index);
}
