// The scatter engine: 1,000,000 random surface instances over a target of
// 10,000 triangles (each with one UV channel, as the program's targets
// have) on one worker and on eight, with the speed-up; the instance lists
// are compared, as they must be equal.
//
//   scatter_bench [rounds] [workers]
//
// Each figure is the median of `rounds` rounds (default 5): a fresh engine's
// generation, the same engine's regeneration, and a loop that only
// computes, cut into as many chunks, which shows what the machine gives the
// workers at the time. With `workers` only that many workers run, only the
// fresh generations, and the list is not kept, so that two processes can be
// timed against each other as a whole (for example under `perf stat` or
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
  t.channels.push_back({Dir{a.x, a.y, 0}, Dir{b.x, b.y, 0}, Dir{c.x, c.y, 0}});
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

double medianOf(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

struct Figures {
  // A fresh engine's first generation, which also has the system clear the
  // new pages of its lists.
  double generation = 0;
  // The same engine's next one, which reuses the lists' storage, as a
  // scatter object regenerating does.
  double regeneration = 0;
  // A loop that only computes, cut into as many chunks as the generation:
  // the speed-up the machine gives that many workers at the time.
  double computeOnly = 0;
  int32_t instances = 0;
};

// Medians of `rounds` generations and, with `full`, regenerations and
// compute-only loops; `result`, when given, keeps the last list.
Figures measure(int workers, int rounds, bool full, std::vector<InstanceData>* result) {
  Scheduler scheduler(workers);
  std::vector<double> generations, regenerations, loops;
  Figures figures;
  for (int r = 0; r < rounds; ++r) {
    ScatterCore core(scheduler);
    InputData in = input();
    Clock::time_point start = Clock::now();
    core.generate(std::move(in), {});
    generations.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    figures.instances = core.getInstanceCount();
    if (result && r + 1 == rounds) result->assign(core.instances().begin(), core.instances().end());
    if (full) {
      in = input();
      start = Clock::now();
      core.generate(std::move(in), {});
      regenerations.push_back(std::chrono::duration<double>(Clock::now() - start).count());

      constexpr int64_t chunks = 128;
      std::vector<uint64_t> out(chunks);
      start = Clock::now();
      parallelFor(scheduler, 0, chunks, 1, [&](int64_t begin, int64_t end) {
        for (int64_t k = begin; k < end; ++k) {
          uint64_t x = static_cast<uint64_t>(k) + 1;
          for (int i = 0; i < 1500000; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
          }
          out[static_cast<size_t>(k)] = x;
        }
      })->wait();
      loops.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // The engine's own emptying, on the workers, rather than one pass of
    // destructors when the engine goes.
    core.clear();
  }
  figures.generation = medianOf(generations);
  if (full) {
    figures.regeneration = medianOf(regenerations);
    figures.computeOnly = medianOf(loops);
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int only = argc > 2 ? std::max(1, std::atoi(argv[2])) : 0;
  startup();
  if (std::getenv("SCATTER_BENCH_TRACE")) setTraceOutput([](const std::string& line) { std::puts(line.c_str()); });
  int status = 0;
  if (only) {
    const Figures f = measure(only, rounds, false, nullptr);
    std::printf("%d worker(s): %8.1f ms (%d instances)\n", only, f.generation * 1000, f.instances);
  } else {
    std::vector<InstanceData> one, eight;
    const Figures f1 = measure(1, rounds, true, &one);
    const Figures f8 = measure(8, rounds, true, &eight);
    std::printf(
        "           generation  regeneration  compute-only loop\n"
        "1 worker : %8.1f ms   %8.1f ms     %8.1f ms\n"
        "8 workers: %8.1f ms   %8.1f ms     %8.1f ms\n"
        "speed-up : %8.2fx    %8.2fx      %8.2fx\n"
        "identical: %s (%zu instances)\n",
        f1.generation * 1000, f1.regeneration * 1000, f1.computeOnly * 1000, f8.generation * 1000,
        f8.regeneration * 1000, f8.computeOnly * 1000, f1.generation / f8.generation,
        f1.regeneration / f8.regeneration, f1.computeOnly / f8.computeOnly, one == eight ? "yes" : "NO",
        one.size());
    status = one == eight ? 0 : 1;
  }
  shutdown();
  return status;
}
