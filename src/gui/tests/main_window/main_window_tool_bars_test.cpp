/*
 * Drives the main window's creation bar, tool-panel launcher and related buttons through Qt
 * actions, clicks and hand-built events, then compares what follows. Results are read from the
 * widgets themselves, from `props` for settings, from `host` for scene state, and from `calls`,
 * which records requests made to the application. `host` and `props` also serve as inputs, set
 * before a window is made or while it is shown. Records in `calls` pile up during a test, so loops
 * either clear them per round or expect a growing list. Events are sent synchronously, so results
 * are checked right after the trigger.
 */
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <deque>
#include <string>
#include <vector>

#include "gui/panels/tools/creation_tool_bar.h"
#include "gui/panels/render/dlss_action.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/panels/lights/placement_panels.h"
#include "gui/browsers/scene_states_panel.h"
#include "gui/widgets/values/enum_slider.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/panels/status/status_strip.h"
#include "gui/panels/tools/tool_panels.h"
#include "gui/main_window/window_host.h"
#include "main_window_fixture.h"

namespace {

// Both lookup helpers go through `window`, so a test calls shownWindow() before using them.
class MainWindowToolBars : public gui_test::MainWindowTest {
 protected:
  // The window has to be shown because Qt reports isVisible() as false for any child of a hidden
  // window, and many checks below rest on the visibility of buttons, panels and menus.
  TirselMainWindow& shownWindow() {
    TirselMainWindow& main = makeWindow();
    main.show();
    return main;
  }
  // The cast result is dereferenced directly, so `rightSideBar` must be a QStackedWidget.
  QStackedWidget& rightPages() const {
    return *qobject_cast<QStackedWidget*>(window->panelWidgets().rightSideBar);
  }
  // The dialog the scene-state action opens; null before it is made.
  QDialog* sceneStatePopup() const {
    // The tool window whose box offers "Create".
    for (QDialog* dialog : window->findChildren<QDialog*>())
      for (const QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Create") && dialog->findChild<QWidget*>(QStringLiteral("toolBox")) != nullptr)
          return dialog;
    // Reached when no dialog has both a "Create" button and a child named "toolBox". Callers
    // assert on the result before they use the pop-up.
    return nullptr;
  }
};

// Every object of the bar is made on the Objects page, whichever page the
// right side bar showed.
TEST_F(MainWindowToolBars, EachCreationActionMakesItsObjectOnTheObjectsPage) {
  TirselMainWindow& main = shownWindow();
  const MainWindowPanelWidgets& parts = main.panelWidgets();
  // Pairs each action with the one entry its trigger should add to `calls.objectsNew`. A plain
  // object of kind 3, for example, expects "3 0 0", while the two light types picked by label
  // expect fixed texts: "1 7 1" for Disc and "1 6 0" for IES.
  std::vector<std::pair<QAction*, std::string>> rows;
  for (const auto& [action, kind] : parts.creation.objects) rows.emplace_back(action, std::to_string(kind) + " 0 0");
  for (const auto& [action, request] : parts.creation.lightTypes)
    if (action->text() == "Disc" || action->text() == "IES") rows.emplace_back(action, action->text() == "Disc" ? "1 7 1" : "1 6 0");
  // A light whose label no longer matched would drop out of the rows without a sign, so the count
  // is checked before the loop runs.
  ASSERT_EQ(rows.size(), 7U);
  for (const auto& [action, made] : rows) {
    // Page and record are reset for every row. Otherwise the Objects page left by the previous
    // trigger, or its recorded entry, would hide an action that did nothing.
    rightPages().setCurrentIndex(0);
    calls.objectsNew.clear();
    action->trigger();
    EXPECT_EQ(calls.objectsNew, std::vector<std::string>{made}) << action->text().toStdString();
    EXPECT_EQ(rightPages().currentWidget(), parts.objectsPage) << action->text().toStdString();
    // The tab strip and the page stack are separate widgets, so the selected tab is compared as
    // well. Its index is looked up by key and does not depend on the order of the tabs.
    EXPECT_EQ(parts.rightTabs->currentIndex(), parts.rightTabs->tabIndexForKey(QStringLiteral("Objects")));
  }
  EXPECT_EQ(parts.creation.objects[0].first->text(), "Create new Morvo Scatter object");
  EXPECT_EQ(parts.creation.objects[0].first->property(kIconPathProperty), ":/res/icons/create_scatter_icon.svg");
}

TEST_F(MainWindowToolBars, ADecalMadeFromTheMaterialsPageLeavesItShown) {
  TirselMainWindow& main = shownWindow();
  const MainWindowPanelWidgets& parts = main.panelWidgets();
  QAction* decal = nullptr;
  QAction* fur = nullptr;
  // The actions are found by kind, so the test does not depend on their order on the bar.
  for (const auto& [action, kind] : parts.creation.objects) {
    if (kind == kNewDecalKind) decal = action;
    if (kind == 3) fur = action;
  }
  ASSERT_NE(decal, nullptr);
  ASSERT_NE(fur, nullptr);
  rightPages().setCurrentWidget(parts.materialsPage);
  decal->trigger();
  // The kind is the first number of the entry, so the decal is recorded as kind 5.
  EXPECT_EQ(calls.objectsNew, std::vector<std::string>{"5 0 0"});
  EXPECT_EQ(rightPages().currentWidget(), parts.materialsPage);
  // Another kind goes to the Objects page from there too.
  fur->trigger();
  EXPECT_EQ(rightPages().currentWidget(), parts.objectsPage);
}

TEST_F(MainWindowToolBars, TheLightButtonOpensAndClosesItsMenu) {
  const CreationToolBarWidgets& creation = shownWindow().panelWidgets().creation;
  ASSERT_NE(creation.lightButton, nullptr);
  ASSERT_EQ(creation.lightTypes.size(), 7U);
  EXPECT_EQ(creation.lightTypes.front().first->text(), "Point");
  // The same button toggles the menu: the first click opens it and the second closes it. Neither
  // may create a light, which the empty record at the end confirms.
  creation.lightButton->click();
  EXPECT_TRUE(creation.lightMenu->isVisible());
  creation.lightButton->click();
  EXPECT_FALSE(creation.lightMenu->isVisible());
  EXPECT_TRUE(calls.objectsNew.empty());
}

TEST_F(MainWindowToolBars, TheSceneStatePopupCreatesTheNamedStateOnlyOnCreate) {
  TirselMainWindow& main = shownWindow();
  const CreationToolBarWidgets& creation = main.panelWidgets().creation;
  creation.camera->trigger();
  EXPECT_EQ(calls.camerasOfView, 1);

  // `created` is the whole list expected after the round, since the record is not cleared in
  // between. Cancel leaves it empty, the second round adds "Scene state 2", and the third appends
  // "Evening" to that.
  struct PopupCase {
    const char* button;
    const char* typed;  // null: the proposed name
    std::vector<QString> created;
  };
  for (const PopupCase& c : {PopupCase{"Cancel", "Ignored", {}}, PopupCase{"Create", nullptr, {"Scene state 2"}},
                             PopupCase{"Create", "Evening", {"Scene state 2", "Evening"}}}) {
    creation.sceneState->trigger();
    QDialog* popup = sceneStatePopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    auto* name = popup->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    // The proposal is the same in all three rounds: neither the text typed before Cancel nor the
    // state created in round two changes it.
    EXPECT_EQ(name->text(), "Scene state 2");
    // The whole proposal is selected, so the user's first keystroke replaces it.
    EXPECT_EQ(name->selectedText(), "Scene state 2");
    // Under the creation bar, 60 pixels to the left and 10 up.
    EXPECT_EQ(popup->pos(),
              creation.bar->mapToGlobal(QPoint(0, creation.bar->height())) + QPoint(-60, -10));
    // With null the field is left alone, which tests that Create takes the proposed name as it
    // stands.
    if (c.typed != nullptr) name->setText(QString::fromLatin1(c.typed));
    QPushButton* chosen = nullptr;
    for (QPushButton* button : popup->findChildren<QPushButton*>())
      if (button->text() == QLatin1String(c.button)) chosen = button;
    ASSERT_NE(chosen, nullptr);
    chosen->click();
    EXPECT_FALSE(popup->isVisible()) << c.button;
    EXPECT_EQ(calls.sceneStatesCreated, c.created) << c.button;
  }
}

// Return and Enter in the name field create the state with the typed name,
// as the Create button does, and close the pop-up.
TEST_F(MainWindowToolBars, ReturnInTheSceneStatePopupCreatesTheState) {
  // Qt has separate codes for the main Return key and the keypad's Enter, so a handler for one
  // would miss the other.
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    shownWindow().panelWidgets().creation.sceneState->trigger();
    QDialog* popup = sceneStatePopup();
    ASSERT_NE(popup, nullptr);
    auto* name = popup->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("Evening"));
    name->setFocus();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // Sent straight to the field, so the outcome does not depend on which window the desktop has
    // made active.
    QApplication::sendEvent(name, &press);
    EXPECT_FALSE(popup->isVisible()) << key;
  }
  // One entry per key. A key press that both submitted the field and clicked the default button
  // would show up here as an extra entry.
  EXPECT_EQ(calls.sceneStatesCreated, (std::vector<QString>{"Evening", "Evening"}));
}

// The States page's own button opens the same pop-up, at the pointer.
TEST_F(MainWindowToolBars, TheStatesPagesButtonOpensThePopupAtThePointer) {
  TirselMainWindow& main = shownWindow();
  main.sceneStatesPanel()->createButton().click();
  QDialog* popup = sceneStatePopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  // Compared with the pointer's position at this moment, which holds as long as the pointer has
  // not moved since the click.
  EXPECT_EQ(popup->pos(), QCursor::pos());
  // No check that a button was found is needed, because sceneStatePopup() returns a dialog only if
  // it has a "Create" button.
  for (QPushButton* button : popup->findChildren<QPushButton*>())
    if (button->text() == QLatin1String("Create")) button->click();
  EXPECT_EQ(calls.sceneStatesCreated, std::vector<QString>{"Scene state 2"});
}

// The pin, its shortcut's action and the setting stay in step; the
// shortcut flips the setting.
TEST_F(MainWindowToolBars, ThePinAndItsShortcutKeepAlwaysOnTop) {
  TirselMainWindow& main = shownWindow();
  QPushButton* pin = main.panelWidgets().pinButton;
  // The action is fetched by its command number; the triggers below show that it is the one that
  // flips the setting.
  QAction* shortcut = main.commandAction(37);
  ASSERT_NE(shortcut, nullptr);
  // Each of the three is changed in turn and the others are compared: the pin turns the setting
  // on, the setting turned off from code unchecks pin and action, and the action turns it on and
  // then off again. The starting value must be off, as the click is expected to end in on.
  pin->click();
  EXPECT_TRUE(props.alwaysOnTop());
  EXPECT_TRUE(shortcut->isChecked());
  props.setAlwaysOnTop(false);
  EXPECT_FALSE(pin->isChecked());
  EXPECT_FALSE(shortcut->isChecked());
  shortcut->trigger();
  EXPECT_TRUE(props.alwaysOnTop());
  EXPECT_TRUE(pin->isChecked());
  shortcut->trigger();
  EXPECT_FALSE(props.alwaysOnTop());
}

// The home button leaves an edited scene only as the save question allows:
// Cancel stays, Discard goes to the start screen, an unedited scene goes at
// once.
TEST_F(MainWindowToolBars, TheHomeButtonAsksAboutUnsavedChangesFirst) {
  // `answers` are the replies for the message boxes, `questions` is how many boxes should appear,
  // and `shown` is how often the start screen should be reached. An edited scene answered with
  // Discard gives one box and one visit; an unedited one gives no box and one visit.
  struct Row {
    bool modified;
    std::deque<QMessageBox::StandardButton> answers;
    size_t questions;
    int shown;
  };
  for (const Row& row : {Row{true, {QMessageBox::Cancel}, 1, 0}, Row{true, {QMessageBox::Discard}, 1, 1},
                         Row{false, {}, 0, 1}}) {
    // The scene's state and the replies must be in place before the click, since the question is
    // asked and answered inside it.
    host.modified = row.modified;
    boxAnswers = row.answers;
    boxes.clear();
    calls.homeShown = 0;
    TirselMainWindow& main = shownWindow();
    main.panelWidgets().homeButton->click();
    EXPECT_EQ(boxes.size(), row.questions) << row.modified;
    EXPECT_EQ(calls.homeShown, row.shown) << row.modified << " " << row.answers.size();
  }
}

TEST_F(MainWindowToolBars, OpeningOnePanelClosesTheOtherAndUnchecksItsAction) {
  const ToolPanelLauncher& launcher = shownWindow().panelWidgets().launcher;
  // `actions` and `panels` share the same indices, so one constant names both a button and the
  // panel it opens.
  QAction* navigation = launcher.actions[kNavigationToolPanel];
  QAction* render = launcher.actions[kRenderToolPanel];
  EXPECT_EQ(navigation->text(), "Open Navigation settings");
  // The headset action exists but is hidden in this setup.
  EXPECT_FALSE(launcher.actions[kHeadsetToolPanel]->isVisible());

  render->trigger();
  // An assertion, because the closing checked further down means nothing unless this panel was
  // open first.
  ASSERT_TRUE(launcher.panels[kRenderToolPanel]->isVisible());
  navigation->trigger();
  QWidget* panel = launcher.panels[kNavigationToolPanel];
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(navigation->isChecked());
  EXPECT_FALSE(render->isChecked());
  EXPECT_FALSE(launcher.panels[kRenderToolPanel]->isVisible());
  // The panel hangs from the bar's lower left corner, moved 13 pixels left and 10 up. With a bar
  // 40 pixels high, its corner would be at (-13, 30) measured from the bar's own.
  EXPECT_EQ(panel->pos(), launcher.bar->mapToGlobal(QPoint(0, launcher.bar->height())) + QPoint(-13, -10));
  EXPECT_EQ(panel->minimumWidth(), 175);
  // Triggering the action of the panel that is already open closes it.
  navigation->trigger();
  EXPECT_FALSE(panel->isVisible());
}

// The launcher ends with the interactive upscaling, shown for the
// denoiser it works with and kept in step with its setting.
TEST_F(MainWindowToolBars, TheUpscalingActionFollowsItsSettingAndTheDenoiser) {
  const MainWindowPanelWidgets& parts = shownWindow().panelWidgets();
  QAction* upscale = parts.renderSettings.upscaleInteractive;
  ASSERT_NE(upscale, nullptr);
  const QList<QAction*> actions = parts.launcher.bar->actions();
  // Guards the index `size() - 2` below.
  ASSERT_GE(actions.size(), 2);
  EXPECT_EQ(actions[actions.size() - 2], upscale);
  EXPECT_EQ(actions.back(), parts.renderSettings.dlssPreset);
  // The action writes the setting here, and the next step goes the other way, from the setting to
  // the check mark.
  upscale->trigger();
  EXPECT_TRUE(props.upscaleInteractive());
  props.setUpscaleInteractive(false);
  EXPECT_FALSE(upscale->isChecked());
  struct Row {
    int choice;
    bool upscale, dlss;
  };
  // Choice 5 shows the DLSS presets, 1 shows neither action and 0 shows the upscaling. The
  // separator is there whenever one of the two is, so that it never stands alone for choice 1.
  for (const Row& row : {Row{5, false, true}, Row{1, false, false}, Row{0, true, false}}) {
    props.setDenoiserChoice(row.choice);
    EXPECT_EQ(upscale->isVisible(), row.upscale) << row.choice;
    EXPECT_EQ(parts.renderSettings.dlssPreset->isVisible(), row.dlss) << row.choice;
    EXPECT_EQ(parts.renderSettings.upscaleSeparator->isVisible(), row.upscale || row.dlss) << row.choice;
  }
}

// The launcher bar shows the DLSS presets of the denoiser as a slider, and a
// choice there is the preset in effect.
TEST_F(MainWindowToolBars, TheLauncherBarsDlssSliderWritesThePreset) {
  const MainWindowPanelWidgets& parts = shownWindow().panelWidgets();
  // Choice 5 is one that shows the DLSS action, and it gives the slider the four entries expected
  // below.
  props.setDenoiserChoice(5);
  // The bar holds a widget made for the action, and the slider is looked for inside that widget.
  QWidget* shown = parts.launcher.bar->widgetForAction(parts.renderSettings.dlssPreset);
  ASSERT_NE(shown, nullptr);
  auto* found = shown->findChild<TirselEnumSlider*>();
  ASSERT_NE(found, nullptr);
  TirselEnumSlider& slider = *found;
  // The action keeps a list of the sliders it has made, and the one on the bar must be in it.
  EXPECT_TRUE(parts.renderSettings.dlssPreset->liveSliders().contains(found));
  EXPECT_EQ(slider.items.size(), 4);
  EXPECT_TRUE(slider.toolTip().startsWith("NVIDIA DLSS Super Resolution"));
  // The inner slider counts positions, not preset values, so the value 5 is first turned into its
  // index.
  slider.slider->setValue(slider.indexOfValue(5));
  EXPECT_EQ(props.upscaleDlssPreset(), 5);
  EXPECT_EQ(slider.valueLabel->text(), "DLAA (1X)");
  // Choice 6 cuts the list from four entries to two. Preset 5 is in both, so rebuilding the list
  // must keep it selected and must not write another value to the setting.
  props.setDenoiserChoice(6);
  EXPECT_EQ(slider.items.size(), 2);
  EXPECT_EQ(slider.valueLabel->text(), "DLAA (1X)");
  EXPECT_EQ(props.upscaleDlssPreset(), 5);
}

// The stored denoiser choice shows or hides the upscaling from the start.
TEST_F(MainWindowToolBars, TheUpscalingActionStartsAsTheStoredDenoiserAsks) {
  EXPECT_EQ(props.denoiserChoice(), 6);  // the default hides it
  for (const auto& [choice, shown] : {std::pair{6, false}, std::pair{0, true}}) {
    // The choice is stored before the window is made, so this tests the state it starts in and not
    // its reaction to a later change.
    props.setDenoiserChoice(choice);
    QAction* upscale = shownWindow().panelWidgets().renderSettings.upscaleInteractive;
    ASSERT_NE(upscale, nullptr);
    EXPECT_EQ(upscale->isVisible(), shown) << choice;
  }
}

TEST_F(MainWindowToolBars, WithoutDlssUpscalingTheUpscalingActionGoes) {
  for (const bool available : {true, false}) {
    // Set before the window is made and before finishInitialization(), after which the bar's
    // contents are compared.
    host.dlssUpscaling = available;
    TirselMainWindow& main = shownWindow();
    QAction* upscale = main.panelWidgets().renderSettings.upscaleInteractive;
    ASSERT_NE(upscale, nullptr);
    main.finishInitialization();
    // Without DLSS upscaling the action object still exists, as the assertion above requires, but
    // the bar no longer contains it.
    EXPECT_EQ(main.panelWidgets().launcher.bar->actions().contains(upscale), available);
    // Passing through 5 makes the following 0 a real change even when 0 was already stored. At 0
    // the DLSS presets are hidden, so the separator's visibility depends on the upscaling action
    // alone.
    props.setDenoiserChoice(5);
    props.setDenoiserChoice(0);  // the choice that shows it
    EXPECT_EQ(main.panelWidgets().renderSettings.upscaleSeparator->isVisible(), available) << available;
  }
}

// Escape in an open panel, or in one of its fields, closes it through its
// launcher action, which is left unchecked.
TEST_F(MainWindowToolBars, EscapeInAPanelClosesIt) {
  const ToolPanelLauncher& launcher = shownWindow().panelWidgets().launcher;
  for (const int panel : {kCameraToolPanel, kNavigationToolPanel}) {
    for (const bool inField : {false, true}) {
      // The trigger toggles the panel, so each round relies on the panel being closed at its
      // start.
      launcher.actions[panel]->trigger();
      QWidget* open = launcher.panels[panel];
      ASSERT_TRUE(open->isVisible());
      QWidget* target = open;
      if (inField) {
        target = open->findChild<QDoubleSpinBox*>();
        // A panel without a number field has no target for this round and stays open. That does no
        // harm to the next round, because the field case comes last for each panel and opening
        // another panel closes this one.
        if (target == nullptr) continue;
      }
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(target, &escape);
      EXPECT_FALSE(open->isVisible()) << panel << inField;
      EXPECT_FALSE(launcher.actions[panel]->isChecked()) << panel << inField;
    }
  }
}

// Escape on a launcher button closes the open panel the same way; the
// launcher's buttons offer their actions as menu buttons.
TEST_F(MainWindowToolBars, EscapeOnALauncherButtonClosesTheOpenPanel) {
  const ToolPanelLauncher& launcher = shownWindow().panelWidgets().launcher;
  // Every launcher action is covered, hidden ones included, since the bar has a button for those
  // too.
  for (QAction* action : launcher.actions) {
    auto* button = qobject_cast<QToolButton*>(launcher.bar->widgetForAction(action));
    ASSERT_NE(button, nullptr) << action->text().toStdString();
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup) << action->text().toStdString();
  }
  launcher.actions[kCameraToolPanel]->trigger();
  ASSERT_TRUE(launcher.panels[kCameraToolPanel]->isVisible());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // The event goes to the Navigation button while the Camera panel is open, so Escape must act on
  // whichever panel is open and not on the one belonging to the button.
  QApplication::sendEvent(launcher.bar->widgetForAction(launcher.actions[kNavigationToolPanel]), &escape);
  EXPECT_FALSE(launcher.panels[kCameraToolPanel]->isVisible());
  EXPECT_FALSE(launcher.actions[kCameraToolPanel]->isChecked());
}

TEST_F(MainWindowToolBars, MovingOrResizingTheWindowClosesTheOpenPanel) {
  TirselMainWindow& main = shownWindow();
  const ToolPanelLauncher& launcher = main.panelWidgets().launcher;
  for (const bool move : {true, false}) {
    launcher.actions[kCameraToolPanel]->trigger();
    ASSERT_TRUE(launcher.panels[kCameraToolPanel]->isVisible());
    if (move) {
      // The event is built by hand with the new position first and the old one second. The window
      // itself is not moved, so the result does not hang on when or whether the window system
      // carries out a move.
      QMoveEvent moved(main.pos() + QPoint(5, 5), main.pos());
      QCoreApplication::sendEvent(&main, &moved);
    } else {
      QResizeEvent resized(main.size() + QSize(5, 5), main.size());
      QCoreApplication::sendEvent(&main, &resized);
    }
    EXPECT_FALSE(launcher.panels[kCameraToolPanel]->isVisible()) << move;
    EXPECT_FALSE(launcher.actions[kCameraToolPanel]->isChecked()) << move;
  }
}

// The navigation panel holds the walk settings with their ranges; its
// actions reach the application, the pivot setting and the collisions.
TEST_F(MainWindowToolBars, TheNavigationPanelHoldsAndAnswersItsControls) {
  TirselMainWindow& main = shownWindow();
  const MainWindowPanelWidgets& parts = main.panelWidgets();
  const NavigationWidgets& n = parts.navigation;
  QWidget* panel = parts.launcher.panels[kNavigationToolPanel];
  // Checks that the fields exist and sit inside the Navigation panel, at whatever depth.
  for (QDoubleSpinBox* field : {n.moveSpeed, n.eyeHeight, n.stepHeightRatio, n.heightTolerance, n.gravity}) {
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(panel->isAncestorOf(field));
  }
  EXPECT_EQ(n.moveSpeed->maximum(), 100.0);
  EXPECT_EQ(n.moveSpeed->singleStep(), 0.025);
  EXPECT_EQ(n.eyeHeight->minimum(), 0.1);
  EXPECT_EQ(n.gravity->suffix(), QString::fromUtf8(" m/s\u00b2"));
  // The eye height is shown 0.1 below the avatar height: 1.8 in the scene gives 1.7 in the field.
  // The comparison allows a tiny error because the result is a floating-point difference.
  host.scene.setCamAvatarHeight(1.8);
  EXPECT_NEAR(n.eyeHeight->value(), 1.7, 1e-9);

  parts.launcher.actions[kNavigationToolPanel]->trigger();
  const RenderControlWidgets& c = parts.render;
  EXPECT_FALSE(c.eyeHeight->isVisible());
  // The user's action must reach the scene, reveal the eye height among the render controls and
  // put a message in the status bar.
  c.collision->trigger();
  EXPECT_TRUE(host.scene.camCollisionsUI());
  EXPECT_TRUE(c.eyeHeight->isVisible());
  EXPECT_EQ(main.statusStrip()->statusBar()->currentMessage(), "Collisions enabled");
  host.scene.setCamCollisionsUI(false);  // from elsewhere: quietly
  EXPECT_FALSE(c.collision->isChecked());
  EXPECT_FALSE(c.eyeHeight->isVisible());
  // Still the earlier text, although collisions are now off: a change made in the scene updates
  // the controls without writing a message.
  EXPECT_EQ(main.statusStrip()->statusBar()->currentMessage(), "Collisions enabled");

  c.pivotActions[1]->trigger();
  EXPECT_EQ(props.navigationPivotType(), 1);
  // The button takes over the chosen action as its default, so it shows the pivot type in use.
  EXPECT_EQ(c.pivotButton->defaultAction(), c.pivotActions[1]);
  n.freeLook->trigger();
  EXPECT_EQ(calls.firstPerson, std::vector<bool>{true});
  // Triggered twice to cover both directions; the record keeps on and off in order.
  n.mousePrecision->trigger();
  n.mousePrecision->trigger();
  EXPECT_EQ(calls.fineMouse, (std::vector<bool>{true, false}));
  EXPECT_EQ(n.mousePrecision->property(kIconPathProperty), ":/res/icons/mousedevice_speed_blue.svg");
}

// A right click gives the move speed and the eye height the scene's values
// (the eye height as the field shows it); the orthographic width keeps
// what it has.
TEST_F(MainWindowToolBars, RightClickResetsTheWalkFieldsButNotTheOrthographicWidth) {
  TirselMainWindow& main = shownWindow();
  const MainWindowPanelWidgets& parts = main.panelWidgets();
  host.scene.setCamMoveSpeed(3.0);
  host.scene.setCamAvatarHeight(1.8);
  // Brings the values just set in the scene into the fields before they are edited.
  main.refreshCameraOptions();
  struct ResetCase {
    QDoubleSpinBox* field;
    double edited;
    double afterRightClick;
  };
  // The move speed goes from 7.0 back to the scene's 3.0. The eye height goes from 2.5 to 1.7,
  // which is the avatar height of 1.8 less 0.1. The orthographic width stays at the edited 5.0.
  for (const ResetCase& c : {ResetCase{parts.navigation.moveSpeed, 7.0, 3.0},
                             ResetCase{parts.navigation.eyeHeight, 2.5, 1.7},
                             ResetCase{parts.cameraPanel.widgets.orthoWidth, 5.0, 5.0}}) {
    c.field->setValue(c.edited);
    // Only a press is sent, so the reset has to happen on the press and not on the release.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), c.field->mapToGlobal(QPointF(2, 2)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(c.field, &press);
    EXPECT_NEAR(c.field->value(), c.afterRightClick, 1e-9) << c.edited;
  }
}

// Offers the viewport's keys to the navigation on their way to the window,
// as the application's viewport input does, and lets them pass on.
class ViewportKeys : public QObject {
 public:
  explicit ViewportKeys(WindowHost& host_) : host(host_) {}
  // The cast holds because both event types tested for are carried by QKeyEvent. The host's answer
  // becomes the filter's result: true would stop the key here, false lets it go on to the viewport
  // and from there to the window.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
      return host.handleNavigationInput(static_cast<const QKeyEvent&>(*event));
    return QObject::eventFilter(watched, event);
  }

 private:
  // Not owned; the host must outlive the filter.
  WindowHost& host;
};

TEST_F(MainWindowToolBars, KeysTheViewportHadAreNotOfferedAgain) {
  TirselMainWindow& main = shownWindow();
  main.activateWindow();
  // Keyboard focus belongs to the active window, so without this focusWidget() might not return
  // the widget given focus below.
  QApplication::setActiveWindow(&main);
  // Declared after the window is made and destroyed at the end of the test; Qt then drops the
  // filter from the viewport by itself.
  ViewportKeys viewportKeys(host);
  main.viewport()->installEventFilter(&viewportKeys);
  struct KeyCase {
    QWidget* focus;
    std::vector<std::string> offered;
  };
  const std::string a = std::to_string(Qt::Key_A);
  // Sent to the focused widget, from where unused keys reach the window.
  const std::vector<std::string> once{"press " + a, "release " + a};
  // The two cases reach the navigation by different routes. From the viewport the filter offers
  // the key first, and the window must not offer it again when it arrives there. The pin button
  // has no such filter, so the window makes the offer itself. Both end with exactly one press and
  // one release.
  for (const KeyCase& c : {KeyCase{main.viewport(), once}, KeyCase{main.panelWidgets().pinButton, once}}) {
    c.focus->setFocusPolicy(Qt::StrongFocus);
    c.focus->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), c.focus);
    calls.navigationKeys.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(c.focus, &press);
    QCoreApplication::sendEvent(c.focus, &release);
    EXPECT_EQ(calls.navigationKeys, c.offered);
  }
}

TEST_F(MainWindowToolBars, FirstPersonNavigationTakesShortcutKeysAsKeys) {
  TirselMainWindow& main = shownWindow();
  for (const bool firstPerson : {false, true}) {
    // One window serves both rounds while the flag changes, so the window has to consult the host
    // for each key and not just when it is made.
    host.firstPerson = firstPerson;
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_F, Qt::NoModifier);
    // A QKeyEvent starts out accepted, so the flag is cleared first; otherwise the check would
    // pass in first person even if nobody handled the event.
    override.setAccepted(false);
    QCoreApplication::sendEvent(&main, &override);
    // Accepting a ShortcutOverride tells Qt to deliver the key as an ordinary press instead of
    // running a shortcut bound to it.
    EXPECT_EQ(override.isAccepted(), firstPerson);
  }
}

}  // namespace
