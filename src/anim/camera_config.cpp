/*
 * Scales pictures to a slot's thumbnail size in device pixels and tags them with the pixel ratio,
 * so that they draw at the logical size; setPixmap stores the result before it signals it.
 */
#include "anim/camera_config.h"

#include <QGuiApplication>

#include <cmath>

namespace {

qreal applicationPixelRatio() { return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0; }

// The thumbnail's size in device pixels, halves rounded away from zero.
QSize devicePixels(qreal ratio) {
  const auto r = static_cast<float>(ratio);
  // At a ratio of 1.5, 144 x 81 becomes 216 x 122, the height coming from 121.5.
  return {static_cast<int>(std::lround(static_cast<float>(CameraConfig::thumbnailSize.width()) * r)),
          static_cast<int>(std::lround(static_cast<float>(CameraConfig::thumbnailSize.height()) * r))};
}

}  // namespace

void CameraConfig::setPixmap(const QPixmap& pixmap) {
  thumbnail = scaledThumbnail(pixmap);
  Q_EMIT thumbnailUpdated(thumbnail);
}

QPixmap CameraConfig::scaledThumbnail(const QPixmap& pixmap) { return scaledThumbnail(pixmap, applicationPixelRatio()); }

QPixmap CameraConfig::scaledThumbnail(const QPixmap& pixmap, qreal devicePixelRatio) {
  const QSize target = devicePixels(devicePixelRatio);
  // The aspect ratio is kept, so at ratio 1 a 1000 x 1000 picture becomes 81 x 81, not 144 x 81. A
  // null pixmap is not scaled and stays null.
  QPixmap scaled = pixmap.size() == target || pixmap.isNull()
                       ? pixmap.copy()
                       : pixmap.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  scaled.setDevicePixelRatio(static_cast<float>(devicePixelRatio));
  return scaled;
}

QPixmap CameraConfig::emptyThumbnail() { return emptyThumbnail(applicationPixelRatio()); }

QPixmap CameraConfig::emptyThumbnail(qreal devicePixelRatio) {
  QPixmap empty(devicePixels(devicePixelRatio));
  empty.setDevicePixelRatio(static_cast<float>(devicePixelRatio));
  // A new QPixmap has undefined content until it is filled.
  empty.fill(Qt::black);
  return empty;
}
