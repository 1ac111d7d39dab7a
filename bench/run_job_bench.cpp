// Compares the pool's runJob over fine-grained jobs (many small items, claimed
// from the job's counter in shrinking runs) with oneTBB's parallel_for on
// the same work, and prints the time ratios: items of about 100 ns and of
// about 2 us, and one item for each worker (the cost of handing a job out
// and seeing it end).
//
//   run_job_bench [items] [rounds]

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kutils/threads/multithreaded.h"
#include "kutils/threads/thread_manager.h"

namespace {

// Arithmetic per item: 8 rounds take about 100 ns, 160 about 2 us.
double work(int32_t item, int rounds) {
  double x = item;
  for (int i = 0; i < rounds; ++i) x = std::sin(x) + 1.0;
  return x;
}

class FineJob : public KUtils::MultiThreadedFor {
 public:
  FineJob(std::vector<double>& out, int rounds) : out_(out), rounds_(rounds) {}
  void processItem(int32_t item, std::atomic<int32_t>*, uint32_t, int32_t) override {
    out_[static_cast<size_t>(item)] = work(item, rounds_);
  }

 private:
  std::vector<double>& out_;
  int rounds_;
};

template <class F>
double bestSeconds(int rounds, F&& f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t items = argc > 1 ? std::atoi(argv[1]) : 1 << 20;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
  const int threads = KUtils::getDefaultNumThreads();
  std::unique_ptr<KUtils::ThreadManager> pool(KUtils::newThreadManager());
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  std::printf("%d threads, best of %d rounds\n", threads, rounds);

  struct Grain {
    const char* name;
    int workRounds;
    int32_t items;
  };
  // The coarse grain runs a twentieth of the items, so both take similar time.
  for (const Grain grain : {Grain{"~100 ns", 8, items}, Grain{"~2 us", 160, std::max(items / 20, 1)},
                            Grain{"~100 ns", 8, threads}}) {
    std::vector<double> a(static_cast<size_t>(grain.items)), b(static_cast<size_t>(grain.items));
    FineJob job(a, grain.workRounds);
    // One job a worker is over in microseconds: many more rounds of it.
    const int times = grain.items == threads ? rounds * 100 : rounds;
    const double pooled =
        bestSeconds(times, [&] { KUtils::runMultiThreaded(&job, pool.get(), grain.items, threads, nullptr, 0); });
    const double tbbTime = bestSeconds(times, [&] {
      tbb::parallel_for(int32_t{0}, grain.items,
                        [&](int32_t i) { b[static_cast<size_t>(i)] = work(i, grain.workRounds); });
    });
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) {
        std::fprintf(stderr, "results differ at item %zu\n", i);
        return 1;
      }
    }
    std::printf("items of %-8s %8d items   runJob %9.4f ms   tbb parallel_for %9.4f ms   ratio %.2f\n", grain.name,
                grain.items, pooled * 1e3, tbbTime * 1e3, pooled / tbbTime);
  }
  return 0;
}
