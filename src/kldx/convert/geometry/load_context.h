#pragma once
// The records a scene load works with: the loaded asset, one per loaded
// file and shared by every load of that file, and the load context, one per
// load, which the converters read their settings from and write their
// results into.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assets/asset_path_resolver.h"
#include "kldx/params/anim_param_registry.h"
#include "kldx/convert/load_progress.h"
#include "loaded_node_record.h"
#include "kldx/convert/geometry/mesh_loading.h"
#include "kldx/movable_uid.h"
#include "kldx/shading/shading_graph_anim.h"
#include "kutils/strings/charstring.h"
#include "kutils/maths/vector.h"

class Plugin;
namespace KUtils {
class KeloScene;
}

namespace kldx {

class BLASWrapper;
class LiveLinkHost;
class MovableObject;
class NodeHierarchyMap;
class PostProcessOptions;
struct SceneHubData;

// A scene object made from a plug-in, kept so that references between
// objects can be resolved once every node is converted.
struct ConvertedObject {
  MovableObject* object = nullptr;
  Plugin* plugin = nullptr;
};

// A fur object whose base mesh was not converted yet when the fur was met.
struct DeferredFurPlacement {
  MovableObject* fur = nullptr;
  Plugin* node = nullptr;
  Plugin* baseMesh = nullptr;
  BLASWrapper* baseMeshGeometry = nullptr;
  // The base mesh's world transform with its proxy's axis and scale.
  KUtils::Transform sourceTransform{KUtils::Matrix::identity(), {}};
  // The reference transform of the fur's animation.
  KUtils::Transform animationReference{KUtils::Matrix::identity(), {}};
  int32_t materialId = 0;
  bool animated = false;
};

struct LoadedAsset {
  // A kept renderer scene is deleted in the background through `hub` when
  // the record goes. Without a `resolver` the record makes its own.
  explicit LoadedAsset(SceneHubData& hub, AdvancedPathResolver* resolver = nullptr)
      : hub(&hub),
        ownResolver(resolver ? nullptr : std::make_unique<AdvancedPathResolver>()),
        pathResolver(resolver ? resolver : ownResolver.get()) {}
  ~LoadedAsset();
  LoadedAsset(const LoadedAsset&) = delete;
  LoadedAsset& operator=(const LoadedAsset&) = delete;

  SceneHubData* hub;
  std::unique_ptr<AdvancedPathResolver> ownResolver;
  // Resolves the asset paths of this file's conversions: the record's own,
  // or the scene's for a material asset.
  AdvancedPathResolver* pathResolver;
  // The file path, the empty string, or "<live link>".
  KUtils::CharString path;
  // 1 a renderer scene, 2 a file of the interchange-format importer, 0 the
  // objects made in the program.
  int32_t assetType = 1;
  int32_t sceneIndex = 0;
  int32_t assetId = 0;
  // Set for an asset fed by a live link, which never owns its plug-ins.
  LiveLinkHost* liveLinkHost = nullptr;
  bool ownsPlugins = false;
  // The parsed renderer scene with its plug-in manager; null until a parse
  // result is kept. Owned.
  KUtils::KeloScene* rendererScene = nullptr;
  // The last conversion ran with the load mask -1.
  bool opened = false;
  int32_t rendererMajorVersion = 0;
  // 0 when the scene comes from Maya, Modo or Cinema 4D, else 1.
  int32_t hostConvention = 1;
  // The scene's frames per time unit.
  float framesPerSecond = 24.0f;
  // Everything the loads of this file placed.
  BoundingBox bounds;
  // Grows at the start of every conversion of this asset.
  int32_t conversionCount = 0;
  // The structures made for the file's geometry, by cache key.
  GeometryCache geometryCache;
  // A material file's materials by key ("/" and the material's name).
  std::unordered_map<std::string, int32_t> klmatMaterials;
  // The material a mesh cache's loads give its instance, made by the first
  // (-1 before): the cache appended again takes it instead of importing its
  // source's materials once more.
  int32_t meshCacheMaterial = -1;
  // A proxy mesh file: the loads that used it, whether it is an Alembic
  // archive, its frames and the offset added to explicit Alembic frames.
  // Its structures of each frame are in `geometryCache` by frame text.
  int32_t useCount = 0;
  // An interchange file's import, placed by every load of the file: its node
  // tree as entries (parents before children) and its cameras.
  struct NodeEntry {
    static constexpr int32_t kNoMaterial = 0x7fffffff;
    // In the asset's space, the placement's transform included.
    KUtils::Transform transform{KUtils::Matrix::identity(), {}};
    KUtils::Vector pivot{0, 0, 0};
    KUtils::CharString name;
    int32_t parent = -1;
    // Null for group and camera nodes.
    BLASWrapper* geometry = nullptr;
    int32_t materialId = kNoMaterial;
    bool camera = false;
  };
  struct CameraEntry {
    KUtils::Vector position{0, 0, 0};
    KUtils::Vector up{0, 1, 0};
    KUtils::Vector lookAt{0, 0, 1};
    // Radians.
    float horizontalFov = 0.7853982f;
    float nearClip = 0.1f;
    float farClip = 1000.0f;
    float aspect = 0.0f;
    float orthographicWidth = 0.0f;
    KUtils::Transform transform{KUtils::Matrix::identity(), {}};
    int32_t nodeEntry = -1;
    bool hasTransform = false;
  };
  bool yUp = false;
  std::unordered_map<std::string, BLASWrapper*> geometryNames;
  std::vector<NodeEntry> nodeEntries;
  std::vector<CameraEntry> cameraEntries;
  bool alembic = false;
  int32_t frameCount = 1;
  float frameOffset = 0.0f;
};

struct LoadContext {
  // Load mask bits; -1 converts everything and makes the load the scene's
  // main load.
  static constexpr int32_t kOpen = -1;
  static constexpr int32_t kCameras = 1;
  static constexpr int32_t kGeometry = 2;
  static constexpr int32_t kMaterials = 4;
  static constexpr int32_t kLights = 8;
  static constexpr int32_t kEnvironment = 16;

  explicit LoadContext(int32_t importMask) : importMask(importMask) {}
  LoadContext(const LoadContext&) = delete;
  LoadContext& operator=(const LoadContext&) = delete;

  // Shares `asset`, whose live-link host the load takes, and names the
  // load's root node `name` (empty: after the scene). Both names are in use
  // by the loaders.
  void setAsset(std::shared_ptr<LoadedAsset> loaded, const KUtils::CharString& rootName);
  void attach(std::shared_ptr<LoadedAsset> loaded, const KUtils::CharString& rootName) {
    setAsset(std::move(loaded), rootName);
  }

  bool isOpen() const { return importMask == kOpen; }
  // A left-handed scene's objects and groups are mirrored in X into the
  // program's right-handed world.
  void mirrorInX();

  std::shared_ptr<LoadedAsset> asset;
  int32_t importMask;
  LiveLinkHost* liveLinkHost = nullptr;
  // Where the scene's frame-buffer layers go; null when not wanted.
  PostProcessOptions* postProcessing = nullptr;
  // Set by the material-asset import.
  bool assetImport = false;
  // Every bottom-level structure this load made or handed out; an included
  // load appends its own to the including load's.
  std::vector<BLASWrapper*> geometries;
  // Objects the node conversion made, resolved after it.
  std::vector<DeferredFurPlacement> furs;
  std::vector<ConvertedObject> scatters;
  std::vector<ConvertedObject> multiMattes;
  std::vector<ConvertedObject> decals;
  std::vector<ConvertedObject> clippers;
  std::vector<LoadedNodeRecord> placedInstances;
  BoundingBox bounds;
  // The root node's name; empty: made from the scene name.
  KUtils::CharString name;
  int32_t rootNode = -1;
  KUtils::CharString rootFullName;
  KUtils::Transform objectTransform{KUtils::Matrix::identity(), {}};
  KUtils::Transform worldTransform{KUtils::Matrix::identity(), {}};
  // The scene's up axis is Y (else Z).
  bool upDirectionFlag = false;
  bool leftHanded = false;
  float metersScale = 1.0f;
  bool scaleToParent = true;
  // 1 automatic, 2 and 3 a quarter turn about X either way, else none.
  int32_t axisConversionMode = 1;
  // The conversion a merge placement chose between the scene's up axis and
  // its parent's.
  KUtils::Matrix axisConversion = KUtils::Matrix::identity();
  NodeHierarchyMap* hierarchyMap = nullptr;
  bool pathExists = false;
  std::unordered_map<Plugin*, int32_t> pluginNodes;
  AnimSamplingSettings animation{false, 1.0, {}};
  // The frame an included file's conversions stand at: a live host's, when
  // a live link's load includes it (none: the scene's time).
  std::optional<double> includedAtFrame;
  AnimParamRegistry animatedParams;
  // What the load's material conversions bind animated parameters with.
  ShadingAnimContext materialAnimation;
  // The material manager's ids of the materials the load converted.
  std::vector<int32_t> materials;
  LoadProgressFunction progress = nullptr;
  void* progressUserData = nullptr;
  // Hidden nodes are converted too.
  bool hasScatter = false;
  // Renderer scenes of included files, kept until the top-level parse ends.
  std::unordered_set<KUtils::KeloScene*> parsedScenes;
  const KUtils::CharString* skipName = nullptr;
  const char* markerPrefix = nullptr;
  int32_t morphMode = 0;
  // The camera converter wrote an exposure bias.
  bool cameraExposure = false;
  std::vector<int32_t> camerasToFit;
  // Cameras whose view cannot make rays, or that a USD stage left without a
  // placement: they take the default view once the bounds are known.
  std::vector<int32_t> camerasToFrame;
  // A USD stage: it places cameras only where it defines them (without one
  // it is seen from the default view) and, without lights, is lit by the
  // default lights.
  bool usdStage = false;
  // Set from the load options on a fresh load only.
  bool addDefaultSun = false;
  bool loopAnimation = false;
  // The review session's two settings, when one runs.
  std::array<uint32_t, 2> sessionValues{};
};

}  // namespace kldx
