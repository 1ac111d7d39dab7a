#include "kutils/plugin_host/plugin_manager.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "kutils/streams/pmem_stream.h"
#include "plugins/test_plugin_events.h"
#include "support/recording_progress.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

class Host : public PluginHost {
 public:
  explicit Host(int32_t version) : version_(version) {}
  int32_t getApiMajorVersion() const override { return version_; }

 private:
  int32_t version_;
};

// A folder holding copies of some of the test plug-in libraries, removed
// with the fixture.
class PluginFolder {
 public:
  explicit PluginFolder(std::vector<std::string> libraries) {
    // A fresh folder of its own: a name made from the process id could meet
    // one that a process of the same id left behind.
    std::string pattern = (fs::temp_directory_path() / "kutils_plugins_XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw fs::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
    path_ = pattern;
    for (const auto& name : libraries) fs::copy_file(std::string(TEST_PLUGIN_DIR) + name + ".so", path_ / (name + ".so"));
  }
  ~PluginFolder() { fs::remove_all(path_); }
  std::string path() const { return path_.string() + "/"; }
  std::string library(const std::string& name) const { return path() + name + ".so"; }

 private:
  fs::path path_;
};

struct ManagerDeleter {
  void operator()(PluginManager* m) const { KUtils::deletePluginManager(m); }
};
using Manager = std::unique_ptr<PluginManager, ManagerDeleter>;

Manager newManager() { return Manager(KUtils::newDefaultPluginManager()); }

// The registration counters of a loaded test library.
TestPluginEvents* eventsOf(PluginManager& manager, const char* file) {
  auto events = reinterpret_cast<TestPluginEvents* (*)()>(manager.getLibraryProc(file, "testPluginEvents"));
  return events ? events() : nullptr;
}

std::vector<std::string> names(PluginManager& manager) {
  struct Collect : EnumPluginDescCallback {
    int32_t visit(PluginDesc* desc) override {
      found.push_back(desc->getName());
      return 1;
    }
    std::vector<std::string> found;
  } collect;
  manager.enumPluginDescs(&collect);
  return collect.found;
}

bool contains(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& t : texts) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(PluginManager, FolderLoadSkipsLibrariesWithoutEntryPoint) {
  PluginFolder folder({"good", "noexport", "seven"});
  auto manager = newManager();
  RecordingProgress progress;
  PluginLibDesc* last = manager->loadLibrary((folder.path() + "*.*").c_str(), nullptr, &progress);
  ASSERT_NE(last, nullptr);

  EXPECT_EQ(progress.textsAt(20000), std::vector<std::string>{"2 plugin(s) loaded successfully"});
  EXPECT_EQ(progress.textsAt(9998),
            std::vector<std::string>{"Error getting library description \"" + folder.library("noexport") + "\""});
  const auto info = progress.textsAt(39998);
  EXPECT_EQ(info.front(), "loadLibrary(" + folder.path() + "*.*)");
  EXPECT_TRUE(contains(info, "Found plugin \"GoodSphere\""));
  EXPECT_TRUE(contains(info, "Plugin library \"" + folder.library("seven") + "\" loaded"));

  // Without a host no version is compared: API 7 loads too.
  EXPECT_EQ(manager->enumLibraries(nullptr), 3);
  EXPECT_EQ(manager->enumPluginDescs(nullptr), 4);
  ASSERT_NE(manager->getPluginDescByName("SevenCube"), nullptr);
  EXPECT_EQ(manager->getPluginDescById(2024010100)->getName(), std::string("GoodSphere"));
  // Aliases are names too; the empty one between the commas is dropped.
  EXPECT_EQ(manager->getPluginDescByName("GoodOrb"), manager->getPluginDescByName("GoodSphere"));
  EXPECT_EQ(manager->getPluginDescByName("GoodBall"), manager->getPluginDescByName("GoodSphere"));
  EXPECT_EQ(manager->getPluginDescByName(""), nullptr);

  // A mask that matches nothing ends without a summary.
  RecordingProgress quiet;
  EXPECT_EQ(manager->loadLibrary((folder.path() + "none*.so").c_str(), nullptr, &quiet), nullptr);
  EXPECT_TRUE(quiet.textsAt(20000).empty());
  EXPECT_EQ(manager->loadLibrary(folder.path().c_str(), nullptr, &quiet), nullptr);  // no file-name part
}

TEST(PluginManager, LibrariesFailingTheVersionChecksAreRefused) {
  PluginFolder folder({"good", "seven", "old", "refuse"});
  auto manager = newManager();
  RecordingProgress progress;
  Host host(6);
  manager->loadLibrary((folder.path() + "*.so").c_str(), &host, &progress);

  EXPECT_EQ(progress.textsAt(20000), std::vector<std::string>{"1 plugin(s) loaded successfully"});
  const auto warnings = progress.textsAt(19998);
  EXPECT_TRUE(contains(warnings, "Major API version mismatch expected 6 got 7 for library \"" +
                                     folder.library("seven") + "\". Skipping library!\n"));
  EXPECT_TRUE(contains(warnings, "Error getting API version information from library description for library \"" +
                                     folder.library("old") +
                                     "\". Probably the library is built against an old SDK! Skipping library!"));
  EXPECT_EQ(warnings.size(), 2u);  // the refusing library is skipped silently
  EXPECT_EQ(manager->enumLibraries(nullptr), 2);
  EXPECT_EQ(names(*manager), (std::vector<std::string>{"GoodSphere", "GoodCube"}));
  EXPECT_EQ(manager->getPluginDescByName("SevenSphere"), nullptr);
  EXPECT_EQ(eventsOf(*manager, "good.so")->lastHost, &host);
}

TEST(PluginManager, DuplicateIdsAreRefusedAndSurviveTheirUnload) {
  PluginFolder folder({"good", "dup"});
  auto manager = newManager();
  RecordingProgress progress;
  PluginLibDesc* good = manager->loadLibrary(folder.library("good").c_str(), nullptr, &progress);
  PluginLibDesc* dup = manager->loadLibrary(folder.library("dup").c_str(), nullptr, &progress);
  ASSERT_NE(good, nullptr);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(progress.textsAt(19998),
            (std::vector<std::string>{"Duplicate plugin IDs: GoodSphere and DupSphere", "Duplicate plugin IDs: GoodCube and DupCube"}));
  EXPECT_EQ(manager->getPluginDescById(2024010100)->getName(), std::string("GoodSphere"));
  EXPECT_EQ(manager->getPluginDescByName("DupSphere"), nullptr);
  EXPECT_EQ(manager->enumPluginDescs(nullptr), 4);  // refused descriptors are still counted
  TestPluginEvents* dupEvents = eventsOf(*manager, "dup.so");
  EXPECT_EQ(dupEvents->registered, 0);

  // Unloading the refused library leaves the accepted types alone and
  // unregisters nothing it never registered. A reference of our own keeps
  // its counters readable after the manager closed it.
  void* hold = dlopen(folder.library("dup").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(hold, nullptr);
  EXPECT_TRUE(manager->unloadLibrary(dup, nullptr));
  EXPECT_EQ(dupEvents->unregistered, 0);
  dlclose(hold);
  EXPECT_EQ(manager->getPluginDescById(2024010100)->getName(), std::string("GoodSphere"));
  EXPECT_NE(manager->getPluginDescByName("GoodOrb"), nullptr);

  TestPluginEvents* goodEvents = eventsOf(*manager, "good.so");
  EXPECT_EQ(goodEvents->registered, 2);
  EXPECT_EQ(manager->enumLibraries(nullptr), 2);
  EXPECT_FALSE(manager->unloadLibrary(dup, nullptr));
}

TEST(PluginManager, InstancesGetIdsAndAreDeletedThroughTheirType) {
  PluginFolder folder({"good"});
  auto manager = newManager();
  manager->loadLibrary(folder.library("good").c_str(), nullptr, nullptr);
  TestPluginEvents* events = eventsOf(*manager, "good.so");

  manager->setLastPluginId(5);
  uint64_t six = 6;
  Plugin* a = manager->newPluginByName("GoodBall", nullptr, &six);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->instanceId(), 6u);
  uint64_t next = 0;
  Plugin* b = manager->newPlugin(2024010101, nullptr, &next);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(next, 7u);
  EXPECT_EQ(b->instanceId(), 7u);
  uint64_t taken = 6;
  EXPECT_EQ(manager->newPlugin(2024010101, nullptr, &taken), nullptr);
  uint64_t unknownType = 0;
  EXPECT_EQ(manager->newPlugin(42, nullptr, &unknownType), nullptr);
  EXPECT_EQ(unknownType, 8u);  // the id stays used up
  int argument = 0;
  uint64_t refused = 0;
  EXPECT_EQ(manager->newPlugin(2024010101, &argument, &refused), nullptr);

  EXPECT_EQ(manager->getPlugin(6), a);
  EXPECT_STREQ(KUtils::getPluginTypeName(b), "GoodCube");
  char path[512];
  EXPECT_TRUE(manager->getLibraryPath(b, path, sizeof(path)));
  EXPECT_EQ(path, folder.library("good"));
  EXPECT_TRUE(manager->getLibraryPath(b, path, 5));
  EXPECT_STREQ(path, folder.library("good").substr(0, 4).c_str());

  manager->setPluginId(b, 20);
  EXPECT_EQ(manager->getPlugin(7), nullptr);
  EXPECT_EQ(manager->getPlugin(20), b);
  EXPECT_EQ(manager->enumPlugins(nullptr), 2);
  EXPECT_EQ(events->instances, 2);
  EXPECT_EQ(manager->deletePlugin(a), 1);
  EXPECT_EQ(events->instances, 1);
  manager->deleteAllPlugins();
  EXPECT_EQ(events->instances, 0);
  uint64_t first = 0;
  Plugin* c = manager->newPlugin(2024010100, nullptr, &first);
  EXPECT_EQ(first, 1u);  // deleting all resets the last id
  manager->deletePlugin(c);
}

TEST(PluginManager, StateHoldsTheLastId) {
  auto manager = newManager();
  manager->setLastPluginId(0x0102030405060708);
  PMemStream stream(1000);
  ASSERT_FALSE(stream.Open());
  EXPECT_TRUE(manager->saveState(&stream));
  ASSERT_EQ(stream.GetSize(), 12);
  unsigned char bytes[12] = {};
  int32_t read = 0;
  stream.Seek(0);
  stream.Read(bytes, 12, read);
  const unsigned char expected[12] = {0x00, 0x01, 0x00, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 12), std::vector<unsigned char>(expected, expected + 12));

  auto restored = newManager();
  stream.Seek(0);
  EXPECT_TRUE(restored->loadState(&stream));
  uint64_t id = 0;
  EXPECT_EQ(restored->newPlugin(1, nullptr, &id), nullptr);
  EXPECT_EQ(id, 0x0102030405060709u);

  PMemStream bad(1000);
  bad.Open();
  int32_t written = 0;
  const int32_t marker = 255;
  const uint64_t last = 99;
  bad.Write(&marker, 4, written);
  bad.Write(&last, 8, written);
  bad.Seek(0);
  EXPECT_FALSE(restored->loadState(&bad));
  id = 0;
  restored->newPlugin(1, nullptr, &id);
  EXPECT_EQ(id, 0x010203040506070Au);
}

namespace {

// A descriptor registered by the host itself.
class SystemDesc : public PluginDesc {
 public:
  SystemDesc(uint64_t id, const char* name) : id_(id), name_(name) {}
  uint64_t getPluginID() const override { return id_; }
  Plugin* newPlugin(void*) override { return nullptr; }
  int32_t deletePlugin(Plugin*) override { return 0; }
  bool supportsInterface(uint64_t) const override { return false; }
  const char* getName() const override { return name_; }
  void registerPlugin(PluginHost*) override { ++registered; }
  void unregisterPlugin(PluginHost*) override { ++unregistered; }
  const char* getMetaInfo() const override { return nullptr; }
  const char* getAliases() const override { return nullptr; }
  int registered = 0, unregistered = 0;

 private:
  uint64_t id_;
  const char* name_;
};

}  // namespace

TEST(PluginManager, SystemLibraryHoldsHostRegisteredTypes) {
  SystemDesc a(1, "A"), b(2, "B"), c(3, "C");
  {
    auto manager = newManager();
    for (SystemDesc* d : {&a, &b, &c}) manager->registerPluginDesc(d, nullptr);
    manager->registerPluginDesc(&b, nullptr);  // registered again: moved to the end
    EXPECT_EQ(b.registered, 2);
    EXPECT_EQ(b.unregistered, 1);
    EXPECT_EQ(names(*manager), (std::vector<std::string>{"A", "C", "B"}));

    struct StopAtSecond : EnumPluginDescCallback {
      int32_t visit(PluginDesc*) override { return ++visits < 2; }
      int visits = 0;
    } stop;
    PluginLibDesc* system = nullptr;
    struct First : EnumPluginLibsCallback {
      int32_t visit(PluginLibDesc* lib) override {
        found = lib;
        return 1;
      }
      PluginLibDesc* found = nullptr;
    } libs;
    EXPECT_EQ(manager->enumLibraries(&libs), 1);
    system = libs.found;
    EXPECT_STREQ(system->getName(), "SystemLib");
    EXPECT_STREQ(system->getDescription(), "System plugins");
    EXPECT_EQ(system->enumerate(nullptr), 3);
    EXPECT_EQ(system->enumerate(&stop), 1);
    EXPECT_EQ(stop.visits, 2);
    EXPECT_FALSE(manager->unloadLibrary(system, nullptr));

    manager->unregisterPluginDesc(&a, nullptr);
    EXPECT_EQ(manager->getPluginDescByName("A"), nullptr);
    EXPECT_EQ(names(*manager), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(a.unregistered, 1);
  }
  EXPECT_EQ(b.unregistered, 2);  // the manager's destruction unregisters the rest
  EXPECT_EQ(c.unregistered, 1);
}

TEST(PluginManager, LibraryProcMatchesTheFileNameExactly) {
  PluginFolder folder({"good"});
  auto manager = newManager();
  manager->loadLibrary(folder.library("good").c_str(), nullptr, nullptr);
  EXPECT_NE(manager->getLibraryProc("good.so", "testPluginEvents"), nullptr);
  EXPECT_EQ(manager->getLibraryProc("Good.so", "testPluginEvents"), nullptr);
  EXPECT_EQ(manager->getLibraryProc("good.so", "missingSymbol"), nullptr);
  EXPECT_EQ(manager->getLibraryProc(nullptr, "testPluginEvents"), nullptr);
}

TEST(PluginManager, LocalManagerHasItsOwnInstances) {
  PluginFolder folder({"good"});
  auto parent = newManager();
  parent->loadLibrary(folder.library("good").c_str(), nullptr, nullptr);
  parent->setLastPluginId(40);
  Manager local(KUtils::newLocalPluginManager(parent.get()));
  EXPECT_EQ(local->getParentManager(), parent.get());
  EXPECT_EQ(parent->getParentManager(), nullptr);
  uint64_t id = 0;
  Plugin* instance = local->newPluginByName("GoodSphere", nullptr, &id);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(parent->getPlugin(1), nullptr);
  EXPECT_FALSE(local->unloadAllLibraries(nullptr));
  EXPECT_EQ(local->enumLibraries(nullptr), 2);
  local->deleteAllPlugins();
}

TEST(PluginManager, FolderListsLoadEachFolderOnce) {
  PluginFolder folder({"good"});
  auto manager = newManager();
  RecordingProgress progress;
  const std::string folders = folder.path() + ";;" + folder.path();
  EXPECT_TRUE(KUtils::loadPluginFolders(manager.get(), folders.c_str(), "/*.dll", nullptr, &progress));
  EXPECT_EQ(progress.textsAt(20000),
            (std::vector<std::string>{"Loading plugins from \"" + folder.path() + "*.dll\"",
                                      "1 plugin(s) loaded successfully", "Finished loading plugins."}));
  EXPECT_EQ(manager->enumLibraries(nullptr), 2);
}

TEST(PluginManager, UnloadedLibraryLeavesTheProcess) {
  PluginFolder folder({"good", "seven"});
  auto manager = newManager();
  PluginLibDesc* good = manager->loadLibrary(folder.library("good").c_str(), nullptr, nullptr);
  manager->loadLibrary(folder.library("seven").c_str(), nullptr, nullptr);
  TestPluginEvents* events = eventsOf(*manager, "good.so");
  EXPECT_EQ(events->registered, 2);
  // The suite's default (no KELO_UNLOAD_DSO) frees the module.
  EXPECT_TRUE(manager->unloadLibrary(good, nullptr));
  EXPECT_EQ(manager->getPluginDescByName("GoodSphere"), nullptr);
  EXPECT_NE(manager->getPluginDescByName("SevenSphere"), nullptr);
  EXPECT_EQ(dlopen(folder.library("good").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_TRUE(manager->unloadAllLibraries(nullptr));
  EXPECT_EQ(manager->enumLibraries(nullptr), 1);
}

// Loads and unloads a library with KELO_UNLOAD_DSO read as 0, changes the
// variable; 0 when the module stayed loaded throughout. The folder lives in
// here, so that it is removed before the child process exits.
int unloadKeepingModules() {
  PluginFolder folder({"good"});
  const std::string library = folder.library("good");
  auto manager = newManager();
  PluginLibDesc* good = manager->loadLibrary(library.c_str(), nullptr, nullptr);
  const bool unloaded = manager->unloadLibrary(good, nullptr);
  setenv("KELO_UNLOAD_DSO", "1", 1);  // read once: the change is not seen
  manager->loadLibrary(library.c_str(), nullptr, nullptr);
  manager->unloadAllLibraries(nullptr);
  void* still = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  return unloaded && still ? 0 : 1;
}

TEST(PluginManager, KeloUnloadDsoZeroKeepsModules) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("KELO_UNLOAD_DSO", "0", 1);
  EXPECT_EXIT(std::exit(unloadKeepingModules()), testing::ExitedWithCode(0), "");
  unsetenv("KELO_UNLOAD_DSO");
}

TEST(PluginManager, FolderLoadsInByteOrderOfNames) {
  // Whatever order the folder lists them in, "a_seven" loads before
  // "seven" and "dup" before "good", so the later copies are the duplicates.
  PluginFolder folder({"seven", "good", "dup"});
  fs::copy_file(folder.library("seven"), folder.library("a_seven"));
  auto manager = newManager();
  RecordingProgress progress;
  manager->loadLibrary((folder.path() + "*.so").c_str(), nullptr, &progress);

  std::vector<std::string> loading;
  for (const std::string& text : progress.textsAt(39998)) {
    if (text.rfind("Loading plugin \"", 0) == 0) loading.push_back(text);
  }
  EXPECT_EQ(loading, (std::vector<std::string>{"Loading plugin \"" + folder.library("a_seven") + "\"",
                                               "Loading plugin \"" + folder.library("dup") + "\"",
                                               "Loading plugin \"" + folder.library("good") + "\"",
                                               "Loading plugin \"" + folder.library("seven") + "\""}));
  EXPECT_EQ(progress.textsAt(19998),
            (std::vector<std::string>{"Duplicate plugin IDs: DupSphere and GoodSphere", "Duplicate plugin IDs: DupCube and GoodCube",
                                      "Duplicate plugin IDs: SevenSphere and SevenSphere",
                                      "Duplicate plugin IDs: SevenCube and SevenCube"}));
  EXPECT_EQ(manager->getPluginDescById(2024010100)->getName(), std::string("DupSphere"));
}

TEST(PluginManager, LibraryThrowingFromItsEnumerationIsUndoneAndLoadingGoesOn) {
  PluginFolder folder({"good", "throws"});
  auto manager = newManager();
  RecordingProgress progress;
  EXPECT_TRUE(KUtils::loadPluginFolders(manager.get(), folder.path().c_str(), "*.so", nullptr, &progress));

  EXPECT_EQ(progress.textsAt(9998),
            std::vector<std::string>{"Error loading plugin library \"" + folder.library("throws") + "\""});
  EXPECT_TRUE(contains(progress.textsAt(20000), "1 plugin(s) loaded successfully"));
  EXPECT_TRUE(contains(progress.textsAt(20000), "Finished loading plugins."));
  EXPECT_EQ(manager->enumLibraries(nullptr), 2);  // the system library and "good"
  EXPECT_EQ(names(*manager), (std::vector<std::string>{"GoodSphere", "GoodCube"}));
  EXPECT_EQ(manager->getPluginDescById(2024110100), nullptr);
  EXPECT_EQ(manager->getPluginDescByName("ThrowsBall"), nullptr);

  // The refused library stays in the process with nothing of it left
  // registered (the duplicate-id search already enumerates it and throws
  // before its first type is registered).
  void* module = dlopen(folder.library("throws").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  auto events = reinterpret_cast<TestPluginEvents* (*)()>(dlsym(module, "testPluginEvents"));
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events()->registered, events()->unregistered);
  dlclose(module);
}
