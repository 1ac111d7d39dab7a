#pragma once
// The bytes of a mesh cache file (.klmesh): the header, the table offset and
// the channel payloads of voxel blocks. All numbers are little-endian and
// nothing is padded; offsets are absolute positions in the file.
#include <cstdint>

#include "kutils/errors/error_code.h"
#include "kutils/streams/pstream.h"
#include "meshfiles/mesh_channel.h"

namespace KUtils {

inline constexpr char kMeshFileId[7] = {'k', 'l', 'm', 'e', 's', 'h', '\0'};
inline constexpr char kOldMeshFileId[4] = {'k', 'e', 'l', 'o'};
inline constexpr uint32_t kMeshFileVersion = 4096;
// Channel payloads of more bytes than this are written compressed.
inline constexpr uint32_t kCompressAbove = 16;

inline constexpr size_t kChannelHeaderBytes = 16;
inline constexpr size_t kTableEntryBytes = 36;

// The 16 header bytes of a channel; the owned bit read is cleared and the
// record has no payload.
MeshChannel unpackChannelHeader(const uint8_t* bytes);
void packChannelHeader(const MeshChannel& channel, uint8_t* bytes);

// Reads and checks the header at the stream's position (the file's start);
// leaves the stream after the version (new form) or the 4-byte id (old form).
ErrorCode readHeader(PStream& stream);
// The 7-byte id and version 4096.
ErrorCode writeHeader(PStream& stream);
// Reads the u64 table offset at the position into `offset` and moves there.
ErrorCode readTableOffsetAndSeekTo(PStream& stream, uint64_t& offset);
// Reads or passes over the payload of a channel whose header was read; the
// stream stands at the payload and ends after it. A payload that cannot lie
// in the rest of the stream is refused before anything is allocated.
ErrorCode readChannelData(PStream& stream, MeshChannel& channel, bool skip);
// Writes the payload of a channel as its compressed bit says: the raw bytes,
// or an i32 length and one zlib stream. `position` names the channel in
// messages.
ErrorCode writeChannelData(PStream& stream, const MeshChannel& channel, int32_t position);

// The bytes from the stream's position to its end (0 past the end).
uint64_t bytesLeft(const PStream& stream);

}  // namespace KUtils
