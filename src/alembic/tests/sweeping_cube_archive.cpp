/*
 * Makes an animated test archive and measures where its cube appears in a rendered picture. The
 * motion is baked into the points: each sample stores all eight corners already moved, while the
 * faces are stored once for all samples. The measuring half knows nothing of the archive and works
 * on pixels alone, so a test renders in between and compares the result with the expected
 * position.
 */
#include "sweeping_cube_archive.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "abc_test_writer.h"

namespace sweeping_cube {

bool write(const std::string& path, int samples, double fps) {
  using namespace abc_test;
  using Alembic::Util::kFloat32POD;
  using Alembic::Util::kInt32POD;
  const std::vector<float> corners = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1};
  const std::vector<int32_t> quads = {0, 1, 2, 3, 4, 7, 6, 5, 0, 4, 5, 1, 2, 6, 7, 3, 1, 5, 6, 2, 0, 3, 7, 4};
  std::vector<std::vector<float>> positions;
  for (int k = 0; k < samples; ++k) {
    std::vector<float> points = corners;
    for (float& p : points) p *= 100.0f;
    // With 11 samples the step is 60, so sample 5 stands at x = 0. max() keeps a single sample
    // from dividing 0 by 0; it stays at -300.
    const float x = -300.0f + 600.0f * static_cast<float>(k) / static_cast<float>(std::max(samples - 1, 1));
    for (size_t i = 0; i < points.size(); i += 3) points[i] += x;
    positions.push_back(points);
  }
  const std::string schema = "AbcGeom_PolyMesh_v1";
  Archive archive;
  archive.timeSamplings.push_back(TimeSamplingRecord{1.0 / fps, {0.0}});
  archive.top.children.push_back(Object{
      "sweeper", "schema=" + schema + ";schemaObjTitle=" + schema + ":.geom",
      {compound(".geom",
                {array<float>("P", kFloat32POD, 3, positions, 1, "interpretation=point"),
                 array<int32_t>(".faceIndices", kInt32POD, 1, {quads}),
                 array<int32_t>(".faceCounts", kInt32POD, 1, {std::vector<int32_t>(6, 4)})},
                "schema=" + schema)},
      {},
      {}});
  const Bytes bytes = abc_test::write(archive);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

double column(const QImage& picture) {
  // Per row, the columns that differ from the row's most common grey.
  std::vector<int> best;
  for (int y = 0; y < picture.height(); ++y) {
    std::array<int, 256> greys{};
    for (int x = 0; x < picture.width(); ++x) ++greys[static_cast<size_t>(qGray(picture.pixel(x, y)))];
    // The cube must cover less of a row than the background's commonest grey, or it would be taken
    // for the ground itself.
    const auto ground = static_cast<int>(std::max_element(greys.begin(), greys.end()) - greys.begin());
    std::vector<int> off;
    for (int x = 0; x < picture.width(); ++x) {
      if (std::abs(qGray(picture.pixel(x, y)) - ground) > 6) off.push_back(x);
    }
    if (off.size() > best.size()) best = off;
  }
  if (best.empty()) return -1.0;
  double sum = 0;
  // Adding 0.5 measures from pixel centres: columns 30 to 33 of 64 average exactly 0.5.
  for (const int x : best) sum += (x + 0.5) / picture.width();
  return sum / static_cast<double>(best.size());
}

}  // namespace sweeping_cube
