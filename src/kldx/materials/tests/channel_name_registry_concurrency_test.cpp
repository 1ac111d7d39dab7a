// The channel-name registry numbers names from several threads at once.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kldx/material_records/channel_name_registry.h"

namespace {

TEST(ChannelNameRegistryConcurrency, EachNameGetsOneNumberAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kNames = 200;
  kldx::ChannelNameRegistry registry;
  std::vector<std::vector<int32_t>> seen(kThreads, std::vector<int32_t>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread walks the names from its own start.
      for (int i = 0; i < kNames; ++i) {
        const int name = (i + t * 25) % kNames;
        seen[t][name] = registry.getIndex(("uv" + std::to_string(name)).c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<int32_t> numbers;
  for (int name = 0; name < kNames; ++name) {
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][name], seen[0][name]) << name;
    numbers.insert(seen[0][name]);
  }
  // No clash and no gap: the numbers are 0 to kNames - 1.
  ASSERT_EQ(numbers.size(), size_t{kNames});
  EXPECT_EQ(*numbers.begin(), 0);
  EXPECT_EQ(*numbers.rbegin(), kNames - 1);
  EXPECT_EQ(registry.getIndex("uv7"), seen[3][7]);
}

}  // namespace
