/*
 * Turns a geometry plug-in into acceleration structures and reads the settings this needs.
 * loadGeomMeshFile takes displacement from the outermost plug-in, strips the wrappers, then sends
 * static meshes and hair to getOrCreateGeometryBLAS and mesh files to the mesh-file loader. For a
 * mesh file it first collects animation and reader settings, picks the frame number for the file
 * name and resolves the paths; afterwards it hands displacement or subdivision to the structures
 * the loader added. The frame functions raise their animated flag but never clear it, so its
 * starting value is up to the caller.
 */
#include "geometry_entry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/render_log.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kutils/files/mesh_file_frame.h"
#include "kutils/files/path_text.h"
#include "meshfiles/mesh_sets_data.h"

namespace kldx {

// Rounds to thousandths first and to a whole number second, so a time a hair below a half still
// goes up: 12.4996 becomes 12500 thousandths and then 13, where a single rounding would give 12.
double geometryTime(double time) {
  const double milliseconds = std::floor(time * 1000.0 + 0.5);
  return std::floor(milliseconds / 1000.0 + 0.5);
}

// Gives the whole frame number to put into the file name. Override mode 1 plays the given start
// and length, and a length below 2 means frame 0 with no animation; mode 2 takes the explicit
// frame, so 7.9 gives 7.
int32_t meshFileFrame(const MeshFileAnimSettings& a, bool& animated) {
  if (a.overrideMode == 1) {
    if (a.length < 2) return 0;
    animated = true;
    return toIntSaturated(
        std::floor(KUtils::computeMeshFileFrame(a.time, a.type, a.start, a.length, a.offset, a.speed)));
  }
  if (a.overrideMode == 2) {
    animated = true;
    return toIntSaturated(std::floor(a.frame));
  }
  // Without an override the range is left practically open, from 0 to INT_MAX. The animated flag
  // is not touched here; loadGeomMeshFile raises it when the number changes the file name.
  return toIntSaturated(std::floor(KUtils::computeMeshFileFrame(a.time, a.type, 0, INT_MAX, a.offset, a.speed)));
}

namespace {

// The plug-in's custom reorder lists as a sets data naming, per set, the
// map channel a UV or colour set takes or the material id of a shader set;
// no handle when the lists name nothing. `key` receives the entries as
// text.
KUtils::CountedHandle<KUtils::MeshSetsData> readReferenceSets(const RendererPlugin* plugin, double time,
                                                             std::string& key) {
  StringTable names;
  readStringListParam(names, paramNamed(plugin, "custom_reorder_mesh_set_names"), time);
  KUtils::KeloPluginParameter* types = paramNamed(plugin, "custom_reorder_mesh_set_types");
  KUtils::KeloPluginParameter* indices = paramNamed(plugin, "custom_reorder_mesh_set_indices");
  // The three lists are read in parallel, so the shortest sets the count: 4 names, 4 types and 3
  // indices give 3 entries. A missing parameter counts as 0, which also keeps the loop from using
  // its null pointer.
  const int count = std::min({names.count(), types ? types->getCount(time) : 0, indices ? indices->getCount(time) : 0});
  auto sets = std::make_unique<KUtils::DefaultMeshSetsData>();
  bool named = false;
  for (int n = 0; n < count; ++n) {
    const char* name = names[n].ptr();
    const int32_t type = types->getInt(n, time), index = indices->getInt(n, time);
    // Types beyond the three kinds of set, and negative channels or ids,
    // name nothing.
    if (!name || !*name || type < KUtils::kUvSets || type > KUtils::kObjectNames || index < 0) continue;
    sets->setSetIndex(type, name, index);
    // One line for each accepted entry, in list order, holding type, index and name, for example
    // "<type> 3 uvA" for index 3. Skipped entries leave no trace, so lists that differ only in
    // those give the same key.
    key += std::to_string(type) + ' ' + std::to_string(index) + ' ' + name + '\n';
    named = true;
  }
  using Handle = KUtils::CountedHandle<KUtils::MeshSetsData>;
  // The handle takes over the released object. When nothing was named, the unique_ptr deletes the
  // empty data instead.
  return named ? Handle(sets.release()) : Handle();
}

}  // namespace

// Every parameter is read at the same `time`, so the settings describe one moment of the plug-in.
// Text parameters that come back null become empty strings, because a std::string cannot be
// assigned a null pointer.
KUtils::MeshFileReaderSettings readMeshFileReaderSettings(const RendererPlugin* plugin, double time) {
  const auto i = [&](const char* name) { return readIntNamed(plugin, name, time); };
  const auto f = [&](const char* name) { return readFloatNamed(plugin, name, time); };
  KUtils::MeshFileReaderSettings s;
  s.normalsMode = i("compute_normals");
  s.smoothAngle = f("smooth_angle");
  s.boundsFlags = i("compute_bbox") != 0 ? 1 : 0;
  s.previewFaces = i("num_preview_faces");
  s.faceSetMode = i("use_face_sets");
  s.useFullNames = i("use_full_names");
  s.firstMapChannel = i("first_map_channel");
  s.hairWidthMultiplier = f("hair_width_multiplier");
  s.particleWidthMultiplier = f("particle_width_multiplier");
  const char* velocityName = readStringParam(plugin, findParamIndex(plugin, "velocity_color_set"), 0, time);
  s.velocityName = velocityName ? velocityName : "";
  const char* objectPath = readStringParam(plugin, findParamIndex(plugin, "object_path"), 0, time);
  s.objectPath = objectPath ? objectPath : "";
  s.useAlembicTransform = i("use_alembic_transform");
  s.pixelScale = f("pixel_scale");
  StringTable layers;
  readStringListParam(layers, paramNamed(plugin, "alembic_layers"), time);
  for (const KUtils::CharString& layer : layers)
    if (layer.ptr() && *layer.ptr()) s.layers.emplace_back(layer.ptr());
  const char* kinds[] = {"", "hair_", "particle_"};
  // The three lists share one set of parameter names apart from the prefix: k = 1 reads
  // "hair_visibility_lists_type", "hair_visibility_list_names" and "hair_visibility_list_ids". The
  // prefix table must have an entry for every element of visibilityLists.
  for (size_t k = 0; k < s.visibilityLists.size(); ++k) {
    KUtils::VoxelVisibilityList& list = s.visibilityLists[k];
    const std::string prefix = kinds[k];
    // Only type 1 makes this a list of what to include; other values leave the flag false. Names
    // and ids are then gathered separately and need not match in number.
    list.include = i((prefix + "visibility_lists_type").c_str()) == 1;
    StringTable names;
    readStringListParam(names, paramNamed(plugin, (prefix + "visibility_list_names").c_str()), time);
    for (const KUtils::CharString& name : names)
      if (name.ptr() && *name.ptr()) list.names.emplace_back(name.ptr());
    KUtils::KeloPluginParameter* ids = paramNamed(plugin, (prefix + "visibility_list_ids").c_str());
    const int count = ids ? ids->getCount(time) : 0;
    for (int n = 0; n < count; ++n) list.ids.push_back(ids->getInt(n, time));
  }
  KUtils::AlembicReaderParams& b = s.block;
  // Fills two fields at once: the handle in the block and, through the reference argument, the
  // matching text key in the reader settings.
  b.referenceSets = readReferenceSets(plugin, time, s.referenceSetsKey);
  b.sortVoxels = i("sort_voxels");
  b.flagWord = i("flip_normals") != 0 ? 2 : 0;
  b.subdivideMeshes = i("subdiv_all_meshes");
  // The five ints in the order of a mesh file's subdivision settings:
  // scheme, level, map-border mode, kept geometry borders, smoothed maps.
  b.subdivision = {i("subdiv_type"), i("subdiv_level"), i("subdiv_preserve_map_borders"),
                   i("subdiv_preserve_geom_borders")};
  b.subdivisionLast = i("subdiv_uvs");
  b.instancing = i("instancing");
  b.velocityMultiplier = f("velocity_multiplier");
  b.alembicMode = i("alembic_mode");
  b.velocitySource = i("use_velocity");
  // Bit 3 is kept as the default mask has it.
  b.loadMask = (i("load_mesh") ? 1 : 0) | (i("load_hair") ? 2 : 0) | (i("load_particles") ? 4 : 0) | 8 |
               (i("reorder_channels_by_name_indices") ? 0x20 : 0);
  b.useAlembicVisibility = i("use_alembic_visibility");
  b.particleUseNormals = i("particle_use_normals");
  return s;
}

namespace {

// The most a frame setting may be either side of zero: frame numbers are
// ints, and a frame made of a speed times a start frame stays a float.
constexpr float kFrameSettingLimit = 2147483648.0f;

// A setting counted in frames (or frames a frame): finite and within the
// range of frame numbers, else its default with a warning naming it.
float frameSetting(const RendererPlugin* plugin, const char* name, double t, float fallback) {
  const float value = readFloatNamed(plugin, name, t);
  // The finite test rejects NaN and infinities, and the limit itself is still accepted. Checking
  // here matters because these values go into the frame computations that end as ints.
  if (std::isfinite(value) && std::fabs(value) <= kFrameSettingLimit) return value;
  logWarning("Mesh file '%s': %s %g is out of range; %g is used", pluginName(plugin), name, static_cast<double>(value),
             static_cast<double>(fallback));
  return fallback;
}

}  // namespace

// Leaves morphMode alone and sets the time to the one the parameters were read at;
// loadGeomMeshFile fills in the first and may replace the second.
MeshFileAnimSettings readMeshFileAnimSettings(const RendererPlugin* plugin, double t) {
  MeshFileAnimSettings animation;
  animation.speed = frameSetting(plugin, "anim_speed", t, 1.0f);
  animation.type = readIntNamed(plugin, "anim_type", t);
  animation.offset = frameSetting(plugin, "anim_offset", t, 0.0f);
  animation.overrideMode = readIntNamed(plugin, "anim_override", t);
  animation.frame = frameSetting(plugin, "anim_frame", t, 0.0f);
  animation.start = readIntNamed(plugin, "anim_start", t);
  animation.length = readIntNamed(plugin, "anim_length", t);
  animation.useAlembicOffset = readIntNamed(plugin, "use_alembic_offset", t) != 0;
  animation.time = t;
  return animation;
}

// Gives the frame inside a file that holds `count` of them, without rounding it down, unlike the
// number used in a file name. A file with one frame or none gives 0 and is not marked animated. In
// override mode 2, a frame of 10.5 with an offset of 2 gives 12.5.
float meshFileFrameOf(const MeshFileAnimSettings& animation, int32_t count, float alembicOffset, bool& animated) {
  if (count <= 1) return 0.0f;
  animated = true;
  if (animation.overrideMode == 2) return animation.frame + (animation.useAlembicOffset ? alembicOffset : 0.0f);
  return static_cast<float>(
      KUtils::computeMeshFileFrame(animation.time, animation.type, 0, count, animation.offset, animation.speed));
}

BLASWrapper* loadGeomMeshFile(const GeometryEntryServices& services, const RendererPlugin* plugin, int32_t& morphMode,
                              double time, GeometryAsset& asset, int32_t hostConvention, GeometryLoadResult& result,
                              ProxySettings& proxy, const double* meshFrame) {
  // The caller's mode is used up even when the function returns early, so it cannot be applied
  // again to the next geometry.
  const int32_t mode = std::exchange(morphMode, 0);
  if (!plugin) return nullptr;
  DisplacementSettings displacement;
  bool subdivisionRequested = false;
  // Has to come before the unwrapping loop: the displacement and smoothing settings sit on the
  // wrapper, which `plugin` no longer points to afterwards.
  loadDisplacedMesh(plugin, services.displacement, subdivisionRequested, displacement);
  const double t = geometryTime(time);

  const RendererPlugin* wrapper = nullptr;
  // Wrappers cannot nest deeper than this; the bound stops a wrapper that
  // wraps itself.
  for (int depth = 0; isMeshWrapperPlugin(plugin); ++depth) {
    // Keeps the wrapper directly around the geometry; for nested wrappers the outer ones are
    // dropped, and it stays null when there was none.
    wrapper = plugin;
    plugin = depth < 64 ? wrappedMeshPlugin(plugin) : nullptr;
    if (!plugin) return nullptr;
  }

  if (isPluginType(plugin, "GeomStaticMesh") || isPluginType(plugin, "GeomMayaHair")) {
    return getOrCreateGeometryBLAS(services.meshes, plugin, wrapper, t, displacement, mode, asset, result);
  }
  if (!isPluginType(plugin, "GeomMeshFile")) return nullptr;

  MeshFileAnimSettings animation = readMeshFileAnimSettings(plugin, t);
  // A given mesh frame replaces only the time the animation is computed from. The parameters
  // themselves are still read at the rounded scene time.
  animation.time = meshFrame ? *meshFrame : t;
  animation.morphMode = mode;
  const char* file = readStringParam(plugin, findParamIndex(plugin, "file"), 0, t);

  const int32_t frame = meshFileFrame(animation, result.animated);
  const KUtils::CharString framed = KUtils::substituteFrameNumber(file, frame);
  // A file sequence is animated geometry.
  if (!framed.ptr() || std::string_view(framed.ptr()) != file) result.animated = true;

  // Stored before the loader is checked, so the caller has the axis and scale even when loading
  // fails. The placement below depends on both.
  proxy.flipAxis = readIntNamed(plugin, "flip_axis", 0.0);
  proxy.scale = readFloatNamed(plugin, "scale", 0.0);

  if (!services.meshFiles) {
    if (result.error) {
      *result.error = KUtils::ErrorCode("kldx::loadGeomMeshFile", -1, "No mesh-file loader for '%s'", file);
    }
    return nullptr;
  }
  const KUtils::CharString path = services.meshFiles->resolvePath(framed.ptr() ? framed.ptr() : file);
  KUtils::MeshFileReaderSettings reader = readMeshFileReaderSettings(plugin, t);
  // Layers are found as the file is: beside the scene or on the asset paths.
  for (std::string& layer : reader.layers) {
    // A layer that cannot be resolved keeps its original name rather than being dropped.
    const KUtils::CharString resolved = services.meshFiles->resolvePath(layer.c_str());
    if (resolved.ptr()) layer = resolved.ptr();
  }
  std::optional<KUtils::Transform> placement = proxy.placement;
  if (placement && proxy.placedByAxis) {
    // Joins the two so that the axis matrix acts first and the placement second. If the axis
    // matrix doubles and the placement moves by 10, a point at 1 lands at 12; the opposite order
    // would give 22.
    const KUtils::Transform axis = makeUpAxisMatrix({proxy.flipAxis, proxy.scale});
    placement = KUtils::Transform{placement->m * axis.m, placement->m * axis.offset + placement->offset};
  }
  // The loader appends to this list, so the size beforehand tells new structures from those that
  // were already there.
  const size_t before = result.blases ? result.blases->size() : 0;
  BLASWrapper* blas = services.meshFiles->loadKLMesh(path.ptr() ? path.ptr() : "", animation, result,
                                                     hostConvention != 0, displacement, reader,
                                                     placement ? &*placement : nullptr);
  if (!blas || !result.blases) return blas;
  const size_t added = result.blases->size() - before;
  // A subdivision level goes to a lone new structure, while displacement below goes to each new
  // one. Mode 0 matches none of the branches and leaves the structures as loaded.
  if (added == 1 && displacement.subdivisionMode >= 1) {
    blas->assignMaterial(displacement, services.meshes.materials);
  } else if (added >= 1 && displacement.subdivisionMode < 0) {
    // Visits only the new entries, last one first: with 3 before and 5 now, indices 4 and 3. The
    // comparison uses the value before the decrement, so the unsigned counter also stops correctly
    // when `before` is 0.
    for (size_t i = result.blases->size(); i-- > before;) {
      BLASWrapper* part = (*result.blases)[i];
      part->assignMaterial(displacement, services.meshes.materials);
      if (services.meshes.displaced) services.meshes.displaced->addDisplaced(displacement.materialId, part);
    }
  } else if (added == 0 && displacement.subdivisionMode < 0 && services.displacement.liveLink) {
    // A live session's host sent the proxy again and its file's structures
    // exist: they take the new settings and are displaced again.
    const auto redisplace = [&](BLASWrapper* part) {
      part->assignMaterial(displacement, services.meshes.materials);
      if (services.meshes.displaced) services.meshes.displaced->markDisplacedDirty(part);
    };
    redisplace(blas);
    // The returned structure may be a parent whose parts were displaced one by one, so its direct
    // children are updated too. Without an entry in the top level, only the structure itself is.
    if (const TLASBLASEntry* entry = services.meshes.topLevel.getEntry(blas)) {
      for (const TLASBLASEntry* child : entry->children) redisplace(child->blas.get());
    }
  }
  return blas;
}

}  // namespace kldx
