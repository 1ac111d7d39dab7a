#pragma once
// The application's start: pellorn.ini's devices and window entries, the
// device choice of the command line, the forced HDR support, the enlarged
// font, the first start's agreements, the start-up checks and the version
// and driver checker.

#include <QObject>
#include <QPointer>
#include <QScreen>

#include <memory>
#include <vector>

class TirselApp;
class UpdateChecking;

class AppStartup : public QObject {
 public:
  // `app` is the application this start belongs to; `console` and
  // `headless` as it was made.
  AppStartup(TirselApp& app, bool console, bool headless);
  ~AppStartup() override;
  AppStartup(const AppStartup&) = delete;
  AppStartup& operator=(const AppStartup&) = delete;

  // The command line's devices, in its order; they replace the saved ones.
  void selectDevice(int index) { selectedDevices.push_back(index); }
  // The GPU devices the user chose, in order.
  void setDeviceSelection(std::vector<int> selection) { selectedDevices = std::move(selection); }
  // Adapter indices in the user's order of preference.
  const std::vector<int>& deviceSelection() const { return selectedDevices; }
  // The presentation renderer takes HDR images although the display may
  // not (the command line asked for it).
  void setForceHdrSupport();
  bool hdrSupportForced() const { return forceHdrSupport; }
  // The system's devices, printed.
  void printDeviceList();

  // pellorn.ini: the saved devices unless the command line chose some
  // (before the renderer exists); the start screen and the preferences
  // (once it exists); devices and preferences at shutdown, unless
  // autoSaveIniFile is off.
  void readDeviceSettings();
  void readWindowSettings();
  void writeSettingsFile();
  // The screen the windows open on; null when the saved position lies on
  // no present screen.
  QScreen* startScreen() const { return startScreenOfWindows; }

  // The stored font flag; switching appends the size rules to the
  // application's style sheet and sets the side panels' width.
  void applyEnlargedFont(bool enlarged);

  // The legal agreements and the usage-statistics choice at the first start
  // of this version in a window; false when the user declined or the
  // acceptance could not be kept.
  bool obtainAgreements();
  // Denoiser fallbacks, GPU warnings and the driver check, once per start.
  void runStartupChecks();

  // The version and driver checker the start asks (before init()); without
  // one the start makes it for the server the preferences name.
  void setUpdateChecking(std::unique_ptr<UpdateChecking> checker);
  bool updateCheckingSet() const { return updateChecker != nullptr; }
  // Makes the update checker for the configured server (none set: no
  // checks) and starts the driver-requirements download.
  void startDriversDownload();
  // The checker's answers reach the settings and the window; the automatic
  // check runs when a day has begun since the update link was clicked.
  void startVersionCheck();

 private:
  TirselApp& app;
  const bool console;
  const bool headless;
  std::vector<int> selectedDevices;
  QPointer<QScreen> startScreenOfWindows;
  bool forceHdrSupport = false;
  bool fontEnlarged = false;
  // The version and driver checker; none in this build.
  std::unique_ptr<UpdateChecking> updateChecker;
};
