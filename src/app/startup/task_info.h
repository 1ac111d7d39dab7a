#pragma once
// Task records: work that reaches the GUI thread from outside its own event
// handlers (command line, command server, render queue, live link, import)
// is packed into one of these and queued on the application. Records are
// held by shared pointer; the kind number says which record it is.

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <QVariant>

#include <array>
#include <memory>

#include "kutils/strings/charstring.h"

enum TaskType : int {
  TaskOfflineRender = 1,
  TaskOfflineContinue = 2,
  TaskOfflineCancel = 3,
  TaskOfflineWaitDone = 4,
  TaskLoadScene = 5,
  TaskLoadConfig = 6,
  TaskAppendScene = 7,
  TaskSetCamera = 8,
  TaskSetSceneState = 9,
  TaskSetAppProperty = 10,
  TaskSetRenderProperty = 11,
  TaskStartBatch = 12,
  TaskEndBatch = 13,
  TaskLiveLinkRemoteUpdate = 14,
  TaskJoinDalmoSession = 15,
};

// Offline job states.
enum OfflineState : int { OfflineNone = 0, OfflineQueued = 1, OfflineAwaitingUpdate = 2, OfflineRendering = 3 };

struct BaseTaskInfo {
  explicit BaseTaskInfo(int type_) : type(type_) {}
  virtual ~BaseTaskInfo() = default;

  int type;
  int taskId = -1;  // -1 until the queue numbers it

 protected:
  BaseTaskInfo(const BaseTaskInfo&) = default;
  BaseTaskInfo& operator=(const BaseTaskInfo&) = default;
};

// A still or a sequence to render offline. A QVariant left invalid is not
// given: the matching application setting stays as it is.
struct OfflineRenderTaskInfo : BaseTaskInfo {
  OfflineRenderTaskInfo() : BaseTaskInfo(TaskOfflineRender) {}
  OfflineRenderTaskInfo(const OfflineRenderTaskInfo&) = default;
  OfflineRenderTaskInfo& operator=(const OfflineRenderTaskInfo&) = default;

  // Moves currentFrame to the next frame of frameList (or by frameStep
  // without one). False, with currentFrame at endFrame, when a part of the
  // list does not parse.
  bool advanceToNextFrame();

  KUtils::CharString outputFile;
  KUtils::CharString outputVideoFile;
  int offlineState = OfflineNone;
  int renderKind = 1;  // 2: a request of the command server
  bool keepStateBetweenFrames = true;
  QVariant useUiParams;
  QVariant lightCache;
  QVariant responsiveDesktop;
  QVariant autoExposure;
  QVariant denoise;
  QVariant denoiserType;
  QVariant denoiseIntermediate;
  QVariant temporal;
  QVariant motionBlur;
  QVariant cameraType;
  QVariant pngAlpha;
  QVariant multiFile;
  QVariant width;
  QVariant height;
  QVariant qualityPreset;
  int samplesLeft = 0;
  int samples = 0;  // below 1: the application's snapshot samples apply
  int firstFrame = 0;
  int endFrame = 0;  // inclusive; a sequence when above firstFrame
  int frameCount = 0;  // a still names its frame when above 0, else renders the current one
  int currentFrame = 0;
  int frameIndex = 1;
  int frameStep = 1;
  QString frameList;
  float fps = 0.0f;
  unsigned renderElements = 0;
};

// Records that carry nothing but their kind.
template <int Type>
struct PlainTaskInfo : BaseTaskInfo {
  PlainTaskInfo() : BaseTaskInfo(Type) {}
};
using OfflineContinueTaskInfo = PlainTaskInfo<TaskOfflineContinue>;
using OfflineCancelTaskInfo = PlainTaskInfo<TaskOfflineCancel>;
using OfflineWaitDoneTaskInfo = PlainTaskInfo<TaskOfflineWaitDone>;
using StartBatchTaskInfo = PlainTaskInfo<TaskStartBatch>;
using EndBatchTaskInfo = PlainTaskInfo<TaskEndBatch>;

// Records that name one thing: a file path, a camera or a scene state.
template <int Type>
struct NamedTaskInfo : BaseTaskInfo {
  explicit NamedTaskInfo(QString text) : BaseTaskInfo(Type), name(std::move(text)) {}
  QString name;
};
using LoadSceneTaskInfo = NamedTaskInfo<TaskLoadScene>;
using LoadConfigTaskInfo = NamedTaskInfo<TaskLoadConfig>;
using SetCameraTaskInfo = NamedTaskInfo<TaskSetCamera>;
using SetSceneStateTaskInfo = NamedTaskInfo<TaskSetSceneState>;

struct AppendSceneTaskInfo : BaseTaskInfo {
  explicit AppendSceneTaskInfo(QString path_) : BaseTaskInfo(TaskAppendScene), path(std::move(path_)) {}
  QString path;
  std::array<float, 12> placement{};  // three rows of four; all 0: none
  int importPartsFlags = 0;
};

// A named value: an application setting, a renderer option or a live-link
// remote update.
template <int Type>
struct ValueTaskInfo : BaseTaskInfo {
  ValueTaskInfo(QByteArray name_, QVariant value_)
      : BaseTaskInfo(Type), name(std::move(name_)), value(std::move(value_)) {}
  QByteArray name;
  QVariant value;
};
using SetAppPropertyTaskInfo = ValueTaskInfo<TaskSetAppProperty>;
using SetRenderPropertyTaskInfo = ValueTaskInfo<TaskSetRenderProperty>;

struct LiveLinkRemoteUpdateTaskInfo : ValueTaskInfo<TaskLiveLinkRemoteUpdate> {
  using ValueTaskInfo::ValueTaskInfo;
  int remoteTask = 0;
};

struct JoinDalmoSessionTaskInfo : BaseTaskInfo {
  JoinDalmoSessionTaskInfo() : BaseTaskInfo(TaskJoinDalmoSession) {}
  QString address;
  QString nickname;
  QColor avatarColor;  // invalid: black
  QString instanceId;
  // Set once the join is under way: the task stays queued, holding back the
  // tasks behind it, until the attempt has ended or `waiting` runs past
  // the patience.
  bool started = false;
  QElapsedTimer waiting;
};
