// The library as the host meets it: loading, the version check, enumeration,
// registration order, instances, unloading and loading again, a registration
// that fails part way, and the placeholder library beside it.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <kelo/fault_injection.h>
#include <kutils/params/def_params.h>

#include <vector>

#include "mtlx_test_library.h"
#include "test_paths.h"

namespace {

using namespace KUtils;
using mtlx_test::LibraryFolder;
using mtlx_test::LoadedLibrary;
using plugin_test::contains;

// Registrations, enumeration and unregistrations are all held against this one count, so adding or
// removing a node type means changing it here.
constexpr size_t kTypes = 640;

TEST(MtlxLibrary, LoadsWithItsVersionInterfaceAndEveryType) {
  LoadedLibrary loaded;
  ASSERT_NE(loaded.library, nullptr);
  EXPECT_STREQ(loaded.library->getName(), "MaterialX");
  EXPECT_STREQ(loaded.library->getDescription(), "Kelo MaterialX implementation");
  EXPECT_EQ(loaded.host.registered().size(), kTypes);
  EXPECT_EQ(loaded.manager->enumPluginDescs(nullptr), static_cast<int>(kTypes));
  // Loading problems are reported under code 19998, where the tests below look for their messages.
  // Empty means the load had nothing to complain about.
  EXPECT_TRUE(loaded.progress.textsAt(19998).empty());

  auto* version = static_cast<PluginLibVersionInfoInterface*>(
      loaded.library->getInterface(kPluginLibVersionInfoInterfaceId));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->getInterfaceID(), 2022030201u);
  EXPECT_STREQ(version->getInterfaceName(), "EXT_PLUGIN_LIB_VERSION_INFO_INTERFACE");
  EXPECT_EQ(version->getApiMajorVersion(), 6);
  // An id one above the version interface's must give null, so the lookup has to match exactly.
  // The id after it is also unknown to the library object, although every type supports it in the
  // loop below.
  EXPECT_EQ(loaded.library->getInterface(2022030202), nullptr);
  EXPECT_EQ(loaded.library->getInterface(2004287487), nullptr);

  for (PluginDesc* desc : loaded.host.registered()) {
    EXPECT_EQ(desc->getAliases(), nullptr) << desc->getName();
    EXPECT_TRUE(desc->supportsInterface(2004287487)) << desc->getName();
  }
}

// A null callback only counts the types. With a callback, the return value steers the walk: 0
// stops it and 1 goes on.
TEST(MtlxLibrary, EnumeratesFromTheTypeRegisteredLast) {
  LoadedLibrary loaded;
  ASSERT_NE(loaded.library, nullptr);
  EXPECT_EQ(loaded.library->enumerate(nullptr), static_cast<int32_t>(kTypes));

  std::vector<std::string> seen;
  auto stopAtOnce = [&](PluginDesc* desc) {
    seen.push_back(desc->getName());
    return 0;
  };
  // The type at which the walk stops is still counted, hence 1 and not 0.
  EXPECT_EQ(plugin_test::enumerate(loaded.library, stopAtOnce), 1);
  ASSERT_EQ(seen.size(), 1u);

  seen.clear();
  auto all = [&](PluginDesc* desc) {
    seen.push_back(desc->getName());
    return 1;
  };
  EXPECT_EQ(plugin_test::enumerate(loaded.library, all), static_cast<int32_t>(kTypes));
  ASSERT_EQ(seen.size(), kTypes);
  // The primvar readers register first, so the walk ends with them.
  EXPECT_EQ(seen.back(), "ND_UsdPrimvarReader_boolean");
  // The host registered them in the order the walk handed them over.
  for (size_t i = 0; i < kTypes; ++i) EXPECT_EQ(seen[i], loaded.host.registered()[i]->getName()) << i;
}

// A host that checks, as each type arrives, that its parameters have not been
// published yet, and records which types came.
class OrderCheckingHost final : public PluginHost {
 public:
  // The interface is added here and removed in the destructor body, which runs while registry_
  // still exists. Leaving the removal to the base class would be too late, since members are
  // destroyed before it.
  OrderCheckingHost() { addInterface(&registry_, 0); }
  ~OrderCheckingHost() override { removeInterface(&registry_); }
  // Has to equal the library's own major version, or the manager skips the library and no type
  // arrives.
  int32_t getApiMajorVersion() const override { return 6; }

  std::vector<PluginDesc*> early;  // types whose parameters came first
  std::vector<PluginDesc*> types;
  KeloPluginHostInterface* hostInterface() { return &registry_; }

 private:
  struct Registry final : KeloPluginHostInterface {
    explicit Registry(OrderCheckingHost& host) : host_(host) {}
    PluginBase* getOwner() const override { return nullptr; }
    int registerPluginDesc(PluginDesc* desc) override {
      const KeloParameterListDesc* params = static_cast<KeloPluginDesc*>(desc)->getParamListDesc();
      // A published parameter list names the host it was registered with, so finding this
      // interface there already means the parameters came first. A type without any list is
      // counted as early too.
      if (!params || params->getRegisteredHost() == this) host_.early.push_back(desc);
      host_.types.push_back(desc);
      return 1;
    }
    // Leaves types as it is, so its pointers must not be used once the library is unloaded.
    int unregisterPluginDesc(PluginDesc*) override { return 1; }
    OrderCheckingHost& host_;
  };
  // Registry only stores the reference it is given, so passing the host while it is still being
  // constructed does no harm.
  Registry registry_{*this};
};

// Looks at the order from both sides: during registration no list may name the host yet, and after
// the load every list must. The host is declared before the manager and so outlives it.
TEST(MtlxLibrary, EachTypeRegistersBeforeItsParameters) {
  OrderCheckingHost host;
  plugin_test::Manager manager(newDefaultPluginManager());
  ASSERT_NE(manager->loadLibrary(MTLX_LIBRARY, &host, nullptr), nullptr);
  EXPECT_TRUE(host.early.empty());
  // Without this count an empty list of types would pass both the check above and the loop below.
  ASSERT_EQ(host.types.size(), kTypes);
  for (PluginDesc* desc : host.types) {
    EXPECT_EQ(static_cast<KeloPluginDesc*>(desc)->getParamListDesc()->getRegisteredHost(), host.hostInterface())
        << desc->getName();
  }
  manager->unloadAllLibraries(&host);
}

// Calls with a null host, or with one that lacks the registration interface, must change nothing:
// the counters stay at 640 and 0, and the list still names the first host.
TEST(MtlxLibrary, RegistrationNeedsAHostInterface) {
  LoadedLibrary loaded;
  ASSERT_NE(loaded.library, nullptr);
  KeloPluginDesc* desc = loaded.desc("ND_add_color3");
  ASSERT_NE(desc, nullptr);
  // Adds no interface, so asking it for the registration interface finds none. Its version still
  // matches, which lets the load further down get past the version check.
  struct BareHost final : PluginHost {
    int32_t getApiMajorVersion() const override { return 6; }
  } bare;
  KeloPluginHostInterface* own = static_cast<KeloPluginHostInterface*>(loaded.host.getInterface(kPluginHostInterfaceId));
  desc->registerPlugin(nullptr);
  desc->registerPlugin(&bare);
  desc->unregisterPlugin(nullptr);
  desc->unregisterPlugin(&bare);
  EXPECT_EQ(loaded.host.registrations(), static_cast<int>(kTypes));
  EXPECT_EQ(loaded.host.unregistrations(), 0);
  EXPECT_EQ(desc->getParamListDesc()->getRegisteredHost(), own);
  // Deleting null is accepted and reported with 1, like a success.
  EXPECT_EQ(desc->deletePlugin(nullptr), 1);

  // A whole load with a host that has no registration interface registers
  // nothing and still offers the types.
  plugin_test::Manager manager(newDefaultPluginManager());
  LibraryFolder folder;
  // The first manager still has MTLX_LIBRARY loaded, and its type descriptions already name a
  // host. Expecting null below only works with descriptions of the second load's own, hence the
  // separate path.
  const std::string copy = folder.add(MTLX_LIBRARY);
  ASSERT_NE(manager->loadLibrary(copy.c_str(), &bare, nullptr), nullptr);
  KeloPluginDesc* other = static_cast<KeloPluginDesc*>(manager->getPluginDescByName("ND_add_color3"));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->getParamListDesc()->getRegisteredHost(), nullptr);
  EXPECT_TRUE(manager->unloadAllLibraries(&bare));
}

// The load is refused before any type reaches the host. The message quotes the path, so the
// expected text is built from the one that was passed in.
TEST(MtlxLibrary, HostOfAnotherApiVersionRefusesIt) {
  LibraryFolder folder;
  const std::string copy = folder.add(MTLX_LIBRARY);
  LoadedLibrary loaded(copy, 7);
  EXPECT_EQ(loaded.library, nullptr);
  EXPECT_TRUE(loaded.host.registered().empty());
  EXPECT_TRUE(contains(loaded.progress.textsAt(19998),
                       "Major API version mismatch expected 7 got 6 for library \"" + copy + "\". Skipping library!"));
}

TEST(MtlxLibrary, InstancesKeepTheirParameters) {
  LoadedLibrary loaded;
  ASSERT_NE(loaded.library, nullptr);
  Plugin* node = loaded.manager->newPluginByName("ND_add_color3", nullptr, nullptr);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->getPluginDesc(), loaded.desc("ND_add_color3"));
  KeloPluginInterface* iface = getKeloPluginInterface(node);
  ASSERT_NE(iface, nullptr);
  ASSERT_NE(iface->getParameterList(), nullptr);
  EXPECT_EQ(iface->getParameterList()->getNumParams(), 2);
  DefColorParam in1("in1", Color{0.25f, 0.5f, 1.0f}, 1);
  EXPECT_EQ(iface->setParameter(&in1), 1);
  // The same address comes back, so the node refers to the caller's parameter and holds no copy.
  // Whoever sets a parameter has to keep it alive as long as the node uses it.
  EXPECT_EQ(iface->getParameter("in1"), &in1);
  // Nothing was set for in2, and the lookup says so with null instead of making up a default.
  EXPECT_EQ(iface->getParameter("in2"), nullptr);

  // A type without parameters still gets a list.
  Plugin* frame = loaded.manager->newPluginByName("ND_frame_float", nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(getKeloPluginInterface(frame)->getParameterList()->getNumParams(), 0);
  // in1 is a local declared after loaded and is destroyed before it, so the nodes have to go here
  // while in1 is still alive.
  loaded.manager->deleteAllPlugins();
}

// The second round shows that the first left nothing behind that would disturb a fresh load.
TEST(MtlxLibrary, UnloadsAndLoadsAgain) {
  for (int round = 0; round < 2; ++round) {
    LoadedLibrary loaded;
    ASSERT_NE(loaded.library, nullptr) << round;
    EXPECT_EQ(loaded.library->enumerate(nullptr), static_cast<int32_t>(kTypes)) << round;
    ASSERT_NE(loaded.manager->newPluginByName("ND_image_color3", nullptr, nullptr), nullptr);
    // Instances run code from the library, so they are deleted before it is unloaded.
    loaded.manager->deleteAllPlugins();
    EXPECT_TRUE(loaded.manager->unloadAllLibraries(&loaded.host));
    EXPECT_TRUE(loaded.host.registered().empty());
    EXPECT_EQ(loaded.host.unregistrations(), static_cast<int>(kTypes));
    // Nothing pins the library in the process once the manager closed it.
    void* module = dlopen(MTLX_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(module, nullptr);
    // RTLD_NOLOAD loads nothing, but when it finds the module it adds a reference. Giving that
    // back keeps a failure in the first round from pinning the library for the second.
    if (module) dlclose(module);
  }
}

// A declaration failing anywhere (the first, one in the middle, the last)
// skips the library; what was built is freed (the leak checker watches).
TEST(MtlxLibrary, FailingDeclarationSkipsTheLibraryCleanly) {
  // The number is how many declarations succeed before one fails, so 0 hits the first. 2132 hits
  // the last and has to follow when declarations are added or removed; if it is too high, nothing
  // fails and the library loads.
  for (int64_t after : {0, 1000, 2132}) {
    LibraryFolder folder;
    const std::string copy = folder.add(MTLX_LIBRARY);
    kelo::failDeclarationAfter(after);
    LoadedLibrary loaded(copy);
    // Disarmed straight after the load, so that later loads in this process are not hit by it.
    kelo::failDeclarationAfter(-1);
    EXPECT_EQ(loaded.library, nullptr) << after;
    EXPECT_TRUE(loaded.host.registered().empty()) << after;
    EXPECT_EQ(loaded.manager->getPluginDescByName("ND_UsdPrimvarReader_boolean"), nullptr) << after;
    // A library whose declarations failed offers no version information, so the manager reports
    // that and not the declaration itself.
    EXPECT_TRUE(contains(loaded.progress.textsAt(19998),
                         "Error getting API version information from library description for library \"" + copy))
        << after;
  }
  // With no failure pending the library loads whole.
  LibraryFolder folder;
  LoadedLibrary normal(folder.add(MTLX_LIBRARY));
  ASSERT_NE(normal.library, nullptr);
  EXPECT_EQ(normal.host.registered().size(), kTypes);
}

// The placeholder library declares a signature type of the same id; loading
// the folder by name order keeps this library's.
TEST(MtlxLibrary, KeepsTheSignatureTypeBesideThePlaceholders) {
  LibraryFolder folder;
  const std::string stub = folder.add(STUB_PLUGINS_LIBRARY);
  folder.add(MTLX_LIBRARY);
  KeloRecordingHost host;
  plugin_test::Manager manager(newDefaultPluginManager());
  RecordingProgress progress;
  EXPECT_TRUE(loadPluginFolders(manager.get(), folder.path().c_str(), "*.*", &host, &progress));
  PluginDesc* signature = manager->getPluginDescById(2678038040u);
  ASSERT_NE(signature, nullptr);
  // Both libraries use this same name, as the duplicate message below shows, so the name alone
  // does not settle which type was kept. The meta info and the interface are checked for that
  // reason.
  EXPECT_STREQ(signature->getName(), "TexMtlxSignature");
  EXPECT_STREQ(signature->getMetaInfo(), "");
  EXPECT_TRUE(signature->supportsInterface(2004353026));
  EXPECT_EQ(manager->getPluginDescByName("TexMtlxSignature"), signature);
  EXPECT_TRUE(contains(progress.textsAt(19998), "Duplicate plugin IDs: TexMtlxSignature and TexMtlxSignature"));
  // Both libraries' other types are there.
  EXPECT_NE(manager->getPluginDescByName("ND_add_color3"), nullptr);
  // FilterArea comes from the placeholder library, which shows that a clash over one id costs only
  // that type and not the rest of its library.
  EXPECT_NE(manager->getPluginDescByName("FilterArea"), nullptr);
  manager->unloadAllLibraries(&host);
}

}  // namespace
