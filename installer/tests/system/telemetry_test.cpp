// The tracking service with the local track file provider, the provider
// library beside the program, and the feedback levels in the registry.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fresh_process.h"
#include "payload_test_support.h"
#include "scoped_environment.h"
#include "test_paths.h"
#include "telemetry/tracker.h"
#include "win32/registry.h"

using namespace KUtils;

namespace {

// The message part of each decorated line of a track file.
std::vector<std::string> messages(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "<number>:  [<time>]    <message>"
    const size_t stamp = line.find(":  [");
    const size_t end = stamp == std::string::npos ? std::string::npos : line.find("]    ", stamp);
    out.push_back(end == std::string::npos ? line : line.substr(end + 5));
  }
  return out;
}

class Telemetry : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("KELO_FEEDBACK_WORK_DIR", dir.path().c_str());
    env.set("XDG_CONFIG_HOME", (dir.path() + "/config").c_str());
    env.set("KELO_SEND_ANONYMIZED_FEEDBACK", "0x2");
    env.set("KELO_SEND_PERSONALIZED_FEEDBACK", nullptr);
    // The kept levels are process-wide: read them again for this test.
    tracker.getAnonymousFeedbackLevel(true);
    tracker.getPersonalizedFeedbackLevel(true);
  }
  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
  Tracker tracker;
};

TEST_F(Telemetry, LevelsChooseTheProvider) {
  struct Case {
    const char* level;
    int start;
  };
  const Case cases[] = {{nullptr, 2}, {"0", 2}, {"abc", 2}, {"3", 6}};
  tracker.setProductInfo("Tool", nullptr, "1.2", "345");
  for (const Case& c : cases) {
    env.set("KELO_SEND_ANONYMIZED_FEEDBACK", c.level);
    tracker.getAnonymousFeedbackLevel(true);
    EXPECT_EQ(tracker.startSession(), c.start) << (c.level ? c.level : "unset");
  }
  Tracker unnamed;
  EXPECT_EQ(unnamed.startSession(), 1);
}

TEST_F(Telemetry, SessionWritesEveryEventInOrderToTheTrackFile) {
  tracker.setProductInfo("Tool", "second", "1.2", "345");
  tracker.setProductInfo("Tool", "second", "1.2", "");  // the build stays
  TrackedProductInfo extra;
  extra.texts[0] = "C1";
  extra.texts[1] = "Plugin";
  extra.texts[2] = "3";
  extra.texts[3] = "9";
  tracker.addProductInfo(extra);
  EXPECT_EQ(tracker.trackInt("FrameInfo", "image_width", 1), 2);  // not started
  ASSERT_EQ(tracker.startSession(), 0);
  EXPECT_EQ(tracker.startSession(), 7);
  EXPECT_EQ(tracker.trackIntById(13, 1920), 0);
  EXPECT_EQ(tracker.trackIntById(777, 5), 0);
  EXPECT_EQ(tracker.trackDouble("g", "d", 0.5), 0);
  EXPECT_EQ(tracker.trackString("g", "s", CharString("text")), 0);
  EXPECT_EQ(tracker.trackEvent(std::string(300, 'G').c_str(), "plain"), 0);
  EXPECT_EQ(tracker.trackData("g", "bin", "ab", 2, "desc"), 0);
  EXPECT_EQ(tracker.trackException(nullptr, "fn", "boom", "frame1\nframe2"), 0);
  ErrorCode chain("inner", 3, "root");
  ErrorCode outer;
  ErrorCode::wrap(outer, chain, "middle", 2, "mid");
  ErrorCode::addError(outer, "outer", 1, "top");
  EXPECT_EQ(tracker.trackErrorCode(outer), 0);
  EXPECT_EQ(tracker.registerEvent(1, "G", "n", false), 8);
  EXPECT_EQ(tracker.registerEvent(1, "Renamed", "first", true), 0);
  EXPECT_EQ(tracker.registerEvent(2, "G", nullptr, true), 1);
  EXPECT_EQ(tracker.trackIntById(1, 7), 0);
  EXPECT_EQ(tracker.endSession(), 0);
  EXPECT_EQ(tracker.endSession(), 4);
  EXPECT_EQ(tracker.trackEvent("late", "x"), 2);

  const std::vector<std::string> lines = messages(PayloadTest::readFile(dir.file("Tool_1.2_345_track_info.txt")));
  const std::vector<std::string> expected = {
      "Initializing tracking info for \"Tool\" ver: 1.2 (build: 345)",
      "Additional product info: (code C1) \"Plugin\" ver: 3 (build: 9)",
      "Event: [FrameInfo] (image_width) :I: 1920",
      "Event: [None] (777) :I: 5",
      "Event: [g] (d) :D: 0.500000",
      "Event: [g] (s) :S: text",
      "Event: [" + std::string(255, 'G') + "] (plain)",
      "Event: [g] (bin) : Unknown event type (5)",
      "Exception: (<null>) fn(..) - \"boom\" (0)",
  };
  ASSERT_GE(lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
  // The stack trace follows its heading as it is, without decorations.
  const std::string text = PayloadTest::readFile(dir.file("Tool_1.2_345_track_info.txt"));
  EXPECT_NE(text.find("Stack Trace:\n\r\n"), std::string::npos);
  EXPECT_NE(text.find("frame1\nframe2"), std::string::npos);
  for (const char* line : {"Exception: (<null>) outer(..) - \"top\" (1)", "Exception: (<null>) middle(..) - \"mid\" (2)",
                           "Exception: (<null>) inner(..) - \"root\" (3)", "Event: [Renamed] (first) :I: 7",
                           "Finishing tracking session"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_LT(text.find("outer(..)"), text.find("inner(..)"));
}

TEST_F(Telemetry, ConsoleProviderRefusesWithoutNameAndOutsideASession) {
  PConsoleTrackProvider provider;
  TrackingEvent event;
  EXPECT_EQ(provider.processEvent(event), 2);
  TrackedProductInfo nameless;
  EXPECT_EQ(provider.initSession(&nameless, dir.path().c_str(), {}), 1);
  TrackedProductInfo product;
  product.texts[0] = "P";
  EXPECT_EQ(provider.initSession(&product, "/nonexistent/dir", {}), 2);
  EXPECT_EQ(provider.initSession(&product, dir.path().c_str(), {}), 0);
  EXPECT_EQ(provider.trackFile(), dir.path() + "/P___track_info.txt");
  EXPECT_EQ(provider.finishSession(), 0);
  EXPECT_EQ(provider.processEvent(event), 2);
}

TEST_F(Telemetry, FeedbackLevelsAreSavedAndReloaded) {
  EXPECT_EQ(tracker.saveFeedbackLevels(3, 1), -1);
  const Win32::Registry registry(Win32::Registry::defaultStorePath());
  EXPECT_EQ(registry.readString(Win32::RegistryHive::CurrentUser, "Environment", "KELO_SEND_PERSONALIZED_FEEDBACK"),
            std::nullopt);
  EXPECT_EQ(tracker.saveFeedbackLevels(1, 0), 0);
  EXPECT_EQ(registry.readString(Win32::RegistryHive::CurrentUser, "Environment", "KELO_SEND_ANONYMIZED_FEEDBACK"), "1");
  EXPECT_EQ(registry.readString(Win32::RegistryHive::CurrentUser, "Environment", "KELO_SEND_PERSONALIZED_FEEDBACK"), "0");
  // The running process keeps its own value until it reloads.
  EXPECT_EQ(tracker.getAnonymousFeedbackLevel(false), 2);
  EXPECT_EQ(tracker.reloadFeedbackLevels(), 0);
  EXPECT_STREQ(std::getenv("KELO_SEND_ANONYMIZED_FEEDBACK"), "1");
  EXPECT_EQ(tracker.getAnonymousFeedbackLevel(false), 1);
  EXPECT_EQ(tracker.getPersonalizedFeedbackLevel(false), 0);
  EXPECT_EQ(tracker.saveFeedbackLevels(-1, -1), 0);
  EXPECT_EQ(tracker.saveFeedbackLevels(-1, -1), 0);  // absent values count as removed
  EXPECT_EQ(tracker.reloadFeedbackLevels(), 0);
  EXPECT_EQ(std::getenv("KELO_SEND_ANONYMIZED_FEEDBACK"), nullptr);
  // A store that cannot be written is reported.
  env.set("XDG_CONFIG_HOME", "/proc/forbidden");
  EXPECT_NE(tracker.saveFeedbackLevels(1, 1), 0);
}

// The library, once loaded, stays for the process: the test runs in a
// start of its own, so that the tests after it keep their providers.
TEST_F(Telemetry, LibraryProviderComesOnlyFromItsFolder) {
  EXPECT_IN_FRESH_PROCESS(([&] {
    TelemetryLibraryHandle& handle = TelemetryLibraryHandle::instance();
    handle.setFolder(FAKE_TELEMETRY_FOLDER);
    env.set("KELO_SEND_ANONYMIZED_FEEDBACK", "1");
    tracker.getAnonymousFeedbackLevel(true);
    tracker.setProductInfo("Tool", nullptr, "1", "2");
    // The library's provider ran: it refuses sessions with its code 2.
    EXPECT_EQ(tracker.startSession(), 13);
    EXPECT_TRUE(handle.valid());
    TrackProviderBase* provider = createLibraryTrackProvider();
    EXPECT_NE(provider, nullptr);
    deleteLibraryTrackProvider(&provider);
    EXPECT_EQ(provider, nullptr);
    const uint64_t ids[] = {EventTrackingInterface::kId, ExceptionTrackingInterface::kId,
                            TrackingServicePersistentSettingsInterface::kId};
    for (uint64_t id : ids) {
      PluginInterface* i = tracker.getInterface(id);
      EXPECT_TRUE(i != nullptr && i->getOwner() == &tracker) << id;
    }
    EXPECT_EQ(tracker.getInterface(42), nullptr);
    return !::testing::Test::HasFailure();
  }()));
}

}  // namespace
