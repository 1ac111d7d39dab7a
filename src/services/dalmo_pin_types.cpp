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
#include <cmath>
#include <limits>
#include <optional>

#include "app/render/viewport/viewport_rendering.h"
#include "kldx/render_log.h"

DalmoPinTypes::DalmoPinTypes(const QString& path) {
  if (!path.isEmpty()) loaded_ = load(path);
}

namespace {

// A pin file lists a few types; one this large is not a pin file, and is
// not read into memory.
constexpr qint64 kMaxFileBytes = 1 << 20;

// The type id of a pin entry: a whole number within 32 bits, or nothing.
std::optional<int32_t> typeIdOf(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  if (number != std::floor(number) || number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(number);
}

}  // namespace

bool DalmoPinTypes::load(const QString& path) {
  typeIds_.clear();
  iconPaths_.clear();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    kldx::logError("Reading Dalmo config file failed '%s'", path.toUtf8().constData());
    return false;
  }
  if (file.size() > kMaxFileBytes) {
    kldx::logError("Dalmo config file '%s' is larger than %lld bytes.", path.toUtf8().constData(),
                   static_cast<long long>(kMaxFileBytes));
    return false;
  }
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxFileBytes), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    kldx::logError("Dalmo config file '%s' parsing failed with error '%s'.", path.toUtf8().constData(),
                   error.errorString().toUtf8().constData());
    return false;
  }
  const QJsonValue list = document.object().value(arrayKey_);
  if (!list.isArray()) {
    kldx::logError("Dalmo config file '%s' has no \"%s\" list.", path.toUtf8().constData(),
                   arrayKey_.toUtf8().constData());
    return false;
  }
  for (const QJsonValue& pin : list.toArray()) {
    if (!pin.isObject()) continue;
    const QJsonObject type = pin.toObject();
    const std::optional<int32_t> id = typeIdOf(type.value(idKey_));
    const QJsonValue image = type.value(pathKey_);
    // An entry without a usable id or icon would draw nothing, or take the
    // place of another type.
    if (!id || !image.isString() || image.toString().isEmpty()) {
      kldx::logWarning("Dalmo config file '%s': skipping a pin without a whole type id and an image path.",
                       path.toUtf8().constData());
      continue;
    }
    if (std::find(typeIds_.begin(), typeIds_.end(), *id) != typeIds_.end()) continue;
    typeIds_.push_back(*id);
    iconPaths_.push_back(image.toString());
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
  // Before the render has a size (the pin file is read at start, before
  // the first frame) the icons go as they are drawn, so that the renderer
  // knows the types when the session's first points arrive.
  const bool native = width <= 0 || height <= 0 || (width == 1920 && height == 1080);
  if (native) {
    width = 1920;
    height = 1080;
  }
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
  // Icons too large to stand side by side give no atlas rather than a
  // width past the integer range.
  const qint64 atlasWidth = static_cast<qint64>(iconSize.width()) * static_cast<qint64>(icons.size());
  if (atlasWidth > std::numeric_limits<int>::max() / 4) return;
  QImage atlas(static_cast<int>(atlasWidth), iconSize.height(), QImage::Format_RGBA8888);
  if (atlas.isNull()) return;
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
