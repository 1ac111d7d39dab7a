/*
 * These tests drive the manager with fake resources that report a fixed size and count their own
 * loads and unloads, so the manager's counters can be checked against what the resources saw. The
 * single-threaded tests follow registration, holds, budget eviction, callbacks that call back into
 * the manager, and stamps. The concurrent ones line threads up on barriers or let them compete for
 * a budget too small for all resources. A last test checks the formatting of the message log.
 */
#include "kelo/resource_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "kelo/message_log.h"
#include "kelo/resource.h"

namespace {

using kelo::ManagerEntry;
using kelo::ResourceManager;

// Holds `bytes` while loaded and counts its loads and unloads.
class FakeResource : public KUtils::ManagedResource {
 public:
  explicit FakeResource(int64_t bytes, std::chrono::microseconds loadTime = {}) : bytes_(bytes), loadTime_(loadTime) {}
  int32_t isReloadable() const override { return 1; }
  int64_t load(ResourceManager*, int32_t, void* userData) override {
    lastUserData = userData;
    // A load time above zero widens the window in which other threads find the resource in its
    // Loading state.
    std::this_thread::sleep_for(loadTime_);
    ++loads;
    // Set after the sleep, so a thread let through before the load has finished would still see
    // false.
    loaded = true;
    return bytes_;
  }
  int64_t unload(ResourceManager*, int32_t, void*) override {
    loaded = false;
    ++unloads;
    return bytes_;
  }
  // The cast matches the ManagerEntry pointer that registerResource passes as void*.
  const ManagerEntry* entry() const { return static_cast<const ManagerEntry*>(getManagerEntry()); }

  std::atomic<int> loads{0};
  std::atomic<int> unloads{0};
  std::atomic<bool> loaded{false};
  std::atomic<void*> lastUserData{nullptr};

 private:
  const int64_t bytes_;
  const std::chrono::microseconds loadTime_;
};

// A level whose load registers its tiles and whose unload forgets them, both
// from inside the manager's callbacks.
class FakeLevel : public FakeResource {
 public:
  FakeLevel() : FakeResource(8) {}
  int64_t load(ResourceManager* manager, int32_t threadIndex, void* userData) override {
    for (int i = 0; i < 3; ++i) {
      // The manager knows a resource by its address, so tiles live behind unique_ptr and do not
      // move when the vector grows.
      tiles.push_back(std::make_unique<FakeResource>(100));
      manager->registerResource(threadIndex, tiles.back().get(), nullptr);
    }
    return FakeResource::load(manager, threadIndex, userData);
  }
  int64_t unload(ResourceManager* manager, int32_t threadIndex, void* userData) override {
    // Tiles are unregistered before they are destroyed, because unregistering still calls
    // setManagerEntry on them and the manager would otherwise keep dangling pointers.
    for (auto& tile : tiles) manager->unregisterResource(threadIndex, tile.get());
    tiles.clear();
    return FakeResource::unload(manager, threadIndex, userData);
  }
  std::vector<std::unique_ptr<FakeResource>> tiles;
};

TEST(ResourceManager, RegistrationSetsAndClearsTheEntry) {
  ResourceManager manager;
  FakeResource r(10);
  manager.registerResource(0, &r, nullptr);
  ASSERT_NE(nullptr, r.entry());
  EXPECT_EQ(1, r.flags() & 1);
  EXPECT_EQ(1, manager.counters().registered);
  manager.unregisterResource(-1, &r);
  EXPECT_EQ(nullptr, r.getManagerEntry());
  EXPECT_EQ(0, r.flags() & 1);
  EXPECT_EQ(0, manager.counters().registered);
  // Unknown resources are neither held nor loaded.
  EXPECT_FALSE(manager.acquire(0, &r));
  // The failed acquire took no hold, and a release of an unknown resource is ignored.
  manager.release(0, &r, 0);
  EXPECT_EQ(0, r.loads.load());
}

TEST(ResourceManager, AcquireLoadsOnceWithTheRegistrationData) {
  ResourceManager manager;
  FakeResource r(64);
  int userData = 0;
  manager.registerResource(0, &r, &userData);
  EXPECT_TRUE(manager.acquire(1, &r));
  // The second acquire finds the resource loaded and just adds a hold, so two releases are needed
  // before trim can unload it.
  EXPECT_TRUE(manager.acquire(2, &r));
  EXPECT_EQ(1, r.loads.load());
  EXPECT_EQ(&userData, r.lastUserData.load());
  // Every access must pin: the state stays below the resident threshold.
  EXPECT_LT(r.entry()->entryState.load() & 0xFFFF, 501u);
  EXPECT_NE(0, manager.acquireAlways);
  EXPECT_NE(0, manager.usageTracker);
  EXPECT_EQ(64, manager.counters().loadedBytes);
  manager.release(1, &r, 0);
  EXPECT_EQ(0, manager.trim());  // still held once
  manager.release(2, &r, 0);
  EXPECT_EQ(64, manager.trim());
  EXPECT_FALSE(r.loaded.load());
  EXPECT_EQ(0, manager.counters().loadedBytes);
  EXPECT_TRUE(manager.acquire(0, &r));
  EXPECT_EQ(2, r.loads.load());
  manager.release(0, &r, 0);
  const auto c = manager.counters();
  // Threads 1, 2 and 0 acquired once each; the loads are the first one and the one after the trim,
  // which made the single unload.
  EXPECT_EQ(3, c.acquires);
  EXPECT_EQ(3, c.releases);
  EXPECT_EQ(2, c.loads);
  EXPECT_EQ(1, c.unloads);
}

TEST(ResourceManager, BudgetEvictsTheLeastRecentlyUsedUnheldResource) {
  // The budget has room for two of the three resources of 100 bytes.
  ResourceManager manager(250);
  FakeResource a(100), b(100), c(100);
  for (FakeResource* r : {&a, &b, &c}) manager.registerResource(0, r, nullptr);
  manager.acquire(0, &a);
  manager.release(0, &a, 0);
  manager.acquire(0, &b);
  manager.release(0, &b, 0);
  manager.acquire(0, &a);  // a is now more recent than b
  manager.release(0, &a, 0);
  // Loading c brings the total to 300. The unheld list is b, a, so b is unloaded and 200 remain,
  // which is within the budget.
  manager.acquire(0, &c);
  EXPECT_TRUE(a.loaded.load());
  EXPECT_FALSE(b.loaded.load());
  EXPECT_TRUE(c.loaded.load());
  manager.release(0, &c, 0);
  EXPECT_EQ(200, manager.counters().loadedBytes);
}

TEST(ResourceManager, HeldResourcesAreNeverEvicted) {
  // Each resource alone exceeds the budget, yet loading b finds a still held and has nothing to
  // unload.
  ResourceManager manager(50);
  FakeResource a(100), b(100);
  manager.registerResource(0, &a, nullptr);
  manager.registerResource(0, &b, nullptr);
  manager.acquire(0, &a);
  manager.acquire(0, &b);
  EXPECT_TRUE(a.loaded.load());
  EXPECT_TRUE(b.loaded.load());
  manager.release(0, &a, 0);  // over budget: a goes as soon as it is free
  EXPECT_FALSE(a.loaded.load());
  EXPECT_TRUE(b.loaded.load());
  // Raised before b is released; with the old budget of 50 the release would unload it at once.
  manager.setBudget(1000);
  manager.release(0, &b, 0);
  EXPECT_TRUE(b.loaded.load());
  // Lowering the budget evicts immediately, without waiting for the next acquire or release.
  manager.setBudget(0);
  EXPECT_FALSE(b.loaded.load());
}

TEST(ResourceManager, LoadsMayRegisterAndUnloadsMayUnregister) {
  ResourceManager manager;
  FakeLevel level;
  manager.registerResource(0, &level, nullptr);
  // The level registers its tiles during this call, which works because the manager holds no lock
  // while load runs.
  ASSERT_TRUE(manager.acquire(0, &level));
  ASSERT_EQ(3u, level.tiles.size());
  EXPECT_EQ(4, manager.counters().registered);
  // Released before the level, the tiles stand ahead of it in the unheld list and are unloaded
  // first.
  for (auto& tile : level.tiles) {
    ASSERT_TRUE(manager.acquire(0, tile.get()));
    manager.release(0, tile.get(), 0);
  }
  manager.release(0, &level, 0);
  // Trimming unloads the tiles and the level; the level's unload forgets its
  // tiles, also those already queued for unloading.
  manager.trim();
  EXPECT_FALSE(level.loaded.load());
  // Only the level is left: its unload unregistered the three tiles but not the level itself.
  EXPECT_EQ(1, manager.counters().registered);
  EXPECT_EQ(0, manager.counters().loadedBytes);
}

TEST(ResourceManager, AccessesStampAndGroupsNest) {
  ResourceManager manager;
  FakeResource r(1);
  manager.registerResource(0, &r, nullptr);
  manager.beginAccess(3);
  manager.beginAccess(3);
  // Two accesses have begun, so the stamp taken here is 2; ending an access does not change it.
  manager.acquire(3, &r);
  manager.release(3, &r, 0);
  manager.endAccess(3);
  manager.endAccess(3);
  EXPECT_EQ(2u, manager.currentStamp.load());
  EXPECT_EQ(2u, r.entry()->lastUseStamp.load());
  manager.beginGroup(0, 0, 0);
  EXPECT_EQ(1, manager.openGroups());
  manager.endGroup(0);
  // No group is open any more, and the count stays at 0 instead of going negative.
  manager.endGroup(0);
  EXPECT_EQ(0, manager.openGroups());
  EXPECT_EQ(nullptr, manager.getProgressCallback());
}

TEST(ResourceManagerConcurrency, EightThreadsShareOneLoad) {
  ResourceManager manager;
  FakeResource r(32, std::chrono::microseconds(2000));
  manager.registerResource(0, &r, nullptr);
  // Eight workers and the main thread meet at each barrier.
  std::barrier start(9);
  std::barrier held(9);
  std::barrier done(9);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // One thread runs the 2 ms load while those arriving meanwhile wait for it, so the load
      // count stays at 1.
      EXPECT_TRUE(manager.acquire(t, &r));
      EXPECT_TRUE(r.loaded.load());
      held.arrive_and_wait();
      done.arrive_and_wait();  // the main thread trims while all hold it
      manager.release(t, &r, 0);
    });
  }
  start.arrive_and_wait();
  held.arrive_and_wait();
  // All eight workers are between held and done here, so the resource has eight holds and is not
  // in the unheld list.
  EXPECT_EQ(0, manager.trim());
  EXPECT_TRUE(r.loaded.load());
  done.arrive_and_wait();
  for (auto& th : threads) th.join();
  EXPECT_EQ(1, r.loads.load());
  EXPECT_EQ(32, manager.trim());
  EXPECT_EQ(1, r.unloads.load());
  EXPECT_TRUE(manager.acquire(0, &r));
  EXPECT_EQ(2, r.loads.load());
  manager.release(0, &r, 0);
}

TEST(ResourceManagerConcurrency, HeldResourcesStayLoadedUnderPressure) {
  // Three of the twelve resources fit, so the threads keep forcing each other's released resources
  // out.
  ResourceManager manager(300);
  std::vector<std::unique_ptr<FakeResource>> resources;
  for (int i = 0; i < 12; ++i) {
    resources.push_back(std::make_unique<FakeResource>(100));
    manager.registerResource(0, resources.back().get(), nullptr);
  }
  std::atomic<int> unloadedWhileHeld{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // The step of 7 shares no factor with 12, so each thread cycles through all twelve
        // resources, and t * 5 gives the six threads different starting points.
        FakeResource* r = resources[(i * 7 + t * 5) % resources.size()].get();
        manager.beginAccess(t);
        manager.acquire(t, r);
        // Between acquire and release the flag must stay true, whatever the other threads evict or
        // trim.
        if (!r->loaded.load()) ++unloadedWhileHeld;
        manager.release(t, r, 0);
        manager.endAccess(t);
        if (i % 50 == 0) manager.trim();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, unloadedWhileHeld.load());
  // The total may pass the budget while resources are held, so it is checked only after every hold
  // is released.
  EXPECT_LE(manager.counters().loadedBytes, 300);
  const auto c = manager.counters();
  EXPECT_EQ(c.acquires, c.releases);
  int loads = 0, unloads = 0;
  for (auto& r : resources) {
    loads += r->loads;
    unloads += r->unloads;
    // Loads and unloads of one resource must alternate, so their difference is 1 while it is
    // loaded and 0 otherwise.
    EXPECT_EQ(r->loads - r->unloads, r->loaded.load() ? 1 : 0);
  }
  EXPECT_EQ(c.loads, loads);
  EXPECT_EQ(c.unloads, unloads);
}

TEST(MessageLog, FormatsEachLine) {
  kelo::MessageLog log;
  log.info("%s %dx%d", "MipMapBuffer<RGB24Bmp,0>", 640, 480);
  // The doubled percent sign becomes a single one, and the finished line is stored without being
  // formatted again.
  log.info("%%s stays literal");
  const auto lines = log.lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("MipMapBuffer<RGB24Bmp,0> 640x480", lines[0]);
  EXPECT_EQ("%s stays literal", lines[1]);
}

}  // namespace
