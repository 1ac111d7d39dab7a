/*
 * Reads static meshes and hairs from plug-in parameters into bottom-level structures, mostly on
 * task threads. A request is first looked up in the asset's cache; on a miss a structure is
 * created, set up, cached and returned while tasks may still be filling it. Each such plug-in gets
 * one job with a reader, and each task of the job reads one part of the parameters. The task that
 * finishes reading last assembles the geometry description and adds it to the structure. Assembly
 * therefore depends on every part having been read, and the job lives until its last task is
 * deleted.
 */
#include "mesh_loading.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/params/anim_param_registry.h"
#include "mesh_refinement.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/tasks/kldx_async_task.h"
#include "kldx/tasks/kldx_task_manager.h"
#include "kldx/params/param_list_utils.h"
#include "kelo/usd_support.h"

namespace kldx {

namespace {

using KUtils::KeloPluginParameter;
using KUtils::SharedArray;

bool anyAnimated(const RendererPlugin* plugin, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(),
                     [plugin](const char* name) { return isParamAnimated(paramNamed(plugin, name)); });
}

// An empty list gives an empty vector without its iterators being used.
template <typename T>
std::vector<T> toVector(const SharedArray<T>& values) {
  return values.count() > 0 ? std::vector<T>(values.begin(), values.end()) : std::vector<T>{};
}

std::vector<KUtils::Vector> toVectors(const SharedArray<KUtils::Color>& colours) {
  std::vector<KUtils::Vector> out;
  out.reserve(static_cast<size_t>(std::max(colours.count(), 0)));
  for (const KUtils::Color& c : colours) out.push_back({c.r, c.g, c.b});
  return out;
}

class LoadJob;

// One reading task of a job. Its storage is the job's: deleting a task, after
// its done() or unrun by a manager that is destroyed, ends the task and lets
// the job go with its last task.
class LoadTask final : public AsyncTask {
 public:
  LoadTask(LoadJob& job, int number) : job_(job), number_(number) {}
  void execute() override;
  void done() override { delete this; }
  static void operator delete(LoadTask* task, std::destroying_delete_t);

 private:
  LoadJob& job_;
  int number_;
};

// One plug-in's reading: its reader and structure, the count of parts still
// reading and the tasks that read them, made in one block on the submitting
// thread. The task that reads the last part assembles the geometry and hands
// it over. One block, freed once, keeps the job threads from freeing many
// small blocks of the submitting thread's heap, whose lock that thread takes
// for every allocation.
class LoadJob {
 public:
  // Both kinds of job share the task array, so it is sized for the reader with more parts.
  static constexpr int kMaxTasks = std::max(StaticMeshReader::kParts, MayaHairReader::kParts);

  virtual ~LoadJob() = default;
  virtual void read(int part) = 0;
  virtual void assemble() = 0;

  // Makes the job's tasks and hands them to `tasks`; the job owns itself
  // from then on.
  void submit(AsyncTaskManager& tasks, const RendererPlugin* plugin, int count) {
    // Both counts are set before the first submit, because a task may run and end while the loop
    // is still submitting. With five parts, an early finisher lowers `alive_` only to 4, so the
    // job cannot vanish under the loop. After the last submit the job may already be gone, and the
    // loop then touches nothing but locals.
    remaining_ = count;
    alive_ = count;
    // Task names grow by each task's number, so every task of a plug-in has
    // a name of its own; the buffer keeps them off the heap.
    char name[1024];
    int length = std::snprintf(name, sizeof name, "AsyncTask_LoadGeomStaticMeshOrMayaHair:%p:",
                               static_cast<const void*>(plugin));
    for (int i = 0; i < count; ++i) {
      // The digits accumulate after the prefix: the names end in ":0", ":01", ":012" and so on.
      length += std::snprintf(name + length, sizeof name - static_cast<size_t>(length), "%d", i);
      tasks.submit(&tasks_[static_cast<size_t>(i)].emplace(*this, i), name);
    }
  }
  // The task's part is read: the last one assembles.
  void partRead() {
    // fetch_sub returns the value before the decrement, so 1 means this was the last part. The
    // acquire-release order makes what the other threads read visible to the thread that
    // assembles.
    if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) assemble();
  }
  // Ends task `number`; the last task deleted deletes the job.
  void endTask(int number) {
    // The task is destroyed before the count drops: once it has dropped, another thread may end
    // the last task and delete the job together with this array.
    tasks_[static_cast<size_t>(number)].reset();
    if (alive_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  // Two counts are needed because reading ends before the tasks do. `remaining_` reaches zero
  // inside execute(), while the assembling task still holds its share of `alive_`, which keeps the
  // job in place during assemble(). A task deleted unrun lowers only `alive_`, so such a job is
  // freed without assembling anything.
  std::atomic<int> remaining_{0};
  std::atomic<int> alive_{0};
  std::array<std::optional<LoadTask>, kMaxTasks> tasks_;
};

void LoadTask::execute() {
  job_.read(number_);
  job_.partRead();
}

// A destroying delete is called with the task still alive, so its members can be read here.
// endTask() runs the destructor by resetting the optional; no memory is freed for the task itself,
// since it lies inside the job.
void LoadTask::operator delete(LoadTask* task, std::destroying_delete_t) { task->job_.endTask(task->number_); }

class StaticMeshJob final : public LoadJob {
 public:
  StaticMeshJob(const MeshLoadingServices& services, BLASWrapper* blas, const RendererPlugin* plugin, double time,
                int32_t defaultChannel, bool animated)
      : reader_(plugin, time, defaultChannel, services.statistics.hostKind, services.uvSets),
        blas_(blas),
        statistics_(services.statistics),
        animated_(animated) {}
  void read(int part) override { reader_.read(part); }
  void assemble() override {
    // Runs on whichever thread read the last part. The subdivision mode comes from the structure,
    // so its displacement must be set before the job is submitted. An animated mesh asks for its
    // CPU positions to be kept.
    const std::optional<MeshGeometryDesc> mesh = reader_.assemble(blas_->displacement().subdivisionMode, animated_);
    // Without a mesh the structure gets no geometry from this job and the statistics stay as they
    // were.
    if (!mesh) return;
    // The positions come first.
    statistics_.uniqueVertices += static_cast<int32_t>(mesh->streams.front().data.size());
    statistics_.uniqueFaces += mesh->triangleCount;
    blas_->addMeshGeometry(*mesh, false, nullptr, nullptr);
  }

 private:
  StaticMeshReader reader_;
  BLASWrapper* blas_;
  GeometryStatistics& statistics_;
  bool animated_;
};

class MayaHairJob final : public LoadJob {
 public:
  MayaHairJob(BLASWrapper* blas, const RendererPlugin* plugin, double time) : reader_(plugin, time), blas_(blas) {}
  void read(int part) override { reader_.read(part); }
  void assemble() override {
    const HairGeometryDesc hair = reader_.assemble();
    // Hair goes through the same call as meshes: this description carries only the name, and the
    // strands come in the hair argument.
    MeshGeometryDesc mesh;
    mesh.name = hair.name;
    blas_->addMeshGeometry(mesh, false, &hair, nullptr);
  }

 private:
  MayaHairReader reader_;
  BLASWrapper* blas_;
};

KUtils::CharString nameOf(const RendererPlugin* plugin) { return KUtils::CharString(pluginName(plugin)); }

}  // namespace

StaticMeshReader::StaticMeshReader(const RendererPlugin* plugin, double time, int32_t defaultChannel, int32_t hostKind,
                                   UVSetNames* uvSets)
    : plugin_(plugin), time_(time), defaultChannel_(defaultChannel), hostKind_(hostKind), uvSets_(uvSets) {}

// Each part fills members that no other part touches, which lets the tasks run at the same time
// without a lock. Every number from 4 up reads the map channels.
void StaticMeshReader::read(int part) {
  switch (part) {
    case 0:
      vertices_ = toVector(readVectorList(paramNamed(plugin_, "vertices"), time_));
      break;
    case 1: faces_ = toVector(readIntList(paramNamed(plugin_, "faces"), time_)); break;
    case 2: normals_ = toVector(readVectorList(paramNamed(plugin_, "normals"), time_)); break;
    case 3: faceNormals_ = toVector(readIntList(paramNamed(plugin_, "faceNormals"), time_)); break;
    default: readMapChannels(); break;
  }
}

// Needs all parts read, and empties the lists it moves into the description. Returns nothing for a
// mesh without vertices or without a whole triangle.
std::optional<MeshGeometryDesc> StaticMeshReader::assemble(int32_t subdivisionMode, bool keepCpuPositions) {
  // Leftover indices are dropped by the integer division: 8 indices make 2 triangles.
  const auto triangles = static_cast<int32_t>(faces_.size() / 3);
  if (vertices_.empty() || triangles == 0) return std::nullopt;
  SharedArray<int> materialIds = readIntList(paramNamed(plugin_, "face_mtlIDs"), time_);
  fitIntArray(materialIds, triangles);
  const SharedArray<int> edgeVisibility = readIntList(paramNamed(plugin_, "edge_visibility"), time_);
  if (materialIds.count() > 0) {
    const int checked = std::min(triangles, materialIds.count());
    // A mesh whose checked material ids are all -1 is left out. For three triangles, {-1, -1, -1}
    // gives no mesh, while {-1, 0, -1} keeps all three.
    if (std::all_of(materialIds.begin(), materialIds.begin() + checked, [](int id) { return id == -1; })) {
      return std::nullopt;
    }
  }
  // Normals without indices of their own are taken per vertex and share the position indices. The
  // copy has to be made here, before `faces_` is moved into the position stream.
  if (faceNormals_.empty() && !normals_.empty()) faceNormals_ = faces_;

  MeshGeometryDesc mesh;
  mesh.name = nameOf(plugin_);
  mesh.triangleCount = triangles;
  mesh.subdivisionMode = subdivisionMode;
  mesh.keepCpuPositions = keepCpuPositions;
  // The lists go to the description: a reader assembles once.
  mesh.streams.push_back(stream(StreamPositions, std::move(vertices_), std::move(faces_)));
  // An index list of exactly one entry leaves the normals out, the same rule the map channels
  // follow.
  if (!normals_.empty() && faceNormals_.size() != 1) {
    mesh.streams.push_back(stream(StreamNormals, std::move(normals_), std::move(faceNormals_)));
  }
  mesh.streams.insert(mesh.streams.end(), std::make_move_iterator(channels_.begin()),
                      std::make_move_iterator(channels_.end()));
  // Element vectors are used only when there is exactly one per triangle: 11 vectors for 12
  // triangles are ignored.
  if (elementVectors_.count() == triangles) mesh.faceVectors.push_back({FaceElementVectors, toVector(elementVectors_)});
  if (materialIds.count() > 0) mesh.faceAttributes.push_back({FaceMaterialIds, toVector(materialIds)});
  if (edgeVisibility.count() > 0) mesh.faceAttributes.push_back({FaceEdgeVisibility, toVector(edgeVisibility)});
  // A mesh asking for OpenSubdiv levels of its own is refined here, by its
  // scheme and borders, rather than by the device's uniform subdivision.
  if (const std::optional<MeshRefinement> refinement = meshRefinement(plugin_, subdivisionMode, time_);
      refinement && refineMeshGeometry(mesh, *refinement))
    mesh.subdivisionMode = 0;
  return mesh;
}

MeshStream StaticMeshReader::stream(int32_t kind, std::vector<KUtils::Vector> data,
                                    std::vector<int32_t> indices) const {
  MeshStream s;
  s.kind = kind;
  s.hostKind = hostKind_;
  s.data = std::move(data);
  s.indices = std::move(indices);
  return s;
}

// Each element of "map_channels" is a list: the channel index, its vectors
// and their face indices. Channel 400 carries per-face element vectors
// instead of a UV set.
void StaticMeshReader::readMapChannels() {
  channels_.clear();
  StringTable names;
  readStringListParam(names, paramNamed(plugin_, "map_channels_names"), time_);
  KeloPluginParameter* channels = paramNamed(plugin_, "map_channels");
  const int count = channels ? channels->getCount(time_) : 0;
  for (int j = 0; j < count; ++j) {
    // Opening a nested list steps into it, so the reads that follow address its elements. Each
    // successful open is paired with a close before the loop goes on, or the next `j` would be
    // looked up inside the wrong list.
    if (!channels->openNestedListAt(j)) continue;
    const int index = channels->getInt(0, time_);
    SharedArray<KUtils::Vector> vectors;
    SharedArray<int> faces;
    if (channels->openNestedListAt(1)) {
      vectors = readVectorList(channels, time_);
      channels->closeNestedList();
    }
    // The third element is read only for UV channels; element vectors have no use for indices.
    if (index != 400 && channels->openNestedListAt(2)) {
      faces = readIntList(channels, time_);
      channels->closeNestedList();
    }
    channels->closeNestedList();
    if (index == 400) {
      // If several lists carry channel 400, the last one wins.
      elementVectors_ = vectors;
      continue;
    }
    // A channel without vectors or with a single index is skipped; one with vectors but no indices
    // is kept, with an empty index list.
    if (vectors.count() == 0 || faces.count() == 1) continue;
    MeshStream s = stream(StreamUVs, toVector(vectors), toVector(faces));
    s.channelIndex = index;
    // Names are matched by position in "map_channels", not by channel index, so lists skipped
    // above still use up their name.
    if (j < static_cast<int>(names.count()) && names[j].ptr()) s.name = names[j];
    const char* text = s.name.ptr();
    // The id stays -1 when the channel has no name or there is no table of UV sets.
    s.channelId = text && *text && uvSets_ ? uvSets_->uvSetId(text) : -1;
    s.defaultUV = index == defaultChannel_;
    channels_.push_back(std::move(s));
  }
}

MayaHairReader::MayaHairReader(const RendererPlugin* plugin, double time) : plugin_(plugin), time_(time) {}

// As with meshes, each part fills one member of its own, so the parts can be read in parallel.
void MayaHairReader::read(int part) {
  switch (part) {
    case 0: counts_ = readIntList(paramNamed(plugin_, "num_hair_vertices"), time_); break;
    case 1: vertices_ = readVectorList(paramNamed(plugin_, "hair_vertices"), time_); break;
    case 2: widths_ = readFloatList(paramNamed(plugin_, "widths"), time_); break;
    case 3: uvw_ = readVectorList(paramNamed(plugin_, "strand_uvw"), time_); break;
    case 4: colours_ = readColorList(paramNamed(plugin_, "colors"), time_); break;
    case 5: incandescence_ = readColorList(paramNamed(plugin_, "incandescence"), time_); break;
    default: transparency_ = readColorList(paramNamed(plugin_, "transparency"), time_); break;
  }
}

HairGeometryDesc MayaHairReader::assemble() {
  HairGeometryDesc hair;
  hair.name = nameOf(plugin_);
  hair.generateW = readBoolParam(plugin_, "generate_w_coord", 0.0);
  hair.hair.verticesPerStrand = toVector(counts_);
  hair.hair.strandCount = static_cast<int32_t>(hair.hair.verticesPerStrand.size());
  hair.hair.firstVertex = computeStrandOffsets(hair.hair.verticesPerStrand);
  hair.hair.colours = toVectors(colours_);
  hair.hair.incandescence = toVectors(incandescence_);
  hair.hair.transparency = toVectors(transparency_);
  hair.hair.strandUVW = toVector(uvw_);
  hair.positions = toVector(vertices_);
  // Takes the positions, so they have to be filled in first.
  hair.hair.ensureStrandLengths(hair.positions);
  // Widths are not handed over as a list here: each becomes the length of its vertex's tangent.
  hair.vectors = computeTangents(hair.hair.verticesPerStrand, hair.positions, toVector(widths_));
  return hair;
}

// Time 0 with mode 0 gives the bare name; "a" with mode 1 at time 2.5 gives "a:1:2.50". The time
// is written with two decimals, so times that print alike share one structure.
std::string geometryCacheKey(const char* name, int32_t subdivisionMode, double time) {
  std::string key = name ? name : "";
  if (std::fabs(time) > 1e-6 || subdivisionMode != 0) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ":%d:%.2f", subdivisionMode, time);
    key += suffix;
  }
  return key;
}

BLASWrapper* getOrCreateGeometryBLAS(const MeshLoadingServices& services, const RendererPlugin* plugin,
                                     const RendererPlugin* wrapper, double time,
                                     const DisplacementSettings& displacement, int32_t morphMode, GeometryAsset& asset,
                                     GeometryLoadResult& result) {
  (void)wrapper;  // names the live-link record of the geometry, when there is one
  if (!plugin) return nullptr;
  const std::string key = geometryCacheKey(plugin->getPluginName(), displacement.subdivisionMode, time);
  // A hit starts no job and adds nothing to `result.blases`, but still reports animation, since
  // this load's result has to know about it as well.
  if (const auto it = asset.cache.find(key); it != asset.cache.end()) {
    if (it->second.animated) result.animated = true;
    return it->second.blas;
  }
  const bool hair = isPluginType(plugin, "GeomMayaHair");
  const bool animated = hair ? anyAnimated(plugin, {"num_hair_vertices", "hair_vertices", "velocities", "widths",
                                                    "colors", "incandescence", "transparency", "opacity", "strand_uvw"})
                             : anyAnimated(plugin, {"vertices", "faces", "face_mtlIDs", "edge_visibility", "normals",
                                                    "faceNormals", "map_channels", "map_channels_names"});
  if (animated) result.animated = true;
  if (result.reread) result.reread->insert(plugin);

  BLASWrapper* blas = services.topLevel.createBLAS(KUtils::CharString(key.c_str()), nullptr);
  // A failed creation is not cached, so a later request tries again.
  if (!blas) return nullptr;
  // The structure is set up before its job is submitted, because assemble() reads its displacement
  // on a task thread.
  blas->setSourceName(asset.sourceName);
  blas->assignMaterial(displacement, services.materials);
  blas->setUpdateMode(morphMode);
  if (displacement.subdivisionMode < 0 && services.displaced) {
    services.displaced->addDisplaced(displacement.materialId, blas);
  }
  loadStaticMeshAsync(services, blas, plugin, time, asset.defaultChannel, animated);
  if (result.blases) result.blases->push_back(blas);
  // Cached while its tasks may still be reading, so a second request for the same key shares the
  // structure instead of reading the plug-in twice.
  asset.cache.emplace(key, GeometryCacheEntry{blas, animated});
  return blas;
}

void loadStaticMeshAsync(const MeshLoadingServices& services, BLASWrapper* blas, const RendererPlugin* plugin,
                         double time, int32_t defaultChannel, bool animated) {
  // Any type other than GeomStaticMesh is read as hair. The job pointer is not kept, as the job
  // deletes itself.
  if (isPluginType(plugin, "GeomStaticMesh")) {
    (new StaticMeshJob(services, blas, plugin, time, defaultChannel, animated))
        ->submit(services.tasks, plugin, StaticMeshReader::kParts);
  } else {
    (new MayaHairJob(blas, plugin, time))->submit(services.tasks, plugin, MayaHairReader::kParts);
  }
}

// A running sum gives each strand's first vertex: counts {3, 4, 2} give offsets {0, 3, 7}. Offsets
// past the int range are saturated.
std::vector<int32_t> computeStrandOffsets(const std::vector<int32_t>& verticesPerStrand) {
  std::vector<int32_t> offsets(verticesPerStrand.size());
  // Counts come from the scene file: their sum may pass the int range.
  int64_t sum = 0;
  for (size_t i = 0; i < verticesPerStrand.size(); ++i) {
    offsets[i] = toIntSaturated(static_cast<double>(sum));
    sum += verticesPerStrand[i];
  }
  return offsets;
}

// Takes the difference between each vertex's neighbours along its strand, using the vertex itself
// where a strand ends, then gives that direction the length of the vertex's width. For x positions
// 0, 1 and 3 the differences are 1, 3 and 2; with widths of 0.5 all three tangents become (0.5, 0,
// 0).
std::vector<KUtils::Vector> computeTangents(const std::vector<int32_t>& verticesPerStrand,
                                            const std::vector<KUtils::Vector>& vertices,
                                            const std::vector<float>& widths) {
  std::vector<KUtils::Vector> tangents(vertices.size());
  const int64_t total = static_cast<int64_t>(vertices.size());
  int64_t first = 0;
  for (const int32_t declared : verticesPerStrand) {
    if (first >= total) break;
    // A strand that reaches past the vertex list ends with it.
    const int64_t n = std::min<int64_t>(std::max(declared, 0), total - first);
    // A strand of fewer than two vertices has no direction, so its tangent stays zero.
    for (int64_t i = 0; n >= 2 && i < n; ++i) {
      const KUtils::Vector& next = vertices[static_cast<size_t>(first + std::min(i + 1, n - 1))];
      const KUtils::Vector& previous = vertices[static_cast<size_t>(first + std::max<int64_t>(i - 1, 0))];
      tangents[static_cast<size_t>(first + i)] = next - previous;
    }
    // Steps by the declared count, not the shortened one, so a strand cut off at the end of the
    // list also ends the loop.
    first += std::max(declared, 0);
  }
  for (size_t v = 0; v < tangents.size(); ++v) {
    KUtils::Vector& t = tangents[v];
    const float len = KUtils::length(t);
    const float largest = std::max({std::fabs(t.x), std::fabs(t.y), std::fabs(t.z)});
    // A zero difference fails the test, since 0 > 0 is false, and stays zero instead of being
    // divided by its length. A NaN fails it too and becomes zero.
    t = len * 1e18f > largest ? t * (1.0f / len) : KUtils::Vector{};
    // A missing or zero width counts as 1e-6, so the vector keeps its direction.
    t = t * std::max(v < widths.size() ? widths[v] : 0.0f, 1e-6f);
  }
  return tangents;
}

// USD files use channel 0 whatever the host; otherwise, a null path included, the convention's
// value itself serves as the channel index.
int32_t defaultMapChannel(const char* sourcePath, int32_t hostConvention) {
  if (sourcePath && KUtils::keloIsUsdSceneFile(sourcePath)) return 0;
  return hostConvention;
}

}  // namespace kldx
