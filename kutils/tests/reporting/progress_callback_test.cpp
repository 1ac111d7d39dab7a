#include "kutils/reporting/progress_callback.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/recording_progress.h"
#include "support/virtual_slot.h"

using KUtils::ProgressCallbackOnce;

namespace {

ProgressCallbackOnce* onceOf(KUtils::ProgressCallback& callback) {
  return static_cast<ProgressCallbackOnce*>(callback.getInterface(ProgressCallbackOnce::kInterfaceId));
}

// Counts the messages forwarded to it.
class Forwarder : public KUtils::ProgressMessageForwarder {
 public:
  PluginBase* getOwner() const override { return nullptr; }
  void forward(int level, const char* format, va_list args, int reserved) override {
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    forwarded.emplace_back(level, text);
    lastReserved = reserved;
  }
  std::vector<std::pair<int, std::string>> forwarded;
  int lastReserved = -1;
};

}  // namespace

TEST(ProgressCallback, StepCounterStoresAtLeastOne) {
  RecordingProgress callback;
  struct Case {
    int set;
    int stored;
  } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {250, 250}};
  int previous = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(callback.setSteps(c.set), previous) << c.set;
    EXPECT_EQ(callback.getSteps(), c.stored) << c.set;
    previous = c.stored;
  }
  callback.addSteps(5);
  EXPECT_EQ(callback.getSteps(), 255);
}

TEST(ProgressCallback, PrepareClearsStepsAndAddsOneOnceExtension) {
  RecordingProgress callback;
  callback.setSteps(9);
  EXPECT_EQ(onceOf(callback), nullptr);
  EXPECT_EQ(callback.prepare(), 1);
  EXPECT_EQ(callback.getSteps(), 0);
  ProgressCallbackOnce* once = onceOf(callback);
  ASSERT_NE(once, nullptr);
  EXPECT_EQ(once->owner(), &callback);
  EXPECT_STREQ(once->getInterfaceName(), "EXT_PROGRESS_CALLBACK_ONCE");
  EXPECT_EQ(once->getInterfaceID(), 137976950804u);
  callback.prepare();
  EXPECT_EQ(onceOf(callback), once);
  EXPECT_TRUE(callback.removeInterface(once));
  EXPECT_EQ(onceOf(callback), nullptr);  // a second prepare added none
  once->release();
}

TEST(ProgressCallback, ListenersStayUniqueAndLastFillsAGap) {
  RecordingProgress callback, a, b, c;
  EXPECT_EQ(callback.addListener(&a), 1);
  EXPECT_EQ(callback.addListener(&a), 0);
  EXPECT_EQ(callback.addListener(&b), 1);
  EXPECT_EQ(callback.addListener(&c), 1);
  EXPECT_EQ(callback.removeListener(&a), 1);
  EXPECT_EQ(callback.removeListener(&a), 0);
  EXPECT_FALSE(callback.hasListener(&a));
  EXPECT_TRUE(callback.hasListener(&c));

  // Order is now c, b: an abort code reaches both.
  callback.setAbortCode(4);
  EXPECT_EQ(a.abortCode.load(), 0);
  EXPECT_EQ(b.abortCode.load(), 4);
  EXPECT_EQ(c.abortCode.load(), 4);
  EXPECT_EQ(callback.abortCode.load(), 4);
}

TEST(ProgressCallback, LevelMessagesAndForwarding) {
  RecordingProgress callback;
  Forwarder forwarder;
  callback.addInterface(&forwarder, 0);
  callback.messageLevel39998("info %d", 1);
  forwarder.enabled = true;
  callback.messageLevel19998("warn %s", "x");
  callback.messageLevel9998("error");
  callback.messageLevel20000("%d plugin(s) loaded successfully", 2);
  callback.message(30000, "Setting up %i thread(s)\n", 3);
  EXPECT_EQ(callback.messages(), (std::vector<std::pair<int, std::string>>{{39998, "info 1"},
                                                                             {19998, "warn x"},
                                                                             {9998, "error"},
                                                                             {20000, "2 plugin(s) loaded successfully"},
                                                                             {30000, "Setting up 3 thread(s)\n"}}));
  ASSERT_EQ(forwarder.forwarded.size(), 4u);
  EXPECT_EQ(forwarder.forwarded[0], (std::pair<int, std::string>{19998, "warn x"}));
  EXPECT_EQ(forwarder.forwarded[3], (std::pair<int, std::string>{30000, "Setting up 3 thread(s)\n"}));
  EXPECT_EQ(forwarder.lastReserved, 0);
}

TEST(ProgressCallback, BeginSetsTextStepsAndProgress) {
  RecordingProgress callback;
  callback.begin("Loading", 0, 7);
  EXPECT_EQ(callback.texts, std::vector<std::string>{"Loading 0 7"});
  EXPECT_EQ(callback.getSteps(), 1);
  EXPECT_EQ(callback.getProgress(), 7);
  EXPECT_EQ(callback.messages().back().second, "<begun>");
}

TEST(ProgressCallback, PrintErrorSendsOneMessagePerRecord) {
  RecordingProgress callback;
  callback.printError(KUtils::ErrorCode());
  KUtils::ErrorCode inner(nullptr, 2, nullptr);
  KUtils::ErrorCode chain;
  KUtils::ErrorCode::wrap(chain, inner, "RIFile::ParseTag", -14, "uncompress() failed (%i).", 3);
  callback.printError(chain);
  EXPECT_EQ(callback.messages(), (std::vector<std::pair<int, std::string>>{
                                     {0, "No error"}, {0, "[RIFile::ParseTag] -14: uncompress() failed (3)."}, {0, "  2"}}));
}

TEST(ProgressCallbackOnce, MarkUnmarkAndClear) {
  RecordingProgress callback;
  callback.prepare();
  ProgressCallbackOnce* once = onceOf(callback);
  EXPECT_EQ(once->isUnmarked(1, 2), 1);
  EXPECT_EQ(once->mark(1, 2), 1);
  EXPECT_EQ(once->mark(1, 2), 0);
  EXPECT_EQ(once->mark(2, 1), 1);  // pairs are ordered
  EXPECT_EQ(once->isUnmarked(1, 2), 0);
  EXPECT_EQ(once->unmark(1, 2), 1);
  EXPECT_EQ(once->unmark(1, 2), 0);
  EXPECT_EQ(once->mark(1, 2), 1);
  once->clear();
  EXPECT_EQ(once->mark(1, 2), 1);
  EXPECT_EQ(once->mark(2, 1), 1);
}

TEST(ProgressCallbackOnceConcurrency, EachPairIsMarkedByExactlyOneThread) {
  RecordingProgress callback;
  callback.prepare();
  ProgressCallbackOnce* once = onceOf(callback);
  std::atomic<int> firsts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (uintptr_t k = 0; k < 500; ++k) firsts.fetch_add(once->mark(k, k * 7));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(firsts.load(), 500);
}

TEST(ProgressCallbackConcurrency, StepsAdvanceAtomically) {
  RecordingProgress callback;
  callback.prepare();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) callback.addSteps(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(callback.getSteps(), 4000);
}

// Every operation sits at its place among the 39, the reserved slots
// included, counted from the first one.
TEST(ProgressCallback, OperationsKeepTheirSlots) {
  using P = KUtils::ProgressCallback;
  const std::ptrdiff_t first = virtualSlot(&P::prepare) - 1;
  EXPECT_EQ(virtualSlot(&P::getProgress) - first, 7);
  EXPECT_EQ(virtualSlot(&P::setText) - first, 10);
  EXPECT_EQ(virtualSlot(&P::hasEvents) - first, 17);
  EXPECT_EQ(virtualSlot(&P::message) - first, 21);
  EXPECT_EQ(virtualSlot(&P::groupStart) - first, 24);
  EXPECT_EQ(virtualSlot(&P::beginDone) - first, 28);
  EXPECT_EQ(virtualSlot(&P::begin) - first, 29);
  EXPECT_EQ(virtualSlot(&P::messageLevel39998) - first, 33);
  EXPECT_EQ(virtualSlot(&P::messageSink) - first, 39);
}
