/*
 * Loads the file into a temporary profile and keeps nothing but the error's head message, if there
 * is one.
 */
#include "app/imports/photometric_file_check.h"

#include <QByteArray>

#include "kldx/lights/ies/ies_profile.h"

QString photometricFileError(const QString& path) {
  const QByteArray name = path.toUtf8();
  KUtils::IESProfile profile;
  const KUtils::ErrorCode error = profile.load(name.constData());
  if (!error) return {};
  return QString::fromUtf8(error.head()->message);
}
