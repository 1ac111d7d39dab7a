#pragma once
// The version and driver checker as the application starts and answers it:
// the driver-requirements document asked about at start, the version check
// run at start when due and on the window's request, and what it finds.

#include <QObject>
#include <QString>
#include <QVersionNumber>

#include "app/startup/startup_checks.h"

class UpdateChecking : public QObject, public DriverRequirements {
  Q_OBJECT

 public:
  // Asks for the driver-requirements document; driversReady() once it came.
  virtual void requestDrivers() = 0;
  // Asks for the version document; its answer comes as the signals below.
  virtual void checkVersion() = 0;

 Q_SIGNALS:
  void versionChecked();
  void updateAvailable(const QVersionNumber& version, const QString& name, const QString& url);
  void updateNotAvailable();
};
