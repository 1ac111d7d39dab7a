/*
 * Reads the face count of each voxel in a mesh cache file and divides voxels into groups of
 * limited size by cutting them in space. The read goes from the header to the voxel table and from
 * there to each voxel block; it fills in face counts only, so the boxes must be set elsewhere
 * before voxels are sorted. Sorting gives three orders of the same voxels, one for each axis.
 * Grouping then cuts these lists in place, again and again, and reports each finished group
 * through the callback. The three lists must hold the same voxels, as one cut position serves them
 * all.
 */
#include "assets/voxel_grouping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

#include "kutils/streams/pfile_stream.h"

namespace kldx {

namespace {

constexpr char kFileId[7] = {'k', 'l', 'm', 'e', 's', 'h', '\0'};
constexpr uint32_t kFileVersion = 4096;
// An 8-byte block offset and 28 more bytes, which are passed over here.
constexpr size_t kTableEntryBytes = 36;
// The fields read in readFaceCount: 4 + 4 + 2 + 2 + 4 bytes.
constexpr size_t kChannelHeaderBytes = 16;
constexpr uint16_t kFaceChannel = 1;

// Reads exactly sizeof(T) little-endian bytes.
template <class T>
bool readValue(PFileStream& stream, T& value) {
  return !stream.ReadBuffer(&value, static_cast<int32_t>(sizeof value));
}

// The face count of the voxel block at `offset`: the element count of its
// first face channel, 0 without one; false when the block cannot be read.
bool readFaceCount(PFileStream& stream, uint64_t offset, int64_t fileSize, int32_t& faces) {
  faces = 0;
  uint32_t channels = 0;
  if (offset > static_cast<uint64_t>(fileSize) || stream.Seek(static_cast<int64_t>(offset))) return false;
  if (!readValue(stream, channels)) return false;
  // A count the rest of the file cannot hold comes from a broken file.
  const auto headerRoom = static_cast<uint64_t>(fileSize) - offset - sizeof channels;
  // The four count bytes were just read, so the subtraction above cannot go below zero. Dividing
  // the room, instead of multiplying the count, avoids overflow.
  if (channels > headerRoom / kChannelHeaderBytes) return false;
  for (uint32_t c = 0; c < channels; ++c) {
    uint32_t unused = 0, elements = 0, flags = 0;
    uint16_t id = 0, indexId = 0;
    // A short field is left zero, as the header was cleared.
    if (!readValue(stream, unused)) unused = 0;
    if (!readValue(stream, elements)) elements = 0;
    if (!readValue(stream, id)) id = 0;
    if (!readValue(stream, indexId)) indexId = 0;
    if (!readValue(stream, flags)) flags = 0;
    if (id == kFaceChannel) {
      // The file stores an unsigned count; larger values are held at INT32_MAX so that the result
      // cannot turn negative.
      faces = static_cast<int32_t>(std::min<uint32_t>(elements, INT32_MAX));
      return true;
    }
  }
  return true;
}

bool readTable(PFileStream& stream, std::vector<VoxelInfo>& info) {
  char id[sizeof kFileId] = {};
  uint32_t version = 0;
  uint64_t tableOffset = 0;
  uint32_t count = 0;
  // All seven bytes are compared, the closing zero included, so a longer word with the same start
  // does not pass.
  if (!readValue(stream, id) || std::memcmp(id, kFileId, sizeof id) != 0) return false;
  if (!readValue(stream, version) || version != kFileVersion) return false;
  if (!readValue(stream, tableOffset) || tableOffset == 0) return false;
  const int64_t fileSize = stream.GetSize();
  if (fileSize < 0 || tableOffset > static_cast<uint64_t>(fileSize)) return false;
  if (stream.Seek(static_cast<int64_t>(tableOffset)) || !readValue(stream, count) || count == 0) return false;
  // The table must fit in the file before anything is sized by its count.
  if (count > (static_cast<uint64_t>(fileSize) - tableOffset) / kTableEntryBytes) return false;
  // All offsets are read before any block, because readFaceCount seeks away from the table.
  std::vector<uint64_t> offsets(count);
  for (uint64_t& offset : offsets) {
    if (!readValue(stream, offset) || stream.SeekOff(kTableEntryBytes - sizeof offset)) return false;
  }
  info.assign(count, VoxelInfo{});
  for (uint32_t v = 0; v < count; ++v) {
    if (!readFaceCount(stream, offsets[v], fileSize, info[v].faceCount)) {
      info.clear();
      return false;
    }
  }
  return true;
}

// Starts inside out, so that the first voxel's box replaces both corners.
struct GroupBox {
  float min[3] = {1e20f, 1e20f, 1e20f};
  float max[3] = {-1e20f, -1e20f, -1e20f};
};

// Cuts one set of voxels, given in three orders, and calls itself for both sides. It ends because
// a cut leaves voxels on each side, so every call gets fewer than the one before.
void group(const std::vector<VoxelInfo>& info, std::span<int32_t> x, std::span<int32_t> y, std::span<int32_t> z,
           VoxelGroupCallback& callback) {
  if (x.empty()) {
    callback.onGroup({}, 0);
    return;
  }
  int64_t total = 0;
  GroupBox box;
  for (const int32_t v : x) {
    const VoxelInfo& e = info[static_cast<size_t>(v)];
    total += e.faceCount;
    const float lo[3] = {e.minX, e.minY, e.minZ}, hi[3] = {e.maxX, e.maxY, e.maxZ};
    for (int a = 0; a < 3; ++a) {
      box.min[a] = std::min(box.min[a], lo[a]);
      box.max[a] = std::max(box.max[a], hi[a]);
    }
  }
  if (total <= kVoxelGroupFaces) {
    // The x list is passed on whichever axis was cut, so the voxels of a group come in order of
    // their x centres.
    callback.onGroup(x, total);
    return;
  }
  const auto extent = [&box](int a) { return std::fabs(box.max[a] - box.min[a]); };
  // Both comparisons are strict, so on equal extents x goes before y and y before z.
  int axis = extent(1) > extent(0) ? 1 : 0;
  if (extent(2) > extent(axis)) axis = 2;
  const std::span<int32_t> lists[3] = {x, y, z};
  const std::span<int32_t> sorted = lists[axis];
  const auto centre = [&info, axis](int32_t v) { return info[static_cast<size_t>(v)].centre(axis); };

  // Runs of equal centres are never divided; the cut goes before the first
  // run that makes the balance worse.
  int64_t left = 0, best = total, bestLeft = 0;
  size_t bestCount = 0;
  float cut = 0;
  bool cutFound = false;
  for (size_t i = 0; i < sorted.size();) {
    const float first = centre(sorted[i]);
    size_t j = i;
    int64_t runLeft = left;
    while (j < sorted.size() && centre(sorted[j]) <= first) runLeft += info[static_cast<size_t>(sorted[j++])].faceCount;
    const int64_t imbalance = std::llabs(total - 2 * runLeft);
    // An equal imbalance does not stop the search, so a run without faces joins the left side.
    if (imbalance > best) {
      cut = first;
      cutFound = true;
      break;
    }
    best = imbalance;
    left = runLeft;
    bestLeft = runLeft;
    bestCount = j;
    i = j;
  }
  if (!cutFound || cut < -1e29f || bestCount == 0 || std::min(bestLeft, total - bestLeft) < kVoxelGroupMinimumSide) {
    callback.onGroup(x, total);
    return;
  }
  for (int a = 0; a < 3; ++a) {
    if (a == axis) continue;
    // The chosen list is already divided by its order. The stable partition brings the same voxels
    // to the front of the other two and keeps their sorting, so the next calls need no new sort.
    std::stable_partition(lists[a].begin(), lists[a].end(), [&](int32_t v) { return centre(v) < cut; });
  }
  // The lower side goes first, which makes the groups come out in depth-first order.
  group(info, x.first(bestCount), y.first(bestCount), z.first(bestCount), callback);
  group(info, x.subspan(bestCount), y.subspan(bestCount), z.subspan(bestCount), callback);
}

}  // namespace

float VoxelInfo::centre(int axis) const {
  switch (axis) {
    case 0: return (minX + maxX) * 0.5f;
    case 1: return (minY + maxY) * 0.5f;
    default: return (minZ + maxZ) * 0.5f;
  }
}

bool readVoxelInfoTable(std::vector<VoxelInfo>& info, const char* path) {
  info.clear();
  PFileStream stream;
  if (!path || stream.open(path, PFileStream::GenericRead, PFileStream::ShareRead, PFileStream::FlagRegularFile)) {
    return false;
  }
  const bool read = readTable(stream, info);
  // Whatever step failed, the caller finds an empty list and no half-read one.
  if (!read) info.clear();
  return read;
}

// Voxels with equal centres may come in any order; group() keeps them together, so the cut along
// that axis is not affected.
VoxelAxisLists sortVoxelsByCentre(const std::vector<VoxelInfo>& info, const std::vector<int32_t>& voxels) {
  VoxelAxisLists lists;
  for (int a = 0; a < 3; ++a) {
    std::vector<int32_t>& list = lists.axes[static_cast<size_t>(a)];
    list = voxels;
    std::sort(list.begin(), list.end(), [&info, a](int32_t l, int32_t r) {
      return info[static_cast<size_t>(l)].centre(a) < info[static_cast<size_t>(r)].centre(a);
    });
  }
  return lists;
}

// The lists are reordered during the call and the groups' spans point into them, so a callback
// that needs the indices later must copy them.
void groupVoxelsByBounds(const std::vector<VoxelInfo>& info, VoxelAxisLists& lists, VoxelGroupCallback& callback) {
  group(info, lists.axes[0], lists.axes[1], lists.axes[2], callback);
}

}  // namespace kldx
