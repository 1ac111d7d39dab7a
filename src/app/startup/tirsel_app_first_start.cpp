// The first start of a program version: the legal agreements, then the
// usage-statistics choice; the acceptance is kept in a marker file so that
// later starts of the version ask nothing.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include "app/startup/agreement_marker.h"
#include "app/tirsel_app.h"
#include "gui/dialogs/message_box.h"
#include "gui/legal_agreement_dialog.h"
#include "gui/telemetry_controls.h"
#include "gui/window_host.h"
#include "kldx/render_log.h"

bool TirselApp::obtainAgreements() {
  // The console wrapper and a run without a window have no one to ask.
  if (console || headless) return true;
  const QString marker = agreementMarkerPath();
  if (QFileInfo::exists(marker)) return true;
  PlainMessageBoxes boxes;
  if (!showLegalAgreementDialog(programFolder(), boxes)) {
    kldx::logError("EULA and/or GCPP was rejected. Closing application.");
    return false;
  }
  const auto failed = [](const char* format, const QString& path) {
    kldx::logError(format, path.toUtf8().constData());
    TirselMessageBox::critical(nullptr, tr("Critical error"), tr("Failed to save agreement acceptance to disk."),
                               QMessageBox::Ok);
    return false;
  };
  const QString folder = QFileInfo(marker).absolutePath();
  if (!QDir().mkpath(folder)) return failed("Failed to create folder %s. Aborting.", folder);
  QFile file(marker);
  if (!file.open(QIODevice::ReadWrite)) return failed("Failed to create file %s. Aborting.", marker);
  file.write("This file indicates that the Morvo EULA and Global Consumer Privacy Policy are accepted.");
  file.close();
  // The choice goes to the settings at once and is saved with them.
  showTelemetryDialog(props.get());
  return true;
}
