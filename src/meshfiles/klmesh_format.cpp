/*
 * Turns channel headers, the file header, the table offset and channel payloads into stream bytes
 * and back. The functions work from the stream's current position, so the order of calls has to
 * follow the layout of the file. A channel's header must be unpacked before its payload is read,
 * because element size, count and flags tell how many bytes to expect and whether they are zlib
 * data. Lengths taken from the file are checked against the bytes left before memory is allocated
 * for them. An ErrorCode left as constructed means success.
 */
#include "meshfiles/klmesh_format.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace KUtils {

namespace {

// Deflate expands by at most about 1032:1; a compressed payload claiming to
// inflate to more than this from its length is refused unread.
constexpr uint64_t kMaxInflateRatio = 1040;
// Added to the ratio bound, so that 10 compressed bytes may claim up to 10 * 1040 + 4096 = 14496
// bytes.
constexpr uint64_t kInflateSlack = 4096;

// Lets a unique_ptr hold a malloc block, which must go back through free and not delete.
struct FreeDeleter {
  void operator()(uint8_t* block) const { std::free(block); }
};

}  // namespace

// Copies field by field with memcpy, so the bytes need no alignment. The owned bit describes
// memory, not the file: left set, it would make release() free a pointer this record never
// allocated.
MeshChannel unpackChannelHeader(const uint8_t* bytes) {
  MeshChannel channel;
  std::memcpy(&channel.elementSize, bytes, 4);
  std::memcpy(&channel.numElements, bytes + 4, 4);
  std::memcpy(&channel.id, bytes + 8, 2);
  std::memcpy(&channel.indexChannelId, bytes + 10, 2);
  std::memcpy(&channel.flags, bytes + 12, 4);
  channel.flags &= ~MeshChannel::kOwnsData;
  return channel;
}

void packChannelHeader(const MeshChannel& channel, uint8_t* bytes) {
  std::memcpy(bytes, &channel.elementSize, 4);
  std::memcpy(bytes + 4, &channel.numElements, 4);
  std::memcpy(bytes + 8, &channel.id, 2);
  std::memcpy(bytes + 10, &channel.indexChannelId, 2);
  std::memcpy(bytes + 12, &channel.flags, 4);
}

// Compares as signed numbers before subtracting, so a negative size or position gives 0 and not a
// huge unsigned count.
uint64_t bytesLeft(const PStream& stream) {
  const int64_t size = stream.GetSize();
  const int64_t position = stream.GetPosition();
  return size > position && position >= 0 ? static_cast<uint64_t>(size - position) : 0;
}

ErrorCode readHeader(PStream& stream) {
  ErrorCode error;
  char id[7];
  if (ErrorCode inner = stream.ReadBuffer(id, 4)) {
    ErrorCode::wrap(error, inner, "readHeader", inner.getErrorCode(0), "Error reading header ID");
    return error;
  }
  // The old form has no version, so success is returned here with only four bytes consumed;
  // reading all seven at once would eat into what follows.
  if (std::memcmp(id, kOldMeshFileId, 4) == 0) return error;
  if (ErrorCode inner = stream.ReadBuffer(id + 4, 3)) {
    ErrorCode::wrap(error, inner, "readHeader", inner.getErrorCode(0), "Error reading new header ID");
    return error;
  }
  if (std::memcmp(id, kMeshFileId, 7) != 0) return ErrorCode("readHeader", -1, "ID doesn't match");
  uint32_t version = 0;
  if (ErrorCode inner = stream.ReadBuffer(&version, 4)) {
    ErrorCode::wrap(error, inner, "readHeader", inner.getErrorCode(0), "Error reading header version");
    return error;
  }
  // Lower versions are accepted as well: 4096 passes, 4097 is refused.
  if (version > kMeshFileVersion) return ErrorCode("readHeader", -1, "Unknown header version (%u)", version);
  return error;
}

ErrorCode writeHeader(PStream& stream) {
  ErrorCode error;
  ErrorCode inner = stream.WriteBuffer(kMeshFileId, 7);
  if (!inner) inner = stream.WriteBuffer(&kMeshFileVersion, 4);
  if (inner) ErrorCode::wrap(error, inner, "writeHeader", inner.getErrorCode(0), "Error writing klmesh header");
  return error;
}

ErrorCode readTableOffsetAndSeekTo(PStream& stream, uint64_t& offset) {
  ErrorCode error;
  if (ErrorCode inner = stream.ReadBuffer(&offset, 8)) {
    ErrorCode::wrap(error, inner, "readTableOffsetAndSeekTo", inner.getErrorCode(0), "Error reading table offset");
    return error;
  }
  if (offset == 0) return ErrorCode("readTableOffsetAndSeekTo", -1, "Unexpected 0 table offset");
  const int64_t size = stream.GetSize();
  // The bound is tested unsigned before the cast to int64_t, so an offset with its top bit set is
  // refused and never becomes a negative seek. An offset equal to the size still passes.
  ErrorCode inner = offset > static_cast<uint64_t>(size > 0 ? size : 0)
                        ? ErrorCode("readTableOffsetAndSeekTo", -1, "The file holds %lld bytes",
                                    static_cast<long long>(size))
                        : stream.Seek(static_cast<int64_t>(offset));
  if (inner) {
    ErrorCode::wrap(error, inner, "readTableOffsetAndSeekTo", inner.getErrorCode(0),
                    "Error seeking to table offset %llu", static_cast<unsigned long long>(offset));
  }
  return error;
}

// Fills channel.data if the caller has set it, which must then hold payloadSize() bytes; otherwise
// allocates a payload the channel owns. When a check, read or inflation fails, the channel is
// released, so no half-filled payload stays behind.
ErrorCode readChannelData(PStream& stream, MeshChannel& channel, bool skip) {
  ErrorCode error;
  const unsigned id = channel.id;
  // Must come before payloadSize(), whose 32-bit product wraps: 65536 elements of 65536 bytes
  // would give 0 and pass every later size check.
  if (!channel.payloadSizeFits()) {
    channel.release();
    return ErrorCode("readChannelData", -1, "Mesh channel %u holds more than 4 GiB", id);
  }
  const uint32_t size = channel.payloadSize();
  const uint64_t left = bytesLeft(stream);
  if (!(channel.flags & MeshChannel::kCompressed)) {
    if (size > left) {
      channel.release();
      return ErrorCode("readChannelData", -1, "Error loading mesh channel %u: %u bytes wanted, %llu left", id, size,
                       static_cast<unsigned long long>(left));
    }
    if (skip) return stream.SeekOff(size);
    if (!channel.data) channel.init(channel.elementSize, channel.numElements, channel.id, channel.indexChannelId,
                                    channel.flags, true);
    if (ErrorCode inner = stream.ReadBuffer(channel.data, static_cast<int32_t>(size))) {
      channel.release();
      ErrorCode::wrap(error, inner, "readChannelData", inner.getErrorCode(0), "Error loading mesh channel %u", id);
    }
    return error;
  }

  int32_t length = 0;
  if (ErrorCode inner = stream.ReadBuffer(&length, 4)) {
    channel.release();
    ErrorCode::wrap(error, inner, "readChannelData", inner.getErrorCode(0),
                    "Error reading compressed length for mesh channel %u", id);
    return error;
  }
  // The sign is tested first, which makes the casts to unsigned valid. `left` was measured before
  // the length was read, hence the 4 taken off.
  if (length <= 0 || static_cast<uint64_t>(length) > left - 4 ||
      size > static_cast<uint64_t>(length) * kMaxInflateRatio + kInflateSlack) {
    channel.release();
    return ErrorCode("readChannelData", -1, "Compressed length %d of mesh channel %u does not fit its %u bytes",
                     length, id, size);
  }
  // Skipping moves by the packed length, not by the payload size, and only after the same checks
  // as a real read.
  if (skip) return stream.SeekOff(length);
  const std::unique_ptr<uint8_t, FreeDeleter> packed(static_cast<uint8_t*>(std::malloc(length)));
  if (!packed) {
    channel.release();
    return ErrorCode("readChannelData", -1, "Error loading mesh channel %u: out of memory", id);
  }
  if (ErrorCode inner = stream.ReadBuffer(packed.get(), length)) {
    channel.release();
    ErrorCode::wrap(error, inner, "readChannelData", inner.getErrorCode(0), "Error loading mesh channel %u", id);
    return error;
  }
  // The full-size buffer is allocated only once the packed bytes have been read.
  if (!channel.data) channel.init(channel.elementSize, channel.numElements, channel.id, channel.indexChannelId,
                                  channel.flags, true);
  // uncompress wants room for at least one byte even for an empty payload.
  uint8_t empty = 0;
  // Goes in as the room available and comes out as the bytes written. A stream that inflates to
  // more than `size` makes uncompress fail instead of overrunning the buffer.
  uLongf produced = size;
  const int result = uncompress(size ? channel.data : &empty, &produced, packed.get(), static_cast<uLong>(length));
  if (result != Z_OK) {
    channel.release();
    return ErrorCode("readChannelData", result, "Error %d uncompressing mesh channel %u", result, id);
  }
  // A stream that ends early still returns Z_OK, so a short payload shows only in this comparison.
  if (produced != size) {
    channel.release();
    return ErrorCode("readChannelData", 0, "Error uncompressing mesh channel %u: %u bytes expected, %lu uncompressed",
                     id, size, static_cast<unsigned long>(produced));
  }
  return error;
}

ErrorCode writeChannelData(PStream& stream, const MeshChannel& channel, int32_t position) {
  ErrorCode error;
  const uint32_t size = channel.payloadSize();
  if (size && !channel.data) return ErrorCode("writeChannelData", -1, "Error writing mesh channel %i data", position);
  if (!(channel.flags & MeshChannel::kCompressed)) {
    // An empty raw payload takes no bytes in the file, while an empty compressed one still gets
    // its length and a short zlib stream, as the reader refuses a length of 0.
    if (size == 0) return error;
    if (ErrorCode inner = stream.WriteBuffer(channel.data, static_cast<int32_t>(size))) {
      ErrorCode::wrap(error, inner, "writeChannelData", inner.getErrorCode(0), "Error writing mesh channel %i data",
                      position);
    }
    return error;
  }
  // compressBound gives the worst case, so compress2 has enough room; it then lowers `length` to
  // the bytes really used.
  uLongf length = compressBound(size);
  std::vector<uint8_t> packed(length);
  const uint8_t empty = 0;
  const int result = compress2(packed.data(), &length, size ? channel.data : &empty, size, Z_DEFAULT_COMPRESSION);
  if (result != Z_OK) {
    return ErrorCode("writeChannelData", result, "Error %d compressing channel %i data", result, position);
  }
  // Only the packed length is stored, since the reader works out the inflated size from the
  // channel header.
  const int32_t stored = static_cast<int32_t>(length);
  if (ErrorCode inner = stream.WriteBuffer(&stored, 4)) {
    ErrorCode::wrap(error, inner, "writeChannelData", inner.getErrorCode(0), "Error writing compressed length");
    return error;
  }
  if (ErrorCode inner = stream.WriteBuffer(packed.data(), stored)) {
    ErrorCode::wrap(error, inner, "writeChannelData", inner.getErrorCode(0), "Error writing mesh channel %i data",
                    position);
  }
  return error;
}

}  // namespace KUtils
