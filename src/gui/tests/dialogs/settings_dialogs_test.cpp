// The preferences' bindings and denoiser lists, the shortcut editor's
// capture rules and the review-session dialogs' progress, offscreen with
// recording hosts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>

#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "gui/dialogs/key_shortcut_dialog.h"
#include "gui/dialogs/message_box.h"
#include "gui/dialogs/prefs_dialog.h"
#include "gui/dialogs/session_dialogs.h"
#include "gui/widgets/layout/progress_bar.h"
#include "gui/widgets/values/tristate_check_box.h"
#include "gui/main_window/window_host.h"
#include "gui_test_app.h"
#include "props/app_props.h"
#include "widget_events.h"

namespace {

// Answers boxes from a queue (No when it runs dry) and keeps what they said.
class ScriptedBoxes final : public MessageBoxes {
 public:
  // Records the box before it looks for an answer, so a box that meets an empty queue is still
  // counted. The offered buttons are ignored: a test must queue an answer that the box really has.
  QMessageBox::StandardButton show(QMessageBox::Icon icon, QWidget*, const QString& title, const QString& text,
                                   QMessageBox::StandardButtons) override {
    shown.push_back({icon, title, text});
    if (answers.empty()) return QMessageBox::No;
    const QMessageBox::StandardButton answer = answers.front();
    answers.pop_front();
    return answer;
  }
  struct Box {
    QMessageBox::Icon icon;
    QString title, text;
  };
  std::vector<Box> shown;
  std::deque<QMessageBox::StandardButton> answers;
};

// Stands in for both interfaces at once, so the shortcut dialog can take the same object for its
// host and its window and a test reads all effects in one place.
class RecordingHost final : public SettingsDialogsHost, public SettingsDialogsWindow {
 public:
  RecordingHost() : bindings(defaultShortcutBindings(0)), defaults(bindings) {}
  kldx::PropertyList* postProcessingOptions() override { return nullptr; }
  PropertyUILinksManager* propertyLinks() override { return nullptr; }
  ShortcutBindings& shortcutBindings() override { return bindings; }
  const ShortcutBindings& defaultShortcutTable() const override { return defaults; }
  // Copies the whole table back, so a test that edits `defaults` also changes what a full reset
  // restores.
  void resetShortcutsToDefault() override {
    ++resets;
    bindings = defaults;
  }
  void onNavigationPresetChanged(int preset) override { presets.push_back(preset); }
  // Offers no denoisers; the tests that need the lists filled call setDenoiserAvailability on the
  // dialog themselves.
  Denoisers interactiveDenoisers() const override { return {}; }
  void onChangeIconSize(int pxSize) override { iconSizes.push_back(pxSize); }
  void applyShortcut(int commandId, int key) override { applied.emplace_back(commandId, key); }
  MessageBoxes& messageBoxes() override { return boxes; }

  // `bindings` has to stay declared before `defaults`: members are initialised in declaration
  // order and `defaults` is copied from `bindings`.
  ShortcutBindings bindings, defaults;
  int resets = 0;
  std::vector<int> presets, iconSizes;
  std::vector<std::pair<int, int>> applied;
  ScriptedBoxes boxes;
};

// The dialog is declared last and so destroyed first, while the properties and the host it was
// given still exist.
class PrefsDialogTest : public gui_test::GuiTest {
 protected:
  void SetUp() override {
    dialog = std::make_unique<TirselPrefsDialog>(host, &props, nullptr);
    dialog->connectProperties(nullptr, nullptr);
    // The application's start-up pass puts every control into its state.
    props.notifyAll();
  }
  AppProps props;
  RecordingHost host;
  std::unique_ptr<TirselPrefsDialog> dialog;
};

// QTabWidget::count includes hidden tabs, so the tracking tab is among the six and keeps its index
// although no user sees it.
TEST_F(PrefsDialogTest, TheSixTabsAndTheHiddenTrackingTab) {
  ASSERT_EQ(dialog->tabWidget->count(), 6);
  const QStringList texts{" General ", " Interaction ", " Render Defaults ", " UI ", " Camera Tracking ",
                          " Morvo Telemetry "};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dialog->tabWidget->tabText(i), texts[i]);
  EXPECT_FALSE(dialog->tabWidget->isTabVisible(dialog->cameraTrackingTabIndex));
  EXPECT_EQ(dialog->windowTitle(), "Preferences");
}

// A key set elsewhere moves its control and is not written back; a user
// click writes the key once.
TEST_F(PrefsDialogTest, AKeySetElsewhereMovesItsControlAndAClickWritesItOnce) {
  // Pairs a check box with the getter, setter and change signal of its key, so one loop can run
  // the same steps on every pair.
  struct Case {
    QCheckBox* box;
    bool (AppProps::*get)() const;
    void (AppProps::*set)(bool);
    void (AppProps::*changed)(bool);
  };
  const std::vector<Case> cases{
      {dialog->checkSaveCam, &AppProps::saveCamInConfig, &AppProps::setSaveCamInConfig, &AppProps::saveCamInConfigChanged},
      {dialog->checkPauseLostFocus, &AppProps::pauseOnLostFocus, &AppProps::setPauseOnLostFocus,
       &AppProps::pauseOnLostFocusChanged},
      {dialog->checkSelHighlight, &AppProps::selectionHighlighting, &AppProps::setSelectionHighlighting,
       &AppProps::selectionHighlightingChanged},
      {dialog->checkEnlargeFont, &AppProps::enlargeFont, &AppProps::setEnlargeFont, &AppProps::enlargeFontChanged},
      {dialog->checkHdrOn, &AppProps::hdrOn, &AppProps::setHdrOn, &AppProps::hdrOnChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box->objectName().toStdString());
    int signals = 0;
    // The lambda refers to this pass's `signals`, so the connection must be cut before the pass
    // ends; otherwise a later change of the same key would write to a dead variable.
    const QMetaObject::Connection counting = QObject::connect(&props, c.changed, [&signals] { ++signals; });
    // The start value is read, not assumed, so the steps hold whether a key's default is on or
    // off. With a start of false, the setter gives true and the click below gives false again.
    const bool start = (props.*c.get)();
    (props.*c.set)(!start);
    EXPECT_EQ(c.box->isChecked(), !start);
    EXPECT_EQ(signals, 1);
    // The click is the second change in all. A count of 3 would mean that the box or the key had
    // echoed the other's change.
    c.box->click();
    EXPECT_EQ((props.*c.get)(), start);
    EXPECT_EQ(signals, 2);
    // setChecked emits toggled but not clicked, so a binding made on toggled would fail here. The
    // box and its key differ from this point on, which is intended.
    c.box->setChecked(!start);  // from code: nothing written
    EXPECT_EQ((props.*c.get)(), start);
    EXPECT_EQ(signals, 2);
    QObject::disconnect(counting);
  }
}

TEST_F(PrefsDialogTest, OutOfRangeValuesShowClampedWhileTheKeyKeepsThem) {
  // The field cannot show 50 and settles on 64. That correction must not travel back, or merely
  // opening the preferences would alter a stored setting.
  props.setPauseSampleThreshold(50);
  EXPECT_EQ(dialog->spinSampleThreshold->value(), 64);
  EXPECT_EQ(props.pauseSampleThreshold(), 50);
  // 7 matches no entry of the list, so the list falls back to "Do nothing" while the key still
  // holds 7.
  props.setActionAfterPrevizSave(7);
  EXPECT_EQ(dialog->comboDoAfterPreviz->currentText(), "Do nothing");
  EXPECT_EQ(props.actionAfterPrevizSave(), 7);
  props.setPauseOnSamplesReached(false);
  EXPECT_FALSE(dialog->spinSampleThreshold->isEnabled());
  // The key holds whole numbers and the fraction is cut, not rounded: 37.9 is stored as 37, where
  // rounding would give 38.
  dialog->sliderSelOpacity->setValue(37.9);
  EXPECT_EQ(props.selectionOpacity(), 37);
  // Needs a field with at least three decimals; one that rounds to two could not hand 2.345 to the
  // key.
  dialog->spinMouseSens->setValue(2.345);
  EXPECT_FLOAT_EQ(props.mouseSensitivity(), 2.345f);
  props.setIconSize(20);
  EXPECT_EQ(dialog->spinIconSize->value(), 20);
  EXPECT_EQ(host.iconSizes.back(), 20);
  // isHidden reports explicit hiding. isVisible would be false for every control here, because
  // this fixture never shows the dialog.
  EXPECT_TRUE(dialog->spinIconSize->isHidden());
}

TEST_F(PrefsDialogTest, DropChoiceButtonsWriteOnClickOnlyAndIgnoreUnknownValues) {
  // 5 belongs to no button, so the choice falls back to asking; 2 and 3 below are the merge and
  // place values.
  dialog->setDropChoice(5);
  EXPECT_TRUE(dialog->radioDropAsk->isChecked());
  props.setDropBehavior(2);
  EXPECT_TRUE(dialog->radioDropMerge->isChecked());
  dialog->radioDropPlace->click();
  EXPECT_EQ(props.dropBehavior(), 3);
  int signals = 0;
  QObject::connect(&props, &AppProps::dropBehaviorChanged, [&signals] { ++signals; });
  // A radio button that is already checked still emits clicked, so the slot may well run again;
  // the key keeps 3 and must stay silent.
  dialog->radioDropPlace->click();
  EXPECT_EQ(signals, 0);
}

// Switching on and switching off each bring up one box, so two clicks leave two entries. The key
// is already changed when the box has been answered, and the recorder's No does not undo it.
TEST_F(PrefsDialogTest, TheEmulated2DSwitchWritesAndSaysSoOnEveryClick) {
  dialog->checkDisplace2D->click();
  EXPECT_TRUE(props.displacementEmulate2D());
  dialog->checkDisplace2D->click();
  EXPECT_FALSE(props.displacementEmulate2D());
  ASSERT_EQ(host.boxes.shown.size(), 2u);
  EXPECT_EQ(host.boxes.shown[0].title, "Emulated 2D Displacement");
  EXPECT_EQ(host.boxes.shown[1].text, "Changes will be applied the next time a scene is loaded.");
  EXPECT_EQ(host.boxes.shown[1].icon, QMessageBox::Information);
}

class DenoiserListsTest : public PrefsDialogTest {
 protected:
  int primary() const { return dialog->comboDenoiserModePrimary->currentData().toInt(); }
  int secondaryCount() const { return dialog->comboDenoiserModeSecondary->count(); }
  // Picks by item data, not by index, since the entries depend on which denoisers are available.
  // For a value that is not offered findData gives -1, which clears the selection, so tests first
  // make the value available.
  void choosePrimary(int value) {
    dialog->comboDenoiserModePrimary->setCurrentIndex(dialog->comboDenoiserModePrimary->findData(value));
  }
  void chooseSecondary(int value) {
    dialog->comboDenoiserModeSecondary->setCurrentIndex(dialog->comboDenoiserModeSecondary->findData(value));
  }
};

// The stored choice comes from the pair of lists and is not their sum: primary 5 with secondary 0
// is stored as 6, primary 1 with secondary 3 as 4, and primary 0 as 0.
TEST_F(DenoiserListsTest, EveryDenoiserOfferedCombinesTheTwoLists) {
  dialog->setDenoiserAvailability(true, true, true);
  EXPECT_TRUE(dialog->labelOptixError->isHidden());
  // The primary goes first because the entries of the secondary list depend on it; a secondary
  // value chosen earlier could be missing from the new list.
  choosePrimary(5);
  chooseSecondary(0);
  EXPECT_EQ(props.denoiserChoice(), 6);
  EXPECT_FALSE(dialog->spinOptixSamples->isHidden());
  EXPECT_EQ(dialog->spinOptixSamples->minimum(), 1);
  choosePrimary(1);
  EXPECT_GE(dialog->comboDenoiserModeSecondary->findData(3), 0);
  chooseSecondary(3);
  EXPECT_EQ(props.denoiserChoice(), 4);
  // This primary leaves a single secondary entry, so there is nothing to choose and the list is
  // disabled. The stored value drops from 4 to 0 without a second selection.
  choosePrimary(0);
  EXPECT_EQ(secondaryCount(), 1);
  EXPECT_FALSE(dialog->comboDenoiserModeSecondary->isEnabled());
  EXPECT_EQ(props.denoiserChoice(), 0);
}

TEST_F(DenoiserListsTest, AChoiceSetElsewhereSelectsBothListsWithoutWritingBack) {
  dialog->setDenoiserAvailability(true, true, true);
  int signals = 0;
  QObject::connect(&props, &AppProps::denoiserChoiceChanged, [&signals] { ++signals; });
  // Splits 4 back into primary 1 and secondary 3, the reverse of the pair above. Both lists change
  // in turn, and an intermediate pair must not be written: the single signal is the one from this
  // setter.
  props.setDenoiserChoice(4);
  EXPECT_EQ(signals, 1);
  EXPECT_EQ(primary(), 1);
  EXPECT_EQ(dialog->comboDenoiserModeSecondary->currentData().toInt(), 3);
  // The lower limit of the sample field follows the choice: 2 for choice 4, but 1 for choice 6 in
  // the test before.
  EXPECT_EQ(dialog->spinOptixSamples->minimum(), 2);
  EXPECT_EQ(dialog->labelDenoiserDesc->text(), dialog->denoiserDescriptions.value(4));
  // The start-up pass over every setting writes nothing either.
  props.notifyAll();
  EXPECT_EQ(props.denoiserChoice(), 4);
}

TEST_F(DenoiserListsTest, WithoutDlssAStoredDlssChoiceShowsTheFirstEntryAndStays) {
  // The first argument stands for OptiX, which stays available here, so the primary list is not
  // empty and has a first entry to fall back to.
  dialog->setDenoiserAvailability(true, false, false);
  EXPECT_LT(dialog->comboDenoiserModePrimary->findData(5), 0);
  // 5 has no entry in this list. Index 0 is only displayed; the key keeps 5, so the stored choice
  // is not lost on a machine that cannot offer it.
  props.setDenoiserChoice(5);
  EXPECT_EQ(dialog->comboDenoiserModePrimary->currentIndex(), 0);
  EXPECT_EQ(props.denoiserChoice(), 5);
}

TEST_F(DenoiserListsTest, WithoutAnyOfTheThreeOnlyPellornShowsAndTheWarningIsRed) {
  // A choice is stored before the availability is known, so the lists must cope with a value that
  // none of their entries can stand for.
  props.setDenoiserChoice(1);
  dialog->setDenoiserAvailability(false, false, false);
  EXPECT_EQ(dialog->comboDenoiserModePrimary->count(), 1);
  EXPECT_EQ(dialog->comboDenoiserModePrimary->currentText(), "Pellorn");
  EXPECT_FALSE(dialog->comboDenoiserModePrimary->isEnabled());
  EXPECT_EQ(secondaryCount(), 1);
  EXPECT_FALSE(dialog->comboDenoiserModeSecondary->isEnabled());
  // The dialog is not shown, so these checks read the explicit hidden flag of each control: the
  // warning replaces the description, and the spatial option stays on offer.
  EXPECT_FALSE(dialog->labelOptixError->isHidden());
  EXPECT_EQ(dialog->labelOptixError->styleSheet(), "QLabel { color: red; }");
  EXPECT_TRUE(dialog->labelDenoiserDesc->isHidden());
  EXPECT_FALSE(dialog->checkOptixLegacy->isEnabled());
  EXPECT_FALSE(dialog->checkSpatialDenoising->isHidden());
}

TEST_F(DenoiserListsTest, OnlyOptixMissingKeepsTheWarningInItsNormalColour) {
  // The warning still appears, but without a style of its own: red is kept for the case where none
  // of the three is available.
  dialog->setDenoiserAvailability(false, true, true);
  EXPECT_LT(dialog->comboDenoiserModePrimary->findData(0), 0);
  choosePrimary(5);
  EXPECT_EQ(secondaryCount(), 1);
  EXPECT_FALSE(dialog->labelOptixError->isHidden());
  EXPECT_TRUE(dialog->labelOptixError->styleSheet().isEmpty());
}

// Builds its dialogs inside the tests instead of using the fixture above, because the tracking key
// has to be set before connectProperties runs.
class PrefsTrackingTest : public gui_test::GuiTest {};

TEST_F(PrefsTrackingTest, TheTrackingTabListsThePluginsAndTogglesTheActiveSwitch) {
  AppProps props;
  // Both keys are set before the dialog exists: the first decides whether the tab is offered and
  // bound, the second which plugin the list has to select.
  props.setIsCameraTrackingEnabled(true);
  props.setCameraTrackingPluginId(33);
  RecordingHost host;
  TirselPrefsDialog dialog(host, &props, nullptr);
  dialog.connectProperties(nullptr, nullptr);
  // Filling the list must select the entry whose id is stored, here 33 in third place. Selecting
  // the first entry and writing it back would turn the key into 11.
  dialog.setCameraTrackers({{"stYpe HF", 11}, {"FreeD", 22}, {"EZtrack TCD", 33}, {"LONET 2", 44}});
  // The mouse helpers aim at real positions, so the dialog must be shown first to have its tabs
  // and buttons laid out.
  dialog.show();
  QTabBar* tabs = dialog.tabWidget->tabBar();
  gui_test::leftClick(*tabs, tabs->tabRect(dialog.cameraTrackingTabIndex).center());
  ASSERT_EQ(dialog.tabWidget->currentIndex(), dialog.cameraTrackingTabIndex);
  EXPECT_TRUE(dialog.tabWidget->isTabVisible(dialog.cameraTrackingTabIndex));
  EXPECT_EQ(dialog.comboCamTrackProtocol->currentText(), "EZtrack TCD");
  EXPECT_EQ(props.cameraTrackingPluginId(), 33u);
  // The switch is pressed with the mouse, as a user does.
  gui_test::leftClick(*dialog.btnCamTrackToggle, dialog.btnCamTrackToggle->rect().center());
  EXPECT_TRUE(props.isCameraTrackingActive());
  EXPECT_EQ(dialog.btnCamTrackToggle->text(), "Stop");
  EXPECT_EQ(dialog.btnCamTrackToggle->styleSheet(), "background-color: #e1161c");
  // The protocol is locked while tracking runs; it has to be stopped before another plugin can be
  // picked.
  EXPECT_FALSE(dialog.comboCamTrackProtocol->isEnabled());
  gui_test::leftClick(*dialog.btnCamTrackToggle, dialog.btnCamTrackToggle->rect().center());
  EXPECT_FALSE(props.isCameraTrackingActive());
  EXPECT_EQ(dialog.btnCamTrackToggle->styleSheet(), "background-color: #90bf57");
  // Sends one key press per character with key code 0; the line edit inserts the text carried by
  // the event. The key must follow each edit, as nothing here presses Enter or moves the focus.
  for (const QChar typed : QStringLiteral("cam7")) {
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(typed));
    QCoreApplication::sendEvent(dialog.lineEditCamTrackCamId, &key);
  }
  EXPECT_EQ(props.cameraTrackingId(), "cam7");
  // Incoming angles are shown as received: 720 stays "720.00 deg" and is not wrapped to 0.
  props.setCameraTrackingPan(720);
  EXPECT_EQ(dialog.incomingBoxes[3]->text(), "720.00 deg");
  // The offset field stops at 180 while the key keeps 200, the same rule as for the clamped fields
  // of the other tabs.
  props.setTrackingCameraOffsetTilt(200);
  EXPECT_EQ(dialog.cameraOffsetBoxes[4]->value(), 180);
  EXPECT_FLOAT_EQ(props.trackingCameraOffsetTilt(), 200);
}

// With tracking off the shown dialog offers no tracking tab, so no user
// reaches its switch; and the switch is bound to nothing: its click signal
// (a press would send the same) starts no tracking.
TEST_F(PrefsTrackingTest, DisabledTrackingBindsNothing) {
  AppProps props;
  RecordingHost host;
  TirselPrefsDialog dialog(host, &props, nullptr);
  dialog.connectProperties(nullptr, nullptr);
  dialog.show();
  EXPECT_FALSE(dialog.tabWidget->isTabVisible(dialog.cameraTrackingTabIndex));
  EXPECT_FALSE(dialog.btnCamTrackToggle->isVisible());
  // QAbstractButton::click works on a button that is not visible, so this reaches the signal even
  // though the tab is hidden.
  dialog.btnCamTrackToggle->click();
  EXPECT_FALSE(props.isCameraTrackingActive());
  EXPECT_EQ(dialog.btnCamTrackToggle->text(), "Start");
}

// The host is declared before the dialog that refers to it, and is passed twice because it
// implements both interfaces.
class KeyShortcutDialogTest : public gui_test::GuiTest {
 protected:
  KeyShortcutDialogTest() : dialog(nullptr, host, host, 0) {}
  // A press and release on the capture of `id`.
  void capture(int id, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Allocated with the dialog as parent and never deleted here: the capture ends itself on its
    // events, and the last line of this helper completes the deletion.
    auto* capturer = new ShortcutCapturerDialog(&dialog, id);
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(capturer, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(capturer, &release);
    // No event loop runs in the tests, so deferred deletions have to be delivered by hand. Without
    // this, finished captures would stay children of the dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  int binding(int id) const { return host.bindings[static_cast<size_t>(id)]; }
  RecordingHost host;
  TirselKeyShortcutDialog dialog;
};

TEST_F(KeyShortcutDialogTest, ACtrlKConflictAsksAndYesMovesTheShortcut) {
  const int ctrlK = (Qt::ControlModifier | Qt::Key_K).toCombined();
  // Checks the starting point first: unless command 51 holds Ctrl+K by default, the capture below
  // would meet no conflict.
  ASSERT_EQ(binding(51), ctrlK);
  host.boxes.answers = {QMessageBox::No};
  capture(8, Qt::Key_K, Qt::ControlModifier);
  ASSERT_EQ(host.boxes.shown.size(), 1u);
  EXPECT_EQ(host.boxes.shown[0].title, "Shortcut conflict!");
  EXPECT_TRUE(host.boxes.shown[0].text.contains("\"Save New Camera\"")) << host.boxes.shown[0].text.toStdString();
  // After No, neither the table nor the window may have changed: the old owner keeps the chord and
  // nothing was applied.
  EXPECT_EQ(binding(51), ctrlK);
  EXPECT_TRUE(host.applied.empty());
  host.boxes.answers = {QMessageBox::Yes};
  capture(8, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(binding(51), 0);
  EXPECT_EQ(binding(8), ctrlK);
  // The order matters: command 51 is cleared before command 8 receives the chord, so the window
  // never has the same shortcut on two commands.
  EXPECT_EQ(host.applied, (std::vector<std::pair<int, int>>{{51, 0}, {8, ctrlK}}));
}

TEST_F(KeyShortcutDialogTest, ToolsAndCameraMovesShareKeysButOtherCommandsAsk) {
  // Commands 38 and 25 may both hold W without a question. Command 13 is in neither of the sharing
  // groups, so its capture must ask.
  capture(38, Qt::Key_W);
  capture(25, Qt::Key_W);
  EXPECT_TRUE(host.boxes.shown.empty());
  EXPECT_EQ(binding(38), Qt::Key_W);
  capture(13, Qt::Key_W);
  ASSERT_EQ(host.boxes.shown.size(), 1u);
  EXPECT_TRUE(host.boxes.shown[0].text.contains("\"Translate\""));
}

TEST_F(KeyShortcutDialogTest, CameraMovesRefuseModifiersButTakeKeypadKeys) {
  capture(38, Qt::Key_W, Qt::ShiftModifier);
  ASSERT_EQ(host.boxes.shown.size(), 1u);
  EXPECT_EQ(host.boxes.shown[0].title, "Not allowed!");
  // W is also the default of command 38, so this shows that the refused Shift+W left the binding
  // as it was.
  EXPECT_EQ(binding(38), Qt::Key_W);
  // The keypad flag is the one modifier accepted here, and it is stored with the key, so 8 on the
  // keypad differs from 8 in the main row.
  capture(38, Qt::Key_8, Qt::KeypadModifier);
  EXPECT_EQ(binding(38), (Qt::KeypadModifier | Qt::Key_8).toCombined());
}

// Under the console wrapper the refusal prints and shows no box; a conflict
// question is still asked.
TEST_F(KeyShortcutDialogTest, InConsoleModeTheRefusalPrintsAndTheQuestionIsStillShown) {
  // The mode is static and outlives the test, so it is switched back before the ASSERT further
  // down, which could leave the function early.
  TirselMessageBox::setConsoleMode(true);
  testing::internal::CaptureStdout();
  capture(38, Qt::Key_W, Qt::ShiftModifier);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "Warning: Modifiers (Ctrl, Alt, Shift, etc..) are not allowed for camera movement!\n");
  EXPECT_TRUE(host.boxes.shown.empty());
  capture(8, Qt::Key_K, Qt::ControlModifier);
  TirselMessageBox::setConsoleMode(false);
  ASSERT_EQ(host.boxes.shown.size(), 1u);
  EXPECT_EQ(host.boxes.shown[0].title, "Shortcut conflict!");
}

// F5, 3 and Ctrl+3 are turned down silently: no box, no change in the table, and no capture left
// open under the dialog.
TEST_F(KeyShortcutDialogTest, ReservedKeysEndTheCaptureWithoutAChange) {
  const ShortcutBindings before = host.bindings;
  for (const auto& [key, modifiers] : {std::pair{int(Qt::Key_F5), Qt::KeyboardModifiers()},
                                       std::pair{int(Qt::Key_3), Qt::KeyboardModifiers()},
                                       std::pair{int(Qt::Key_3), Qt::KeyboardModifiers(Qt::ControlModifier)}})
    capture(13, key, modifiers);
  EXPECT_EQ(host.bindings, before);
  EXPECT_TRUE(host.boxes.shown.empty());
  EXPECT_TRUE(dialog.findChildren<ShortcutCapturerDialog*>().isEmpty());
}

TEST_F(KeyShortcutDialogTest, TablesShowMouseButtonsAndTheFixedRows) {
  // Mouse chords share the integer form of key chords: modifier bits joined with a Qt button
  // value, here Alt and the middle button. 0 means unbound and gives an empty text.
  EXPECT_EQ(shortcutText(0x08000004), "Alt+MidMB");
  EXPECT_EQ(shortcutText(0), "");
  QTableWidget* vr = dialog.tables[7];
  // An ASSERT, because item returns null for a row that does not exist and the next line
  // dereferences it.
  ASSERT_EQ(vr->rowCount(), 8);
  EXPECT_EQ(vr->item(7, 1)->text(), "[R] Thumbstick - RIGHT");
  QTableWidget* camera = dialog.tables[2];
  EXPECT_EQ(camera->item(camera->rowCount() - 1, 0)->text(), "Load Camera (by list index)");
  QTableWidget* tools = dialog.tables[3];
  EXPECT_EQ(tools->item(7, 0)->text(), "Pick Focus");
  EXPECT_EQ(tools->item(8, 0)->text(), "Snap");
  // The orbit chord of the navigation tab is read-only.
  QTableWidget* navigation = dialog.tables[1];
  // With no flags at all the cell can be neither selected nor edited, so no capture can be started
  // from it by the user.
  EXPECT_EQ(navigation->item(1, 0)->flags(), Qt::NoItemFlags);
}

TEST_F(KeyShortcutDialogTest, TheRowMenuDeletesAndResetsButLeavesAMinusTwoDefault) {
  QTableWidget* general = dialog.tables[0];
  // The menu's actions work on the table's current item, so the row has to be made current before
  // the menu is built.
  general->setCurrentItem(general->item(0, 1));  // Toggle Interface
  QMenu* menu = dialog.rowMenu(general);
  ASSERT_TRUE(menu);
  // Guards the fixed indexes used below: Delete is action 1 and Reset is action 2.
  ASSERT_EQ(menu->actions().size(), 3);
  menu->actions()[1]->trigger();  // Delete
  EXPECT_EQ(binding(8), 0);
  EXPECT_EQ(general->item(0, 1)->text(), "");
  menu->actions()[2]->trigger();  // Reset
  EXPECT_EQ(binding(8), host.defaults[8]);
  // A default of -2 is not something Reset may write: Qt::Key_J has to survive it, whereas the
  // ordinary default above was restored.
  host.defaults[8] = -2;
  host.bindings[8] = Qt::Key_J;
  menu->actions()[2]->trigger();
  EXPECT_EQ(binding(8), Qt::Key_J);
  // rowMenu returns the menu without popping it up, so the test can trigger its actions directly
  // and then dispose of it.
  delete menu;
}

TEST_F(KeyShortcutDialogTest, ResetAllAsksAndTheCellClickStartsACapture) {
  host.bindings[8] = Qt::Key_J;
  host.boxes.answers = {QMessageBox::Yes};
  // The binding was changed behind the dialog's back; after Yes the host resets its table once and
  // the dialog must reread it to show the default text.
  dialog.resetAllButton->click();
  EXPECT_EQ(host.resets, 1);
  EXPECT_EQ(dialog.tables[0]->item(0, 1)->text(), shortcutText(host.defaults[8]));
  dialog.modifyCommandShortcut(dialog.tables[0]->item(0, 1));
  EXPECT_EQ(dialog.tables[0]->item(0, 1)->text(), "Press ESC to Cancel...");
  auto* capturer = dialog.findChild<ShortcutCapturerDialog*>();
  ASSERT_TRUE(capturer);
  // The release of Escape alone is enough to cancel. The prompt in the cell must give way to the
  // old shortcut text, since no binding was changed.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(capturer, &release);
  EXPECT_EQ(dialog.tables[0]->item(0, 1)->text(), shortcutText(host.defaults[8]));
  dialog.navigationPresetCombo->setCurrentIndex(1);
  // Comparing the whole list also shows that building the dialog and resetting the shortcuts
  // reported no preset of their own.
  EXPECT_EQ(host.presets, std::vector<int>{1});
}

// `boxes` comes first because the dialog is given it on construction and asks it whenever a field
// is refused.
class SessionDialogTest : public gui_test::GuiTest {
 protected:
  ScriptedBoxes boxes;
  TirselNewDalmoSessionDialog dialog{nullptr, boxes};
};

TEST_F(SessionDialogTest, EmptyFieldsAreRefusedAndTheNicknameTakesOnlyItsCharacters) {
  // Fields are checked one at a time, address first: with both empty only the address is named,
  // and the nickname is asked for once the address is filled.
  dialog.startButton->click();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Server address should not be empty.");
  dialog.addressField->setText("127.0.0.1");
  dialog.startButton->click();
  EXPECT_EQ(boxes.shown.back().text, "Please enter your nickname.");
  EXPECT_FALSE(dialog.isBusy());
  // The characters are sent as key presses because setText bypasses a line edit's input checks. Of
  // "a", space and "b" the space is dropped, which leaves "ab".
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
  for (QKeyEvent* key : {&a, &space, &b}) QCoreApplication::sendEvent(dialog.nicknameField, key);
  EXPECT_EQ(dialog.nicknameField->text(), "ab");
  dialog.joinRadio->click();
  EXPECT_EQ(dialog.addressField->placeholderText(), "Join Session URL...");
  EXPECT_TRUE(dialog.shareConfiguration->isHidden());
}

// The task reports from a thread of its own; the dialog's slots run on the
// GUI thread.
TEST_F(SessionDialogTest, TheTaskThreadsReportsReachTheDialogQueued) {
  dialog.addressField->setText("127.0.0.1");
  dialog.nicknameField->setText("ann");
  kldx::SessionProgress* reported = nullptr;
  std::vector<int> tasks;
  // Sender and receiver live on the same thread, so this slot runs during the click and `reported`
  // is set by the time click returns.
  QObject::connect(&dialog, &TirselNewDalmoSessionDialog::newSession, &dialog,
                   [&](const kldx::DalmoCreateSessionRequest* request, kldx::SessionProgress* progress, int task) {
                     EXPECT_EQ(request->nickName, "ann");
                     reported = progress;
                     tasks.push_back(task);
                   });
  std::vector<int> finishes;
  QObject::connect(&dialog, &TirselNewDalmoSessionDialog::newSessionFinish, &dialog, [&](int type) {
    EXPECT_EQ(QThread::currentThread(), dialog.thread());
    finishes.push_back(type);
  });
  dialog.startButton->click();
  ASSERT_TRUE(reported);
  EXPECT_EQ(tasks, std::vector<int>{0});
  EXPECT_TRUE(dialog.isBusy());
  EXPECT_FALSE(dialog.progressBar->isHidden());
  EXPECT_EQ(dialog.statusLabel->text(), "Creating session...");
  // Joining only guarantees that the reports were made. Their effects wait in the event queue
  // until processEvents, so nothing may be checked before that call.
  std::thread task([reported] {
    reported->setText("uploading");
    reported->setTotal(10);
    reported->setStep(3);
    reported->setStep(2);
  });
  task.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.statusLabel->text(), "Uploading scene and assets...");
  // Step 3 of 10 stands at 3000 on the bar. The later step 2 would give 2000, so a report that
  // goes backwards is ignored.
  EXPECT_EQ(dialog.progressBar->value(), 3000);
  // A known text such as "uploading" is replaced by a friendlier sentence; an unknown one is shown
  // as it is. A new text also starts the bar again from 0.
  std::thread unknown([reported] { reported->setText("thinking"); });
  unknown.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.statusLabel->text(), "thinking");
  EXPECT_EQ(dialog.progressBar->value(), 0);
  // The user cancels; the task then finishes: a cancelled start.
  dialog.closeButton->click();
  // During a running task the button asks for a cancel and is then disabled, so the request cannot
  // be made twice.
  EXPECT_FALSE(dialog.closeButton->isEnabled());
  std::thread finishing([reported] { reported->finish(); });
  finishing.join();
  QCoreApplication::processEvents();
  // finish arrives after the cancel and is therefore reported as type 1; the failure below adds
  // type 2.
  EXPECT_EQ(finishes, std::vector<int>{1});
  // A failure reported with the abort state 0.
  auto* progress = static_cast<SessionProgressCB*>(reported);
  std::thread failing([progress] { progress->setAbort(0); });
  failing.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(finishes, (std::vector<int>{1, 2}));
}

TEST_F(SessionDialogTest, JoiningShowsNoBarAndTheInfoDialogKeepsOpenOnNo) {
  dialog.joinRadio->click();
  dialog.addressField->setText("http://127.0.0.1/s/1");
  dialog.nicknameField->setText("bo");
  std::vector<int> tasks;
  QObject::connect(&dialog, &TirselNewDalmoSessionDialog::newSession, &dialog,
                   [&](const kldx::DalmoCreateSessionRequest*, kldx::SessionProgress*, int task) { tasks.push_back(task); });
  dialog.startButton->click();
  // Joining is task 2, where creating a session was task 0, and it shows only a status text
  // without a bar.
  EXPECT_EQ(tasks, std::vector<int>{2});
  EXPECT_TRUE(dialog.progressBar->isHidden());
  EXPECT_EQ(dialog.statusLabel->text(), "Joining session...");

  TirselDalmoSessionInfoDialog info(nullptr, "http://127.0.0.1/s/1", true);
  EXPECT_EQ(info.endButton->text(), "Destroy Session");
  bool answer = false;
  int asked = 0;
  // The signal's return value decides whether the dialog closes, which needs a direct connection.
  // `answer` is captured by reference, so the test can change the reply between the two clicks.
  QObject::connect(&info, &TirselDalmoSessionInfoDialog::destroySession, &info, [&] {
    ++asked;
    return answer;
  });
  info.show();
  info.endButton->click();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(info.isVisible());
  answer = true;
  info.endButton->click();
  EXPECT_FALSE(info.isVisible());
  // Copying works from the session address the dialog holds and does not depend on the dialog
  // being visible.
  info.copyButton->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "http://127.0.0.1/s/1");
}

}  // namespace
