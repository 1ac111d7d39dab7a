// An archive's refinement under a data limit, rendered by the console
// program from a scene: the objects of one archive together may make no
// more refined triangles than what the memory left lets one file make.
//
// In the plain build: the sanitizers' shadow memory does not run under a
// data limit.
#include <gtest/gtest.h>

#include <QFile>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "abc_test_writer.h"
#include "refinement_bound_render.h"

namespace {

// `count` polygon meshes, each a grid of 10 x 10 quads from (0, 0) to
// (2, 2) facing +z at z = 0.
abc_test::Bytes gridsArchive(int count) {
  using namespace abc_test;
  constexpr int32_t kSide = 11;  // points a side
  std::vector<float> points;
  std::vector<int32_t> quads;
  for (int32_t i = 0; i < kSide; ++i)
    for (int32_t j = 0; j < kSide; ++j) points.insert(points.end(), {j * 0.2f, i * 0.2f, 0.0f});
  for (int32_t i = 0; i + 1 < kSide; ++i)
    for (int32_t j = 0; j + 1 < kSide; ++j) {
      const int32_t a = i * kSide + j;
      quads.insert(quads.end(), {a, a + 1, a + kSide + 1, a + kSide});
    }
  const std::string schema = "AbcGeom_PolyMesh_v1";
  Archive archive;
  archive.timeSamplings.push_back(TimeSamplingRecord{1.0 / 24.0, {0.0}});
  for (int n = 0; n < count; ++n)
    archive.top.children.push_back(Object{
        "grid" + std::to_string(n), "schema=" + schema + ";schemaObjTitle=" + schema + ":.geom",
        {compound(".geom",
                  {array<float>("P", Alembic::Util::kFloat32POD, 3, {points}, 0, "interpretation=point"),
                   array<int32_t>(".faceIndices", Alembic::Util::kInt32POD, 1, {quads}),
                   array<int32_t>(".faceCounts", Alembic::Util::kInt32POD, 1,
                                  {std::vector<int32_t>(quads.size() / 4, 4)})},
                  "schema=" + schema)},
        {},
        {}});
  return write(archive);
}

using ArchiveRefinementRender = console_test::RefinementBoundRender;

// 200 grids of 100 quads asked six levels: 820,000 triangles each, 164
// million in all. Beside them a blue box of a file of its own. Under a
// data limit of 4,000 MiB and a watchdog of that size, the archive's
// refinement stops at what one file may make and says so by the archive's
// name; its grids are drawn, refined or as read, and so is the box.
TEST_F(ArchiveRefinementRender, AnArchivesObjectsTogetherRefineNoMoreThanOneFileMayMake) {
  const abc_test::Bytes bytes = gridsArchive(200);
  const std::string grids = home.filePath("grids.abc").toStdString();
  std::ofstream(grids, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_LT(QFile(QString::fromStdString(grids)).size(), 2000 * 1000);
  expectRefinementStopped("grids.abc", 6, "1,0,0, 0,1,0, 0,0,1, -2.5,-1,0", "archive_refinement_per_file.png");
}

}  // namespace
