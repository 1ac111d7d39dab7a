#pragma once
// Fixtures of the mesh file tests: voxels made of channels, streams over
// bytes, temporary files and the independent Python reader.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kutils/streams/pbuf_stream.h"
#include "meshfiles/mesh_channel.h"
#include "meshfiles/mesh_voxel.h"
#include "meshfiles/payload_bytes.h"

namespace meshfiles_test {

using Bytes = std::vector<uint8_t>;

// Appends the little-endian bytes of a value.
template <class T>
void put(Bytes& bytes, T value) {
  KUtils::appendValue(bytes, value);
}

template <class T>
T get(const Bytes& bytes, size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// A channel record owning a copy of `payload` (numElements = payload size
// / elementSize).
KUtils::MeshChannel channelOf(uint16_t id, uint32_t elementSize, const Bytes& payload, uint16_t indexId = 0,
                              uint32_t flags = KUtils::MeshChannel::kOtherData);
template <class T>
KUtils::MeshChannel channelOfValues(uint16_t id, uint32_t elementSize, const std::vector<T>& values,
                                    uint16_t indexId = 0, uint32_t flags = KUtils::MeshChannel::kOtherData) {
  Bytes payload(values.size() * sizeof(T));
  if (!payload.empty()) std::memcpy(payload.data(), values.data(), payload.size());
  return channelOf(id, elementSize, payload, indexId, flags);
}

// A read stream over bytes the caller keeps alive.
struct ByteStream {
  explicit ByteStream(Bytes& bytes) { stream.setBuffer(bytes.data(), static_cast<int32_t>(bytes.size())); }
  PBufStream stream;
};

// The bytes a voxel saves to.
Bytes savedBytes(KUtils::MeshVoxel& voxel);
// Loads a voxel block from bytes.
KUtils::ErrorCode loadBytes(KUtils::MeshVoxel& voxel, Bytes& bytes, float frameFraction = 0.0f,
                            int32_t requestedLevel = 0);

// Header, table offset 23, one voxel block without channels and a frame of
// one voxel: box (0, 0, 0)-(1, 1, 1), flags 1.
Bytes goldenFile();
// The whole text of an error chain.
std::string text(const KUtils::ErrorCode& error);

// A file name in the temporary folder, unique to the process and the name.
std::string tempPath(const std::string& name);
void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
// The Python reader's summary of a file, or its error line.
std::string pythonSummary(const std::string& path, int* exitCode);

// A mesh voxel of a unit quad as two triangles with the diagonal hidden.
KUtils::MeshVoxel& quadVoxel(KUtils::MeshVoxel& voxel);

}  // namespace meshfiles_test

#include <memory>

#include "meshfiles/mesh_interface.h"

namespace meshfiles_test {

// An in-memory voxel source: voxels with their boxes and flags, handed out
// as they are.
class TestMeshSource final : public KUtils::MeshInterface {
 public:
  void add(std::unique_ptr<KUtils::MeshVoxel> voxel, const KUtils::MeshBox& box, uint32_t flags) {
    voxels.push_back(std::move(voxel));
    boxes.push_back(box);
    flagsOf.push_back(flags);
  }
  int32_t getNumVoxels() const override { return static_cast<int32_t>(voxels.size()); }
  KUtils::MeshBox getVoxelBBox(int32_t index) const override { return boxes[static_cast<size_t>(index)]; }
  uint32_t getVoxelFlags(int32_t index) const override { return flagsOf[static_cast<size_t>(index)]; }
  using KUtils::MeshInterface::getVoxel;
  KUtils::MeshVoxel* getVoxel(int32_t index, uint64_t*) override { return voxels[static_cast<size_t>(index)].get(); }
  using KUtils::MeshInterface::releaseVoxel;
  void releaseVoxel(KUtils::MeshVoxel*, uint64_t*) override { ++released; }

  std::vector<std::unique_ptr<KUtils::MeshVoxel>> voxels;
  std::vector<KUtils::MeshBox> boxes;
  std::vector<uint32_t> flagsOf;
  int released = 0;
};

// A voxel holding one whole-voxel value in channel 50.
std::unique_ptr<KUtils::MeshVoxel> valueVoxel(int32_t value);
// The value of channel 50 of a voxel, or -1.
int32_t valueOf(const KUtils::MeshVoxel* voxel);

}  // namespace meshfiles_test
