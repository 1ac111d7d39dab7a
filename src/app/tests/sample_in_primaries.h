#pragma once
// The sample scene in other render primaries, for the tests of colours shown
// through a scene's primaries.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QRgb>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

#include "test_paths.h"

namespace window_test {

// The sample with `plugins` (entries each ending in a comma) put first and
// its render primaries `primaries`, written as `name` in `dir`; its path.
inline QString writeSampleInPrimaries(const QTemporaryDir& dir, const QString& name, int primaries,
                                      const QString& plugins = {}) {
  QFile sample(QString(SAMPLE_SCENE));
  EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
  QString text = QString::fromUtf8(sample.readAll());
  const QString units = QStringLiteral(R"("name": "units", "params": {)");
  const QString list = QStringLiteral(R"("plugins": [)");
  EXPECT_TRUE(text.contains(units));
  EXPECT_TRUE(text.contains(list));
  text.replace(list, list + plugins);
  text.replace(units, units + QStringLiteral(R"("rgb_color_space": %1, )").arg(primaries));
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text.toUtf8());
  return path;
}

// Two screen colours within 2 in each channel.
inline bool nearOnScreen(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
         std::abs(qBlue(a) - qBlue(b)) <= 2;
}

}  // namespace window_test
