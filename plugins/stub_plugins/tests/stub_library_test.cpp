// The library as the host meets it: loading, the version check, enumeration,
// instances and their parameter lists, unloading, and a registration that
// fails part way.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <kelo/fault_injection.h>
#include <kutils/params/def_params.h>

#include <filesystem>

#include "loaded_library.h"
#include "test_paths.h"

namespace {

using namespace KUtils;
using stub_test::LoadedLibrary;
using plugin_test::contains;

TEST(StubLibrary, LoadsWithEveryTypeRegistered) {
  LoadedLibrary loaded;
  ASSERT_NE(loaded.library, nullptr);
  EXPECT_STREQ(loaded.library->getName(), "Dummy Library");
  ASSERT_NE(loaded.library->getDescription(), nullptr);
  EXPECT_STREQ(loaded.library->getDescription(), "");
  EXPECT_EQ(loaded.host.registered().size(), 523u);
  EXPECT_EQ(loaded.manager->enumPluginDescs(nullptr), 523);
  EXPECT_TRUE(loaded.progress.textsAt(19998).empty());

  auto* version = static_cast<PluginLibVersionInfoInterface*>(
      loaded.library->getInterface(kPluginLibVersionInfoInterfaceId));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->getInterfaceID(), 2022030201u);
  EXPECT_STREQ(version->getInterfaceName(), "EXT_PLUGIN_LIB_VERSION_INFO_INTERFACE");
  EXPECT_EQ(version->getApiMajorVersion(), 6);
  EXPECT_EQ(version->getOwner(), nullptr);
  EXPECT_EQ(loaded.library->getInterface(kPluginLibAcceptInterfaceId), nullptr);
  EXPECT_EQ(loaded.library->getInterface(2004287487), nullptr);

  // Every descriptor registered its declarations with the host's interface.
  PluginInterface* hostInterface = loaded.host.getInterface(kPluginHostInterfaceId);
  for (PluginDesc* desc : loaded.host.registered()) {
    const KeloParameterListDesc* params = static_cast<KeloPluginDesc*>(desc)->getParamListDesc();
    ASSERT_NE(params, nullptr) << desc->getName();
    EXPECT_EQ(params->getRegisteredHost(), hostInterface) << desc->getName();
    EXPECT_STREQ(desc->getMetaInfo(), "Dummy");
    EXPECT_EQ(desc->getAliases(), nullptr);
  }
}

TEST(StubLibrary, EnumeratesFromTheTypeRegisteredLast) {
  LoadedLibrary loaded;
  ASSERT_NE(loaded.library, nullptr);
  EXPECT_EQ(loaded.library->enumerate(nullptr), 523);

  std::vector<std::string> seen;
  auto stopAtOnce = [&](PluginDesc* desc) {
    seen.push_back(desc->getName());
    return 0;
  };
  EXPECT_EQ(stub_test::enumerate(loaded.library, stopAtOnce), 1);
  EXPECT_EQ(seen, std::vector<std::string>{"FilterArea"});

  seen.clear();
  auto stopAtThird = [&](PluginDesc* desc) {
    seen.push_back(desc->getName());
    return seen.size() < 3 ? 1 : 0;
  };
  EXPECT_EQ(stub_test::enumerate(loaded.library, stopAtThird), 3);

  seen.clear();
  auto all = [&](PluginDesc* desc) {
    seen.push_back(desc->getName());
    return 1;
  };
  EXPECT_EQ(stub_test::enumerate(loaded.library, all), 523);
  ASSERT_EQ(seen.size(), 523u);
  EXPECT_EQ(seen.front(), "FilterArea");
  EXPECT_EQ(seen.back(), "PluginParameterStore");
}

TEST(StubLibrary, HostOfAnotherApiVersionRefusesIt) {
  plugin_test::LibraryFolder folder;
  const std::string copy = folder.add(STUB_PLUGINS_LIBRARY);
  LoadedLibrary loaded(7, copy);
  EXPECT_EQ(loaded.library, nullptr);
  EXPECT_TRUE(loaded.host.registered().empty());
  EXPECT_EQ(loaded.manager->getPluginDescByName("FilterArea"), nullptr);
  EXPECT_TRUE(contains(loaded.progress.textsAt(19998), "Major API version mismatch expected 7 got 6 for library \"" +
                                                           copy + "\". Skipping library!"));
}

TEST(StubLibrary, InstancesKeepTheirParameters) {
  LoadedLibrary loaded;
  ASSERT_NE(loaded.library, nullptr);
  uint64_t id = 0;
  Plugin* filter = loaded.manager->newPluginByName("FilterGaussian", nullptr, &id);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(getPluginTypeName(filter), "FilterGaussian");
  KeloPluginInterface* iface = getKeloPluginInterface(filter);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->getOwner(), filter);
  EXPECT_EQ(iface->getKeloPluginDesc(), loaded.desc("FilterGaussian"));

  // A declared parameter and an undeclared one are both kept; an unset one
  // is not in the list and reads as its declared default.
  DefFloatParam size("size", 2.5f, 1);
  DefIntParam extra("not_declared", 7, 1);
  EXPECT_EQ(iface->setParameter(&size), 1);
  EXPECT_EQ(iface->setParameter(&extra), 1);
  EXPECT_EQ(iface->getParameter("size"), &size);
  EXPECT_EQ(iface->getParameter("not_declared"), &extra);
  EXPECT_EQ(iface->getParameter("no_such_parameter"), nullptr);
  filter->setPluginName("gaussian@1");
  EXPECT_STREQ(filter->getPluginName(), "gaussian@1");
  filter->setPluginName(nullptr);
  EXPECT_EQ(filter->getPluginName(), nullptr);

  EXPECT_EQ(filter->instanceId(), id);
  Plugin* unnumbered = loaded.desc("FilterGaussian")->newPlugin(nullptr);
  EXPECT_EQ(unnumbered->instanceId(), Plugin::kNoInstanceId);
  EXPECT_EQ(static_cast<int64_t>(unnumbered->instanceId()), -1);
  loaded.desc("FilterGaussian")->deletePlugin(unnumbered);

  // A type without parameters still gets a list, which keeps what it is given.
  Plugin* point = loaded.manager->newPluginByName("FilterPoint", nullptr, nullptr);
  ASSERT_NE(point, nullptr);
  KeloPluginInterface* pointIface = getKeloPluginInterface(point);
  ASSERT_NE(pointIface->getParameterList(), nullptr);
  EXPECT_EQ(pointIface->getParameterList()->getNumParams(), 0);
  EXPECT_EQ(pointIface->setParameter(&extra), 1);
  EXPECT_EQ(pointIface->getParameter("not_declared"), &extra);

  // Deleting an instance leaves the descriptor able to make the next one.
  EXPECT_EQ(loaded.manager->deletePlugin(filter), 1);
  Plugin* again = loaded.manager->newPluginByName("FilterGaussian", nullptr, nullptr);
  ASSERT_NE(again, nullptr);
  KeloPluginInterface* againIface = getKeloPluginInterface(again);
  ASSERT_NE(againIface->getParameterList(), nullptr);
  EXPECT_EQ(againIface->getParameter("size"), nullptr);
  loaded.manager->deleteAllPlugins();
}

TEST(StubLibrary, LoadsFromTheBuildPluginsFolder) {
  KeloRecordingHost host;
  stub_test::Manager manager(newDefaultPluginManager());
  RecordingProgress progress;
  const std::string folder = std::filesystem::path(STUB_PLUGINS_LIBRARY).parent_path().string() + "/";
  EXPECT_TRUE(loadPluginFolders(manager.get(), folder.c_str(), "*.*", &host, &progress));
  ASSERT_NE(manager->getPluginDescByName("FilterArea"), nullptr);
  EXPECT_EQ(manager->getPluginDescById(2010110201)->getName(), std::string("TexMulti"));
  EXPECT_TRUE(contains(progress.textsAt(39998), "Plugin library \"" + std::string(STUB_PLUGINS_LIBRARY) + "\" loaded"));
  manager->unloadAllLibraries(&host);
}

TEST(StubLibrary, RegistrationNeedsAHostInterface) {
  LoadedLibrary loaded;
  ASSERT_NE(loaded.library, nullptr);
  KeloPluginDesc* desc = loaded.desc("GeomBox");
  struct BareHost final : PluginHost {
    int32_t getApiMajorVersion() const override { return 6; }
  } bare;
  desc->registerPlugin(nullptr);
  desc->registerPlugin(&bare);
  desc->unregisterPlugin(nullptr);
  desc->unregisterPlugin(&bare);
  EXPECT_EQ(loaded.host.registrations(), 523);
  EXPECT_EQ(loaded.host.unregistrations(), 0);
  EXPECT_EQ(desc->deletePlugin(nullptr), 1);

  KeloRecordingHost other;
  desc->registerPlugin(&other);
  EXPECT_EQ(other.registered(), std::vector<PluginDesc*>{desc});
  EXPECT_EQ(desc->getParamListDesc()->getRegisteredHost(), other.getInterface(kPluginHostInterfaceId));
  desc->unregisterPlugin(&other);
  EXPECT_TRUE(other.registered().empty());
}

TEST(StubLibrary, LoadsAndUnloadsTwice) {
  for (int round = 0; round < 2; ++round) {
    LoadedLibrary loaded;
    ASSERT_NE(loaded.library, nullptr) << round;
    for (const char* type : {"Node", "TexChecker", "GeomStaticMesh", "SettingsOutput"}) {
      Plugin* instance = loaded.manager->newPluginByName(type, nullptr, nullptr);
      ASSERT_NE(instance, nullptr) << type;
    }
    loaded.manager->deleteAllPlugins();
    EXPECT_TRUE(loaded.manager->unloadAllLibraries(&loaded.host));
    EXPECT_TRUE(loaded.host.registered().empty());
    EXPECT_EQ(loaded.host.unregistrations(), 523);
    // Nothing pins the library in the process once the manager closed it.
    void* module = dlopen(STUB_PLUGINS_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(module, nullptr);
    if (module) dlclose(module);
  }
}

TEST(StubLibrary, FailingDeclarationSkipsTheLibraryCleanly) {
  plugin_test::LibraryFolder folder;
  const std::string copy = folder.add(STUB_PLUGINS_LIBRARY);
  kelo::failDeclarationAfter(5000);
  LoadedLibrary loaded(6, copy);
  kelo::failDeclarationAfter(-1);
  EXPECT_EQ(loaded.library, nullptr);
  EXPECT_TRUE(loaded.host.registered().empty());
  EXPECT_EQ(loaded.manager->enumLibraries(nullptr), 1);  // the system library alone
  EXPECT_TRUE(contains(loaded.progress.textsAt(19998),
                       "Error getting API version information from library description for library \"" + copy));
  // The process goes on, and the library loads normally from its own path.
  LoadedLibrary normal;
  ASSERT_NE(normal.library, nullptr);
  EXPECT_EQ(normal.host.registered().size(), 523u);
}

}  // namespace
