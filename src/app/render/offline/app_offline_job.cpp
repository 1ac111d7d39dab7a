// The tasks of the queue and the offline job they start, under the lock
// the command server's status reads share.

#include "app/render/offline/app_offline_job.h"

#include <QCoreApplication>
#include <QSize>
#include <QString>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/imports/scene_import.h"
#include "app/navigation/app_camera_moves.h"
#include "app/navigation/app_camera_slots.h"
#include "app/render/offline/app_offline_frames.h"
#include "app/render/viewport/viewport_rendering.h"
#include "app/scene/app_scene_states.h"
#include "app/timeline/app_timeline.h"
#include "app/tirsel_app.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/config/config_options.h"
#include "kldx/livelink/host/live_link_host.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "scene_states/program_scene_states.h"

AppOfflineJob::AppOfflineJob(TirselApp& app_, Links links_, bool console_, bool headless_)
    : app(app_), links(std::move(links_)), console(console_), headless(headless_) {}

int AppOfflineJob::state() const {
  const std::lock_guard lock(stateLock);
  return applicationState;
}

void AppOfflineJob::setState(int value) {
  const std::lock_guard lock(stateLock);
  applicationState = value;
}

bool AppOfflineJob::running() const { return AppOfflineFrames::jobRunning(offlineJob); }

bool AppOfflineJob::sequenceRunning() const { return AppOfflineFrames::sequenceRunning(offlineJob); }

// The line is printed first, because auto-close may end the run afterwards. An empty line prints
// nothing, which is how failConsoleRun uses this.
void AppOfflineJob::failTask(const QByteArray& consoleLine) {
  if (console && !consoleLine.isEmpty()) app.print(consoleLine);
  app.tasks().clear();
  if (app.appProps().snapshotAutoClose()) autoClose(1);
}

bool AppOfflineJob::failIfLost(const QString& scene) {
  const QString lost = app.sceneLossSinceLoad();
  if (lost.isEmpty()) return false;
  failTask("ERROR: Part of the scene \"" + scene.toUtf8() + "\" is not drawn!\n" + lost.toUtf8() + "\n");
  return true;
}

// The idle ticks stop before the wait so that no new frame starts meanwhile. The exit call only
// asks the event loop to leave and then returns, so callers carry on and must return by
// themselves. The code is also kept in exitRequested, where requestedExit finds it.
void AppOfflineJob::autoClose(int code, const char* reason) {
  links.stopIdleTicks();
  app.waitForFileWrites();
  kldx::logInfo("%s", reason);
  exitRequested = code;
  QCoreApplication::exit(code);
}

// True means the queue may go on, and a task that failed returns it as well, having already
// emptied the queue through failTask. False comes from a render asked for outside the interactive
// states, from the wait for a running job, and from a session join that reports it. The casts rely
// on the type matching the task's real class.
bool AppOfflineJob::runTask(BaseTaskInfo& task) {
  const auto quoted = [](const QString& text) { return "\"" + text.toUtf8() + "\""; };
  AppProps& props = app.appProps();
  switch (task.type) {
    case TaskOfflineRender:
      return applyOfflineRenderTask(static_cast<OfflineRenderTaskInfo&>(task));
    case TaskOfflineContinue:
      // Sequences that wait for a live-link host: no host in this build.
      if (sequenceRunning()) app.endOfflineRendering(false);
      return true;
    case TaskOfflineCancel:
      if (running())
        app.endOfflineRendering(false);
      return true;
    // Holds the queue back while the job awaits its update or renders. A job that is only queued,
    // such as one waiting for the render setup, does not hold it.
    case TaskOfflineWaitDone:
      return !running();
    case TaskLoadScene: {
      const QString& path = static_cast<LoadSceneTaskInfo&>(task).name;
      app.openFile(path);
      // A failed load is tested before lost parts, so one load yields one error. Without a console
      // neither case empties the queue, and the next task runs on whatever scene is present.
      if (app.lastSceneLoadFailed() && console) {
        const QString& reason = app.lastSceneLoadReason();
        failTask("ERROR: Failed to load scene file " + quoted(path) + "!\n" +
                 (reason.isEmpty() ? QByteArray() : reason.toUtf8() + "\n"));
      } else if (console) {
        failIfLost(path);
      }
      return true;
    }
    case TaskLoadConfig: {
      const QString& path = static_cast<LoadConfigTaskInfo&>(task).name;
      // In contrast to a scene load, this failure empties the queue with or without a console;
      // failTask itself decides whether the line is printed.
      if (!app.configFiles().loadConfig(path, false, true, false))
        failTask("ERROR: Failed to load config file " + quoted(path) + "!\n");
      return true;
    }
    case TaskAppendScene: {
      const auto& append = static_cast<AppendSceneTaskInfo&>(task);
      AppendedSceneEntry parts;
      parts.partsFlags = append.importPartsFlags;
      parts.loopAnimation = props.importWithLoopedAnimation();
      // The parts entry is handed over only when the task sets some flag. With flags of 0 the call
      // gets null, and the looped-animation setting read above does not reach it.
      if (!app.sceneAppends().appendScene(append.path, placementFromRows(append.placement), true, false, parts.partsFlags ? &parts : nullptr))
        failTask("ERROR: Failed to append scene file " + quoted(append.path) + "!\n");
      return true;
    }
    case TaskSetCamera: {
      const QString& name = static_cast<SetCameraTaskInfo&>(task).name;
      // The scene's cameras become slots on the frame after its load, which
      // a task right after the load comes before.
      links.followSceneCameras();
      if (CameraConfig* slot = cameraSlotNamed(name)) {
        app.onCamLoad(slot, true);
        // The frames that follow are the task's renders, not the view the
        // slot shows: a render task takes no thumbnail.
        links.cameraSlots.setPendingThumbnail(nullptr);
      } else if (console) {
        failTask("ERROR: Specified camera " + quoted(name) + " not found!\n");
      }
      return true;
    }
    case TaskSetSceneState: {
      const QString& name = static_cast<SetSceneStateTaskInfo&>(task).name;
      ProgramSceneStates& sceneStates = app.sceneStates();
      const std::vector<SceneStateEntry>& states = sceneStates.sceneStates;
      // The first state of that name wins, and its distance from the start is the index to apply:
      // the third entry gives 2.
      const auto found = std::find_if(states.begin(), states.end(),
                                      [&name](const SceneStateEntry& state) { return state.name == name; });
      if (found != states.end())
        sceneStates.applySceneState(static_cast<int>(found - states.begin()));
      else if (console)
        failTask("ERROR: Specified scene state " + quoted(name) + " not found!\n");
      return true;
    }
    case TaskSetAppProperty: {
      const auto& set = static_cast<SetAppPropertyTaskInfo&>(task);
      // Setting a name the class does not declare would make Qt add a dynamic property to the
      // object, so an unknown name is ignored instead.
      if (props.metaObject()->indexOfProperty(set.name.constData()) >= 0) props.setProperty(set.name.constData(), set.value);
      return true;
    }
    case TaskSetRenderProperty: {
      const auto& set = static_cast<SetRenderPropertyTaskInfo&>(task);
      app.viewportRenderer()->setRendererOption(set.name, set.value);
      return true;
    }
    case TaskStartBatch:
      startBatch();
      return true;
    case TaskEndBatch:
      endBatch();
      return true;
    case TaskLiveLinkRemoteUpdate:
      app.applyRemoteUpdate(static_cast<LiveLinkRemoteUpdateTaskInfo&>(task));
      return true;
    case TaskJoinDalmoSession:
      return app.joinDalmoSession(static_cast<JoinDalmoSessionTaskInfo&>(task));
    // An unhandled type counts as done; returning false would leave the queue waiting on it.
    default:
      return true;
  }
}

// The slot's own name goes first, so a renamed slot wins over a plug-in of the same name. A
// negative camera number means the scene has no such plug-in camera, and a camera that has no slot
// also gives null.
CameraConfig* AppOfflineJob::cameraSlotNamed(const QString& name) const {
  if (CameraConfig* slot = app.findCameraByName(name)) return slot;
  const int32_t camera = app.viewportRenderer()->sceneCameraOfPlugin(name);
  if (camera < 0) return nullptr;
  const std::vector<CameraConfig*>& slots = links.cameraSlots.slots();
  const auto found =
      std::find_if(slots.begin(), slots.end(), [camera](const CameraConfig* slot) { return slot->sceneCamera == camera; });
  return found == slots.end() ? nullptr : *found;
}

// Carries the task's values into the snapshot settings, settles its frame range against the
// animation, then starts a sequence or a still, or opens the render setup. The task itself is
// changed on the way: missing samples are filled in and the range may be clamped. A task with
// neither an output nor a request for the setup starts nothing and still counts as done.
bool AppOfflineJob::applyOfflineRenderTask(OfflineRenderTaskInfo& task) {
  if (const int now = state(); now != StateRenderingInteractive && now != StateRenderingInteractivePaused) return false;
  AppProps* const props = &app.appProps();
  // Held while the settings and the job change, so a status read never meets a half-written job.
  // It is released by hand before frames start, the setup opens or the program closes, so that
  // none of these runs under this hold.
  std::unique_lock lock(stateLock);
  // An absent size converts to 0, and both sides must be positive: 1920 by 0 leaves the present
  // resolution.
  if (task.width.toInt() > 0 && task.height.toInt() > 0) props->setSnapshotRes(QSize(task.width.toInt(), task.height.toInt()));
  // Samples flow both ways: a task without a count takes the setting, and a given count becomes
  // the setting. The job's count is thus filled in before progress is worked out from it.
  if (task.samples < 1)
    task.samples = props->snapshotSamples();
  else
    props->setSnapshotSamples(task.samples);
  if (task.qualityPreset.isValid()) props->setQualityPresetRenderDialog(task.qualityPreset.toInt());
  // An invalid variant means the task did not mention the option and the setting stays, whereas an
  // explicit false is valid and switches it off.
  const auto copyBool = [](const QVariant& value, auto setter) {
    if (value.isValid()) setter(value.toBool());
  };
  copyBool(task.autoExposure, [&](bool v) { props->setSnapshotAutoExp(v); });
  if (task.denoiserType.isValid()) props->setSnapshotDenoiserType(task.denoiserType.toInt());
  copyBool(task.denoise, [&](bool v) { props->setSnapshotDenoise(v); });
  copyBool(task.denoiseIntermediate, [&](bool v) { props->setSnapshotDenoiseIntermediate(v); });
  copyBool(task.temporal, [&](bool v) { props->setSnapshotTemporal(v); });
  copyBool(task.lightCache, [&](bool v) { props->setSnapshotLightCache(v); });
  copyBool(task.responsiveDesktop, [&](bool v) { props->setSnapshotResponsiveDesktop(v); });
  copyBool(task.motionBlur, [&](bool v) { props->setSnapshotMoblur(v); });
  copyBool(task.pngAlpha, [&](bool v) { props->setSnapshotPngSaveAlpha(v); });
  copyBool(task.multiFile, [&](bool v) { props->setSnapshotMultiFileElementSave(v); });
  props->setSnapshotFirstFrame(task.firstFrame);
  // Queued is not yet running, so running() stays false until the frames begin.
  task.offlineState = OfflineQueued;
  // Cleared before the branches below, so a path that starts nothing does not leave the previous
  // job to be reported.
  offlineJob = OfflineRenderTaskInfo();

  if (task.firstFrame < task.endFrame) {
    // The timeline's frames, which its camera track may carry past the
    // scene's own animation; the scene's without a timeline.
    std::optional<std::pair<int, int>> animation = app.viewportRenderer()->animationFrameRange();
    if (const std::optional<AnimationFrames> timeline = app.timelineFrames())
      animation = std::pair{timeline->first, timeline->last};
    // A frame list is rendered as listed; frames past every animation the
    // scene holds are said once.
    if (animation && !task.frameList.isEmpty() &&
        (task.firstFrame < animation->first || task.endFrame > animation->second)) {
      const QString text = QStringLiteral("WARNING: The frame list reaches past the scene's animation (%1-%2).")
                               .arg(animation->first)
                               .arg(animation->second);
      if (console) app.print((text + QLatin1Char('\n')).toUtf8());
      kldx::logWarning("%s", text.toUtf8().constData());
    }
    if (animation && task.frameList.isEmpty()) {
      const auto [first, last] = *animation;
      // Only a range wholly outside is refused. With frames 0 to 100 available, 120 to 150 fails
      // because 120 is past 100, while 50 to 150 goes on to be clamped to 50 to 100.
      if (task.firstFrame > last || task.endFrame < first) {
        if (console) app.print(QStringLiteral("ERROR: Invalid frame range! (%1-%2 is available)\n").arg(first).arg(last).toUtf8());
        kldx::logError("Error: Render job frame range is invalid (%d-%d)", task.firstFrame, task.endFrame);
        lock.unlock();
        app.tasks().clear();
        if (props->snapshotAutoClose()) autoClose(1);
        return true;
      }
      const int clampedFirst = std::max(task.firstFrame, first);
      const int clampedEnd = std::min(task.endFrame, last);
      if ((clampedFirst != task.firstFrame || clampedEnd != task.endFrame) && console)
        app.print(QStringLiteral("WARNING: Frame range clamped to %1-%2.\n").arg(clampedFirst).arg(clampedEnd).toUtf8());
      task.firstFrame = clampedFirst;
      task.endFrame = clampedEnd;
      // The current frame must not lie before the new start: a request from -10 on an animation
      // that starts at 0 begins at 0.
      task.currentFrame = std::max(task.currentFrame, clampedFirst);
    }
    // The request for the setup takes precedence, even when the task also names an output.
    if (task.useUiParams.toBool()) {
      lock.unlock();
      openRenderSetupForRequest(task, task.firstFrame, task.endFrame);
    } else if (task.outputFile.length() > 0 || task.outputVideoFile.length() > 0) {
      // Copied after the clamping and while the lock is still held; startSequence takes its rate
      // and video name from this copy, not from the task.
      offlineJob = task;
      lock.unlock();
      app.startOfflineSequence();
    }
    return true;
  }
  if (task.useUiParams.toBool()) {
    lock.unlock();
    openRenderSetupForRequest(task, 0, 0);
  } else if (task.outputFile.length() > 0) {
    // Stored before the frames begin, since they work from the job and not from the task, which
    // belongs to the queue.
    offlineJob = task;
    lock.unlock();
    // A still of a named frame ("-frameRange 7") renders that frame, not
    // the scene's current one.
    if (task.frameCount > 0) links.timeline().setTimelineFrame(task.firstFrame, true);
    app.beginOfflineFrames();
  }
  return true;
}

void AppOfflineJob::openRenderSetupForRequest(const OfflineRenderTaskInfo& task, int firstFrame, int endFrame) {
  {
    // The inner block ends the hold before the window is called. The job is stored even when no
    // window can open, and it then stays queued without counting as running.
    const std::lock_guard hold(stateLock);
    offlineJob = task;
    offlineJob.offlineState = OfflineQueued;
    offlineJob.useUiParams = true;
  }
  TirselMainWindow* const window = app.window();
  if (!window || headless) {
    kldx::logError("A render setup was requested, but this run shows no window.");
    return;
  }
  // A task without a rate hands the dialog 1 frame per second, so it never receives zero or a
  // negative one.
  const double fps = task.fps > 0.0f ? task.fps : 1.0;
  window->onDialogStartOffline(firstFrame, endFrame, fps, true);
}

void AppOfflineJob::startBatch() {
  // A camera move still running lands on its end before the scene is kept.
  links.cameraMoves.finishRunningMove();
  app.captureCurrentSceneState();
  // Noted before the batch's renders move the timeline; having a value also marks that a batch is
  // open.
  batchStartTime = links.timeline().animationEditorState().currentTime;
  links.offlineFrames().leaveAlwaysOnTopForBatch();
}

void AppOfflineJob::endBatch() {
  links.sceneStates().restoreCurrentSceneState();
  // The sequences moved the timeline frame by frame: it goes back to the
  // time the batch found.
  if (const std::optional<double> time = std::exchange(batchStartTime, std::nullopt)) {
    AppTimeline& timeline = links.timeline();
    // The state is read afresh and only its time replaced, which keeps other changes made to the
    // timeline during the batch.
    kldx::AnimationEditorState state = timeline.animationEditorState();
    state.currentTime = *time;
    timeline.restoreAnimationEditorState(state);
  }
  links.offlineFrames().restoreAlwaysOnTopAfterBatch();
}

int AppOfflineJob::takeTaskId() { return app.tasks().takeTaskId(); }

bool AppOfflineJob::renderPermitted() const { return app.isLiveLinkHostRunning(); }

// The link state is gathered before the lock is taken, and is 0 without a renderer or a host.
// Everything after it is read under one hold, so the application state, the last task number and
// the job's frames belong to the same moment.
CommandServerHost::Status AppOfflineJob::commandStatus() const {
  Status status;
  ViewportRendering* const renderer = app.viewportRenderer();
  const kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr;
  status.liveLinkState = host ? host->linkState() : 0;
  const std::lock_guard lock(stateLock);
  status.applicationState = applicationState;
  status.lastProcessedTaskId = app.tasks().lastProcessedTaskId();
  status.offlineState = offlineJob.offlineState;
  status.offlineStartFrame = offlineJob.firstFrame;
  status.offlineCurrentFrame = offlineJob.currentFrame;
  status.offlineEndFrame = offlineJob.endFrame;
  return status;
}
