#pragma once
// Fixtures of the mesh file tests: voxels made of channels, streams over
// bytes, temporary files and the independent Python reader.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kutils/pbuf_stream.h"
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

// A file name in the temporary folder, unique to the process and the name.
std::string tempPath(const std::string& name);
void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
// The Python reader's summary of a file, or its error line.
std::string pythonSummary(const std::string& path, int* exitCode);

// A mesh voxel of a unit quad as two triangles with the diagonal hidden.
KUtils::MeshVoxel& quadVoxel(KUtils::MeshVoxel& voxel);

}  // namespace meshfiles_test
