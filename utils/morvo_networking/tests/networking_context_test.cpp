#include "morvo_networking/networking_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "morvo_networking/err.h"
#include "morvo_networking/ssl.h"
#include "morvo_networking/timeout_event.h"

namespace Morvo::Networking {
namespace {

using namespace std::chrono_literals;

TEST(NetworkingContextConcurrency, SecondScopeSucceedsAndShutsDownForEveryone) {
  EXPECT_EQ(getMorvoNetworkingABIVersion(), 0x10000u);
  NetworkingContextInitializerRAII first(0);
  KUtils::CharString error;
  ASSERT_TRUE(first.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error)) << error.ptr();
  EXPECT_TRUE(NetworkingContext::getFlags() & NetworkingContext::Initialized);
  EXPECT_EQ(NetworkingContext::clientWorkerCount(), 1);
  ClientSSLConfiguration* config = NetworkingContext::getDefaultClientSSLConfiguration();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->getFlags(), 0xAu);
  EXPECT_STREQ(config->getCAFile().ptr(), MORVO_NETWORKING_RESOURCE_DIR "/morvo_cacert.pem");
  Err err;
  EXPECT_TRUE(NetworkingContext::establishClientRequestPool(err, 1));
  EXPECT_EQ(NetworkingContext::clientWorkerCount(), 1);
  {
    NetworkingContextInitializerRAII second(0);
    ASSERT_TRUE(second.initializeDefault(nullptr, error));
  }
  EXPECT_FALSE(NetworkingContext::getFlags() & NetworkingContext::Initialized);
  EXPECT_EQ(NetworkingContext::clientWorkerCount(), 0);
  // Started again; the hooks stay installed.
  NetworkingContextInitializerRAII third(0);
  ASSERT_TRUE(third.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error));
  EXPECT_EQ(NetworkingContext::clientWorkerCount(), 1);
}

TEST(NetworkingContext, ResourceDirectoryMustBeADirectoryAndIsSetOnce) {
  const auto file = std::filesystem::temp_directory_path() / ("morvo_not_a_dir_" + std::to_string(::getpid()));
  std::ofstream(file) << "x";
  Err err;
  EXPECT_FALSE(NetworkingContext::setNetworkingResourceDirectory(err, file.c_str()));
  EXPECT_EQ(err.getCode(), ErrFile);
  EXPECT_EQ(std::string(err.getErrMsg()), file.string() + " is not a valid directory");
  std::filesystem::remove(file);
  Err ok;
  EXPECT_TRUE(NetworkingContext::setNetworkingResourceDirectory(ok, MORVO_NETWORKING_RESOURCE_DIR "/"));
  EXPECT_STREQ(NetworkingContext::getNetworkingResourceDirectory(), MORVO_NETWORKING_RESOURCE_DIR);
  EXPECT_FALSE(NetworkingContext::setNetworkingResourceDirectory(ok, MORVO_NETWORKING_RESOURCE_DIR));
  EXPECT_EQ(ok.getCode(), ErrOnlyOnce);
  Err none;
  EXPECT_FALSE(NetworkingContext::setNetworkingResourceDirectory(none, nullptr));
  EXPECT_EQ(none.getCode(), ErrInvalidArgument);
  Err uninitialised;
  EXPECT_FALSE(NetworkingContext::establishClientRequestPool(uninitialised, 1));
  EXPECT_STREQ(uninitialised.getErrMsg(), "NetworkingContext not properly initialized");
}

TEST(NetworkingContextConcurrency, TemporaryResourceDirectoryLivesUntilShutdown) {
  std::string dir;
  {
    NetworkingContextInitializerRAII scope(0);
    KUtils::CharString error;
    ASSERT_TRUE(scope.initializeDefault("$$temp", error)) << error.ptr();
    mgbool temporary = false;
    const char* created = NetworkingContext::getNetworkingResourceDirectory(&temporary);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(temporary);
    dir = created;
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    // No CA file is ever taken from the temporary directory.
    const char* caFile = NetworkingContext::getDefaultClientSSLConfiguration()->getCAFile().ptr();
    EXPECT_TRUE(!caFile || !std::string(caFile).starts_with(dir));
    std::filesystem::create_directories(dir + "/sub");
    std::ofstream(dir + "/sub/f") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

struct Fires {
  std::atomic<int> count{0};
  std::atomic<uint32_t> rearm{0};
};

void onTimeout(TimeoutEvent*, uint32_t& rearmMs, void* userData) {
  auto* fires = static_cast<Fires*>(userData);
  ++fires->count;
  rearmMs = fires->count < 3 ? fires->rearm.load() : 0;
}

TEST(TimeoutEventConcurrency, RearmedCallbackRunsAgainAndThenElapses) {
  NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  ASSERT_TRUE(scope.initializeDefault(nullptr, error));
  Fires rearming, once;
  rearming.rearm = 50;
  const auto begin = std::chrono::steady_clock::now();
  {
    TimeoutEvent repeated(&onTimeout, &rearming);
    TimeoutEvent single(&onTimeout, &once);
    repeated.setTimeout(10);
    single.setTimeout(10);
    while (!(repeated.hasElapsed() && single.hasElapsed()) && std::chrono::steady_clock::now() - begin < 5s)
      std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(single.hasElapsed());
    EXPECT_TRUE(repeated.hasElapsed());
  }
  EXPECT_EQ(once.count.load(), 1);
  EXPECT_EQ(rearming.count.load(), 3);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 110ms);
}

TEST(TimeoutEventConcurrency, ResetTimeoutStartsOverAndZeroStops) {
  NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  ASSERT_TRUE(scope.initializeDefault(nullptr, error));
  Fires fires;
  TimeoutEvent event(&onTimeout, &fires);
  event.setTimeout(1000);
  event.setTimeout(0);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(event.hasElapsed());
  event.setTimeout(5);
  while (!event.hasElapsed()) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(fires.count.load(), 1);
}

}  // namespace
}  // namespace Morvo::Networking
