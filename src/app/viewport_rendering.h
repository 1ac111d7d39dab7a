#pragma once
// What the application shell asks of the renderer for its scenes and frames:
// load a scene, render one sample at a time into the viewport's output and
// hand over the final image. The render core serves it; where no renderer
// is built in, AbsentRenderer answers that nothing can be rendered.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "app/render_settings.h"
#include "app/scene_append.h"
#include "kldx/device/app_renderer.h"
#include "kldx/hub/image_saving.h"
#include "kldx/post/camera_settings_cache.h"
#include "kutils/vector.h"

class ViewportRendering {
 public:
  // Results of renderFrame.
  enum FrameResult : int { Rendered = 0, Complete = 1, CompleteOverlay = 2, Failed = 3, NoScene = 4 };

  // Progress of long operations (scene loading): a text, the steps done
  // and their total.
  using ProgressHandler = std::function<void(const QString& text, int done, int total)>;

  virtual ~ViewportRendering() = default;

  virtual void setProgressHandler(ProgressHandler handler) = 0;

  // Replaces the scene by the file's; false when it cannot be loaded.
  virtual bool loadScene(const QString& path) = 0;
  // Render resolution in pixels.
  virtual void setResolution(QSize size) = 0;
  // Renders (and presents) one sample; with a `sampleThreshold` above 0,
  // nothing more once that many samples have accumulated.
  virtual int renderFrame(int sampleThreshold) = 0;
  // Samples accumulated since the last reset.
  virtual int samplesRendered() const = 0;
  virtual void resetAccumulation() = 0;
  // The tone-mapped final image at the render resolution; null when there
  // is none.
  virtual QImage finalImage(bool alpha) = 0;
  // Writes the current output to `path` in the format its extension names;
  // with `async` the write may end later. By default the final image
  // through Qt's writers, for renderers without a render core.
  virtual bool saveImage(const QString& path, const kldx::SaveImageOptions& options, bool async);
  // Sets a renderer option by its exact name; false for an unknown name.
  virtual bool setRendererOption(const QByteArray& name, const QVariant& value) = 0;
  // The scene animation's first and last frame; none without animation.
  virtual std::optional<std::pair<int, int>> animationFrameRange() const = 0;
  virtual void setAnimationFrame(int frame) = 0;
  // Which denoisers the devices run; none by default.
  virtual DenoiserAvailability denoiserAvailability() const { return {}; }
  // Every adapter the device choice looked at, with the ones in use
  // marked; empty by default.
  virtual AppRenderer::DeviceInfoTable deviceList() const { return {}; }
  // The display takes high-dynamic-range images.
  virtual bool hdrDisplayAvailable() const { return false; }
  // Switches the render core's output between 16-bit float (HDR) and 8-bit
  // images.
  virtual void setHdrOutput(bool) {}
  // Switches the denoiser (the choice values of AppProps denoiserChoice)
  // with the upscale factor; false when the devices cannot run it.
  virtual bool setDenoiserType(int, float) { return false; }
  // The cached view settings (camera, walk navigation, manipulator),
  // refreshed from the render camera; the record stays valid until
  // restoreCameraSettings writes it back. By default a record that only
  // keeps what was written, for renderers without a camera.
  virtual kldx::CameraSettingsCache& storeCameraSettings() { return viewSettings; }
  virtual void restoreCameraSettings() {}

  // Where the render camera is and how it renders.
  struct CameraPose {
    KUtils::Transform transform{KUtils::Matrix::identity(), {}};
    float rollDegrees = 0.0f;
    int cameraType = 0;
  };
  // By default the pose last set, for renderers without a camera.
  virtual CameraPose renderCameraPose() const { return cameraPose; }

  // What the renderer reports of the current scene: its total load time
  // and the GPU memory in use. Zero by default, for renderers without a
  // render core.
  struct SceneFigures {
    float loadSeconds = 0.0f;
    int64_t memoryBytes = 0;
  };
  virtual SceneFigures sceneFigures() const { return {}; }
  // Loads a file into the current scene, taking the parts of `partsMask`
  // (AppendPart bits); false when it cannot be loaded. `info` gets what the
  // renderer reports of the appended file. By default nothing appends.
  virtual bool appendToScene(const QString&, int32_t, const AppendLoadOptions&, AppendLoadInfo&) { return false; }

 protected:
  kldx::CameraSettingsCache viewSettings;
  CameraPose cameraPose;
};

// The renderer of a build without a render hub: every load fails with one
// log line, nothing renders.
class AbsentRenderer final : public ViewportRendering {
 public:
  void setProgressHandler(ProgressHandler) override {}
  bool loadScene(const QString& path) override;
  void setResolution(QSize) override {}
  int renderFrame(int) override { return NoScene; }
  int samplesRendered() const override { return 0; }
  void resetAccumulation() override {}
  QImage finalImage(bool) override { return {}; }
  bool setRendererOption(const QByteArray&, const QVariant&) override { return false; }
  std::optional<std::pair<int, int>> animationFrameRange() const override { return std::nullopt; }
  void setAnimationFrame(int) override {}
};
