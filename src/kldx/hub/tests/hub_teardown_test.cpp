/*
 * Tests how the hub comes up and goes away: destruction waits for background scene deletions, a
 * second hub can follow the first on the same devices, cores share the hub's data, and an empty
 * plug-in folder does not stop construction. The concurrency test steers the order with promises:
 * hooks in the textures and scatter fakes signal a helper thread, which then lets the held scenes
 * go. The plug-in test runs this same program again as a child from an otherwise empty folder and
 * takes its exit status as the result.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "hub_fixture.h"
#include "kelo/scene.h"
#include "kldx/services/delete_scene_thread.h"
#include "kldx/hub/tirsel_hub.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "kutils/processes/process.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// the parent's environment.
extern char** environ;

namespace {

using kldx_test::EventLog;
using kldx_test::HubTest;

// A renderer scene whose deletion waits until the test lets it go, and then
// notes whether the hub still holds its plug-ins and its pool.
class HeldScene final : public KUtils::KeloScene {
 public:
  // Keeps a reference to the hub's data, not a copy, so the destructor sees the managers as they
  // are at that moment.
  HeldScene(PluginManager* own, std::shared_future<void> release, const kldx::TirselHub::Data& hub, EventLog& log)
      : KeloScene(own, nullptr, 0), release_(std::move(release)), hub_(hub), log_(log) {}
  ~HeldScene() override {
    // Blocks the deleting thread. Each scene has its own copy of the shared future, so one
    // set_value frees them all.
    release_.wait();
    // The two texts differ, so a scene deleted too late is missing from the count of "scene
    // deleted" entries.
    log_.add(hub_.pluginManager && hub_.threadManager ? "scene deleted" : "scene deleted after the plug-ins");
  }

 private:
  std::shared_future<void> release_;
  const kldx::TirselHub::Data& hub_;
  EventLog& log_;
};

class TexturesWithHook final : public kldx::TextureLibrary {
 public:
  explicit TexturesWithHook(std::function<void()> onFree) : onFree_(std::move(onFree)) {}
  // The hook runs while the hub is freeing its textures, which makes it a signal that teardown has
  // begun.
  ~TexturesWithHook() override { onFree_(); }
  kldx::ProfileTextureStore* profileTextures() override { return nullptr; }

 private:
  std::function<void()> onFree_;
};

class ScatterWithHook final : public kldx::ScatterRuntime {
 public:
  explicit ScatterWithHook(std::function<void()> onStop) : onStop_(std::move(onStop)) {}
  ~ScatterWithHook() override { onStop_(); }

 private:
  std::function<void()> onStop_;
};

using HubTeardownConcurrency = HubTest;

// The order asserted at the end is: materials freed, textures freed, scenes released, two scenes
// deleted, scatter stopped.
TEST_F(HubTeardownConcurrency, WaitsForRunningSceneDeletionsBeforeFreeingPluginsAndPool) {
  makeDevices({gpu::AdapterConfig{}});
  std::promise<void> texturesFreed;
  std::promise<void> scatterStopped;
  kldx::HubServices services = kldx_test::fakeServices(events);
  // These hooks refer to locals of the test, so the hub must be gone before the function returns;
  // the reset below sees to that.
  services.startScatter = [&] {
    return std::make_unique<ScatterWithHook>([&] {
      events.add("scatter stopped");
      scatterStopped.set_value();
    });
  };
  services.makeTextures = [&](const kldx::DeviceTable&, KUtils::ThreadManager*) {
    return std::make_unique<TexturesWithHook>([&] {
      events.add("textures freed");
      texturesFreed.set_value();
    });
  };
  makeHub(std::move(services));

  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  kldx::TirselHub::Data& data = hub->data();
  data.deleteSceneInBackground(new HeldScene(KUtils::newDefaultPluginManager(), released, data, events));
  // A scene without a plug-in manager of its own.
  data.deleteSceneInBackground(new HeldScene(nullptr, released, data, events));
  // Neither deletion can have finished, because both scenes are still waiting for the release.
  EXPECT_EQ(data.sceneData.pendingDeletions, 2);

  // The deletions may end only once teardown is under way, and some time
  // after: a teardown that did not wait for them would meanwhile free the
  // plug-ins and stop the pool. Nothing signals a teardown that waits, so
  // the time is bounded.
  std::future<void> teardownStarted = texturesFreed.get_future();
  std::future<void> teardownEnding = scatterStopped.get_future();
  // A separate thread is needed because hub.reset() blocks this one until the scenes are released.
  std::thread releaser([&] {
    teardownStarted.wait();
    // Returns early if the scatter runtime stops, otherwise after 200 ms. Either way the scenes
    // are released, so a wrong order shows up as a failed check and not as a hang.
    teardownEnding.wait_for(std::chrono::milliseconds(200));
    // Logged before the promise is set, so no deletion can get ahead of this entry.
    events.add("scenes released");
    release.set_value();
  });
  hub.reset();
  releaser.join();

  const std::vector<std::string> all = events.events();
  // Gives the index of the first match, or the size of the list if there is none.
  const auto at = [&](const std::string& event) { return std::find(all.begin(), all.end(), event) - all.begin(); };
  ASSERT_EQ(std::count(all.begin(), all.end(), "scene deleted"), 2);
  const auto firstDeleted = at("scene deleted");
  // Index of the last match, found from the back. With 7 entries and the match at index 5, the
  // reverse search stops one step in, the distance to rend is 6, and minus 1 gives 5.
  const auto lastDeleted = all.rend() - std::find(all.rbegin(), all.rend(), "scene deleted") - 1;
  EXPECT_LT(at("materials freed"), at("textures freed"));
  EXPECT_LT(at("scenes released"), firstDeleted);
  EXPECT_EQ(all.back(), "scatter stopped");
  EXPECT_LT(lastDeleted, at("scatter stopped"));
  EXPECT_TRUE(log.contains("Deleting scene asynchronously...\n"));
}

// Calls run directly on this thread, twice, so the counter must go from 2 to 0.
TEST(DeleteSceneThread, DeletesTheSceneAndItsPluginManagerThenCountsDown) {
  kldx_test::LogCapture log;
  std::atomic<int32_t> pending{2};
  kldx::DeleteSceneThread procedure(&pending);
  EXPECT_STREQ(procedure.getName(), "DeleteSceneThread");
  // The cast gives both list elements the same type, which the deduction of the list needs.
  for (PluginManager* own : {KUtils::newDefaultPluginManager(), static_cast<PluginManager*>(nullptr)}) {
    procedure.run(KUtils::keloNewDefaultKeloScene(nullptr, own, nullptr, 0, nullptr));
  }
  EXPECT_EQ(pending, 0);
  int lines = 0;
  for (const auto& line : log.lines()) {
    // rfind limited to position 0 is a prefix test; the combined result adds 0 or 1 to the count.
    lines += line.text.rfind("Kelo scene deleted in ", 0) == 0 && line.level == kldx::LogDev;
  }
  EXPECT_EQ(lines, 2);
}

TEST_F(HubTest, HubMadeTwiceLeavesNoGpuObjects) {
  makeDevices({adapter(0x10DE, L"Linked", 2)});
  for (int round = 0; round < 2; ++round) {
    makeHub(kldx_test::fakeServices(events));
    // One adapter with two nodes gives two table entries on a single Direct3D device, so looking
    // at d3dDevices[0] covers both.
    EXPECT_EQ(hub->data().devices.size(), 2u);
    hub.reset();
    EXPECT_EQ(gpu::testing::liveObjects(d3dDevices[0].get()), 0u) << round;
  }
}

TEST_F(HubTest, CreateCoreHandsTheHubToTheCoreMaker) {
  makeDevices({gpu::AdapterConfig{}});
  struct Core final : kldx::CoreRendering {
    int32_t width, height;
    kldx::TirselHub::Data* data;
    bool post;
    Core(int32_t w, int32_t h, kldx::TirselHub::Data* d, bool p) : width(w), height(h), data(d), post(p) {}
  };
  kldx::HubServices services;
  services.makeCore = [](int32_t w, int32_t h, kldx::TirselHub& hub, bool post) -> std::unique_ptr<kldx::CoreRendering> {
    // Lets the last check confirm that an exception from the maker reaches the caller of
    // createCore with its type unchanged.
    if (w <= 0) throw std::invalid_argument("bad size");
    return std::make_unique<Core>(w, h, &hub.data(), post);
  };
  makeHub(std::move(services));
  const std::unique_ptr<kldx::CoreRendering> main = hub->createCore(640, 480, true);
  const std::unique_ptr<kldx::CoreRendering> thumbnails = hub->createCore(128, 128, false);
  // A cast to a reference throws if the core is of another type, so this also checks that the
  // maker's object came back.
  const auto& first = dynamic_cast<const Core&>(*main);
  const auto& second = dynamic_cast<const Core&>(*thumbnails);
  EXPECT_EQ(first.width, 640);
  EXPECT_TRUE(first.post);
  EXPECT_FALSE(second.post);
  EXPECT_EQ(first.data, second.data);
  EXPECT_EQ(first.data, &hub->data());
  EXPECT_THROW(hub->createCore(0, 0, true), std::invalid_argument);
}

// Run as a child from a folder without plug-ins (below).
TEST_F(HubTest, DISABLED_EmptyPluginFolder) {
  makeDevices({gpu::AdapterConfig{}});
  makeHub({});
  char folder[8192] = {};
  ASSERT_TRUE(KUtils::getModuleFolder(folder, sizeof folder));
  // "plugins" is appended without a separator, so the folder text has to end in one.
  EXPECT_TRUE(log.contains("Error: Failed to load Kelo plugins from " + std::string(folder) + "plugins/*.*!\n"));
  EXPECT_EQ(hub->data().pluginManager->enumPluginDescs(nullptr), 0);
  EXPECT_TRUE(hub->data().pipelines->entries[0].stateObject);
}

TEST(HubPlugins, EmptyPluginFolderIsReportedAndConstructionCompletes) {
  char folder[8192] = {};
  ASSERT_TRUE(KUtils::getModuleFolder(folder, sizeof folder));
  // mkdtemp replaces the six X characters in place, so scratch holds the real name afterwards.
  std::string scratch = std::string(folder) + "hub_child_XXXXXX";
  ASSERT_TRUE(mkdtemp(scratch.data()));
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  const std::string child = scratch + "/" + program.filename().string();
  // A hard link needs both names on one file system, which a scratch folder beside the program
  // normally gives.
  ASSERT_EQ(link(program.c_str(), child.c_str()), 0);

  // The child runs just that one test; being disabled, it also needs the second flag.
  std::string filter = "--gtest_filter=HubTest.DISABLED_EmptyPluginFolder";
  std::string alsoDisabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {const_cast<char*>(child.c_str()), filter.data(), alsoDisabled.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, child.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  // The wait comes before the folder is removed, so the child's program stays in place while it
  // runs.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::filesystem::remove_all(scratch);
  // The exit code has a meaning only if the child ended normally and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
