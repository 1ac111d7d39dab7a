// The application's render settings on a renderer double: resolution
// changes with their filter, upscaling and early-out, the resolution
// controls, the timeline size, snapshot settings, the viewport's size, the
// camera slots of the scene's cameras and copying the viewport image.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QObject>
#include <QSpinBox>

#include <optional>

#include "app_fixture.h"
#include "gui/main_window/tirsel_main_window.h"
#include "props/scene_props.h"

namespace {

// The two availabilities differ in the last flag alone, the one for DLSS. Rows that ask for a DLSS
// choice use the pair to tell a working choice from its fallback.
constexpr DenoiserAvailability kOptixAndDlss{false, true, true};
constexpr DenoiserAvailability kOptixOnly{false, true, false};

// The main window's viewport widget of the application made last.
QWidget* viewportWidget() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<TirselMainWindow*>(widget)) return window->viewport();
  return nullptr;
}

// Checks read what the application sent to the renderer double from the shared record `calls`,
// rather than asking the application what it believes it applied. Tests start from makeSizedApp,
// or from makeApp with a callback that sets `fake` itself.
class RenderSettingsTest : public AppTest {
 protected:
  // An application whose renderer runs `denoisers`, its viewport's inside
  // `inner` and taken in by one frame.
  TirselApp& makeSizedApp(DenoiserAvailability denoisers, QSize inner = {1600, 900}) {
    TirselApp& a = makeApp(false, [&](FakeRenderer& r) {
      r.denoisers = denoisers;
      fake = &r;
    });
    QWidget* view = viewportWidget();
    EXPECT_NE(view, nullptr);
    // A minimum size would clamp the resize below, and some tests ask for a viewport as small as
    // 800 by 450.
    view->setMinimumSize(0, 0);
    // The widget is 4 pixels larger than its inner area in both directions, so 1604 by 904 gives
    // an inner size of 1600 by 900.
    view->resize(inner + QSize(4, 4));
    // The inner size is taken in by a frame, not by the resize. This frame also leaves one sample
    // in the viewport, which the clipboard test counts on.
    a.updateAndRenderFrame();
    EXPECT_EQ(a.viewportInnerSize(), inner);
    return a;
  }
  // Tests note this count after their setup and compare it later, so a skipped change shows as an
  // unchanged count.
  size_t applied() const { return calls->outputSettings.size(); }
  // Needs at least one applied setting, since back() on an empty vector is undefined.
  const kldx::OutputSettings& last() const { return calls->outputSettings.back(); }

  // Borrowed from the application, and set again by the callback of the next one made.
  FakeRenderer* fake = nullptr;
};

// The fields up to `request` are the input. `output` is the size expected after the filter,
// `internal` the size rendered before upscaling, and `denoiser` the mode expected once an
// unavailable choice has been replaced.
struct ResolutionCase {
  const char* name;
  int filter;
  int denoiserChoice;
  bool upscaleInteractive;
  int dlssPreset;
  DenoiserAvailability denoisers;
  bool offline;
  QSize request;
  QSize output;
  QSize internal;
  int denoiser;
};

// The viewport is 1600 by 900 in every row. Filter 3 turns 1920 by 1080 into 400 by 225, a quarter
// of that viewport. With filter 2, 100 by 50 is scaled by 2.56 to 256 by 128, and 5000 by 2000
// comes down to 4096 by 1638, the height cut from 1638.4. The offline row keeps 5000 by 2000
// although it lies beyond that range.
TEST_F(RenderSettingsTest, AResolutionChangeFiltersUpscalesAndAppliesTheOutputs) {
  const ResolutionCase cases[] = {
      {"full size", 2, 1, false, 0, {}, false, {1920, 1080}, {1920, 1080}, {1920, 1080}, 1},
      {"OptiX upscaled twice", 2, 0, true, 0, kOptixOnly, false, {1920, 1080}, {1920, 1080}, {960, 540}, 0},
      {"DLSS preset 3", 2, 5, false, 3, kOptixAndDlss, false, {1920, 1080}, {1920, 1080}, {640, 360}, 5},
      {"DLSS missing falls back to OptiX", 2, 6, false, 3, kOptixOnly, false, {1920, 1080}, {1920, 1080},
       {1920, 1080}, 0},
      {"offline neither filters nor upscales", 0, 0, true, 0, kOptixOnly, true, {5000, 2000}, {5000, 2000},
       {5000, 2000}, 0},
      {"quarter of the viewport", 3, 1, false, 0, {}, false, {1920, 1080}, {400, 225}, {400, 225}, 1},
      {"too small for the range", 2, 1, false, 0, {}, false, {100, 50}, {256, 128}, {256, 128}, 1},
      {"too large for the range", 2, 1, false, 0, {}, false, {5000, 2000}, {4096, 1638}, {4096, 1638}, 1},
  };
  for (const ResolutionCase& c : cases) {
    // A new record per row keeps last() from returning an entry left by an earlier row's
    // application.
    calls = std::make_shared<FakeRenderer::Calls>();
    TirselApp& a = makeSizedApp(c.denoisers);
    AppProps& props = a.appProps();
    props.setResolutionFilter(c.filter);
    props.setDenoiserChoice(c.denoiserChoice);
    // The viewport and the snapshot get the same choice, so the expected denoiser holds for the
    // offline row as well as the interactive ones.
    props.setSnapshotDenoiserType(c.denoiserChoice);
    props.setUpscaleInteractive(c.upscaleInteractive);
    props.setUpscaleDlssPreset(c.dlssPreset);
    // Comes after all the setters, because a setter can apply the outputs by itself, as
    // setUpscaleInteractive does, and last() must be the result of this call with the whole row in
    // place.
    a.onResolutionChange(c.request.width(), c.request.height(), c.offline, 0, nullptr, false);
    const kldx::OutputSettings& s = last();
    EXPECT_EQ(QSize(s.width, s.height), c.output) << c.name;
    EXPECT_EQ(QSize(s.renderWidth, s.renderHeight), c.internal) << c.name;
    EXPECT_EQ(s.offline, c.offline) << c.name;
    EXPECT_EQ(s.denoiserMode, c.denoiser) << c.name;
    // The application keeps both sizes apart: the quarter row reports 400 by 225 here while the
    // request stays 1920 by 1080.
    EXPECT_EQ(a.interactiveResolution(), c.output) << c.name;
    EXPECT_EQ(a.requestedResolution(), c.request) << c.name;
  }
}

TEST_F(RenderSettingsTest, TheSameViewportSizeIsAppliedOnlyOnce) {
  TirselApp& a = makeSizedApp(kOptixOnly);
  a.appProps().setResolutionFilter(2);
  a.appProps().setDenoiserChoice(0);
  a.onResolutionChange(1280, 720);
  // Counted after the first change, so that applies caused by the setters above stay out of the
  // comparison.
  const size_t before = applied();
  a.onResolutionChange(1280, 720);
  EXPECT_EQ(applied(), before) << "nothing changed";
  // Each of these makes the same size apply again.
  a.onPreviewRenderElementChange(2);
  EXPECT_EQ(applied(), before + 1);
  EXPECT_EQ(last().elementBits, 2u);
  // The setter applies the outputs on its own, with no call to onResolutionChange. The output
  // stays 1280 by 720 and the internal size halves to 640 by 360.
  a.appProps().setUpscaleInteractive(true);
  ASSERT_EQ(applied(), before + 2);
  EXPECT_EQ(QSize(last().renderWidth, last().renderHeight), QSize(640, 360));
  a.appProps().setUpscaleInteractive(false);
  // Switching upscaling off was the third apply since `before`, so this offline change at the same
  // size is the fourth.
  a.onResolutionChange(1280, 720, true, 2, nullptr, false);
  ASSERT_EQ(applied(), before + 4);
  EXPECT_TRUE(last().offline);
  // Differs from the call before it in the offline flag alone, so the test for an unchanged size
  // has to compare that flag too.
  a.onResolutionChange(1280, 720, false, 2, nullptr, false);
  EXPECT_EQ(applied(), before + 5) << "back from offline at the same size";
  EXPECT_FALSE(last().offline);
}

TEST_F(RenderSettingsTest, TheResolutionControlsFollowWithoutTheirSignals) {
  TirselApp& a = makeSizedApp({});
  QSpinBox width, height;
  // A QSpinBox starts with a range of 0 to 99 and would clamp the sizes written to it.
  width.setRange(0, 10000);
  height.setRange(0, 10000);
  QComboBox preset;
  preset.addItem("Custom", 0);
  // The separator takes up index 1, which puts HD at 2 and Full HD at 3.
  preset.insertSeparator(1);
  preset.addItem("HD", QSize(1280, 720));
  preset.addItem("Full HD", QSize(1920, 1080));
  // Starts on HD, before the signals are connected, so that the first case has to move the
  // selection without being counted itself.
  preset.setCurrentIndex(2);
  int signals = 0;
  const QObject scope;  // ends the connections below with the locals they write
  QObject::connect(&width, &QSpinBox::valueChanged, &scope, [&signals] { ++signals; });
  QObject::connect(&height, &QSpinBox::valueChanged, &scope, [&signals] { ++signals; });
  QObject::connect(&preset, &QComboBox::currentIndexChanged, &scope, [&signals] { ++signals; });
  a.setResolutionControls({&width, &height, &preset, nullptr, nullptr, nullptr, nullptr});
  struct Case {
    QSize request;
    int presetIndex;
  };
  // The index goes from 2 to 3, 0 and 2 again, so every case changes the preset and a signal let
  // through would be counted. 1000 by 700 matches no preset and selects the custom entry at index
  // 0.
  for (const Case& c : {Case{{1920, 1080}, 3}, Case{{1000, 700}, 0}, Case{{1280, 720}, 2}}) {
    a.onResolutionChange(c.request.width(), c.request.height());
    EXPECT_EQ(QSize(width.value(), height.value()), c.request);
    EXPECT_EQ(preset.currentIndex(), c.presetIndex) << c.request.width();
  }
  EXPECT_EQ(signals, 0);
}

TEST_F(RenderSettingsTest, OutputsTheDevicesCannotMakeAreReportedWithTheSizeApplied) {
  TirselApp& a = makeSizedApp({});
  a.appProps().setResolutionFilter(2);
  // Switched on after the application is set up, so its first outputs succeed and the change below
  // is the one that fails.
  fake->outputsFail = true;
  a.onResolutionChange(2000, 1000);
  // The size counts as the current one even though its outputs failed. That is what makes the
  // repeated call below an unchanged size.
  EXPECT_EQ(a.interactiveResolution(), QSize(2000, 1000));
  // The same size is not tried again.
  const size_t before = applied();
  a.onResolutionChange(2000, 1000);
  EXPECT_EQ(applied(), before);
}

// A resize drag the devices cannot follow fails at every step: one box
// reports the failures made before it shows, and a later failure its own.
TEST_F(RenderSettingsTest, FailedSizesQueueOneMessageAtATime) {
  TirselApp& a = makeSizedApp({});
  a.appProps().setResolutionFilter(2);
  fake->outputsFail = true;
  const QString message = "Not enough memory to change render resolution!";
  // The message text is read from standard output. It is queued, so events have to be processed
  // before the capture is collected.
  testing::internal::CaptureStdout();
  // Three different sizes, because repeating a failed one would be skipped as unchanged and report
  // nothing.
  for (const int width : {1000, 1100, 1200}) a.onResolutionChange(width, 600);
  QCoreApplication::processEvents();
  const QString drag = QString::fromStdString(testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  // The first message has been shown by now, so this failure must queue one of its own.
  a.onResolutionChange(1300, 600);
  QCoreApplication::processEvents();
  const QString later = QString::fromStdString(testing::internal::GetCapturedStdout());
  EXPECT_EQ(drag.count(message), 1);
  EXPECT_EQ(later.count(message), 1);
}

// A change of the outputs that fails says why: that memory ran out by
// default, the renderer's own reason otherwise (a device that went), and
// nothing more after a load that failed, which said its own.
TEST_F(RenderSettingsTest, AFailedSizeChangeSaysItsOwnReason) {
  // `reason` has three states: unset gives the default text about memory, a text is appended to a
  // general message, and a set but empty string reports nothing.
  struct Case {
    const char* name;
    std::optional<QString> reason;
    QString said;
  };
  const QString removed = "The GPU device instance has been suspended. (0x887A0005)";
  const Case cases[] = {
      {"memory", std::nullopt, "Not enough memory to change render resolution!"},
      {"device removed", removed, "Could not change the render resolution: " + removed},
      {"failed load", QString(), QString()},
  };
  TirselApp& a = makeSizedApp({});
  a.appProps().setResolutionFilter(2);
  fake->outputsFail = true;
  int width = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->outputsFailureReason = c.reason;
    testing::internal::CaptureStdout();
    // The width grows to 1100, 1200 and 1300, since a size already tried would return early
    // without a message.
    a.onResolutionChange(width += 100, 600);
    QCoreApplication::processEvents();
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    if (c.said.isEmpty()) {
      EXPECT_FALSE(out.contains("render resolution")) << out.toStdString();
    } else {
      EXPECT_EQ(out.count(c.said), 1) << out.toStdString();
    }
    // Tests whether a reason is set, not whether it has text: the empty reason of the failed load
    // must not bring the memory message either.
    EXPECT_EQ(out.contains("Not enough memory"), !c.reason) << out.toStdString();
  }
}

TEST_F(RenderSettingsTest, TheTimelineSizeIsShownFromAConfigurationAndAppliedOtherwise) {
  TirselApp& a = makeSizedApp({});
  a.appProps().setResolutionFilter(2);
  QCheckBox box;
  QSpinBox width, height;
  width.setRange(0, 10000);
  height.setRange(0, 10000);
  QDoubleSpinBox aspect;
  aspect.setDecimals(4);
  int boxSignals = 0;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&box, &QCheckBox::toggled, &scope, [&boxSignals] { ++boxSignals; });
  // Only the timeline's controls are given; the null ones stand for controls this test does
  // without.
  a.setResolutionControls({nullptr, nullptr, nullptr, &box, &width, &height, &aspect});
  const size_t before = applied();
  a.onTimelineResolutionChange(800, 400, true);
  EXPECT_TRUE(box.isChecked());
  EXPECT_EQ(QSize(width.value(), height.value()), QSize(800, 400));
  // 800 divided by 400.
  EXPECT_DOUBLE_EQ(aspect.value(), 2.0);
  EXPECT_EQ(applied(), before) << "a configuration's size is only shown";
  // A size of 0 by 0 stands for no timeline size, so the box is cleared, again without its signal.
  a.onTimelineResolutionChange(0, 0, true);
  EXPECT_FALSE(box.isChecked());
  EXPECT_EQ(boxSignals, 0);

  a.onTimelineResolutionChange(800, 400, false);
  ASSERT_EQ(applied(), before + 1);
  EXPECT_EQ(QSize(last().width, last().height), QSize(800, 400));
  // Neither call applies anything: the first repeats the size in use, and the second names no
  // size.
  a.onTimelineResolutionChange(800, 400, false);
  a.onTimelineResolutionChange(0, 0, false);
  EXPECT_EQ(applied(), before + 1) << "the applied size, or none";
}

// The application holds its controls weakly: controls destroyed before it
// are left alone by later changes.
TEST_F(RenderSettingsTest, ResolutionControlsGoneBeforeTheAppAreLeftAlone) {
  TirselApp& a = makeSizedApp({});
  {
    QSpinBox width, height, timelineWidth, timelineHeight;
    QComboBox preset;
    QCheckBox timeline;
    QDoubleSpinBox aspect;
    // The controls live in this inner block, so they are destroyed while the application still
    // refers to them.
    a.setResolutionControls({&width, &height, &preset, &timeline, &timelineWidth, &timelineHeight, &aspect});
  }
  const size_t before = applied();
  a.onResolutionChange(1000, 700);
  a.onTimelineResolutionChange(800, 400, true);
  // The one apply is that of the resolution change; the timeline size came as from a configuration
  // and is not applied.
  EXPECT_EQ(applied(), before + 1);
}

TEST_F(RenderSettingsTest, SnapshotSettingsReplaceTheViewportsUntilTheJobEnds) {
  TirselApp& a = makeSizedApp({});
  AppProps& props = a.appProps();
  props.setResolutionFilter(2);
  a.onResolutionChange(1280, 720);
  // Each value differs from what the snapshot is expected to set, for example a sample limit of
  // 200 against 1024, so both the replacement and the return are visible.
  for (const auto& [name, value] : std::initializer_list<std::pair<const char*, QVariant>>{
           {"auto_exposure", true},
           {"denoiser_duration", 0.4},
           {"motion_blur_on", true},
           {"lc_enabled", false},
           {"lc_sample_limit", 200},
           {"hdr_on", true}})
    fake->setRendererOption(name, value);
  a.sceneProps().setCamOrthoWidth(25.0);
  props.setSnapshotAutoExp(false);
  props.setSnapshotMoblur(false);
  props.setSnapshotLightCache(true);
  props.setSnapshotDenoise(false);
  props.setSnapshotOrthoWidth(300.0f);
  props.setSnapshotRes(QSize(640, 480));
  // Gives an optional-like result, which is why the comparisons with EXPECT_DOUBLE_EQ below
  // dereference it.
  const auto option = [&](const char* name) { return fake->rendererNumber(name); };

  auto job = std::make_shared<OfflineRenderTaskInfo>();
  job->outputFile = dir.filePath("snap.png").toUtf8().constData();
  job->samples = 50;
  job->renderElements = 4;
  // A job that names its camera kind brings the snapshot's orthographic width.
  job->cameraType = 5;
  // Adding the task puts it in the queue; processTasks starts it and switches to the snapshot
  // settings.
  a.addTask(job);
  a.processTasks();
  ASSERT_TRUE(a.snapshotSettingsActive());
  EXPECT_EQ(option("auto_exposure"), 0.0);
  EXPECT_EQ(option("denoiser_duration"), 0.0) << "no denoising asked for";
  EXPECT_EQ(option("motion_blur_on"), 0.0);
  EXPECT_EQ(option("lc_enabled"), 1.0);
  EXPECT_EQ(option("lc_sample_limit"), 1024.0);
  EXPECT_EQ(option("hdr_on"), 0.0);
  EXPECT_EQ(a.sceneProps().camOrthoWidth(), 300.0);
  ASSERT_FALSE(calls->snapshotCameras.empty());
  EXPECT_EQ(calls->snapshotCameras.back()[0], props.snapshotFovX());
  EXPECT_EQ(QSize(last().width, last().height), QSize(640, 480));
  EXPECT_TRUE(last().offline);
  EXPECT_TRUE(last().noDenoising);
  EXPECT_EQ(last().elementBits, 4u);

  // Aborting ends the job before its 50 samples are done and must bring back every value replaced
  // above, the viewport's size and element bits included.
  a.onFileAbortSnapshot();
  EXPECT_FALSE(a.snapshotSettingsActive());
  EXPECT_EQ(option("auto_exposure"), 1.0);
  EXPECT_DOUBLE_EQ(*option("denoiser_duration"), 0.4);
  EXPECT_EQ(option("motion_blur_on"), 1.0);
  EXPECT_EQ(option("lc_enabled"), 0.0);
  EXPECT_EQ(option("lc_sample_limit"), 200.0);
  EXPECT_EQ(option("hdr_on"), 1.0);
  EXPECT_EQ(a.sceneProps().camOrthoWidth(), 25.0);
  EXPECT_EQ(QSize(last().width, last().height), QSize(1280, 720));
  EXPECT_FALSE(last().offline);
  EXPECT_EQ(last().elementBits, 0u);

  // One that names none renders the camera with its own width.
  auto plain = std::make_shared<OfflineRenderTaskInfo>();
  plain->outputFile = dir.filePath("plain.png").toUtf8().constData();
  plain->samples = 50;
  a.addTask(plain);
  a.processTasks();
  ASSERT_TRUE(a.snapshotSettingsActive());
  // The snapshot's width is still 300 in the properties, but without a camera type in the job it
  // is not used.
  EXPECT_EQ(a.sceneProps().camOrthoWidth(), 25.0);
  a.onFileAbortSnapshot();
}

// Starts a still of `samples` samples at the snapshot settings, through the
// camera type `cameraType` when given.
void startSnapshot(TirselApp& a, const QString& file, int samples = 50, const QVariant& cameraType = {}) {
  auto job = std::make_shared<OfflineRenderTaskInfo>();
  job->outputFile = file.toUtf8().constData();
  job->samples = samples;
  job->cameraType = cameraType;
  a.addTask(job);
  a.processTasks();
}

TEST_F(RenderSettingsTest, TheViewportsRequestAndDenoiserComeBackAfterEverySnapshot) {
  TirselApp& a = makeSizedApp(kOptixOnly);
  AppProps& props = a.appProps();
  // At filter 1 the request of 1920 by 1080 is applied as 960 by 540. A restore that took the
  // filtered size for the request would shrink it again, so the request and the applied size are
  // both checked over two snapshots.
  props.setResolutionFilter(1);
  props.setDenoiserChoice(1);
  // Differs from the viewport's choice of 1, so a snapshot denoiser left behind after the restore
  // would show.
  props.setSnapshotDenoiserType(0);
  a.onResolutionChange(1920, 1080);
  ASSERT_EQ(QSize(last().width, last().height), QSize(960, 540));
  for (int snapshot = 0; snapshot < 2; ++snapshot) {
    startSnapshot(a, dir.filePath("snap.png"));
    ASSERT_TRUE(a.snapshotSettingsActive());
    a.onFileAbortSnapshot();
    EXPECT_EQ(a.requestedResolution(), QSize(1920, 1080)) << snapshot;
    EXPECT_EQ(QSize(last().width, last().height), QSize(960, 540)) << "filtered once, snapshot " << snapshot;
    EXPECT_EQ(last().denoiserMode, 1) << snapshot;
  }
  // The restore names no denoiser of its own: a later choice takes effect.
  props.setDenoiserChoice(0);
  // A new size makes sure the outputs are applied again with the choice just made.
  a.onResolutionChange(1600, 900);
  EXPECT_EQ(last().denoiserMode, 0);
}

TEST_F(RenderSettingsTest, AStillWithDenoisingOnIsDenoisedAtTheFullAmountByWhicheverDenoiserStands) {
  struct Case {
    const char* name;
    DenoiserAvailability available;
    int choice;
  };
  // Each choice is paired with devices that can run it, so no fallback takes place and the mode
  // must equal the choice.
  for (const Case& c : {Case{"the interactive denoiser", {}, 1}, Case{"OptiX", kOptixOnly, 0}}) {
    SCOPED_TRACE(c.name);
    TirselApp& a = makeSizedApp(c.available);
    AppProps& props = a.appProps();
    props.setSnapshotDenoise(true);
    props.setSnapshotDenoiserType(c.choice);
    fake->setRendererOption("denoiser_duration", 0.4);
    startSnapshot(a, dir.filePath("snap.png"));
    ASSERT_TRUE(a.snapshotSettingsActive());
    // The full amount replaces the viewport's 0.4. With snapshot denoising off the same option
    // goes to 0, as the test of the snapshot settings checks.
    EXPECT_EQ(fake->rendererNumber("denoiser_duration"), 1.0);
    EXPECT_EQ(last().denoiserMode, c.choice);
    a.onFileAbortSnapshot();
    EXPECT_DOUBLE_EQ(*fake->rendererNumber("denoiser_duration"), 0.4) << "the viewport's amount comes back";
  }
}

TEST_F(RenderSettingsTest, RestoringTheViewportAfterAStillPutsItsCameraTypeBack) {
  TirselApp& a = makeSizedApp({});
  a.sceneProps().setCamType(0);
  startSnapshot(a, dir.filePath("still.png"), 2, 2);
  ASSERT_TRUE(a.snapshotSettingsActive());
  EXPECT_EQ(a.sceneProps().camType(), 2);
  // The limit of 20 ticks turns a still that does not finish into a failed check instead of an
  // endless loop; two samples need far fewer.
  for (int tick = 0; tick < 20 && a.snapshotSettingsActive(); ++tick) a.onIdleTick();
  EXPECT_FALSE(a.snapshotSettingsActive()) << "the still finished";
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("still.png")));
  EXPECT_EQ(a.sceneProps().camType(), 0);
}

TEST_F(RenderSettingsTest, AFailedConsoleStillPutsTheViewportSettingsBack) {
  // Calls makeApp directly for console mode, so the callback also has to set `fake`, which
  // makeSizedApp does elsewhere.
  TirselApp& a = makeApp(true, [&](FakeRenderer& r) {
    r.failAtFrame = 1;
    fake = &r;
  });
  a.appProps().setResolutionFilter(2);
  a.onResolutionChange(1280, 720);
  fake->setRendererOption("hdr_on", true);
  a.appProps().setSnapshotRes(QSize(640, 480));
  startSnapshot(a, dir.filePath("fail.png"), 4);
  ASSERT_TRUE(a.snapshotSettingsActive());
  // Here the loop ends through the renderer's failure, and the restore has to happen on that path
  // as well as on completion or abort.
  for (int tick = 0; tick < 20 && a.snapshotSettingsActive(); ++tick) a.onIdleTick();
  EXPECT_FALSE(a.snapshotSettingsActive());
  EXPECT_EQ(fake->rendererNumber("hdr_on"), 1.0);
  EXPECT_EQ(QSize(last().width, last().height), QSize(1280, 720));
  EXPECT_FALSE(last().offline);
}

TEST_F(RenderSettingsTest, OutputsThatCannotBeMadeAreReportedOnceTheRestoreHasEnded) {
  TirselApp& a = makeSizedApp({});
  a.appProps().setResolutionFilter(2);
  a.onResolutionChange(1280, 720);
  startSnapshot(a, dir.filePath("snap.png"));
  ASSERT_TRUE(a.snapshotSettingsActive());
  // Set once the snapshot runs, so the change back to the viewport's size is the first to fail.
  fake->outputsFail = true;
  const QString message = "Not enough memory to change render resolution!";
  testing::internal::CaptureStdout();
  a.onFileAbortSnapshot();
  // Read now but checked after both captures, because a failed check prints to standard output and
  // would end up in the captured text.
  const bool activeAfterRestore = a.snapshotSettingsActive();
  const QString during = QString::fromStdString(testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  QCoreApplication::processEvents();
  const QString after = QString::fromStdString(testing::internal::GetCapturedStdout());
  EXPECT_FALSE(activeAfterRestore);
  EXPECT_FALSE(during.contains(message)) << "no message box inside the restore";
  EXPECT_EQ(after.count(message), 1);
  EXPECT_EQ(QSize(last().width, last().height), QSize(1280, 720));
}

TEST_F(RenderSettingsTest, ResizingTheViewportAppliesTheResolutionAgain) {
  // The factor is 800 / 1280 = 0.625, which takes 720 to 450.
  TirselApp& a = makeSizedApp({}, {800, 450});
  EXPECT_EQ(a.interactiveResolution(), QSize(800, 450)) << "1280 by 720 fitted into the viewport";
  const size_t before = applied();
  a.updateAndRenderFrame();
  EXPECT_EQ(applied(), before) << "the same size";
  // 644 less the 4 pixels around the inner area gives 640, and 364 gives 360. Nothing is applied
  // until the next frame takes the size in.
  viewportWidget()->resize(644, 364);
  a.updateAndRenderFrame();
  EXPECT_EQ(a.viewportInnerSize(), QSize(640, 360));
  ASSERT_EQ(applied(), before + 1);
  EXPECT_EQ(QSize(last().width, last().height), QSize(640, 360));
}

TEST_F(RenderSettingsTest, CameraSlotsFollowTheScenesCameras) {
  TirselApp& a = makeSizedApp({});
  a.appProps().setResolutionFilter(2);
  fake->cameras = {{7, "Front"}, {9, "Top"}};
  fake->cameraResolutions[7] = QSize(800, 600);
  fake->originalCamera = 7;
  fake->camerasChanged = true;
  a.updateAndRenderFrame();
  // Pairs the scene's camera number with the slot's name, so a slot left pointing at another
  // camera is noticed even if its name is right.
  const auto slotCameras = [&a] {
    std::vector<std::pair<int, QString>> found;
    for (const CameraConfig* slot : a.cameraSlots()) found.emplace_back(slot->sceneCamera, slot->objectName());
    return found;
  };
  EXPECT_EQ(slotCameras(), (std::vector<std::pair<int, QString>>{{7, "Front"}, {9, "Top"}}));
  // The main camera's own size is the first slot's.
  EXPECT_EQ(QSize(last().width, last().height), QSize(800, 600));

  a.updateAndRenderFrame();
  EXPECT_EQ(a.cameraSlots().size(), 2u) << "no change, no new slots";
  // Camera 7 goes, 9 stays and 11 is new: the slot of a removed camera must disappear while the
  // new one is added after those kept.
  fake->cameras = {{9, "Top"}, {11, "Side"}};
  fake->camerasChanged = true;
  a.updateAndRenderFrame();
  EXPECT_EQ(slotCameras(), (std::vector<std::pair<int, QString>>{{9, "Top"}, {11, "Side"}}));
}

// The scene's own cameras go into a group named after the file; the
// original camera stays outside, and a later load of the same file makes no
// second group.
TEST_F(RenderSettingsTest, ALoadedScenesCamerasAreGroupedUnderTheFilesName) {
  TirselApp& a = makeSizedApp({});
  // The original camera is second in the list and is called \"Camera\"; its slot is expected
  // first, under the name \"Original Camera\".
  fake->cameras = {{9, "Top"}, {7, "Camera"}, {11, "Side"}};
  fake->originalCamera = 7;
  fake->camerasChanged = true;
  ASSERT_TRUE(a.loadScene(dir.filePath("room.klscene")));
  const std::vector<kldx::CameraGroupEntry> groups = a.cameraGroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_STREQ(groups.front().name.ptr(), "room Cams");
  std::vector<std::pair<QString, int>> membership;
  for (const CameraConfig* slot : a.cameraSlots()) membership.emplace_back(slot->objectName(), slot->cameraGroupIndex);
  const int group = groups.front().groupIndex;
  // Index -1 means no group. The others are compared with the group's own index rather than a
  // fixed number.
  EXPECT_EQ(membership, (std::vector<std::pair<QString, int>>{{"Original Camera", -1}, {"Top", group}, {"Side", group}}));
  // A slot of the user's own is no scene camera and stays outside.
  a.createCameraGroupFromScene({});
  EXPECT_EQ(a.cameraGroups().size(), 1u);
}

TEST_F(RenderSettingsTest, ALoadedScenesCamerasGetSlotsWithTheOriginalCameraFirst) {
  TirselApp& a = makeSizedApp({});
  a.appProps().setResolutionFilter(2);
  fake->cameras = {{9, "Top"}, {7, "Camera"}, {11, "Side"}};
  fake->cameraResolutions = {{7, QSize(800, 600)}, {9, QSize(640, 480)}};
  fake->originalCamera = 7;
  fake->camerasChanged = true;
  ASSERT_TRUE(a.loadScene(dir.filePath("room.klscene")));
  std::vector<std::pair<int, QString>> slots;
  for (const CameraConfig* slot : a.cameraSlots()) slots.emplace_back(slot->sceneCamera, slot->objectName());
  EXPECT_EQ(slots, (std::vector<std::pair<int, QString>>{{7, "Original Camera"}, {9, "Top"}, {11, "Side"}}));
  // Asserted because front() below needs an entry.
  ASSERT_FALSE(calls->sceneCameraWrites.empty());
  EXPECT_EQ(calls->sceneCameraWrites.front().first, 7) << "the original camera takes its slot";
  // The size is that of camera 7, not the 640 by 480 of \"Top\", which comes first in the
  // renderer's list.
  EXPECT_EQ(QSize(last().width, last().height), QSize(800, 600)) << "the first slot's size";
  EXPECT_EQ(a.lastUsedCamera(), a.cameraSlots().front());
  a.updateAndRenderFrame();
  EXPECT_EQ(a.cameraSlots().size(), 3u) << "the load's list is not added again";
}

TEST_F(RenderSettingsTest, TheViewportImageIsCopiedFromItsSecondSample) {
  TirselApp& a = makeSizedApp({});
  int copied = 0;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&a, &TirselApp::viewportCopied, &scope, [&copied] { ++copied; });
  // Removes an image left on the shared clipboard, which would otherwise fail the check for an
  // empty one.
  QGuiApplication::clipboard()->clear();
  a.copyViewportImage();
  EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull()) << "one sample";
  // Adds the second sample to the one rendered by makeSizedApp, after which the copy goes through.
  a.updateAndRenderFrame();
  a.copyViewportImage();
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), a.interactiveResolution());
  // The signal follows both calls, including the first, which put no image on the clipboard.
  EXPECT_EQ(copied, 2);
}

}  // namespace
