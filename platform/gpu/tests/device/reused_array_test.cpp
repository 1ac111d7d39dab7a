// Storage passed from one array to the next of its use on a thread.
#include "reused_array.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <thread>
#include <utility>

namespace {

using gpu::shaders::ReusedArray;

// Elements that count their constructions and destructions: fresh storage
// constructs its elements, passed-on storage does not, and freed storage
// destroys them, whatever addresses the allocator hands out.
std::uint64_t constructed = 0, destroyed = 0;
struct Element {
  Element() { ++constructed; }
  ~Element() { ++destroyed; }
};
struct Use;
struct OtherUse;
using Array = ReusedArray<Element, Use>;

struct Counts {
  std::uint64_t constructed, destroyed;
  bool operator==(const Counts&) const = default;
};
Counts takeCounts() { return {std::exchange(constructed, 0), std::exchange(destroyed, 0)}; }

// Each body runs on a thread of its own, whose storage no earlier array left.
void onFreshThread(void (*body)()) {
  std::thread(body).join();
  takeCounts();
}

TEST(ReusedArray, TakesTheSpareOnlyWhenLargeEnoughAndAtMostTwiceTheRequest) {
  struct Case {
    std::uint64_t spare, request;
    Counts made;  // on making the request's array
  };
  static constexpr Case kCases[] = {
      {100, 100, {0, 0}},    // as large: taken
      {100, 50, {0, 0}},     // twice as large: taken
      {100, 49, {49, 100}},  // more than twice: freed, fresh storage made
      {100, 101, {101, 0}},  // too small: fresh storage, the spare kept meanwhile
  };
  static Case current;
  for (const Case& c : kCases) {
    current = c;
    onFreshThread([] {
      { const Array spare(current.spare); }
      takeCounts();
      const Array a(current.request);
      EXPECT_EQ(takeCounts(), current.made) << current.spare << " for " << current.request;
    });
  }
}

void keepsTheLargerBlock() {
  const Element* largerStorage = nullptr;
  { const Array first(40); }
  {
    const Array larger(1000);
    largerStorage = larger.get();
    const Array held(40);    // takes the spare while `larger` is alive
    const Array beside(10);  // nothing left to take
    EXPECT_EQ(takeCounts(), (Counts{1050, 0}));
  }
  // Of the three gone, the largest stays; the others are freed.
  EXPECT_EQ(takeCounts(), (Counts{0, 50}));
  {
    const Array next(1000);
    EXPECT_EQ(next.get(), largerStorage);
    EXPECT_EQ(takeCounts(), (Counts{0, 0}));
  }
  // Another use and another thread keep spares of their own.
  { const ReusedArray<Element, OtherUse> other(1000); }
  EXPECT_EQ(takeCounts(), (Counts{1000, 0}));
  std::thread([] { const Array elsewhere(1000); }).join();
  EXPECT_EQ(takeCounts(), (Counts{1000, 1000}));
  // Dropped, the spare is freed and the next array starts afresh.
  Array::dropSpare();
  EXPECT_EQ(takeCounts(), (Counts{0, 1000}));
  { const Array after(1000); }
  EXPECT_EQ(takeCounts(), (Counts{1000, 0}));
}

TEST(ReusedArray, KeepsTheLargestGoneBlockUntilDropped) { onFreshThread(keepsTheLargerBlock); }

// Fresh storage of small and large blocks (the C library maps the large
// ones itself, 16 bytes into a page) starts on a cache line.
TEST(ReusedArray, StorageStartsOnACacheLine) {
  onFreshThread([] {
    for (const std::uint64_t count : {1u, 100u, 1u << 22}) {
      ReusedArray<float, Use>::dropSpare();
      const ReusedArray<float, Use> a(count);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.get()) % 64, 0u) << count;
    }
  });
}

// Blocks of a frame's size (4 MiB and more) start on a 2 MiB huge page,
// may use the whole huge pages they start (the last byte of those is
// written here) and are passed on
// as the others are; a block just under the size starts on a cache line.
TEST(ReusedArray, FrameSizedStorageStartsOnAHugePage) {
  struct Case {
    std::uint64_t count;
    std::uintptr_t alignment;
  };
  static constexpr Case kCases[] = {{(std::uint64_t{4} << 20) / sizeof(float) - 1, 64},
                                    {std::uint64_t{1} << 20, 2u << 20},
                                    {(std::uint64_t{5} << 20) / sizeof(float) + 3, 2u << 20}};
  onFreshThread([] {
    for (const Case& c : kCases) {
      ReusedArray<float, Use>::dropSpare();
      const float* storage = nullptr;
      {
        const ReusedArray<float, Use> a(c.count);
        storage = a.get();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(storage) % c.alignment, 0u) << c.count;
        const std::size_t bytes = c.count * sizeof(float);
        const std::size_t held = c.alignment == 64 ? bytes : (bytes + c.alignment - 1) / c.alignment * c.alignment;
        reinterpret_cast<unsigned char*>(a.get())[held - 1] = 1;
      }
      const ReusedArray<float, Use> next(c.count);
      EXPECT_EQ(next.get(), storage) << c.count;
    }
  });
}

// A count whose bytes the address space cannot hold throws before any
// allocation, as new[] does, and leaves the spare for the next array.
TEST(ReusedArray, ThrowsOnACountWhoseBytesOverflow) {
  onFreshThread([] {
    using Floats = ReusedArray<float, Use>;
    const float* spareStorage = nullptr;
    {
      const Floats spare(100);
      spareStorage = spare.get();
    }
    for (const std::uint64_t count : {std::uint64_t{SIZE_MAX / sizeof(float) + 1}, std::uint64_t{UINT64_MAX}}) {
      EXPECT_THROW(Floats{count}, std::bad_array_new_length) << count;
    }
    // Bytes that fit, but not once rounded up to whole huge pages.
    EXPECT_THROW(Floats{SIZE_MAX / sizeof(float)}, std::bad_alloc);
    const Floats next(100);
    EXPECT_EQ(next.get(), spareStorage);
  });
}

}  // namespace
