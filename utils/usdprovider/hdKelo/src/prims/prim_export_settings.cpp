/*
 * Creates the export settings of a material, fetches them for a prim and tells whether two
 * versions differ in light or in displacement. The two comparisons are separate, so a caller can
 * raise a different dirty bit for each.
 */
#include "hdKelo/prims/prim_export_settings.h"

#include "hdKelo/exporter/attribute_params.h"
#include "hdKelo/materials/material_export_source.h"
#include "hdKelo/sampled_transform.h"

#include "pxr/base/gf/vec3f.h"

#include <cmath>
#include <tuple>

namespace {
// The connection map starts with room for a typical shader node's inputs.
constexpr std::size_t kVolumeConnectionBuckets = 8;

bool sameOutput(const Kelo::PluginOutput& a, const Kelo::PluginOutput& b) {
    return a.handle == b.handle && a.output == b.output;
}

// Every displacement and subdivision setting but the texture, for comparison.
auto displacementValues(const HdKeloPrimExportSettings& s) {
    // The tuple holds references, so it must not outlive `s`. A displacement field missing from
    // this list would change without being noticed. Values are compared exactly, with no
    // tolerance.
    return std::tie(s.requestFlags, s.displacementAmount, s.displacementShift, s.keepContinuity, s.waterLevel,
                    s.extraA, s.mapChannel, s.extraB, s.cacheNormals, s.objectSpaceDisplacement, s.useGlobals,
                    s.viewDependent, s.edgeLength, s.maxSubdivs, s.useBounds, s.minBound, s.maxBound,
                    s.mapChannelName, s.displacementMode, s.staticMode, s.extraC, s.displace2dMultiTile,
                    s.resolution, s.precision, s.tightBounds, s.filterTexture, s.filterBlur,
                    s.preserveGeometryBorders, s.preserveMapBorders, s.classicCatmark);
}

// 0.5 and 0.5000001 count as equal. So does a NaN difference, since the comparison is then false.
bool lightNumbersDiffer(float a, float b) { return std::abs(a - b) >= 1e-6f; }

}  // namespace

HdKeloPrimExportSettings::HdKeloPrimExportSettings(PXR_NS::HdSprim* owningMaterial)
    : owner(owningMaterial), volume{{}, std::unordered_map<std::string, Kelo::PluginOutput>(kVolumeConnectionBuckets)} {
    // The map rehashes only once it has more elements than buckets, so the first eight connections
    // fit without it.
    volume.connections.max_load_factor(1.0f);
}

HdKeloPrimExportSettings HdKeloPrimExportSettings::fromMaterial(PXR_NS::HdSceneDelegate* delegate,
                                                                const PXR_NS::SdfPath& materialPath) {
    // The cast gives null for a null sprim or one of another type, and both cases yield default
    // settings.
    const auto* material = dynamic_cast<const HdKeloMaterialExportSource*>(getMaterialSprim(delegate, materialPath));
    return material ? material->exportSettings() : HdKeloPrimExportSettings();
}

bool meshLightSettingsDiffer(const HdKeloPrimExportSettings& fresh, const HdKeloPrimExportSettings& previous) {
    // Light textures are not compared: a fresh one counts as a change even if it was there before.
    if (fresh.lightColorTexture.handle || fresh.colorMultiplierTexture.handle) return true;
    const auto rgb = [](const KUtils::Color& c) { return PXR_NS::GfVec3f(c.r, c.g, c.b); };
    return fresh.directIllumination != previous.directIllumination ||
           !KeloUsd::isCloseVec3(rgb(fresh.lightColor), rgb(previous.lightColor)) ||
           lightNumbersDiffer(fresh.lightColorAlpha, previous.lightColorAlpha) ||
           lightNumbersDiffer(fresh.colorMultiplier, previous.colorMultiplier) ||
           fresh.lightLpeLabel != previous.lightLpeLabel;
}

bool subdivisionSettingsDiffer(const HdKeloPrimExportSettings& a, const HdKeloPrimExportSettings& b) {
    // The texture is left out of the tuple, so its handle and output are compared here.
    return displacementValues(a) != displacementValues(b) || !sameOutput(a.displacementTexture, b.displacementTexture);
}
