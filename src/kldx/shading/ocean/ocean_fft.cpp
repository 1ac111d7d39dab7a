/*
 * Runs kiss_fft over complex rows and, for a grid, over its rows and then its columns, sharing the
 * work among threads. fft2D checks the width, hands one row per item to FFTRows, checks the
 * height, then hands one column per item to FFTCols; both call fft1D with direction -1. fft1D
 * takes its plan from a table shared by the threads and filled on demand under a once flag. The
 * column pass reads what the row pass wrote, so the two must not overlap.
 */
#include "ocean_fft.h"

#include <kiss_fft.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "kutils/threads/multithreaded.h"
#include "kutils/threads/thread_manager.h"

namespace kldx {

namespace {

constexpr int32_t kFftMaxLog2 = 24;

// asKiss reinterprets the pointer instead of copying, which needs both types to have the same size
// and alignment.
static_assert(sizeof(Complex) == sizeof(kiss_fft_cpx) && alignof(Complex) == alignof(kiss_fft_cpx));

struct PlanFree {
  void operator()(kiss_fft_state* plan) const { kiss_fft_free(plan); }
};

struct PlanSlot {
  std::once_flag once;
  std::unique_ptr<kiss_fft_state, PlanFree> plan;
};

// One plan per size and direction, made on first use and then only read:
// kiss_fft keeps nothing of a call in its plan.
kiss_fft_state* fftPlan(int32_t log2n, bool inverse) {
  // Forward and inverse plans alternate: log2n 5 uses slot 10 forward and 11 inverse, and log2n 24
  // ends at slot 49. The index is not checked here; fft1D rejects sizes out of range first.
  static std::array<PlanSlot, 2 * (kFftMaxLog2 + 1)> slots;
  PlanSlot& slot = slots[static_cast<size_t>(2 * log2n + (inverse ? 1 : 0))];
  std::call_once(slot.once, [&] { slot.plan.reset(kiss_fft_alloc(1 << log2n, inverse ? 1 : 0, nullptr, nullptr)); });
  return slot.plan.get();
}

kiss_fft_cpx* asKiss(Complex* data) { return reinterpret_cast<kiss_fft_cpx*>(data); }

bool isFftSide(int32_t side) { return side >= 4 && std::has_single_bit(static_cast<uint32_t>(side)); }

int32_t log2Of(int32_t side) { return std::countr_zero(static_cast<uint32_t>(side)); }

struct FFTRows final : KUtils::MultiThreadedFor {
  void processItem(int32_t item, std::atomic<int32_t>*, uint32_t, int32_t) override {
    fft1D(grid + static_cast<ptrdiff_t>(item) * width, log2Width, -1);
  }
  Complex* grid = nullptr;
  int32_t width = 0;
  int32_t log2Width = 0;
};

// Each column goes through the scratch row of the worker that takes it.
struct FFTCols final : KUtils::MultiThreadedFor {
  void processItem(int32_t item, std::atomic<int32_t>*, uint32_t threadIndex, int32_t) override {
    // A column's elements lie `width` apart, so they are gathered into a contiguous row for fft1D
    // and scattered back. threadIndex must stay below the thread count the scratch buffer was
    // sized for.
    Complex* row = scratch + static_cast<ptrdiff_t>(threadIndex) * height;
    for (int32_t r = 0; r < height; ++r) row[r] = grid[static_cast<ptrdiff_t>(r) * width + item];
    fft1D(row, log2Height, -1);
    for (int32_t r = 0; r < height; ++r) grid[static_cast<ptrdiff_t>(r) * width + item] = row[r];
  }
  Complex* grid = nullptr;
  Complex* scratch = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t log2Height = 0;
};

}  // namespace

bool fft1D(Complex* data, int32_t log2n, int32_t direction) {
  if (log2n < 2 || log2n > kFftMaxLog2) return false;
  kiss_fft_state* plan = fftPlan(log2n, direction > 0);
  if (!plan) return false;
  kiss_fft(plan, asKiss(data), asKiss(data));
  if (direction > 0) {
    const float scale = 1.0f / static_cast<float>(1 << log2n);
    std::for_each(data, data + (1 << log2n), [scale](Complex& c) { c *= scale; });
  }
  return true;
}

bool fft2D(Complex* grid, int32_t width, int32_t height, KUtils::ThreadManager* threadManager) {
  if (!isFftSide(width)) return false;
  const int32_t threads = std::max(1, KUtils::getDefaultNumThreads());
  FFTRows rows;
  rows.grid = grid;
  rows.width = width;
  rows.log2Width = log2Of(width);
  KUtils::runMultiThreaded(&rows, threadManager, height, threads, nullptr, 0);
  if (!isFftSide(height)) return false;
  std::vector<Complex> scratch(static_cast<size_t>(height) * static_cast<size_t>(threads));
  FFTCols cols;
  cols.grid = grid;
  cols.scratch = scratch.data();
  cols.width = width;
  cols.height = height;
  cols.log2Height = log2Of(height);
  KUtils::runMultiThreaded(&cols, threadManager, width, threads, nullptr, 0);
  return true;
}

}  // namespace kldx
