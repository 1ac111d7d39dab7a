/*
 * Holds the fixed lists of prim types, render contexts, tags and discovery settings that the Hydra
 * delegate and shader discovery report, and hands them out through small accessors. Most are
 * constants built at load. Two are completed later, each at most once: the rprim type list can be
 * extended with registered types, and the volume field map is filled by its first caller.
 */
#include "usdprovider/hydra_lists.h"

#include "immortal_token.h"

#include "hdKelo/tokens.h"

#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/usdShade/tokens.h"

#include <mutex>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Takes the head by value so it can grow a copy, then appends the tail. Order is kept and repeats
// are not removed.
TfTokenVector joined(TfTokenVector head, const TfTokenVector& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Built at load, like the lists below; only the once-only extension writes it.
TfTokenVector rprimTypes = joined(
    {HdPrimTypeTokens->mesh, HdPrimTypeTokens->basisCurves, HdPrimTypeTokens->points, HdPrimTypeTokens->volume},
    HdKeloPrimTypeTokens().allTokens);
std::once_flag rprimTypesExtended;

const TfTokenVector sprimTypes = joined(
    {HdPrimTypeTokens->camera, HdPrimTypeTokens->material, HdPrimTypeTokens->diskLight,
     HdPrimTypeTokens->distantLight, HdPrimTypeTokens->domeLight, HdPrimTypeTokens->rectLight,
     HdPrimTypeTokens->sphereLight, HdPrimTypeTokens->extComputation, HdPrimTypeTokens->lightFilter,
     HdPrimTypeTokens->cylinderLight},
    HdKeloLightTypeTokens().allTokens);

const TfTokenVector bprimTypes{HdPrimTypeTokens->renderBuffer, HdPrimTypeTokens->renderSettings,
                               HdKeloPrimvarTokens().openvdbAsset,
                               HdKeloRenderSettingTokens().bprimHoudiniFieldAsset};

const TfTokenVector materialRenderContexts{HdKeloDelegateTokens().kelo, HdKeloDelegateTokens().mtlx,
                                           HdKeloDelegateTokens().mdl};
// The shader-node unit's "kelo" and "mdl".
const TfTokenVector discoveryTypes{immortal("kelo"), immortal("mdl")};
const TfToken builtinUri{"<built-in>"};
const std::vector<std::string> searchUris{"<built-in>"};
const TfTokenVector syncRenderTags{HdRenderTagTokens->geometry, HdRenderTagTokens->render};
// Unlike the material contexts above, this list ends with the universal context and has no mdl
// entry.
const TfTokenVector surfaceRenderContexts{HdKeloDelegateTokens().kelo, HdKeloDelegateTokens().mtlx,
                                          UsdShadeTokens->universalRenderContext};
const TfToken domeTextureFormat = HdLightTokens->textureFormat;
const TfTokenVector noBuiltinPrimvars;
const std::unordered_set<std::string> skippedPointParams{"render_type"};

HdKeloVolumeFieldMapType volumeFieldMap;
std::once_flag volumeFieldMapFilled;

}  // namespace

const TfTokenVector& HdKeloSupportedRprimTypes() { return rprimTypes; }

// Only the first call has an effect; a later call with other types is ignored. Appending can
// reallocate the vector, so extend it before anyone iterates over it or reads it from another
// thread. The argument must not be the list itself, since a vector cannot insert its own range.
void extendHdKeloSupportedRprimTypes(const TfTokenVector& registered) {
    std::call_once(rprimTypesExtended,
                   [&] { rprimTypes.insert(rprimTypes.end(), registered.begin(), registered.end()); });
}

const TfTokenVector& HdKeloSupportedSprimTypes() { return sprimTypes; }
const TfTokenVector& HdKeloSupportedBprimTypes() { return bprimTypes; }
// Returns a copy, so a caller can change its list without touching the shared one.
TfTokenVector HdKeloMaterialRenderContexts() { return materialRenderContexts; }
const TfTokenVector& NdrKeloDiscoveryTypes() { return discoveryTypes; }
const TfToken& NdrKeloBuiltinUri() { return builtinUri; }
const std::vector<std::string>& NdrKeloSearchUris() { return searchUris; }
const TfTokenVector& HdKeloSyncRenderTags() { return syncRenderTags; }
const TfTokenVector& KeloSurfaceRenderContexts() { return surfaceRenderContexts; }
const TfToken& HdKeloDomeTextureFormatToken() { return domeTextureFormat; }
const TfTokenVector& HdKeloNoBuiltinPrimvars() { return noBuiltinPrimvars; }
const std::unordered_set<std::string>& HdKeloSkippedPointParams() { return skippedPointParams; }

// Only the callback that completes first fills the map, and later ones are not run. If it throws,
// the next call tries again on a map that keeps whatever was already inserted. The callback must
// not call this function, because it would re-enter the same once flag.
const HdKeloVolumeFieldMapType& HdKeloVolumeFieldMap(const std::function<void(HdKeloVolumeFieldMapType&)>& fill) {
    std::call_once(volumeFieldMapFilled, [&] { fill(volumeFieldMap); });
    return volumeFieldMap;
}
