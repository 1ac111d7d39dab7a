/*
 * Checks the controls on the main window's pages: page and tone-range switches, imports, camera
 * recording, video recording, pausing, and the notice of a newer version. Panels with the controls
 * these tests need replace the standard ones where makePagesWindow is used; other tests take the
 * window's own. A click or a signal goes through the window to the fixture's recorders, such as
 * calls, dialogs, boxes and openedUrls, which the tests then compare. Recorders last for the whole
 * test, so loops that build several windows clear them or look only at the last entry.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDoubleSpinBox>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QString>
#include <QToolButton>
#include <QUrl>
#include <QVersionNumber>

#include <memory>
#include <vector>

#include "gui/main_window/main_window_texts.h"
#include "gui/widgets/buttons/clickable_label.h"
#include "main_window_fixture.h"
#include "widget_events.h"

namespace {

// The placeholders with the colour-correction page's tone-range switch,
// the render settings' page switch and the lights import button.
class PageControlsPanels final : public MainWindowPanels {
 public:
  // Builds the standard panels and then puts real widgets where the window expects its page
  // controls. It has to be done before the panels are returned, as the window connects to what it
  // finds in them.
  MainWindowPanelWidgets build(QWidget& window, QMenuBar& menus) override {
    MainWindowPanelWidgets panels = WindowPanelsBuilder().build(window, menus);
    ColorCorrectionWidgets& corrections = panels.colorCorrections;
    corrections.rangeSwitch = new QWidget(&window);
    for (size_t range = 0; range < corrections.rangeButtons.size(); ++range) {
      // Radio buttons with the same parent exclude one another, which is why all of them are
      // children of the range switch.
      corrections.rangeButtons[range] = new QRadioButton(corrections.rangeSwitch);
      // One row for each range is enough, since shownRange looks only at the first.
      corrections.rangeRows[range] = {new QWidget(&window)};
    }
    panels.renderSettings.advanced = new QRadioButton(QStringLiteral("Advanced"), &window);
    panels.renderSettings.settingsPages = new QStackedWidget(&window);
    // Two empty pages, which the stack takes over; the first one added becomes the current page.
    for (int page = 0; page < 2; ++page) panels.renderSettings.settingsPages->addWidget(new QWidget);
    panels.importLights = new QPushButton(QStringLiteral("Import lights from file"), &window);
    panels.importCamera = new QPushButton(QStringLiteral("Import camera from file"), &window);
    panels.createCamera = new QPushButton(QStringLiteral("Create camera"), &window);
    panels.ungroupLights = new QPushButton(QStringLiteral("Ungroup selected lights"), &window);
    panels.cameraPanel.widgets.focusDistance = new QDoubleSpinBox(&window);
    panels.cameraPanel.widgets.clipFar = new QDoubleSpinBox(&window);
    panels.cameraPanel.widgets.regenerateDisplacement = new QPushButton(QStringLiteral("Regenerate displacement"), &window);
    return panels;
  }
};

class MainWindowPages : public gui_test::MainWindowTest {
 protected:
  TirselMainWindow& makePagesWindow() {
    WindowSeams seams = scriptedSeams();
    seams.panels = std::make_unique<PageControlsPanels>();
    return makeWindow(std::move(seams));
  }
  // The tone range whose rows show; -1 for none.
  static int shownRange(const ColorCorrectionWidgets& corrections) {
    // Asks for isHidden, which tells the row's own state; isVisible would also be false while the
    // window itself is not shown. If several rows showed, the lowest range would be given.
    for (size_t range = 0; range < corrections.rangeRows.size(); ++range)
      if (!corrections.rangeRows[range][0]->isHidden()) return static_cast<int>(range);
    return -1;
  }
};

TEST_F(MainWindowPages, OnlyTheToneRangeButtonThatBecomesCheckedChoosesItsRange) {
  TirselMainWindow& main = makePagesWindow();
  const ColorCorrectionWidgets& corrections = main.panelWidgets().colorCorrections;
  corrections.rangeButtons[2]->setChecked(true);
  EXPECT_EQ(shownRange(corrections), 2);
  // Two buttons change here, 2 to unchecked and 3 to checked. Only the one that becomes checked
  // may choose, or the rows of range 2 could be left showing.
  corrections.rangeButtons[3]->setChecked(true);  // unchecks the midtones first
  EXPECT_EQ(shownRange(corrections), 3);
  // Qt refuses to uncheck the checked button of an exclusive set, so exclusion is switched off
  // first. The range must then stay at 3, though no button is checked.
  corrections.rangeButtons[3]->setAutoExclusive(false);
  corrections.rangeButtons[3]->setChecked(false);
  EXPECT_EQ(shownRange(corrections), 3);
  EXPECT_FALSE(corrections.rangeSwitch->isHidden());
}

TEST_F(MainWindowPages, TheAdvancedRadioButtonSwitchesTheRenderSettingsPages) {
  TirselMainWindow& main = makePagesWindow();
  const RenderSettingsWidgets& settings = main.panelWidgets().renderSettings;
  settings.advanced->setChecked(true);
  // The stack starts on page 0 as well, so it is the change to page 1 below that proves the switch
  // works.
  EXPECT_EQ(settings.settingsPages->currentIndex(), 0);
  settings.advanced->setAutoExclusive(false);  // alone, it unchecks only so
  settings.advanced->setChecked(false);
  EXPECT_EQ(settings.settingsPages->currentIndex(), 1);
}

TEST_F(MainWindowPages, TheListersImportOnlyLightsOrCamerasAndMakeACameraOfTheView) {
  TirselMainWindow& main = makePagesWindow();
  // The answers are taken in the order they are queued, so the lights file belongs to the first
  // click and the cameras file to the second.
  fileAnswers.push_back(existingFile("lights.kldx"));
  fileAnswers.push_back(existingFile("cameras.kldx"));
  main.panelWidgets().importLights->click();
  main.panelWidgets().importCamera->click();
  // The number passed on limits what is taken from the file: the lights button gives 8 and the
  // camera button 1.
  EXPECT_EQ(calls.importParts, (std::vector<int>{8, 1}));
  EXPECT_EQ(dialogs.at(0).caption, QStringLiteral("Import file"));
  main.panelWidgets().createCamera->click();
  EXPECT_EQ(calls.camerasOfView, 1);
}

// The window's own Camera page holds the camera lister's tool bar: create,
// the camera recording, import.
TEST_F(MainWindowPages, TheCameraPagesListerBarCreatesRecordsAndImports) {
  TirselMainWindow& main = makeWindow(scriptedSeams());
  const MainWindowPanelWidgets& parts = main.panelWidgets();
  ASSERT_NE(parts.cameraListerTools, nullptr);
  // The cast is not checked at run time, so the left side bar has to be a stacked widget. The page
  // number used below is an index into it.
  auto* pages = static_cast<QStackedWidget*>(parts.leftSideBar);
  EXPECT_TRUE(pages->widget(parts.cameraOptionsPage)->isAncestorOf(parts.cameraListerTools));
  auto* row = qobject_cast<QBoxLayout*>(parts.cameraListerTools->layout());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->itemAt(0)->widget(), parts.createCamera);
  auto* record = qobject_cast<QToolButton*>(row->itemAt(1)->widget());
  ASSERT_NE(record, nullptr);
  // The button shows the window's own action, so its check mark and enabled state follow that
  // action without further code.
  EXPECT_EQ(record->defaultAction(), main.recordCameraAction());
  EXPECT_EQ(row->itemAt(2)->widget(), parts.importCamera);
  EXPECT_EQ(parts.createCamera->property(kIconPathProperty).toString(), ":/res/icons/create_camera.svg");
  // The property only holds a path; a pixmap that is not null shows that the icon can be loaded
  // from the resources.
  EXPECT_FALSE(QIcon(":/res/icons/create_camera.svg").pixmap(20, 20).isNull());
  parts.createCamera->click();
  EXPECT_EQ(calls.camerasOfView, 1);
  fileAnswers.push_back(existingFile("cameras.kldx"));
  parts.importCamera->click();
  EXPECT_EQ(calls.importParts, std::vector<int>{1});
}

TEST_F(MainWindowPages, TheCameraLengthFieldsTakeTheSceneUnit) {
  TirselMainWindow& main = makePagesWindow();
  // Going through 1.0 first makes 0.0254 a real change of value, whatever scale the scene starts
  // with.
  host.sceneProps().setRenderMetersScale(1.0);
  // An inch is 0.0254 metres, so the fields show the inch mark. A scale of 0.5, used below,
  // matches no unit with a suffix, and the suffix is cleared again.
  host.sceneProps().setRenderMetersScale(0.0254);
  const CameraOptionsWidgets& camera = main.panelWidgets().cameraPanel.widgets;
  EXPECT_EQ(camera.focusDistance->suffix(), QStringLiteral(" \""));
  host.sceneProps().setRenderMetersScale(0.5);
  EXPECT_TRUE(camera.clipFar->suffix().isEmpty());
}

TEST_F(MainWindowPages, CancellingTheRenderSetUpEndsOnlyItsOwnPause) {
  TirselMainWindow& main = makeWindow();
  // Pairs of the pause flags now set and those that must remain. Cancelling takes away the flag 8
  // alone: 8 leaves 0, 9 leaves 1 and 12 leaves 4, so a pause made for another reason goes on.
  for (const auto& [flags, resumed] : {std::pair{8, 0}, std::pair{9, 1}, std::pair{12, 4}}) {
    host.pauseFlagsNow = flags;
    main.onRenderStartCancelled();
    ASSERT_FALSE(calls.pauses.empty());
    EXPECT_EQ(calls.pauses.back(), resumed) << flags;
  }
}

TEST_F(MainWindowPages, TheVideoStartDialogRecordsIntoTheChosenFileOfEitherContainer) {
  TirselMainWindow& main = makeWindow();
  const QString clip = files.filePath("clip.mkv");
  fileAnswers.push_back(clip);
  main.onVideoStartRecording();
  ASSERT_EQ(dialogs.size(), 1U);
  EXPECT_EQ(dialogs[0].filter, QStringLiteral("MP4 (*.mp4);;Matroska (*.mkv)"));
  EXPECT_EQ(calls.encodings, std::vector<QString>{clip});
  // Cancelled: nothing is recorded.
  main.onStopVideo();
  // The one queued file name has been used, so this dialog comes back empty and the count of
  // recordings stays at 1.
  main.onVideoStartRecording();
  EXPECT_EQ(calls.encodings.size(), 1U);
}

TEST_F(MainWindowPages, TheUpdateLinkOpensTheDownloadPageOnceAndGoes) {
  TirselMainWindow& main = makeWindow();
  main.show();
  int clicked = 0;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&main, &TirselMainWindow::updateLinkClicked, &scope, [&clicked] { ++clicked; });
  main.onUpdateAvailable(QVersionNumber(2, 7, 0), QStringLiteral("Pellorn 2.7"), QStringLiteral("https://example.org/get"));
  auto* tag = main.findChild<TirselClickableLabel*>(QStringLiteral("updateTag"));
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->text(), QStringLiteral("Pellorn 2.7 is available"));
  EXPECT_EQ(tag->toolTip(), QStringLiteral("Click to to open download page"));
  EXPECT_EQ(main.panelWidgets().topBarExtras->indexOf(tag), 0);

  gui_test::leftClick(*tag, QPoint(2, 2));
  EXPECT_EQ(openedUrls, std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/get"))});
  EXPECT_EQ(clicked, 1);
  EXPECT_EQ(main.panelWidgets().topBarExtras->count(), 0);
  // A widget given to deleteLater goes only when its event is delivered. No event loop runs here,
  // so the event is sent by hand before the search below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(main.findChild<QLabel*>(QStringLiteral("updateTag")), nullptr);
}

// The download link comes from the remote version data: only web
// addresses open, whichever way the user follows the notice.
TEST_F(MainWindowPages, OnlyWebAddressesOfAnUpdateNoticeOpen) {
  struct LinkCase {
    const char* url;
    bool opens;
  };
  for (const LinkCase& c : std::vector<LinkCase>{{"https://example.org/get", true},
                                                 {"HTTP://example.org/get", true},
                                                 {"file:///etc/passwd", false},
                                                 {"ms-settings:display", false},
                                                 {"javascript:alert(1)", false},
                                                 {"https://", false},
                                                 {"", false}}) {
    SCOPED_TRACE(c.url);
    // Runs each address both ways: not asked, the notice is a link to click; asked, it is a box
    // that the queued Open answers.
    for (const bool asked : {false, true}) {
      TirselMainWindow& main = makeWindow();
      main.show();
      openedUrls.clear();
      boxAnswers = {QMessageBox::Open};
      int clicked = 0;
      const QObject scope;
      QObject::connect(&main, &TirselMainWindow::updateLinkClicked, &scope, [&clicked] { ++clicked; });
      if (asked) {
        QAction* check = nullptr;
        // Searches all the menus and keeps the first match, so the test does not depend on where
        // the entry stands.
        for (const QAction* menu : main.mainMenuBar()->actions())
          if (menu->menu() != nullptr && check == nullptr) check = menuEntry(menu->menu(), "Check for &Updates");
        ASSERT_NE(check, nullptr);
        check->trigger();
      }
      main.onUpdateAvailable(QVersionNumber(2, 7, 0), QStringLiteral("Pellorn 2.7"), QString::fromLatin1(c.url));
      if (!asked) {
        auto* tag = main.findChild<QLabel*>(QStringLiteral("updateTag"));
        ASSERT_NE(tag, nullptr);
        gui_test::leftClick(*tag, QPoint(2, 2));
      }
      // The address is opened and the signal sent together or not at all; an address that is
      // refused must not count as a click.
      EXPECT_EQ(openedUrls.size(), c.opens ? 1U : 0U) << asked;
      EXPECT_EQ(clicked, c.opens ? 1 : 0) << asked;
    }
  }
}

// A check the user asked for from the Help menu is answered in a box: a
// question whether to open the page of a newer version, or that there is
// none; an automatic check that finds none says nothing.
TEST_F(MainWindowPages, ACheckTheUserAskedForIsAnsweredInABox) {
  struct AnswerCase {
    const char* what;
    bool asked;
    bool available;
    QMessageBox::StandardButton answer;
    std::vector<QString> texts;  // the boxes shown
    std::vector<QUrl> opened;
  };
  const QString url = QStringLiteral("https://example.org/get");
  const std::vector<AnswerCase> cases = {
      {"a newer version, opened", true, true, QMessageBox::Open, {"Pellorn 2.7 available.\nOpen download page?"},
       {QUrl(url)}},
      {"a newer version, cancelled", true, true, QMessageBox::Cancel, {"Pellorn 2.7 available.\nOpen download page?"}, {}},
      {"none newer", true, false, QMessageBox::Ok, {"No updates found. You are running the latest version."}, {}},
      {"none newer, not asked", false, false, QMessageBox::Ok, {}, {}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new window for each case, because a window that was once asked to check keeps answering in
    // boxes. The fixture's lists are shared by all the cases and so are cleared below.
    TirselMainWindow& main = makeWindow();
    boxes.clear();
    openedUrls.clear();
    boxAnswers = {c.answer};
    int clicked = 0;
    int requested = 0;
    const QObject scope;  // ends the connections below with the locals they write
    QObject::connect(&main, &TirselMainWindow::updateLinkClicked, &scope, [&clicked] { ++clicked; });
    QObject::connect(&main, &TirselMainWindow::updateCheckRequested, &scope, [&requested] { ++requested; });
    QAction* check = nullptr;
    for (const QAction* menu : main.mainMenuBar()->actions())
      if (menu->menu() != nullptr && check == nullptr) check = menuEntry(menu->menu(), "Check for &Updates");
    ASSERT_NE(check, nullptr);
    // Triggering the entry only sends the request; the test itself then plays the part of the
    // check and delivers the result.
    if (c.asked) check->trigger();
    EXPECT_EQ(requested, c.asked ? 1 : 0);
    if (c.available)
      main.onUpdateAvailable(QVersionNumber(2, 7, 0), QStringLiteral("Pellorn 2.7"), url);
    else
      main.onUpdateNotAvailable();
    std::vector<QString> texts;
    for (const gui_test::AskedBox& box : boxes) {
      texts.push_back(box.text);
      EXPECT_EQ(box.title, QStringLiteral("Update check"));
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(openedUrls, c.opened);
    // The link signal also goes out when the page is opened from the box, once for each page
    // opened.
    EXPECT_EQ(clicked, static_cast<int>(c.opened.size()));
    EXPECT_EQ(main.findChild<QLabel*>(QStringLiteral("updateTag")), nullptr);
    // A check the user asked for makes every later notice a box; without
    // one a notice is a link.
    boxAnswers = {QMessageBox::Cancel};
    main.onUpdateAvailable(QVersionNumber(2, 7, 0), QStringLiteral("Pellorn 2.7"), url);
    EXPECT_EQ(main.findChild<QLabel*>(QStringLiteral("updateTag")) != nullptr, !c.asked);
    // The second notice adds a box only where the user had asked, giving 1 + 1 = 2 boxes; in the
    // case not asked there are still none and the link appears instead.
    EXPECT_EQ(boxes.size(), c.texts.size() + (c.asked ? 1 : 0));
  }
}

TEST_F(MainWindowPages, RegeneratingDisplacementTessellatesAgainAndKeepsTheButtonsText) {
  TirselMainWindow& main = makePagesWindow();
  QAbstractButton& regenerate = *main.panelWidgets().cameraPanel.widgets.regenerateDisplacement;
  regenerate.click();
  EXPECT_EQ(calls.tessellations, 1);
  EXPECT_EQ(regenerate.text(), QStringLiteral("Regenerate displacement"));
  // Only the start of the style sheet is fixed, so further rules may follow it.
  EXPECT_TRUE(regenerate.styleSheet().startsWith(QStringLiteral("QPushButton { background-color: transparent }")));
}

TEST_F(MainWindowPages, ClosingTheSceneEndsACameraRecordingAndTheLightUngrouping) {
  TirselMainWindow& main = makePagesWindow();
  QAbstractButton& ungroup = *main.panelWidgets().ungroupLights;
  // Enables the ungroup button first, so that finding it disabled after the clearing means
  // something.
  main.onSelectionAvailable(true);
  EXPECT_TRUE(ungroup.isEnabled());
  main.recordCameraAction()->trigger();
  ASSERT_TRUE(main.recordCameraAction()->isChecked());
  main.clearSceneUi();
  EXPECT_FALSE(main.recordCameraAction()->isChecked());
  // One true from starting the recording and one false from the clearing, which ends it and also
  // takes the check mark off the action.
  EXPECT_EQ(calls.walkthroughs, (std::vector<bool>{true, false}));
  EXPECT_FALSE(ungroup.isEnabled());
  main.clearSceneUi();  // nothing recording: nothing more ends
  EXPECT_EQ(calls.walkthroughs.size(), 2U);
}

}  // namespace
