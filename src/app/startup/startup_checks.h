#pragma once
// The checks a start runs once on what the machine offers: the denoiser
// choice lowered to one the hardware runs, warnings about the GPUs in use,
// the driver against the driver-requirements document, and whether the
// automatic version check is due.

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

#include "app/render/settings/render_settings.h"
#include "kldx/device/app_renderer.h"

class AppProps;

// The message boxes the checks show, on the main window.
class StartupMessages {
 public:
  virtual ~StartupMessages() = default;
  // A warning with the button Ok.
  virtual void showWarning(const QString& title, const QString& text) = 0;
  // A warning with a "Do not show again" box; true when it was ticked.
  virtual bool warningWithOptOut(const QString& title, const QString& text) = 0;
  // A line on the console (console mode).
  virtual void printLine(const QByteArray& text) = 0;
};

// The driver-requirements document, as the update checker downloads it.
class DriverRequirements {
 public:
  virtual ~DriverRequirements() = default;
  // The document has arrived.
  virtual bool driversReady() const = 0;
  // Result code for an installed driver (0 acceptable, 1 below minimum,
  // 2 denied, 3 newer than any checked, 4 no usable entry) and the
  // recommended version.
  virtual std::pair<int, QString> checkDriver(const QString& key, const QString& version) const = 0;
};

// Lowers AppProps denoiserChoice in three steps (DLSS, OptiX, Open Image
// Denoise), each on the previous one's result, and returns the warnings to
// show as (title, text) in order; then lowers snapshotDenoiserTypeDefault
// silently, where a CPU-only Open Image Denoise still counts.
std::vector<std::pair<QString, QString>> lowerDenoiserChoices(AppProps& props, const DenoiserAvailability& available);

// The one line that reports those warnings: the first denoiser missing and
// the one finally used ("X not available. Falling back to Y."); empty for
// none.
QString denoiserFallbackLine(const std::vector<std::pair<QString, QString>>& warnings);

// Warns about an integrated GPU in use (with opt-out) and, once, about AMD
// and Intel GPUs in use; only ray-tracing capable devices count.
void warnAboutGpus(AppProps& props, const AppRenderer::DeviceInfoTable& devices, bool console,
                   StartupMessages& messages);

// Checks the installed driver versions (empty when none); skipped when both
// are empty or the document has not arrived. `requirementsLink` is appended
// to the box text.
void checkDrivers(const QString& nvidiaVersion, const QString& amdVersion, const DriverRequirements& requirements,
                  bool console, const QString& requirementsLink, StartupMessages& messages);

// True when a whole day or more has begun since the update link was last
// clicked (`lastClick` and `now` in seconds since the epoch, local days).
bool versionCheckDue(qint64 lastClick, qint64 now);
