/*
 * Checks an array holder whose copies share one storage, in three forms: storage it allocated
 * itself, storage lent through a lender object, and a borrowed view of memory that it neither
 * allocates nor frees. Copies, moves and releases are watched through heap counters, string
 * reference counts or a lender that records its callbacks. The threaded tests repeat the check
 * that the last holder gives the storage back once.
 */
#include "kutils/storage/shared_array.h"

#include "kutils/strings/charstring.h"

#include <gtest/gtest.h>
#include <kelo/memory.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

using IntArray = KUtils::SharedArray<int>;

TEST(SharedArray, AllocateBelowOneGivesAnEmptyHolder) {
  for (int32_t count : {0, -3}) {
    IntArray array;
    array.allocate(count);
    EXPECT_EQ(array.mode(), IntArray::kEmpty);
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.data(), nullptr);
    // An empty holder has no storage to share, and copying it must still work.
    const IntArray copy(array);
    EXPECT_EQ(copy.mode(), IntArray::kEmpty);
    EXPECT_EQ(copy.data(), nullptr);
  }
}

TEST(SharedArray, CopiesShareOneStorageFreedByTheLastHolder) {
  const kelo::MemStats before = kelo::memGetStats();
  {
    IntArray array;
    array.allocate(4);
    ASSERT_EQ(array.mode(), IntArray::kOwnStorage);
    ASSERT_EQ(array.count(), 4);
    for (int i = 0; i < 4; ++i) array[i] = i * i;

    IntArray copy(array);
    IntArray assigned;
    assigned.allocate(2);  // released by the assignment below
    assigned = copy;
    const IntArray& self = assigned;  // through a reference: the compiler would flag a plain self-assignment
    // Self-assignment must not drop the storage before taking it again; the holder has to point to
    // the same array afterwards.
    assigned = self;
    EXPECT_EQ(copy.data(), array.data());
    EXPECT_EQ(assigned.data(), array.data());
    EXPECT_EQ(assigned[3], 9);

    array.release();
    EXPECT_EQ(array.mode(), IntArray::kEmpty);
    EXPECT_EQ(array.count(), 0);
    copy.release();
    // An owned array takes two heap blocks, so 2 releases are one whole array. The array of 4
    // still has `assigned` as its holder.
    EXPECT_EQ(kelo::memGetStats().releases - before.releases, 2u);  // only the array of 2
    EXPECT_EQ(assigned[1], 1);
  }
  const kelo::MemStats after = kelo::memGetStats();
  EXPECT_EQ(after.allocations - before.allocations, 4u);  // control + elements, twice
  EXPECT_EQ(after.releases - before.releases, 4u);
}

TEST(SharedArray, PointerArraysStartZeroed) {
  KUtils::SharedArray<const char*> array;
  array.allocate(16);
  ASSERT_EQ(array.count(), 16);
  // Nothing has written to the 16 slots, so the nulls come from allocate itself.
  for (const char* p : array) EXPECT_EQ(p, nullptr);
}

TEST(SharedArray, StringArraysStartEmptyAndReleaseTheirStrings) {
  const KUtils::CharString text("element");
  {
    KUtils::SharedArray<KUtils::CharString> array;
    array.allocate(3);
    for (const KUtils::CharString& s : array) EXPECT_EQ(s.ptr(), nullptr);
    array[0] = text;
    array[2] = text;
    const KUtils::SharedArray<KUtils::CharString> copy(array);
    array.release();
    // The three references are `text` itself and elements 0 and 2. Copying the array added none,
    // because both holders share the same elements.
    EXPECT_EQ(text.data()->references.load(), 3);
    EXPECT_EQ(copy[2].ptr(), text.ptr());
  }
  // Dropping the last holder destroyed the string elements, which gave back their two references.
  EXPECT_EQ(text.data()->references.load(), 1);
}

TEST(SharedArray, MoveAssignTakesTheArrayAndEmptiesTheSource) {
  IntArray source;
  source.allocate(3);
  int* storage = source.data();
  IntArray target;
  target.allocate(5);

  // The array of 5 is replaced by the source's storage itself, so the pointer is the same and no
  // element is copied.
  target.moveAssign(source);
  EXPECT_EQ(target.data(), storage);
  EXPECT_EQ(target.count(), 3);
  EXPECT_EQ(source.mode(), IntArray::kEmpty);
  EXPECT_EQ(source.data(), nullptr);

  // Moving an array onto itself must not empty it, as a move empties any other source.
  target.moveAssign(target);
  EXPECT_EQ(target.data(), storage);
  EXPECT_EQ(target.count(), 3);
}

// A lender that counts what the holders did with its storage.
struct CountingLender : KUtils::SharedArrayLender {
  // The counters are atomic because the last holder may be dropped on a different thread from the
  // one that reads them.
  std::atomic<int> callbacks{0};
  std::atomic<int> destroyed{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<void*> elements{nullptr};

  explicit CountingLender(int32_t initialReferences)
      : SharedArrayLender{&CountingLender::onDestroy, {initialReferences}, &CountingLender::onRelease,
                          nullptr} {
    // onRelease is not given the lender, just this pointer, so it must be the address of the
    // CountingLender that onRelease casts it back to.
    userData = this;
  }

  static void onRelease(void* elements, uint64_t bytes, void* userData) {
    auto* self = static_cast<CountingLender*>(userData);
    self->elements = elements;
    self->bytes = bytes;
    ++self->callbacks;
  }
  // Counts the call and deletes nothing, since the lenders in these tests live on the stack.
  static void onDestroy(KUtils::SharedArrayLender* self) { ++static_cast<CountingLender*>(self)->destroyed; }
};

TEST(SharedArray, LentStorageIsReturnedOnceWithItsSizeInBytes) {
  double values[6] = {};
  // The starting count of 1 stands for the holder that adopts the storage. adoptLent adds none of
  // its own, or the count could not reach zero when the holders are gone.
  CountingLender lender(1);
  {
    KUtils::SharedArray<double> array;
    array.adoptLent(values, 6, &lender);
    EXPECT_EQ(array.mode(), KUtils::SharedArray<double>::kLentStorage);
    KUtils::SharedArray<double> copy(array);
    array.release();
    // `copy` still holds the values, so they must not be returned yet.
    EXPECT_EQ(lender.callbacks.load(), 0);
    EXPECT_EQ(copy.data(), values);
  }
  EXPECT_EQ(lender.callbacks.load(), 1);
  EXPECT_EQ(lender.destroyed.load(), 1);
  EXPECT_EQ(lender.bytes.load(), 6 * sizeof(double));
  EXPECT_EQ(lender.elements.load(), static_cast<void*>(values));
}

TEST(SharedArray, LentStorageWithoutCallbackIsOnlyDestroyed) {
  CountingLender lender(1);
  // The release callback is optional; without it the lender is still told that it is no longer
  // needed.
  lender.releaseCallback = nullptr;
  int values[2] = {};
  {
    IntArray array;
    array.adoptLent(values, 2, &lender);
  }
  EXPECT_EQ(lender.destroyed.load(), 1);
  EXPECT_EQ(lender.callbacks.load(), 0);
}

TEST(SharedArray, BorrowedViewsNeverAllocateOrFree) {
  int storage[3] = {4, 5, 6};
  const kelo::MemStats before = kelo::memGetStats();
  {
    IntArray view = IntArray::borrow(storage, 3);
    EXPECT_EQ(view.mode(), IntArray::kBorrowed);
    EXPECT_EQ(view.data(), storage);
    EXPECT_EQ(view.count(), 3);
    IntArray copy(view);
    IntArray moved(std::move(view));
    EXPECT_EQ(copy.data(), storage);
    EXPECT_EQ(moved[2], 6);
    // The move took the view away from its source, while the copy above left it in place.
    EXPECT_EQ(view.data(), nullptr);
    copy.release();
    EXPECT_EQ(copy.count(), 0);
  }
  const kelo::MemStats after = kelo::memGetStats();
  EXPECT_EQ(after.allocations, before.allocations);
  EXPECT_EQ(after.releases, before.releases);
  EXPECT_EQ(storage[0], 4);
  // Nothing to borrow gives the empty view.
  for (auto [elements, count] : {std::pair<int*, int32_t>{nullptr, 3}, {storage, 0}, {storage, -1}}) {
    const IntArray empty = IntArray::borrow(elements, count);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.count(), 0);
  }
}

TEST(SharedArrayConcurrency, LastReleaseAcrossThreadsReturnsLentStorageOnce) {
  constexpr int kThreads = 8;
  constexpr int kCopiesPerThread = 2000;
  // A fresh lender per round gives the race for the last release twenty chances to fall out
  // differently.
  for (int round = 0; round < 20; ++round) {
    float values[10] = {};
    CountingLender lender(1);
    std::vector<std::thread> threads;
    {
      KUtils::SharedArray<float> array;
      array.adoptLent(values, 10, &lender);
      for (int t = 0; t < kThreads; ++t) {
        // The capture by value gives each thread its own holder, so the storage stays alive even
        // if `array` is gone before the thread starts.
        threads.emplace_back([held = array] {
          for (int i = 0; i < kCopiesPerThread; ++i) {
            KUtils::SharedArray<float> copy(held);
            KUtils::SharedArray<float> other;
            // Each pass adds two references, one for `copy` and one for `other`, and drops both at
            // its end, so the count changes constantly under contention.
            other = copy;
          }
        });
      }
    }  // the creating holder may go before, between or after the threads
    // The captured holders end with their threads, so after the joins no holder is left. The joins
    // must also come before `lender` and `values` go out of scope.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(lender.callbacks.load(), 1);
    EXPECT_EQ(lender.destroyed.load(), 1);
    EXPECT_EQ(lender.bytes.load(), 10 * sizeof(float));
  }
}

TEST(SharedArrayConcurrency, OwnStorageFreedOnceAcrossThreads) {
  const kelo::MemStats before = kelo::memGetStats();
  {
    IntArray array;
    array.allocate(100);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      // Needs mutable because release changes the captured holder, which would otherwise be const.
      threads.emplace_back([held = array]() mutable {
        for (int i = 0; i < 1000; ++i) IntArray copy(held);
        held.release();
      });
    }
    array.release();
    for (std::thread& thread : threads) thread.join();
  }
  const kelo::MemStats after = kelo::memGetStats();
  // One control block and one element block, however many copies the eight threads made.
  EXPECT_EQ(after.allocations - before.allocations, 2u);
  EXPECT_EQ(after.releases - before.releases, 2u);
}

}  // namespace
