/*
 * Compares what the saved choices ask for with what the machine offers, then lowers the choice,
 * logs or warns. Results go out through the interfaces passed in: AppProps keeps the choices and
 * opt-outs, StartupMessages shows text, DriverRequirements judges a version. In console mode no
 * box is shown; a message is printed, logged or left out instead.
 */
#include "app/startup/startup_checks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include "kldx/tasks/precise_sleep.h"
#include "kldx/render_log.h"
#include "props/app_props.h"

namespace {

QString startupText(const char* text) { return QCoreApplication::translate("TirselApp", text); }

// The snapshot default: OptiX, else Open Image Denoise, else interactive.
int lowerSnapshotDenoiser(int choice, const DenoiserAvailability& available) {
  // Without OptiX, 0 becomes 3 where Open Image Denoise exists, else 1. The next line cannot send
  // that 3 back to 0, because it acts only when Open Image Denoise is missing.
  if (choice == 0 && !available.optix) choice = available.openImageDenoise ? 3 : 1;
  if (choice == 3 && !available.openImageDenoise) choice = available.optix ? 0 : 1;
  return choice;
}

// Waits at most 1 ms for the driver document.
bool driverDocumentArrived(const DriverRequirements& requirements) {
  QElapsedTimer waited;
  waited.start();
  // The document is tested before the clock, so one that is already there costs no sleep.
  while (!requirements.driversReady()) {
    if (waited.elapsed() >= 1) return false;
    kldx::preciseSleep(0.001);
  }
  return true;
}

}  // namespace

std::vector<std::pair<QString, QString>> lowerDenoiserChoices(AppProps& props, const DenoiserAvailability& available) {
  std::vector<std::pair<QString, QString>> warnings;
  // The order of the steps matters, as each may pick a choice the next has to lower: with nothing
  // available, 5 becomes 0, then 4, then 1, with three warnings.
  int choice = props.denoiserChoice();
  if ((choice == 5 || choice == 6) && !available.dlss) {
    choice = 0;
    warnings.emplace_back(startupText("NVIDIA DLSS denoiser not available"),
                          startupText("Falling back to NVIDIA OptiX AI denoiser."));
  }
  if ((choice == 0 || choice == 2) && !available.optix) {
    choice = 4;
    warnings.emplace_back(startupText("NVIDIA OptiX AI denoiser not available"),
                          startupText("Falling back to OIDN + Pellorn interactive denoiser."));
  }
  if ((choice == 3 || choice == 4) && (!available.openImageDenoise || available.openImageDenoiseCpuOnly)) {
    choice = 1;
    warnings.emplace_back(startupText("Intel Open Image Denoise denoiser not available"),
                          startupText("Falling back to Pellorn interactive denoiser."));
  }
  props.setDenoiserChoice(choice);
  props.setSnapshotDenoiserTypeDefault(lowerSnapshotDenoiser(props.snapshotDenoiserTypeDefault(), available));
  return warnings;
}

QString denoiserFallbackLine(const std::vector<std::pair<QString, QString>>& warnings) {
  if (warnings.empty()) return {};
  // With DLSS and OptiX both missing, this joins the DLSS title with the second warning's text,
  // passing over the fallback to OptiX that did not hold.
  return warnings.front().first + QStringLiteral(". ") + warnings.back().second;
}

void warnAboutGpus(AppProps& props, const AppRenderer::DeviceInfoTable& devices, bool console,
                   StartupMessages& messages) {
  for (const AppRenderer::DeviceInfo& device : devices) {
    if (!device.compatible) continue;
    if (device.used && device.integrated && !props.disableIntegratedGpuWarning()) {
      const QString text =
          startupText("Running on integrated GPU. Performance will be limited. Use low render resolutions.");
      if (console) {
        messages.printLine("Warning: " + text.toUtf8() + "\n");
        props.setDisableIntegratedGpuWarning(false);
      } else {
        props.setDisableIntegratedGpuWarning(messages.warningWithOptOut(startupText("Warning"), text));
      }
    }
    if (device.used && (device.vendor == GpuVendorAmd || device.vendor == GpuVendorIntel)) {
      // One message covers all such GPUs, so the loop ends here. On the console the flag stays
      // unset, and a later start with a window still warns.
      if (console || props.amdExperimentalWarned()) break;
      messages.showWarning(startupText("Warning"), startupText("Support for AMD and Intel GPUs is experimental."));
      props.setAmdExperimentalWarned(true);
      break;
    }
  }
}

void checkDrivers(const QString& nvidiaVersion, const QString& amdVersion, const DriverRequirements& requirements,
                  bool console, const QString& requirementsLink, StartupMessages& messages) {
  if (nvidiaVersion.isEmpty() && amdVersion.isEmpty()) return;
  if (!driverDocumentArrived(requirements)) return;
  // An AMD driver alone passes without its version being looked up.
  if (nvidiaVersion.isEmpty()) {
    kldx::logInfo("Driver check: OK");
    return;
  }
  const auto [result, recommended] = requirements.checkDriver(QStringLiteral("nvidia-win"), nvidiaVersion);
  const char* boxText = nullptr;
  switch (result) {
    case 0:
      kldx::logInfo("Driver check: OK");
      break;
    case 1:
      kldx::logError("Driver check: Below Minimum");
      boxText = "<p>Your video driver version %1 is below the minimum required version!<br/>"
                "The recommended version is %2.</p>";
      break;
    case 2:
      kldx::logError("Driver check: Not supported");
      boxText = "<p>Your video driver version %1 is not supported!<br/>The recommended version is %2.</p>";
      break;
    case 4:
      kldx::logWarning("Driver check: Internal error");
      break;
    // Code 3 ends here with no log line and no box.
    default:
      break;
  }
  if (!boxText || console) return;
  messages.showWarning(startupText("Unsupported driver"),
                       startupText(boxText).arg(nvidiaVersion, recommended) + requirementsLink);
}

// Counts date changes, not hours: from 23:59 to 00:01 is one day and due, 00:01 to 23:59 the same
// day is not.
bool versionCheckDue(qint64 lastClick, qint64 now) {
  return QDateTime::fromSecsSinceEpoch(lastClick).daysTo(QDateTime::fromSecsSinceEpoch(now)) > 0;
}
