#pragma once
// What the material browser reads of the scene's materials and asks of the
// application: the listable materials, the selection commands, the
// duplicate-name warning, asset-library material drops and the thumbnail
// pictures. The application implements it; tests implement it with fakes.

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

#include "gui/panels/lights/light_lister_entry.h"

namespace kldx {
struct Light;
class Material;
class PropertyList;
}  // namespace kldx

// One material of the scene as the browser lists it.
struct ListedMaterial {
  kldx::Material* material = nullptr;
  QString name;
  QString fallbackName;
  // A material record kind, 0 to 28 (17 names none); others are not listed.
  int kind = 0;
  // The order in which the scene registered it.
  int creationIndex = 0;
  // Another material of its source scene has the same name: it cannot be
  // assigned by the user.
  bool duplicateName = false;
  bool hidden = false;

  // `name` unless empty, else `fallbackName`.
  QString displayName() const { return name.isEmpty() ? fallbackName : name; }
};

// What loading a preview scene for the thumbnails came to.
enum class ThumbnailSceneLoad {
  Loaded,
  // The user's scene did not load: the default scene serves.
  UserFailed,
  // The user's scene has no thumbnail target: the default scene serves.
  UserInvalid,
  // The default scene did not load or has no target.
  DefaultFailed,
};

class PropertyUILinksManager;

// A node of the preview scene the settings window offers by name.
struct ThumbnailPreviewChoice {
  int32_t node = -1;
  QString name;
};

// A light of the preview scene and its property record.
struct ThumbnailPreviewLight {
  ListedSceneLight light;
  kldx::Light* record = nullptr;
};

// What the preview scene offers the settings window: its thumbnail
// targets, its cameras, the thumbnail core's two option lists and the
// scene's lights. Empty before the thumbnail core exists.
struct ThumbnailPreviewScene {
  std::vector<ThumbnailPreviewChoice> meshes;
  std::vector<ThumbnailPreviewChoice> cameras;
  kldx::PropertyList* rendererOptions = nullptr;
  kldx::PropertyList* postProcessOptions = nullptr;
  std::vector<ThumbnailPreviewLight> lights;
};

// How a thumbnail is rendered.
struct ThumbnailRequestSettings {
  QSize size;
  int samples = 30;
  // Only the last sample is denoised.
  bool denoiseOnlyLastFrame = true;
};

class MaterialBrowsing {
 public:
  virtual ~MaterialBrowsing() = default;
  virtual std::vector<ListedMaterial> sceneMaterials() = 0;
  // The scene has a selected object.
  virtual bool objectSelected() const = 0;
  // Selects, as one undo step, every object that uses the material.
  virtual void onMaterialSelectBy(kldx::Material* material) = 0;
  // Assigns it to the selection (and its children) as one undo step; a
  // material with a duplicate name is refused with a warning.
  virtual void onMaterialAssignToSelection(kldx::Material* material, bool withChildren) = 0;
  // The current material of the first selected object; null for none.
  virtual kldx::Material* selectedObjectMaterial() = 0;
  virtual void showDuplicateMaterialNameWarning() = 0;
  // Asset-library drag data naming a material package, which is then
  // imported.
  virtual bool acceptsMaterialPackageDrop(const QString& /*text*/) { return false; }
  virtual void importMaterialPackageDrop(const QString& /*text*/) {}
  // The material on the preview scene's targets, rendered at the request's
  // size; a null image when none could be made.
  virtual QImage renderMaterialThumbnail(kldx::Material* /*material*/, const ThumbnailRequestSettings& /*request*/) {
    return {};
  }
  // How often the material's look changed (its revision), and a count that
  // rises with every change of any material's look: a thumbnail drawn at
  // another revision is redrawn.
  virtual uint32_t materialRevision(const kldx::Material* /*material*/) { return 0; }
  virtual uint64_t materialLookChanges() { return 0; }
  // The thumbnails' preview scene from now on: `path`, or the default
  // scene when it is empty, does not load or has no target.
  virtual ThumbnailSceneLoad loadThumbnailScene(const QString& /*path*/) { return ThumbnailSceneLoad::DefaultFailed; }
  // The viewport core's renderer options, some of whose changes make the
  // thumbnails stale; null without a core.
  virtual kldx::PropertyList* viewportRendererOptions() { return nullptr; }
  // The preview scene of the thumbnail core as it is now.
  virtual ThumbnailPreviewScene thumbnailPreviewScene() { return {}; }
  // Shows the target `node` and hides the other targets.
  virtual void showThumbnailPreviewMesh(int32_t /*node*/) {}
  // Renders the thumbnails through camera `node` of the preview scene.
  virtual void setThumbnailPreviewCamera(int32_t /*node*/) {}
  // Deletes the asset-library materials that nothing in the scene uses
  // (which cannot be undone) and lists the scene's materials anew.
  virtual void onMaterialDeleteUnusedAmbrel() = 0;
  // The links of the settings window's option rows; none without a window.
  virtual PropertyUILinksManager* propertyLinks() { return nullptr; }

 protected:
  MaterialBrowsing() = default;
  MaterialBrowsing(const MaterialBrowsing&) = default;
  MaterialBrowsing& operator=(const MaterialBrowsing&) = default;
};
