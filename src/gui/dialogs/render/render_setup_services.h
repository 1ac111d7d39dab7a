#pragma once
// What the render setup dialog asks of the application and its window:
// saved cameras, scene states, resolutions, the task queue, file choosers
// and message boxes.

#include <QMessageBox>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <utility>

class CameraConfig;
struct BaseTaskInfo;
struct OfflineRenderTaskInfo;

// Byte counts of the GPU memory a render needs.
struct RenderMemoryBytes {
  int64_t pixelBuffers = 0;
  int64_t denoiser = 0;
  int64_t lightCache = 0;
};

// The denoisers the devices run.
struct AvailableDenoisers {
  bool optix = false;
  bool openImageDenoise = false;
  bool openImageDenoiseCpuOnly = false;
};

// The animation's frames and rate; 0 to 0 without an animation.
struct AnimationFrames {
  int first = 0;
  int last = 0;
  double fps = 24.0;
};

class RenderSetupServices {
 public:
  // Saved cameras in slot order.
  virtual QStringList cameraNames() const = 0;
  virtual CameraConfig* findCameraByName(const QString& name) const = 0;
  // A new saved camera of the current view, its default name followed by
  // `nameSuffix` (its camera object is made with that name); null at the
  // camera limit.
  virtual CameraConfig* addCameraOfView(const QString& nameSuffix) = 0;
  // The view's picture as it shows now, at a camera thumbnail's size; null
  // before the view has one.
  virtual QPixmap currentViewPicture() const = 0;
  virtual QStringList sceneStateNames() const = 0;
  virtual int indexOfSceneState(const QString& name) const = 0;
  virtual QStringList cameraGroupNames() const = 0;
  // The scene-state index of a camera group; -1 none.
  virtual int cameraGroupSceneState(int group) const = 0;
  virtual QSize requestedRenderResolution() const = 0;
  virtual QSize effectiveRenderResolution() const = 0;
  // Typed into the window's resolution widget; 0 by 0 when none.
  virtual QSize resolutionWidgetSize() const = 0;
  virtual bool normalizeFrameRangeText(OfflineRenderTaskInfo& task, const QString& text) const = 0;
  virtual void addTask(std::shared_ptr<BaseTaskInfo> task) = 0;
  virtual int countEnabledMultiMattes() const = 0;
  // The window's "Save Image" and "Save Video" choosers; empty when cancelled.
  virtual QString chooseImageOutputFile() = 0;
  virtual QString chooseVideoOutputFile(int outputTypes) = 0;
  // The window's message box; in console mode errors print and answer Ok.
  virtual QMessageBox::StandardButton showMessage(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                  const QString& text, QMessageBox::StandardButtons buttons) = 0;
  // Memory estimates of an offline render (0 by 0: the viewport's size) and
  // of the interactive view as it renders now; GPU memory used and total.
  virtual RenderMemoryBytes offlineRenderMemory(int width, int height, bool denoise, bool lightCache,
                                                bool temporal, unsigned elementFlags) const = 0;
  virtual RenderMemoryBytes viewportMemory() const = 0;
  virtual std::pair<int64_t, int64_t> gpuMemoryUsedAndTotal() const = 0;
  virtual AvailableDenoisers availableDenoisers() const = 0;
  virtual AnimationFrames animationFrames() const = 0;
  // The folder a new output name starts in.
  virtual QString outputFolder() const = 0;
  // The dialog was cancelled; a batch of `count` renders was started.
  virtual void onRenderSetupCancelled() = 0;
  virtual void onStartedBatchSize(int count) = 0;

 protected:
  ~RenderSetupServices() = default;
};
