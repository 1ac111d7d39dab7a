/*
 * Offers the held camera pair as one more drag format, in front of what QMimeData itself stores.
 * The pair travels as a live variant, not as bytes, so draggedCamera can read it only from a
 * TirselMimeData object.
 */
#include "gui/widgets/render/camera_drag_data.h"

bool TirselMimeData::holdsCamera() const {
  // Registered under its name, which the receivers look it up by.
  static const QMetaType pairType(qRegisterMetaType<CameraConfigGroupIdxPair>("CameraConfigGroupIdxPair"));
  return held.canConvert(pairType);
}

bool TirselMimeData::hasFormat(const QString& format) const {
  if (format == kCameraMimeType && holdsCamera()) return true;
  return QMimeData::hasFormat(format);
}

QStringList TirselMimeData::formats() const {
  QStringList list = QMimeData::formats();
  if (holdsCamera()) list.prepend(kCameraMimeType);
  return list;
}

QVariant TirselMimeData::retrieveData(const QString& format, QMetaType type) const {
  if (!held.isNull() && format == kCameraMimeType && holdsCamera()) return held;
  return QMimeData::retrieveData(format, type);
}

// Null data or another mime data class gives null. The result points into the drag data's own
// variant, so it must not outlive that object.
const CameraConfigGroupIdxPair* draggedCamera(const QMimeData* data) {
  const auto* own = qobject_cast<const TirselMimeData*>(data);
  if (own == nullptr || !own->hasFormat(kCameraMimeType)) return nullptr;
  return static_cast<const CameraConfigGroupIdxPair*>(own->held.constData());
}
