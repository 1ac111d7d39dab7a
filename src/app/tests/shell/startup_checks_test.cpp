// The checks a start runs on the denoisers, the GPUs, the driver and the
// version check's day.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include "app/startup/startup_checks.h"
#include "app_fixture.h"
#include "props/app_props.h"
#include "render_log_capture.h"

namespace {

// Stands in for the window and the console, so a test can compare the texts and their order. Title
// and text are joined by "|", and a box with a tick gets "opt-out " in front, which tells the two
// kinds of box apart in one list.
struct RecordedStartupMessages : StartupMessages {
  void showWarning(const QString& title, const QString& text) override { shown.push_back(title + "|" + text); }
  bool warningWithOptOut(const QString& title, const QString& text) override {
    shown.push_back("opt-out " + title + "|" + text);
    return tickOptOut;
  }
  void printLine(const QByteArray& text) override { printed.push_back(text); }

  bool tickOptOut = false;
  std::vector<QString> shown;
  std::vector<QByteArray> printed;
};

// Gives one preset result for whatever driver is asked about, with 551.23 as the recommended
// version that the boxes quote.
struct FakeDriverRequirements : DriverRequirements {
  bool driversReady() const override { return ready; }
  std::pair<int, QString> checkDriver(const QString& key, const QString& version) const override {
    asked.push_back(key + " " + version);
    return {result, QStringLiteral("551.23")};
  }
  bool ready = true;
  int result = 0;
  mutable std::vector<QString> asked;
};

AppRenderer::DeviceInfo startupDevice(uint32_t vendor, bool used, bool integrated, bool compatible = true) {
  AppRenderer::DeviceInfo info;
  info.vendor = vendor;
  info.used = used;
  info.integrated = integrated;
  info.compatible = compatible;
  return info;
}

// The opt-out prefix comes from the recorder, so a match also proves that the box with the tick
// was used, while the notice below must come through showWarning.
const QString kIntegratedGpuWarning =
    "opt-out Warning|Running on integrated GPU. Performance will be limited. Use low render resolutions.";
const QString kExperimentalGpuNotice = "Warning|Support for AMD and Intel GPUs is experimental.";

}  // namespace

// The choice drops step by step until one can run, and each step that fails adds a warning, in
// that order. Choice 5 with OptiX at hand stops at 0 after one warning; on a CPU alone it collects
// three and ends at 1, which needs none of the denoisers.
TEST(StartupDenoiserChecks, TheChoiceFallsToWhatTheHardwareRuns) {
  struct DenoiserFallbackCase {
    int choice;
    DenoiserAvailability available;  // Open Image Denoise, OptiX, DLSS, CPU only
    int lowered;
    std::vector<QString> titles;
  };
  const QString dlss = "NVIDIA DLSS denoiser not available";
  const QString optix = "NVIDIA OptiX AI denoiser not available";
  const QString oidn = "Intel Open Image Denoise denoiser not available";
  // In the CPU-only rows Open Image Denoise is present and still passed over: choice 4 with
  // everything available falls to 1. Choice 2 without OptiX lands on 4, with the one OptiX
  // warning.
  const std::vector<DenoiserFallbackCase> cases = {
      {5, {true, false, false, true}, 1, {dlss, optix, oidn}},
      {6, {false, false, false, false}, 1, {dlss, optix, oidn}},
      {6, {false, false, true, false}, 6, {}},
      {5, {false, true, false, false}, 0, {dlss}},
      {2, {true, false, false, false}, 4, {optix}},
      {0, {false, false, false, false}, 1, {optix, oidn}},
      {3, {true, false, false, false}, 3, {}},
      {4, {true, true, true, true}, 1, {oidn}},
      {1, {false, false, false, false}, 1, {}},
  };
  for (const DenoiserFallbackCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "choice " << c.choice);
    AppProps props;
    props.setDenoiserChoice(c.choice);
    const auto warnings = lowerDenoiserChoices(props, c.available);
    EXPECT_EQ(props.denoiserChoice(), c.lowered);
    std::vector<QString> titles;
    for (const auto& [title, text] : warnings) titles.push_back(title);
    EXPECT_EQ(titles, c.titles);
  }
  AppProps props;
  // With nothing available, choice 0 first aims at Open Image Denoise and then at the last resort,
  // so the two texts name different targets.
  props.setDenoiserChoice(0);
  const auto warnings = lowerDenoiserChoices(props, {});
  ASSERT_EQ(warnings.size(), 2u);
  // The joined line below takes the title of the first entry and the text of the last, so the step
  // in between drops out.
  EXPECT_EQ(warnings[0].second, "Falling back to OIDN + Pellorn interactive denoiser.");
  EXPECT_EQ(warnings[1].second, "Falling back to Pellorn interactive denoiser.");
  // One line tells the first denoiser missing and the one used.
  EXPECT_EQ(denoiserFallbackLine(warnings),
            "NVIDIA OptiX AI denoiser not available. Falling back to Pellorn interactive denoiser.");
  EXPECT_TRUE(denoiserFallbackLine({}).isEmpty());
}

TEST(StartupDenoiserChecks, TheSnapshotDefaultFallsSilently) {
  struct SnapshotFallbackCase {
    int choice;
    DenoiserAvailability available;
    int lowered;
  };
  // 0 and 3 stand in for each other, and 1 is left when neither runs: 0 with only the first flag
  // set becomes 3, and 3 with only the second becomes 0. The CPU-only flag does not lower 3 here,
  // unlike choice 4 in the test above.
  const std::vector<SnapshotFallbackCase> cases = {
      {0, {true, false, false, false}, 3}, {3, {false, true, false, false}, 0},
      {0, {false, false, false, false}, 1}, {3, {false, false, false, false}, 1},
      {0, {false, true, false, false}, 0}, {3, {true, false, false, true}, 3},
      {1, {false, false, false, false}, 1},
  };
  for (const SnapshotFallbackCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "snapshot choice " << c.choice);
    AppProps props;
    // Choice 1 needs no hardware, so it adds no warning of its own and the empty list below speaks
    // for the snapshot default alone.
    props.setDenoiserChoice(1);
    props.setSnapshotDenoiserTypeDefault(c.choice);
    EXPECT_TRUE(lowerDenoiserChoices(props, c.available).empty());
    EXPECT_EQ(props.snapshotDenoiserTypeDefault(), c.lowered);
  }
}

TEST(StartupGpuWarnings, WarnAboutIntegratedAndExperimentalGpus) {
  struct GpuWarningCase {
    const char* what;
    std::vector<AppRenderer::DeviceInfo> devices;
    bool console;
    bool tickOptOut;
    bool alreadyWarned;
    std::vector<QString> shown;
    std::vector<QByteArray> printed;
    bool optedOut;
    bool warnedAfter;
  };
  const auto nvidia = GpuVendorNvidia;
  const auto intel = GpuVendorIntel;
  const auto amd = GpuVendorAmd;
  // Devices are taken in table order. The experimental notice ends the pass, which is why the
  // integrated device after the AMD one stays unmentioned. An integrated Intel device gets its
  // integrated warning first. In console mode no box opens, so the tick has no effect, and the AMD
  // device ends the pass without setting the warned property: one line is printed although the
  // third device is integrated too.
  const std::vector<GpuWarningCase> cases = {
      {"two integrated GPUs in use warn once each",
       {startupDevice(nvidia, true, true), startupDevice(nvidia, true, true)},
       false, false, false, {kIntegratedGpuWarning, kIntegratedGpuWarning}, {}, false, false},
      {"a ticked box ends the integrated warnings",
       {startupDevice(nvidia, true, true), startupDevice(nvidia, true, true)},
       false, true, false, {kIntegratedGpuWarning}, {}, true, false},
      {"an AMD device before an NVIDIA one: one notice, nothing after",
       {startupDevice(amd, true, false), startupDevice(nvidia, true, true)},
       false, false, false, {kExperimentalGpuNotice}, {}, false, true},
      {"an integrated Intel GPU gets both",
       {startupDevice(intel, true, true)},
       false, true, false, {kIntegratedGpuWarning, kExperimentalGpuNotice}, {}, true, true},
      {"the notice is shown once per installation",
       {startupDevice(amd, true, false)}, false, false, true, {}, {}, false, true},
      {"unused and incapable devices are not looked at",
       {startupDevice(amd, false, true), startupDevice(intel, true, true, false), startupDevice(nvidia, true, false)},
       false, false, false, {}, {}, false, false},
      {"console mode prints the integrated warning and stops at AMD",
       {startupDevice(nvidia, true, true), startupDevice(amd, true, false), startupDevice(nvidia, true, true)},
       true, true, false, {},
       {"Warning: Running on integrated GPU. Performance will be limited. Use low render resolutions.\n"},
       false, false},
  };
  for (const GpuWarningCase& c : cases) {
    SCOPED_TRACE(c.what);
    AppProps props;
    props.setAmdExperimentalWarned(c.alreadyWarned);
    AppRenderer::DeviceInfoTable devices;
    for (const AppRenderer::DeviceInfo& d : c.devices) devices.append(d);
    RecordedStartupMessages messages;
    messages.tickOptOut = c.tickOptOut;
    warnAboutGpus(props, devices, c.console, messages);
    EXPECT_EQ(messages.shown, c.shown);
    EXPECT_EQ(messages.printed, c.printed);
    EXPECT_EQ(props.disableIntegratedGpuWarning(), c.optedOut);
    EXPECT_EQ(props.amdExperimentalWarned(), c.warnedAfter);
  }
}

// The result alone picks the log line and the box: 1 and 2 give both, 0 and 4 just a line, 3
// neither.
TEST(StartupDriverCheck, ResultsGiveTheirLinesAndBoxes) {
  struct DriverResultCase {
    int result;
    std::string line;
    QString box;  // empty: no box
  };
  const QString link = "<a href=\"x\">System Requirements</a>";
  const std::vector<DriverResultCase> cases = {
      {0, "Driver check: OK", ""},
      {1, "Driver check: Below Minimum",
       "Unsupported driver|<p>Your video driver version 470.01 is below the minimum required version!<br/>"
       "The recommended version is 551.23.</p>" + link},
      {2, "Driver check: Not supported",
       "Unsupported driver|<p>Your video driver version 470.01 is not supported!<br/>"
       "The recommended version is 551.23.</p>" + link},
      {3, "", ""},
      {4, "Driver check: Internal error", ""},
  };
  // Console mode keeps the log lines and drops the boxes, so the same table serves both runs.
  for (const bool console : {false, true}) {
    for (const DriverResultCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "result " << c.result << (console ? " console" : ""));
      kldx_test::LogCapture log;
      FakeDriverRequirements requirements;
      requirements.result = c.result;
      RecordedStartupMessages messages;
      checkDrivers("470.01", "", requirements, console, link, messages);
      EXPECT_EQ(requirements.asked, (std::vector<QString>{"nvidia-win 470.01"}));
      EXPECT_EQ(log.texts(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line + "\n"});
      EXPECT_EQ(messages.shown, c.box.isEmpty() || console ? std::vector<QString>{} : std::vector<QString>{c.box});
    }
  }
}

TEST(StartupDriverCheck, SkipsWithoutDriverTextsOrDocument) {
  struct DriverSkipCase {
    const char* what;
    QString nvidia;
    QString amd;
    bool ready;
    std::vector<std::string> lines;
  };
  // Without an NVIDIA version, or with a requirements document that is not ready, the check ends
  // before any question. With an AMD version alone the log still says OK, again without a
  // question.
  const std::vector<DriverSkipCase> cases = {
      {"no NVIDIA or AMD driver", "", "", true, {}},
      {"the document has not arrived", "470.01", "", false, {}},
      {"an AMD driver only", "", "24.1.1", true, {"Driver check: OK\n"}},
  };
  for (const DriverSkipCase& c : cases) {
    SCOPED_TRACE(c.what);
    kldx_test::LogCapture log;
    FakeDriverRequirements requirements;
    requirements.ready = c.ready;
    // Result 1 would open a box if it were asked for, so the empty lists show that the question
    // was skipped and not merely answered well.
    requirements.result = 1;
    RecordedStartupMessages messages;
    checkDrivers(c.nvidia, c.amd, requirements, false, "", messages);
    EXPECT_TRUE(requirements.asked.empty());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(log.texts(), c.lines);
  }
}

TEST(StartupVersionCheck, AClickSuppressesTheCheckForTheRestOfThatDay) {
  const QDate today = QDate::currentDate();
  const auto at = [](QDate day, int hour, int minute) {
    return QDateTime(day, QTime(hour, minute)).toSecsSinceEpoch();
  };
  const qint64 now = at(today, 12, 0);
  struct VersionDayCase {
    const char* what;
    qint64 lastClick;
    bool due;
  };
  // The check compares calendar days, not elapsed hours. Seen from noon, a click at 00:01 the same
  // day is almost 12 hours old and holds the check back, while one at 23:59 yesterday is just over
  // 12 hours old and does not.
  const std::vector<VersionDayCase> cases = {
      {"clicked this morning", at(today, 0, 1), false},
      {"clicked just now", now, false},
      {"clicked late yesterday", at(today.addDays(-1), 23, 59), true},
      {"never clicked", 0, true},
  };
  for (const VersionDayCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(versionCheckDue(c.lastClick, now), c.due);
  }
}

// The lowered choice is kept, so only the first start tells of the
// fall-back: once, in the program's log, never on the terminal.
TEST_F(AppTest, AStartLowersTheDenoiserChoiceOnceForGood) {
  // Runs a whole start with the given denoisers and returns what it wrote to standard output.
  // Capturing begins before makeApp, because the warnings come during the start.
  const auto start = [this](DenoiserAvailability available) {
    testing::internal::CaptureStdout();
    makeApp(false, [&](FakeRenderer& r) {
      r.denoisers = available;
      AppRenderer::DeviceInfo integrated;
      // One integrated device makes the start print its GPU warning. Finding that text later
      // proves that the capture works, so the fall-back text is truly absent.
      integrated.compatible = integrated.used = integrated.integrated = true;
      integrated.vendor = GpuVendorNvidia;
      r.adapters.append(integrated);
    });
    return testing::internal::GetCapturedStdout();
  };
  // How often the program's log tells of a fall-back.
  const auto fallBacksLogged = [this] {
    // An unreadable log gives -1, so it cannot pass for the 0 expected after the second start.
    QFile log(app->logFilePath());
    return log.open(QIODevice::ReadOnly) ? log.readAll().count("Falling back to Pellorn interactive denoiser.") : -1;
  };
  const std::string first = start({});
  EXPECT_EQ(first.find("Falling back"), std::string::npos) << first;
  EXPECT_NE(first.find("Warning: Running on integrated GPU."), std::string::npos);
  EXPECT_EQ(fallBacksLogged(), 1);
  EXPECT_EQ(app->appProps().denoiserChoice(), 1);
  app.reset();
  // Three denoisers are available now, yet the choice stays at 1: the lowering is not undone when
  // the hardware can do more.
  const std::string second = start({true, true, true, false});
  EXPECT_EQ(second.find("Falling back"), std::string::npos) << second;
  EXPECT_EQ(fallBacksLogged(), 0);
  EXPECT_EQ(app->appProps().denoiserChoice(), 1);
}
