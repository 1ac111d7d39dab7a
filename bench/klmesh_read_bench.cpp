// Reading every voxel of a mesh cache file of about two million triangles
// through the mesh file object (open, then getVoxel and releaseVoxel of each
// voxel), beside plain reads of the same compressed channel payloads and
// their one-call decompression with zlib. The mesh file adds the block
// headers, the seeks and the shared buffer; it should stay within 1.5 times
// the bare reads.
//
// usage: klmesh_read_bench [voxels, default 64] [triangles per voxel, default 31250] [rounds, default 5]
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "meshfiles/def_mesh_file.h"
#include "meshfiles/klmesh_format.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_voxel.h"

namespace {

using Clock = std::chrono::steady_clock;

// Voxels of a rippled grid strip: vertices, triangles, face information and
// one map channel over the triangles.
class GridSource final : public KUtils::MeshInterface {
 public:
  GridSource(int32_t voxels, int32_t triangles) : voxels_(voxels), triangles_(triangles) {}
  int32_t getNumVoxels() const override { return voxels_; }
  // Voxel i fills the slab from x = i to i + 1. The ripple of getVoxel reaches 0.1 up and down,
  // well inside the z range of -1 to 1.
  KUtils::MeshBox getVoxelBBox(int32_t index) const override {
    return {float(index), 0, -1, float(index + 1), 1, 1};
  }
  uint32_t getVoxelFlags(int32_t) const override { return KUtils::kVoxelMesh; }
  using KUtils::MeshInterface::getVoxel;
  // Builds the voxel anew on each call and keeps it in the single member voxel_. The source owns
  // the result, and the pointer is good only until the next getVoxel or releaseVoxel, so one voxel
  // can be in use at a time.
  KUtils::MeshVoxel* getVoxel(int32_t index, uint64_t*) override {
    using namespace KUtils::ChannelId;
    // Two rows of points form one strip of quads. 31,250 triangles need 15,625 quads, hence 15,626
    // columns and 31,252 vertices. An odd triangle count is rounded down to the even one below.
    const int32_t columns = triangles_ / 2 + 1;
    std::vector<float> vertices;
    for (int32_t row = 0; row < 2; ++row) {
      for (int32_t c = 0; c < columns; ++c) {
        const float x = float(index) + float(c) / float(columns);
        vertices.insert(vertices.end(), {x, float(row), 0.1f * std::sin(37.0f * x + float(row))});
      }
    }
    std::vector<int32_t> indices;
    std::vector<uint32_t> info;
    for (int32_t c = 0; c + 1 < columns; ++c) {
      const int32_t a = c, b = c + 1, d = columns + c, e = columns + c + 1;
      // Both triangles share the diagonal from a to e. With 15,626 columns, quad 0 gives (0, 1,
      // 15627) and (0, 15627, 15626).
      indices.insert(indices.end(), {a, b, e, a, e, d});
      info.insert(info.end(), {0, 3, uint32_t(c % 7), 0, 6, uint32_t(c % 7)});
    }
    voxel_ = std::make_unique<KUtils::MeshVoxel>();
    std::vector<KUtils::MeshChannel> channels(4);
    // Every channel here has elements of 12 bytes: three floats or three 32-bit integers. For
    // 31,250 triangles the indices take 375,000 bytes, so 31,250 elements. init has to come first,
    // because the copy goes into channel.data; after it the local vectors are no longer needed.
    auto fill = [](KUtils::MeshChannel& channel, uint16_t id, uint16_t index, uint32_t flags, const void* data,
                   size_t bytes) {
      channel.init(12, static_cast<uint32_t>(bytes / 12), id, index, flags, true);
      std::memcpy(channel.data, data, bytes);
    };
    fill(channels[0], kVertices, kTriangles, 1, vertices.data(), vertices.size() * 4);
    fill(channels[1], kTriangles, 0, 2, indices.data(), indices.size() * 4);
    fill(channels[2], kFaceInfo, 0, 8, info.data(), info.size() * 4);
    // The map channel carries the vertex positions again, so it has the same size as the vertex
    // channel and can use the same triangles.
    fill(channels[3], kMapVertices, kTriangles, 1, vertices.data(), vertices.size() * 4);
    voxel_->setChannels(std::move(channels));
    return voxel_.get();
  }
  using KUtils::MeshInterface::releaseVoxel;
  // The arguments are ignored, since the one voxel held is the one to drop.
  void releaseVoxel(KUtils::MeshVoxel*, uint64_t*) override { voxel_.reset(); }

 private:
  int32_t voxels_;
  int32_t triangles_;
  std::unique_ptr<KUtils::MeshVoxel> voxel_;
};

// Where each compressed payload lies, found once from the file's bytes.
struct Payload {
  // Points past the 4-byte length prefix, at the first compressed byte. length counts the packed
  // bytes and size the unpacked ones.
  long offset;
  int32_t length;
  uint32_t size;
};

// Follows the file's own offsets: from the header to the voxel table, from there to each voxel's
// block, and through the block's channels. Nothing is checked against the file size, so the bytes
// must be a complete mesh file, such as the one main has just saved. Values are copied out with
// memcpy because they need not be aligned; the table offset, for one, lies at byte 11.
std::vector<Payload> payloadsOf(const std::vector<uint8_t>& file) {
  std::vector<Payload> payloads;
  uint64_t table;
  std::memcpy(&table, file.data() + 11, 8);
  uint32_t voxels;
  std::memcpy(&voxels, file.data() + table, 4);
  for (uint32_t v = 0; v < voxels; ++v) {
    uint64_t block;
    // The table is a 4-byte count followed by records of 36 bytes that begin with the block's
    // offset. The record of voxel 2 is at table + 76.
    std::memcpy(&block, file.data() + table + 4 + 36 * v, 8);
    int32_t channels;
    std::memcpy(&channels, file.data() + block, 4);
    // All channel headers come before the first payload. With 4 channels the payloads start at
    // block + 68.
    uint64_t at = block + 4 + 16 * static_cast<uint64_t>(channels);
    for (int32_t c = 0; c < channels; ++c) {
      const KUtils::MeshChannel header = KUtils::unpackChannelHeader(file.data() + block + 4 + 16 * c);
      int32_t length;
      std::memcpy(&length, file.data() + at, 4);
      payloads.push_back({static_cast<long>(at + 4), length, header.payloadSize()});
      // Payloads follow each other without gaps, so the next length prefix is found only by
      // stepping over this one.
      at += 4 + static_cast<uint64_t>(length);
    }
  }
  return payloads;
}

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int32_t voxels = argc > 1 ? std::atoi(argv[1]) : 64;
  const int32_t triangles = argc > 2 ? std::atoi(argv[2]) : 31250;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  // The process id keeps two benches running at once from writing the same file.
  const std::string path = "/tmp/klmesh_read_bench_" + std::to_string(getpid()) + ".klmesh";
  GridSource source(voxels, triangles);
  if (KUtils::ErrorCode error = source.saveMeshFile(path.c_str())) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.toString().ptr());
    return 1;
  }
  std::vector<uint8_t> bytes;
  {
    FILE* file = std::fopen(path.c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return 1;
    std::fclose(file);
  }
  // Found before any timing, so the plain reads below are not charged for parsing headers.
  const std::vector<Payload> payloads = payloadsOf(bytes);
  std::printf("%d voxels x %d triangles (%.2f M), %zu channels, file %.1f MB\n", voxels, triangles,
              voxels * double(triangles) / 1e6, payloads.size(), bytes.size() / 1e6);

  double best[2] = {1e30, 1e30};
  // The sums grow over all rounds and are divided by the number of rounds when printed. They also
  // make use of what each side has read.
  uint64_t checksum[2] = {0, 0};
  for (int round = 0; round < rounds; ++round) {
    Clock::time_point start = Clock::now();
    {
      // The file object lives in its own scope, so opening and closing it both count in the
      // measured time.
      KUtils::DefMeshFile file;
      if (file.init(path.c_str())) return 1;
      for (int32_t i = 0; i < file.getNumVoxels(); ++i) {
        KUtils::MeshVoxel* voxel = file.getVoxel(i, nullptr);
        checksum[0] += voxel->getChannel(KUtils::ChannelId::kTriangles)->numElements;
        file.releaseVoxel(voxel, nullptr);
      }
    }
    best[0] = std::min(best[0], seconds(start));

    start = Clock::now();
    {
      FILE* file = std::fopen(path.c_str(), "rb");
      // The buffers are declared outside the loop so that their memory is reused from one payload
      // to the next.
      std::vector<uint8_t> packed;
      std::vector<uint8_t> out;
      for (const Payload& payload : payloads) {
        packed.resize(static_cast<size_t>(payload.length));
        out.resize(payload.size);
        std::fseek(file, payload.offset, SEEK_SET);
        if (std::fread(packed.data(), 1, packed.size(), file) != packed.size()) return 1;
        // uncompress reads this variable as the room available in the output and overwrites it
        // with the number of bytes it produced.
        uLongf produced = payload.size;
        uncompress(out.data(), &produced, packed.data(), static_cast<uLong>(packed.size()));
        checksum[1] += produced;
      }
      std::fclose(file);
    }
    best[1] = std::min(best[1], seconds(start));
  }
  std::printf("mesh file object      %8.1f ms  (%llu triangles)\n", 1e3 * best[0],
              static_cast<unsigned long long>(checksum[0] / rounds));
  std::printf("plain reads + inflate %8.1f ms  (%llu bytes)\n", 1e3 * best[1],
              static_cast<unsigned long long>(checksum[1] / rounds));
  std::printf("ratio                 %8.2f\n", best[0] / best[1]);
  std::remove(path.c_str());
  return 0;
}
