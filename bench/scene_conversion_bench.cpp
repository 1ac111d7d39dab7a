// A generated scene converted by the program's load path beside bare Embree
// building the same triangles and instances from arrays. The scene holds a
// few large grid meshes and many small ones, each under a node of its own;
// at size 1 about a million triangles (four grids of 224,000 and a thousand
// meshes of 100). The load path is what `pellorn` runs for a file: a hub
// and core on one software adapter, the file parsed, converted (meshes,
// nodes, instances), uploaded, its bottom-level structures built and
// compacted and the top level built. The file's parse is timed apart and
// left out of the comparison, which starts at the parsed renderer scene.
// Embree builds one scene per mesh and one instancing scene at the build
// quality the software GPU gives those structures (medium), with its
// default thread count, as the software GPU's device has.
//
// For each size it prints the triangles, the parse, the load path after the
// parse, Embree's build, both per million triangles, and the ratio (load
// path / Embree; the target is at most 1.5). Each size is loaded and built
// by Embree `-r` times in turn (3 unless told) and the best time of each
// is printed, so that a busy machine disturbs the figures less. With -v the
// load's log lines go to the standard error stream, each after the seconds
// since the load began, which shows where its time goes.
//
// The bench pads the process's heaps and keeps it on small pages as the
// program does at its start (`kldx::padProcessHeap`, `kldx::keepSmallPages`);
// both sides run under them.
//
// Both sides run in this process one after the other, so Embree's build
// reuses the pages the load freed and skips most of its page faults. With
// -f each load and each Embree build runs in a process of its own, forked
// for it, so that both start from fresh memory (at a million triangles
// Embree's build then takes about three times as long; at four million
// about as long).
//
//   scene_conversion_bench [-v] [-f] [-r runs] [sizes...]     (default 0.0625 0.25 1 4)

#include <embree3/rtcore.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "gpu/testing.h"
#include "kldx/accel/process_heap.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/wiring/default_services.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/hub/tirsel_hub.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "props/kldx_property_desc.h"
#include "software_device.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One mesh of the generated scene, placed once at `offset`.
struct BenchMesh {
  std::vector<float> vertices;  // x, y, z
  std::vector<unsigned> indices;
  float offset[3] = {0, 0, 0};
};

// A grid of `columns` x `rows` quads of unit size in the plane z = 0, with
// a gentle wave so that no two rows are alike.
BenchMesh gridMesh(int columns, int rows) {
  BenchMesh mesh;
  for (int y = 0; y <= rows; ++y) {
    for (int x = 0; x <= columns; ++x) {
      mesh.vertices.insert(mesh.vertices.end(),
                           {static_cast<float>(x), static_cast<float>(y), 0.25f * std::sin(0.1f * x + 0.07f * y)});
    }
  }
  const auto at = [columns](int x, int y) { return static_cast<unsigned>(y * (columns + 1) + x); };
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      mesh.indices.insert(mesh.indices.end(), {at(x, y), at(x + 1, y), at(x, y + 1)});
      mesh.indices.insert(mesh.indices.end(), {at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)});
    }
  }
  return mesh;
}

// The meshes at `size` times the default scene.
std::vector<BenchMesh> benchMeshes(double size) {
  std::vector<BenchMesh> meshes;
  const double side = std::sqrt(size);
  const int columns = std::max(1, static_cast<int>(std::lround(400 * side)));
  const int rows = std::max(1, static_cast<int>(std::lround(280 * side)));
  for (int i = 0; i < 4; ++i) {
    BenchMesh grid = gridMesh(columns, rows);
    grid.offset[0] = static_cast<float>(i * (columns + 10));
    meshes.push_back(std::move(grid));
  }
  const int small = std::max(1, static_cast<int>(std::lround(1000 * size)));
  for (int i = 0; i < small; ++i) {
    BenchMesh piece = gridMesh(10, 5);
    piece.offset[0] = static_cast<float>((i % 40) * 12);
    piece.offset[1] = static_cast<float>(-20 - (i / 40) * 8);
    meshes.push_back(std::move(piece));
  }
  return meshes;
}

int64_t triangleCount(const std::vector<BenchMesh>& meshes) {
  int64_t n = 0;
  for (const BenchMesh& m : meshes) n += static_cast<int64_t>(m.indices.size() / 3);
  return n;
}

// The meshes as a scene file, each under a node of its own.
bool writeBenchScene(const std::vector<BenchMesh>& meshes, const std::string& path) {
  std::ofstream out(path);
  out << R"({"format": "klscene", "version": 1, "plugins": [)" << '\n'
      << R"({"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, )"
      << R"("scene_upDir": {"vector": [0, 0, 1]}}})";
  for (size_t i = 0; i < meshes.size(); ++i) {
    const BenchMesh& m = meshes[i];
    out << ",\n" << R"({"type": "GeomStaticMesh", "name": "mesh)" << i << R"(", "params": {"vertices": {"vectors": [)";
    for (size_t v = 0; v < m.vertices.size(); v += 3) {
      out << (v ? "," : "") << '[' << m.vertices[v] << ',' << m.vertices[v + 1] << ',' << m.vertices[v + 2] << ']';
    }
    out << R"(]}, "faces": {"ints": [)";
    for (size_t f = 0; f < m.indices.size(); ++f) out << (f ? "," : "") << m.indices[f];
    out << "]}}},\n"
        << R"({"type": "Node", "name": "node)" << i << R"(", "params": {"geometry": {"plugin": "mesh)" << i
        << R"("}, "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, )" << m.offset[0] << ',' << m.offset[1] << ','
        << m.offset[2] << "]}}}";
  }
  out << "\n]}\n";
  return static_cast<bool>(out);
}

// Embree's build of the same structures; negative on an Embree error.
double embreeBuildSeconds(const std::vector<BenchMesh>& meshes) {
  // Workers started before the clock, as the load's hub starts its own.
  RTCDevice device = rtcNewDevice("start_threads=1");
  if (!device) return -1;
  const auto start = Clock::now();
  std::vector<RTCScene> bottoms;
  for (const BenchMesh& m : meshes) {
    RTCScene scene = rtcNewScene(device);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, m.vertices.data(), 0,
                               3 * sizeof(float), m.vertices.size() / 3);
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, m.indices.data(), 0,
                               3 * sizeof(unsigned), m.indices.size() / 3);
    rtcSetGeometryBuildQuality(g, RTC_BUILD_QUALITY_MEDIUM);
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(scene);
    bottoms.push_back(scene);
  }
  RTCScene top = rtcNewScene(device);
  rtcSetSceneBuildQuality(top, RTC_BUILD_QUALITY_MEDIUM);
  for (size_t i = 0; i < meshes.size(); ++i) {
    RTCGeometry instance = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
    rtcSetGeometryInstancedScene(instance, bottoms[i]);
    const float* o = meshes[i].offset;
    const float transform[12] = {1, 0, 0, o[0], 0, 1, 0, o[1], 0, 0, 1, o[2]};
    rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, transform);
    rtcCommitGeometry(instance);
    rtcAttachGeometry(top, instance);
    rtcReleaseGeometry(instance);
  }
  rtcCommitScene(top);
  const double seconds = secondsSince(start);
  const bool failed = rtcGetDeviceError(device) != RTC_ERROR_NONE;
  rtcReleaseScene(top);
  for (RTCScene s : bottoms) rtcReleaseScene(s);
  rtcReleaseDevice(device);
  return failed ? -1 : seconds;
}

// The load's log lines with the seconds since `start`, for -v.
struct LoadLog {
  Clock::time_point start = Clock::now();

  static void print(void* user, const char* text, int, int) {
    std::fprintf(stderr, "%8.3f %s", secondsSince(static_cast<LoadLog*>(user)->start), text);
  }
};

struct LoadTimes {
  double total = -1;
  double parse = 0;
  int64_t triangles = 0;
};

// The program's load of `path` on one software adapter; a negative total
// when the core could not be made or the scene not loaded.
LoadTimes loadPathSeconds(const std::string& path, bool verbose) {
  LoadTimes times;
  kldx::suppressErrorBoxes = true;
  std::vector<ComPtr<ID3D12Device>> devices{makeSoftwareBenchDevice()};
  if (!devices[0]) {
    gpu::testing::resetAdapters();
    return times;
  }
  kldx::PropertyDescriptionsManager registry;
  {
    kldx::TirselHub hub(&registry, devices, 2, {}, kldx::defaultHubServices());
    std::unique_ptr<kldx::CoreRendering> made = hub.createCore(64, 64, true);
    std::unique_ptr<kldx::TirselCore> core(dynamic_cast<kldx::TirselCore*>(made.release()));
    auto* scene = core ? dynamic_cast<kldx::SceneRenderingAdapter*>(core->scene.get()) : nullptr;
    if (scene) {
      LoadLog log;
      if (verbose) kldx::globalLogSink = {LoadLog::print, &log};
      const auto start = log.start;
      if (core->loadScene(path.c_str(), -1, {})) {
        times.total = secondsSince(start);
        times.parse = scene->scene().parseSeconds;
        times.triangles = scene->scene().meshCounts.uniqueFaces.load();
      }
      if (verbose) kldx::globalLogSink = {};
    }
  }
  gpu::testing::resetAdapters();
  return times;
}

// `run()` in a child process, its result handed back through a pipe, or
// `failed` when the child ended without one or could not be made; in this
// process when `fresh` is false. Work never falls back into this process
// under `fresh`: its time would be mixed with the fresh processes' figures,
// and its threads would make later forks unsafe. The bench starts no thread
// before it forks, so the child has a whole copy of it.
template <class Run>
auto inProcess(bool fresh, const Run& run, decltype(run()) failed) -> decltype(run()) {
  using Result = decltype(run());
  static_assert(std::is_trivially_copyable_v<Result>);
  if (!fresh) return run();
  int ends[2];
  if (::pipe(ends) != 0) {
    std::perror("scene_conversion_bench: pipe");
    return failed;
  }
  std::fflush(nullptr);  // else the child prints what waits in the buffers again
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("scene_conversion_bench: fork");
    ::close(ends[0]);
    ::close(ends[1]);
    return failed;
  }
  if (child == 0) {
    ::close(ends[0]);
    const Result result = run();
    const bool written = ::write(ends[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    std::fflush(nullptr);
    ::_exit(written ? 0 : 1);
  }
  ::close(ends[1]);
  Result result = failed;
  const bool read = ::read(ends[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return read && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : failed;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does at its start.
  kldx::padProcessHeap();
  kldx::keepSmallPages();
  std::vector<double> sizes;
  bool verbose = false;
  bool fresh = false;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-v") {
      verbose = true;
    } else if (arg == "-f") {
      fresh = true;
    } else if (arg == "-r" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      sizes.push_back(std::atof(argv[i]));
    }
  }
  if (sizes.empty()) sizes = {0.0625, 0.25, 1, 4};
  if (runs < 1 || runs > 100 ||
      std::any_of(sizes.begin(), sizes.end(), [](double s) { return !(s > 0) || s > 64; })) {
    std::fprintf(stderr, "usage: scene_conversion_bench [-v] [-f] [-r runs in 1..100] [sizes in (0, 64]...]\n");
    return 2;
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("scene_conversion_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::printf("%8s %12s %10s %10s %10s %12s %12s %7s\n", "size", "triangles", "parse s", "load s", "Embree s",
              "load s/Mtri", "Embree s/Mtri", "ratio");
  int status = 0;
  for (const double size : sizes) {
    const std::vector<BenchMesh> meshes = benchMeshes(size);
    const std::string path = (folder / ("bench_" + std::to_string(size) + ".klscene")).string();
    if (!writeBenchScene(meshes, path)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      status = 1;
      break;
    }
    // The best of the runs: the parse and the conversion after it apart.
    LoadTimes best;
    double converted = -1, embree = -1;
    for (int run = 0; run < runs && status == 0; ++run) {
      const LoadTimes load = inProcess(fresh, [&] { return loadPathSeconds(path, verbose); }, LoadTimes{});
      const double built = inProcess(fresh, [&] { return embreeBuildSeconds(meshes); }, -1.0);
      if (load.total < 0 || built < 0) {
        std::fprintf(stderr, "size %g: the %s failed\n", size, load.total < 0 ? "load" : "Embree build");
        status = 1;
        break;
      }
      // A load that missed triangles timed less work than Embree's.
      if (load.triangles != triangleCount(meshes)) {
        std::fprintf(stderr, "size %g: run %d counted %lld triangles, the scene has %lld\n", size, run,
                     static_cast<long long>(load.triangles), static_cast<long long>(triangleCount(meshes)));
        status = 1;
        break;
      }
      if (run == 0 || load.parse < best.parse) best.parse = load.parse;
      if (run == 0 || load.total - load.parse < converted) converted = load.total - load.parse;
      if (run == 0 || built < embree) embree = built;
    }
    std::filesystem::remove(path);
    if (status != 0) break;
    const double millions = static_cast<double>(triangleCount(meshes)) / 1e6;
    std::printf("%8g %12lld %10.3f %10.3f %10.3f %12.3f %12.3f %7.2f\n", size,
                static_cast<long long>(triangleCount(meshes)), best.parse, converted, embree, converted / millions,
                embree / millions, converted / embree);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(folder);
  return status;
}
