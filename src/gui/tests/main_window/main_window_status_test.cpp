/*
 * Checks what the window tells the user about its state: the banner and the viewport border, the
 * live-link menu, the status messages and the strip's indicators. Tests set host state or call the
 * window as the application would, then read labels, style sheets and recorded calls. Banner
 * states are bits that stay set until they are cleared, so table tests reset them between rows.
 * File dialogs take their replies from a scripted list, and visibility checks need a window that
 * has been shown.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>

#include "gui/widgets/theme/dark_palette.h"
#include "gui/panels/status/status_banner.h"
#include "gui/panels/status/status_strip.h"
#include "kldx/hub/core_settings.h"
#include "kldx/livelink/host/live_link_host.h"
#include "main_window_fixture.h"

namespace {

class MainWindowStatus : public gui_test::MainWindowTest {
 protected:
  // Finds the menu by its position in the menu bar, so adding or moving a menu before it breaks
  // the tests that use these helpers. The helpers read the fixture's window, so makeWindow has to
  // run first.
  QMenu* liveLinkMenu() const { return window->mainMenuBar()->actions()[5]->menu(); }
  // The entry is dereferenced without a check, so the text must name an existing one.
  bool enabled(const char* text) const { return menuEntry(liveLinkMenu(), text)->isEnabled(); }
  // The status line is the last action of the menu; an entry appended after it would be read
  // instead.
  QString statusLine() const { return liveLinkMenu()->actions().last()->text(); }
  QString message() const { return window->statusStrip()->statusBar()->currentMessage(); }
  QString bannerWord() const { return window->statusStrip()->bannerStateLabel()->text(); }
};

TEST_F(MainWindowStatus, TheBannerShowsTheFirstStateThatHolds) {
  struct BannerCase {
    // Several bits may be set at once; the row then shows which of them wins.
    int bits;
    const char* word;
    enum Source { Fixed, Placeholder, Highlight } source;
    QColor colour;  // when Fixed
    // A fragment looked for in the viewport frame's style sheet, not the whole sheet.
    const char* border;
    bool resolutionShown;
  };
  constexpr auto fixed = BannerCase::Fixed, placeholder = BannerCase::Placeholder, highlight = BannerCase::Highlight;
  const QColor amber(243, 184, 48), green(119, 178, 42), red(231, 69, 73), purple(177, 96, 159);
  // The rows combine states to pin down their priority: Paused beats CameraRecording, Idle beats
  // HqRendering, HqRendering beats CameraRecording, and ViewportCapture beats LiveLink. LiveLink
  // joins Paused or Idle by adding its words and switching to the highlight colour, while the
  // dashed or dotted border stays. Session adds DALMO only next to LiveLink; alone it reads
  // RENDERING.
  const BannerCase table[] = {
      {0, "RENDERING", placeholder, {}, "margin: 2px; border: none;", true},
      {StatusBanner::Paused | StatusBanner::CameraRecording, "PAUSED", fixed, amber, "dashed", false},
      {StatusBanner::CameraRecording, "CAMERA RECORDING", fixed, red, "solid", true},
      {StatusBanner::Paused | StatusBanner::LiveLink, "PAUSED LIVE LINK", highlight, {}, "dashed", false},
      {StatusBanner::Idle | StatusBanner::LiveLink | StatusBanner::Session, "IDLE LIVE LINK DALMO", highlight, {},
       "dotted", false},
      {StatusBanner::Idle | StatusBanner::HqRendering, "IDLE", fixed, amber, "dotted", false},
      {StatusBanner::HqRendering | StatusBanner::CameraRecording, "HQ RENDERING", fixed, green, "solid", true},
      {StatusBanner::ViewportCapture | StatusBanner::LiveLink, "VIEWPORT CAPTURE", fixed, purple, "solid", true},
      {StatusBanner::LiveLink | StatusBanner::Session, "LIVE LINK DALMO", highlight, {}, "solid", true},
      {StatusBanner::Session, "RENDERING", placeholder, {}, "margin: 2px; border: none;", true},
  };
  TirselMainWindow& main = makeWindow();
  // A child of an unshown window is not visible, so the resolution label's check below would fail
  // without this.
  main.show();
  StatusBanner& banner = *main.statusBanner();
  EXPECT_FALSE(banner.pulsing());  // the constructor's redraw
  for (const BannerCase& row : table) {
    // Bits add up across calls, so the previous row's are cleared first. Otherwise Paused from the
    // second row would still win in the third and show PAUSED instead of CAMERA RECORDING.
    main.updateStatusBanner(0x7f, false);
    main.updateStatusBanner(row.bits, true);
    EXPECT_EQ(bannerWord(), row.word) << row.bits;
    // The dark palette's colours, whatever palette the window has: the
    // toolkit's own placeholder is a faint black, unreadable on the tag.
    const QColor expected = row.source == fixed         ? row.colour
                            : row.source == placeholder ? makeDarkPalette().color(QPalette::PlaceholderText)
                                                        : makeDarkPalette().color(QPalette::Highlight);
    EXPECT_EQ(banner.colour(), expected) << row.bits;
    EXPECT_TRUE(main.viewportFrame()->styleSheet().contains(row.border)) << row.bits;
    // Placeholder rows have no border, so the frame's sheet has no border colour to look for; the
    // tag's sheet is checked in every row.
    if (row.source != placeholder) {
      EXPECT_TRUE(main.viewportFrame()->styleSheet().contains(expected.name())) << row.bits;
    }
    EXPECT_TRUE(main.statusStrip()->bannerTagWidget()->styleSheet().contains(expected.name())) << row.bits;
    EXPECT_EQ(main.statusStrip()->resolutionLabel()->isVisible(), row.resolutionShown) << row.bits;
    // Pulsing depends on the bits and not on the word: Session alone reads RENDERING like the
    // empty state, yet it pulses.
    EXPECT_EQ(banner.pulsing(), row.bits != 0) << row.bits;
  }
  main.updateStatusBanner(0x7f, false);
  EXPECT_FALSE(banner.pulsing());
  // The prefix has a label of its own, so the state word stays RENDERING.
  banner.setResponsiveDesktop(true);
  EXPECT_EQ(main.statusStrip()->bannerPrefixLabel()->text(), "(RESPONSIVE DESKTOP)  ");
  EXPECT_EQ(bannerWord(), "RENDERING");
}

TEST_F(MainWindowStatus, ThePulseRunsFromFullBrightnessToHalfAndBack) {
  TirselMainWindow& main = makeWindow();
  main.updateStatusBanner(StatusBanner::Paused, true);
  const StatusBanner& banner = *main.statusBanner();
  // The brightness falls from 1.0 at 0 to 0.5 at 2500 and is back at 1.0 at 5000. At 3750, halfway
  // through the return, it is 0.75. Only the value changes; the hue stays that of the amber.
  EXPECT_NEAR(banner.pulseColour(0).valueF(), 1.0, 0.01);
  EXPECT_NEAR(banner.pulseColour(2500).valueF(), 0.5, 0.01);
  EXPECT_NEAR(banner.pulseColour(3750).valueF(), 0.75, 0.01);
  EXPECT_NEAR(banner.pulseColour(5000).valueF(), 1.0, 0.01);
  EXPECT_EQ(banner.pulseColour(2500).hsvHue(), QColor(243, 184, 48).hsvHue());
}

TEST_F(MainWindowStatus, APausedViewportHasAnAmberBorder) {
  TirselMainWindow& main = makeWindow();
  main.show();
  main.finishInitialization();
  main.updateStatusBanner(StatusBanner::Paused, true);
  // Grabs the painted frame, because a style sheet with the right text does not prove that the
  // border is drawn.
  const QImage frame = main.viewportFrame()->grab().toImage();
  ASSERT_GT(frame.width(), 40);
  // Along the top border, dashes of amber with gaps between them.
  int amber = 0;
  for (int x = 0; x < frame.width(); ++x)
    if (frame.pixelColor(x, 0) == QColor(243, 184, 48)) ++amber;
  // More than a quarter of the top pixel row must be amber, which rules out a missing border, but
  // not the full row, which would be a solid line.
  EXPECT_GT(amber, frame.width() / 4);
  EXPECT_LT(amber, frame.width());
}

TEST_F(MainWindowStatus, TheLiveLinkMenuFollowsTheServersState) {
  host.sessionState = 2;
  props.setDalmoEnabled(true);
  TirselMainWindow& main = makeWindow();
  main.show();
  host.hostKind = 2;
  main.updateLiveLinkHostIndicator();

  // The first value is the server's state and the next two are its ports. State 1 is listening:
  // the server can be stopped or moved to another port, but nothing is connected, so the banner
  // has no bits even though a session is running.
  main.onLiveLinkToggled({1, 20701, 20703, false});
  EXPECT_EQ(message(), "Waiting for live link on port 20701 and 20703");
  EXPECT_EQ(statusLine(), "Status: listening on port 20701 and livelink2 port 20703");
  EXPECT_FALSE(enabled("&Start Server"));
  EXPECT_TRUE(enabled("S&top Server"));
  EXPECT_TRUE(enabled("&Change Port..."));
  EXPECT_FALSE(main.statusStrip()->liveLinkHostLabel()->isVisible());
  EXPECT_EQ(main.statusBanner()->stateBits(), 0);

  // Once connected, the server entries are disabled, Stop and Change Port included, as are the
  // file commands that would replace or reload the scene. The status line now names the first port
  // only.
  main.onLiveLinkToggled({3, 20701, 20703, true});
  EXPECT_EQ(message(), "Kelo live link established on port 20701");
  EXPECT_EQ(statusLine(), "Status: connected on port 20701");
  for (const char* entry : {"&Start Server", "S&top Server", "&Change Port..."}) EXPECT_FALSE(enabled(entry)) << entry;
  QMenu* file = main.mainMenuBar()->actions()[0]->menu();
  for (const char* entry : {"&New Scene", "&Open Scene...", "&Import...", "&Reload Scene", "&Open Scene Location",
                            "R&ecent Files"})
    EXPECT_FALSE(menuEntry(file, entry)->isEnabled()) << entry;
  EXPECT_TRUE(menuEntry(file, "&Dalmo Session")->isEnabled());  // the session's own connection
  EXPECT_EQ(main.statusBanner()->stateBits(), StatusBanner::LiveLink | StatusBanner::Session);
  EXPECT_EQ(bannerWord(), "LIVE LINK DALMO");

  // The menu entry follows the host's session state and is disabled at 0, while the banner keeps
  // its Session bit next to LiveLink.
  host.sessionState = 0;
  main.onLiveLinkToggled({2, 20701, 20703, true});
  EXPECT_FALSE(menuEntry(file, "&Dalmo Session")->isEnabled());
  EXPECT_EQ(main.statusBanner()->stateBits(), StatusBanner::LiveLink | StatusBanner::Session);

  // Stopped, twice: the texts are written again and the message cleared.
  for (int round = 0; round < 2; ++round) {
    // An older message is put back in each round. The second round therefore shows that a stop
    // clears it even when the server was stopped already.
    main.showStatusMessage("older", 0);
    main.onLiveLinkToggled({0, 20701, 20703, false});
    EXPECT_TRUE(message().isEmpty());
    EXPECT_EQ(statusLine(), "Status: server not running");
    EXPECT_TRUE(enabled("&Start Server"));
    EXPECT_FALSE(enabled("S&top Server"));
    EXPECT_TRUE(menuEntry(file, "&Open Scene...")->isEnabled());
    EXPECT_TRUE(menuEntry(file, "R&ecent Files")->isEnabled());
    EXPECT_EQ(main.statusBanner()->stateBits(), 0);
  }
}

TEST_F(MainWindowStatus, TheSaveCommandsSaveInPlaceOrAskAndReport) {
  struct SaveCase {
    bool sceneFile;
    const char* chosen;  // empty: cancelled
    bool succeeds;
    int dialogs;
    const char* shown;
    bool folderRemembered;
  };
  // With a scene file the save goes in place without a dialog. Without one a name is asked for:
  // cancelling returns false and shows no message, and a chosen folder is remembered even if the
  // save then fails.
  const SaveCase table[] = {
      {true, "", true, 0, "Pellorn file saved", false},
      {true, "", false, 0, "ERROR: Failed to save Pellorn file", false},
      {false, "", true, 1, "", false},
      {false, "elsewhere/copy.pellorn", true, 1, "Config saved", true},
      {false, "elsewhere/copy.pellorn", false, 1, "ERROR: Failed to save Pellorn file", true},
  };
  const QString scene = existingFile("scene/main.klscene");
  for (const SaveCase& row : table) {
    calls = {};
    dialogs.clear();
    host.scene.setFilenameScene(row.sceneFile ? scene : QString());
    host.saveSucceeds = row.succeeds;
    const QString chosen = *row.chosen ? files.filePath(row.chosen) : QString();
    // The reply the file dialog will give; an empty string means the user cancelled.
    fileAnswers = {chosen};
    // A new window per row starts with an empty status bar, so the cancelled row's empty message
    // cannot be hidden by the failure text before it.
    TirselMainWindow& main = makeWindow();
    const bool saved = main.saveConfig();
    // True needs both a successful save and a target, which is either the scene file or a chosen
    // name. The cancelled row has succeeds set and still expects false.
    EXPECT_EQ(saved, row.succeeds && (row.sceneFile || *row.chosen)) << row.shown;
    EXPECT_EQ(static_cast<int>(dialogs.size()), row.dialogs) << row.shown;
    EXPECT_EQ(message(), row.shown);
    // Counts saves in place only; a save under a chosen name leaves it at 0.
    EXPECT_EQ(calls.saves, row.sceneFile ? 1 : 0) << row.shown;
    EXPECT_EQ(main.dialogLocations().saveConfig, row.folderRemembered ? files.filePath("elsewhere") : QString())
        << row.shown;
    if (row.dialogs) {
      EXPECT_EQ(dialogs[0].caption, "Save Pellorn file");
      EXPECT_EQ(dialogs[0].filter, "Pellorn file (*.pellorn)");
      EXPECT_TRUE(dialogs[0].save);
    }
  }
}

TEST_F(MainWindowStatus, ImagesSaveInTheSceneFolderOrUnderAChosenName) {
  const QString scene = existingFile("scene/main.klscene");
  TirselMainWindow& main = makeWindow();
  // Set after the window was built, so the scene file is looked up at the time of saving.
  host.scene.setFilenameScene(scene);
  main.quickSaveImage();
  EXPECT_EQ(calls.imagesSavedInFolder, 1);
  EXPECT_EQ(message(), "Image saved in scene folder");
  host.saveSucceeds = false;
  main.quickSaveImage();
  EXPECT_EQ(message(), "ERROR: Failed to save image in scene folder");
  EXPECT_TRUE(dialogs.empty());

  // Without a scene file the quick save asks for a name.
  host.scene.setFilenameScene("");
  host.saveSucceeds = true;
  const QString shot = files.filePath("shots/a.png");
  fileAnswers = {shot};
  main.quickSaveImage();
  ASSERT_EQ(dialogs.size(), 1U);
  EXPECT_EQ(dialogs[0].caption, "Save Image");
  EXPECT_EQ(message(), "Saved " + shot);
  EXPECT_EQ(main.dialogLocations().saveImage, files.filePath("shots"));
  host.saveSucceeds = false;
  // A dialog uses up its reply, so a new one is needed here. The later cancelled call gets none on
  // purpose.
  fileAnswers = {shot};
  main.saveImageAs();
  EXPECT_EQ(message(), "ERROR: Failed to save image " + shot);
  // The second dialog starts in the folder the first save remembered.
  EXPECT_EQ(dialogs[1].folder, files.filePath("shots"));
  // Clears the failure text first, so the empty message at the end shows that a cancelled save
  // writes nothing.
  main.showStatusMessage("", 0);
  main.saveImageAs();  // cancelled: the application still hears of it
  // The failed attempt is recorded too, and the cancelled one arrives as an empty name.
  EXPECT_EQ(calls.imagesSaved, (std::vector<QString>{shot, shot, QString()}));
  EXPECT_TRUE(message().isEmpty());
}

// "error" in any letter case turns the status text red, "warning" (without
// "error") yellow; any other text clears the colour the previous one left.
TEST_F(MainWindowStatus, AMessagesWordsColourTheStatusText) {
  struct MessageCase {
    const char* text;
    const char* sheet;
  };
  // Matching is by substring, so "Errors" counts and "warn err" does not. The order of rows
  // matters as well: those without a colour come right after a coloured one, which shows that the
  // old colour is removed.
  const MessageCase table[] = {
      {"ERROR: Failed to save image", "QStatusBar { color: red }"},
      {"Scene ready.", ""},
      {"1 Warning in scene", "QStatusBar { color: yellow }"},
      {"warning: texture error", "QStatusBar { color: red }"},
      {"Errors and WARNINGS", "QStatusBar { color: red }"},
      {"", ""},
      {"wArNiNg", "QStatusBar { color: yellow }"},
      {"warn err", ""},
  };
  TirselMainWindow& main = makeWindow();
  for (const MessageCase& row : table) {
    main.showStatusMessage(row.text, 0);
    EXPECT_EQ(message(), row.text);
    EXPECT_EQ(main.statusStrip()->statusBar()->styleSheet(), row.sheet) << row.text;
  }
}

// The statistics reach the strip's indicators; the headset box follows the
// application's headset session.
TEST_F(MainWindowStatus, TheStatisticsAndTheHeadsetSessionReachTheStatusBar) {
  TirselMainWindow& main = makeWindow();
  main.show();
  // Equal names are merged in the tool tip: one Device A and two Device B become "Device A, 2 x
  // Device B", while the label shows the count of 3.
  main.setRenderDevicesText({"Device A", "Device B", "Device B"});
  kldx::RenderStats stats;
  stats.framesPerSecond = 30.0f;
  // The shift needs the 64-bit literal, since 3 << 30 does not fit a 32-bit int. It is 3 times
  // 1024 cubed bytes, shown as 3.00GB.
  stats.gpuMemoryUsed = 3ULL << 30;
  stats.deviceCount = 3;
  stats.deviceShares = {40, 35, 25};
  // State 4 is displayed as VISIBLE. The headset is set before the statistics call, which brings
  // it into the strip.
  host.headset = HeadsetStatus{"Quest 3", 4};
  main.updateStatusStats(stats);
  const StatusStrip& strip = *main.statusStrip();
  EXPECT_EQ(strip.frameRateLabel()->text(), " 30.00");
  EXPECT_EQ(strip.memoryLabel()->text(), "  3.00GB");
  EXPECT_EQ(strip.renderDeviceLabel()->text(), "3");
  EXPECT_EQ(strip.renderDeviceLabel()->toolTip(), "Device A, 2 x Device B\nDevice balance 40:35:25");
  EXPECT_TRUE(strip.headsetBox()->isVisible());
  EXPECT_EQ(strip.headsetNameLabel()->text(), "Quest 3");
  EXPECT_EQ(strip.headsetStateLabel()->text(), "VISIBLE");
  // Without a headset status the box is hidden after the next statistics update, though the
  // statistics themselves are unchanged.
  host.headset.reset();
  main.updateStatusStats(stats);
  EXPECT_FALSE(strip.headsetBox()->isVisible());
  main.setLoadProgress(0.75f);
  EXPECT_TRUE(strip.progressBar()->isVisible());
  // The bar counts in thousandths, so a progress of 0.75 becomes 750.
  EXPECT_EQ(strip.progressBar()->value(), 750);
}

}  // namespace
