#pragma once
// The conversion of a renderer scene's plug-ins into the scene: parsing a
// scene file and its includes, the settings, cameras, nodes, lights,
// materials, material files, multimattes and animation of one load, and the
// placement of a merged scene. The scene owns one (`Scene::sceneConversion`); the
// loads by file kind (scene_load.cpp) drive it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kldx/movable_uid.h"
#include "kldx/scene/loading/scene_loading_parts.h"
#include "kldx/scene/materials/scene_node_materials.h"
#include "kldx/scene/records/load_records.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/maths/vector.h"

class PluginManager;
namespace KUtils {
class KeloPlugin;
}

namespace kldx {

using RendererPlugin = KUtils::KeloPlugin;
class KeloPluginMap;
class KLMatParsing;
struct AnimSamplingSettings;
struct LightLoadContext;
struct LightLoadOverride;
struct LoadContext;
struct PluginConversionContext;
struct SceneStatistics;

class SceneConversion final : public NodeMaterialLoads {
 public:
  explicit SceneConversion(const SceneLoadingParts& scene) : scene_(scene) {}
  SceneConversion(const SceneConversion&) = delete;
  SceneConversion& operator=(const SceneConversion&) = delete;

  // Parsing and the settings (scene_parse.cpp, scene_settings_load.cpp).
  // Parses `path` once per loaded asset and converts it; the parser's error
  // (also stored in `error`), or none.
  KUtils::ErrorCode parseKLScene(KUtils::ErrorCode& error, LoadContext& context, const char* path,
                                 bool included = false, LoadContext* parent = nullptr,
                                 const KUtils::Transform* includeTransform = nullptr);
  void loadKLScene(LoadContext& context, PluginManager* plugins, const char* sceneName, LoadContext* parent = nullptr,
                   const KUtils::Transform* includeTransform = nullptr);
  void reportLoadProgress(const LoadContext& context, int32_t current, int32_t total, const char* format, ...) const
      __attribute__((format(printf, 5, 6)));
  static bool isLeftHandedScene(const KeloPluginMap& plugins);
  void setSceneScale(float metersPerUnit);
  // Tells the material manager the scene's unit scale, which its materials
  // (a water's fog depth) read by the scene's id.
  void shareSceneScale() const;
  void loadSettingsUnitsInfo(const KeloPluginMap& plugins, KUtils::Vector& upDirection, double& framesPerUnit,
                             float& metersPerUnit, bool apply);
  // The host kind.
  int32_t loadInfoRenderEngine(const KeloPluginMap& plugins, bool apply);
  void loadSettingsOutput(AnimSamplingSettings& sampling, bool setRange, const KeloPluginMap& plugins,
                          double framesPerUnit, bool primary);
  // Cameras and node placement (scene_camera_load.cpp). The camera plug-ins
  // become camera objects: `primary` for the main scene's file, `reload`
  // when the scene reads cameras it already has again.
  void loadCamera(const KeloPluginMap& plugins, LoadContext& context, bool primary, bool reload);
  // The display name and parent node of a node, camera or light plug-in.
  void findNodeParent(KUtils::CharString& name, MovableUID& parent, const KUtils::KeloPlugin* plugin,
                      LoadContext& context);
  // Nodes and statistics of a conversion (scene_node_load.cpp). The node,
  // decal and clipper step, then the instancer step, over the structures of
  // `loadStructures`; nothing without them.
  void loadNodesDecalsClippers(const KeloPluginMap& plugins, LoadContext& context);
  // Rebuilds `geometryStats.text` from the counters.
  void formatStatistics();
  // Rebuilds a record's one-line text: its positive counts, the last " | "
  // cut to a space, then its positive timings in milliseconds.
  static void formatStatistics(SceneStatistics& statistics);
  // Lights (scene_light_load.cpp): every plug-in of the light interface
  // becomes a light of the scene's own light set; the number loaded, 0
  // when the scene's lights are not its own.
  int32_t loadAllLights(const KeloPluginMap& plugins, LoadContext& context);
  // Animation (scene_animation_load.cpp): the key values of the load's
  // animated parameters, after every converter of the load.
  void loadAnimation(LoadContext& context);
  // Expands a live link's `Instancer`, `KeloScene` or instancer-holding
  // `Node` again under its instancer id `id` (-1: a new one).
  void expandLiveLinkInstancer(RendererPlugin* plugin, int32_t id, LoadContext& context);
  // One light an instancer placed, as a new light of the own light set.
  void loadInstancedLight(RendererPlugin& plugin, const LightLoadOverride& placement, LoadContext& context);
  // What light loading reads of a load.
  LightLoadContext lightLoadContext(LoadContext& context);
  // Materials (scene_material_load.cpp): the conversion record of a load,
  // and the material step of loads whose nodes do not bring the materials.
  // The record of the load's material conversions; it points at the
  // load's animation context, which it refreshes.
  PluginConversionContext materialConversion(LoadContext& context) override;
  void loadMaterialPlugins(const KeloPluginMap& plugins, LoadContext& context);
  // Material files (scene_klmat_load.cpp): `text` made into plug-ins by
  // `klmatParser` and converted with `context` (a parse error is logged; no
  // error is returned); the material a `MtlKLmat` plug-in names, read once
  // per file and material, the default id on failure. A path as a scene
  // names it: beside the scene's file, else as given.
  KUtils::ErrorCode loadKLMatAsset(KUtils::ErrorCode& error, LoadContext& context, const char* assetName,
                                   const std::string& text, const KLMatImportOptions& options,
                                   const std::string& documentPath = {});
  int32_t loadKLMatMaterial(LoadContext& context, const KUtils::KeloPlugin& plugin) override;
  // The materials of a converted material file under their keys in the
  // load's asset.
  void recordKLMatMaterials(LoadContext& context, PluginManager& plugins);
  std::string resolveScenePath(const LoadContext& context, const char* path) const;
  // Reads material files; null: the program's own reader.
  KLMatParsing* klmatParser = nullptr;
  // Included scenes (scene_include_load.cpp): the step over the load's
  // `KeloScene` plug-ins, one of them, and the file a
  // `GeomRayserverInstancer` places under `parent` (-1: the load's root).
  // Each file is parsed once; a file that is being converted already is
  // refused with a warning.
  void loadIncludedScenes(const KeloPluginMap& plugins, LoadContext& context);
  void loadIncludedScene(KUtils::KeloPlugin& plugin, LoadContext& context);
  void loadGeomRayserverInstancer(KUtils::KeloPlugin* instancer, const KUtils::Transform& transform, MovableUID parent,
                                  const KUtils::CharString& name, LoadContext& context);
  void parseIncludedScene(LoadContext& child, const std::string& path, LoadContext& including,
                          const KUtils::Transform& transform);
  // The frame a file the load `including` includes stands at.
  std::optional<double> includedFrame(const LoadContext& including) const;
  // The files whose includes are being converted, outermost first.
  std::vector<std::string> includeChain;
  // What one load (or one live update) may include: a few small files that
  // include each other many times would otherwise multiply without end.
  struct IncludeBudget {
    static constexpr size_t kMaxDepth = 64;
    static constexpr size_t kMaxConversions = 1024;
    size_t conversions = 0;
    bool warned = false;
  };
  IncludeBudget includeBudget;
  // Multimatte render channels (scene_multimatte_load.cpp): each becomes a
  // tree node under the "Multi Mattes" group (setupEmptyScene) with its
  // object.
  void loadMultiMattes(const KeloPluginMap& plugins, LoadContext& context);

  // Lights the scene by the default sun and sky (`yUp`: the scene's up axis
  // is Y).
  void lightWithDefaultSun(bool yUp);

 private:
  // Steps of a renderer scene's conversion (scene_parse.cpp): the root node
  // and transforms of a merged scene, and the wait for its geometry with the
  // bounds of what it placed.
  void placeMergedScene(LoadContext& context, const char* sceneName, const KUtils::Vector& sourceUp,
                        const LoadContext* parent, const KUtils::Transform* includeTransform);
  void waitForGeometryAndBound(LoadContext& context);
  // Fits the cameras queued by the camera step to the load's bounds.
  void fitCamerasToBounds(LoadContext& context);
  // A USD stage without lights or a lit environment, whose options ask for
  // the default lights, is lit by the default sun and sky.
  void lightUnlitScene(const KeloPluginMap& plugins, LoadContext& context);
  // A merge that placed one object keeps it as its root, named after the
  // root group it replaces.
  void dissolveSingleChildRoot(LoadContext& context);
  // Turns a merged scene's root node and bounds by the axis conversion its
  // placement chose.
  void convertMergedRoot(LoadContext& context);

  const SceneLoadingParts scene_;
};

}  // namespace kldx
