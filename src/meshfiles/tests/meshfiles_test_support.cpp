/*
 * Builds small meshes and raw bytes for the tests and turns results back into values that are easy
 * to compare. Channels are made from plain values and handed to a voxel, which can be saved to
 * memory and loaded again without touching the disk. Other helpers work with real files: they
 * choose a path for the process, write and read whole files, and run a Python checker on them.
 * Several report failure or absence through an ordinary value, such as empty bytes or -1, so a
 * test has to check for it.
 */
#include "meshfiles_test_support.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "kutils/streams/pmem_stream.h"
#include "meshfiles/mesh_channel_ids.h"
#include "test_paths.h"

namespace meshfiles_test {

KUtils::MeshChannel channelOf(uint16_t id, uint32_t elementSize, const Bytes& payload, uint16_t indexId,
                              uint32_t flags) {
  KUtils::MeshChannel channel;
  const uint32_t count = elementSize ? static_cast<uint32_t>(payload.size() / elementSize) : 0;
  channel.init(elementSize, count, id, indexId, flags, true);
  if (!payload.empty()) std::memcpy(channel.data, payload.data(), payload.size());
  return channel;
}

// Returns empty bytes when saving fails, so a test sees the failure as a mismatch. Saving leaves
// the stream at its end, hence the seek back to the start before reading.
Bytes savedBytes(KUtils::MeshVoxel& voxel) {
  PMemStream stream(4096);
  const KUtils::ErrorCode error = voxel.save(stream);
  if (error) return {};
  Bytes bytes(static_cast<size_t>(stream.GetSize()));
  stream.Seek(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

KUtils::ErrorCode loadBytes(KUtils::MeshVoxel& voxel, Bytes& bytes, float frameFraction, int32_t requestedLevel) {
  ByteStream in(bytes);
  const float lod = 1.0f;
  const uint8_t viewFlag = 0;
  return voxel.load(in.stream, frameFraction, &requestedLevel, &lod, &viewFlag);
}

// Written field by field, independently of the save code, so a change of format shows up. The
// stored 23 equals the offset of the uint32 1 (7 + 4 + 8 + 4), and 19 that of the int32 0 before
// it. Adding bytes ahead of them shifts both.
Bytes goldenFile() {
  Bytes bytes{'k', 'l', 'm', 'e', 's', 'h', 0};
  put<uint32_t>(bytes, 4096);
  put<uint64_t>(bytes, 23);
  put<int32_t>(bytes, 0);
  put<uint32_t>(bytes, 1);
  put<uint64_t>(bytes, 19);
  for (float v : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f}) put<float>(bytes, v);
  put<uint32_t>(bytes, 1);
  return bytes;
}

std::string text(const KUtils::ErrorCode& error) {
  const KUtils::CharString chain = error.toString();
  // An error without text can give a null pointer, from which a std::string must not be built.
  return chain.ptr() ? chain.ptr() : "";
}

std::string tempPath(const std::string& name) {
  // The process id keeps test programs that run at the same time apart. Within one process the
  // same name gives the same path again.
  return (std::filesystem::temp_directory_path() / ("meshfiles_" + std::to_string(getpid()) + "_" + name)).string();
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string pythonSummary(const std::string& path, int* exitCode) {
  const std::string command = std::string(PYTHON3) + " " + KLMESH_CHECK + " '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  std::array<char, 512> buffer;
  while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) text += buffer.data();
  // The stream is released first so that it is closed only once, here, where the exit status is
  // needed. A checker that did not exit normally gives -1.
  const int status = pclose(pipe.release());
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

// One unit square wound so that its normal points to +z, with material 7 on both triangles. It
// returns its argument, which the caller still owns.
KUtils::MeshVoxel& quadVoxel(KUtils::MeshVoxel& voxel) {
  using namespace KUtils::ChannelId;
  std::vector<KUtils::MeshChannel> channels;
  channels.push_back(channelOfValues<float>(kVertices, 12, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, kTriangles,
                                            KUtils::MeshChannel::kVertexLike));
  channels.push_back(
      channelOfValues<int32_t>(kTriangles, 12, {0, 1, 2, 0, 2, 3}, 0, KUtils::MeshChannel::kTriangles));
  // Edge 2 of the first triangle and edge 0 of the second are the diagonal.
  channels.push_back(channelOfValues<uint32_t>(kFaceInfo, 12, {0, 3, 7, 0, 6, 7}, 0, KUtils::MeshChannel::kFaceInfo));
  voxel.setChannels(std::move(channels));
  return voxel;
}

}  // namespace meshfiles_test

namespace meshfiles_test {

std::unique_ptr<KUtils::MeshVoxel> valueVoxel(int32_t value) {
  auto voxel = std::make_unique<KUtils::MeshVoxel>();
  std::vector<KUtils::MeshChannel> channels;
  channels.push_back(channelOfValues<int32_t>(KUtils::ChannelId::kVoxelIndex, 4, {value}));
  voxel->setChannels(std::move(channels));
  return voxel;
}

// Reads back what valueVoxel stored. A null voxel, a missing channel and an empty one all give -1,
// so -1 is no use as a test value.
int32_t valueOf(const KUtils::MeshVoxel* voxel) {
  const KUtils::MeshChannel* channel = voxel ? voxel->getChannel(KUtils::ChannelId::kVoxelIndex) : nullptr;
  if (!channel || !channel->hasData()) return -1;
  int32_t value;
  std::memcpy(&value, channel->data, 4);
  return value;
}

}  // namespace meshfiles_test
