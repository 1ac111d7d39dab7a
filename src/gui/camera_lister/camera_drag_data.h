#pragma once
// A saved camera dragged between tiles and groups: the camera with its group
// index when the drag started, carried under "application/x-pellorn-camera".

#include <QMetaType>
#include <QMimeData>
#include <QVariant>

#include "anim/camera_config.h"

struct CameraConfigGroupIdxPair {
  CameraConfig* cam = nullptr;
  int groupIdx = -1;
};
Q_DECLARE_METATYPE(CameraConfigGroupIdxPair)

inline constexpr char kCameraMimeType[] = "application/x-pellorn-camera";

class TirselMimeData final : public QMimeData {
  Q_OBJECT

 public:
  QVariant camera;

  bool hasFormat(const QString& format) const override;
  QStringList formats() const override;

 protected:
  QVariant retrieveData(const QString& format, QMetaType type) const override;
};

// The camera a drag carries; none for any other drag.
const CameraConfigGroupIdxPair* draggedCamera(const QMimeData* data);
