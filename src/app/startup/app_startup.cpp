#include "app/startup/app_startup.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>
#include <QVersionNumber>

#include "app/startup/agreement_marker.h"
#include "app/startup/device_list.h"
#include "app/startup/device_settings.h"
#include "app/startup/startup_checks.h"
#include "app/startup/update_checking.h"
#include "app/telemetry/usage_telemetry.h"
#include "app/tirsel_app.h"
#include "app/version.h"
#include "gui/dialogs/message_box.h"
#include "gui/startup/legal_agreement_dialog.h"
#include "gui/panels/main_window_panels.h"
#include "gui/startup/telemetry_controls.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/widgets/layout/side_bar.h"
#include "kldx/device/app_renderer.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "props/pellorn_ini.h"
#include "services/update_check_downloader.h"

namespace {

// How long the denoiser's fall-back stays in the status bar.
constexpr int kFallbackStatusMs = 10000;
// The side panels' width with the enlarged font.
constexpr int kEnlargedPanelWidth = 330;

// The start-up checks' boxes on the main window; printed instead in console
// and headless runs, where no one could answer a box.
class AppStartupMessages final : public StartupMessages {
 public:
  AppStartupMessages(TirselApp& app, QWidget* parent, bool printOnly) : app(app), parent(parent), printOnly(printOnly) {}

  void showWarning(const QString& title, const QString& text) override {
    if (printOnly) {
      printLine("Warning: " + text.toUtf8() + "\n");
      return;
    }
    TirselMessageBox::showMessage(parent, title, text, QMessageBox::Ok, TirselMessageBox::Warning);
  }
  bool warningWithOptOut(const QString& title, const QString& text) override {
    if (printOnly) {
      printLine("Warning: " + text.toUtf8() + "\n");
      return false;
    }
    return TirselMessageBox::warningWithDoNotShowAgain(parent, title, text);
  }
  void printLine(const QByteArray& text) override { app.print(text); }

 private:
  TirselApp& app;
  QWidget* parent;
  const bool printOnly;
};

}  // namespace

AppStartup::AppStartup(TirselApp& app, bool console, bool headless) : app(app), console(console), headless(headless) {}

AppStartup::~AppStartup() = default;

void AppStartup::setForceHdrSupport() {
  forceHdrSupport = true;
  if (AppRenderer* presenter = app.presentationRenderer()) presenter->forceHdr = true;
}

void AppStartup::printDeviceList() { app.print(deviceListText(systemDevices())); }

void AppStartup::readDeviceSettings() {
  if (!selectedDevices.empty()) return;
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  selectedDevices = readSavedDevices(ini, getDXDeviceIndex);
}

void AppStartup::readWindowSettings() {
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  startScreenOfWindows = savedStartScreen(ini);
  loadPreferences(app.appProps(), ini);
}

void AppStartup::writeSettingsFile() {
  AppProps& props = app.appProps();
  if (!props.autoSaveIniFile()) return;
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  // The adapters the presentation renderer looked at; a run that never got
  // that far asks the system.
  const AppRenderer* presenter = app.presentationRenderer();
  writeSavedDevices(ini, selectedDevices, presenter ? presenter->deviceInfos : systemDevices());
  savePreferences(props, ini);
}

void AppStartup::applyEnlargedFont(bool enlarged) {
  if (enlarged == fontEnlarged) return;
  fontEnlarged = enlarged;
  // The rules accumulate; the last ones win.
  qApp->setStyleSheet(qApp->styleSheet() + QStringLiteral("\nQWidget { font: %1px; }").arg(enlarged ? 14 : 11));
  qApp->setStyleSheet(qApp->styleSheet() + QStringLiteral("\nQGroupBox { font: 13px; }"));
  TirselMainWindow* mainWindow = app.window();
  if (!mainWindow) return;
  // The side bars' stacks and tab bars widen for the larger text.
  const MainWindowPanelWidgets& panels = mainWindow->panelWidgets();
  for (QWidget* panel : {panels.leftSideBar, panels.rightSideBar, static_cast<QWidget*>(panels.leftTabs),
                         static_cast<QWidget*>(panels.rightTabs)})
    if (panel) panel->setFixedWidth(enlarged ? kEnlargedPanelWidth : TirselSideBar::kPanelWidth);
}

// The first start of a program version: the legal agreements, then the
// usage-statistics choice; the acceptance is kept in a marker file so that
// later starts of the version ask nothing.
bool AppStartup::obtainAgreements() {
  // The console wrapper and a run without a window have no one to ask.
  if (console || headless) return true;
  const QString marker = agreementMarkerPath();
  if (QFileInfo::exists(marker)) return true;
  PlainMessageBoxes boxes;
  // The folder the window reads its texts from.
  WindowHost& windowHost = app;
  if (!showLegalAgreementDialog(windowHost.programFolder(), boxes)) {
    kldx::logError("EULA and/or GCPP was rejected. Closing application.");
    return false;
  }
  const auto failed = [](const char* format, const QString& path) {
    kldx::logError(format, path.toUtf8().constData());
    TirselMessageBox::critical(nullptr, TirselApp::tr("Critical error"),
                               TirselApp::tr("Failed to save agreement acceptance to disk."), QMessageBox::Ok);
    return false;
  };
  const QString folder = QFileInfo(marker).absolutePath();
  if (!QDir().mkpath(folder)) return failed("Failed to create folder %s. Aborting.", folder);
  QFile file(marker);
  if (!file.open(QIODevice::ReadWrite)) return failed("Failed to create file %s. Aborting.", marker);
  file.write("This file indicates that the Morvo EULA and Global Consumer Privacy Policy are accepted.");
  file.close();
  // The choice goes to the settings at once and is saved with them.
  showTelemetryDialog(&app.appProps());
  return true;
}

void AppStartup::runStartupChecks() {
  TirselMainWindow* mainWindow = app.window();
  ViewportRendering& renderer = *app.viewportRenderer();
  AppProps& props = app.appProps();
  AppStartupMessages messages(app, mainWindow, console || headless);
  // A missing denoiser is no reason to stop the user: the fall-back becomes
  // the denoiser choice (the preferences show it) and is told once, in the
  // log and the status bar.
  if (const QString fallBack = denoiserFallbackLine(lowerDenoiserChoices(props, renderer.denoiserAvailability()));
      !fallBack.isEmpty()) {
    kldx::logWarning("%s", fallBack.toUtf8().constData());
    if (mainWindow && !headless) mainWindow->showStatusMessage(fallBack, kFallbackStatusMs);
  }
  warnAboutGpus(props, renderer.deviceList(), console, messages);
  // Without a checker no document can have arrived: the check is skipped
  // as for a document still missing. No requirements page is set, so the
  // box carries no link.
  if (updateChecker) {
    const ViewportRendering::DriverVersions drivers = renderer.driverVersions();
    checkDrivers(drivers.nvidia, drivers.amd, *updateChecker, console, QString(), messages);
  }
}

void AppStartup::setUpdateChecking(std::unique_ptr<UpdateChecking> checker) { updateChecker = std::move(checker); }

void AppStartup::startDriversDownload() {
  if (!updateChecker) {
    // The preferences are read with the window's settings, later; the
    // download starts before the renderer so that its answer can arrive
    // while the renderer is built.
    AppProps& props = app.appProps();
    QSettings ini(pellornIniPath(), QSettings::IniFormat);
    loadPreference(props, ini, "updateServerUrl");
    const QUrl server(props.updateServerUrl());
    if (!isWebAddress(server)) return;
    updateChecker =
        std::make_unique<UpdateCheckDownloader>(server, QVersionNumber(versionMajor, versionMinor, versionPatch));
  }
  updateChecker->requestDrivers();
}

void AppStartup::startVersionCheck() {
  TirselMainWindow* mainWindow = app.window();
  if (!updateChecker) {
    // Help > Check for Updates says why nothing can be checked.
    if (mainWindow) {
      connect(mainWindow, &TirselMainWindow::updateCheckRequested, this, [this] {
        app.ask(QMessageBox::Information, TirselApp::tr("Update check"),
                TirselApp::tr("No update server is set: the setting updateServerUrl of the preferences names it."),
                QMessageBox::Ok);
      });
    }
    return;
  }
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  connect(updateChecker.get(), &UpdateChecking::versionChecked, this,
          [this, now] { app.appProps().setLastVersionCheckTime(now); });
  if (mainWindow) {
    connect(updateChecker.get(), &UpdateChecking::updateAvailable, mainWindow, &TirselMainWindow::onUpdateAvailable);
    connect(updateChecker.get(), &UpdateChecking::updateNotAvailable, mainWindow,
            &TirselMainWindow::onUpdateNotAvailable);
    connect(mainWindow, &TirselMainWindow::updateCheckRequested, updateChecker.get(), &UpdateChecking::checkVersion);
    connect(mainWindow, &TirselMainWindow::updateLinkClicked, this, [this] {
      AppProps& props = app.appProps();
      props.setLastVersionClickTime(QDateTime::currentSecsSinceEpoch());
      if (props.telemetryEnabled()) app.usageTelemetry().features().set_update_notifier(true);
    });
  }
  // A click on the update link holds the automatic check back for the rest
  // of that day.
  if (versionCheckDue(app.appProps().lastVersionClickTime(), now)) updateChecker->checkVersion();
}
