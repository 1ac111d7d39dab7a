// The voxel base of Alembic files and the preview voxel's bounds.
#include "alembic/alembic_voxel.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "alembic/alembic_mesh_file.h"
#include "alembic/alembic_triangles.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/preview_objects.h"

namespace KUtils {

// Implements what the file's voxels have in common, the numbering of face set materials, and the
// preview voxel that samples the whole file into one mesh voxel. The preview build first settles
// which voxels are hidden, then lets the mesh and point samplers build the taken voxels and place
// them by their own and their instances' transforms, and last adds string lists, sets data and
// extra text. Counting and sampling share the same tests for taken and hidden voxels, so the total
// gives the stride that fits a budget. A voxel made from a source shares that source's data;
// others start with their own.
AlembicVoxel::AlembicVoxel(AlembicMeshFile& owner, const AlembicVoxel* source)
    : sampleMode(owner.recordOptions().sampleMode),
      objectKinds(owner.recordOptions().objectKinds),
      useVisibility(owner.recordOptions().useVisibility),
      owner_(owner) {
  if (source) {
    flags = source->flags;
    shared_ = source->shared_;
  } else {
    shared_.reset(new AlembicVoxelSharedData);
  }
}

// Adding 2 before dividing rounds up, so a last set with one or two floats still counts: 4 floats
// make 2 channels.
int32_t AlembicVoxel::getMapChannelCount() const {
  const auto vectors = static_cast<int32_t>(shared_->vectorAttributes.size());
  const auto scalars = static_cast<int32_t>(shared_->floatAttributes.size());
  return vectors + (sampleMode != 0 ? scalars : (scalars + 2) / 3);
}

CharString AlembicVoxel::getMapChannelName(int32_t k) const {
  const auto& vectors = shared_->vectorAttributes;
  const auto& scalars = shared_->floatAttributes;
  if (k < 0 || k >= getMapChannelCount()) return {};
  if (k < static_cast<int32_t>(vectors.size())) return vectors[static_cast<size_t>(k)];
  // The range test above ensures that `j` is a valid set number, or a valid attribute number when
  // floats are kept separate.
  const auto j = static_cast<size_t>(k) - vectors.size();
  if (sampleMode != 0) return scalars[j];
  static const char* const prefixes[] = {"r_", "g_", "b_"};
  std::string name;
  // The last set may be short. With floats A, B, C, D, set 1 finds only index 3 and is named "r_D;
  // ".
  for (size_t c = 0; c < 3 && 3 * j + c < scalars.size(); ++c)
    name += std::string(prefixes[c]) + scalars[3 * j + c].ptr() + "; ";
  return CharString(name.c_str());
}

// Works in two passes, because a single 0 among the names cancels the shift to zero-based ids for
// all of them. For an object "Obj", the names "Obj_1" and "Obj_2" are both marked and end as 0 and
// 1, while "Obj1" has its digit right after the object's name and stays 1.
std::vector<int32_t> faceSetMaterialIds(const std::vector<CharString>& names, const char* fullPath,
                                        const char* shortName, int32_t base) {
  std::vector<int32_t> ids(names.size());
  std::vector<bool> marked(names.size(), false);
  bool zeroSeen = false, anyMarked = false;
  const auto startsWith = [](const std::string& text, const char* prefix) {
    // A null or empty prefix matches nothing, so either object name may be absent.
    return prefix && *prefix && text.rfind(prefix, 0) == 0;
  };
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string name = names[k].ptr() ? names[k].ptr() : "";
    // The full path is tried first; the short name counts only when the path does not match.
    const size_t prefix = startsWith(name, fullPath)    ? std::strlen(fullPath)
                          : startsWith(name, shortName) ? std::strlen(shortName)
                                                        : 0;
    const bool maxName = name.find("Max_MaterialID_") != std::string::npos;
    // Stopping at the prefix keeps digits of the object's own name out of the number: for object
    // "Box01", the set "Box012" gives 2, not 12.
    size_t start = name.size();
    while (start > prefix && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
    // A name without a number takes its position instead. It stays unmarked, so the second pass
    // leaves it alone.
    if (start == name.size()) {
      ids[k] = base + static_cast<int32_t>(k);
      continue;
    }
    // Numbers past the largest id saturate there.
    int64_t value = 0;
    // Before each clamp the value is at most ten times INT32_MAX plus 9, which fits 64 bits
    // however many digits follow.
    for (size_t i = start; i < name.size(); ++i) value = std::min<int64_t>(value * 10 + (name[i] - '0'), INT32_MAX);
    ids[k] = static_cast<int32_t>(value);
    zeroSeen = zeroSeen || value == 0;
    // A lone "0" is no leading zero, but "01" is. A marked number equal to 0 has also set
    // `zeroSeen`, so the shift below cannot take an id under 0.
    marked[k] = (name[start] == '0' && name.size() - start > 1) || (start != prefix && !maxName);
    anyMarked = anyMarked || marked[k];
  }
  if (!zeroSeen && anyMarked)
    for (size_t k = 0; k < ids.size(); ++k)
      if (marked[k]) --ids[k];
  return ids;
}

CharString faceSetChannelName(const char* name) { return CharString((std::string("set:") + (name ? name : "")).c_str()); }

// The first three entries are minima and the last three maxima. The preview skips itself, as
// asking its own bounds would recurse. Hidden voxels are not left out here, and with no matching
// voxel the result stays kEmptyMeshBox.
MeshBox AlembicPreview::getBounds(double time, float span) {
  MeshBox box = kEmptyMeshBox;
  for (const auto& voxel : owner().voxels()) {
    if (!voxel || voxel.get() == this || !(voxel->getKindFlags() & (kVoxelMesh | kVoxelHair | kVoxelParticles)))
      continue;
    const MeshBox bounds = voxel->getBounds(time, span);
    for (int axis = 0; axis < 3; ++axis) {
      box[axis] = std::min(box[axis], bounds[axis]);
      box[axis + 3] = std::max(box[axis + 3], bounds[axis + 3]);
    }
  }
  return box;
}

namespace {

// The preview build may set this bit for the requested time, so counting and sampling have to come
// after that step.
bool hidden(const AlembicVoxel& voxel) { return voxel.kindWord & kVoxelHidden; }

// A voxel a sampler of `kind` takes: of the kind, not an instance, and
// not hidden unless it has instances to reach.
bool taken(const AlembicVoxel& voxel, uint32_t kind) {
  const uint32_t flags = voxel.getKindFlags();
  return (flags & kind) && !(flags & kVoxelIsInstance) && (!hidden(voxel) || (flags & kVoxelHasInstances));
}

// The world transform a built voxel carries at the start of its interval.
Transform transformOf(const MeshVoxel* voxel) {
  Transform transform{Matrix::identity(), {0, 0, 0}};
  if (voxel) voxel->getTransform(0.0f, transform);
  return transform;
}

// The matrix columns are scaled by the point's coordinates and summed, then the offset is added.
Vector apply(const Transform& w, const Vector& p) { return w.m.c0 * p.x + w.m.c1 * p.y + w.m.c2 * p.z + w.offset; }

// By default one value is one element. Passing the whole byte size as `elementSize` stores a blob
// as a single element: 100 bytes with size 100 give one element. Callers with a possibly empty
// blob pass at least 1, which keeps the division valid and yields zero elements.
template <class T>
void appendChannel(std::vector<MeshChannel>& channels, uint16_t id, uint16_t indexId, uint32_t flags,
                   const std::vector<T>& values, uint32_t elementSize = sizeof(T)) {
  MeshChannel channel;
  const auto bytes = values.size() * sizeof(T);
  channel.init(elementSize, static_cast<uint32_t>(bytes / elementSize), id, indexId, flags, true);
  if (bytes) std::memcpy(channel.data, values.data(), bytes);
  channels.push_back(channel);
}

// Copied bytewise from and to the face information channel, so its size and field order must match
// that channel's elements.
struct FaceRecord {
  uint32_t reserved, edges;
  int32_t material;
};

// Samples the taken mesh voxels' triangles within the triangle budget.
void buildMeshPreview(AlembicMeshFile& file, std::vector<MeshChannel>& channels, double time, float span) {
  const auto& voxels = file.voxels();
  PreviewObjectTable table;
  std::vector<Vector> vertices;
  std::vector<AbcTriangle> triangles;
  std::vector<FaceRecord> faces;
  int32_t meshObjects = 0;
  for (const auto& voxel : voxels)
    if (voxel && (voxel->getKindFlags() & kVoxelMesh)) {
      // Advances together with `table.objects`, so this number is also the mesh's position in the
      // table, which the emission loop relies on.
      voxel->previewSetsIndex = meshObjects++;
      voxel->velocitySource = voxel->sampleMode == 1 ? file.recordOptions().velocitySource : 0;
      // The loop variable is a reference into the vector, so its address gives the index; a copy
      // would break this.
      const int32_t index = static_cast<int32_t>(&voxel - voxels.data());
      const char* name = voxel->entry ? (file.useFullPaths() ? voxel->entry->fullName.ptr() : voxel->entry->name.ptr()) : "";
      PreviewObject object(voxel->objectNumber >= 0 ? voxel->objectNumber : index, name ? name : "");
      object.pair3[0] = index, object.pair3[1] = index + 1;
      table.objects.push_back(object);
    }
  // Counts the triangles of visible instances too, since they draw on the same budget.
  const int64_t total = countPrimitives(file, kVoxelMesh, time);
  const int64_t budget = std::min<int64_t>(file.previewTriangleBudget(), total);
  if (budget > 0) {
    // Each emission starts at triangle 0 and so rounds its share up: 5 triangles at stride 4 give
    // 2. One spare triangle per mesh object leaves room for that rounding.
    const int64_t capacity = meshObjects + budget;
    // The budget is at most the total, so the stride is at least 1. A total of 1000 with a budget
    // of 300 gives 4.
    const auto step = static_cast<int64_t>(std::ceil(static_cast<float>(total) / static_cast<float>(budget)));
    for (size_t v = 0; v < voxels.size(); ++v) {
      AlembicVoxel& voxel = *voxels[v];
      if (!taken(voxel, kVoxelMesh)) continue;
      MeshVoxel* built = voxel.build(static_cast<int32_t>(v), time, span);
      const MeshChannel* points = built ? built->getChannel(ChannelId::kVertices) : nullptr;
      const MeshChannel* corners = built ? built->getChannel(ChannelId::kTriangles) : nullptr;
      const MeshChannel* info = built ? built->getChannel(ChannelId::kFaceInfo) : nullptr;
      // The copies below use fixed sizes, so channels with other element sizes are passed over.
      if (points && corners && points->elementSize == sizeof(Vector) && corners->elementSize == sizeof(AbcTriangle)) {
        std::vector<std::pair<int32_t, Transform>> emissions;
        // A hidden voxel gets this far only for its instances; it adds no emission of its own.
        if (!hidden(voxel)) emissions.emplace_back(static_cast<int32_t>(v), transformOf(built));
        for (const int32_t instance : voxel.instances) {
          // Only mesh voxels have a preview object to record their range in.
          if (instance < 0 || instance >= static_cast<int32_t>(voxels.size()) ||
              hidden(*voxels[static_cast<size_t>(instance)]) || voxels[static_cast<size_t>(instance)]->previewSetsIndex < 0)
            continue;
          // The instance is built for its transform alone; the triangles come from the source
          // voxel.
          std::unique_ptr<MeshVoxel> placed(voxels[static_cast<size_t>(instance)]->build(instance, time, span));
          emissions.emplace_back(instance, transformOf(placed.get()));
        }
        for (const auto& [emitter, w] : emissions) {
          // Moves the source's material ids into the instance's own range. With a source base of
          // 10 and an instance base of 25, the offset is 15 and id 12 becomes 27.
          const int32_t offset = file.recordOptions().instancing == 2 && emitter != static_cast<int32_t>(v)
                                     ? voxels[static_cast<size_t>(emitter)]->materialIdBase - voxel.materialIdBase
                                     : 0;
          const auto first = static_cast<int32_t>(triangles.size());
          for (uint32_t f = 0; f < corners->numElements && static_cast<int64_t>(triangles.size()) < capacity;
               f += static_cast<uint32_t>(step)) {
            AbcTriangle corner;
            // The index is widened before multiplying, so large channels do not overflow 32 bits.
            std::memcpy(corner.data(), corners->data + uint64_t{f} * sizeof corner, sizeof corner);
            const auto t = static_cast<int32_t>(triangles.size());
            for (const int32_t c : corner) {
              Vector p{0, 0, 0};
              // A corner outside the points keeps the local origin, so the triangle still gets its
              // three vertices.
              if (c >= 0 && static_cast<uint32_t>(c) < points->numElements) std::memcpy(&p, points->data + uint64_t(c) * sizeof p, sizeof p);
              vertices.push_back(apply(w, p));
            }
            // Vertices are not shared between sampled triangles: triangle t owns 3t to 3t + 2,
            // which holds because three vertices were just appended for it.
            triangles.push_back({3 * t, 3 * t + 1, 3 * t + 2});
            // Stands in when the face information is absent, too short or of another element size;
            // the material is then the voxel's base id.
            FaceRecord record{0, 7, voxel.materialIdBase};
            if (info && info->elementSize == sizeof record && f < info->numElements)
              std::memcpy(&record, info->data + uint64_t{f} * sizeof record, sizeof record);
            record.material += offset;
            faces.push_back(record);
          }
          PreviewObject& object = table.objects[static_cast<size_t>(voxels[static_cast<size_t>(emitter)]->previewSetsIndex)];
          // The second pair is the half-open range of sampled triangles, while the first adds up
          // the full point and triangle counts before sampling.
          object.pair2[0] = first, object.pair2[1] = static_cast<int32_t>(triangles.size());
          object.pair1[0] += static_cast<int32_t>(points->numElements);
          object.pair1[1] += static_cast<int32_t>(corners->numElements);
        }
      }
      // Each build is released before the next voxel's, so only one source mesh is held at a time.
      // The emissions keep transforms by value and nothing points into it any more.
      delete built;
    }
    appendChannel(channels, ChannelId::kVertices, ChannelId::kTriangles, MeshChannel::kVertexLike, vertices);
    appendChannel(channels, ChannelId::kTriangles, 0, MeshChannel::kTriangles, triangles);
    appendChannel(channels, ChannelId::kFaceInfo, 0, MeshChannel::kFaceInfo, faces);
  }
  // Written even when the budget is 0, so the objects are still listed without any geometry.
  std::vector<uint8_t> sets = table.serialize();
  appendChannel(channels, 12, 0, MeshChannel::kOtherData, sets, static_cast<uint32_t>(std::max<size_t>(sets.size(), 1)));
}

// Samples the taken voxels of `kind` (hair or particles) within `budget`
// primitives: every step-th strand or particle of each emission, in world
// space, with the object table `tableId`. Strands keep their points.
void buildPointPreview(AlembicMeshFile& file, std::vector<MeshChannel>& channels, double time, float span,
                       uint32_t kind, int32_t budget, uint16_t tableId) {
  const bool hair = kind == kVoxelHair;
  const auto& voxels = file.voxels();
  PreviewObjectTable table;
  // Maps a voxel index to its place in the table, with -1 for voxels of other kinds.
  std::vector<int32_t> tableIndex(voxels.size(), -1);
  for (size_t v = 0; v < voxels.size(); ++v) {
    const AlembicVoxel* voxel = voxels[v].get();
    if (!voxel || !(voxel->getKindFlags() & kind)) continue;
    const char* name = voxel->entry ? (file.useFullPaths() ? voxel->entry->fullName.ptr() : voxel->entry->name.ptr()) : "";
    PreviewObject object(voxel->objectNumber >= 0 ? voxel->objectNumber : static_cast<int32_t>(v), name ? name : "");
    object.pair3[0] = static_cast<int32_t>(v), object.pair3[1] = static_cast<int32_t>(v) + 1;
    tableIndex[v] = static_cast<int32_t>(table.objects.size());
    table.objects.push_back(object);
  }
  // With no voxel of this kind, no channel is added at all, not even an empty table.
  if (table.objects.empty()) return;
  const int64_t total = countPrimitives(file, kind, time);
  const int64_t limit = std::min<int64_t>(budget, total);
  std::vector<Vector> points;
  std::vector<int32_t> counts;
  if (limit > 0) {
    // For hair, the total, the limit and the stride count strands, not points.
    const auto step = static_cast<uint32_t>(std::ceil(static_cast<double>(total) / static_cast<double>(limit)));
    for (size_t v = 0; v < voxels.size(); ++v) {
      AlembicVoxel& voxel = *voxels[v];
      if (!taken(voxel, kind)) continue;
      std::unique_ptr<MeshVoxel> built(voxel.build(static_cast<int32_t>(v), time, span));
      const MeshChannel* at = built ? built->getChannel(hair ? ChannelId::kHairVertices : ChannelId::kParticlePositions) : nullptr;
      const MeshChannel* strands = built && hair ? built->getChannel(ChannelId::kHairStrandCounts) : nullptr;
      // Hair needs both its points and its strand counts; particles need positions only.
      if (!at || at->elementSize != sizeof(Vector) || (hair && (!strands || strands->elementSize != 4))) continue;
      // Strand j's first point (the builds checked the counts).
      std::vector<uint32_t> starts;
      const uint32_t primitives = hair ? strands->numElements : at->numElements;
      if (hair) {
        uint32_t first = 0;
        for (uint32_t j = 0; j < primitives; ++j) {
          starts.push_back(first);
          int32_t n;
          std::memcpy(&n, strands->data + 4 * uint64_t{j}, 4);
          first += static_cast<uint32_t>(n);
        }
        // The closing entry lets strand j span `starts[j]` to `starts[j + 1]` for the last strand
        // too. Counts 3, 5, 2 give 0, 3, 8, 10.
        starts.push_back(first);
      }
      std::vector<std::pair<int32_t, Transform>> emissions;
      if (!hidden(voxel)) emissions.emplace_back(static_cast<int32_t>(v), transformOf(built.get()));
      for (const int32_t instance : voxel.instances) {
        if (instance < 0 || instance >= static_cast<int32_t>(voxels.size()) || hidden(*voxels[static_cast<size_t>(instance)]))
          continue;
        std::unique_ptr<MeshVoxel> placed(voxels[static_cast<size_t>(instance)]->build(instance, time, span));
        emissions.emplace_back(instance, transformOf(placed.get()));
      }
      for (const auto& [emitter, w] : emissions) {
        const auto first = static_cast<int32_t>(hair ? counts.size() : points.size());
        // The limit is strict here, without the spare room of the mesh sampler. A strand is taken
        // whole, so hair may hold far more points than the limit.
        for (uint32_t j = 0; j < primitives && (hair ? counts.size() : points.size()) < static_cast<size_t>(limit); j += step) {
          // A particle is treated as a strand of one point, so one loop serves both kinds.
          const uint32_t begin = hair ? starts[j] : j, end = hair ? starts[j + 1] : j + 1;
          for (uint32_t i = begin; i < end && i < at->numElements; ++i) {
            Vector p;
            std::memcpy(&p, at->data + 12 * uint64_t{i}, 12);
            points.push_back(apply(w, p));
          }
          if (hair) counts.push_back(static_cast<int32_t>(end - begin));
        }
        const int32_t slot = tableIndex[static_cast<size_t>(emitter)];
        // Without an object in this table, the emitter's samples stay in the channels and only
        // their range goes unrecorded.
        if (slot < 0) continue;
        PreviewObject& object = table.objects[static_cast<size_t>(slot)];
        object.pair2[0] = first, object.pair2[1] = static_cast<int32_t>(hair ? counts.size() : points.size());
        object.pair1[0] += static_cast<int32_t>(at->numElements);
        object.pair1[1] += static_cast<int32_t>(primitives);
      }
    }
    if (hair) {
      appendChannel(channels, ChannelId::kHairVertices, ChannelId::kHairStrandCounts, MeshChannel::kVertexLike, points);
      appendChannel(channels, ChannelId::kHairStrandCounts, 0, MeshChannel::kStrandCounts, counts);
    } else {
      appendChannel(channels, ChannelId::kParticlePositions, 0, MeshChannel::kParticles, points);
    }
  }
  std::vector<uint8_t> sets = table.serialize();
  appendChannel(channels, tableId, 0, MeshChannel::kOtherData, sets, static_cast<uint32_t>(std::max<size_t>(sets.size(), 1)));
}

}  // namespace

// Instances are counted through their source, as `taken` refuses them directly. A visible source
// of 100 primitives with two visible instances counts 300; if the source is hidden, 200.
int64_t countPrimitives(const AlembicMeshFile& file, uint32_t kind, double time) {
  const auto& voxels = file.voxels();
  int64_t total = 0;
  for (const auto& voxel : voxels) {
    if (!voxel || !taken(*voxel, kind)) continue;
    // Asked once per source: its instances repeat the same geometry and so the same count.
    const int64_t count = voxel->getPrimitiveCount(time);
    if (!hidden(*voxel)) total += count;
    for (const int32_t instance : voxel->instances)
      if (instance >= 0 && instance < static_cast<int32_t>(voxels.size()) && !hidden(*voxels[static_cast<size_t>(instance)]))
        total += count;
  }
  return total;
}

MeshVoxel* AlembicPreview::build(int32_t index, double time, float step) {
  AlembicMeshFile& file = owner();
  const auto& voxels = file.voxels();
  // Runs before any counting or sampling, since both read the hidden bit. Voxels already hidden
  // are not looked up again.
  if (file.recordOptions().useVisibility && file.archive()) {
    for (const auto& voxel : voxels)
      if (voxel && voxel->entry && !hidden(*voxel) && isHiddenAt(*file.archive(), *voxel->entry, time))
        voxel->kindWord |= kVoxelHidden;
  }
  std::vector<MeshChannel> channels;
  // Without a mesh voxel the sampler is skipped, so no empty mesh object table is written.
  if (std::any_of(voxels.begin(), voxels.end(), [](const auto& v) { return v && (v->getKindFlags() & kVoxelMesh); })) {
    // The meshes it samples need their geometry only.
    const GeometryOnlyScope geometryOnly(file);
    buildMeshPreview(file, channels, time, step);
  }
  {
    // Strands and particles, sampled within their budgets.
    const GeometryOnlyScope geometryOnly(file);
    buildPointPreview(file, channels, time, step, kVoxelHair, file.previewStrandBudget(), 36);
    buildPointPreview(file, channels, time, step, kVoxelParticles, file.previewParticleBudget(), 37);
  }
  // Per mesh, then per hair object, its material paths and string
  // attributes.
  PreviewStringLists lists;
  // Kind is the outer loop, so meshes come before hair whatever their order in the file. Within a
  // kind the order and test match those of the object tables, so list entries line up with the
  // table's objects.
  for (const uint32_t kind : {kVoxelMesh, kVoxelHair})
    for (const auto& voxel : voxels) {
      if (!voxel || !(voxel->getKindFlags() & kind)) continue;
      const AlembicVoxelSharedData& shared = *voxel->sharedData();
      PreviewStringListEntry& entry = lists.emplace_back();
      for (const CharString& path : shared.materialPaths) entry.materialPaths.emplace_back(path.ptr() ? path.ptr() : "");
      // Names and values are parallel lists, so one index serves both.
      for (size_t k = 0; k < shared.stringAttributeNames.size(); ++k)
        entry.items.push_back({shared.stringAttributeNames[k], shared.stringAttributeValues[k], 0});
    }
  if (!lists.empty()) writePreviewStringLists(lists, channels.emplace_back());
  const std::vector<uint8_t> sets = static_cast<const DefaultMeshSetsData*>(file.getSetsData())->serialize();
  appendChannel(channels, ChannelId::kSetsData, 0, MeshChannel::kSetsData, sets, static_cast<uint32_t>(std::max<size_t>(sets.size(), 1)));
  // A null or empty text adds no channel.
  if (const char* text = file.recordOptions().extraText.ptr(); text && *text) {
    MeshChannel channel;
    channel.initString(39, text);
    channels.push_back(channel);
  }
  auto* voxel = new MeshVoxel;
  voxel->setChannels(std::move(channels));
  voxel->voxelIndex = index;
  // Channels were appended in the order they were built, so sorting has to wait until the voxel
  // holds them all.
  voxel->sortChannels();
  return voxel;
}

}  // namespace KUtils
