// The real library, loaded by the plug-in manager from a temporary
// cameratracking folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kutils/plugin_host/plugin_manager.h"
#include "rimba/camera_tracking.h"
#include "support/recording_progress.h"
#include "test_paths.h"

namespace Morvo::Rimba {
namespace {

namespace fs = std::filesystem;

// Stands in for the application and reports the API version that the manager compares with the
// library's own.
class Host : public PluginHost {
 public:
  explicit Host(int32_t version) : version_(version) {}
  int32_t getApiMajorVersion() const override { return version_; }

 private:
  int32_t version_;
};

// A temporary cameratracking folder holding a copy of the library.
class TrackerFolder {
 public:
  TrackerFolder() {
    // The serial separates folders within one process and the process id separates test processes
    // running at the same time, so no folder is shared or removed under another test.
    static int serial = 0;
    root_ = fs::temp_directory_path() /
            ("tracker_plugins_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    fs::create_directories(root_ / "cameratracking");
    // The copy is the one file in the folder, so the mask matches a single library and the load
    // message can be checked for a count of 1.
    fs::copy_file(TRACKER_PLUGINS_LIBRARY, root_ / "cameratracking" / "libtracker_plugins.so");
  }
  ~TrackerFolder() { fs::remove_all(root_); }
  std::string mask() const { return (root_ / "cameratracking" / "*.so").string(); }
  std::string library() const { return (root_ / "cameratracking" / "libtracker_plugins.so").string(); }

 private:
  fs::path root_;
};

// The manager is handed back through the function paired with newDefaultPluginManager, not through
// a plain delete.
struct ManagerDeleter {
  void operator()(PluginManager* manager) const { KUtils::deletePluginManager(manager); }
};
using Manager = std::unique_ptr<PluginManager, ManagerDeleter>;

// Records each visited descriptor and returns a fixed answer; 0 makes the library stop after that
// visit. The descriptors belong to the library, so the pointers are good only while it stays
// loaded.
struct Collect : EnumPluginDescCallback {
  explicit Collect(int32_t answer = 1) : answer(answer) {}
  int32_t visit(PluginDesc* desc) override {
    found.push_back(desc);
    return answer;
  }
  int32_t answer;
  std::vector<PluginDesc*> found;
};

// Loads the library before each test and unloads it afterwards. Members are destroyed in reverse
// order, so the manager goes before the progress and the host, and the folder with the library
// file is removed last.
class TrackerLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = manager_->loadLibrary(folder_.mask().c_str(), &host_, &progress_);
    // A fatal failure in SetUp keeps the test body from running, so the tests use library_ without
    // a check of their own.
    ASSERT_NE(library_, nullptr);
  }
  void TearDown() override { manager_->unloadAllLibraries(&host_); }

  TrackerFolder folder_;
  Host host_{1};
  RecordingProgress progress_;
  Manager manager_{KUtils::newDefaultPluginManager()};
  PluginLibDesc* library_ = nullptr;
};

TEST_F(TrackerLibrary, NamesItselfAndAnswersApiOne) {
  EXPECT_STREQ(library_->getName(), "CameraTrackers");
  EXPECT_STREQ(library_->getDescription(), "Rimba camera tracking implementations");
  // The interface id is what vouches for the type here; the cast itself checks nothing.
  auto* version = static_cast<PluginLibVersionInfoInterface*>(library_->getInterface(kPluginLibVersionInfoInterfaceId));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->getApiMajorVersion(), 1);
  EXPECT_STREQ(version->getInterfaceName(), "EXT_PLUGIN_LIB_VERSION_INFO_INTERFACE");
  EXPECT_EQ(version->getOwner(), nullptr);
  version->release();  // no owner: nothing happens
  // The library's descriptor does not answer this id itself, and the base class it passes it to
  // returns null.
  EXPECT_EQ(library_->getInterface(kPluginLibAcceptInterfaceId), nullptr);
  EXPECT_EQ(progress_.textsAt(20000), std::vector<std::string>{"1 plugin(s) loaded successfully"});
}

TEST_F(TrackerLibrary, EnumeratesLonetFirstAndCountsTheRefusedVisit) {
  // A null callback asks for the number of descriptors without visiting them.
  EXPECT_EQ(library_->enumerate(nullptr), 4);
  Collect all;
  EXPECT_EQ(library_->enumerate(&all), 4);
  std::vector<std::string> names;
  for (PluginDesc* desc : all.found) names.emplace_back(desc->getName());
  // Registration puts each descriptor at the head of the list, so the order is the reverse of the
  // definitions.
  EXPECT_EQ(names, (std::vector<std::string>{"LONETCameraTracker", "EZTrackTCDCameraTracker", "FreeDCameraTracker",
                                             "StypeCameraTracker"}));
  Collect refusing(0);
  // The visit is counted before the answer is looked at, so a refusal at the first descriptor
  // gives 1 and not 0.
  EXPECT_EQ(library_->enumerate(&refusing), 1);
  EXPECT_EQ(refusing.found.size(), 1u);
}

TEST_F(TrackerLibrary, DescribesTheFourTrackers) {
  const struct {
    uint64_t id;
    const char* name;
    const char* displayName;
    const char* description;
  } cases[] = {
      {2023120818, "FreeDCameraTracker", "FreeD", "Implements the FreeD camera tracking protocol."},
      {2023120817, "StypeCameraTracker", "stYpe HF", "Implements the stYpe HF camera tracking protocol."},
      {2024020512, "EZTrackTCDCameraTracker", "EZtrack TCD", "Implements the EZTrack TCD camera tracking protocol."},
      {2024101562, "LONETCameraTracker", "LONET 2", "Implements the LONET 2 camera tracking protocol."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginDesc* desc = manager_->getPluginDescById(c.id);
    ASSERT_NE(desc, nullptr);
    // Both lookups must lead to the same descriptor object, not merely to equal contents.
    EXPECT_EQ(manager_->getPluginDescByName(c.name), desc);
    EXPECT_EQ(desc->getPluginID(), c.id);
    EXPECT_STREQ(desc->getName(), c.name);
    EXPECT_STREQ(static_cast<CameraTrackerPluginDesc*>(desc)->getDisplayName(), c.displayName);
    EXPECT_STREQ(desc->getMetaInfo(), c.description);
    EXPECT_EQ(desc->getAliases(), nullptr);
    EXPECT_TRUE(desc->supportsInterface(kCameraTrackerInterfaceId));
    EXPECT_FALSE(desc->supportsInterface(kUDPCameraTrackingInterfaceId));
    // The result tells whether something was deleted: 0 for null here, 1 for the real instance at
    // the end of the loop.
    EXPECT_EQ(desc->deletePlugin(nullptr), 0);

    // Each instance answers both interfaces, though the descriptor names one.
    Plugin* instance = desc->newPlugin(nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getPluginDesc(), desc);
    ASSERT_NE(instance->getInterface(kUDPCameraTrackingInterfaceId), nullptr);
    auto* tracker = static_cast<CameraTracker*>(instance->getInterface(kCameraTrackerInterfaceId));
    ASSERT_NE(tracker, nullptr);
    EXPECT_STREQ(tracker->getInterfaceName(), "EXT_TRACKER");
    // No port has been set, so starting has to fail, and a true ErrorCode means failure.
    const KUtils::ErrorCode error = tracker->startTracking();
    ASSERT_TRUE(error);
    EXPECT_STREQ(error.head()->message,
                 "Missing camera tracking UDP port. Set it using setPort, before starting the tracker.");
    EXPECT_EQ(desc->deletePlugin(instance), 1);
  }
}

TEST_F(TrackerLibrary, ReleasingTheTrackerInterfaceDeletesTheTracker) {
  PluginDesc* desc = manager_->getPluginDescByName("LONETCameraTracker");
  ASSERT_NE(desc, nullptr);
  for (int i = 0; i < 3; ++i) {
    Plugin* instance = desc->newPlugin(nullptr);
    ASSERT_NE(instance, nullptr);
    // Releasing the interface ends the instance's life, so it must be neither used afterwards nor
    // passed to deletePlugin.
    instance->getInterface(kCameraTrackerInterfaceId)->release();  // the leak checker sees a missed delete
  }
}

// Written without the fixture, whose SetUp demands a successful load with a host of version 1.
TEST(TrackerLibraryVersion, AHostOfApiSixSkipsTheLibrary) {
  TrackerFolder folder;
  Host host(6);
  RecordingProgress progress;
  Manager manager(KUtils::newDefaultPluginManager());
  EXPECT_EQ(manager->loadLibrary(folder.mask().c_str(), &host, &progress), nullptr);
  // The expected text contains the full path of the copied file, which differs from run to run and
  // so comes from the folder.
  EXPECT_EQ(progress.textsAt(19998),
            std::vector<std::string>{"Major API version mismatch expected 6 got 1 for library \"" + folder.library() +
                                     "\". Skipping library!\n"});
  // A skipped library must leave none of its descriptors behind in the manager.
  EXPECT_EQ(manager->getPluginDescByName("FreeDCameraTracker"), nullptr);
}

}  // namespace
}  // namespace Morvo::Rimba
