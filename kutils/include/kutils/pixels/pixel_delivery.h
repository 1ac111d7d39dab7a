#pragma once
// Row-by-row delivery of a region channel to an image writer: the writer's
// callback (GetChannelPixelsCb) says which channel, rectangle and format it
// wants and how rows may reach it; the region converts the rows on worker
// threads into the callback's row buffers and hands each to writeRow, on the
// workers or on the calling thread, in any order or strictly in row order.
// The writer can stop the delivery with an error through the set-error
// extension KeloSetErrorCallback, which it finds on itself while rows are
// written.

#include <cstdint>

#include <win32/event.h>

#include "kutils/threads/multithreaded.h"
#include "kutils/pixels/pixel_convert.h"
#include "kutils/plugin_api/plugin_base.h"

namespace KUtils {

class ColCor;
class ErrorCode;
class ThreadManager;

namespace DeliveryFlag {
// The alpha channel is also converted on its own, into the alpha buffers.
inline constexpr int32_t SeparateAlpha = 0x1;
// Worker threads write rows themselves, in any order. Never with 0x4 or 0x8.
inline constexpr int32_t WorkersWrite = 0x2;
// Rows are handed to the calling thread, which writes them in any order.
inline constexpr int32_t HandOver = 0x4;
// Rows are handed to the calling thread and written strictly in row order.
inline constexpr int32_t InOrder = 0x8;
// From the last row up to the first.
inline constexpr int32_t BottomUp = 0x20;
// Half-resolution channels are enlarged.
inline constexpr int32_t Enlarge = 0x40;
}  // namespace DeliveryFlag

// Implemented by the image writers.
class GetChannelPixelsCb : public PluginBase {
 public:
  virtual int32_t getDeliveryFlags() = 0;
  // Makes `count` row buffers (and as many alpha buffers when the writer
  // wants alpha); sets `error` when it cannot.
  virtual void allocateBuffers(ErrorCode& error, int32_t rowWidth, int32_t count) = 0;
  // Releases the buffers; called after every delivery, also a failed one.
  virtual void freeBuffers() = 0;
  // Consumes row `row` (columns x0 to x1) converted into buffer number
  // `bufferIndex`; `threadCount` threads may call at once.
  virtual void writeRow(int32_t x0, int32_t x1, int32_t row, void* rowBuffer, void* alphaBuffer,
                        int32_t bufferIndex, int32_t threadCount) = 0;
  virtual int32_t getBufferSize() = 0;
  virtual void* getRowBuffer(int32_t index) = 0;
  virtual void* getAlphaBuffer(int32_t index) = 0;

  // What the region reads of the request.
  int32_t channel = 0;
  int32_t alphaChannel = -1;  // negative: none
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t rowWidth = 0;  // handed to allocateBuffers
  PixelFormat format = PixelFormat::Rgba8;
  int32_t exchange = 0;
  int32_t correctionCount = 0;
  ColCor* const* corrections = nullptr;
  int32_t mode = 0;
  ThreadManager* threads = nullptr;  // null: everything on the calling thread
  const DitherTable* dither = nullptr;
};

// The set-error extension a delivery adds to the writer's callback.
class KeloSetErrorCallback : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 2021052801;
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_KELO_GET_CHANNEL_PIXELS_SET_ERR"; }
  // The first call stops the delivery, which then returns a copy of
  // `error`, and returns 0; later calls change nothing and return 1.
  virtual int32_t setError(const ErrorCode& error) = 0;
  // 1 once the delivery has been stopped by an error.
  virtual int32_t hasError() = 0;
};

// A job over the rows of a rectangle, split so that every thread gets at
// least two rows and about 4096 pixels.
class MTCreateCCPreviewBase : public MultiThreaded {
 public:
  MTCreateCCPreviewBase(int32_t x0, int32_t y0, int32_t x1, int32_t y1) : x0(x0), y0(y0), x1(x1), y1(y1) {}

  virtual int32_t firstColumn() const { return x0; }
  virtual int32_t endColumn() const { return x1; }

  // The thread count for the rectangle with the pool's default thread count.
  int32_t getNumThreads() const;
  // The thread count for `rows` rows `width` wide with `defaultThreads`.
  static int32_t numThreadsFor(int32_t defaultThreads, int32_t width, int32_t rows);
  // Rows [first, end) of thread `thread` of `threads`; the last thread also
  // takes the remainder.
  void rowsFor(int32_t thread, int32_t threads, int32_t& first, int32_t& end) const;
  // Runs the job on the pool when one is given and the rectangle warrants
  // more than one thread, else as thread 0 of 1 on the calling thread.
  void runRows(ThreadManager* threads);

  int32_t x0, y0, x1, y1;
};

// A procedure started on a pool worker whose end the starter can wait for.
template <class T>
class AsyncTask : public ThreadProcedure {
 public:
  void run(void*) override {
    result_ = runTask();
    done_.set();
  }
  virtual T runTask() = 0;

  // Set once runTask has returned.
  win32::Event& done() { return done_; }
  T result() const { return result_; }

 private:
  win32::Event done_{win32::Event::Reset::Manual};
  T result_{};
};

}  // namespace KUtils
