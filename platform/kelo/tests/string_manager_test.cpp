#include <gtest/gtest.h>
#include <kelo/string_manager.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KUtils;

struct StringManagerDeleter {
  void operator()(StringManager* manager) const { deleteDefaultStringManager(manager); }
};
using Manager = std::unique_ptr<StringManager, StringManagerDeleter>;

TEST(KeloStringManager, OneIdPerTextFromOne) {
  Manager strings(newDefaultStringManager());
  EXPECT_EQ(strings->getStringID(nullptr).id, 0);
  const StringHandle a = strings->getStringID("a");
  const StringHandle b = strings->getStringID("b");
  EXPECT_EQ(a.id, 1);
  EXPECT_EQ(b.id, 2);
  std::string again = "a";
  EXPECT_EQ(strings->getStringID(again.c_str()).id, 1);
  EXPECT_EQ(strings->getStringID("").id, 3);  // the empty text is a text
  EXPECT_EQ(strings->getStringID("A").id, 4);
  EXPECT_STREQ(a.text, "a");
  EXPECT_STREQ(strings->getString(2), "b");
  EXPECT_EQ(strings->getString(0), nullptr);
  EXPECT_EQ(strings->getString(5), nullptr);
  EXPECT_EQ(strings->getNumStrings(), 4);
}

TEST(KeloStringManagerConcurrency, ThreadsAgreeOnIds) {
  Manager strings(newDefaultStringManager());
  constexpr int kThreads = 4;
  constexpr int kTexts = 200;
  std::vector<std::vector<int32_t>> seen(kThreads, std::vector<int32_t>(kTexts));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread walks all texts from its own start, odd threads backwards.
      for (int k = 0; k < kTexts; ++k) {
        const int step = t % 2 == 0 ? k : kTexts - 1 - k;
        const int i = (step + t * 53) % kTexts;
        seen[t][i] = strings->getStringID(("text" + std::to_string(i)).c_str()).id;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(strings->getNumStrings(), kTexts);
  std::vector<bool> used(kTexts + 1, false);
  for (int i = 0; i < kTexts; ++i) {
    const int32_t id = seen[0][i];
    ASSERT_GE(id, 1);
    ASSERT_LE(id, kTexts);
    EXPECT_FALSE(used[id]) << "id " << id << " given twice";
    used[id] = true;
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][i], id);
    EXPECT_EQ(strings->getString(id), "text" + std::to_string(i));
  }
}

}  // namespace
