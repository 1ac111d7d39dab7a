// The provider's shared static objects: empty results returned by reference,
// the renderer plug-in type names several units compare against, the two
// dump-path settings, the skip marker, the preview cache locks and the Hydra
// resource registry that every render delegate of the process shares.
// All exist from library load and are read-only afterwards, except where said.
#pragma once

#include <kutils/system/environment.h>
#include <kutils/system/locks.h>
#include <kutils/plugin_api/plugin_base.h>

#include "pxr/imaging/hd/resourceRegistry.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// What lookups of name lists and names return when they find nothing; callers
// iterate or compare the result without testing it.
inline const std::vector<std::string> EmptyStringList;
inline const std::string EmptyString;

// Renderer plug-in type names the Hydra units compare plug-in types with.
namespace KeloUsdPluginTypes {
inline const std::string EnvironmentFog{"EnvironmentFog"};
inline const std::string GeomDisplacedMesh{"GeomDisplacedMesh"};
inline const std::string GeomInstancer{"GeomInstancer"};
inline const std::string GeomStaticSmoothedMesh{"GeomStaticSmoothedMesh"};
inline const std::string SklShaderFoam{"SklShaderFoam"};
inline const std::string SklShaderSim{"SklShaderSim"};
inline const std::string SklShaderSimGeom{"SklShaderSimGeom"};
inline const std::string SklShaderSimMesh{"SklShaderSimMesh"};
inline const std::string RenderChannelExtraTex{"RenderChannelExtraTex"};
inline const std::string VolumeKeloToon{"VolumeKeloToon"};
inline const std::string TexRemap{"TexRemap"};
inline const std::string TextureLightFilter{"KeloTextureLightFilter"};
}  // namespace KeloUsdPluginTypes

// A prim type beginning with this (case-sensitive) that is no geometry type
// and not registered becomes a generic renderer plug-in prim.
inline const std::string RendererTypePrefix{"Kelo"};
// Path prefixes of the prims the imaging delegate makes for the renderer.
inline const std::string KeloUsdCameraPathPrefix{"/_UsdImaging_HdKeloRendererPlugin"};
inline const std::string KeloUsdLightPathPrefix{"/_UsdImaging_HdKeloRendererPlugin_"};
inline const std::string KeloUsdPrototypePrefix{"/__Prototype_"};
inline const std::string KeloUsdOutIntensity{"out_intensity"};
inline const std::string KeloUsdInstancerTransforms{"transforms"};

// The dump paths, read from the environment at their first query and kept.
// An unset or empty variable reads as no text.
extern KUtils::EnvSetting KeloUsdKlsceneDumpPath;  // KELO_USD_KLSCENE_DUMP_PATH
extern KUtils::EnvSetting KeloUsdStageDumpPath;    // KELO_USD_STAGE_DUMP_PATH

namespace KUtils {

// The mark the renderer facade adds to a plug-in's interface list, and
// removes again, to say "Hydra skips this node". It carries no data.
class KeloSceneUsdHydraSkipNode final : public PluginInterface {
public:
    static constexpr uint64_t kInterfaceId = 2023141115;

    constexpr KeloSceneUsdHydraSkipNode() = default;
    uint64_t getInterfaceID() const override { return kInterfaceId; }
    PluginBase* getOwner() const override { return nullptr; }
    const char* getInterfaceName() const override { return "EXT_KELOSCENE_USD_HYDRA_SKIP_NODE"; }
};

}  // namespace KUtils

// The one skip marker of the process; never copied.
extern KUtils::KeloSceneUsdHydraSkipNode KeloUsdHydraSkipMarker;

// Locks of the preview nodes' per-time caches, one per cached value type; the
// sixth is kept for its place and never taken.
struct PreviewCacheLockSet {
    static constexpr int kCount = 6;
    KUtils::CriticalSection sections[kCount]{
        KUtils::CriticalSection{KUtils::kCriticalSectionSpin}, KUtils::CriticalSection{KUtils::kCriticalSectionSpin},
        KUtils::CriticalSection{KUtils::kCriticalSectionSpin}, KUtils::CriticalSection{KUtils::kCriticalSectionSpin},
        KUtils::CriticalSection{KUtils::kCriticalSectionSpin}, KUtils::CriticalSection{KUtils::kCriticalSectionSpin}};
};
extern PreviewCacheLockSet PreviewCacheLocks;

// The Hydra resource registry every render delegate of the process returns.
// The first delegate set-up makes it; the counter never goes down, so it
// lives until unload.
extern std::mutex HdKeloResourceRegistryMutex;
extern std::atomic<int> HdKeloDelegateCount;
extern PXR_NS::HdResourceRegistrySharedPtr HdKeloSharedResourceRegistry;

// A render delegate's share of the registry: counts the delegate and makes the
// registry when it is the first. Safe to call from several threads.
PXR_NS::HdResourceRegistrySharedPtr acquireHdKeloResourceRegistry();
