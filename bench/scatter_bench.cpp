// The scatter engine: 1,000,000 random surface instances over a target of
// 10,000 triangles on one worker and on eight, with the speed-up; the
// instance lists are compared, as they must be equal.
//
//   scatter_bench [rounds] [workers]
//
// Each figure is the median of `rounds` generations (default 5). With
// `workers` only that many workers run, so that two processes can be timed
// against each other as a whole (for example under `perf stat` or
// `/usr/bin/time -v`, pinned with `taskset -c`).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "harnel/scheduler.h"
#include "harnel/trace.h"
#include "scatter/engine/scatter_core.h"
#include "scatter/engine/scatter_library.h"

namespace {

using namespace Harnel;
using namespace Harnel::Scatter;
using Clock = std::chrono::steady_clock;

Triangle flatTriangle(Pos a, Pos b, Pos c) {
  Triangle t;
  t.geometry.positions = {a, b, c};
  t.geometry.normals = {Dir{0, 0, 1}, Dir{0, 0, 1}, Dir{0, 0, 1}};
  t.geometry.tangents = {Dir{1, 0, 0}, Dir{1, 0, 0}, Dir{1, 0, 0}};
  return t;
}

InputData input() {
  InputData in;
  in.userConfig.common.instanceCountLimit = 1000000;
  in.userConfig.surfaceScattering.randomScattering.instanceCount = 1000000;
  ModelData model;
  model.boundsMax = {1, 1, 1};
  in.models.push_back(model);
  DistributionObjectInput target;
  // 50 by 100 squares of two triangles, their heights varying.
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 50; ++x) {
      const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
      const float h = static_cast<float>((x * 7 + y * 3) % 5) * 0.1f;
      target.triangles.push_back(flatTriangle({fx, fy, h}, {fx + 1, fy, 0}, {fx + 1, fy + 1, h}));
      target.triangles.push_back(flatTriangle({fx, fy, h}, {fx + 1, fy + 1, h}, {fx, fy + 1, 0}));
    }
  }
  in.targets.push_back(target);
  return in;
}

// The median time of `rounds` generations; `result` keeps the last list.
double median(int workers, int rounds, std::vector<InstanceData>& result) {
  Scheduler scheduler(workers);
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    ScatterCore core(scheduler);
    InputData in = input();
    const Clock::time_point start = Clock::now();
    core.generate(std::move(in), {});
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (r + 1 == rounds) result.assign(core.instances().begin(), core.instances().end());
  }
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int only = argc > 2 ? std::max(1, std::atoi(argv[2])) : 0;
  startup();
  if (std::getenv("SCATTER_BENCH_TRACE")) setTraceOutput([](const std::string& line) { std::puts(line.c_str()); });
  int status = 0;
  if (only) {
    std::vector<InstanceData> list;
    const double t = median(only, rounds, list);
    std::printf("%d worker(s): %8.1f ms (%zu instances)\n", only, t * 1000, list.size());
  } else {
    std::vector<InstanceData> one, eight;
    const double t1 = median(1, rounds, one);
    const double t8 = median(8, rounds, eight);
    std::printf("1 worker : %8.1f ms\n8 workers: %8.1f ms\nspeed-up : %8.2fx\nidentical: %s (%zu instances)\n",
                t1 * 1000, t8 * 1000, t1 / t8, one == eight ? "yes" : "NO", one.size());
    status = one == eight ? 0 : 1;
  }
  shutdown();
  return status;
}
