/*
 * Turns node, decal and clipper plug-ins into top-level instances and transform tree nodes. The
 * three tables are walked in that order, and a plug-in is skipped, handed to the instancer
 * expansion, placed as a group, or given geometry, material, world transform and tree node by
 * `loadNode`. The steps share the load context: the hierarchy map and `pathExists` tell a later
 * plug-in whether its tree node may already exist. In hierarchy mode groups get their transforms
 * only after the last plug-in. Animated transforms and visibility are registered once the instance
 * and tree node they drive are there.
 */
#include "node_conversion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "graph/kldx_graph.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "node_hierarchy.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/device/device_text.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/render_log.h"
#include "kldx/convert/anim/scene_anim_destinations.h"
#include "kutils/system/precise_timer.h"

namespace kldx {

namespace {

// The messages of an error chain, outermost first, joined by ": " (the
// reader's own reason for a proxy that failed comes after the loader's).
std::string errorMessages(const KUtils::ErrorCode& error) {
  std::string text;
  for (const KUtils::ErrorRecord* record = error.head(); record; record = record->inner) {
    // No separator is added while the text is still empty, so leading records with an empty
    // message leave no stray ": " in front.
    if (!text.empty()) text += ": ";
    text += record->message;
  }
  return text;
}

constexpr uint64_t kNodeTypeHandle = 0x77742AB3;

// Null gives false, so a geometry or clip mesh that was not found can be passed in unchecked.
bool isNode(const RendererPlugin* plugin) { return plugin && KUtils::getPluginTypeHandle(plugin) == kNodeTypeHandle; }

// a ∘ b: b applied first.
KUtils::Transform after(const KUtils::Transform& a, const KUtils::Transform& b) {
  // With `a` scaling by 2 and offset (1, 0, 0), and `b` an unscaled offset of (3, 0, 0), the
  // result scales by 2 with offset 2 * 3 + 1 = 7 along x. Swapping the arguments would give 3 + 1
  // = 4.
  return {a.m * b.m, a.m * b.offset + a.offset};
}

// `visible` is set to 0 and does not change over time.
bool isHiddenNode(const RendererPlugin* plugin, NodeParamIndex& params) {
  KUtils::KeloPluginParameter* visible = params.param(plugin, NodeParam::kVisible);
  // An animated `visible` does not count as hidden even if it starts at 0: the node must still be
  // converted, or there would be no instance for the visibility sequence to show later.
  return visible && !isParamAnimated(visible) && params.readInt(plugin, NodeParam::kVisible) == 0;
}

// A `GeomInstancer` that only wraps one piece of geometry.
bool isSingleSourceGeomInstancer(const RendererPlugin* plugin) {
  KUtils::KeloPluginParameter* sources = paramNamed(plugin, "sources");
  if (!sources || sources->getCount(0.0) != -1) return false;
  // The mere presence of one of these parameters, whatever its value, means the instancer places
  // its source somewhere, so it has to be expanded rather than loaded as plain geometry.
  for (const char* name : {"transforms", "transforms_vector", "base_transform"}) {
    if (paramNamed(plugin, name)) return false;
  }
  const RendererPlugin* source = readPluginParam(plugin, "sources", 0, nullptr, nullptr);
  // A source that is itself a node or a light, or by the list below another instancer, is not
  // plain geometry and also rules out the shortcut.
  if (!source || isNode(source) || source->getInterface(KUtils::kLightInterfaceId)) return false;
  for (const char* type : {"Node", "Instancer2", "GeomRayserverInstancer", "GeomInstancer"}) {
    if (isPluginType(source, type)) return false;
  }
  return true;
}

// The plug-in's name as a tree node's string: a node named after its
// plug-in shares the text of its name.
KUtils::CharString pluginNameText(const RendererPlugin* plugin, const KUtils::CharString& name) {
  const char* own = pluginName(plugin);
  return name.ptr() && std::strcmp(name.ptr(), own) == 0 ? name : KUtils::CharString(own);
}

// Such an instancer is kept out of the ordinary expansion and gets no mesh of its own in
// `loadNode`, which passes it to `loadScatterGenerator` instead.
bool isScatterGenerated(const RendererPlugin* geometry) {
  return isPluginType(geometry, "GeomInstancer") &&
         isPluginType(readPluginParam(geometry, "instances_generator", 0, nullptr, nullptr), "GeomScatter");
}

}  // namespace

NodeConversion::NodeConversion(const NodeConversionServices& services, LoadContext& context)
    : services_(services), context_(context) {}

void NodeConversion::reportProgress(const char* format, int32_t done, int32_t total) {
  // Leaving first keeps the statistics text from being built when nobody listens.
  if (!context_.progress) return;
  const std::string statistics = services_.statisticsText ? services_.statisticsText() : std::string();
  char text[1024];
  // `format` must take two integers and then a string, in this order. Text that does not fit the
  // buffer is cut off and still terminated.
  std::snprintf(text, sizeof text, format, done, total, statistics.c_str());
  context_.progress(context_.progressUserData, text, done, total);
}

void NodeConversion::loadNodesDecalsClippers(const KeloPluginMap& plugins) {
  const KUtils::PreciseTimer timer;
  logDev("Loading nodes, decals, clippers...");
  KeloPluginMap::PluginTable nodes, decals, clippers;
  plugins.getAll(nodes, "Node");
  plugins.getAll(decals, "KeloDecal");
  plugins.getAll(clippers, "KeloClipper");
  logDev("Node plugins found: %d, decal plugins found: %d, clipper plugins found: %d", nodes.count(), decals.count(),
         clippers.count());

  NodeHierarchyMap hierarchy(services_.tree, context_.rootNode);
  // The context points at a local object here, so the pointer must be cleared before this method
  // returns.
  if (services_.hierarchyMode) context_.hierarchyMap = &hierarchy;
  const auto convert = [this](const KeloPluginMap::PluginTable& list, const char* format) {
    const int32_t total = list.count();
    // Limits the callback to about a thousand calls per table: 5000 nodes give a step of 5, while
    // fewer than 2000 give a step of 1. The last plug-in is reported whatever the step, so the
    // count ends at the total.
    const int32_t step = std::max(1, total / 1000);
    for (int32_t k = 0; k < total; ++k) {
      loadNodePlugin(list[k]);
      if (format && (k + 1 == total || k % step == 0)) reportProgress(format, k + 1, total);
    }
  };
  convert(nodes, "Loaded node %d of %d | %s");
  convert(decals, "Loaded decal %d of %d | %s");
  context_.pathExists = false;
  convert(clippers, nullptr);

  if (services_.hierarchyMode) {
    // Runs after the clippers because any plug-in converted above may still add records under a
    // group. An identity object transform is passed as null, which spares a multiplication per
    // group.
    hierarchy.applyTransforms(isIdentity(context_.objectTransform) ? nullptr : &context_.objectTransform);
    context_.hierarchyMap = nullptr;
  }
  logDev("Nodes and decals loaded in %.2f seconds.", static_cast<double>(timer.elapsed(1)) / 1000.0);
}

void NodeConversion::loadNodePlugin(RendererPlugin* plugin) {
  if (!plugin) return;
  // The comparison is exact and comes before the type is looked at, so it also skips decals and
  // clippers of that name. An empty name skips nothing.
  if (context_.skipName && *textOf(*context_.skipName) &&
      std::strcmp(textOf(*context_.skipName), pluginName(plugin)) == 0) {
    return;
  }
  const bool node = isNode(plugin);
  const bool visible = !node || !isHiddenNode(plugin, params_);
  RendererPlugin* geometry = node ? params_.readPlugin(plugin, NodeParam::kGeometry) : nullptr;
  // False only for a node whose geometry is missing, which makes it a group. Decals and clippers
  // count as having geometry although none was read here.
  const bool hasGeometry = !node || geometry;

  // Instancers that place copies leave the ordinary path here. Scatter generators and instancers
  // that merely wrap one source stay on it and reach `loadNode`. When the context has a scatter, a
  // hidden instancer also enters this branch, but it returns without being expanded.
  if ((visible || context_.hasScatter) && node &&
      (isPluginType(geometry, "Instancer2") || isPluginType(geometry, "GeomRayserverInstancer") ||
       (isPluginType(geometry, "GeomInstancer") && !isScatterGenerated(geometry) &&
        !isSingleSourceGeomInstancer(geometry)))) {
    if (visible && services_.instancers) {
      services_.instancers->expand(plugin, geometry, params_.readTransform(plugin, NodeParam::kTransform), context_);
    }
    return;
  }
  // A hidden group passes this test, since visible nodes may hang under it. With a scatter in the
  // context, hidden geometry passes too and has its instance masked in `loadNode`.
  if (!visible && !context_.hasScatter && hasGeometry) return;

  // `findNodeParent` sets this flag but does not reset it, so without this line the answer for one
  // plug-in would carry over to the next.
  context_.pathExists = false;
  const NodePlacement placement = findNodeParent(services_.tree, services_.hierarchyMode, plugin, context_, params_);
  if (hasGeometry) {
    loadNode(plugin, placement.name, placement.parent, kIdentityTransform, nullptr, nullptr, -1);
  } else {
    loadGroup(plugin, placement);
  }
}

// Makes or finds the tree node of a node without geometry. In hierarchy mode it tries the map,
// then the scene path, and adds a node only if both fail. Otherwise it adds a mapped node with its
// world transform right away.
void NodeConversion::loadGroup(RendererPlugin* plugin, const NodePlacement& placement) {
  TransformTree& tree = services_.tree;
  MovableUID id = -1;
  if (services_.hierarchyMode) {
    NodeHierarchyMap* hierarchy = context_.hierarchyMap;
    id = hierarchy ? hierarchy->findId(plugin) : -1;
    if (id < 0) {
      const std::string path =
          replaceScenePathRoot(params_.readString(plugin, NodeParam::kSceneName, 1), textOf(context_.rootFullName));
      // A child converted earlier may have created this group through its own scene path. The map
      // then has a record for the tree node but cannot find it by plug-in, so the full name is the
      // way to it; adding a node without looking would duplicate the group.
      if (!path.empty()) id = tree.findByFullName(path.c_str());
      if (id < 0) {
        // The identity is a placeholder: `applyTransforms` reads the plug-in's real transform and
        // pivot at the end of the load.
        id = tree.addNode(kIdentityTransform, {}, placement.name, placement.name, placement.parent,
                          context_.upDirectionFlag, -1, Graph::kFlagExternal);
      }
      // Also needed for a group that was found rather than added, as it gives the existing record
      // its plug-in and the group flag. Without the plug-in the closing pass would skip the group,
      // and without the flag it would skip one that has no children.
      if (hierarchy && id >= 0) hierarchy->insert(plugin, placement.parent, id, true);
    }
  } else {
    const KUtils::Transform world =
        after(context_.worldTransform, params_.readTransform(plugin, NodeParam::kTransform));
    id = tree.addMappedNode(world, params_.readVector(plugin, NodeParam::kPivotOffset), -1, nullptr);
  }
  if (id >= 0) context_.pluginNodes[plugin] = id;
  if (services_.items && id >= 0) services_.items->itemMade(plugin, -1, id);
}

// Uses an index that lives for this call only, so nothing it resolves is reused. Callers that
// handle many plug-ins should pass their own.
NodePlacement findNodeParent(TransformTree& tree, bool hierarchyMode, const RendererPlugin* plugin,
                             LoadContext& context) {
  NodeParamIndex params;
  return findNodeParent(tree, hierarchyMode, plugin, context, params);
}

// Derives a plug-in's name and parent from `scene_name`, whose element 0 is the name and element 1
// the path. With a root named "r", the path "scene/a/b/c" gives the parent path "r/a/b"; the last
// part is dropped because it is the node itself. "scene/c" has no group between, so its parent
// path is just "r". In hierarchy mode, missing groups on the path are created as a side effect.
NodePlacement findNodeParent(TransformTree& tree, bool hierarchyMode, const RendererPlugin* plugin,
                             LoadContext& context, NodeParamIndex& params) {
  NodePlacement placement;
  const char* ownName = params.readString(plugin, NodeParam::kSceneName, 0);
  placement.name = KUtils::CharString(*ownName ? ownName : pluginName(plugin));
  const std::string_view path = params.readString(plugin, NodeParam::kSceneName, 1);
  placement.parent = context.rootNode;

  const std::string_view root = textOf(context.rootFullName);
  std::string parentPath(root);
  constexpr std::string_view kScene = "scene/";
  const size_t lastSlash = path.rfind('/');
  if (path.substr(0, kScene.size()) == kScene && lastSlash != std::string_view::npos && lastSlash > kScene.size()) {
    const std::string_view group = path.substr(kScene.size(), lastSlash - kScene.size());
    parentPath = root.empty() ? std::string(group) : std::string(root) + "/" + std::string(group);
  }
  // Without a hierarchy the parent stays the load's root node and no groups are made.
  if (!hierarchyMode) return placement;
  if (!parentPath.empty()) {
    bool exists = false;
    placement.parent =
        tree.findOrCreateGroupPath(KUtils::CharString(parentPath.c_str()), placement.name, &exists);
    // Tells `loadNode` that a node of this full name may be in the tree already, so that it
    // searches before adding one.
    if (exists) context.pathExists = true;
  } else if (tree.findByFullName(textOf(placement.name)) != -1) {
    context.pathExists = true;
  }
  return placement;
}

// Places one plug-in, either directly or as a copy made by an instancer expansion, where `base` is
// the copy's placement. The order matters: the geometry load gets the proxy settings from which
// the axis matrix is built, the world transform needs that matrix, and the instance must exist
// before the tree node, masks and animation that refer to it. An early return leaves neither
// instance nor tree node behind.
void NodeConversion::loadNode(RendererPlugin* plugin, const KUtils::CharString& name, MovableUID parent,
                              const KUtils::Transform& base, RendererPlugin* materialOverride,
                              const InstanceAttributes* attributes, int64_t visibilityList,
                              const KeyedPlacement* keyed) {
  if (!plugin) return;
  const bool expanding = (instancerFlags() & kInstancerExpanding) != 0;
  const bool node = isNode(plugin);
  const bool decal = isPluginType(plugin, "KeloDecal");
  const bool clipper = isPluginType(plugin, "KeloClipper");
  const bool bare = !node && !decal && !clipper;

  RendererPlugin* geometry = plugin;
  bool clipMeshIsNode = false;
  if (clipper) {
    geometry = params_.readPlugin(plugin, NodeParam::kClipMesh);
    clipMeshIsNode = isNode(geometry);
    // A clip mesh that is itself a node is not loaded as a mesh here, so the clipper goes on
    // without an instance and `loadClipper` still receives the plug-in.
    if (clipMeshIsNode) geometry = nullptr;
  } else if (!bare) {
    geometry = params_.readPlugin(plugin, NodeParam::kGeometry);
  }
  const bool hair = isPluginType(geometry, "GeomHair");
  const bool scatter = isScatterGenerated(geometry);
  const bool special = hair || scatter || decal || clipper;
  // Bare geometry only comes from instancer expansions; a bare instancer
  // or special geometry there places nothing.
  if (bare && (!expanding || special || isPluginType(geometry, "GeomInstancer"))) return;

  const double time = 0.0;
  BLASWrapper* blas = nullptr;
  ProxySettings proxy;
  bool animatedGeometry = false;
  // Hair, scatters and decals need no mesh and are handed to the object loaders further down. A
  // clipper loads one only when its clip mesh is plain geometry.
  if (!special || (clipper && geometry)) {
    if (!clipper) {
      context_.morphMode = getMorphMode(params_.readString(plugin, NodeParam::kUserAttributes), services_.packages);
    }
    KUtils::ErrorCode error;
    GeometryLoadResult result{&context_.geometries, false, &error};
    const int32_t hostConvention = context_.asset ? context_.asset->hostConvention : 1;
    // The node's place without the proxy's axis, which the load reads.
    const KUtils::Transform placed = after(context_.objectTransform, base);
    // A plug-in without a `transform` parameter takes its own placement from the proxy's axis and
    // scale, which are not known before the load.
    proxy.placedByAxis = !params_.param(plugin, NodeParam::kTransform);
    proxy.placement = proxy.placedByAxis ? placed : after(placed, params_.readTransform(plugin, NodeParam::kTransform));
    blas = loadGeomMeshFile(services_.geometry, geometry, context_.morphMode, time, services_.geometryAsset,
                            hostConvention, result, proxy);
    animatedGeometry = result.animated;
    // A clipper survives a failed load and continues without an instance. For the others the
    // plug-in is dropped, and error code -102 does so without a log line.
    if (!blas && !clipper) {
      if (error.getErrorCode(0) != -102) {
        logError("Node '%s' is missing its geometry or it cannot be loaded, skipping it! (%s)", pluginName(plugin),
                   errorMessages(error).c_str());
      }
      return;
    }
  }

  const bool visible = !node || params_.readInt(plugin, NodeParam::kVisible) != 0;
  // Must stay below the geometry load, which is handed `proxy`; built earlier, the matrix would
  // miss what the load puts there.
  const KUtils::Transform axis = makeUpAxisMatrix({proxy.flipAxis, proxy.scale});
  const KUtils::Transform own =
      params_.param(plugin, NodeParam::kTransform) ? params_.readTransform(plugin, NodeParam::kTransform) : axis;
  // Applied from right to left: the object's own transform, then the instancer's placement, then
  // the transform of the whole loaded object.
  const KUtils::Transform world = after(after(context_.objectTransform, base), own);

  int32_t materialId = services_.defaultMaterialId;
  // When materials are not imported, the default is kept even if an override was passed.
  if (context_.importMask & LoadContext::kMaterials) {
    const RendererPlugin* material =
        materialOverride ? materialOverride : params_.readPlugin(plugin, NodeParam::kMaterial);
    if (material && services_.materials) materialId = services_.materials->materialId(material);
  }

  KUtils::Vector pivot{};
  if (node && params_.param(plugin, NodeParam::kPivotOffset)) {
    // Only the linear part is applied, so the pivot is turned and scaled with the proxy's axis but
    // not moved.
    pivot = axis.m * params_.readVector(plugin, NodeParam::kPivotOffset);
    hasPivots_ = true;
  }

  TransformTree& tree = services_.tree;
  NodeHierarchyMap* hierarchy = services_.hierarchyMode ? context_.hierarchyMap : nullptr;
  MovableUID treeId = hierarchy ? hierarchy->findId(plugin) : -1;

  // The copy starts from the instancer's attributes, and the plug-in's own are then loaded on top
  // of them. The caller's record is left untouched.
  InstanceAttributes record = attributes ? *attributes : InstanceAttributes{};
  loadUserAttributes(record, plugin, geometry, clipper, services_.attributes, params_);
  int32_t instance = -1;
  if (blas) {
    // A negative list handle means none. It is replaced before the cast, which would otherwise
    // turn -1 into a huge unsigned handle.
    instance = services_.instances.addInstance(blas, world, packMaterialId(materialId), record,
                                               visibilityList < 0 ? kNoFaceVisibilityList
                                                                  : static_cast<uint64_t>(visibilityList));
  }
  ++nodes_;
  if (instance >= 0 && animatedGeometry && services_.animatedGeometry) {
    services_.animatedGeometry->recordAnimatedGeometry(instance, geometry);
  }

  if (expanding) {
    // Every placed copy gets a node of its own under the instancer's.
    if (services_.hierarchyMode) {
      treeId = tree.addNode(world, pivot, name, copyPluginName(plugin), parent, context_.upDirectionFlag,
                            instance, Graph::kFlagExternal);
    }
  } else if (services_.hierarchyMode) {
    // The map does not know a plug-in whose tree node came from elsewhere, such as a path created
    // for a child. The full name, parent path plus "/" plus name, finds that node so that it is
    // updated instead of duplicated.
    if (treeId < 0 && context_.pathExists) {
      const KUtils::CharString parentName = parent >= 0 ? tree.getFullName(parent) : KUtils::CharString();
      const std::string full =
          parent >= 0 ? std::string(textOf(parentName)) + "/" + textOf(name) : std::string(textOf(name));
      treeId = tree.findByFullName(full.c_str());
    }
    if (treeId >= 0) {
      tree.setPivot(treeId, pivot);
      tree.setTransform(treeId, world);
    } else {
      treeId = tree.addNode(world, pivot, name, pluginNameText(plugin, name), parent,
                            context_.upDirectionFlag, instance, Graph::kFlagExternal);
      if (hierarchy && treeId >= 0) hierarchy->insert(plugin, parent, treeId, false);
    }
  } else {
    treeId = tree.addMappedNode(world, pivot, instance, nullptr);
  }
  // Copies are left out because they share one plug-in, and each would overwrite the entry of the
  // one before.
  if (treeId >= 0 && !expanding) {
    context_.pluginNodes[plugin] = treeId;
    tree.setAxisConversion(treeId, {proxy.flipAxis, proxy.scale});
  }

  // Comes after the tree node is made, since the loaders attach their objects by `treeId`.
  if (services_.objects) {
    if (hair) services_.objects->loadFur(plugin, geometry, treeId, world, materialId, context_);
    if (scatter) services_.objects->loadScatterGenerator(geometry, treeId, context_);
    if (decal) services_.objects->loadDecal(plugin, treeId, materialId, record, context_);
    if (clipper) services_.objects->loadClipper(plugin, treeId, materialId, instance, record, context_);
  }
  // Reached by nodes whose animated `visible` starts at 0 and by hidden ones kept for a scatter.
  // The instance stays in the scene, so the visibility sequence can show it again by its mask.
  if (!visible && !expanding && instance >= 0) services_.instances.clearMaskBits(instance, NodeInstances::kAllRays);
  // A node off for primary rays is seen in reflections, refractions and
  // bounces, and casts its shadows.
  if (node && instance >= 0 && hiddenFromCamera(plugin)) {
    services_.instances.clearMaskBits(instance, NodeInstances::kCameraRays);
  }
  // A live session's host sends its own times' values.
  const bool live = context_.liveLinkHost || (context_.asset && context_.asset->liveLinkHost);
  // Bare geometry moves only as the instancer placing it does.
  if ((!bare || keyed) && !live && (instance >= 0 || (treeId >= 0 && tree.getObject(treeId)))) {
    // The keyed placement's element sits between what places it and the
    // object's own transform.
    const KeyedPlacement around =
        keyed ? KeyedPlacement{keyed->holder, keyed->name, keyed->element, after(context_.objectTransform, keyed->before),
                               after(keyed->after, own), keyed->outer}
              : KeyedPlacement{};
    // The fixed parts around the animated transform are passed separately, so that each key can be
    // combined with them: the object transform and `base` outside it, the axis inside.
    animateNode(plugin, treeId, instance, after(context_.objectTransform, base), axis, node, expanding,
                keyed ? &around : nullptr);
  }
  if (services_.items) services_.items->itemMade(plugin, instance, treeId);

  // An entry is added even when there is no mesh or no tree node, so `blas` may be null and
  // `treeId` may be -1.
  context_.placedInstances.push_back({blas, world, treeId});
}

// Builds the text once per plug-in and returns the same string for each further copy. The key is
// the plug-in's address, so a later change of name is not picked up.
KUtils::CharString NodeConversion::copyPluginName(const RendererPlugin* plugin) {
  const auto [named, made] = copyPluginNames_.try_emplace(plugin);
  if (made) named->second = KUtils::CharString(pluginName(plugin));
  return named->second;
}

// A plug-in without the parameter counts as seen by the camera; only a value of 0 that is present
// hides it.
bool NodeConversion::hiddenFromCamera(RendererPlugin* plugin) {
  return params_.param(plugin, NodeParam::kPrimaryVisibility) &&
         params_.readInt(plugin, NodeParam::kPrimaryVisibility) == 0;
}

// Registers the sequences that drive a placed object: its transform first, then its visibility.
// With `keyed`, the instancer's parameter moves the object instead of the plug-in's own
// `transform`.
void NodeConversion::animateNode(RendererPlugin* plugin, MovableUID treeId, int32_t instance,
                                 const KUtils::Transform& reference, const KUtils::Transform& axis, bool node,
                                 bool expanding, const KeyedPlacement* keyed) {
  AnimSequenceRegistry* sequences = services_.sequences;
  if (!sequences || !context_.animation.animated) return;
  TransformTree& tree = services_.tree;
  // An object's sequences go with the object; an instance's stay with the
  // scene's registry until the scene is cleared.
  MovableObject* object = treeId >= 0 ? tree.getObject(treeId) : nullptr;
  const auto bind = [&](AnimSequenceBase* sequence) {
    // Without a movable object nothing is added here, and the sequence stays with the registry
    // alone.
    if (object) sequences->add(object->animationSequences(), sequence);
  };
  AnimParamRegistry& params = context_.animatedParams;
  AnimParamRecord* const moved =
      keyed ? params.registerParam(keyed->holder, keyed->name, *sequences, context_.animation, kAnimTransform,
                                   &keyed->before, &keyed->after, -1, 0)
            : params.registerParam(plugin, "transform", *sequences, context_.animation, kAnimTransform, &reference,
                                   &axis, -1, 0);
  if (moved && keyed) {
    // Selects which element of the holder's parameter moves this copy, as many copies can share
    // one parameter.
    moved->state = keyed->element;
    params.setOuterLevels(*moved, keyed->outer);
  }
  if (AnimParamRecord* record = moved; record && record->sequence) {
    // Both targets are passed because either may be missing: an object without a mesh has no
    // instance, and a copy outside hierarchy mode has no tree node.
    record->sequence->setDestination(new AnimDstBLASInstanceTransform(treeId, instance));
    ++animatedNodes_;
    bind(record->sequence);
    if (treeId >= 0 && !tree.idKeyed()) tree.markOwnAnimation(treeId);
  }
  // The mask belongs to the instance, so there is nothing to switch without one. Decals, clippers
  // and expanded copies do not follow `visible` here.
  if (!node || instance < 0 || expanding) return;
  if (AnimParamRecord* record =
          params.registerParam(plugin, "visible", *sequences, context_.animation, kAnimInt, nullptr, nullptr, -1, 0);
      record && record->sequence) {
    // Shown again, a node off for primary rays stays off for them.
    const auto shownRays = static_cast<uint8_t>(hiddenFromCamera(plugin) ? NodeInstances::kAllRays & ~NodeInstances::kCameraRays
                                                                          : NodeInstances::kAllRays);
    // The rays restored when the node is shown are 63, or 63 & ~1 = 62 for a node hidden from the
    // camera.
    record->sequence->setDestination(new AnimDstBLASInstanceVisible(instance, shownRays));
    bind(record->sequence);
  }
}

}  // namespace kldx
