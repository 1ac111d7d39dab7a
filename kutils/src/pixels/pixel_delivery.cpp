#include "kutils/pixels/pixel_delivery.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "kutils/pixels/channel_pixels.h"
#include "kutils/errors/error_code.h"
#include "kutils/pixels/region_data.h"
#include "kutils/threads/thread_manager.h"

namespace KUtils {

int32_t MTCreateCCPreviewBase::numThreadsFor(int32_t defaultThreads, int32_t width, int32_t rows) {
  const int32_t rowsPerThread = width >= 1 ? std::max(2, 4096 / width) : 2;
  const int32_t most = rows / rowsPerThread;
  if (defaultThreads < most) return defaultThreads;
  return most < 2 ? 1 : most;
}

int32_t MTCreateCCPreviewBase::getNumThreads() const {
  return numThreadsFor(getDefaultNumThreads(), x1 - x0, y1 - y0);
}

void MTCreateCCPreviewBase::rowsFor(int32_t thread, int32_t threads, int32_t& first, int32_t& end) const {
  const int32_t share = (y1 - y0) / threads;
  first = y0 + thread * share;
  end = thread == threads - 1 ? y1 : y0 + (thread + 1) * share;
}

void MTCreateCCPreviewBase::runRows(ThreadManager* threads) {
  const int32_t n = getNumThreads();
  if (threads && n > 1) {
    runMultiThreaded(this, threads, n, nullptr, 1);
  } else {
    std::atomic<int32_t> stop{0};
    std::atomic<int32_t> progress{0};
    run(&stop, &progress, 0, 1);
  }
}

// The delivery of one getChannelPixels call. Workers convert rows into
// their own buffers; depending on the writer's flags they write them
// themselves or hand them to the calling thread through their slot and wait
// on their wake event until it has written them.
class MTGetChannelPixels final : public PluginBase, public MTCreateCCPreviewBase, public KeloSetErrorCallback {
 public:
  MTGetChannelPixels(const KLRegionData& region, GetChannelPixelsCb& callback)
      : MTCreateCCPreviewBase(callback.x0, callback.y0, callback.x1, callback.y1),
        dither_(callback.dither),
        callback_(callback),
        region_(region) {}

  // Runs the delivery; null on success, else the first error.
  ErrorCode deliver();
  // The hand-over task's body: the shares run on the pool, which runs a share
  // it cannot give a worker on the task's own thread.
  using MTCreateCCPreviewBase::runRows;
  void runRows(ThreadManager* threads, std::thread::id taskThread) {
    taskThread_ = taskThread;
    MTCreateCCPreviewBase::runRows(threads);
  }

  int32_t run(std::atomic<int32_t>* stop, std::atomic<int32_t>* progress, uint32_t threadIndex,
              int32_t numThreads) override;

  PluginBase* getOwner() const override { return const_cast<MTGetChannelPixels*>(this); }
  int32_t setError(const ErrorCode& error) override;
  int32_t hasError() override { return stopped_.load(); }

 private:
  struct Slot {
    std::atomic<int32_t> ready{0};
    int32_t row = 0;
  };

  void serveHandOver(int32_t n);
  bool fetchRow(int32_t row, void* rowBuffer, void* alphaBuffer, int32_t size);
  void handOver(int32_t slot, int32_t row);
  // Keeps the first error, from a worker or from the writer.
  bool claimStop() {
    int32_t expected = 0;
    return stopped_.compare_exchange_strong(expected, 1);
  }
  void* alphaBufferFor(int32_t index) {
    return (flags_ & DeliveryFlag::SeparateAlpha) && callback_.alphaChannel >= 0 ? callback_.getAlphaBuffer(index)
                                                                                : nullptr;
  }
  int32_t rowOf(int32_t thread) const { return nextBaseRow_.load() + (reverse_ ? -thread : thread); }

  std::thread::id taskThread_;
  const DitherTable* dither_;
  GetChannelPixelsCb& callback_;
  const KLRegionData& region_;
  ErrorCode result_;
  std::atomic<int32_t> stopped_{0};
  bool handOverRows_ = false;
  std::unique_ptr<Slot[]> slots_;
  win32::Event rowReady_{win32::Event::Reset::Auto};
  std::vector<std::unique_ptr<win32::Event>> wake_;
  bool inOrder_ = false;
  std::atomic<int32_t> nextBaseRow_{0};
  std::atomic<int32_t> checkedIn_{0};
  bool reverse_ = false;
  int32_t flags_ = 0;
  int32_t threadCount_ = 1;
};

namespace {

class RunGetChanPixelsTask final : public AsyncTask<int> {
 public:
  RunGetChanPixelsTask(MTGetChannelPixels& job, ThreadManager* threads) : job_(job), threads_(threads) {}
  int runTask() override {
    job_.runRows(threads_, std::this_thread::get_id());
    return 1;
  }

 private:
  MTGetChannelPixels& job_;
  ThreadManager* threads_;
};

// How often the calling thread looks whether the delivery has ended.
constexpr std::chrono::milliseconds kPollInterval{16};

}  // namespace

ErrorCode MTGetChannelPixels::deliver() {
  callback_.addInterface(static_cast<KeloSetErrorCallback*>(this), 0);
  flags_ = callback_.getDeliveryFlags();
  // Bottom-up delivery applies in every mode: bottom-up writers rely on it
  // also when a single thread delivers.
  reverse_ = flags_ & DeliveryFlag::BottomUp;
  int32_t n = 1;
  constexpr int32_t kThreaded = DeliveryFlag::WorkersWrite | DeliveryFlag::HandOver | DeliveryFlag::InOrder;
  if (callback_.threads && (flags_ & kThreaded)) n = getNumThreads();
  if (n > 1) {
    handOverRows_ = flags_ & (DeliveryFlag::HandOver | DeliveryFlag::InOrder);
    inOrder_ = flags_ & DeliveryFlag::InOrder;
  }
  threadCount_ = n;

  ErrorCode allocation;
  callback_.allocateBuffers(allocation, callback_.rowWidth, n);
  if (allocation) {
    callback_.removeInterface(static_cast<KeloSetErrorCallback*>(this));
    return allocation;
  }

  const int32_t mode = correctionMode(callback_.mode);
  const int32_t corrections = callback_.corrections ? callback_.correctionCount : 0;
  for (int32_t i = 0; i < corrections; ++i) {
    if (ColCor* c = callback_.corrections[i]) c->begin(mode, n > 1 ? 1 : 0, region_.colorCorrectionContext);
  }
  if (n == 1) {
    runRows(nullptr);
  } else if (!handOverRows_) {
    runRows(callback_.threads);
  } else {
    serveHandOver(n);
  }
  for (int32_t i = 0; i < corrections; ++i) {
    if (ColCor* c = callback_.corrections[i]) c->end(mode);
  }
  callback_.removeInterface(static_cast<KeloSetErrorCallback*>(this));
  return std::move(result_);
}

void MTGetChannelPixels::serveHandOver(int32_t n) {
  const int32_t step = reverse_ ? -n : n;
  nextBaseRow_.store(reverse_ ? y1 - 1 : y0);
  slots_ = std::make_unique<Slot[]>(static_cast<size_t>(n));
  while (static_cast<int32_t>(wake_.size()) < n) {
    wake_.push_back(std::make_unique<win32::Event>(win32::Event::Reset::Auto));
  }
  rowReady_.reset();

  RunGetChanPixelsTask task(*this, callback_.threads);
  if (callback_.threads->startThread(&task, nullptr) != 0) {
    // No worker to serve: the calling thread delivers every row itself, in
    // order, through the first buffer.
    handOverRows_ = false;
    inOrder_ = false;
    std::atomic<int32_t> stop{0};
    std::atomic<int32_t> progress{0};
    run(&stop, &progress, 0, 1);
    return;
  }
  while (!task.done().waitFor(std::chrono::milliseconds(0))) {
    if (!rowReady_.waitFor(kPollInterval)) continue;
    if (inOrder_ && checkedIn_.load() < n) continue;
    for (int32_t i = 0; i < n; ++i) {
      int32_t ready = 1;
      if (!slots_[i].ready.compare_exchange_strong(ready, 0)) continue;
      void* alpha = (flags_ & DeliveryFlag::SeparateAlpha) ? callback_.getAlphaBuffer(i) : nullptr;
      callback_.writeRow(x0, x1, slots_[i].row, callback_.getRowBuffer(i), alpha, i, 1);
      if (!inOrder_) wake_[i]->set();
    }
    if (inOrder_) {
      // The round is written: start the next one.
      rowReady_.reset();
      checkedIn_.store(0);
      nextBaseRow_.fetch_add(step);
      for (int32_t i = 0; i < n; ++i) wake_[i]->set();
    }
  }
}

void MTGetChannelPixels::handOver(int32_t slot, int32_t row) {
  slots_[slot].row = row;
  slots_[slot].ready.exchange(1);
  if (inOrder_) checkedIn_.fetch_add(1);
  rowReady_.set();
  // A stopped delivery writes no more rounds: leave instead of waiting.
  while (!wake_[slot]->waitFor(kPollInterval)) {
    if (stopped_.load()) return;
  }
}

int32_t MTGetChannelPixels::run(std::atomic<int32_t>* stop, std::atomic<int32_t>*, uint32_t threadIndex,
                                int32_t numThreads) {
  const auto t = static_cast<int32_t>(threadIndex);
  void* rowBuffer = callback_.getRowBuffer(t);
  void* alphaBuffer = alphaBufferFor(t);
  const int32_t size = callback_.getBufferSize();
  auto stopped = [&] { return stop->load() != 0 || stopped_.load() != 0; };

  if (inOrder_) {
    // A share the pool ran on the task's own thread cannot wait for its
    // round: the other shares of that thread would never check in.
    if (std::this_thread::get_id() == taskThread_) {
      if (claimStop()) {
        result_ = ErrorCode("MTGetChannelPixels", -1, "Worker threads for ordered row delivery could not be started");
      }
      checkedIn_.fetch_add(1);
      rowReady_.set();
      return 0;
    }
    for (int32_t row = rowOf(t); row >= y0 && row < y1 && !stopped(); row = rowOf(t)) {
      if (!fetchRow(row, rowBuffer, alphaBuffer, size)) break;
      handOver(t, row);
    }
    // Counted as checked in for good, so that the calling thread does not
    // wait for this worker in later rounds.
    checkedIn_.fetch_add(1);
    rowReady_.set();
    return 0;
  }
  int32_t first = 0;
  int32_t end = 0;
  rowsFor(t, numThreads, first, end);
  for (int32_t k = 0; k < end - first; ++k) {
    const int32_t row = reverse_ ? end - 1 - k : first + k;
    if (stopped() || !fetchRow(row, rowBuffer, alphaBuffer, size)) break;
    if (handOverRows_) {
      handOver(t, row);
    } else {
      callback_.writeRow(x0, x1, row, rowBuffer, alphaBuffer, t, numThreads);
    }
  }
  return 0;
}

bool MTGetChannelPixels::fetchRow(int32_t row, void* rowBuffer, void* alphaBuffer, int32_t size) {
  const RegionRect rect{x0, row, x1, row + 1, x1 - x0, 1};
  // Rows are split over the pool here; a single delivering thread lets the
  // colour copy use the pool instead.
  ThreadManager* threads = threadCount_ < 2 ? callback_.threads : nullptr;
  const int32_t enlarge = (flags_ & DeliveryFlag::Enlarge) ? 1 : 0;
  ErrorCode error;
  region_.getChannelPixels(error, callback_.channel, callback_.alphaChannel, rect, callback_.format, size, rowBuffer,
                           callback_.exchange, callback_.correctionCount, callback_.corrections, callback_.mode,
                           threads, enlarge, 0, dither_);
  if (!error && alphaBuffer) {
    region_.getChannelPixels(error, callback_.alphaChannel, -1, rect, callback_.format, size, alphaBuffer,
                             callback_.exchange, callback_.correctionCount, callback_.corrections, callback_.mode,
                             threads, enlarge, 0, nullptr);
  }
  if (!error) return true;
  if (claimStop()) result_ = std::move(error);
  return false;
}

int32_t MTGetChannelPixels::setError(const ErrorCode& error) {
  if (!claimStop()) return 1;
  // A deep copy: the caller's chain is counted without atomics and may live
  // on another thread.
  ErrorCode::copy(result_, error);
  return 0;
}

ErrorCode KLRegionData::getChannelPixels(GetChannelPixelsCb* callback) const {
  if (!callback) return ErrorCode();
  MTGetChannelPixels job(*this, *callback);
  ErrorCode result = job.deliver();
  callback->freeBuffers();
  return result;
}

}  // namespace KUtils
