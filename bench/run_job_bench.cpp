// Compares the pool's runJob over a fine-grained job (one small item at a
// time, handed out through one atomic counter) with oneTBB's parallel_for on
// the same work, and prints the time ratio.
//
//   run_job_bench [items] [rounds]

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kutils/multithreaded.h"
#include "kutils/thread_manager.h"

namespace {

// Some tens of nanoseconds of arithmetic per item.
double work(int32_t item) {
  double x = item;
  for (int i = 0; i < 8; ++i) x = std::sin(x) + 1.0;
  return x;
}

class FineJob : public KUtils::MultiThreadedFor {
 public:
  explicit FineJob(std::vector<double>& out) : out_(out) {}
  void processItem(int32_t item, std::atomic<int32_t>*, uint32_t, int32_t) override {
    out_[static_cast<size_t>(item)] = work(item);
  }

 private:
  std::vector<double>& out_;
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
  std::vector<double> a(static_cast<size_t>(items)), b(static_cast<size_t>(items));

  std::unique_ptr<KUtils::ThreadManager> pool(KUtils::newThreadManager());
  FineJob job(a);
  const double pooled = bestSeconds(rounds, [&] { KUtils::runMultiThreaded(&job, pool.get(), items, threads, nullptr, 0); });

  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  const double tbbTime = bestSeconds(rounds, [&] {
    tbb::parallel_for(int32_t{0}, items, [&](int32_t i) { b[static_cast<size_t>(i)] = work(i); });
  });

  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      std::fprintf(stderr, "results differ at item %zu\n", i);
      return 1;
    }
  }
  std::printf("%d items, %d threads, best of %d rounds\n", items, threads, rounds);
  std::printf("runJob:           %.3f ms\n", pooled * 1e3);
  std::printf("tbb parallel_for: %.3f ms\n", tbbTime * 1e3);
  std::printf("ratio runJob / tbb: %.2f\n", pooled / tbbTime);
  return 0;
}
