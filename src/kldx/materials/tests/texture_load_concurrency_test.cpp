// The load threads under load: bursts of requests from several threads,
// clearing and destroying the manager while loads run.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <atomic>

#include "kldx/textures/texture_load_thread.h"
#include "kldx/tasks/precise_sleep.h"
#include "kutils/threads/thread_manager.h"
#include "texture_test_support.h"

namespace {

using kldx::TextureHandle;
using kldx::TextureManager;
using namespace kldx_test;

// Floods a texture manager with requests from four threads and then loads, clears or destroys it
// while work may still be under way. SetUp writes four small images, and burst() asks for them
// both as shared files and as in-memory copies, returning the handles once its threads have
// joined. The last test leaves images aside and checks how mip generations wait for one another's
// memory. The pool is created before any manager that uses it and outlives it.
class TextureLoadConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      std::vector<uint32_t> texels(16 * 16);
      // The file number shifts the texel values, so the four images have different contents.
      for (size_t t = 0; t < texels.size(); ++t) texels[t] = 0x000000FFu | (uint32_t(t * 7 + i) << 8);
      writePng(folder.path() / ("t" + std::to_string(i) + ".png"), 16, 16, texels);
    }
    bytes = readBytes(folder.path() / "t0.png");
  }
  // Requests from four threads at once, each file also asked by others.
  std::vector<TextureHandle> burst(TextureManager& manager) {
    // Sized before the threads start, and each thread appends only to its own list, so no lock is
    // needed here.
    std::vector<std::vector<TextureHandle>> perThread(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      // t is captured by value because the loop changes it while the threads run. The other
      // captures are references, which stay valid because the threads are joined below.
      threads.emplace_back([&, t] {
        for (int i = 0; i < 12; ++i) {
          // Thread t starts at file t and cycles through all four, so the threads keep asking for
          // one another's files.
          const std::string name = "t" + std::to_string((t + i) % 4) + ".png";
          perThread[static_cast<size_t>(t)].push_back(manager.addTextureFromFile(name.c_str(), &resolver, {}, nullptr));
          perThread[static_cast<size_t>(t)].push_back(
              manager.addTextureFromFileData(bytes.data(), static_cast<int64_t>(bytes.size()), "png", {}, nullptr));
        }
      });
    }
    for (auto& t : threads) t.join();
    std::vector<TextureHandle> all;
    for (auto& list : perThread) all.insert(all.end(), list.begin(), list.end());
    return all;
  }

  TempFolder folder;
  FolderResolver resolver{folder.path()};
  std::vector<uint8_t> bytes;
  KUtils::WinThreadManager pool{nullptr};
};

TEST_F(TextureLoadConcurrency, BurstsFromSeveralThreadsAllLoad) {
  LockedLogCapture log;
  TextureManager manager({}, &pool);
  const std::vector<TextureHandle> handles = burst(manager);
  // The slots' sizes are read only after this call, once the queued loads have filled them in.
  manager.loadPendingTextures(true, nullptr, nullptr);
  for (const TextureHandle& h : handles) {
    ASSERT_GE(h.index, 0);
    EXPECT_EQ(manager.withSlot(h.index, [](const TextureManager::TextureSlot* s) { return s->data.widths[0]; }), 16u);
  }
  // 4 shared files and 48 in-memory copies.
  EXPECT_EQ(manager.getTextureCount(), 52u);
  EXPECT_EQ(log.count(kldx::LogError), 0);
  EXPECT_GE(log.count(kldx::LogInfo), 2);
  for (const TextureHandle& h : handles) h.release();
}

TEST_F(TextureLoadConcurrency, ClearWhileLoading) {
  TextureManager manager({}, &pool);
  const std::vector<TextureHandle> handles = burst(manager);
  manager.clear();
  // The cancelled batch drains at once; new requests load as usual.
  manager.loadPendingTextures(false, nullptr, nullptr);
  // The file was also part of the burst; asking again after clear() must give a slot that really
  // loads.
  const TextureHandle again = manager.addTextureFromFile("t1.png", &resolver, {}, nullptr);
  manager.loadPendingTextures(false, nullptr, nullptr);
  EXPECT_EQ(manager.withSlot(again.index, [](const TextureManager::TextureSlot* s) { return s->data.heights[0]; }),
            16u);
  again.release();
}

TEST_F(TextureLoadConcurrency, DestroyWhileLoading) {
  // Held by pointer so that it can be destroyed at a chosen moment, while the pool is still alive.
  auto manager = std::make_unique<TextureManager>(std::vector<kldx::RenderDevice*>{}, &pool);
  const std::vector<TextureHandle> handles = burst(*manager);
  // The handles' slots go with the manager.
  manager.reset();
  SUCCEED();
}

TEST(TextureMipBudgetConcurrency, SecondGenerationWaitsForTheFirst) {
  KUtils::WinThreadManager pool{nullptr};
  // Without a device the budget is 0: one generation at a time.
  TextureManager manager({}, &pool);
  using Job = kldx::TextureManagerLoadThread;
  uint64_t idleFirst = 0;
  // reserveMipMemory is the call that may wait and that reports idle time; destroying the matching
  // MipMemoryReservation is what lets the next one in.
  Job::reserveMipMemory(manager, 1 << 20, idleFirst);
  auto first = std::make_unique<Job::MipMemoryReservation>(manager, 1 << 20);

  std::atomic<bool> started{false};
  std::atomic<bool> reserved{false};
  uint64_t idleSecond = 0;
  std::thread second([&] {
    started.store(true);
    Job::reserveMipMemory(manager, 1 << 10, idleSecond);
    Job::MipMemoryReservation reservation(manager, 1 << 10);
    reserved.store(true);
  });
  while (!started.load()) std::this_thread::yield();
  // started is set before the second thread asks for memory, so the flag alone does not show that
  // it is waiting. The pause gives it time to get through if nothing held it back.
  kldx::preciseSleep(0.03);
  EXPECT_FALSE(reserved.load());
  first.reset();
  // idleSecond is a plain integer, so it may be read only after the join.
  second.join();
  EXPECT_TRUE(reserved.load());
  EXPECT_GT(idleSecond, 0u);

  // Alone, even more than the whole budget goes ahead at once.
  uint64_t idleAlone = 0;
  // The second thread's reservation ended with its scope, so nothing else is held now. The shift
  // needs the 64-bit type, since 40 exceeds the width of an int.
  Job::reserveMipMemory(manager, int64_t{1} << 40, idleAlone);
  Job::MipMemoryReservation alone(manager, int64_t{1} << 40);
}

}  // namespace
