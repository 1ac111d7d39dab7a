#pragma once
// The drag data of a saved camera: the camera and the group it was in when
// the drag started, carried in a variant under the camera format.

#include <QMetaType>
#include <QMimeData>
#include <QVariant>

class CameraConfig;

struct CameraConfigGroupIdxPair {
  CameraConfig* cam = nullptr;
  int groupIdx = -1;  // -1: ungrouped
};
Q_DECLARE_METATYPE(CameraConfigGroupIdxPair)

inline const QString kCameraMimeType = QStringLiteral("application/x-pellorn-camera");

class TirselMimeData : public QMimeData {
  Q_OBJECT
 public:
  TirselMimeData() = default;
  explicit TirselMimeData(const CameraConfigGroupIdxPair& pair) : held(QVariant::fromValue(pair)) {}

  bool hasFormat(const QString& format) const override;
  QStringList formats() const override;
  // The camera pair, or null when the data holds none.
  CameraConfigGroupIdxPair cameraPair() const { return held.value<CameraConfigGroupIdxPair>(); }

  QVariant held;

 protected:
  QVariant retrieveData(const QString& format, QMetaType type) const override;

 private:
  bool holdsCamera() const;
};

// The camera a drag carries; none for any other drag.
const CameraConfigGroupIdxPair* draggedCamera(const QMimeData* data);
