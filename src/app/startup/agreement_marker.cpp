/*
 * Composes the marker's path from the program's version numbers; it neither creates the folder nor
 * looks for the file.
 */
#include "app/startup/agreement_marker.h"

#include <QDir>
#include <QStandardPaths>

#include "app/version.h"

QString agreementMarkerPath() {
  const QString name =
      QStringLiteral(".agreementsAccepted_%1_%2_%3").arg(versionMajor).arg(versionMinor).arg(versionPatch);
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}
