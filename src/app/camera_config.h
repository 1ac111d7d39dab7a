#pragma once
// A camera slot: a saved view with its camera settings, the render
// resolution it was saved at and, past its first keyframe, a recorded
// animation. A slot may be tied to a camera object of the scene.

#include <QObject>
#include <QPixmap>
#include <QSize>

#include <cstdint>
#include <vector>

#include "app/walkthrough_keyframes.h"
#include "anim/camera_transition.h"

class CameraConfig : public QObject {
  Q_OBJECT

 public:
  explicit CameraConfig(QObject* parent = nullptr) : QObject(parent) {}

  // The thumbnail, with its signal.
  void setPixmap(const QPixmap& pixmap) {
    thumbnail = pixmap;
    Q_EMIT thumbnailUpdated(thumbnail);
  }

  int sceneCamera = -1;  // id of the tied scene camera object; -1 none
  // The first keyframe is the slot's view.
  std::vector<CameraKeyframe> keyframes;
  CameraSettings settings;
  int cameraType = 0;
  QSize resolution;
  int sceneStateIndex = -1;
  int cameraGroupIndex = -1;
  // The keyframes are the scene file's own camera data.
  bool sceneFileCamera = false;
  // Copied to the camera object when the slot is written to it.
  uint8_t tiedObject = 0;
  QPixmap thumbnail;

 Q_SIGNALS:
  void thumbnailUpdated(const QPixmap& pixmap);
  void sceneStateUpdated(int sceneStateIndex);
};
