#pragma once
// Console renders of a mesh file whose refinement passes what one file may
// make: the file (`grids`, beside the scene) drawn grey left of the middle,
// a blue box of a file of its own right of it, under a data limit.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QColor>
#include <QImage>

#include <cstdint>
#include <string>

#include "console_render.h"
#include "proxy_mesh_files.h"

namespace console_test {

class RefinementBoundRender : public ConsoleRender {
 protected:
  static constexpr uint64_t kLimitBytes = uint64_t{4000} << 20;

  // The program runs with `bytes` of data at most.
  void limitData(uint64_t bytes = kLimitBytes) {
    childSetup = [bytes] {
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_DATA, &limit);
    };
  }
  // The scene asks `grids` refined `level` times, its node placed by
  // `placement` (a transform's twelve numbers), under its data limit and a
  // watchdog of the same size: the run ends normally and says by the file's
  // name that its refinement stopped, and both files are drawn.
  void expectRefinementStopped(const std::string& grids, int level, const std::string& placement,
                               const char* shot) {
    ASSERT_EQ(proxy_test::writeBoxFile(home.filePath("box.klmesh").toStdString(), {0.5f, -1, -1}, {2.5f, 1, 1}), "");
    limitData();
    memoryLimitBytes = kLimitBytes;
    // The same scene unrefined: what drawing both files as read costs.
    QByteArray out;
    EXPECT_EQ(render(refinedScene(grids, 0, placement), home.filePath("read.png"), out), 0) << out.toStdString();
    const qint64 readMs = lastRunMs;
    const QString image = home.filePath("o.png");
    EXPECT_EQ(render(refinedScene(grids, level, placement), image, out), 0) << out.toStdString() << log().toStdString();
    // Stopped refinement draws the rest as read: it costs about what the
    // unrefined scene does, where refining on would take minutes.
    expectRunWithin(4, readMs, "the refined scene");
    const std::string said = "Refining '" + home.filePath(QString::fromStdString(grids)).toStdString() +
                             "' would make more than the ";
    EXPECT_TRUE(log().contains(said.c_str())) << log().toStdString();
    for (const char* other : {"Pellorn crashed", "Unhandled exception", "Out of memory"})
      EXPECT_FALSE(out.contains(other) || log().contains(other)) << other << "\n" << out.toStdString();
    const QImage png(image);
    ASSERT_EQ(png.size(), QSize(64, 48));
    const QColor box = png.pixelColor(48, 24), drawn = png.pixelColor(15, 24), sky = png.pixelColor(32, 2);
    EXPECT_GT(box.blue(), 2 * box.red() + 10) << box.name().toStdString();
    EXPECT_NE(drawn, sky) << drawn.name().toStdString();
    keep(image, shot);
  }

 private:
  // `refined.klscene` of `grids` refined `level` times and the box (the
  // camera at z = 6 looks down -z).
  QString refinedScene(const std::string& grids, int level, const std::string& placement) const {
    const QString scene = home.filePath("refined.klscene");
    writeText(scene, QByteArray::fromStdString(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,6]}, "fov": 0.9}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2,0,0, 0,2,0, 0,0,1, 0,0,8]}, "intensity": 30}},
{"type": "BRDFDiffuse", "name": "blue_brdf", "params": {"color": {"color": [0.05, 0.1, 0.9]}}},
{"type": "MtlSingleBRDF", "name": "blue", "params": {"brdf": {"plugin": "blue_brdf"}}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.6, 0.6, 0.6]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "GeomMeshFile", "name": "grids", "params": {"file": ")" +
                                               grids + R"(", "subdiv_all_meshes": 1, "subdiv_level": )" +
                                               std::to_string(level) + R"(}},
{"type": "Node", "name": "grids_node", "params": {"geometry": {"plugin": "grids"}, "material": {"plugin": "grey"},
  "transform": {"transform": [)" + placement + R"(]}}},
{"type": "GeomMeshFile", "name": "box", "params": {"file": "box.klmesh"}},
{"type": "Node", "name": "box_node", "params": {"geometry": {"plugin": "box"}, "material": {"plugin": "blue"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}}}]})"));
    return scene;
  }
};

}  // namespace console_test
