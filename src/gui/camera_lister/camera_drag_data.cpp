/*
 * Carries a camera as a QVariant next to whatever QMimeData stores itself. The camera format is
 * offered only while that variant converts to the registered pair, and draggedCamera makes the
 * same test before it reads the variant's data.
 */
#include "gui/camera_lister/camera_drag_data.h"

#include <QStringList>

namespace {

bool holdsCamera(const QVariant& held) {
  // Registered under its name on first use, as receivers look it up so.
  static const QMetaType type = [] {
    qRegisterMetaType<CameraConfigGroupIdxPair>("CameraConfigGroupIdxPair");
    return QMetaType::fromName("CameraConfigGroupIdxPair");
  }();
  return held.isValid() && type.isValid() && held.canConvert(type);
}

}  // namespace

bool TirselMimeData::hasFormat(const QString& format) const {
  if (format == QLatin1String(kCameraMimeType) && holdsCamera(camera)) return true;
  return QMimeData::hasFormat(format);
}

QStringList TirselMimeData::formats() const {
  QStringList all = QMimeData::formats();
  if (holdsCamera(camera)) all.prepend(QLatin1String(kCameraMimeType));
  return all;
}

QVariant TirselMimeData::retrieveData(const QString& format, QMetaType type) const {
  if (!camera.isNull() && format == QLatin1String(kCameraMimeType) && holdsCamera(camera)) return camera;
  return QMimeData::retrieveData(format, type);
}

// The result points into the variant of `data`, so it lasts no longer than that object; copy the
// pair to keep it, as a group's dropEvent does.
const CameraConfigGroupIdxPair* draggedCamera(const QMimeData* data) {
  const auto* own = qobject_cast<const TirselMimeData*>(data);
  if (own == nullptr || !own->hasFormat(QLatin1String(kCameraMimeType))) return nullptr;
  return static_cast<const CameraConfigGroupIdxPair*>(own->camera.constData());
}
