#pragma once
// The material browser's thumbnails: a second render core on the viewport's
// hub with its own preview scene (a sphere by default), whose thumbnail
// targets (nodes with user attribute __thumbnail_target=1) take the material
// of each picture. Materials live in the hub's material manager, so the
// viewport scene's materials render here unchanged. The core, its options
// and outputs are made once; each preview scene loads into it with the
// options back at their defaults and then those of the scene's companion
// ".pellorn" file. GUI thread only.

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/browsers/material_browsing.h"

namespace kldx {
class Scene;
class TirselCore;
class TirselHub;
}  // namespace kldx

class MaterialThumbnailCore {
 public:
  // The default preview scene beside the program.
  static QString defaultScenePath();
  // A core of `size` on `hub` with nothing loaded; null when the hub makes
  // no core.
  static std::unique_ptr<MaterialThumbnailCore> create(kldx::TirselHub& hub, QSize size);
  // The same with the scene at `scenePath` loaded; null when it does not.
  static std::unique_ptr<MaterialThumbnailCore> create(kldx::TirselHub& hub, QSize size, const QString& scenePath);
  ~MaterialThumbnailCore();
  MaterialThumbnailCore(const MaterialThumbnailCore&) = delete;
  MaterialThumbnailCore& operator=(const MaterialThumbnailCore&) = delete;

  // Loads the preview scene: every renderer and post-process option not
  // kept on reset goes back to its default, then the scene loads and the
  // renderer and post-process options of its companion ".pellorn" (same
  // name) apply. The first target is shown, the others hidden, and the
  // scene's own camera renders. False when the scene does not load.
  bool load(const QString& scenePath);
  // The nodes that take the material; empty for a scene without targets.
  const std::vector<int32_t>& targets() const { return targetNodes; }
  // The targets, cameras (in the scene's order; its own camera "Main" when
  // it has no name), option lists and lights the settings window shows.
  ThumbnailPreviewScene preview() const;
  // Shows target `node` and hides the other targets.
  void showPreviewMesh(int32_t node);
  // The pictures through scene camera `node`.
  void setPreviewCamera(int32_t node);
  // `materialId` on every target, the request's samples rendered (only the
  // last denoised when asked), the image read back; the targets then go
  // back to no material. Null when fewer than two samples accumulated.
  QImage render(int32_t materialId, const ThumbnailRequestSettings& request);
  // The post-processing flag of each sample of the last render, in order.
  const std::vector<bool>& lastSkipDenoise() const { return skipDenoiseSequence; }

 private:
  explicit MaterialThumbnailCore(std::unique_ptr<kldx::TirselCore> core);
  kldx::Scene* scene() const;
  void setTargetsMaterial(int32_t materialId);

  std::unique_ptr<kldx::TirselCore> core;
  QSize size;
  std::vector<int32_t> targetNodes;
  std::vector<bool> skipDenoiseSequence;
};
