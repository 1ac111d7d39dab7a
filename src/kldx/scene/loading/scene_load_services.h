#pragma once
// What loading by file kind asks of the services around the scene that it
// reaches through roles: the converters and loaders, the light set-up, the
// content a mesh cache is placed with and the live link.
// Their owners implement the roles; tests implement them with fakes.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "kldx/convert/geometry/load_context.h"
#include "kldx/livelink/highlighting.h"
#include "kldx/services/scene_services.h"
#include "kldx/scene/lights/scene_light_setup.h"
#include "kldx/scene/loading/scene_live_link_records.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"

class PluginManager;
class Plugin;

namespace kldx {

class BLASWrapper;

// How the mesh-cache loader reads a file.
struct MeshLoadOptions {
  int32_t mode = 1;
  bool noLoop = false;
};

// Where the mesh-cache loader puts what it made: the batch's geometry table
// and its error slot.
struct MeshLoadState {
  std::vector<BLASWrapper*>* geometries = nullptr;
  KUtils::ErrorCode* error = nullptr;
};

// One material asset to import.
struct MaterialAssetRequest {
  KUtils::CharString path;
  // The materials alone; the result then reports the first.
  bool materialsOnly = false;
  // Only the content of load-mask bit 4.
  bool categoryOnly = false;
};

// What an import of a material asset is told beside the request.
struct MaterialAssetImportOptions {
  bool keepBatchOpen = false;
  KUtils::CharString name;
};

class SceneConverters {
 public:
  // Reads a mesh cache (.klmesh, .abc); the structure made, or null.
  // `hostConvention` is false for scenes of Maya, Modo and Cinema 4D;
  // `node` receives the node the loader reports.
  virtual BLASWrapper* loadKLMesh(const char* path, const MeshLoadOptions& options, MeshLoadState& state,
                                  bool hostConvention, int32_t& node) = 0;
  // Imports a file of the interchange-format importer into the scene.
  virtual KUtils::ErrorCode importAssetFile(KUtils::ErrorCode& error, LoadContext& context, const char* path) = 0;
  // Converts a material asset; fills the context's root node and materials.
  virtual KUtils::ErrorCode loadKLMatAsset(KUtils::ErrorCode& error, LoadContext& context,
                                           const std::vector<Plugin*>& plugins, const KUtils::CharString& text,
                                           const MaterialAssetRequest& request) = 0;
  // Converts every plug-in of a live link's renderer scene.
  virtual void createPlugins(LoadContext& context, PluginManager* plugins, const char* name) = 0;

 protected:
  ~SceneConverters() = default;
};

// The scene content a load places beside the converters' own.
class SceneContentMaking {
 public:
  // The scene's main top-level structure, named `name`.
  virtual std::unique_ptr<SceneTopLevel> createTopLevel(const char* name) = 0;
  // Names a loaded structure.
  virtual void nameGeometry(BLASWrapper* geometry, const KUtils::CharString& name) = 0;
  // A default grey material; its id.
  virtual int32_t addDefaultMaterial() = 0;
  // An instance of `geometry` in the main top-level structure with the
  // instance material code `materialCode`; its index.
  virtual int32_t addInstance(BLASWrapper* geometry, uint32_t materialCode) = 0;

 protected:
  ~SceneContentMaking() = default;
};

// The live link feeding the scene, as loading sees it; what a load makes
// of the host's plug-ins is recorded through it, so that the host's later
// changes of those plug-ins reach the objects made.
class SceneLiveLink : public LiveLinkRecords {
 public:
  // The scene path of its distributed renderer; empty when none.
  virtual KUtils::CharString scenePath() const = 0;
  // A live-link job is open.
  virtual bool jobOpen() const = 0;
  // The plug-ins of its renderer scene.
  virtual PluginManager* plugins() = 0;
  // Marks the collected changes as applied.
  virtual void markChangesApplied() = 0;
  virtual double currentFrame() const = 0;
  // The review session controller's state and its two values.
  virtual int32_t sessionState() const = 0;
  virtual std::array<uint32_t, 2> sessionValues() const = 0;
  // Where the live-link scene's selection and hover show: the main top
  // level's instances and the gizmo objects; nulls stop them showing.
  virtual void showHighlightsIn(InstanceHighlighting* instances, ObjectHighlighting* objects) = 0;

 protected:
  ~SceneLiveLink() = default;
};

}  // namespace kldx
