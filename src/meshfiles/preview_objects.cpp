/*
 * Turns a preview voxel's object table and string lists into flat byte payloads, and thins its
 * channels in place to the elements a bit set selects. The three filters share one pattern:
 * applies() vets the set, the channel that sets the element count is checked against it, and data
 * moves down inside its buffer before numElements shrinks.
 */
#include "meshfiles/preview_objects.h"

#include <cstring>

#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_voxel.h"
#include "meshfiles/payload_bytes.h"

namespace KUtils {

using namespace ChannelId;

namespace {

void putStrings(std::vector<uint8_t>& bytes, const std::vector<std::string>& texts) {
  appendValue(bytes, static_cast<int32_t>(texts.size()));
  for (const std::string& text : texts) appendString(bytes, text);
}

// Moves the kept elements of `channel` down in order; the number kept.
uint32_t compact(MeshChannel& channel, const MeshBitSet& bits) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < channel.numElements; ++i) {
    if (!bits.test(i)) continue;
    // Since kept never exceeds i, an element only moves down over a slot already dealt with. With
    // bits 1, 0, 1, 1 elements 2 and 3 land in slots 1 and 2 and the result is 3, which the caller
    // stores as numElements.
    if (kept != i) {
      std::memmove(channel.data + uint64_t{kept} * channel.elementSize,
                   channel.data + uint64_t{i} * channel.elementSize, channel.elementSize);
    }
    ++kept;
  }
  return kept;
}

// test() checks an index against bitCount alone before it reads the bytes, so they must cover
// every bit: a count of 10 needs 2 bytes, and a single byte (8 < 10) is refused.
bool applies(const MeshVoxel* voxel, const MeshBitSet& bits) {
  return voxel && bits.bitCount && bits.bytes.size() * 8 >= bits.bitCount;
}

}  // namespace

std::vector<uint8_t> PreviewObjectTable::serialize() {
  total1 = 0;
  total2 = 0;
  for (const PreviewObject& object : objects) {
    total1 += object.pair1[0];
    total2 += object.pair1[1];
  }
  std::vector<uint8_t> bytes;
  // Six values make a 24-byte header; an object named "abc" then adds 4 + 7 + 24 = 35 bytes. The
  // object's flags are not written.
  for (int32_t value :
       {total1, total2, previewVertexCount, previewPrimitiveCount, further, static_cast<int32_t>(objects.size())}) {
    appendValue(bytes, value);
  }
  for (const PreviewObject& object : objects) {
    appendValue(bytes, object.objectNumber);
    appendString(bytes, object.name);
    for (const int32_t* pair : {object.pair1, object.pair2, object.pair3}) {
      appendValue(bytes, pair[0]);
      appendValue(bytes, pair[1]);
    }
  }
  return bytes;
}

void writePreviewStringLists(const PreviewStringLists& lists, MeshChannel& channel) {
  std::vector<uint8_t> bytes;
  appendValue<int32_t>(bytes, 1);
  appendValue(bytes, static_cast<int32_t>(lists.size()));
  for (const PreviewStringListEntry& entry : lists) {
    appendValue<int32_t>(bytes, 2);
    appendValue<int32_t>(bytes, 1);
    putStrings(bytes, entry.materialPaths);
    appendValue(bytes, static_cast<int32_t>(entry.items.size()));
    for (const PreviewStringListItem& item : entry.items) {
      appendValue<int32_t>(bytes, 2);
      appendString(bytes, item.name);
      putStrings(bytes, item.values);
      appendValue(bytes, item.value);
    }
  }
  // Even empty lists give 8 bytes, the leading 1 and a count of 0.
  channel.init(1, static_cast<uint32_t>(bytes.size()), kPreviewStringLists, 0, MeshChannel::kOtherData, true);
  std::memcpy(channel.data, bytes.data(), bytes.size());
}

void filterPreviewFaces(MeshVoxel* voxel, const MeshBitSet& bits) {
  if (!applies(voxel, bits)) return;
  MeshChannel* faces = voxel->getChannel(kTriangles);
  if (!faces || !faces->hasData() || bits.bitCount < faces->numElements) return;
  MeshChannel* info = voxel->getChannel(kFaceInfo);
  // Runs while both counts still agree; once the faces have shrunk, this comparison would fail and
  // the face information would keep its old length.
  if (info && info->hasData() && info->numElements == faces->numElements) info->numElements = compact(*info, bits);
  faces->numElements = compact(*faces, bits);
}

void filterPreviewStrands(MeshVoxel* voxel, const MeshBitSet& bits) {
  if (!applies(voxel, bits)) return;
  MeshChannel* counts = voxel->getChannel(kHairStrandCounts);
  MeshChannel* vertices = voxel->getChannel(kHairVertices);
  if (!counts || !vertices || !counts->hasData() || !vertices->hasData() || bits.bitCount < counts->numElements) {
    return;
  }
  auto* perStrand = reinterpret_cast<int32_t*>(counts->data);
  // The strands must lie within the vertex channel for their vertices to move.
  uint64_t total = 0;
  // Goes through all counts before anything moves, so a refused channel stays untouched.
  for (uint32_t i = 0; i < counts->numElements; ++i) {
    if (perStrand[i] < 0) return;
    total += static_cast<uint64_t>(perStrand[i]);
  }
  if (total > vertices->numElements) return;
  uint32_t keptStrands = 0;
  uint64_t keptVertices = 0;
  uint64_t from = 0;
  for (uint32_t i = 0; i < counts->numElements; ++i) {
    const uint32_t n = static_cast<uint32_t>(perStrand[i]);
    // Bits select strands, not vertices. With counts 2, 3, 1 and strands 0 and 2 kept, vertex 5
    // moves to slot 2, which leaves counts 2, 1 and 3 vertices.
    if (bits.test(i)) {
      std::memmove(vertices->data + keptVertices * 12, vertices->data + from * 12, uint64_t{n} * 12);
      perStrand[keptStrands++] = static_cast<int32_t>(n);
      keptVertices += n;
    }
    from += n;
  }
  counts->numElements = keptStrands;
  vertices->numElements = static_cast<uint32_t>(keptVertices);
}

void filterPreviewParticles(MeshVoxel* voxel, const MeshBitSet& bits) {
  if (!applies(voxel, bits)) return;
  MeshChannel* positions = voxel->getChannel(kParticlePositions);
  if (!positions || !positions->hasData() || bits.bitCount < positions->numElements) return;
  const uint32_t count = positions->numElements;
  for (MeshChannel& channel : voxel->channels()) {
    // The positions wait until after the loop, so they are compacted just once. Particle channels
    // with a different element count stay whole.
    if (&channel != positions && channel.hasData() && (channel.flags & MeshChannel::kParticles) &&
        channel.numElements == count) {
      channel.numElements = compact(channel, bits);
    }
  }
  positions->numElements = compact(*positions, bits);
}

}  // namespace KUtils
