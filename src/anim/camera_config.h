#pragma once
// A camera slot: a saved view with its camera settings, the render
// resolution it was saved at and, past its first key, a recorded
// animation. A slot may be tied to a camera object of the scene.

#include <QObject>
#include <QPixmap>
#include <QSize>

#include <cstdint>
#include <vector>

#include "anim/camera_key_interpolation.h"
#include "anim/camera_transition.h"

class CameraConfig : public QObject {
  Q_OBJECT

 public:
  // The thumbnail's size in logical pixels.
  static constexpr QSize thumbnailSize{144, 81};

  // A slot of the scene camera `cameraUID` (negative: none) follows that
  // camera's own animation.
  explicit CameraConfig(QObject* parent = nullptr, int cameraUID = -1)
      : QObject(parent), sceneCamera(cameraUID), sceneFileCamera(cameraUID >= 0) {}

  // The thumbnail scaled to the thumbnail size, with its signal.
  void setPixmap(const QPixmap& pixmap);
  // `pixmap` at the thumbnail size for the application's device pixel
  // ratio; a pixmap of that size is kept as it is.
  static QPixmap scaledThumbnail(const QPixmap& pixmap);
  static QPixmap scaledThumbnail(const QPixmap& pixmap, qreal devicePixelRatio);
  // A black thumbnail.
  static QPixmap emptyThumbnail();
  static QPixmap emptyThumbnail(qreal devicePixelRatio);

  // The recorded pose at `seconds` from the recording's start; the slot
  // holds at least one key.
  CameraPoseKey sampleKeys(double seconds) const { return ::sampleKeys(keyframes, seconds); }

  int sceneCamera = -1;  // id of the tied scene camera object; -1 none
  // The first keyframe is the slot's view.
  std::vector<CameraPoseKey> keyframes;
  CameraSettings settings;
  int cameraType = 0;
  QSize resolution;
  int sceneStateIndex = -1;
  int cameraGroupIndex = -1;
  // The keyframes are the scene file's own camera data: the slot plays the
  // scene camera's animation.
  bool sceneFileCamera = false;
  // Copied to the camera object when the slot is written to it.
  uint8_t tiedObject = 0;
  QPixmap thumbnail;

 Q_SIGNALS:
  void thumbnailUpdated(const QPixmap& pixmap);
  void sceneStateUpdated(int sceneStateIndex);
};
