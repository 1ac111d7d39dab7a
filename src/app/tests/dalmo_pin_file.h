#pragma once
// A review session's pin file for the tests: type 4 shown as a magenta
// square.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

namespace app_test {

// Writes "pin.png", a magenta square of `side` pixels, and "pins.json",
// which names it the icon of type 4, into `folder`; the pin file's path.
inline QString writeMagentaPinFile(const QDir& folder, int side) {
  const QString icon = folder.filePath(QStringLiteral("pin.png"));
  QImage square(side, side, QImage::Format_RGBA8888);
  square.fill(QColor(255, 0, 255));
  EXPECT_TRUE(square.save(icon));
  const QString pins = folder.filePath(QStringLiteral("pins.json"));
  QFile file(pins);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral(R"({"pins": [{"type_id": 4, "image_path": "%1"}]})").arg(icon).toUtf8());
  return pins;
}

}  // namespace app_test
