/*
 * Defines the provider's process-wide settings, marker and locks, and hands out a shared Hydra
 * resource registry.
 */
#include "usdprovider/provider_statics.h"

KUtils::EnvSetting KeloUsdKlsceneDumpPath{"KELO_USD_KLSCENE_DUMP_PATH", nullptr};
KUtils::EnvSetting KeloUsdStageDumpPath{"KELO_USD_STAGE_DUMP_PATH", ""};

constinit KUtils::KeloSceneUsdHydraSkipNode KeloUsdHydraSkipMarker;

PreviewCacheLockSet PreviewCacheLocks;

std::mutex HdKeloResourceRegistryMutex;
std::atomic<int> HdKeloDelegateCount{0};
PXR_NS::HdResourceRegistrySharedPtr HdKeloSharedResourceRegistry;

PXR_NS::HdResourceRegistrySharedPtr acquireHdKeloResourceRegistry() {
    const std::lock_guard hold(HdKeloResourceRegistryMutex);
    // Only the count's step from 0 to 1 makes a registry; the mutex keeps other callers waiting
    // until it exists.
    if (HdKeloDelegateCount.fetch_add(1) == 0)
        HdKeloSharedResourceRegistry = std::make_shared<PXR_NS::HdResourceRegistry>();
    return HdKeloSharedResourceRegistry;
}
