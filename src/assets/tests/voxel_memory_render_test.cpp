// The memory a mesh cache of many small voxels costs: caches of thousands
// of one-cube voxels rendered by the console program headless, the
// program's peak resident size taken from the system when it ends.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "console_render.h"
#include "proxy_mesh_files.h"

namespace {

using namespace proxy_test;

class VoxelMemoryRender : public console_test::ConsoleRender {
 protected:
  // A cache of `count` cubes of edge 0.1 on the ground (y up) in rows of
  // 200 with a step of 0.15, each cube a voxel of its own.
  std::string writeCubes(const char* name, int count) const {
    VoxelSource source;
    for (int i = 0; i < count; ++i) {
      const float x = -15.0f + 0.15f * static_cast<float>(i % 200), z = -15.0f + 0.15f * static_cast<float>(i / 200);
      const KUtils::Vector lo{x, 0.0f, z}, hi{x + 0.1f, 0.1f, z + 0.1f};
      source.add(boxVoxel(lo, hi), {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z});
    }
    const std::string path = home.filePath(name).toStdString();
    const KUtils::ErrorCode error = source.saveMeshFile(path.c_str());
    EXPECT_FALSE(error) << error.toString().ptr();
    return path;
  }
  // Renders `input` into `image` as render() does; the exit code and the
  // program's peak resident size in kilobytes.
  std::pair<int, long> renderMeasured(const std::string& input, const QString& image) const {
    const QStringList options =
        arguments(QString::fromStdString(input), image, {QStringLiteral("-samples=1")});
    std::vector<std::string> texts{std::string(PELLORN_BIN_DIR) + "/pellorn_console"};
    for (const QString& a : options) texts.push_back(a.toStdString());
    std::vector<std::string> variables;
    for (const QString& v : environment().toStringList()) variables.push_back(v.toStdString());
    std::vector<char*> argv, envp;
    for (std::string& t : texts) argv.push_back(t.data());
    for (std::string& v : variables) envp.push_back(v.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return {-1, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunLimitMs);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, WNOHANG, &usage) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        wait4(child, &status, 0, &usage);
        return {-1000, usage.ru_maxrss};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1000, usage.ru_maxrss};
  }
};

// 18,000 voxels more cost about 50 KB each when every voxel has buffers of
// its own; gathered, a few.
TEST_F(VoxelMemoryRender, ManySmallVoxelsCostLittleEach) {
  struct Run {
    int cubes;
    long peakKb = 0;
  };
  std::vector<Run> runs{{2000}, {20000}};
  for (Run& run : runs) {
    const std::string file = writeCubes(("cubes" + std::to_string(run.cubes) + ".klmesh").c_str(), run.cubes);
    const QString image = home.filePath("cubes.png");
    const auto [code, peak] = renderMeasured(file, image);
    ASSERT_EQ(code, 0) << run.cubes << log().toStdString();
    run.peakKb = peak;
    const std::string loaded = "Loaded '" + file + "' | ";
    EXPECT_TRUE(log().contains(loaded.c_str())) << log().toStdString();
    // The field, framed as a file opened alone is, crosses the middle row
    // of the picture; its top and bottom rows keep the even sky.
    const QImage png(image);
    ASSERT_EQ(png.size(), QSize(64, 48)) << run.cubes;
    const QRgb sky = png.pixel(0, 0);
    const auto differing = [&](int y0, int y1) {
      int n = 0;
      for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < 64; ++x) n += png.pixel(x, y) != sky;
      return n;
    };
    EXPECT_GT(differing(24, 24), 10) << run.cubes;
    EXPECT_EQ(differing(0, 4) + differing(43, 47), 0) << run.cubes;
    keep(image, ("voxel_cubes_" + std::to_string(run.cubes) + ".png").c_str());
  }
  const double perVoxelKb = static_cast<double>(runs[1].peakKb - runs[0].peakKb) / (runs[1].cubes - runs[0].cubes);
  std::printf("peak %ld KB at %d cubes, %ld KB at %d: %.2f KB a voxel\n", runs[0].peakKb, runs[0].cubes, runs[1].peakKb,
              runs[1].cubes, perVoxelKb);
  EXPECT_LT(perVoxelKb, 6.0);
}

}  // namespace
