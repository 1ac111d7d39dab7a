// Alembic archives through the program's own reader into mesh caches: the
// reader builds each voxel at a frame with the chosen normals, mode and
// subdivision, and the writer stores the voxels frame by frame.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "alembic/alembic_mesh_file.h"
#include "alembic/alembic_reader_params.h"
#include "conversions.h"
#include "kutils/streams/pfile_stream.h"
#include "meshfiles/mesh_voxel.h"

namespace {

// The reader's block for the converter's options.
KUtils::AlembicReaderParams readerParams(const ConverterOptions& options) {
  KUtils::AlembicReaderParams block;
  // Flipped normals turn the faces with them, so the sides stay consistent.
  if (options.flipNormals) block.flagWord = 2 | 4;
  block.alembicMode = options.alembicMode;
  if (options.subdivide) {
    block.subdivideMeshes = 1;
    block.subdivision[1] = options.subdivisionLevel;
  }
  if (options.mapBordersMode) block.subdivision[2] = *options.mapBordersMode;
  block.subdivision[3] = options.preserveGeometryBorders ? 1 : 0;
  block.subdivisionLast = options.subdivideUVs ? 1 : 0;
  return block;
}

// Writes `frames` of the file into one mesh cache; the voxels that cannot
// be built at a frame are left out of it. A failed write removes the file.
bool writeFrames(KUtils::AlembicMeshFile& file, const std::vector<int32_t>& frames, const std::string& path) {
  PFileStream stream;
  KUtils::ErrorCode error = stream.Create(path.c_str(), 0);
  size_t written = 0;
  if (!error) {
    std::unique_ptr<KUtils::MeshWriteContext> context = file.beginWrite(stream, false, error);
    for (size_t f = 0; !error && f < frames.size(); ++f) {
      if (f > 0) file.newFrame(*context);
      file.setCurrentFrame(static_cast<float>(frames[f]));
      for (int32_t i = 0; !error && i < file.getNumVoxels(); ++i) {
        KUtils::MeshVoxel* voxel = file.getVoxel(i, nullptr);
        if (!voxel) continue;
        error = file.writeVoxel(*voxel, file.getVoxelBBox(i), file.getVoxelFlags(i), *context);
        // Released at once, the next frame builds the voxel anew.
        file.releaseVoxel(voxel, nullptr);
        ++written;
      }
    }
    if (!error) error = file.endWrite(std::move(context));
  }
  const KUtils::ErrorCode closed = stream.Close();
  if (!error && written == 0)
    error = KUtils::ErrorCode("ply2klmesh", -1, "none of its objects could be built");
  if (!error) error = closed;
  if (error) {
    std::printf("Failed to write %s: %s\n", path.c_str(), error.toString().ptr());
    std::remove(path.c_str());
    return false;
  }
  std::printf("Wrote %zu frame(s) to %s\n", frames.size(), path.c_str());
  return true;
}

}  // namespace

int convertAlembic(const ConverterOptions& options) {
  KUtils::AlembicMeshFile file;
  file.setReaderParams(readerParams(options));
  if (const KUtils::ErrorCode error = file.init(options.input.c_str())) {
    std::printf("Failed to read %s: %s\n", options.input.c_str(), error.toString().ptr());
    return 1;
  }
  // The archive's frames are its own samples, at the rate they were taken.
  if (const double rate = file.sampledFrameRate(); rate > 0.0 && rate <= 1e6) file.setFrameRate(static_cast<float>(rate));
  const int32_t count = file.getNumFrames();
  if (options.frame) {
    if (*options.frame >= count) {
      std::printf("Frame %d is past the last frame %d of %s\n", *options.frame, count - 1, options.input.c_str());
      return 1;
    }
    return writeFrames(file, {*options.frame}, frameFileName(options.output, *options.frame, options.padding)) ? 0 : 1;
  }
  std::vector<int32_t> frames(static_cast<size_t>(count));
  for (int32_t f = 0; f < count; ++f) frames[static_cast<size_t>(f)] = f;
  if (!options.oneFramePerFile) return writeFrames(file, frames, options.output) ? 0 : 1;
  const int32_t padding = options.padding > 0 ? options.padding : static_cast<int32_t>(std::to_string(count - 1).size());
  std::vector<std::string> done;
  for (const int32_t f : frames) {
    const std::string path = frameFileName(options.output, f, padding);
    if (!writeFrames(file, {f}, path)) {
      // Half a sequence is no conversion.
      for (const std::string& earlier : done) std::remove(earlier.c_str());
      return 1;
    }
    done.push_back(path);
  }
  return 0;
}
