/*
 * Exercises two ways of sharing one object: plug-ins that a registry creates on first request and
 * deletes after the last release, and a singleton that several threads ask for at once. Static
 * counters in the test classes record constructions and destructions. The plug-in types must be
 * defined before a registry is used, so both registry tests begin with the same define step.
 */
#include "pxr/base/tf/singleton.h"
#include "pxr/imaging/hf/pluginRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

// Plug-in classes at namespace scope so their ids are their plain names.
class HfTestPluginBase : public HfPluginBase {
public:
    virtual int answer() const = 0;
};
class HfTestPluginSeven final : public HfTestPluginBase {
public:
    HfTestPluginSeven() { ++made; }
    ~HfTestPluginSeven() override { ++destroyed; }
    int answer() const override { return 7; }
    // The counters last for the whole process, so tests compare them with a value read beforehand
    // instead of expecting zero.
    static inline int made = 0;
    static inline int destroyed = 0;
};
// Derived from the plug-in base of the registry but defined with no factory.
class HfTestPluginUnregistered final : public HfTestPluginBase {
public:
    int answer() const override { return 0; }
};
// A plug-in of another base: not this registry's.
class HfOtherPluginBase : public HfPluginBase {};
class HfOtherPlugin final : public HfOtherPluginBase {};

class HfTestRegistry final : public HfPluginRegistry {
public:
    // The base type passed here decides which plug-ins belong to this registry; TfType::Find needs
    // it to be defined already.
    HfTestRegistry() : HfPluginRegistry(TfType::Find<HfTestPluginBase>()) {}
};

class HfSingletonProbe {
public:
    static inline std::atomic<int> constructed{0};

private:
    // The constructor is private, so TfSingleton must be a friend to create the instance.
    friend class TfSingleton<HfSingletonProbe>;
    HfSingletonProbe() { ++constructed; }
};

namespace {

// Types are defined once per process; a second factory would be an error.
void defineHfTestPlugins() {
    // Both registry tests call this, and whichever runs first does the work, so they can run in
    // any order or alone.
    static std::once_flag once;
    std::call_once(once, [] {
    TfType::Define<HfTestPluginBase, TfType::Bases<HfPluginBase>>();
    TfType::Define<HfOtherPluginBase, TfType::Bases<HfPluginBase>>();
    // Defined with TfType alone, so the type is known and has the right base but has no factory to
    // build it.
    TfType::Define<HfTestPluginUnregistered, TfType::Bases<HfTestPluginBase>>();
    HfPluginRegistry::Define<HfTestPluginSeven, HfTestPluginBase>();
    HfPluginRegistry::Define<HfOtherPlugin, HfOtherPluginBase>();
    });
}

TEST(HfPluginRegistry, MakesADefinedPluginOnceAndDeletesItWithItsLastUser) {
    defineHfTestPlugins();
    HfTestRegistry registry;
    const TfToken id("HfTestPluginSeven");
    ASSERT_TRUE(registry.IsRegisteredPlugin(id));
    const int madeBefore = HfTestPluginSeven::made;
    HfPluginBase* first = registry.GetPlugin(id);
    // The second request returns the same object and adds a use, so two releases are needed before
    // it is deleted.
    HfPluginBase* second = registry.GetPlugin(id);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(HfTestPluginSeven::made, madeBefore + 1);
    EXPECT_EQ(dynamic_cast<HfTestPluginBase*>(first)->answer(), 7);

    const int destroyedBefore = HfTestPluginSeven::destroyed;
    registry.ReleasePlugin(first);
    // One user is left, so nothing is destroyed yet.
    EXPECT_EQ(HfTestPluginSeven::destroyed, destroyedBefore);
    registry.ReleasePlugin(second);
    EXPECT_EQ(HfTestPluginSeven::destroyed, destroyedBefore + 1);
}

TEST(HfPluginRegistry, GivesNoPluginForOtherIds) {
    defineHfTestPlugins();
    HfTestRegistry registry;
    // In turn: a plug-in of another base, a type without a factory, the abstract base itself, an
    // unknown name and an empty name.
    for (const char* id : {"HfOtherPlugin", "HfTestPluginUnregistered", "HfTestPluginBase", "NoSuchPlugin", ""}) {
        EXPECT_FALSE(registry.IsRegisteredPlugin(TfToken(id))) << id;
        EXPECT_EQ(registry.GetPlugin(TfToken(id)), nullptr) << id;
    }
}

TEST(TfSingleton, ConcurrentFirstCallsShareOneInstance) {
    ASSERT_FALSE(TfSingleton<HfSingletonProbe>::CurrentlyExists());
    // The vector has its full size before any thread starts, so each thread writes its own slot
    // and no reallocation moves them.
    std::vector<HfSingletonProbe*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &TfSingleton<HfSingletonProbe>::GetInstance(); });
    // Joining first makes the writes to the slots visible to the loop below.
    for (std::thread& thread : threads) thread.join();
    for (HfSingletonProbe* instance : seen) EXPECT_EQ(instance, seen[0]);
    EXPECT_EQ(HfSingletonProbe::constructed.load(), 1);
    // Deleting the instance restores the state that the first assertion requires, so the test can
    // be repeated in one process.
    TfSingleton<HfSingletonProbe>::DeleteInstance();
    EXPECT_FALSE(TfSingleton<HfSingletonProbe>::CurrentlyExists());
}

}  // namespace
