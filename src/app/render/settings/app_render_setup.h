/*
 * Declares the adapter that lets the dialog work against the RenderSetupServices interface instead
 * of TirselApp itself. It keeps no data of its own, so each answer reflects the application at the
 * time of the call.
 */
#pragma once
// The application as the render setup dialog sees it.

#include "gui/dialogs/render/render_setup_services.h"

class TirselApp;

class AppRenderSetup final : public RenderSetupServices {
 public:
  // Only binds the reference; the application must outlive this object.
  explicit AppRenderSetup(TirselApp& app) : app(app) {}

  QStringList cameraNames() const override;
  CameraConfig* findCameraByName(const QString& name) const override;
  CameraConfig* addCameraOfView(const QString& nameSuffix) override;
  QPixmap currentViewPicture() const override;
  QStringList sceneStateNames() const override;
  int indexOfSceneState(const QString& name) const override;
  QStringList cameraGroupNames() const override;
  int cameraGroupSceneState(int group) const override;
  QSize requestedRenderResolution() const override;
  QSize effectiveRenderResolution() const override;
  QSize resolutionWidgetSize() const override;
  bool normalizeFrameRangeText(OfflineRenderTaskInfo& task, const QString& text) const override;
  void addTask(std::shared_ptr<BaseTaskInfo> task) override;
  int countEnabledMultiMattes() const override;
  QString chooseImageOutputFile() override;
  QString chooseVideoOutputFile(int outputTypes) override;
  QMessageBox::StandardButton showMessage(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                          const QString& text, QMessageBox::StandardButtons buttons) override;
  // A width or height of 0 or less stands for the viewport's side.
  RenderMemoryBytes offlineRenderMemory(int width, int height, bool denoise, bool lightCache, bool temporal,
                                        unsigned elementFlags) const override;
  RenderMemoryBytes viewportMemory() const override;
  std::pair<int64_t, int64_t> gpuMemoryUsedAndTotal() const override;
  AvailableDenoisers availableDenoisers() const override;
  AnimationFrames animationFrames() const override;
  QString outputFolder() const override;
  void onRenderSetupCancelled() override;
  void onStartedBatchSize(int count) override;

 private:
  // Const methods can still call changing members of the application, because constness does not
  // reach through a reference. The reference also rules out assigning one adapter to another.
  TirselApp& app;
};
