// Writing any mesh interface out as a mesh cache file: the whole current
// frame at once, or frame by frame through a write context.
#include <algorithm>
#include <cstring>

#include "kutils/streams/pfile_stream.h"
#include "meshfiles/klmesh_format.h"
#include "meshfiles/mesh_interface.h"
#include "meshfiles/mesh_voxel.h"

namespace KUtils {

namespace {

// The offset takes bytes 0 to 7, the box 8 to 31 and the flags 32 to 35. unpackTableEntry reads
// the same places, so the two must change together.
ErrorCode writeEntry(PStream& stream, const MeshWriteEntry& entry) {
  uint8_t bytes[kTableEntryBytes];
  std::memcpy(bytes, &entry.offset, 8);
  std::memcpy(bytes + 8, entry.box.data(), 24);
  std::memcpy(bytes + 32, &entry.flags, 4);
  return stream.WriteBuffer(bytes, sizeof bytes);
}

ErrorCode readEntry(PStream& stream, MeshWriteEntry& entry) {
  uint8_t bytes[kTableEntryBytes];
  if (ErrorCode error = stream.ReadBuffer(bytes, sizeof bytes)) return error;
  entry = unpackTableEntry(bytes);
  return {};
}

// A frame is its voxel count followed by its entries. beginWrite takes a count of 0 as the end of
// the table.
ErrorCode writeFrame(PStream& stream, const std::vector<MeshWriteEntry>& entries) {
  const uint32_t count = static_cast<uint32_t>(entries.size());
  if (ErrorCode error = stream.WriteBuffer(&count, 4)) return error;
  for (const MeshWriteEntry& entry : entries) {
    if (ErrorCode error = writeEntry(stream, entry)) return error;
  }
  return {};
}

uint64_t position(const PStream& stream) { return static_cast<uint64_t>(stream.GetPosition()); }

}  // namespace

MeshWriteEntry unpackTableEntry(const uint8_t* bytes) {
  MeshWriteEntry entry;
  std::memcpy(&entry.offset, bytes, 8);
  std::memcpy(entry.box.data(), bytes + 8, 24);
  std::memcpy(&entry.flags, bytes + 32, 4);
  return entry;
}

// Writes the header, an empty slot, the voxel blocks and the table, then goes back to put the
// table's position in the slot, as it is unknown until the blocks are out. The stream is left just
// after the slot, not at the end.
ErrorCode MeshInterface::writeMeshFile(PStream& stream) {
  if (ErrorCode error = writeHeader(stream)) return error;
  const uint64_t slot = position(stream);
  const uint64_t zero = 0;
  if (ErrorCode error = stream.WriteBuffer(&zero, 8)) return error;
  const int32_t count = getNumVoxels();
  std::vector<MeshWriteEntry> entries;
  for (int32_t i = 0; i < count; ++i) {
    // The position is taken before the voxel is saved, because the entry has to name the start of
    // its block.
    entries.push_back({getVoxelBBox(i), getVoxelFlags(i), position(stream)});
    MeshVoxel* voxel = getVoxel(i, nullptr);
    if (!voxel) return ErrorCode("KUtils::MeshInterface::writeMeshFile", -1, "Voxel %d cannot be read", i);
    ErrorCode error = voxel->save(stream);
    // Released before the error is looked at, so a failed save does not keep the voxel held.
    releaseVoxel(voxel, nullptr);
    if (error) return error;
  }
  const uint64_t table = position(stream);
  if (ErrorCode error = writeFrame(stream, entries)) return error;
  if (ErrorCode error = stream.Seek(static_cast<int64_t>(slot))) return error;
  return stream.WriteBuffer(&table, 8);
}

ErrorCode MeshInterface::saveMeshFile(const char* fileName) {
  PFileStream file;
  if (ErrorCode error = file.Create(fileName, 0)) return error;
  ErrorCode error = writeMeshFile(file);
  ErrorCode closed = file.Close();
  // The file is closed either way, and an error in closing counts only when the writing itself
  // succeeded.
  return error ? error : closed;
}

// Hidden and preview voxels do not widen the box; if no others exist, the result is kEmptyMeshBox.
MeshBox MeshInterface::getBBox() {
  MeshBox box = kEmptyMeshBox;
  for (int32_t i = 0; i < getNumVoxels(); ++i) {
    if (getVoxelFlags(i) & (kVoxelHidden | kVoxelPreview)) continue;
    const MeshBox voxel = getVoxelBBox(i);
    for (int axis = 0; axis < 3; ++axis) {
      box[axis] = std::min(box[axis], voxel[axis]);
      box[axis + 3] = std::max(box[axis + 3], voxel[axis + 3]);
    }
  }
  return box;
}

// On failure the result is null and `error` says why. The context keeps a plain pointer to the
// stream, which must outlive it.
std::unique_ptr<MeshWriteContext> MeshInterface::beginWrite(PStream& stream, bool append, ErrorCode& error) {
  auto context = std::make_unique<MeshWriteContext>();
  context->stream = &stream;
  if (!append) {
    const uint64_t zero = 0;
    if ((error = writeHeader(stream))) return nullptr;
    context->tableOffsetPosition = position(stream);
    if ((error = stream.WriteBuffer(&zero, 8))) return nullptr;
    context->frames.emplace_back();
    return context;
  }
  uint64_t table = 0;
  if ((error = stream.Seek(0)) || (error = readHeader(stream))) return nullptr;
  context->tableOffsetPosition = position(stream);
  if ((error = readTableOffsetAndSeekTo(stream, table))) return nullptr;
  context->frames.emplace_back();
  for (bool first = true;; first = false) {
    uint32_t count = 0;
    // The table of writeMeshFile has no closing count and simply ends with the file, so a failed
    // read ends the loop and is not reported.
    if (stream.ReadBuffer(&count, 4)) break;
    // Counts of 3, 2 and 0 give three frames, the last one empty and ready for new voxels. A table
    // that ends with the file adds no such frame, so new voxels join its last frame until newFrame
    // is called.
    if (!first) context->frames.emplace_back();
    if (count == 0) break;
    // Checked before the resize, so a corrupt count cannot claim memory; dividing the bytes left
    // avoids a product that might overflow.
    if (count > bytesLeft(stream) / kTableEntryBytes) {
      error = ErrorCode("KUtils::MeshInterface::beginWrite", -1, "The table's frame of %u voxels is cut short", count);
      return nullptr;
    }
    std::vector<MeshWriteEntry>& frame = context->frames.back();
    frame.resize(count);
    for (MeshWriteEntry& entry : frame) {
      if ((error = readEntry(stream, entry))) return nullptr;
    }
  }
  // New blocks go after everything the file holds, the old table included.
  if ((error = stream.SeekEnd(0))) return nullptr;
  return context;
}

ErrorCode MeshInterface::writeVoxel(MeshVoxel& voxel, const MeshBox& box, uint32_t voxelFlags,
                                    MeshWriteContext& context) {
  // Recorded before save moves the stream away from the block's start. The entry stays in the
  // frame even if save fails.
  context.frames.back().push_back({box, voxelFlags, position(*context.stream)});
  return voxel.save(*context.stream);
}

void MeshInterface::newFrame(MeshWriteContext& context) { context.frames.emplace_back(); }

// The table goes wherever the stream stands, so the stream must still be at the end of the last
// block. The context is used up by the call.
ErrorCode MeshInterface::endWrite(std::unique_ptr<MeshWriteContext> context) {
  PStream& stream = *context->stream;
  const uint64_t table = position(stream);
  for (const std::vector<MeshWriteEntry>& frame : context->frames) {
    if (ErrorCode error = writeFrame(stream, frame)) return error;
  }
  const uint32_t end = 0;
  if (ErrorCode error = stream.WriteBuffer(&end, 4)) return error;
  // Flushed before the slot is touched, so the table is handed on ahead of the offset that points
  // to it.
  if (ErrorCode error = stream.Flush()) return error;
  // The offset last: until it is written the file names its old table.
  if (ErrorCode error = stream.Seek(static_cast<int64_t>(context->tableOffsetPosition))) return error;
  if (ErrorCode error = stream.WriteBuffer(&table, 8)) return error;
  return stream.Flush();
}

ErrorCode MeshFile::init(const std::vector<CharString>& fileNames) {
  if (fileNames.empty()) return ErrorCode("MeshFile::init()", -1, "No input file(s)!");
  // Further names in the list are ignored.
  return init(fileNames.front().ptr());
}

}  // namespace KUtils
