#pragma once
// The offline job's state machine: the application's state, the offline
// render job a task or the render setup started, the tasks the queue runs
// (renders, loads, appends, cameras, scene states, properties, batches) and
// the auto-close that ends the program after them. It answers the command
// server, whose status reads come from the server's thread: the state, the
// job and the last task number are read and written under one lock, which
// also serialises frame ends with saves.

#include <QByteArray>

#include <functional>
#include <optional>

#include "app/startup/task_queue.h"
#include "services/command_server.h"
#include "win32/critical_section.h"

class AppCameraMoves;
class CameraConfig;
class AppCameraSlots;
class AppOfflineFrames;
class AppSceneStates;
class AppTimeline;
class TirselApp;

// Application states, also reported to the command server.
enum ApplicationState : int {
  StateStartup = 0,
  StateShutdown = 1,
  StateLoadingScene = 2,
  StateRenderingInteractive = 3,
  StateRenderingInteractivePaused = 4,
  StateRenderingOffline = 5,
  StateRenderingOfflinePaused = 6,
};

class AppOfflineJob final : public CommandServerHost {
 public:
  // What the tasks reach of the application beyond its public members; the
  // areas made after the job are reached when used.
  struct Links {
    AppCameraSlots& cameraSlots;
    AppCameraMoves& cameraMoves;
    std::function<AppTimeline&()> timeline;
    std::function<AppOfflineFrames&()> offlineFrames;
    std::function<AppSceneStates&()> sceneStates;
    // The scene's cameras become camera slots now rather than after the
    // next frame.
    std::function<void()> followSceneCameras;
    // The idle ticks stop: no frame follows an auto-close.
    std::function<void()> stopIdleTicks;
  };

  // `console`: lines for the console wrapper are printed; `headless`: no
  // window opens the render setup.
  AppOfflineJob(TirselApp& app, Links links, bool console, bool headless);
  AppOfflineJob(const AppOfflineJob&) = delete;
  AppOfflineJob& operator=(const AppOfflineJob&) = delete;

  // Held by whoever reads or writes the state or the job where the command
  // server may read them; recursive, so a holder may set the state.
  win32::CriticalSection& lock() const { return stateLock; }
  int state() const;
  void setState(int value);
  // The job; written under lock().
  OfflineRenderTaskInfo& job() { return offlineJob; }
  const OfflineRenderTaskInfo& job() const { return offlineJob; }
  // The job waits for its update or renders.
  bool running() const;
  bool sequenceRunning() const;

  // One task of the queue; false while it has to wait.
  bool runTask(BaseTaskInfo& task);
  // Empties the queue and, with auto-close, ends the program with code 1.
  void failTask(const QByteArray& consoleLine);
  // Fails the task, saying so, when the scene at `scene` lost a structure,
  // a voxel or a file since its load began; false when it lost none.
  bool failIfLost(const QString& scene);
  // Waits for pending writes, logs `reason` and ends the event loop with
  // `code`.
  void autoClose(int code, const char* reason = "Auto-closing...");
  // The exit code asked for by an auto-close; none while the program goes on.
  std::optional<int> requestedExit() const { return exitRequested; }

  // Offline render batches (the start-batch and end-batch tasks): a
  // running camera move ends at once, the scene is kept as "CURRENT" and the
  // window is not kept on top during a batch; its end applies "CURRENT"
  // again, takes it away, puts the timeline back at the time its start
  // found and restores the always-on-top setting its start found.
  void startBatch();
  void endBatch();

  // CommandServerHost
  int takeTaskId() override;
  bool renderPermitted() const override;
  Status commandStatus() const override;

 private:
  bool applyOfflineRenderTask(OfflineRenderTaskInfo& task);
  // A host application asked for the render setup rather than a render:
  // the job waits while the dialog, without its queue, chooses what to
  // render.
  void openRenderSetupForRequest(const OfflineRenderTaskInfo& task, int firstFrame, int endFrame);
  // The camera slot of `name`: a slot's own name, else the name of the
  // scene file's plug-in its camera was made of; null when none.
  CameraConfig* cameraSlotNamed(const QString& name) const;

  TirselApp& app;
  Links links;
  const bool console;
  const bool headless;
  mutable win32::CriticalSection stateLock{2000};
  int applicationState = StateStartup;
  OfflineRenderTaskInfo offlineJob;
  std::optional<int> exitRequested;
  // The timeline's time when the running batch started; none outside one.
  std::optional<double> batchStartTime;
};
