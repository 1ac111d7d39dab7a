/*
 * Converts between a voxel's raw channel table and the typed arrays that subdivision edits.
 * Filling borrows channel payloads where the layout already fits, and unpacks face records and
 * four-float colours into arrays of the view's own. Storing goes the other way: it packs the
 * arrays into owned channels, collects them in a new table and swaps that in at the end. A
 * borrowed array reads the voxel's memory, so the voxel's channels must outlive the view's use of
 * them.
 */
#include "meshfiles/mesh_info.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_voxel.h"

namespace KUtils {

using namespace ChannelId;

namespace {

// A typed window on a channel's payload with no copy; a null channel or one without data gives an
// empty array, so callers can pass a getChannel result straight in. perElement is the number of T
// in one element: 4 triangles at 3 give 12 integers.
template <class T>
SharedArray<T> borrowed(const MeshChannel* channel, uint32_t perElement = 1) {
  if (!channel || !channel->hasData()) return {};
  // Multiplied in 64 bits, as elements times perElement can pass 32 bits, then capped to what the
  // array's signed count can hold.
  const uint64_t count = uint64_t{channel->numElements} * perElement;
  return SharedArray<T>::borrow(reinterpret_cast<T*>(channel->data),
                                static_cast<int32_t>(std::min<uint64_t>(count, INT32_MAX)));
}

// An owned channel holding a copy of `count` elements of `elementSize` bytes.
template <class T>
MeshChannel copied(uint16_t id, uint16_t indexId, uint32_t flags, const T* values, int32_t count, uint32_t perElement) {
  // count is in units of T, not elements: 12 floats at 3 per element make 4 elements of 12 bytes.
  // A negative count is treated as 0, and with no elements the copy is skipped, so values may then
  // be null.
  MeshChannel channel;
  const uint32_t elements = static_cast<uint32_t>(std::max(count, 0)) / perElement;
  channel.init(static_cast<uint32_t>(sizeof(T) * perElement), elements, id, indexId, flags, true);
  if (elements) std::memcpy(channel.data, values, channel.payloadSize());
  return channel;
}

}  // namespace

// Returns the masked bit itself, so a visible edge gives 1, 2 or 4. Triangle 23, edge 1 reads word
// 2 shifted right by 9 and tests bit 1. With no array, or a word past its end, the edge counts as
// visible.
uint32_t MeshVoxelMeshInfo::getEdgeVisibility(int32_t triangle, int32_t edge) const {
  if (!edgeVisibility.data()) return 1;
  const int32_t word = triangle / 10;
  if (word < 0 || word >= edgeVisibility.count()) return 1;
  const uint32_t bits = static_cast<uint32_t>(edgeVisibility[word]) >> (3 * (triangle % 10));
  return bits & (1u << edge);
}

void MeshVoxelMeshInfo::computeNormals() {
  const int32_t n = getNumVertices();
  // Sized before the early return, so the normals match the vertex count even for an empty mesh.
  normals.allocate(n);
  if (n < 1) return;
  // The loop below adds into these entries, so they have to start at zero.
  std::fill(normals.begin(), normals.end(), MeshVector3{0, 0, 0});
  const MeshVector3* p = getVertices();
  const int32_t* faces = getFaces();
  for (int32_t t = 0; t < getNumFaces(); ++t) {
    const int32_t a = faces[3 * t];
    const int32_t b = faces[3 * t + 1];
    const int32_t c = faces[3 * t + 2];
    const float ux = p[b].x - p[a].x, uy = p[b].y - p[a].y, uz = p[b].z - p[a].z;
    const float vx = p[c].x - p[a].x, vy = p[c].y - p[a].y, vz = p[c].z - p[a].z;
    // Left unnormalised on purpose: its length is twice the triangle's area, which gives the
    // weighting. Corners (0,0,0), (2,0,0), (0,1,0) have area 1 and add (0,0,2) to each of the
    // three.
    const MeshVector3 cross{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    for (int32_t corner : {a, b, c}) {
      normals[corner].x += cross.x;
      normals[corner].y += cross.y;
      normals[corner].z += cross.z;
    }
  }
  for (MeshVector3& normal : normals) {
    const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    // A zero sum is left alone, since dividing by its length would give NaNs.
    if (length > 0.0f) normal = {normal.x / length, normal.y / length, normal.z / length};
  }
}

// Map channels are appended to the view, so it should be a fresh one. Normals are not taken from
// the voxel; they stay as they were until computeNormals runs.
void fillMeshInfoFromVoxel(MeshVoxelMeshInfo& info, const MeshVoxel& voxel) {
  const MeshChannel* vertices = voxel.getChannel(kVertices);
  const MeshChannel* triangles = voxel.getChannel(kTriangles);
  if (!vertices || !triangles || !vertices->hasData() || !triangles->hasData()) return;
  info.vertices = borrowed<MeshVector3>(vertices);
  info.triangles = borrowed<int32_t>(triangles, 3);
  const int32_t count = info.getNumFaces();
  info.materialIds.allocate(count);
  info.edgeVisibility.allocate(edgeVisibilityWords(count));
  // Visibility bits are ORed in below, ten triangles to a word, so the words must be cleared
  // first.
  std::fill(info.edgeVisibility.begin(), info.edgeVisibility.end(), 0);
  const MeshChannel* faceInfo = voxel.getChannel(kFaceInfo);
  const bool hasInfo = faceInfo && faceInfo->hasData();
  // Face records may be fewer than the triangles; the triangles beyond them get material 0 and
  // three visible edges.
  const int32_t withInfo = hasInfo ? std::min<int32_t>(count, static_cast<int32_t>(faceInfo->numElements)) : 0;
  const auto* records = hasInfo ? reinterpret_cast<const uint32_t*>(faceInfo->data) : nullptr;
  for (int32_t t = 0; t < count; ++t) {
    // A record is three words: the low three bits of the second are the edge flags and the third
    // is the material id. Flags of 5 on triangle 12 show edges 0 and 2, and land in word 1 shifted
    // left by 6.
    const uint32_t edges = t < withInfo ? records[3 * t + 1] & 7 : 7;
    info.materialIds[t] = t < withInfo ? static_cast<int32_t>(records[3 * t + 2]) : 0;
    info.edgeVisibility[t / 10] |= static_cast<int32_t>(edges << (3 * (t % 10)));
  }
  // Vertices and sharpness are parallel arrays, so they are taken as a pair or not at all.
  if (voxel.getChannel(kCreaseVertices) && voxel.getChannel(kCreaseSharpness)) {
    info.creaseVertices = borrowed<int32_t>(voxel.getChannel(kCreaseVertices));
    info.creaseSharpness = borrowed<float>(voxel.getChannel(kCreaseSharpness));
  }
  if (voxel.getChannel(kCornerVertices) && voxel.getChannel(kCornerSharpness)) {
    info.cornerVertices = borrowed<int32_t>(voxel.getChannel(kCornerVertices));
    info.cornerSharpness = borrowed<float>(voxel.getChannel(kCornerSharpness));
  }
  for (const MeshChannel& channel : voxel.channels()) {
    // Keeps k within 0 to 99. The element size decides below between plain vectors and colours
    // with alpha.
    if (channel.id < kMapVertices || channel.id >= kMapVertices + kMaxMapChannels || !channel.hasData() ||
        (channel.elementSize != 12 && channel.elementSize != 16)) {
      continue;
    }
    const int32_t k = channel.id - kMapVertices;
    const bool shares = channel.indexChannelId == kTriangles;
    // Only triangle channels (of 12-byte elements once loaded) index map vertices.
    if (!shares && !isMapTriangles(channel.indexChannelId)) continue;
    // If the index channel is absent, the map gets an empty face array.
    const SharedInts faces = borrowed<int32_t>(voxel.getChannel(channel.indexChannelId), 3);
    if (channel.elementSize == 12) {
      auto map = std::make_unique<MeshVoxelMapChannel>(k, shares);
      map->setVertices(borrowed<MeshVector3>(&channel));
      map->setFaces(faces);
      info.mapChannels.push_back(std::move(map));
      continue;
    }
    const auto count = static_cast<int32_t>(std::min<uint32_t>(channel.numElements, INT32_MAX));
    const auto* rgba = reinterpret_cast<const float*>(channel.data);
    SharedVectors colours, alphas;
    colours.allocate(count);
    alphas.allocate(count);
    for (int32_t v = 0; v < count; ++v) {
      const float* c = rgba + 4 * static_cast<size_t>(v);
      colours[v] = {c[0], c[1], c[2]};
      alphas[v] = {c[3], 0, 0};
    }
    // The colours must go in directly before their alphas, because storeMeshInfoInVoxel looks for
    // the alphas in the next entry. Both parts get the same faces.
    for (const auto& [part, values] : {std::pair{MeshVoxelMapChannel::Part::kColours, colours},
                                       std::pair{MeshVoxelMapChannel::Part::kAlphas, alphas}}) {
      auto map = std::make_unique<MeshVoxelMapChannel>(k, shares, part);
      map->setVertices(values);
      map->setFaces(faces);
      info.mapChannels.push_back(std::move(map));
    }
  }
  info.velocities = borrowed<MeshVector3>(voxel.getChannel(kVelocities));
  info.ngonStarts = borrowed<int32_t>(voxel.getChannel(kNgonStarts));
  // Built last, since it takes the view itself and needs its arrays in place.
  info.polygons = buildMeshPolygons(info);
}

// The view's arrays may still borrow the voxel's payloads, so everything is copied into a separate
// table before setChannels replaces the old one.
void storeMeshInfoInVoxel(MeshVoxelMeshInfo& info, MeshVoxel& voxel) {
  // Read while the old table is still in place; the new one is not built in id order (face info,
  // 6, precedes normals, 4), so it is sorted again at the end if the old one was.
  const bool wasSorted = voxel.sorted();
  std::vector<MeshChannel> table;
  const int32_t vertexCount = info.getNumVertices();
  const int32_t triangleCount = info.getNumFaces();
  table.push_back(copied<float>(kVertices, kTriangles, 0x401, &info.vertices.data()->x, 3 * vertexCount, 3));
  table.push_back(copied<int32_t>(kTriangles, 0, 0x402, info.triangles.data(), 3 * triangleCount, 3));
  std::vector<uint32_t> records(3 * static_cast<size_t>(triangleCount));
  for (int32_t t = 0; t < triangleCount; ++t) {
    uint32_t edges = 0;
    // getEdgeVisibility answers any non-zero value, so it is turned back into bit e here. After
    // clearEdgeVisibility it answers 1 for each edge, giving flags of 7.
    for (int32_t e = 0; e < 3; ++e) edges |= info.getEdgeVisibility(t, e) ? 1u << e : 0;
    records[3 * t + 1] = edges;
    records[3 * t + 2] =
        info.materialIds.data() && t < info.materialIds.count() ? static_cast<uint32_t>(info.materialIds[t]) : 0;
  }
  table.push_back(copied<uint32_t>(kFaceInfo, 0, 0x408, records.data(), 3 * triangleCount, 3));
  // Normals that don't match the vertices one for one are dropped, and an empty normals channel is
  // written instead.
  const bool hasNormals = info.normals.count() == vertexCount && vertexCount > 0;
  table.push_back(copied<float>(kNormals, kTriangles, 0x401, hasNormals ? &info.normals.data()->x : nullptr,
                                hasNormals ? 3 * vertexCount : 0, 3));
  for (size_t m = 0; m < info.mapChannels.size(); ++m) {
    const std::unique_ptr<MeshVoxelMapChannel>& map = info.mapChannels[m];
    // Alphas were already written as the fourth float of the colour entry before them.
    if (map->part == MeshVoxelMapChannel::Part::kAlphas) continue;
    const auto k = static_cast<uint16_t>(map->channelIndex);
    const bool own = !map->sharesTriangles;
    // A map with its own triangles at k = 3 is indexed by channel 2003; one that shares the mesh's
    // points to channel 1, and no second copy of the faces is written.
    const auto index = static_cast<uint16_t>(own ? kMapTriangles + k : kTriangles);
    if (map->part == MeshVoxelMapChannel::Part::kColours) {
      // Its alphas follow it; both were refined alike, so their vertices
      // pair up (an alpha missing reads as opaque).
      const MeshVoxelMapChannel* alphas = m + 1 < info.mapChannels.size() ? info.mapChannels[m + 1].get() : nullptr;
      const int32_t count = map->getNumVertices();
      std::vector<float> rgba(4 * static_cast<size_t>(std::max(count, 0)));
      for (int32_t v = 0; v < count; ++v) {
        const MeshVector3& c = map->getVertices()[v];
        const bool paired = alphas && alphas->part == MeshVoxelMapChannel::Part::kAlphas && v < alphas->getNumVertices();
        float* out = rgba.data() + 4 * static_cast<size_t>(v);
        out[0] = c.x, out[1] = c.y, out[2] = c.z;
        out[3] = paired ? alphas->getVertices()[v].x : 1.0f;
      }
      table.push_back(copied<float>(kMapVertices + k, index, 0x401, rgba.data(), 4 * count, 4));
    } else {
      table.push_back(copied<float>(kMapVertices + k, index, 0x401,
                                    map->getVertices() ? &map->getVertices()->x : nullptr, 3 * map->getNumVertices(),
                                    3));
    }
    if (own) {
      table.push_back(copied<int32_t>(kMapTriangles + k, 0, 0x402, map->getFaces(), 3 * map->getNumFaces(), 3));
    }
  }
  // Velocities are kept only while they pair up with the current vertices; a count left over from
  // before a change of vertices leaves the channel out.
  if (info.velocities.count() == vertexCount && vertexCount > 0) {
    table.push_back(copied<float>(kVelocities, kTriangles, 0x401, &info.velocities.data()->x, 3 * vertexCount, 3));
  }
  // Whole-voxel values stay as they are; the rest of the old table goes.
  std::vector<MeshChannel>& old = voxel.channels();
  for (MeshChannel& channel : old) {
    if (channel.flags & MeshChannel::kOtherData) {
      table.push_back(channel);
      // Resets the old entry once the new table has it, so the two tables don't both hold the
      // channel when the old one is replaced.
      channel = MeshChannel();
    }
  }
  if (info.faceSources.count() > 0) {
    table.push_back(copied<int32_t>(kFaceSources, 0, 0x404, info.faceSources.data(), info.faceSources.count(), 1));
  }
  voxel.setChannels(std::move(table));
  if (wasSorted) voxel.sortChannels();
}

}  // namespace KUtils
