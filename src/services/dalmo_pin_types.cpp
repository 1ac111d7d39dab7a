#include "services/dalmo_pin_types.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>

#include "app/viewport_rendering.h"
#include "kldx/render_log.h"

DalmoPinTypes::DalmoPinTypes(const QString& path) {
  if (!path.isEmpty()) loaded_ = load(path);
}

bool DalmoPinTypes::load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    kldx::logError("Reading Dalmo config file failed '%s'", path.toUtf8().constData());
    return false;
  }
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    kldx::logError("Dalmo config file '%s' parsing failed with error '%s'.", path.toUtf8().constData(),
                   error.errorString().toUtf8().constData());
    return false;
  }
  const QJsonArray pins = document.object().value(arrayKey_).toArray();
  for (const QJsonValue& pin : pins) {
    if (!pin.isObject()) continue;
    const QJsonObject type = pin.toObject();
    const int32_t id = type.value(idKey_).toInt(0);
    if (std::find(typeIds_.begin(), typeIds_.end(), id) != typeIds_.end()) continue;
    typeIds_.push_back(id);
    iconPaths_.push_back(type.value(pathKey_).toString());
  }
  return true;
}

void DalmoPinTypes::removeAt(int index) {
  if (index < 0 || static_cast<size_t>(index) >= typeIds_.size()) return;
  typeIds_.erase(typeIds_.begin() + index);
  iconPaths_.erase(iconPaths_.begin() + index);
}

void DalmoPinTypes::uploadIconAtlas(ViewportRendering& renderer, int width, int height) {
  if (!loaded_ || iconPaths_.empty()) return;
  const bool native = width == 1920 && height == 1080;
  const float scaleX = static_cast<float>(width) / 1920.0f;
  const float scaleY = static_cast<float>(height) / 1080.0f;
  std::vector<QImage> icons;
  QSize firstSize;
  QImage::Format firstFormat = QImage::Format_Invalid;
  for (int i = 0; static_cast<size_t>(i) < iconPaths_.size();) {
    const QImage icon(iconPaths_[static_cast<size_t>(i)]);
    const bool matches = icons.empty() || (icon.size() == firstSize && icon.format() == firstFormat);
    if (icon.isNull() || !matches) {
      removeAt(i);
      continue;
    }
    if (icons.empty()) {
      firstSize = icon.size();
      firstFormat = icon.format();
    }
    icons.push_back(native ? icon
                           : icon.scaled(static_cast<int>(scaleX * static_cast<float>(icon.width())),
                                         static_cast<int>(scaleY * static_cast<float>(icon.height())),
                                         Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ++i;
  }
  if (icons.empty()) return;
  const QSize iconSize = icons.front().size();
  if (iconSize.isEmpty()) return;
  // Drawn into a format with alpha: the icons' own may have none.
  QImage atlas(iconSize.width() * static_cast<int>(icons.size()), iconSize.height(), QImage::Format_RGBA8888);
  atlas.fill(Qt::transparent);
  {
    QPainter painter(&atlas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (size_t k = 0; k < icons.size(); ++k) painter.drawImage(static_cast<int>(k) * iconSize.width(), 0, icons[k]);
  }
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  if (!atlas.save(&buffer, "PNG")) return;
  renderer.setDalmoPinAtlas(encoded, iconSize, typeIds_);
}
