#pragma once
// The converter's command line: ply2klmesh <input> <output.klmesh> [options].

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ConverterOptions {
  std::string input;
  std::string output;
  bool flipYZ = false;
  bool flipNormals = false;
  bool smoothNormals = false;
  float smoothAngle = 0.0f;
  // One frame of an animated input, counted from its first sample.
  std::optional<int32_t> frame;
  bool oneFramePerFile = false;
  // The digits of the frame number in per-frame file names; 0: as many as
  // the largest frame number needs.
  int32_t padding = 0;
  // 0 Maya, 1 Houdini.
  int32_t alembicMode = 0;
  bool subdivide = false;
  int32_t subdivisionLevel = 0;
  bool subdivideUVs = false;
  bool preserveGeometryBorders = false;
  // 0 none, 1 internal (seams), 2 all; empty: the reader's own.
  std::optional<int32_t> mapBordersMode;
};

// The deepest subdivision the converter makes: every level quadruples the
// faces, and deeper levels would exhaust memory on all but the least meshes.
inline constexpr int32_t kMaxSubdivisionLevel = 6;

// The options of `arguments` (the program name not included); an error
// message when the command line is not one the converter takes.
std::optional<std::string> parseConverterOptions(const std::vector<std::string>& arguments, ConverterOptions& options);

// The lower-case text after the path's last dot.
std::string lowerExtension(const std::string& path);

// The name a single frame is written under: the output path with "." and
// the frame number, at least `padding` digits, before its ".klmesh".
std::string frameFileName(const std::string& output, int32_t frame, int32_t padding);
