/*
 * Decides how a piece of geometry is exported and where it stands. computeGeometryKind picks the
 * kind from material settings and primvars, boundMaterialExportSettings supplies such settings and
 * registers the prim with its material, and buildNodeTransform joins prim and instancer motion
 * into one sample set, which collapseStaticSamples reduces when nothing moves.
 */
#include "hdKelo/prims/geometry_export.h"

#include "hdKelo/exporter/attribute_params.h"
#include "hdKelo/materials/material_export_source.h"
#include "hdKelo/token_set.h"

#include <algorithm>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

#define HD_KELO_GEOMETRY_KIND_TOKENS(X)                    \
    X(lightMeshEnabled, "kelo:LightMesh_enabled")          \
    X(lightMeshNamespacedEnabled, "kelo:LightMesh:enabled") \
    X(clipperEnabled, "kelo:KeloClipper_enabled")
HD_KELO_DECLARE_TOKEN_SET(HdKeloGeometryKindTokens, HD_KELO_GEOMETRY_KIND_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloGeometryKindTokens, HD_KELO_GEOMETRY_KIND_TOKENS)

// The prim's matrix at `time`: the identity when the prim has none sampled.
GfMatrix4d primMatrixAt(const HdKeloMatrixSamples& samples, float time) {
    return samples.count == 0 ? GfMatrix4d(1.0) : samples.Resample(time);
}

}  // namespace

// Later tests override earlier ones. The material settings choose fog gizmo, foam source or mesh
// light, in that order; an enabled mesh-light primvar replaces that choice, and an enabled clipper
// primvar replaces everything. A primvar that reads false leaves the kind as it was.
HdKeloGeometryKind computeGeometryKind(const HdKeloPrimExportSettings& settings, const SampledValueMap& primvars) {
    HdKeloGeometryKind kind = HdKeloGeometryKind::Plain;
    if (settings.volumeEnabled && settings.volumeMode == 0 && settings.volumePlugin.handle)
        kind = HdKeloGeometryKind::EnvironmentFogGizmo;
    else if (settings.foamPlugin.handle)
        kind = HdKeloGeometryKind::FoamSource;
    else if (settings.directIllumination != 0)
        kind = HdKeloGeometryKind::MeshLight;

    const HdKeloGeometryKindTokensType& tokens = HdKeloGeometryKindTokens();
    bool enabled = false;
    // The first mesh-light primvar that reads decides; the second is read only without it.
    if (primvars.getBool(tokens.lightMeshEnabled, enabled, 0) ||
        primvars.getBool(tokens.lightMeshNamespacedEnabled, enabled, 0)) {
        if (enabled) kind = HdKeloGeometryKind::MeshLight;
    }
    if (primvars.getBool(tokens.clipperEnabled, enabled, 0) && enabled) kind = HdKeloGeometryKind::Clipper;
    return kind;
}

// Reduces samples whose matrices are all exactly equal to one sample at time 0; a single differing
// matrix keeps the whole set.
void collapseStaticSamples(HdKeloMatrixSamples& samples) {
    if (samples.count < 2) return;
    const auto begin = samples.values.begin();
    const auto end = begin + samples.count;
    if (std::find_if(begin + 1, end, [&](const GfMatrix4d& m) { return m != *begin; }) != end) return;
    // Copied before Resize so that the value doesn't depend on what resizing keeps.
    const GfMatrix4d first = samples.values[0];
    samples.Resize(1);
    samples.times[0] = 0.0f;
    samples.values[0] = first;
}

void buildNodeTransform(const HdKeloNode& exportState, int transformSampleCount, HdKeloMatrixSamples& out) {
    const HdKeloMatrixSamples& prim = exportState.transformSamples;
    const HdKeloMatrixSamples& instancer = exportState.instancerTransformSamples;
    if (instancer.count == 0) {
        out = prim;
    } else if (transformSampleCount == 1) {
        out.Resize(1);
        out.times[0] = 0.0f;
        // Gf matrices act on row vectors, so the prim's own matrix applies first and the
        // instancer's second. Swapping the factors would misplace the prim.
        out.values[0] = primMatrixAt(prim, 0.0f) * instancer.Resample(0.0f);
    } else {
        // The set with more samples supplies the times, and the other is resampled to them: 3 prim
        // and 2 instancer samples give 3 results at the prim's times. On a tie the instancer's
        // times are used.
        const HdKeloMatrixSamples& longer = prim.count > instancer.count ? prim : instancer;
        out.Resize(static_cast<unsigned int>(longer.count));
        for (std::size_t i = 0; i < longer.count; ++i) {
            const float time = longer.times[i];
            out.times[i] = time;
            out.values[i] = primMatrixAt(prim, time) * instancer.Resample(time);
        }
    }
    collapseStaticSamples(out);
}

HdKeloPrimExportSettings boundMaterialExportSettings(HdSceneDelegate* delegate, const SdfPath& rprimId) {
    const SdfPath materialId = delegate->GetMaterialId(rprimId);
    // The cast yields null for a missing sprim or one of another type, and then no user is
    // registered; the settings are still read.
    if (auto* const material = dynamic_cast<HdKeloMaterialExportSource*>(getMaterialSprim(delegate, materialId)))
        material->addUser(rprimId);
    return HdKeloPrimExportSettings::fromMaterial(delegate, materialId);
}
