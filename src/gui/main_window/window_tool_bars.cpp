/*
 * Connects the main window's tool-bar actions to the application settings and the host, and keeps
 * the buttons, tool popups and placement panels in step with the current tool. A user's action
 * mostly writes a setting in props; the setting's change signal then comes back to a slot here
 * that updates the widgets, often with signals blocked so the update is not taken for another user
 * action. The tool popups share one remembered position, so a new tool's popup opens where the
 * last one stood. makeSnapping and makeToolDialogs must run before the methods that use their
 * objects, as those do not test for null.
 */
#include "gui/main_window/window_tool_bars.h"

#include <QMainWindow>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/panels/tools/creation_tool_bar.h"
#include "gui/commands/shortcut_bindings.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/panels/lights/placement_panels.h"
#include "gui/browsers/material_browser.h"
#include "gui/browsers/scene_states_panel.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/main_window/window_side_pages.h"
#include "gui/panels/main_window_panels.h"
#include "gui/widgets/render/viewport_widget.h"
#include "gui/main_window/window_menus.h"
#include "gui/panels/tools/tool_panels.h"
#include "gui/panels/tools/transform_snapping.h"
#include "gui/panels/tools/transform_tool_dialogs.h"
#include "gui/widgets/buttons/tool_group.h"
#include "gui/widgets/windows/tool_dialog.h"
#include "gui/main_window/window_host.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// Tool numbers of the application's current tool.
enum ControlsTool : int {
  // The four transform tools are consecutive, 2 to 5, and must stay so: range tests and array
  // indices are computed from kMoveTool and kMovePivotTool.
  kSelectTool = 1,
  kMoveTool = 2,
  kRotateTool = 3,
  kScaleTool = 4,
  kMovePivotTool = 5,
  kPlaceLightsTool = 7,
  kPlaceDecalsTool = 8,
  kPickFocusTool = 9,
};

// Sets the check mark without emitting toggled, so slots such as the select button's
// default-action switch do not run for a change made by code. A null action is skipped.
void checkQuietly(QAction* action, bool checked) {
  if (action == nullptr) return;
  const QSignalBlocker blocked(action);
  action->setChecked(checked);
}

void setToolShown(QWidget* widget, bool shown) {
  if (widget != nullptr) widget->setVisible(shown);
}

// isVisible is false for a widget whose parent window is hidden, so such a popup counts as closed
// here.
bool controlShown(const QWidget* widget) { return widget != nullptr && widget->isVisible(); }

}  // namespace

// Nothing is created or connected yet: the snapping and dialog objects come from the make methods,
// the signals from connectToolBars and connectToolActions.
WindowToolBars::WindowToolBars(WindowShell& window_, WindowHost& host_, AppProps& props_,
                               const MainWindowPanelWidgets& parts, const WindowMenus& menus_,
                               WindowSidePages& sidePages_)
    : WindowArea(window_, host_, props_), panelParts(parts), menus(menus_), sidePages(sidePages_) {}

// Defaulted here, where TransformSnapping and TransformToolDialogs are complete types, as deleting
// them requires.
WindowToolBars::~WindowToolBars() = default;

// Must run before connectToolActions, toggleSnap and the snap setters, which dereference the
// object unchecked.
void WindowToolBars::makeSnapping() { snapping = std::make_unique<TransformSnapping>(props, panelParts.snapping); }

void WindowToolBars::makeToolDialogs() {
  // The position hook fills popupPosition, which onToolChoice_internal and openToolDialog later
  // use to place the popup they show. Until a position is reported, they treat (-1, -1) as "none"
  // and leave the popup where it is.
  toolDialogs = std::make_unique<TransformToolDialogs>(
      panelParts.toolDialogs, host,
      TransformToolDialogs::Hooks{[this] { return props.useLocalSpace(); },
                                  [this](QPoint position) { popupPosition = position; },
                                  [this] { window.emitPivotAdjustedToBB(); }});
  toolDialogs->connectDialogs();
}

// Needs makeToolDialogs to have run.
void WindowToolBars::updateToolDialogs(int count, const KUtils::Vector& translate, const KUtils::Vector& rotate,
                                       const KUtils::Vector& scale, const KUtils::Vector& pivot, bool local) {
  toolDialogs->update(count, translate, rotate, scale, pivot, local);
}

// Meant for a single call: the slots are lambdas, which Qt cannot recognise as duplicates, so a
// second call would make each click act twice and would add second shortcut actions.
void WindowToolBars::connectToolBars() {
  const CreationToolBarWidgets& creation = panelParts.creation;
  // The asset library's browser opens from the creation bar as from its
  // menu.
  if (QAction* ambrelBrowser = menus.ambrelBrowserAction(); creation.bar != nullptr && ambrelBrowser != nullptr)
    creation.bar->insertAction(creation.bar->actions().value(0), ambrelBrowser);
  for (const auto& [action, kind] : creation.objects) {
    // The init capture copies the kind into the slot, which runs long after the loop's binding has
    // gone out of scope.
    connect(action, &QAction::triggered, this, [this, kind = kind] {
      // A decal made from the Materials page goes on a material shown there.
      const auto* pages = qobject_cast<QStackedWidget*>(panelParts.rightSideBar);
      const bool materialsShown =
          pages != nullptr && panelParts.materialsPage != nullptr && pages->currentWidget() == panelParts.materialsPage;
      // The Objects tab comes forward except in one case: a new decal while the Materials page is
      // the current one. Switching then would take away the page whose material the decal is to
      // use.
      if (kind != kNewDecalKind || !materialsShown) sidePages.showObjectsTab();
      host.onObjectsNew(kind, NewLightRequest{0, false});
    });
  }
  if (creation.lightButton != nullptr && creation.lightMenu != nullptr) {
    connect(creation.lightButton, &QToolButton::clicked, this, [button = creation.lightButton, menu = creation.lightMenu] {
      // The button works as a switch for its menu; the menu opens with its top-left corner at the
      // button's bottom-left.
      if (menu->isVisible())
        menu->hide();
      else
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
  }
  for (const auto& [action, request] : creation.lightTypes) {
    connect(action, &QAction::triggered, this, [this, request = request] {
      sidePages.showObjectsTab();
      host.onObjectsNew(kNewLightKind, request);
    });
  }
  if (creation.camera != nullptr) connect(creation.camera, &QAction::triggered, this, [this] { host.addCameraOfView(); });
  // Passing true places the popup under the creation bar instead of at the pointer.
  if (creation.sceneState != nullptr)
    connect(creation.sceneState, &QAction::triggered, this, [this] { onCreateSceneStateButtonClicked(true); });

  connectPinButton();
  if (QAction* upscale = panelParts.renderSettings.upscaleInteractive; upscale != nullptr) {
    connect(upscale, &QAction::triggered, this, [this](bool on) {
      props.setUpscaleInteractive(on);
      window.emitUpscaleToggled(on);
    });
    // setChecked emits toggled but not triggered, so following the setting does not run the slot
    // above again.
    connect(&props, &AppProps::upscaleInteractiveChanged, upscale, &QAction::setChecked);
  }
  connectToolPanelLauncher(panelParts.launcher);
  // Escape on a launcher button reaches its bar, and through the window
  // closes the open panel; so does every panel but the view filters.
  if (panelParts.launcher.bar != nullptr) panelParts.launcher.bar->installEventFilter(&window.widget());
  for (size_t index = 0; index < panelParts.launcher.panels.size(); ++index)
    if (QWidget* panel = panelParts.launcher.panels[index]; panel != nullptr && index != kViewFilterToolPanel)
      panel->installEventFilter(&window.widget());
  const NavigationWidgets& navigation = panelParts.navigation;
  const RenderControlWidgets& controls = panelParts.render;
  if (navigation.freeLook != nullptr) {
    // Registering the action under its command id is how a shortcut and the button come to share
    // one action.
    window.addCommandAction(kFirstPersonCommand, navigation.freeLook);
    connect(navigation.freeLook, &QAction::triggered, this, [this] { host.onFirstPerson(true); });
  }
  if (QAction* precision = navigation.mousePrecision; precision != nullptr) {
    connect(precision, &QAction::triggered, this, [this, precision](bool fine) {
      host.setFineMouseNavigation(fine);
      // A QIcon does not give back the file it was made from, so the path is stored beside it as a
      // property. Change the two together.
      const QString icon = fine ? QStringLiteral(":/res/icons/mousedevice_speed_grey.svg")
                                : QStringLiteral(":/res/icons/mousedevice_speed_blue.svg");
      precision->setIcon(QIcon(icon));
      precision->setProperty(kIconPathProperty, icon);
    });
  }
  if (QAction* collision = controls.collision; collision != nullptr) {
    window.addCommandAction(kCameraCollisionCommand, collision);
    // Listens to toggled, not triggered, so a setChecked from code is reported too unless signals
    // are blocked, as the slot below does.
    connect(collision, &QAction::toggled, this, [this](bool on) { window.setCamCollisions(on, false); });
    // A change from elsewhere moves the action and the rows quietly: only
    // the user's toggle is reported. The toggle's own change finds the
    // action already moved and is done.
    connect(&host.sceneProps(), &SceneProps::camCollisionsUIChanged, collision, [this, collision](bool on) {
      if (collision->isChecked() == on) return;
      {
        // The blocker's scope ends before setCamCollisions, so that the window's own work runs
        // with the action's signals restored.
        const QSignalBlocker quiet(collision);
        collision->setChecked(on);
      }
      window.setCamCollisions(on, true);
    });
  }
  connectViewFilters();
  if (navigation.gridOverlay != nullptr)
    connect(navigation.gridOverlay, &QAction::triggered, this, [this](bool on) { window.emitGridOverlayToggled(on); });
  // A right click on "Grid Overlay" opens its window.
  if (const CameraToolPanelWidgets& camera = panelParts.toolPanels.camera; camera.bar != nullptr)
    if (QWidget* grid = camera.bar->widgetForAction(navigation.gridOverlay)) grid->installEventFilter(&window.widget());
  // The index in pivotActions is itself the pivot type's number; onNavigationPivotTypeChanged
  // relies on the same order to go from type back to action.
  for (size_t pivot = 0; pivot < controls.pivotActions.size(); ++pivot) {
    QAction* action = controls.pivotActions[pivot];
    if (action == nullptr) continue;
    // The setting's change shows the action on the pivot button.
    connect(action, &QAction::triggered, this,
            [this, type = static_cast<int>(pivot)] { props.setNavigationPivotType(type); });
  }
}

void WindowToolBars::connectViewFilters() {
  const ViewFilterWidgets& filter = panelParts.toolPanels.viewFilter;
  // Partly checked counts as on.
  if (QCheckBox* lights = filter.lightGizmos; lights != nullptr) {
    // Qt's states are 0 unchecked, 1 partly checked and 2 checked, so both 1 and 2 report true.
    connect(lights, &QCheckBox::stateChanged, this, [this](int state) { host.onLightGizmosToggled(state != 0); });
    // Its key switches the box between on and off.
    auto* toggle = new QAction(windowText("Toggle light gizmos"), &window.widget());
    window.widget().addAction(toggle);
    window.addCommandAction(kLightGizmosCommand, toggle);
    // A partly checked box goes to unchecked, not to fully checked. The change goes through the
    // box, so its stateChanged slot tells the host just as a click would.
    connect(toggle, &QAction::triggered, lights, [lights] {
      lights->setCheckState(lights->checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
    });
  }
  if (QCheckBox* cameras = filter.cameraGizmos; cameras != nullptr)
    connect(cameras, &QCheckBox::stateChanged, this, [this](int state) { host.onCameraGizmosToggled(state != 0); });
}

// Shows a light type in the combo box without reporting it as a user's choice. The entries carry
// the type as item data, negated for the disc form: type 4 with disc looks for -4, without it for
// 4. When no entry matches, findData gives -1 and the box stays as it is.
void WindowToolBars::showPlacedLightType(int lightType, bool disc) {
  QComboBox* type = panelParts.placeLights.lightType;
  if (type == nullptr) return;
  const int index = type->findData(disc ? -lightType : lightType);
  if (index < 0 || index == type->currentIndex()) return;
  const QSignalBlocker quiet(type);
  type->setCurrentIndex(index);
}

// Unlike showPlacedLightType, this leaves signals on, so the choice takes effect like one made in
// the box. An index outside the list is ignored.
void WindowToolBars::choosePlacedLightEntry(int index) {
  QComboBox* type = panelParts.placeLights.lightType;
  if (type != nullptr && index >= 0 && index < type->count()) type->setCurrentIndex(index);
}

void WindowToolBars::connectPinButton() {
  // Checkable, so that its shortcut flips the setting rather than passing
  // "off" each time.
  pinAction = new QAction(windowText("Always on top"), &window.widget());
  pinAction->setCheckable(true);
  window.widget().addAction(pinAction);
  window.addCommandAction(kAlwaysOnTopCommand, pinAction);
  connect(pinAction, &QAction::triggered, this, [this](bool on) { props.setAlwaysOnTop(on); });
  QPushButton* pin = panelParts.pinButton;
  // Signal to signal: the click re-emits triggered with the button's checked state, which writes
  // the setting. The action's own check mark does not move by this; it follows when
  // alwaysOnTopChanged arrives.
  if (pin != nullptr) connect(pin, &QPushButton::clicked, pinAction, &QAction::triggered);
  connect(&props, &AppProps::alwaysOnTopChanged, this, [this, pin](bool on) {
    // Both controls take their state from the setting, whichever of them, or whatever other code,
    // changed it.
    const QSignalBlocker quietAction(pinAction);
    pinAction->setChecked(on);
    if (pin == nullptr) return;
    const QSignalBlocker quietButton(pin);
    pin->setChecked(on);
  });
}

void WindowToolBars::onCreateSceneStateButtonClicked(bool openFromMainWindow) {
  // Built at the first use and then kept, with the window as its parent and owner; later calls
  // only refresh the name, colour and position.
  if (sceneStatePopup == nullptr) {
    sceneStatePopup = new TirselToolDialog(true, true, &window.widget());
    sceneStatePopup->setMouseTracking(true);
    auto* column = new QVBoxLayout(sceneStatePopup);
    auto* box = new TirselGroupBox(TirselSceneStatesWidget::tr("Create scene state"), sceneStatePopup);
    box->setObjectName(QStringLiteral("toolBox"));
    column->addWidget(box);
    auto* grid = new TirselGroupBoxLayout(box);
    sceneStateName = new QLineEdit(box);
    grid->addWidget(sceneStateName, 1, 0, 1, 2);
    auto* cancel = new QPushButton(TirselSceneStatesWidget::tr("Cancel"), box);
    cancel->setObjectName(QStringLiteral("secondaryButton"));
    auto* create = new QPushButton(TirselSceneStatesWidget::tr("Create"), box);
    create->setObjectName(QStringLiteral("primaryButton"));
    // Neither button is the dialog's default, which would take a Return
    // that a click gave them the focus for: Return in the name field
    // creates the state, as the Create button does.
    for (QPushButton* button : {cancel, create}) button->setAutoDefault(false);
    // Return, like the Create button below, ends in accept, so the state is created in one place,
    // the accepted slot. Cancel goes to reject and creates nothing.
    connect(sceneStateName, &QLineEdit::returnPressed, sceneStatePopup, &QDialog::accept);
    grid->addWidget(cancel, 2, 0);
    grid->addWidget(create, 2, 1);
    connect(cancel, &QPushButton::clicked, sceneStatePopup, &QDialog::reject);
    connect(create, &QPushButton::clicked, sceneStatePopup, &QDialog::accept);
    // The panel is asked for when the dialog is accepted, not when it is built, so the popup holds
    // no pointer to it.
    connect(sceneStatePopup, &QDialog::accepted, this, [this] { sidePages.sceneStatesPanel()->onCreateSceneState(sceneStateName->text()); });
  }
  // Asked for at each opening, since the states present may have changed since the last one.
  sceneStateName->setText(host.uniqueSceneStateName(TirselSceneStatesWidget::tr("Scene state")));
  QPoint position = QCursor::pos();
  QPalette::ColorRole background = QPalette::Mid;
  if (const QToolBar* bar = panelParts.creation.bar; openFromMainWindow && bar != nullptr) {
    // From the bar's bottom-left corner, 60 pixels left and 10 up: a corner at (500, 90) on the
    // screen puts the popup at (440, 80).
    position = bar->mapToGlobal(QPoint(0, bar->height())) + QPoint(-60, -10);
    background = QPalette::Base;
  }
  // The one box serves both ways of opening, so its colour is set again each time; otherwise it
  // would keep that of the previous opening.
  if (auto* box = sceneStatePopup->findChild<QGroupBox*>(QStringLiteral("toolBox")))
    box->setStyleSheet(QStringLiteral("QGroupBox { background-color: %1 }").arg(window.widget().palette().color(background).name()));
  sceneStatePopup->move(position);
  sceneStatePopup->show();
  sceneStatePopup->activateWindow();
  // Focus and selection come last, on the shown and activated window, so that typing at once
  // replaces the suggested name.
  sceneStateName->setFocus();
  sceneStateName->selectAll();
}

// Brings the check marks, popups and placement panels in line with the current tool: clear the old
// marks, set up the new tool, then hide what belongs to others. It runs on currentToolChanged and
// marks actions quietly, so it never starts another tool change. Snap is left out of the clearing
// because it is a switch beside the tools, not one of them. Tool 0, no tool, matches no case and
// so just clears and hides.
void WindowToolBars::onToolChoice_internal(int tool) {
  const RenderControlWidgets& c = panelParts.render;
  for (QAction* action : {c.select, c.selectGroup, c.move, c.rotate, c.scale, c.pickFocus, c.movePivot})
    if (action != nullptr && action->isChecked()) checkQuietly(action, false);

  const std::array<QWidget*, 4> transformPopups{c.movePopup, c.rotatePopup, c.scalePopup, c.movePivotPopup};
  switch (tool) {
    case kSelectTool: {
      // The two select actions stand for one tool number; the toolGroupSelect setting decides
      // which of them the shared button shows.
      QAction* chosen = props.toolGroupSelect() ? c.selectGroup : c.select;
      if (c.selectButton != nullptr && chosen != nullptr) c.selectButton->setDefaultAction(chosen);
      checkQuietly(chosen, true);
      break;
    }
    case kMoveTool:
    case kRotateTool:
    case kScaleTool:
    case kMovePivotTool: {
      // Turns the tool number into a position in the arrays: rotate is 3 - 2 = 1, the second entry
      // in both. The action list and transformPopups must therefore keep the order of the enum.
      const auto index = static_cast<size_t>(tool - kMoveTool);
      checkQuietly(std::array<QAction*, 4>{c.move, c.rotate, c.scale, c.movePivot}[index], true);
      // An open popup gives way to the new tool's, at the same place.
      const auto open = std::find_if(transformPopups.begin(), transformPopups.end(), controlShown);
      // Changing tools opens no popup by itself: with none open, the new tool's stays closed.
      if (open == transformPopups.end()) break;
      (*open)->hide();
      if (QWidget* next = transformPopups[index]; next != nullptr) {
        if (popupPosition != QPoint(-1, -1)) next->move(popupPosition);
        next->show();
      }
      break;
    }
    case kPlaceLightsTool:
    case kPlaceDecalsTool: {
      QWidget* panel = tool == kPlaceLightsTool ? c.placeLightsPanel : c.placeDecalsPanel;
      // A reference, so that setting it below marks the flag of the chosen panel; lights and
      // decals are placed independently.
      bool& placed = tool == kPlaceLightsTool ? placeLightsPlaced : placeDecalsPlaced;
      if (panel == nullptr) break;
      // Placed once beside the viewport's top-right corner; afterwards it
      // stays where the user put it.
      if (!placed) {
        const QWidget* view = window.viewport();
        const QPoint topRight = view->mapToGlobal(QPoint(view->width(), 0));
        // Lines up the right edges: a viewport ending at x = 1600 and a panel 300 wide put the
        // panel at x = 1300.
        panel->move(topRight.x() - panel->width(), topRight.y());
        placed = true;
      }
      panel->show();
      break;
    }
    case kPickFocusTool:
      checkQuietly(c.pickFocus, true);
      break;
    default:
      break;
  }
  // Within tools 2 to 5 the switch above has already dealt with the popups; hiding them here as
  // well would close the one just shown.
  if (tool < kMoveTool || tool > kMovePivotTool)
    for (QWidget* popup : transformPopups) setToolShown(popup, false);
  if (tool != kPlaceLightsTool) setToolShown(c.placeLightsPanel, false);
  if (tool != kPlaceDecalsTool) setToolShown(c.placeDecalsPanel, false);
}

// Tells whether a tool can be chosen now, judged by its button. The light and decal placement
// tools and unknown numbers fall to the default and give false, as does a missing action.
bool WindowToolBars::isToolEnabled(int tool) const {
  const RenderControlWidgets& controls = panelParts.render;
  // The button a tool bar shows for the action; the action itself where
  // no bar shows it.
  const auto buttonEnabled = [](QAction* action) {
    if (action == nullptr) return false;
    // The first tool bar found with a button for the action decides; other objects the action was
    // added to, such as menus, are passed over.
    for (QObject* owner : action->associatedObjects())
      if (auto* bar = qobject_cast<QToolBar*>(owner))
        if (const QWidget* button = bar->widgetForAction(action)) return button->isEnabled();
    return action->isEnabled();
  };
  switch (tool) {
    case kSelectTool:
      // "Select Group" shares the select button.
      return controls.selectButton != nullptr ? controls.selectButton->isEnabled() : buttonEnabled(controls.selectGroup);
    case kMoveTool:
      return buttonEnabled(controls.move);
    case kRotateTool:
      return buttonEnabled(controls.rotate);
    case kScaleTool:
      return buttonEnabled(controls.scale);
    case kMovePivotTool:
      return buttonEnabled(controls.movePivot);
    case kPickFocusTool:
      return buttonEnabled(controls.pickFocus);
    default:
      return false;
  }
}

void WindowToolBars::toggleSnap() {
  QAction* snap = panelParts.render.snap;
  if (snap == nullptr) return;
  // setChecked does not emit triggered, so the new state is handed to the snapping object
  // explicitly.
  snap->setChecked(!snap->isChecked());
  applySnapping(snap->isChecked());
}

void WindowToolBars::setTranslateSnap(bool on) { snapping->setTranslateSnap(on); }

void WindowToolBars::setRotateSnap(bool on) { snapping->setRotateSnap(on); }

void WindowToolBars::setScaleSnap(bool on) { snapping->setScaleSnap(on); }

void WindowToolBars::applySnapping(bool on) { snapping->applySnapping(on); }

// Hides the open popups and remembers them for restoreToolPopups. The list starts afresh at each
// call, so a second call before the restore finds nothing visible and leaves nothing to bring
// back.
void WindowToolBars::hideToolPopups() {
  const RenderControlWidgets& c = panelParts.render;
  hiddenToolPopups.clear();
  for (QWidget* popup : {c.movePopup, c.rotatePopup, c.scalePopup, c.snapPopup, c.placeLightsPanel, c.placeDecalsPanel}) {
    if (!controlShown(popup)) continue;
    popup->hide();
    hiddenToolPopups.emplace_back(popup);
  }
}

void WindowToolBars::restoreToolPopups() {
  // A QPointer turns null when its widget is destroyed, so a popup deleted in the meantime is
  // skipped.
  for (const QPointer<QWidget>& popup : hiddenToolPopups)
    if (popup) popup->show();
}

void WindowToolBars::onNavigationPivotTypeChanged(int navPivotType) {
  const RenderControlWidgets& c = panelParts.render;
  // The setting is used as an array index below, so a value without an action, such as -1, leaves
  // the button unchanged.
  if (navPivotType < 0 || navPivotType >= static_cast<int>(c.pivotActions.size())) return;
  QAction* action = c.pivotActions[static_cast<size_t>(navPivotType)];
  if (c.pivotButton != nullptr && action != nullptr) c.pivotButton->setDefaultAction(action);
}

// Connects the tool actions in both directions, from click to setting and from setting to widgets.
// Needs makeSnapping first and, like connectToolBars, is meant to run once.
void WindowToolBars::connectToolActions() {
  snapping->connectDialog();
  const RenderControlWidgets& c = panelParts.render;
  // Checking a tool unchecks the others; Snap stands apart.
  auto* tools = new ToolGroup(&window.widget());
  for (QAction* action : {c.select, c.selectGroup, c.move, c.rotate, c.scale, c.snap, c.movePivot, c.pickFocus})
    if (action != nullptr) tools->addAction(action, action != c.snap);
  for (const auto& [command, action] :
       {std::pair{kSelectCommand, c.select}, std::pair{kSelectGroupCommand, c.selectGroup},
        std::pair{kMoveCommand, c.move}, std::pair{kRotateCommand, c.rotate}, std::pair{kScaleCommand, c.scale},
        std::pair{kSnapCommand, c.snap}, std::pair{kPickFocusCommand, c.pickFocus}})
    if (action != nullptr) window.addCommandAction(command, action);
  for (QAction* choice : {c.select, c.selectGroup}) {
    if (choice == nullptr) continue;
    connect(choice, &QAction::toggled, this, [button = c.selectButton, choice] {
      if (button != nullptr) button->setDefaultAction(choice);
    });
    connect(choice, &QAction::triggered, this, [this, group = choice == c.selectGroup](bool checked) {
      // Unchecking the active tool by a click sets tool 0, no tool. The tool is set before the
      // group flag because onToolGroupSelectChanged acts only while the select tool is current.
      props.setCurrentTool(checked ? kSelectTool : 0);
      if (checked) props.setToolGroupSelect(group);
    });
  }
  for (const auto& [action, tool] : {std::pair{c.move, kMoveTool}, std::pair{c.rotate, kRotateTool},
                                     std::pair{c.scale, kScaleTool}, std::pair{c.movePivot, kMovePivotTool},
                                     std::pair{c.pickFocus, kPickFocusTool}}) {
    if (action == nullptr) continue;
    // Listens to triggered, which the quiet marking in onToolChoice_internal does not emit, so a
    // tool change from code does not come back here as a click.
    connect(action, &QAction::triggered, this, [this, tool = tool](bool checked) {
      props.setCurrentTool(checked ? tool : 0);
      QWidget* pivotPopup = panelParts.render.movePivotPopup;
      if (tool == kMovePivotTool && !checked && controlShown(pivotPopup)) pivotPopup->hide();
    });
  }
  connect(&props, &AppProps::toolGroupSelectChanged, this, &WindowToolBars::onToolGroupSelectChanged);
  connect(&props, &AppProps::currentToolChanged, this, &WindowToolBars::onCurrentToolChanged);
  // Qt runs slots in the order they were connected, so the actions' enabled states are updated
  // before the marks and popups.
  connect(&props, &AppProps::currentToolChanged, this, &WindowToolBars::onToolChoice_internal);
  // A right click on a transform tool's or on the snap button opens its
  // dialog.
  for (QAction* action : {c.move, c.rotate, c.scale, c.movePivot, c.snap})
    if (QWidget* button = toolButtonOf(action)) button->installEventFilter(&window.widget());
  if (c.coordinateSpace != nullptr)
    connect(c.coordinateSpace, &QAction::triggered, this, &WindowToolBars::toggleCoordinateSpace);
  connect(&props, &AppProps::useLocalSpaceChanged, this, &WindowToolBars::showCoordinateSpace);
}

// Switches the shared select button between its two actions when the setting changes. While
// another tool is current it does nothing; onToolChoice_internal reads the setting when select is
// next chosen.
void WindowToolBars::onToolGroupSelectChanged(bool group) {
  const RenderControlWidgets& c = panelParts.render;
  if (c.selectButton == nullptr || !c.selectButton->isEnabled() || props.currentTool() != kSelectTool) return;
  QAction* chosen = group ? c.selectGroup : c.select;
  if (chosen == nullptr) return;
  c.selectButton->setDefaultAction(chosen);
  if (!chosen->isChecked()) checkQuietly(chosen, true);
}

// Gives the button of the first bar that shows the action, or null. The result serves both to
// install the event filter and to recognise the watched button in openToolDialog, so the two must
// look it up the same way.
QWidget* WindowToolBars::toolButtonOf(QAction* action) const {
  if (action == nullptr) return nullptr;
  for (QToolBar* bar : panelParts.toolBars)
    if (QWidget* button = bar->widgetForAction(action)) return button;
  return nullptr;
}

// Opens or closes the window belonging to the watched button and returns true if the button was
// one of those known here; false leaves the event to the caller.
bool WindowToolBars::openToolDialog(QObject* watched) {
  const RenderControlWidgets& c = panelParts.render;
  const std::array<std::pair<QAction*, QWidget*>, 4> tools{
      {{c.move, c.movePopup}, {c.rotate, c.rotatePopup}, {c.scale, c.scalePopup}, {c.movePivot, c.movePivotPopup}}};
  for (size_t index = 0; index < tools.size(); ++index) {
    const auto [action, popup] = tools[index];
    if (action == nullptr || popup == nullptr || watched != toolButtonOf(action)) continue;
    const int tool = kMoveTool + static_cast<int>(index);
    // For the current tool this is a switch; for another one the tool is chosen first, which also
    // lets onToolChoice_internal close the previous tool's popup, and then its own popup is shown.
    if (props.currentTool() == tool) {
      popup->setVisible(!popup->isVisible());
    } else {
      props.setCurrentTool(tool);
      popup->show();
    }
    if (popupPosition != QPoint(-1, -1)) popup->move(popupPosition);
    return true;
  }
  const NavigationWidgets& n = panelParts.navigation;
  if (const QToolBar* camera = panelParts.toolPanels.camera.bar;
      camera != nullptr && n.gridOverlay != nullptr && n.gridPanel != nullptr &&
      watched == camera->widgetForAction(n.gridOverlay)) {
    // Opening turns the overlay on; closing leaves it as it is.
    if (n.gridPanel->isVisible()) {
      n.gridPanel->hide();
    } else {
      // trigger and not setChecked: the overlay's slot listens to triggered, so merely setting the
      // mark would not turn the grid on.
      if (!n.gridOverlay->isChecked()) n.gridOverlay->trigger();
      n.gridPanel->show();
      n.gridPanel->raise();
    }
    return true;
  }
  if (c.snap != nullptr && c.snapPopup != nullptr && watched == toolButtonOf(c.snap)) {
    // With snapping off, the click turns it on and shows the popup. With it on, only the popup
    // opens or closes and snapping stays on.
    if (!c.snap->isChecked()) {
      toggleSnap();
      c.snapPopup->show();
    } else {
      c.snapPopup->setVisible(!c.snapPopup->isVisible());
    }
    return true;
  }
  return false;
}

void WindowToolBars::onCurrentToolChanged(int tool) {
  // The transform tools' snap and space, and the view filters, stay in
  // their bars whatever the tool, only unusable where they do not apply:
  // hidden, they changed the bar's width, and the centred bars moved their
  // buttons under the pointer.
  const RenderControlWidgets& c = panelParts.render;
  const auto setEnabled = [](QAction* action, bool enabled) {
    if (action != nullptr) action->setEnabled(enabled);
  };
  // For example, rotate (3) enables all three actions, select (1) only the view filters, and pick
  // focus (9) none.
  const bool transform = tool >= kMoveTool && tool <= kMovePivotTool;
  setEnabled(c.snap, transform);
  setEnabled(c.coordinateSpace, transform);
  setEnabled(c.openViewFilters, transform || tool == kSelectTool);
}

void WindowToolBars::toggleCoordinateSpace() {
  QAction* space = panelParts.render.coordinateSpace;
  if (space == nullptr) return;
  // Before the property is first set, toBool gives false, so the first toggle goes to local space.
  const bool local = !space->property("local").toBool();
  // Shown before the setting is written: when useLocalSpaceChanged then calls showCoordinateSpace,
  // the property already matches and the call returns at once.
  showCoordinateSpace(local);
  // The user's toggle renames the action too; a change from elsewhere
  // moves only its icon and tip.
  space->setText(local ? windowText("Local space") : windowText("World space"));
  props.setUseLocalSpace(local);
}

void WindowToolBars::showCoordinateSpace(bool local) {
  QAction* space = panelParts.render.coordinateSpace;
  if (space == nullptr) return;
  // The isValid test lets the first call through even for world space; without it an unset
  // property would read as false, and the icon and tip would never be set.
  if (space->property("local").isValid() && space->property("local").toBool() == local) return;
  space->setProperty("local", local);
  const QString icon = local ? QStringLiteral(":/res/icons/coordinates_local_icon.svg")
                             : QStringLiteral(":/res/icons/coordinates_world_icon.svg");
  space->setIcon(QIcon(icon));
  space->setProperty(kIconPathProperty, icon);
  space->setToolTip(local ? windowText("Local space") : windowText("World space"));
}
