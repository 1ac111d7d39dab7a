/*
 * Checks the registry that tells which rprim types are supported and which plug-in makes them,
 * first while empty and then through a render delegate. RegisteredTestPlugin writes its entries
 * straight into the shared registry and empties it again, so the tests can run in either order.
 * The test plug-in counts calls in static members that keep their values between tests, so a test
 * compares them with numbers it read beforehand.
 */
#include "hdKelo/geometry/rprim_plugin_registry.h"

#include "hdKelo/geometry/plugin_rprim.h"

#include "delegate_fixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

PXR_NAMESPACE_USING_DIRECTIVE

// At namespace scope, so that its plug-in id is its plain class name.
class RegistryTestRprimPlugin final : public HdKeloRprimPlugin {
public:
    // Makes an rprim of the type it is registered for, but none for the
    // path "/refused".
    HdKeloGeometryInterface* create(const SdfPath& id) override;
    void destroy(HdKeloGeometryInterface* rprim) override {
        ++destroyed;
        delete rprim->getRprim();
    }
    // Static because the test holds no instance of the plug-in that it could ask.
    static inline int created = 0;
    static inline int destroyed = 0;
};

namespace {

const TfToken kRegistryTestType("registryTestBlob");
const TfToken kRegistryUnmappedType("registryTestUnmapped");

}  // namespace

// Defined down here because it needs kRegistryTestType, which is declared after the class. The
// count goes up before the path is looked at, so a refused prim counts as well.
HdKeloGeometryInterface* RegistryTestRprimPlugin::create(const SdfPath& id) {
    ++created;
    return id == SdfPath("/refused") ? nullptr : new HdKeloPluginRPrim(kRegistryTestType, id);
}

namespace {

// Enters the test plug-in's type into the registry for one test, the way a
// module that provides rprim plug-ins does, and takes it out again.
class RegisteredTestPlugin {
public:
    RegisteredTestPlugin() {
        HdKeloRprimPluginRegistry& registry = HdKeloRprimPluginRegistry::get();
        static std::once_flag defined;
        // The type definition lasts for the whole process, while this constructor may run once per
        // test, so the definition is guarded separately from the entries below.
        std::call_once(defined, [] { HfPluginRegistry::Define<RegistryTestRprimPlugin, HdKeloRprimPlugin>(); });
        registry.supportedRprimTypes.insert(kRegistryTestType);
        // Supported but deliberately given no plug-in id, to reach the case where the lookup of
        // the id fails.
        registry.supportedRprimTypes.insert(kRegistryUnmappedType);
        // The type can be found here only after the Define call above has run.
        registry.rprimTypeToPluginId[kRegistryTestType] = TfToken(TfType::Find<RegistryTestRprimPlugin>().GetTypeName());
    }
    ~RegisteredTestPlugin() {
        HdKeloRprimPluginRegistry& registry = HdKeloRprimPluginRegistry::get();
        // Both containers are emptied completely, so entries made by anything else would go too.
        registry.supportedRprimTypes.clear();
        registry.rprimTypeToPluginId.clear();
    }
    // A copy would empty the registry when it goes, while the first object still counts on its
    // entries.
    RegisteredTestPlugin(const RegisteredTestPlugin&) = delete;
    RegisteredTestPlugin& operator=(const RegisteredTestPlugin&) = delete;
};

TEST(RprimPluginRegistry, IsEmptyAndOneInstanceForEveryThread) {
    HdKeloRprimPluginRegistry* seen[2] = {nullptr, nullptr};
    // Each thread writes its own array element, and both are joined before the elements are read,
    // so no lock is needed.
    std::thread first([&] { seen[0] = &HdKeloRprimPluginRegistry::get(); });
    std::thread second([&] { seen[1] = &HdKeloRprimPluginRegistry::get(); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &HdKeloRprimPluginRegistry::get());
    for (const char* type : {"mesh", "KeloGeomStaticMesh", "registryTestBlob", ""}) {
        EXPECT_FALSE(seen[0]->isSupportedRprimType(TfToken(type))) << type;
        EXPECT_TRUE(seen[0]->pluginIdForType(TfToken(type)).IsEmpty()) << type;
    }
}

TEST_F(DelegateTest, ARegisteredPluginMakesAndDestroysItsRprims) {
    const RegisteredTestPlugin registered;
    HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
    delegate.setLogCallback(&progress);
    const int createdBefore = RegistryTestRprimPlugin::created;
    const int destroyedBefore = RegistryTestRprimPlugin::destroyed;

    HdRprim* rprim = delegate.CreateRprim(kRegistryTestType, SdfPath("/blob"));
    ASSERT_NE(dynamic_cast<HdKeloPluginRPrim*>(rprim), nullptr);
    EXPECT_EQ(rprim->GetId(), SdfPath("/blob"));
    EXPECT_EQ(RegistryTestRprimPlugin::created, createdBefore + 1);
    delegate.DestroyRprim(rprim);
    EXPECT_EQ(RegistryTestRprimPlugin::destroyed, destroyedBefore + 1);
    // No warning up to here, so the two counted below come from the failed calls.
    EXPECT_TRUE(progress.textsAt(KUtils::kMessageWarning).empty());

    // A refused prim and a type without a plug-in id are unsupported types.
    EXPECT_EQ(delegate.CreateRprim(kRegistryTestType, SdfPath("/refused")), nullptr);
    EXPECT_EQ(delegate.CreateRprim(kRegistryUnmappedType, SdfPath("/other")), nullptr);
    // "/blob" and "/refused" reached create(), which makes two; "/other" did not, as its type has
    // no plug-in id.
    EXPECT_EQ(RegistryTestRprimPlugin::created, createdBefore + 2);
    const std::vector<std::string> warnings = progress.textsAt(KUtils::kMessageWarning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "Unsupported Rprim type: \"registryTestBlob\" /refused");
    EXPECT_EQ(warnings[1], "Unsupported Rprim type: \"registryTestUnmapped\" /other");
}

}  // namespace
