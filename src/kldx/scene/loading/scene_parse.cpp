// The parse entry of scene files and the order in which a renderer scene's
// plug-ins are converted into the GPU scene.
#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "kelo/scene.h"
#include "kelo/usd_support.h"
#include "kldx/convert/axis_conversion.h"
#include "kldx/convert/nodes/camera_loading.h"
#include "kldx/convert/geometry/displaced_mesh.h"
#include "kldx/convert/frame_buffer_layers.h"
#include "kldx/convert/parsing_callback.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/params/kelo_plugin_map.h"
#include "kldx/tasks/kldx_task_manager.h"
#include "kldx/object_ids.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/params/param_cache_clearing.h"
#include "kldx/params/param_readers.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/loading/scene_live_instancers.h"
#include "scene_load_services.h"
#include "scene_node_objects.h"
#include "update_progress_wait_callback.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "kutils/system/precise_timer.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/services/scene_services.h"
#include "kldx/scene/loading/scene_load_services.h"
#include "kldx/scene/lights/scene_light_setup.h"

namespace kldx {

namespace {

using LoadContext = LoadContext;

// Dividing by 1000.0 keeps the fraction: 1500 ms gives 1.5.
double elapsedSeconds(const KUtils::PreciseTimer& timer) {
  return static_cast<double>(timer.elapsed(KUtils::PreciseTimer::kMilliseconds)) / 1000.0;
}

// The file name after the last separator, without its extension.
std::string sceneNameOf(const char* path) {
  // A null path gives an empty name. The folders are cut before the dot is searched, so a dot in a
  // folder name cannot shorten the result: "/shots.v2/car" gives "car". Just the last extension
  // goes: "car.v2.abc" gives "car.v2".
  std::string name(path ? path : "");
  const size_t separator = name.find_last_of("/\\");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

const KUtils::Vector kYUp{0, 1, 0};
const KUtils::Vector kZUp{0, 0, 1};

// Whether the scene's options ask for the default lights when it has none
// (they do unless they say otherwise).
bool defaultLightsWanted(const KeloPluginMap& plugins) {
  const RendererPlugin* options = plugins.findFirst("SettingsOptions");
  // The tests run in this order so that the value is read only from an options plug-in that has
  // the parameter; a missing plug-in or parameter counts as yes.
  return !options || !paramNamed(options, "light_doDefaultLights") || readIntNamed(options, "light_doDefaultLights") != 0;
}

}  // namespace

void SceneConversion::reportLoadProgress(const LoadContext& context, int32_t current, int32_t total, const char* format,
                                         ...) const {
  va_list arguments;
  va_start(arguments, format);
  callProgressFunctionV(context.progress, context.progressUserData, current, total, format, arguments);
  va_end(arguments);
}

// Three sources are asked in order, and the first that can answer decides. A units plug-in without
// the coordinate_system parameter passes the question on, but a RenderView ends the search
// whatever its transform says.
bool SceneConversion::isLeftHandedScene(const KeloPluginMap& plugins) {
  if (const RendererPlugin* units = plugins.findFirst("SettingsUnitsInfo")) {
    const int index = findParamIndex(units, "coordinate_system");
    KUtils::KeloParameterList* list = units->getParameterList();
    if (list && index >= 0 && list->getParam(index)) return readIntParam(units, index, 0, 0.0) == 1;
  }
  if (const RendererPlugin* view = plugins.findFirst("RenderView")) {
    const KUtils::Transform t = readTransformParam(view, findParamIndex(view, "transform"), nullptr, 0, 0.0);
    // A negative determinant means the view's axes are mirrored: axes scaled by (1, 1, -1) give
    // -1, so left-handed, while a plain rotation gives 1.
    return determinant(t.m) < 0.0;
  }
  if (const RendererPlugin* engine = plugins.findFirst("InfoRenderEngine")) {
    const char* host = readStringParam(engine, findParamIndex(engine, "host"), 0, 0.0);
    return host && strcasecmp(host, "Cinema 4D") == 0;
  }
  return false;
}

// Reads the file, or takes the scene its asset already holds, converts it through loadKLScene,
// then decides who keeps the parsed scene. The result is both returned and left in `error`, which
// is reset first. Parse failures return before any conversion, so the GPU scene gets nothing from
// such a file.
KUtils::ErrorCode SceneConversion::parseKLScene(KUtils::ErrorCode& error, LoadContext& context, const char* path,
                                                bool included, LoadContext* parent,
                                                const KUtils::Transform* includeTransform) {
  error = {};
  KUtils::KeloScene* parsed = context.asset ? context.asset->rendererScene : nullptr;
  const bool cached = parsed != nullptr;
  context.usdStage = KUtils::keloIsUsdSceneFile(path);
  if (!cached) {
    PluginManager* local = KUtils::newLocalPluginManager(scene_.hubData.pluginManager);
    // A USD file opens as a scene of the renderer core's USD support, made
    // for its path.
    const bool usdFile = KUtils::keloIsUsdSceneFile(path);
    parsed = KUtils::keloNewDefaultKeloScene(usdFile ? path : nullptr, local, nullptr, 0, nullptr);
    if (!parsed) {
      // No scene took the manager over, so it is deleted here; the later exits hand just the scene
      // to deletion.
      if (local) KUtils::deletePluginManager(local);
      error = KUtils::makeErrorCode("kldx::SceneConversion::parseKLScene", -1,
                                    "Failed to create renderer scene for \"%s\"", path ? path : "");
      logError("Failed to create renderer scene for \"%s\"", path ? path : "");
      return error;
    }
    ParsingCB progress(context.progress, context.progressUserData, path);
    KUtils::PreciseTimer timer;
    logDev("Parsing scene \"%s\"", path ? path : "");
    // The callback is the read's only: the USD translation lets it go
    // before the read returns.
    KUtils::ErrorCode readError = parsed->readFile(path, &progress, 1, nullptr);
    // Set only by a real parse: a load from a kept scene leaves the time of the last parse in
    // place.
    scene_.records.parseSeconds = elapsedSeconds(timer);
    logDev("Parsing scene took %.2f seconds.", scene_.records.parseSeconds);
    if (readError) {
      reportLoadProgress(context, 0, 0, "ERROR: Failed to parse scene \"%s\" (see log)", path ? path : "");
      const KUtils::KeloParseError& where = parsed->getLastError();
      // A fault without a place in the text (line 0) names no line.
      if (where.line > 0)
        logError("Parser error at %s:%d: %s", path ? path : "", where.line, where.message.c_str());
      else
        logError("Parser error at %s: %s", path ? path : "", where.message.c_str());
      // `where` refers into the parsed scene, so the scene may go only after the messages above
      // are written.
      scene_.hubData.sceneDeletion.deleteInBackground(scene_.hubData.threadManager, parsed);
      error = readError;
      return error;
    }
  }

  // The temporary name lives until loadKLScene returns; code that needs it longer has to copy the
  // text.
  loadKLScene(context, parsed->getPluginManager(), sceneNameOf(path).c_str(), parent, includeTransform);

  // A kept scene serves the next load of the same file without a parse;
  // animated geometry and keyed fog gizmos read their plug-ins at each new
  // time.
  const bool keep = cached || included ||
                    (context.asset && (scene_.timedGeometry.readsAnimatedGeometryOf(context.asset->assetId) ||
                                       scene_.environment.readsFogGizmosOf(context.asset->assetId)));
  // Keeping needs an asset to hold the scene. Without one the scene is deleted below, even when it
  // was included.
  if (keep && context.asset) {
    if (included && parent) {
      // An included scene's parameter caches are left alone here. The set travels up one parent at
      // a time, and the load without a parent clears them after its own conversion.
      parent->parsedScenes.insert(parsed);
    } else {
      clearKeloSceneParamCaches(parsed);
    }
    context.asset->rendererScene = parsed;
  } else {
    // The asset lets go of the pointer before the background deletion starts, so no later load can
    // take a scene that is being deleted for a cached one.
    if (context.asset) context.asset->rendererScene = nullptr;
    scene_.hubData.sceneDeletion.deleteInBackground(scene_.hubData.threadManager, parsed);
  }
  for (KUtils::KeloScene* scene : context.parsedScenes) {
    if (included && parent) {
      parent->parsedScenes.insert(scene);
    } else {
      clearKeloSceneParamCaches(scene);
    }
  }
  context.parsedScenes.clear();
  reportLoadProgress(context, 1, 1, "%s loaded successfully.", path ? path : "");
  return error;
}

// Converts one file's plug-ins in a fixed order: units and handedness, placement, render settings,
// cameras, lights, nodes, environment, animation, then the steps that need finished bounds.
// Included scenes come through here again with `parent` set, and leave the shared work, such as
// waiting for geometry and textures, to the top level. The import mask picks the steps.
void SceneConversion::loadKLScene(LoadContext& context, PluginManager* plugins, const char* sceneName,
                                  LoadContext* parent, const KUtils::Transform* includeTransform) {
  const int32_t mask = context.importMask;
  const bool open = context.isOpen();
  // Importing just materials or environment into an existing scene is no merge: nothing is placed,
  // so no root node is made.
  const bool merge = !open && (mask & (LoadContext::kCameras | LoadContext::kGeometry | LoadContext::kLights));
  const bool topLevel = parent == nullptr;
  LoadedAsset* asset = context.asset.get();

  reportLoadProgress(context, 0, 1, "Creating plugins ...");
  KUtils::PreciseTimer timer;
  // A file a live link's scene includes has plug-ins of its own manager.
  const LiveInstancers::OtherPlugins otherPlugins(*scene_.liveInstancers,
                                                  scene_.roles.liveLink && plugins != scene_.roles.liveLink->plugins());
  KeloPluginMap map;
  map.fillFromPlugman(plugins);
  // Clippers and multimattes are the scene's own unless a caller gave
  // converters of its own.
  SceneNodeObjects sceneObjects(scene_);
  // Declared after sceneObjects and so destroyed before it: the slot is emptied while the object
  // it points to still exists.
  const ScopedNodeObjects installedObjects(scene_.roles.objectConverters, sceneObjects);
  if (asset) ++asset->conversionCount;
  // Compared again after the conversion to see whether a merge brought exactly one object.
  const int64_t objectsBefore = scene_.records.geometryStats.nodes + scene_.records.geometryStats.lights;
  if (!context.assetImport) {
    logDev("Filling plug-in map took %.2f seconds.", elapsedSeconds(timer));
    if (mask != LoadContext::kCameras && asset && asset->conversionCount == 1)
      logPluginCensus(map, scene_.records.pluginCensus);
  }
  if (asset) asset->opened = open;
  if (open) scene_.records.sceneAsset = context.asset;
  context.hasScatter = map.findFirst("GeomScatter") != nullptr || (asset && asset->liveLinkHost);

  KUtils::Vector sourceUp;
  double unitFrames = 0.0;
  float unitMeters = 0.0f;
  // The units come first because what follows builds on them: the up flag and the metre scale both
  // enter the placement of a merged scene, and the frame rate goes to the output settings.
  loadSettingsUnitsInfo(map, sourceUp, unitFrames, unitMeters, open);
  context.upDirectionFlag = sameDirection(sourceUp, kYUp);
  if (asset) asset->framesPerSecond = static_cast<float>(unitFrames);
  context.leftHanded = isLeftHandedScene(map);
  context.metersScale = unitMeters;
  // Only an opened file sets the scene's handedness; a merged one keeps its own in its context.
  if (open) scene_.settings.leftHanded = context.leftHanded;

  // This has to come before the conversion steps: scenes included by this one read its root node,
  // transforms and scale as their parent's.
  if (merge) placeMergedScene(context, sceneName, sourceUp, parent, includeTransform);

  const int32_t host = loadInfoRenderEngine(map, open);
  if (asset) {
    asset->rendererMajorVersion = scene_.settings.rendererVersion[0];
    asset->hostConvention = (host == 2 || host == 3 || host == 7) ? 0 : 1;
  }
  if (open) {
    // The defaults are written even when the file has no displacement plug-in, so that the values
    // of a scene opened earlier do not stay in force.
    scene_.settings.defaultSubdivisionLevel = 2;
    scene_.settings.defaultDisplacementAmount = 1.0f;
    if (const RendererPlugin* displacement = map.findFirst("SettingsDefaultDisplacement")) {
      scene_.settings.defaultSubdivisionLevel = subdivsToLevel(readIntNamed(displacement, "maxSubdivs"));
      scene_.settings.defaultDisplacementAmount = readFloatNamed(displacement, "amount");
    }
  }
  // An included scene is not mirrored here: placeMergedScene has already compared its handedness
  // with its parent's and put any mirroring into the axis conversion.
  if (topLevel && context.leftHanded) context.mirrorInX();
  if (mask & (LoadContext::kCameras | LoadContext::kGeometry | LoadContext::kLights)) {
    loadSettingsOutput(context.animation, topLevel, map, unitFrames, topLevel);
  }
  if (mask & LoadContext::kCameras) loadCamera(map, context, topLevel, false);
  if (const RendererPlugin* frameBuffer = map.findFirst("SettingsKFB"); open && frameBuffer && context.postProcessing) {
    if (paramNamed(frameBuffer, "kfb2_layers")) {
      logDev("Loading SettingsKFB layers");
      loadKFB2Layers(readStringParam(frameBuffer, findParamIndex(frameBuffer, "kfb2_layers"), 0, 0.0),
                     *context.postProcessing, context.cameraExposure);
    }
  }
  if ((mask & LoadContext::kGeometry) && open) loadMultiMattes(map, context);
  if (mask & LoadContext::kLights) loadAllLights(map, context);
  // With geometry the nodes convert their materials.
  if ((mask & LoadContext::kMaterials) && (context.assetImport || !(mask & LoadContext::kGeometry))) {
    loadMaterialPlugins(map, context);
  }
  if (mask & LoadContext::kGeometry) {
    // Nodes, then instancers, then included scenes; object references
    // follow once they are converted.
    loadNodesDecalsClippers(map, context);
    loadIncludedScenes(map, context);
    sceneObjects.resolveReferences(context);
    // An included scene hands its geometry and placed instances to its parent instead of waiting
    // for them. The top level then waits once and computes one bounding box over everything,
    // nested files included.
    if (!topLevel) {
      parent->geometries.insert(parent->geometries.end(), context.geometries.begin(), context.geometries.end());
      parent->placedInstances.insert(parent->placedInstances.end(), context.placedInstances.begin(),
                                     context.placedInstances.end());
      context.placedInstances.clear();
    } else {
      waitForGeometryAndBound(context);
    }
  }
  if (mask & LoadContext::kEnvironment) {
    scene_.environment.loadDomeLights(map, context, context.upDirectionFlag ? kYUp : kZUp, open);
    scene_.environment.loadEnvironmentFog(map, context, open);
  }
  // The light groups, then the animated parameters' key values.
  const bool liveLinkAsset = asset && asset->liveLinkHost;
  // Done once at the top level, when the lights of included scenes are in the table too.
  if ((mask & LoadContext::kLights) && topLevel && !liveLinkAsset) {
    if (SceneLightSet* own = scene_.ownLights()) own->table().rebuildGroups();
  }
  loadAnimation(context);
  if (context.usdStage && open && topLevel && (mask & LoadContext::kLights) && (mask & LoadContext::kEnvironment)) {
    lightUnlitScene(map, context);
  }
  // With 10 nodes and lights before the merge and 11 after it, the file brought a single object,
  // and a root node above it would add nothing.
  if (merge && topLevel &&
      scene_.records.geometryStats.nodes + scene_.records.geometryStats.lights == objectsBefore + 1) {
    dissolveSingleChildRoot(context);
  }
  // Follows the dissolving because that step may change rootNode, and comes before the camera fit,
  // which reads the converted bounds. A scene with an include transform already has the conversion
  // in its object transform.
  if (merge && scene_.settings.hierarchyMode && !includeTransform) convertMergedRoot(context);
  fitCamerasToBounds(context);
  if (mask != LoadContext::kCameras) {
    formatStatistics();
    logInfo("Loaded '%s' | %s", sceneName ? sceneName : "", scene_.records.geometryStats.text);
  }
  // The top level waits for the textures its converters queued.
  if (topLevel && scene_.hubData.textureManager) {
    // The time is added up over loads, unlike the parse and geometry times, which each load
    // overwrites.
    KUtils::PreciseTimer timer;
    scene_.hubData.textureManager->loadPendingTextures({});
    scene_.records.textureWaitSeconds += elapsedSeconds(timer);
  }
}

// Adds the default sun only if the light setup is empty, the file does not refuse default lights
// and the environment gives no light. Without a light setup nothing happens.
void SceneConversion::lightUnlitScene(const KeloPluginMap& plugins, LoadContext& context) {
  if (!scene_.roles.lightSetup || !scene_.roles.lightSetup->lights().empty() || !defaultLightsWanted(plugins)) return;
  const Property* path = scene_.roles.rendererOptions ? scene_.roles.rendererOptions->find("env_image_path") : nullptr;
  const Property* colour = scene_.roles.rendererOptions ? scene_.roles.rendererOptions->find("env_color") : nullptr;
  const Property* intensity =
      scene_.roles.rendererOptions ? scene_.roles.rendererOptions->find("env_intensity") : nullptr;
  const bool textured = scene_.environmentMode() == kSkyEnvironment || (path && path->value().asString().length() > 0);
  const KUtils::Color c = colour ? colour->value().asColor() : KUtils::Color{};
  // One positive channel is enough, but an intensity of zero cancels it: colour (0.2, 0, 0) with
  // intensity 0 counts as dark. A missing intensity option counts as lit.
  const bool coloured = (c.r > 0 || c.g > 0 || c.b > 0) && (!intensity || intensity->value().asFloat() > 0);
  if (textured || coloured) return;
  logInfo("The scene has no lights: the default lights light it.");
  lightWithDefaultSun(context.upDirectionFlag);
}

void SceneConversion::lightWithDefaultSun(bool yUp) {
  if (scene_.roles.lightSetup) scene_.roles.lightSetup->addDefaultSun(true, yUp);
  // Independent of the sun: without renderer options the light is still added, and just the switch
  // to the sky environment is left out.
  if (Property* mode = scene_.roles.rendererOptions ? scene_.roles.rendererOptions->find("env_use_texture") : nullptr) {
    mode->setValue(Variant(kSkyEnvironment));
  }
}

// Works out how a merged file's units, axes and handedness map onto its parent, or onto the scene
// when it has none. The results go into the context's transforms and, in hierarchy mode, a root
// node. A name given by the caller is used as it is; only names made from the file are tested for
// being free.
void SceneConversion::placeMergedScene(LoadContext& context, const char* sceneName, const KUtils::Vector& sourceUp,
                                       const LoadContext* parent, const KUtils::Transform* includeTransform) {
  const MovableUID parentNode = parent ? parent->rootNode : -1;
  std::string rootName = context.name.length() > 0 ? std::string(context.name.ptr()) : std::string();
  if (rootName.empty()) {
    // The scene name, or the first "@n" form of it not taken under the parent.
    std::string prefix;
    if (parentNode >= 0) {
      const KUtils::CharString parentName = scene_.tree.getFullName(parentNode);
      prefix = std::string(parentName.ptr() ? parentName.ptr() : "") + "/";
    }
    rootName = sceneName;
    // The number is put after the plain scene name each time, not after the last try: with "car"
    // and "car@1" taken the result is "car@2".
    for (int n = 1; scene_.tree.findByFullName((prefix + rootName).c_str()) >= 0; ++n) {
      rootName = std::string(sceneName) + "@" + std::to_string(n);
    }
  }
  const KUtils::Vector placement = includeTransform ? includeTransform->offset : KUtils::Vector{};
  const float parentMeters = parent ? parent->metersScale : scene_.settings.metresPerUnit;
  // A file in centimetres (0.01) merged into a scene in metres (1.0) gives 0.01, so a length of
  // 200 becomes 2. Without scaleToParent the numbers are taken over unchanged.
  const float s = context.scaleToParent ? context.metersScale / parentMeters : 1.0f;
  const KUtils::Matrix scale{{s, 0, 0}, {0, s, 0}, {0, 0, s}};
  const KUtils::Vector targetUp = parent ? (parent->upDirectionFlag ? kYUp : kZUp) : scene_.renderCam->getUpAxis();
  // Handedness is compared only with a parent; a left-handed file at the top level is mirrored by
  // loadKLScene instead.
  const bool mirror = parent ? context.leftHanded != parent->leftHanded : false;
  const KUtils::Matrix conversion = makeAxisConversion(context.axisConversionMode, targetUp, sourceUp, mirror);
  context.axisConversion = conversion;
  const KUtils::Transform identity{KUtils::Matrix::identity(), {}};
  KUtils::Transform objectBase = identity;
  KUtils::Transform worldBase = identity;
  if (includeTransform) {
    objectBase = compose(parent ? parent->objectTransform : identity, *includeTransform);
    worldBase = compose(parent ? parent->worldTransform : identity, *includeTransform);
  }
  const KUtils::Transform converted{conversion * scale, {}};
  context.worldTransform = compose(worldBase, converted);
  // In hierarchy mode a merge without an include transform leaves the axis conversion out here,
  // since convertMergedRoot later applies it to the root node. With it in both places the objects
  // would be turned twice.
  context.objectTransform = (!scene_.settings.hierarchyMode || includeTransform) ? compose(objectBase, converted)
                                                                                 : compose(objectBase, {scale, {}});
  // Without hierarchy the context's transforms alone carry the placement, and rootNode keeps the
  // value it came with.
  if (!scene_.settings.hierarchyMode) return;
  context.rootNode = scene_.tree.addNode(identity, placement, rootName.c_str(), rootName.c_str(), parentNode,
                                         context.upDirectionFlag, -1, 0);
  // Asked of the tree rather than joined from the prefix, which stays empty when the caller chose
  // the name.
  context.rootFullName = scene_.tree.getFullName(context.rootNode);
}

// Replaces the root by its single child, which takes over the root's name: a file "lamp" holding
// one node "Mesh" ends as one node "lamp". The root must be gone before the renaming, as until
// then it holds that name itself.
void SceneConversion::dissolveSingleChildRoot(LoadContext& context) {
  const MovableUID root = context.rootNode;
  if (root < 0) return;
  ObjectIdTable children;
  scene_.tree.getChildren(root, children);
  // One loaded object does not guarantee one child node, so the tree itself is asked; with none or
  // several the root stays.
  if (children.count() != 1) return;
  const MovableUID child = children[0];
  const KUtils::CharString name = scene_.tree.getName(root);
  // The child keeps its place in the world as it moves up: the root's
  // transform stays applied to it.
  scene_.tree.removeNode(root);
  scene_.tree.setName(child, name.ptr(), true);
  // The later steps work on rootNode, so it must not keep the id of the removed node.
  context.rootNode = child;
  context.rootFullName = scene_.tree.getFullName(child);
}

// Applies the axis conversion that placeMergedScene left out of the object transform. The bounds
// were gathered before this turn, so they are converted along with the node: a box 3 high along Z
// becomes 3 high along Y when Z-up turns into Y-up.
void SceneConversion::convertMergedRoot(LoadContext& context) {
  const KUtils::Matrix& c = context.axisConversion;
  if (c == KUtils::Matrix::identity()) return;
  const KUtils::Transform conversion{c, {}};
  BoundingBox converted;
  converted.extendByBox(context.bounds, conversion);
  context.bounds = converted;
  if (context.asset) context.asset->bounds = converted;
  // The bounds are converted even if there is no root node to turn.
  if (context.rootNode < 0) return;
  // About the world's origin, as a placement without a root node converts.
  ObjectIdTable ids;
  ids.append(context.rootNode);
  scene_.tree.replaceTransformation(&ids, compose(conversion, scene_.tree.getTransform(context.rootNode)), {},
                                    ChildPropagation::All, TransformType::World);
}

// Runs last among the placement steps because both lists need final bounds. An id whose object is
// missing or is no camera is skipped, and each list is emptied so that a camera is not fitted
// twice.
void SceneConversion::fitCamerasToBounds(LoadContext& context) {
  for (const MovableUID id : context.camerasToFit) {
    if (auto* camera = dynamic_cast<CameraEx*>(scene_.tree.getObject(id))) {
      fitOrthographicToBounds(*camera, context.bounds, scene_.settings.metresPerUnit);
    }
  }
  context.camerasToFit.clear();
  const bool zUp = !context.upDirectionFlag;
  for (const MovableUID id : context.camerasToFrame) {
    if (auto* camera = dynamic_cast<CameraEx*>(scene_.tree.getObject(id)))
      frameDefaultView(*camera, context.bounds, zUp);
  }
  // The render camera is synchronised only after a default view was framed; orthographic fits
  // alone end here.
  if (context.camerasToFrame.empty()) return;
  context.camerasToFrame.clear();
  scene_.cameras.syncRenderCamera();
  if (scene_.renderCam) scene_.renderCam->changed = true;
}

// Waits for the queued geometry tasks while reporting progress, then bounds what was placed.
// Bounding must not start earlier, as it reads the finished geometry. The top level calls this
// after included scenes have handed up their instances.
void SceneConversion::waitForGeometryAndBound(LoadContext& context) {
  KUtils::PreciseTimer timer;
  UpdateProgressWaitCallback progress(scene_.records.meshCounts.uniqueFaces, [&](int64_t faces) {
    formatStatistics();
    // The progress function takes 32-bit numbers, so larger counts are capped: 3,000,000,000 faces
    // are reported as 2,147,483,647.
    const auto reported = [](int64_t n) { return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)); };
    // The final face count is not known while tasks run, so the total is set one report step ahead
    // of the current count. The statistics pass through "%s" so that their text is not read as a
    // format.
    reportLoadProgress(context, reported(faces), reported(faces + UpdateProgressWaitCallback::kFacesPerReport), "%s",
                       scene_.records.geometryStats.text);
  });
  scene_.asyncTasks->waitAll(&progress, 20);
  scene_.records.geometryWaitSeconds = elapsedSeconds(timer);
  timer = KUtils::PreciseTimer();
  // Each reported box also gives its node a pivot at the centre: 0 to 4 along an axis puts it at
  // 2. Pivots the scene brought itself win, which is why explicitPivots has to be set by the node
  // step before this runs.
  boundPlacedGeometry(context.placedInstances, scene_.roles.loadStructures, context.bounds,
                      [this](int32_t node, const BoundingBox& box) {
                        if (scene_.settings.hierarchyMode && !scene_.settings.explicitPivots)
                          scene_.tree.setPivot(node, (box.min + box.max) * 0.5f);
                      });
  if (context.asset) context.asset->bounds = context.bounds;
  logDev("Computing scene bounding box took %.2f seconds.", elapsedSeconds(timer));
  context.placedInstances.clear();
}

}  // namespace kldx
