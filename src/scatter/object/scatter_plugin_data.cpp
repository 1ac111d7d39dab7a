// The parts of a scatter object its scene file's scatter plug-in gives
// beside the bound properties: lists, curves, overrides and the fixed
// look-at target; then the links to the scene objects it references.
#include <cstring>

#include "graph/kldx_graph.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/params/property_copy.h"
#include "kldx/params/param_list_utils.h"
#include "scatter/object/scatter_object.h"

namespace kldx {

namespace {

// A list getter may hand out a view of the plug-in's own storage, which goes
// with the scene's plug-ins after the load: the object keeps a copy.
template <typename T>
KUtils::SharedArray<T> ownCopy(const KUtils::SharedArray<T>& list) {
  // A fresh allocation filled element by element gives the copy its own storage; assigning the
  // list would only share the block it already points to.
  KUtils::SharedArray<T> copy;
  copy.allocate(list.count());
  for (int32_t i = 0; i < copy.count(); ++i) copy[i] = list[i];
  return copy;
}

KUtils::SharedArray<KUtils::TraceTransform> readTransforms(const RendererPlugin* plugin, const char* name) {
  KUtils::SharedArray<KUtils::TraceTransform> out;
  readTransformListParam(out, paramNamed(plugin, name), 0.0);
  return ownCopy(out);
}

KUtils::SharedArray<int> readInts(const RendererPlugin* plugin, const char* name) {
  return ownCopy(readIntList(paramNamed(plugin, name), 0.0));
}
KUtils::SharedArray<float> readFloats(const RendererPlugin* plugin, const char* name) {
  return ownCopy(readFloatList(paramNamed(plugin, name), 0.0));
}
KUtils::SharedArray<KUtils::Vector> readVectors(const RendererPlugin* plugin, const char* name) {
  return ownCopy(readVectorList(paramNamed(plugin, name), 0.0));
}

// Element i of a list, or `fallback` past its end.
template <typename T>
T elementOr(const KUtils::SharedArray<T>& list, int32_t i, T fallback) {
  // Covers plug-in lists shorter than the entries they describe: with two elements, index 2 gives
  // the fallback, and so does a negative index.
  return i >= 0 && i < list.count() ? list[i] : fallback;
}

// Used where entries are gathered in a vector first, because how many remain is known only after
// linking while the shared array is allocated at its final size.
template <typename T>
KUtils::SharedArray<T> toSharedArray(const std::vector<T>& values) {
  KUtils::SharedArray<T> out;
  out.allocate(static_cast<int32_t>(values.size()));
  for (int32_t i = 0; i < out.count(); ++i) out[i] = values[static_cast<size_t>(i)];
  return out;
}

// A UVW generator's placement fields; the ones it does not declare keep
// their neutral values.
ScatterUVWPlacement readUVWPlacement(const RendererPlugin* uvwgen) {
  // Starts as identity transforms, coverage 1 and no wrap or crop, so placeUVW leaves coordinates
  // unchanged for fields that stay unset.
  ScatterUVWPlacement placement;
  const auto transform = [&](const char* name, KUtils::Transform& out) {
    // The index is negative for an undeclared parameter; `out` is then left alone and keeps its
    // identity.
    const int32_t index = findParamIndex(uvwgen, name);
    if (index >= 0) out = readTransformParam(uvwgen, index, nullptr, 0, 0.0);
  };
  transform("uvw_transform", placement.uvwTransform);
  transform("tex_transform", placement.texTransform);
  const int32_t coverage = findParamIndex(uvwgen, "coverage");
  // placeUVW divides by this per component, so the default of 1 is what makes an undeclared
  // coverage neutral.
  if (coverage >= 0) placement.coverage = readVectorParam(uvwgen, coverage, 0, 0.0);
  static constexpr const char* kWrap[] = {"wrap_u", "wrap_v", "wrap_w"};
  static constexpr const char* kCrop[] = {"crop_u", "crop_v", "crop_w"};
  for (size_t i = 0; i < 3; ++i) {
    // Only 1 wraps (a mirror tile of 2 is not read) and only 1 crops.
    placement.wrap[i] = readIntNamed(uvwgen, kWrap[i]) == 1;
    placement.crop[i] = readIntNamed(uvwgen, kCrop[i]) == 1;
  }
  return placement;
}

// The map a texture parameter names: its bitmap's file when the texture is
// a bitmap texture.
ScatterMapSource readMapSource(const RendererPlugin* plugin, const char* name) {
  ScatterMapSource source;
  const RendererPlugin* texture = readPluginParam(plugin, name, 0, nullptr, nullptr);
  // The default source has an empty texture name, so present() is false and the caller makes no
  // graph for it.
  if (!texture) return source;
  // present() tests this name, so a texture without a name of its own takes the parameter's name;
  // otherwise it would count as no map.
  source.textureName = *pluginName(texture) ? pluginName(texture) : name;
  source.bitmap = isPluginType(texture, "TexBitmap");
  // Other textures carry only their name, since the fields below serve the CPU reading of a bitmap
  // file.
  if (!source.bitmap) return source;
  // 0 no tiling, 2 in u only, 3 in v only; 1 and 4 in both.
  const int32_t tile = readIntNamed(texture, "tile");
  // A tile of 2 gives u true and v false: pixelIndex then wraps u into the unit interval and holds
  // v to the edge pixels.
  source.tileU = tile == 1 || tile == 2 || tile == 4;
  source.tileV = tile == 1 || tile == 3 || tile == 4;
  if (const RendererPlugin* uvwgen = readPluginParam(texture, "uvwgen", 0, nullptr, nullptr)) {
    source.placement = readUVWPlacement(uvwgen);
  }
  source.placement.regionType = readIntNamed(texture, "placement_type");
  // Other types keep the default region, which placeUVW ignores. With u 0.25 and w 0.5, crop sends
  // coordinate 1 to 0.25 + 1 x 0.5 = 0.75, and place sends 0.75 back to (0.75 - 0.25) / 0.5 = 1.
  if (source.placement.regionType == 1 || source.placement.regionType == 2) {
    source.placement.region = {readFloatNamed(texture, "u"), readFloatNamed(texture, "v"), readFloatNamed(texture, "w"),
                               readFloatNamed(texture, "h")};
  }
  const int32_t noUvw = findParamIndex(texture, "nouvw_color");
  if (noUvw >= 0) {
    const KUtils::AColor c = readAColorParam(texture, noUvw, 0, 0.0);
    source.noUvwColor = {c.color.r, c.color.g, c.color.b, c.alpha};
  }
  const RendererPlugin* bitmap = readPluginParam(texture, "bitmap", 0, nullptr, nullptr);
  const KUtils::CharString file = bitmap ? readStringParamByName(bitmap, "file", 0, 0.0) : KUtils::CharString();
  if (file.length() > 0) source.bitmapFile = file.ptr();
  return source;
}

}  // namespace

// Must run before linkSceneObjects, which reads the area vertex counts set here and shortens the
// factor, frequency and parent lists in place. Those lists are in the file's order until then, so
// linking again needs a fresh load first.
void ScatterObject::loadPluginLists(RendererPlugin* plugin, const PropertyCopyContext& context) {
  if (includeChildrenOfModels) includeChildrenOfModels->setValue(Variant(true));
  ScatterFileData& d = data_;
  d.targetFactors = readFloats(plugin, "target_factors");
  d.modelFrequencies = readFloats(plugin, "model_frequencies");
  d.modelParents = readInts(plugin, "model_parents");
  d.altitudeFalloffCurve.points = readVectors(plugin, "surface_altitude_limit_falloff_curve");
  d.altitudeFalloffCurve.interpolation = readIntNamed(plugin, "surface_altitude_limit_falloff_curve_interp");
  d.splineVertices = readVectors(plugin, "spline_vertices");
  d.splineVertexCounts = readInts(plugin, "spline_vertex_counts");
  d.splineTransforms = readTransforms(plugin, "spline_transforms");
  d.areaVertices = readVectors(plugin, "area_modifiers_vertices");
  d.areaVertexCounts = readInts(plugin, "area_modifiers_vertex_counts");
  d.lookAtFalloffCurve.points = readVectors(plugin, "look_at_falloff_curve");
  d.lookAtFalloffCurve.interpolation = readIntNamed(plugin, "look_at_falloff_curve_interp");
  d.flipAxis = readIntNamed(plugin, "flip_axis");
  d.overrideIdPacks = readInts(plugin, "instance_override_id_packs");
  d.overrideTransforms = readTransforms(plugin, "instance_override_transforms");
  static constexpr const char* kMapParams[kScatterMapSlots] = {
      "surface_random_density_map", "transforms_translation_map", "transforms_rotation_map", "transforms_scale_map"};
  for (size_t k = 0; k < textures_.size(); ++k) {
    // reset() drops the raster but not the source. Without it, bakeTextureData would keep texels
    // baked from the previous map.
    textures_[k].reset();
    ScatterMapSource& source = textures_[k].source;
    source = readMapSource(plugin, kMapParams[k]);
    // Set after the assignment above, which replaces the whole source and leaves its graph null.
    if (source.present()) source.graph = scatterScene_.createMapGraph(plugin, kMapParams[k]);
  }

  // A fixed look-at target: a plug-in that is no scene object but has a
  // place. Scene objects (nodes and lights) are linked instead.
  if (lookAtUseExternal) lookAtUseExternal->setValue(Variant(int32_t{0}));
  RendererPlugin* target = readPluginParam(plugin, "look_at_target", 0, nullptr, nullptr);
  const char* type = target ? KUtils::getPluginTypeName(target) : nullptr;
  // The prefix test takes every type name beginning with "Light". "SunLight" does not begin that
  // way and goes on to its own branch below, while "MayaLightDirect" has to be named.
  if (!type || std::strcmp(type, "Node") == 0 || std::strncmp(type, "Light", 5) == 0 ||
      std::strcmp(type, "MayaLightDirect") == 0) {
    // The use property keeps the 0 written above, so an external target from an earlier load does
    // not stay in force.
    return;
  }
  // Counts the external transforms in use: 1 for the target's own, 2 when a second one is read
  // too, 0 when the plug-in has no place.
  int32_t use = 1;
  if (std::strcmp(type, "SunLight") == 0) {
    loadPropertyFromPluginParam(context, lookAtExternalP1, target, "transform", nullptr);
    loadPropertyFromPluginParam(context, lookAtExternalP2, target, "target_transform", nullptr);
    use = 2;
  } else if (std::strcmp(type, "RenderView") == 0 || declaredParamDef(target, "transform")) {
    loadPropertyFromPluginParam(context, lookAtExternalP1, target, "transform", nullptr);
  } else {
    use = 0;
  }
  if (lookAtUseExternal) lookAtUseExternal->setValue(Variant(use));
}

// Links in the order of the references and drops the list entries of objects not linked, so that
// entry n of each kept list belongs to the n-th object linked.
void ScatterObject::linkSceneObjects(bool sceneYUp, RendererPlugin* plugin, const ScatterSceneReferences& references) {
  Graph& graph = scene().graph();
  const auto link = [&](MovableUID source, const char* slot) {
    return graph.connect({Graph::kMovable, source, nullptr}, {Graph::kMovable, id(), slot}, Graph::kFlagExternal);
  };
  ScatterFileData& d = data_;

  std::vector<float> factors;
  for (size_t j = 0; j < references.targets.size(); ++j) {
    if (references.targets[j] == -1) continue;
    // The link comes first in the condition so that a target past the end of the factor list is
    // still connected. With targets {7, -1, 9} and factors {0.5, 0.6, 0.7}, the factors kept are
    // {0.5, 0.7}.
    if (link(references.targets[j], "targets") && static_cast<int32_t>(j) < d.targetFactors.count()) {
      factors.push_back(d.targetFactors[static_cast<int32_t>(j)]);
    }
  }
  d.targetFactors = toSharedArray(factors);

  // Parents name entries of the file's model list; they are renumbered
  // over the models linked, and a parent not linked (or one closing a
  // cycle through itself) becomes none.
  const auto models = static_cast<int32_t>(references.models.size());
  // Maps an index in the file's model list to its index among the linked models, -1 where the
  // model was not linked.
  std::vector<int32_t> remap(references.models.size(), -1);
  std::vector<float> frequencies;
  std::vector<int32_t> parents;
  int32_t linked = 0;
  for (int32_t j = 0; j < models; ++j) {
    if (references.models[static_cast<size_t>(j)] == -1) continue;
    if (!link(references.models[static_cast<size_t>(j)], "models")) continue;
    if (j < d.modelFrequencies.count()) frequencies.push_back(d.modelFrequencies[j]);
    // Still the file's numbering: a parent may stand later in the list than its child, so
    // renumbering waits until remap is complete. With models {5, -1, 8} and parents {2, 0, -1},
    // this collects {2, -1} and the next loop makes it {1, -1}.
    if (j < d.modelParents.count()) parents.push_back(d.modelParents[j]);
    remap[static_cast<size_t>(j)] = linked++;
  }
  for (size_t k = 0; k < parents.size(); ++k) {
    const int32_t p = parents[k];
    parents[k] = p >= 0 && p < models ? remap[static_cast<size_t>(p)] : -1;
  }
  // Following the parents from any model must end: a model on a cycle
  // has none.
  for (size_t k = 0; k < parents.size(); ++k) {
    // A chain without a cycle visits each entry at most once, so more steps than entries proves a
    // cycle. A cut is seen by the models after it: {1, 0} becomes {-1, 0}, the first cut having
    // opened the loop for the second.
    size_t steps = 0;
    // The parent list may be shorter than the linked models, so a valid parent can lie past its
    // end; the chain stops there.
    for (int32_t at = parents[k]; at >= 0 && static_cast<size_t>(at) < parents.size(); at = parents[static_cast<size_t>(at)]) {
      if (++steps > parents.size()) {
        parents[k] = -1;
        break;
      }
    }
  }
  d.modelFrequencies = toSharedArray(frequencies);
  d.modelParents = toSharedArray(parents);

  // These lists share one index over all areas: the file's polygons come first, then the
  // referenced areas in order.
  const KUtils::SharedArray<int> operations = readInts(plugin, "area_modifiers_operation");
  const KUtils::SharedArray<float> nears = readFloats(plugin, "area_modifiers_falloff_near");
  const KUtils::SharedArray<float> fars = readFloats(plugin, "area_modifiers_falloff_far");
  const KUtils::SharedArray<float> scales = readFloats(plugin, "area_modifiers_scale");
  const KUtils::SharedArray<float> densities = readFloats(plugin, "area_modifiers_density");
  const KUtils::SharedArray<int> axes = readInts(plugin, "area_modifiers_axis");
  const auto entry = [&](int32_t i, int32_t shape) {
    ScatterAreaModifier m;
    m.operation = elementOr(operations, i, 0);
    // Without an entry, the projection axis is the scene's up axis: y (1) in a y-up scene, z (2)
    // otherwise.
    m.axis = elementOr(axes, i, sceneYUp ? 1 : 2);
    m.nearFalloff = elementOr(nears, i, 0.0f);
    m.farFalloff = elementOr(fars, i, 0.0f);
    m.scale = elementOr(scales, i, 1.0f);
    m.density = elementOr(densities, i, 1.0f);
    m.shape = shape;
    return m;
  };
  // The tables are appended to below, so they are emptied first to keep a second run from doubling
  // them.
  d.areaSettings.clear();
  d.splineAreaSettings.clear();
  d.includeSettings.clear();
  d.excludeSettings.clear();
  const int32_t polygons = d.areaVertexCounts.count();
  for (int32_t i = 0; i < polygons; ++i) d.areaSettings.push_back(entry(i, 2));
  std::vector<KUtils::Vector> shapeVertices;
  std::vector<int> shapeCounts;
  for (size_t k = 0; k < references.areas.size(); ++k) {
    // Computed from k rather than counted, so a skipped area does not shift the settings of later
    // ones: after 2 polygons, the area at k = 2 reads entry 4 whether or not the earlier two were
    // used.
    const int32_t i = polygons + static_cast<int32_t>(k);
    const MovableUID area = references.areas[k];
    if (area == -1) {
      RendererPlugin* shape = k < references.areaPlugins.size() ? references.areaPlugins[k] : nullptr;
      if (!isPluginType(shape, "GeomScatterSpline")) continue;
      const KUtils::SharedArray<KUtils::Vector> vertices = readVectors(shape, "vertices");
      // Skipped before anything is appended, which keeps one count and one settings entry for each
      // outline whose vertices are stored.
      if (vertices.count() < 2) continue;
      for (int32_t v = 0; v < vertices.count(); ++v) shapeVertices.push_back(vertices[v]);
      shapeCounts.push_back(vertices.count());
      d.splineAreaSettings.push_back(entry(i, readIntNamed(shape, "triangulate")));
      continue;
    }
    ScatterAreaModifier m = entry(i, 2);
    const bool include = m.operation == 0;
    // An area that does not connect gets no settings, so each table stays in step with the links
    // of its slot.
    if (!link(area, include ? "area_inc" : "area_exc")) continue;
    // Any operation other than 0 excludes, so a value such as 5 is stored as 1.
    m.operation = include ? 0 : 1;
    (include ? d.includeSettings : d.excludeSettings).push_back(m);
  }
  d.splineAreaVertices = toSharedArray(shapeVertices);
  // The counts cut the joined vertex list into outlines: {3, 4} means vertices 0 to 2, then 3 to
  // 6.
  d.splineAreaVertexCounts = toSharedArray(shapeCounts);

  if (references.lookAt != -1) link(references.lookAt, "look_at");
}

}  // namespace kldx
