/*
 * Checks the provider's process-wide objects: the skip marker, shared names, dump paths, cache
 * locks and the resource registry. They live as long as the process, so a test either puts back
 * what it adds or allows for what others have done.
 */
#include "usdprovider/provider_statics.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <thread>
#include <vector>

namespace {

TEST(ProviderStatics, SkipMarkerInterface) {
    const PluginInterface& marker = KeloUsdHydraSkipMarker;
    EXPECT_EQ(marker.getInterfaceID(), 2023141115u);
    EXPECT_EQ(marker.getOwner(), nullptr);
    EXPECT_STREQ(marker.getInterfaceName(), "EXT_KELOSCENE_USD_HYDRA_SKIP_NODE");

    PluginBase plugin;
    // The marker is a shared object without an owner, so one instance can be attached to a plugin
    // and has to be detached again by the same address.
    ASSERT_TRUE(plugin.addInterface(&KeloUsdHydraSkipMarker, 0));
    EXPECT_EQ(plugin.getInterface(KUtils::KeloSceneUsdHydraSkipNode::kInterfaceId), &KeloUsdHydraSkipMarker);
    EXPECT_TRUE(plugin.removeInterface(&KeloUsdHydraSkipMarker));
    EXPECT_EQ(plugin.getInterface(KUtils::KeloSceneUsdHydraSkipNode::kInterfaceId), nullptr);
}

TEST(ProviderStatics, EmptyResultsAndTypeNames) {
    EXPECT_TRUE(EmptyStringList.empty());
    EXPECT_TRUE(EmptyString.empty());
    EXPECT_EQ(KeloUsdPluginTypes::GeomStaticSmoothedMesh, "GeomStaticSmoothedMesh");
    EXPECT_EQ(KeloUsdPluginTypes::TextureLightFilter, "KeloTextureLightFilter");
    EXPECT_EQ(RendererTypePrefix, "Kelo");
    EXPECT_TRUE(KeloUsdLightPathPrefix.starts_with(KeloUsdCameraPathPrefix));
}

// Each dump path is read at its first query only; both tests own their variable.
TEST(ProviderStatics, StageDumpPathIsReadOnceAtFirstQuery) {
    ::unsetenv("KELO_USD_STAGE_DUMP_PATH");
    EXPECT_EQ(KeloUsdStageDumpPath.get().length(), 0);
    ::setenv("KELO_USD_STAGE_DUMP_PATH", "/tmp/late-stage-dump", 1);
    // The variable is set by now, but the first query already fixed the answer as empty.
    EXPECT_EQ(KeloUsdStageDumpPath.get().length(), 0);
    ::unsetenv("KELO_USD_STAGE_DUMP_PATH");
}

TEST(ProviderStatics, EmptyKlsceneDumpPathReadsAsUnset) {
    ::setenv("KELO_USD_KLSCENE_DUMP_PATH", "", 1);
    // A null pointer, not merely a zero length, shows that a variable set to an empty text counts
    // as unset.
    EXPECT_EQ(KeloUsdKlsceneDumpPath.get().ptr(), nullptr);
    ::unsetenv("KELO_USD_KLSCENE_DUMP_PATH");
}

TEST(ProviderStatics, PreviewCacheLocksAreReentrant) {
    for (KUtils::CriticalSection& section : PreviewCacheLocks.sections) {
        const KUtils::CriticalSectionGuard outer(section);
        // The same thread enters the section a second time; a lock that is not recursive would
        // hang here.
        const KUtils::CriticalSectionGuard inner(section);
    }
}

TEST(ProviderStaticsConcurrency, FirstDelegateMakesTheSharedRegistry) {
    std::vector<PXR_NS::HdResourceRegistrySharedPtr> registries(6);
    std::vector<std::thread> setUps;
    // Each thread writes to its own element of a vector sized beforehand, so the results need no
    // lock.
    for (auto& registry : registries) setUps.emplace_back([&registry] { registry = acquireHdKeloResourceRegistry(); });
    for (std::thread& setUp : setUps) setUp.join();
    ASSERT_NE(registries[0], nullptr);
    for (const auto& registry : registries) EXPECT_EQ(registry, registries[0]);
    EXPECT_EQ(acquireHdKeloResourceRegistry(), registries[0]);
    // Six threads and the call above make seven; a greater count is accepted because the counter
    // is shared by the process.
    EXPECT_GE(HdKeloDelegateCount.load(), 7);
}

}  // namespace
