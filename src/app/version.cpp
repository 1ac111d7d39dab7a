/*
 * Builds the version text, build date and crash report name from the header's numbers and the
 * stamps set at compile time.
 */
#include "app/version.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>

#ifndef PELLORN_BUILD_HASH
#define PELLORN_BUILD_HASH "00000000"
#endif

const char* buildHash() { return PELLORN_BUILD_HASH; }

QString buildDate() {
  // __DATE__ is "Mmm dd yyyy" with a blank-padded day.
  const QDate date = QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
  // A __DATE__ of "Oct  5 2024" is simplified to "Oct 5 2024" and comes out as "Oct.05.2024".
  return QLocale::c().toString(date, QStringLiteral("MMM.dd.yyyy"));
}

QString versionText() {
  return QStringLiteral("Morvo Pellorn v%1.%2.%3 (build %4, hash %5)\nBuild date: %6")
      .arg(versionMajor)
      .arg(versionMinor)
      .arg(versionPatch)
      .arg(buildNumber)
      .arg(QString::fromLatin1(buildHash()), buildDate());
}

QByteArray crashDumpName() {
  return QStringLiteral("Pellorn_b%1_p%2").arg(buildNumber).arg(QCoreApplication::applicationPid()).toLatin1();
}
