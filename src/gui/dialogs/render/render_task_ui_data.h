#pragma once
// One entry of the render queue: a frozen setup of the render setup dialog
// with the offline render record it runs. Shared by the queue list, the
// entry's widget and the widget's connections.

#include <QPixmap>
#include <QPointer>
#include <QString>

#include <memory>

#include "anim/camera_config.h"
#include "app/startup/task_info.h"

// Texts of the scene-state lists that stand for no named state.
inline const QString kCameraSceneStateText = QStringLiteral("<camera scene state>");
inline const QString kGroupSceneStateText = QStringLiteral("<group scene state>");
inline const QString kCurrentSceneStateText = QStringLiteral("<current scene state>");

// Output type bits.
inline constexpr int kOutputImage = 1;
inline constexpr int kOutputMp4 = 2;
inline constexpr int kOutputMkv = 4;

struct RenderTaskUiData {
  bool taskEnabled = true;
  float fps = 0.0f;
  QPointer<CameraConfig> camera;  // the saved camera of a still; null once it is gone
  float orthoWidth = 0.0f;
  float fovX = 0.0f;
  float fovY = 0.0f;
  float eyeDistMM = 0.0f;
  bool rotationFocus = false;
  bool stereoTopBottom = false;
  int outputTypes = 0;
  QString taskSceneState;  // a state name, "NONE" or "CURRENT"
  std::shared_ptr<OfflineRenderTaskInfo> renderTask;
  QString dialogSceneState;  // the scene-state list's text when filled
  QString taskName;
  QPixmap thumbnail;

  bool isSequence() const { return renderTask && renderTask->firstFrame < renderTask->endFrame; }
};

using RenderQueueList = QList<std::shared_ptr<RenderTaskUiData>>;
