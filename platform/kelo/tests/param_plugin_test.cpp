// A plug-in library whose descriptor holds its description by value, loaded
// through the default plug-in manager like any renderer plug-in library.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <kelo/memory.h>
#include <kelo/parameter_list.h>
#include <kelo/recording_host.h>

#include <kutils/params/def_params.h>

#include <memory>

#include "test_paths.h"

namespace {

using namespace KUtils;

// Loads the sphere plug-in library and drives its type both from the test executable and through
// helpers exported by the library. Set-up must find the descriptor and both helpers before a test
// body runs. The tests then follow parameter objects over the boundary in each direction and count
// what the core's heap hands out and takes back. A parameter object stays owned by the side that
// made it; the instance's list holds a pointer to it, so the object must outlive its use there.
struct ManagerDeleter {
  void operator()(PluginManager* manager) const { deletePluginManager(manager); }
};

class ParamPluginLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = manager_->loadLibrary(KELO_PARAM_PLUGIN, &host_, nullptr);
    ASSERT_NE(library_, nullptr);
    desc_ = manager_->getPluginDescByName("ParamSphere");
    ASSERT_NE(desc_, nullptr);
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so the helpers come from
    // the same copy the manager uses. It also adds a reference, which the dlclose below gives
    // back.
    auto* module = dlopen(KELO_PARAM_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    setOwnLabel_ = reinterpret_cast<void (*)(Plugin*, const char*)>(dlsym(module, "paramPluginSetOwnLabel"));
    readRadius_ = reinterpret_cast<float (*)(Plugin*)>(dlsym(module, "paramPluginReadRadius"));
    dlclose(module);  // the manager keeps its own reference
    ASSERT_NE(setOwnLabel_, nullptr);
    ASSERT_NE(readRadius_, nullptr);
  }

  // Declared before the manager, so it is destroyed after it and the library can still reach its
  // host while the manager goes.
  KeloRecordingHost host_;
  std::unique_ptr<PluginManager, ManagerDeleter> manager_{newDefaultPluginManager()};
  PluginLibDesc* library_ = nullptr;
  PluginDesc* desc_ = nullptr;
  void (*setOwnLabel_)(Plugin*, const char*) = nullptr;
  float (*readRadius_)(Plugin*) = nullptr;
};

TEST_F(ParamPluginLibrary, RegistersItsTypeAndItsDeclarations) {
  EXPECT_EQ(host_.registered(), (std::vector<PluginDesc*>{desc_}));
  auto* kdesc = static_cast<KeloPluginDesc*>(desc_);
  const KeloParameterListDesc* params = kdesc->getParamListDesc();
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->getRegisteredHost(), host_.getInterface(kPluginHostInterfaceId));
  EXPECT_EQ(params->getNumParamDefs(), 5);
  // The alias finds the entry it was set for: "size" gives index 0, the radius.
  EXPECT_EQ(params->findParamDefIndex("size"), 0);
  EXPECT_EQ(params->findParamDefIndex("color"), 1);  // the parameter, not the output
  EXPECT_STREQ(params->findParamDef("radius")->meta, "minValue=(0), softMaxValue=(100)");
  EXPECT_EQ(params->findParamDef("volume")->acceptedInterface, 137523307536ull);
  EXPECT_EQ(params->getParamDef(4)->type, kParamOutputTexture);
}

TEST_F(ParamPluginLibrary, ParametersCrossTheLibraryBoundary) {
  uint64_t id = 0;
  Plugin* sphere = manager_->newPluginByName("ParamSphere", nullptr, &id);
  ASSERT_NE(sphere, nullptr);
  KeloPluginInterface* iface = getKeloPluginInterface(sphere);
  ASSERT_NE(iface, nullptr);

  // Unset: null here, the default in the library.
  EXPECT_EQ(iface->getParameter("radius"), nullptr);
  // The helper finds no set object and falls back to the declared default. It would return -1 if
  // the definition were missing, so 1.0 proves the lookup worked.
  EXPECT_EQ(readRadius_(sphere), 1.0f);

  // Set here, read there.
  DefFloatParam radius("size", 2.5f, 0);
  // The object is named by the alias and still lands in the radius slot. It lives on this stack
  // frame, so the instance is deleted before the test returns.
  EXPECT_EQ(iface->setParameter(&radius), 1);
  EXPECT_EQ(readRadius_(sphere), 2.5f);
  EXPECT_EQ(iface->getParameter("radius"), &radius);

  // Made there, read here.
  setOwnLabel_(sphere, "ball");
  KeloPluginParameter* label = iface->getParameter("label");
  ASSERT_NE(label, nullptr);
  EXPECT_STREQ(label->getString(0, 0), "ball");
  EXPECT_EQ(label->getType(0, 0), kParamString);

  sphere->setPluginName("sphere01");
  EXPECT_STREQ(sphere->getPluginName(), "sphere01");
  EXPECT_EQ(manager_->deletePlugin(sphere), 1);
}

TEST_F(ParamPluginLibrary, DeletingAnInstanceHandsItsListBack) {
  const kelo::MemStats before = kelo::memGetStats();
  Plugin* first = manager_->newPluginByName("ParamSphere", nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  const kelo::MemStats made = kelo::memGetStats();
  // Counters are compared as differences, because loading the library may already have used the
  // heap.
  EXPECT_EQ(made.allocations - before.allocations, 1u);  // the list, from the core's heap
  KeloParameterList* firstList = getKeloPluginInterface(first)->getParameterList();
  ASSERT_NE(firstList, nullptr);
  manager_->deletePlugin(first);
  const kelo::MemStats deleted = kelo::memGetStats();
  EXPECT_EQ(deleted.releases - made.releases, 1u);

  // The descriptor stays usable: a new instance gets a fresh, empty list.
  Plugin* second = manager_->newPluginByName("ParamSphere", nullptr, nullptr);
  KeloParameterList* secondList = getKeloPluginInterface(second)->getParameterList();
  ASSERT_NE(secondList, nullptr);
  EXPECT_EQ(secondList->getParam(0), nullptr);
  // The count is that of declared slots, four inputs and one output, not of values set.
  EXPECT_EQ(secondList->getNumParams(), 5);
  manager_->deletePlugin(second);
}

}  // namespace
