#pragma once
// Mesh cache files for the proxy tests, written with the mesh file
// library's own writer: voxels of triangle grids and boxes.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kutils/maths/vector.h"
#include "meshfiles/klmesh_format.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_interface.h"
#include "meshfiles/mesh_voxel.h"

namespace proxy_test {

// The little-endian value at `at`.
template <class T>
T valueAt(const std::vector<uint8_t>& bytes, size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Appends a channel owning a copy of `values` (`perElement` values each).
template <class T>
void addChannel(KUtils::MeshVoxel& voxel, uint16_t id, const std::vector<T>& values, uint32_t perElement,
                uint16_t indexId = 0, uint32_t flags = KUtils::MeshChannel::kOtherData) {
  KUtils::MeshChannel channel;
  channel.init(static_cast<uint32_t>(sizeof(T) * perElement), static_cast<uint32_t>(values.size() / perElement), id,
               indexId, flags, true);
  if (!values.empty()) std::memcpy(channel.data, values.data(), values.size() * sizeof(T));
  voxel.channels().push_back(channel);
}

// A box from `lo` to `hi` as 12 triangles.
inline std::unique_ptr<KUtils::MeshVoxel> boxVoxel(const KUtils::Vector& lo, const KUtils::Vector& hi) {
  auto voxel = std::make_unique<KUtils::MeshVoxel>();
  const std::vector<float> corners{lo.x, lo.y, lo.z, hi.x, lo.y, lo.z, hi.x, hi.y, lo.z, lo.x, hi.y, lo.z,
                                   lo.x, lo.y, hi.z, hi.x, lo.y, hi.z, hi.x, hi.y, hi.z, lo.x, hi.y, hi.z};
  const std::vector<int32_t> faces{0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                   1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
  addChannel(*voxel, KUtils::ChannelId::kVertices, corners, 3, 0, KUtils::MeshChannel::kVertexLike);
  addChannel(*voxel, KUtils::ChannelId::kTriangles, faces, 3, 0, KUtils::MeshChannel::kTriangles);
  voxel->sortChannels();
  return voxel;
}

// A square from (-1, -1) to (1, 1) at z = 0 facing +z, two triangles, over
// two levels: level 1 cuts each triangle into four at its edge midpoints.
// Every corner asks for `demand` of detail.
inline std::unique_ptr<KUtils::MeshVoxel> levelledSquareVoxel(float demand) {
  namespace Id = KUtils::ChannelId;
  using KUtils::MeshChannel;
  auto voxel = std::make_unique<KUtils::MeshVoxel>();
  const std::vector<float> corners{-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  std::vector<float> fine = corners;
  // Midpoints 4 (0-1), 5 (1-2), 6 (2-0), 7 (2-3), 8 (3-0).
  fine.insert(fine.end(), {0, -1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, -1, 0, 0});
  addChannel(*voxel, Id::kVertices, corners, 3, Id::kTriangles, MeshChannel::kVertexLike | 2u << MeshChannel::kLevelCountShift);
  addChannel(*voxel, Id::kTriangles, std::vector<int32_t>{0, 1, 2, 0, 2, 3}, 3, 0, MeshChannel::kTriangles);
  addChannel(*voxel, Id::kFaceInfo, std::vector<uint32_t>{0, 7, 0, 0, 7, 0}, 3, 0, MeshChannel::kFaceInfo);
  addChannel(*voxel, Id::kLevelDemand, std::vector<float>(4, demand), 1);
  addChannel(*voxel, Id::kLevelVertices + 1, fine, 3, Id::kLevelTriangles + 1, MeshChannel::kVertexLike);
  addChannel(*voxel, Id::kLevelTriangles + 1,
             std::vector<int32_t>{0, 4, 6, 4, 1, 5, 6, 5, 2, 4, 5, 6, 0, 6, 8, 6, 2, 7, 8, 7, 3, 6, 7, 8}, 3, 0,
             MeshChannel::kTriangles);
  std::vector<uint32_t> info;
  for (int t = 0; t < 8; ++t) info.insert(info.end(), {0, 7, 0});
  addChannel(*voxel, Id::kLevelFaceInfo + 1, info, 3, 0, MeshChannel::kFaceInfo);
  voxel->sortChannels();
  return voxel;
}

// Voxels handed to the writer as they are.
class VoxelSource final : public KUtils::MeshInterface {
 public:
  void add(std::unique_ptr<KUtils::MeshVoxel> voxel, const KUtils::MeshBox& box, uint32_t flags = KUtils::kVoxelMesh) {
    voxels_.push_back(std::move(voxel));
    boxes_.push_back(box);
    flags_.push_back(flags);
  }
  int32_t getNumVoxels() const override { return static_cast<int32_t>(voxels_.size()); }
  KUtils::MeshBox getVoxelBBox(int32_t index) const override { return boxes_[static_cast<size_t>(index)]; }
  uint32_t getVoxelFlags(int32_t index) const override { return flags_[static_cast<size_t>(index)]; }
  using KUtils::MeshInterface::getVoxel;
  KUtils::MeshVoxel* getVoxel(int32_t index, uint64_t*) override { return voxels_[static_cast<size_t>(index)].get(); }
  using KUtils::MeshInterface::releaseVoxel;
  void releaseVoxel(KUtils::MeshVoxel*, uint64_t*) override { ++released; }

  int released = 0;

 private:
  std::vector<std::unique_ptr<KUtils::MeshVoxel>> voxels_;
  std::vector<KUtils::MeshBox> boxes_;
  std::vector<uint32_t> flags_;
};

// A file of the one voxel; the writer's error text, or empty.
inline std::string writeVoxelFile(const std::string& path, std::unique_ptr<KUtils::MeshVoxel> voxel,
                                  const KUtils::MeshBox& box) {
  VoxelSource source;
  source.add(std::move(voxel), box);
  const KUtils::ErrorCode error = source.saveMeshFile(path.c_str());
  return error ? std::string(error.toString().ptr()) : std::string();
}

// A file of one box voxel from `lo` to `hi`.
inline std::string writeBoxFile(const std::string& path, const KUtils::Vector& lo, const KUtils::Vector& hi) {
  return writeVoxelFile(path, boxVoxel(lo, hi), {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z});
}

// A channel written compressed in place of its own data: the elements it
// claims and its zlib stream.
struct PackedChannel {
  uint16_t id = 0;
  uint32_t numElements = 0;
  std::vector<uint8_t> stream;
};

// A voxel as writeRawVoxelsFile writes it.
struct RawVoxel {
  const KUtils::MeshVoxel* voxel = nullptr;
  KUtils::MeshBox box;
  uint32_t flags = KUtils::kVoxelMesh;
  const PackedChannel* packed = nullptr;
};

// A file of the voxels, each with its channels written as they stand,
// uncompressed, empty ones included (the layout of caches written before
// the writer left empty channels out), except its `packed`, written
// compressed. Its table holds `frames` frames, each naming every voxel's
// block `entries` times.
inline void writeRawVoxelsFile(const std::string& path, const std::vector<RawVoxel>& voxels, uint32_t frames = 1,
                               uint32_t entries = 1) {
  std::vector<uint8_t> bytes;
  const auto put = [&bytes](const void* data, size_t size) {
    const auto* from = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), from, from + size);
  };
  put(KUtils::kMeshFileId, 7);
  put(&KUtils::kMeshFileVersion, 4);
  const size_t tableSlot = bytes.size();
  bytes.resize(bytes.size() + 8);
  std::vector<uint64_t> blocks;
  for (const RawVoxel& raw : voxels) {
    const PackedChannel* packed = raw.packed;
    const auto isPacked = [packed](const KUtils::MeshChannel& channel) { return packed && packed->id == channel.id; };
    blocks.push_back(bytes.size());
    const auto count = static_cast<int32_t>(raw.voxel->channels().size());
    put(&count, 4);
    for (KUtils::MeshChannel channel : raw.voxel->channels()) {
      channel.flags &= ~(KUtils::MeshChannel::kCompressed | KUtils::MeshChannel::kOwnsData);
      if (isPacked(channel)) {
        channel.flags |= KUtils::MeshChannel::kCompressed;
        channel.numElements = packed->numElements;
      }
      uint8_t header[KUtils::kChannelHeaderBytes];
      KUtils::packChannelHeader(channel, header);
      put(header, sizeof header);
    }
    for (const KUtils::MeshChannel& channel : raw.voxel->channels()) {
      if (isPacked(channel)) {
        const auto length = static_cast<int32_t>(packed->stream.size());
        put(&length, 4);
        put(packed->stream.data(), packed->stream.size());
      } else if (channel.payloadSize()) {
        put(channel.data, channel.payloadSize());
      }
    }
    for (const KUtils::MeshChannel& channel : raw.voxel->channels()) {
      const uint32_t sum = channel.checksum();
      put(&sum, 4);
    }
  }
  const uint64_t table = bytes.size();
  std::memcpy(bytes.data() + tableSlot, &table, 8);
  const auto count = static_cast<uint32_t>(voxels.size()) * entries;
  const uint32_t end = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    put(&count, 4);
    for (size_t v = 0; v < voxels.size(); ++v) {
      for (uint32_t e = 0; e < entries; ++e) {
        put(&blocks[v], 8);
        put(voxels[v].box.data(), 24);
        put(&voxels[v].flags, 4);
      }
    }
  }
  put(&end, 4);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A file of the one voxel, written as writeRawVoxelsFile writes it.
inline void writeRawVoxelFile(const std::string& path, const KUtils::MeshVoxel& voxel, const KUtils::MeshBox& box,
                              const PackedChannel* packed = nullptr) {
  writeRawVoxelsFile(path, {RawVoxel{&voxel, box, KUtils::kVoxelMesh, packed}});
}

}  // namespace proxy_test
