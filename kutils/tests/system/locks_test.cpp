/*
 * Checks the reader-writer spin lock, the plain spin lock and critical sections, first by their
 * state and then under contention. The concurrent tests count who is inside or increment plain
 * variables, so a failed exclusion shows up as a set flag or a wrong total. Worker threads are
 * joined before the final results are read.
 */
#include "kutils/system/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using KUtils::SpinRWLock;
using namespace std::chrono_literals;

// The word counts the readers, so two of them give 2, and a lone writer gives exactly kWriter.
TEST(SpinRWLock, WordTracksReadersAndWriter) {
  SpinRWLock lock;
  lock.lockRead();
  lock.lockRead();
  EXPECT_EQ(lock.word(), 2u);
  lock.unlockRead();
  lock.unlockRead();
  lock.lockWrite();
  EXPECT_EQ(lock.word(), SpinRWLock::kWriter);
  lock.unlockWrite();
  EXPECT_EQ(lock.word(), 0u);
}

TEST(SpinRWLockConcurrency, ReadersAndWritersKeepTheInvariant) {
  SpinRWLock lock;
  std::atomic<int> readers{0}, writers{0};
  std::atomic<bool> broken{false};
  long shared = 0;  // written only under the write lock
  std::vector<std::thread> threads;
  for (int r = 0; r < 6; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        lock.lockRead();
        // Counted after locking and uncounted before unlocking, so a thread is counted only while
        // it holds the lock and an overlap seen is a real one.
        readers.fetch_add(1);
        if (writers.load() != 0) broken = true;
        // The volatile copy keeps the read of shared from being optimised away.
        volatile long seen = shared;
        (void)seen;
        readers.fetch_sub(1);
        lock.unlockRead();
      }
    });
  }
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        lock.lockWrite();
        // fetch_add returns the count before this writer, so anything but 0 means a second writer
        // is inside.
        if (writers.fetch_add(1) != 0 || readers.load() != 0) broken = true;
        ++shared;
        writers.fetch_sub(1);
        lock.unlockWrite();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(broken.load());
  // Two writers of 500 increments each; a lost update would leave less.
  EXPECT_EQ(shared, 1000);
  EXPECT_EQ(lock.word(), 0u);
}

TEST(SpinRWLockConcurrency, WaitingWriterGoesBeforeNewReaders) {
  SpinRWLock lock;
  std::atomic<int> step{0};
  std::vector<int> order;
  std::mutex orderMutex;
  auto note = [&](int what) {
    std::lock_guard g(orderMutex);
    order.push_back(what);
  };

  lock.lockRead();  // an early reader holds the lock
  std::thread writer([&] {
    lock.lockWrite();
    note(1);
    // Stays inside for a while, so that a reader wrongly let in would put its 3 between 1 and 2.
    std::this_thread::sleep_for(10ms);
    note(2);
    lock.unlockWrite();
  });
  while (!(lock.word() & SpinRWLock::kWriterWaiting)) std::this_thread::yield();
  std::thread reader([&] {
    // Tells only that the thread runs, not that it already waits in lockRead; the sleep after the
    // wait for step gives it time to get there.
    step = 1;
    lock.lockRead();
    note(3);
    lock.unlockRead();
  });
  while (step.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(10ms);
  // Noted before the unlock, while the writer is still shut out, so 0 must come first.
  note(0);
  lock.unlockRead();  // lets the writer in; the new reader must wait for it
  writer.join();
  reader.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(SpinLockConcurrency, ExcludesOtherThreads) {
  KUtils::SpinLock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        std::lock_guard g(lock);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 20000);
}

// Sections with a set-up and tear-down lifetime: made in storage, recursive,
// excluding another thread, deleted, and made again in the same storage.
TEST(CriticalSectionLifetime, MadeInStorageDeletedAndMadeAgain) {
  KUtils::CriticalSectionStorage storage;
  for (const bool spin : {false, true}) {
    KUtils::CriticalSection* section =
        spin ? KUtils::initCriticalSectionSpin(storage) : KUtils::initCriticalSection(storage);
    ASSERT_EQ(static_cast<void*>(section), static_cast<void*>(storage.bytes));
    section->enter();
    EXPECT_TRUE(section->tryEnter());  // recursive for its owner
    // Starts as true, so the check fails unless the other thread really was refused.
    bool otherGotIn = true;
    std::thread other([&] { otherGotIn = section->tryEnter(); });
    other.join();
    EXPECT_FALSE(otherGotIn);
    // One leave for enter and one for the successful tryEnter; the section must be free before it
    // is deleted.
    section->leave();
    section->leave();
    KUtils::deleteCriticalSection(section);
  }
}
