#pragma once
// The material browser's side of the application: the loaded scene's
// materials, their selection and assignment commands, the thumbnails of the
// render hub's second core and asset-library material drops. Reaches the
// rest of the program through the application's public members.

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

#include "gui/browsers/material_browsing.h"

class TirselApp;

class AppMaterials final : public MaterialBrowsing {
 public:
  explicit AppMaterials(TirselApp& app) : app(app) {}
  AppMaterials(const AppMaterials&) = delete;
  AppMaterials& operator=(const AppMaterials&) = delete;
  ~AppMaterials() override = default;

  // MaterialBrowsing: the renderer's materials and thumbnails, the
  // commands through the edit session's undo steps.
  std::vector<ListedMaterial> sceneMaterials() override;
  bool objectSelected() const override;
  void onMaterialSelectBy(kldx::Material* material) override;
  void onMaterialAssignToSelection(kldx::Material* material, bool withChildren) override;
  kldx::Material* selectedObjectMaterial() override;
  void showDuplicateMaterialNameWarning() override;
  bool acceptsMaterialPackageDrop(const QString& text) override;
  void importMaterialPackageDrop(const QString& text) override;
  QImage renderMaterialThumbnail(kldx::Material* material, const ThumbnailRequestSettings& request) override;
  uint32_t materialRevision(const kldx::Material* material) override;
  uint64_t materialLookChanges() override;
  ThumbnailSceneLoad loadThumbnailScene(const QString& path) override;
  ThumbnailPreviewScene thumbnailPreviewScene() override;
  kldx::PropertyList* viewportRendererOptions() override;
  void showThumbnailPreviewMesh(int32_t node) override;
  void setThumbnailPreviewCamera(int32_t node) override;
  // Clears the scene's undo steps, which may name the deleted materials.
  void onMaterialDeleteUnusedAmbrel() override;
  PropertyUILinksManager* propertyLinks() override;

  // The browser lists the scene's materials anew; the viewport's material
  // drag then takes the browser's dragged item's material.
  void updateMaterialBrowser();

 private:
  TirselApp& app;
};
