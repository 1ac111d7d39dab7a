/*
 * Connects scatter objects to the scene: it reads source geometry from the load structures, places
 * copies of instances and lights, and turns maps into float texels. Geometry queries resolve an
 * instance to its structure and child structures, then walk their geometries in one common order.
 * Maps take one of two paths: loadMapImage decodes a file on the CPU, while createMapGraph builds
 * a shading graph that bakeMapGraph renders once its textures are on the devices. The load
 * structures may be null, so the methods that use them check first.
 */
#include "scene_scatter.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>

#include "kldx/accel/blas_geometry.h"
#include "kldx/accel/blas_triangle_iterator.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/tables/half_float.h"
#include "kldx/lights/light_ex.h"
#include "kldx/textures/texture_load_thread.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/render_log.h"
#include "assets/asset_path_resolver.h"
#include "kldx/gizmos/manipulated_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/scene/frame/scene_descriptors.h"
#include "kldx/scene/materials/scene_texture_bakes.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "kldx/services/scene_services.h"
#include "kldx/shading/scene_shading_graphs_adapter.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"

namespace kldx {

namespace {

// Copies a worker converts at a time for the top level.
constexpr size_t kScatterCopyGrain = 16384;

// A map's graph in the scene's graph manager, which outlives the scene's
// objects.
class SceneMapGraph final : public ScatterMapGraph {
 public:
  // Takes ownership of `graph`: after this only the destructor may destroy it.
  SceneMapGraph(ShadingGraphManager& manager, ShadingGraph* graph, const ShadingNode* output)
      : manager_(manager), graph_(graph), output_(output) {}
  ~SceneMapGraph() override { manager_.destroyGraph(graph_); }
  // A copy would destroy the same graph a second time.
  SceneMapGraph(const SceneMapGraph&) = delete;
  SceneMapGraph& operator=(const SceneMapGraph&) = delete;

  const ShadingGraph* graph() const { return graph_; }
  const ShadingNode* output() const { return output_; }

 private:
  ShadingGraphManager& manager_;
  ShadingGraph* graph_;
  const ShadingNode* output_;
};

// Null when the hub has no manager or one of another type, since dynamic_cast gives null in both
// cases; createMapGraph then makes no graph.
ShadingGraphManager* graphManager(const SceneHubData& hub) {
  auto* adapter = dynamic_cast<SceneShadingGraphsAdapter*>(hub.shadingGraphManager);
  return adapter ? &adapter->manager() : nullptr;
}

// The first nine floats are the matrix in groups of three and the last three are the offset.
KUtils::Transform partTransform(const BLASGeometry& g) {
  const GeometryTransform& f = g.transform;
  return {{{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}}, {f[9], f[10], f[11]}};
}

// The structure and its child structures, in the order their triangles
// are numbered.
std::vector<BLASWrapper*> structureParts(const TLASWrapper& top, BLASWrapper* blas) {
  std::vector<BLASWrapper*> parts{blas};
  top.getChildBLASes(blas, parts);
  return parts;
}

// The triangles of one structure, each part placed by its own transform.
void appendTriangles(const BLASWrapper& blas, std::vector<ScatterMeshTriangle>& out) {
  BLASTriangleIterator it(blas);
  while (it.next()) {
    // Geometries with a primitive count are procedural and have no triangles. instanceElements
    // skips them too, which keeps its numbering in step with this walk.
    if (it.geometry->primitiveCount > 0) continue;
    const KUtils::Transform local = partTransform(*it.geometry);
    const size_t floats = static_cast<size_t>(it.floatsPerVertex);
    // A vertex is a position, an optional normal, then the uvs. With a normal and two uv
    // components the uvs start at float 6 and need 8 floats per vertex; with only 7 they are
    // ignored, as reading them would run into the next vertex.
    const size_t uvOffset = it.hasNormal ? 6 : 3;
    const bool hasUvs = it.uvComponents >= 2 && floats >= uvOffset + static_cast<size_t>(it.uvComponents);
    // Leftover indices that make no full triangle are ignored: 7 indices give faces 0 and 1.
    for (size_t first = 0; first + 2 < it.indices.size(); first += 3) {
      ScatterMeshTriangle t;
      t.hasNormals = it.hasNormal && floats >= 6;
      t.hasUvs = hasUvs;
      const size_t face = first / 3;
      // An id of zero or more holds for the whole geometry. A negative one means ids per face, and
      // a face past the end of that list gets 0.
      t.materialId = it.materialId >= 0 ? it.materialId
                                        : (face < it.materialIds.size() ? it.materialIds[face] : 0);
      bool inside = true;
      for (size_t c = 0; c < 3 && inside; ++c) {
        const uint32_t v = it.indices[first + c];
        float p[3];
        // Tells whether vertex v could be read. The direct reads from it.vertices below rely on
        // this check, so they must stay after it.
        inside = it.position(v, p);
        if (!inside) break;
        t.corners[c] = local.m * KUtils::Vector{p[0], p[1], p[2]} + local.offset;
        const float* vertex = it.vertices.data() + size_t{v} * floats;
        if (t.hasNormals) t.normals[c] = local.m * KUtils::Vector{vertex[3], vertex[4], vertex[5]};
        if (hasUvs) t.uvw[c] = {vertex[uvOffset], vertex[uvOffset + 1], it.uvComponents > 2 ? vertex[uvOffset + 2] : 0};
      }
      // One unreadable corner drops the whole triangle.
      if (inside) out.push_back(t);
    }
  }
}

// Channel c of pixel x in a row of `channels` values of T, as a float.
template <class T>
float channelValue(const T* row, uint32_t channels, uint32_t x, uint32_t c) {
  const T value = row[size_t{x} * channels + c];
  // Bytes are scaled from 0..255 to 0..1, so 51 gives 0.2. 16-bit values are taken as half floats,
  // not as integers, and floats pass unchanged.
  if constexpr (std::is_same_v<T, uint8_t>) return static_cast<float>(value) / 255.0f;
  else if constexpr (std::is_same_v<T, uint16_t>) return halfToFloat(value);
  else return value;
}

// Level 0 as four floats per pixel: one channel is grey, two are red and
// green, four are kept; a missing alpha is 1.
template <class T>
void toFloatPixels(const TextureData& data, const T* pixels, ScatterMapImage& out) {
  const uint32_t width = data.widths[0], height = data.heights[0], channels = data.channels;
  // The pitch is in bytes and may include padding, so rows are stepped by it and not by the width:
  // 256 bytes are 64 floats even if the pixels fill only 60.
  const size_t pitch = data.rowPitches[0] / sizeof(T);
  out.width = static_cast<int32_t>(width);
  out.height = static_cast<int32_t>(height);
  // Filling with 1 supplies the alpha that images of one, two or three channels lack.
  out.rgba.assign(size_t{width} * height * 4, 1.0f);
  for (uint32_t y = 0; y < height; ++y) {
    const T* row = pixels + y * pitch;
    float* to = out.rgba.data() + size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x, to += 4) {
      if (channels == 1) {
        to[0] = to[1] = to[2] = channelValue(row, 1, x, 0);
      } else {
        for (uint32_t c = 0; c < std::min(channels, 4u); ++c) to[c] = channelValue(row, channels, x, c);
        // The loop wrote only red and green, so blue still holds the fill value 1 and has to be
        // cleared.
        if (channels == 2) to[2] = 0;
      }
    }
  }
}

}  // namespace

ObjectScene& SceneScatter::objects() { return context_.objects; }

bool SceneScatter::yUp() const { return !links_.view.upAxisZ(); }

bool SceneScatter::instanceMesh(int32_t instance, ScatterInstanceMesh& out) {
  const TLASWrapper* top = context_.loadStructures;
  BLASWrapper* blas = top ? top->getInstanceGeometry(instance) : nullptr;
  if (!blas || !top->getInstanceWorldTransform(instance, out.world)) return false;
  // The caller may pass a mesh that was used before. The result is false if nothing could be
  // appended, as for a structure with procedural geometry alone.
  out.triangles.clear();
  for (const BLASWrapper* part : structureParts(*top, blas)) appendTriangles(*part, out.triangles);
  return !out.triangles.empty();
}

bool SceneScatter::instanceBounds(int32_t instance, BoundingBox& local, KUtils::Transform& world) {
  const TLASWrapper* top = context_.loadStructures;
  return top && top->instanceBounds(instance, local, world);
}

int32_t SceneScatter::instanceTriangleCount(int32_t instance) {
  const TLASWrapper* top = context_.loadStructures;
  BLASWrapper* blas = top ? top->getInstanceGeometry(instance) : nullptr;
  if (!blas) return 0;
  int32_t count = 0;
  for (const BLASWrapper* part : structureParts(*top, blas)) {
    BLASTriangleIterator it(*part);
    while (it.next()) {
      // Sums the counts stored with the geometries without reading vertices, so instanceMesh can
      // return fewer triangles when it drops unreadable ones.
      if (it.geometry->primitiveCount == 0) count += it.geometry->triangleCount;
    }
  }
  return count;
}

std::vector<int32_t> SceneScatter::instanceElements(int32_t instance) {
  const TLASWrapper* top = context_.loadStructures;
  BLASWrapper* blas = top ? top->getInstanceGeometry(instance) : nullptr;
  std::vector<int32_t> elements;
  if (!blas) return elements;
  // Each geometry's pieces follow the previous geometry's.
  int32_t first = 0;
  for (const BLASWrapper* part : structureParts(*top, blas)) {
    BLASTriangleIterator it(*part);
    while (it.next()) {
      if (it.geometry->primitiveCount > 0) continue;
      const size_t triangles = it.indices.size() / 3;
      // Entries are matched to triangles by position, so one geometry without a component for each
      // triangle empties the whole answer instead of shifting the rest.
      if (it.components.size() < triangles) return {};
      int32_t pieces = 0;
      for (size_t t = 0; t < triangles; ++t) {
        elements.push_back(first + it.components[t]);
        // The highest component plus one is the number of pieces. With components 0, 0, 1 in the
        // first geometry, `first` becomes 2 and component 0 of the next geometry is element 2.
        pieces = std::max(pieces, it.components[t] + 1);
      }
      first += pieces;
    }
  }
  return elements;
}

void SceneScatter::addInstancesOf(int32_t source, std::span<const ScatterCopy> copies, std::vector<int32_t>& placed) {
  TLASWrapper* top = context_.loadStructures;
  const TLASInstance* found = top ? top->getInstance(source) : nullptr;
  // Procedural structures (hair) have no triangles to place or mask.
  if (!found || !found->entry || found->entry->blas->hasProceduralFlag()) {
    // Each copy still gets an entry, so callers can match results to copies by position.
    placed.insert(placed.end(), copies.size(), -1);
    return;
  }
  BLASWrapper* blas = found->entry->blas.get();
  InstanceAttributes attributes;
  // The copies take over the source's ids, name hash, colour and uv offset. No instancer id is
  // filled in here; the copies' own ids travel in `made`.
  attributes.flags = InstanceAttributes::HasInstancerId | InstanceAttributes::HasObjectId |
                     InstanceAttributes::HasHandle | InstanceAttributes::HasNameId |
                     InstanceAttributes::HasSceneNameHash | InstanceAttributes::HasColour |
                     InstanceAttributes::HasUVOffset;
  attributes.objectId = found->objectId;
  attributes.handle = found->handle;
  attributes.nameId = found->nameId;
  attributes.sceneNameHash = found->sceneNameHash;
  std::copy(std::begin(found->colour), std::end(found->colour), attributes.colour);
  std::copy(std::begin(found->uvOffset), std::end(found->uvOffset), attributes.uvOffset);
  if (found->scaled) {
    attributes.flags |= InstanceAttributes::HasUVWScale | InstanceAttributes::HasUVWScale0;
    // The four factors hold two scales: 2, 3, 4, 5 gives uvwScale0 2, 3 and uvwScale 4, 5.
    attributes.uvwScale0[0] = found->uvFactors[0];
    attributes.uvwScale0[1] = found->uvFactors[1];
    attributes.uvwScale[0] = found->uvFactors[2];
    attributes.uvwScale[1] = found->uvFactors[3];
  }
  // This is the last read through `found`, so the pointer need not stay valid once instances are
  // added to the structure.
  const uint32_t flags = found->flags;
  // Kept between calls (a scatter adds at most a batch of copies at a
  // time): a fresh buffer each time is fresh pages to fault in.
  std::vector<TLASWrapper::InstanceCopy>& made = madeCopies_;
  // Entries from an earlier call may remain after the resize; the loop below overwrites each of
  // them, including the visibility list.
  made.resize(copies.size());
  // Workers write separate elements and need no lock. A batch of 16384 copies or fewer is not
  // split.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, copies.size(), kScatterCopyGrain),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t k = r.begin(); k < r.end(); ++k)
                        made[k] = {copies[k].world, static_cast<int32_t>(copies[k].id), kNoFaceVisibilityList};
                    });
  // Only trimmed copies have lists; they are registered in order.
  for (size_t k = 0; k < copies.size(); ++k) {
    const std::span<const uint32_t> visible = copies[k].visibleTriangles;
    // An empty span means an untrimmed copy, which keeps kNoFaceVisibilityList, not a copy with
    // nothing visible.
    if (visible.empty()) continue;
    made[k].faceVisibilityList =
        top->addFaceVisibilityList(std::make_shared<const std::vector<int32_t>>(visible.begin(), visible.end()));
  }
  // `placed` may already hold results of earlier calls, so the result for copy k is at first + k.
  const size_t first = placed.size();
  top->addInstances(blas, flags, attributes, made, placed);
  // A list no instance took stays registered until the structure is
  // cleared; give it its use and take it back so it goes now.
  for (size_t k = 0; k < made.size(); ++k) {
    if (placed[first + k] >= 0 || made[k].faceVisibilityList == kNoFaceVisibilityList) continue;
    top->changeFaceVisibilityListUse(made[k].faceVisibilityList, 1);
    top->changeFaceVisibilityListUse(made[k].faceVisibilityList, -1);
  }
}

int32_t SceneScatter::copyLight(MovableUID node, const KUtils::Transform& world) {
  auto* light = dynamic_cast<LightEx*>(links_.tree.getObject(node));
  // Infinite lights are refused, as are nodes whose object is not a light.
  if (!light || light->isInfinite()) return -1;
  TLASWrapper* top = context_.loadStructures;
  int32_t instance = -1;
  if (light->instanceIndex >= 0 && top) {
    KUtils::Transform body;
    // A negative result is not fatal: the light is then copied without a body.
    instance = top->cloneInstance(light->instanceIndex);
    // The light's body keeps its place relative to the light.
    if (instance >= 0 && top->getInstanceWorldTransform(light->instanceIndex, body)) {
      KUtils::Transform inverse = light->transform;
      inverse.makeInverse();
      // The body is first taken into the light's space, then placed by the new transform. With the
      // light at x = 10, its body at x = 12 and the copy at x = 50, the new body lands at 50 - 10
      // + 12 = 52.
      top->setInstanceTransform(instance, compose(world, compose(inverse, body)));
    }
  }
  auto* copy = dynamic_cast<LightEx*>(light->clone(-1, instance, false));
  if (!copy) return -1;
  copy->transform = world;
  // Signalled after the transform is set, so the change covers the copy's final place.
  copy->lightScene().setLightsChanged();
  return copy->slotIndex;
}

bool SceneScatter::loadMapImage(const std::string& file, ScatterMapImage& out) {
  out = {};
  TextureManager::LoadRequest request;
  request.filePath = links_.pathResolver.resolve(file.c_str());
  // If the resolver finds nothing, the name is tried as it was given.
  if (request.filePath.length() == 0) request.filePath = file.c_str();
  TextureData data;
  const KUtils::CharString failure = TextureManagerLoadThread::loadTexture(TextureLoadSettings{}, data, request);
  // The loader reports failure as text, so an empty string means success; pixels can still be
  // missing, hence the second test.
  if (failure.length() > 0 || !data.hasLevel0()) {
    logWarning("Scatter: the map \"%s\" could not be read: %s", request.filePath.ptr(),
               failure.length() > 0 ? failure.ptr() : "no pixels");
    return false;
  }
  const size_t rows = size_t{data.rowPitches[0]} * data.heights[0];
  const uint32_t channels = data.channels;
  const size_t pixelBytes = size_t{channels} * (data.bitsPerChannel / 8);
  // A row must be able to hold its pixels: 100 pixels of four 16-bit channels need a pitch of at
  // least 800 bytes. This keeps the conversion from reading past a row.
  if (channels < 1 || channels > 4 || pixelBytes == 0 || data.rowPitches[0] < data.widths[0] * pixelBytes) {
    return false;
  }
  // The pixels sit in the array that matches their component size. count() is in elements, so it
  // is multiplied by 2 or 4 to compare with `rows`, which is in bytes; an array too short for the
  // whole level is not used.
  if (data.pixels8.count() > 0 && static_cast<size_t>(data.pixels8.count()) >= rows) {
    toFloatPixels(data, data.pixels8.data(), out);
  } else if (data.pixels16.count() > 0 && static_cast<size_t>(data.pixels16.count()) * 2 >= rows) {
    toFloatPixels(data, data.pixels16.data(), out);
  } else if (data.pixels32.count() > 0 && static_cast<size_t>(data.pixels32.count()) * 4 >= rows) {
    toFloatPixels(data, data.pixels32.data(), out);
  } else {
    return false;
  }
  return true;
}

std::shared_ptr<const ScatterMapGraph> SceneScatter::createMapGraph(const RendererPlugin* plugin,
                                                                    const char* parameter) {
  ShadingGraphManager* manager = graphManager(context_.hub);
  if (!manager || !plugin || !parameter) return nullptr;
  ShadingGraph* graph = manager->createGraph();
  // Bitmaps take their textures from the scene's manager, their files
  // resolved as the scene's materials resolve theirs.
  PluginConversionContext conversion;
  conversion.owner = links_.sceneIndex;
  conversion.pathResolver = &links_.pathResolver;
  conversion.mtlxContext = &links_.mtlxUnwrap;
  ShadingConversionContext context;
  context.converter = &conversion;
  context.textures = textureManagerOf(context_.hub.textureManager);
  ShadingNode* output = graph->addTexturedParam(plugin, parameter, nullptr, context,
                                                static_cast<int32_t>(ShadingOutputType::Color), 0, 1.0f, nullptr);
  if (output) {
    const std::string name = std::string(pluginName(plugin)) + " " + parameter;
    graph->finalize(name.c_str(), false);
    // These fields are checked after finalize. A graph that fails here, or that got no output
    // node, is destroyed below, and the caller gets null.
    if (graph->unsupportedTypes.empty() && !graph->hasCycle && !graph->overflow && !graph->nodes.empty()) {
      // The graph's ownership passes to the returned object, so this path must not reach
      // destroyGraph.
      return std::make_shared<SceneMapGraph>(*manager, graph, output);
    }
  }
  manager->destroyGraph(graph);
  return nullptr;
}

bool SceneScatter::placeTexturesOnDevices(const ShadingGraph& graph) {
  std::vector<int32_t> slots;
  // The lambda receives itself as `self` so that it can descend into nested subgraphs, whose
  // textures the bake needs as well.
  const auto collect = [&slots](const ShadingGraph& g, const auto& self) -> void {
    for (const auto* list : {&g.textures, &g.reloadableTextures}) {
      for (const TextureHandle& handle : *list) {
        if (!handle.empty()) slots.push_back(handle.index);
      }
    }
    for (const auto& [key, sub] : g.subgraphs) self(*sub, self);
  };
  collect(graph, collect);
  if (slots.empty()) return true;
  TextureManager* manager = textureManagerOf(context_.hub.textureManager);
  if (!manager) return false;
  // Must come before the slots are visited, because a slot without its level 0 counts as a failure
  // below.
  manager->loadPendingTextures(false, nullptr, nullptr);
  bool placed = true;
  bool uploaded = false;
  for (const int32_t slot : slots) {
    // At its finest level on every device, through the first upload
    // thread's lists, as the residency pass of this thread would.
    const int32_t state = manager->withSlot(slot, [manager](TextureManager::TextureSlot* s) {
      if (!s || !s->data.hasLevel0()) return 0;
      if (s->data.residentFirstLevel != -1) return 1;
      return manager->uploadTexture(0, s->data, 0, false, true) ? 2 : 0;
    });
    placed = placed && state != 0;
    uploaded = uploaded || state == 2;
  }
  if (uploaded) {
    for (size_t d = 0; d < manager->deviceCount(); ++d) {
      if (CommandWrapper* wrapper = manager->uploadWrapper(d, 0)) {
        wrapper->execute();
        // The bake reads these textures right after this method returns, so the copies must have
        // finished on the device; the frame advances only once it is idle.
        wrapper->waitIdle();
        wrapper->advanceFrame();
      }
    }
    // The heap writes the new textures' views.
    manager->markChanged();
    links_.descriptors.ensureDescriptorHeap();
  }
  return placed;
}

bool SceneScatter::bakeMapGraph(const ScatterMapGraph& graph, const TextureBakeParams& params,
                                std::vector<float>& texels, int32_t& rowPitch) {
  // Cleared first, so a failed bake leaves no texels and a pitch of 0.
  texels.clear();
  rowPitch = 0;
  // Only graphs made by createMapGraph pass this cast; one whose streamStart is still negative
  // cannot be baked.
  const auto* made = dynamic_cast<const SceneMapGraph*>(&graph);
  if (!made || made->graph()->streamStart < 0) return false;
  // The graph's bitmaps are read from the devices' textures, which the
  // residency pass puts there only after this frame's object updates.
  if (!placeTexturesOnDevices(*made->graph())) return false;
  KUtils::SharedArray<int32_t> pixels;
  int32_t pitch = 0;
  TextureHandle result;
  links_.textureBakes.bakeTexture(result, made->graph(), made->output(), params, &pixels, &pitch);
  // Only the texels are kept.
  result.release();
  if (pixels.count() <= 0 || pitch <= 0) return false;
  texels.resize(static_cast<size_t>(pixels.count()));
  // The integers carry the bits of floats, so they are copied as bytes and not converted:
  // 0x3F800000 becomes 1.0, where a cast would give about a billion.
  std::memcpy(texels.data(), pixels.data(), texels.size() * sizeof(float));
  rowPitch = pitch;
  return true;
}

}  // namespace kldx
