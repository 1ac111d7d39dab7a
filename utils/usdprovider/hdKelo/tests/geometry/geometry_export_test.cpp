/*
 * Checks three steps of the geometry export as plain function calls, with no scene or exporter
 * behind them. One picks a geometry kind from material settings and primvars, one reduces
 * unchanging matrix samples to a single sample, and one combines a node's own transform samples
 * with those of its instancer. Inputs are built by hand, so the expected matrices can be worked
 * out on paper.
 */
#include "hdKelo/prims/geometry_export.h"

#include "primvar_samples.h"
#include "test_matrices.h"

#include <gtest/gtest.h>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Resize comes first because times and values are then filled by index. The index advances only
// after the value is stored, which keeps a time and its matrix in the same slot.
HdKeloMatrixSamples matrixSamples(std::initializer_list<std::pair<float, GfMatrix4d>> samples) {
    HdKeloMatrixSamples out;
    out.Resize(static_cast<unsigned int>(samples.size()));
    std::size_t i = 0;
    for (const auto& [time, matrix] : samples) {
        out.times[i] = time;
        out.values[i++] = matrix;
    }
    return out;
}

TEST(GeometryKindTest, TheMaterialDecidesAndTheLaterPrimvarTestsWin) {
    Kelo::Plugin stand;
    // Any non-null address will do, as the kind depends on whether a handle is set. It does not
    // point at a real plugin and must not be dereferenced.
    stand.handle = reinterpret_cast<::Plugin*>(&stand);
    HdKeloPrimExportSettings fog, foam, light;
    fog.volumePlugin.handle = stand.handle;
    foam.foamPlugin.handle = stand.handle;
    light.directIllumination = 1;
    // Differs from fog in volumeMode alone, and that is enough to turn the fog gizmo into a plain
    // kind.
    HdKeloPrimExportSettings fogOfTheNode = fog;
    fogOfTheNode.volumeMode = 1;

    SampledValueMap none, lightOn, lightOffThenOn, clipper, namespacedOn;
    putPrimvarSample(lightOn, TfToken("kelo:LightMesh_enabled"), VtValue(true));
    // The underscore spelling is present but false and the colon spelling is true. The underscore
    // one is read and ends the search, so the foam case below stays FoamSource.
    putPrimvarSample(lightOffThenOn, TfToken("kelo:LightMesh_enabled"), VtValue(false));
    putPrimvarSample(lightOffThenOn, TfToken("kelo:LightMesh:enabled"), VtValue(true));
    putPrimvarSample(namespacedOn, TfToken("kelo:LightMesh:enabled"), VtValue(true));
    putPrimvarSample(clipper, TfToken("kelo:KeloClipper_enabled"), VtValue(true));
    putPrimvarSample(clipper, TfToken("kelo:LightMesh_enabled"), VtValue(true));

    // Holds references, so the settings and maps above must outlive the loop.
    struct KindCase {
        const char* label;
        const HdKeloPrimExportSettings& settings;
        const SampledValueMap& primvars;
        HdKeloGeometryKind kind;
    };
    const HdKeloPrimExportSettings plain;
    using K = HdKeloGeometryKind;
    // Light primvars override a foam material, and the clipper primvar overrides both the fog
    // material and the light primvar set in the same map.
    for (const KindCase& c : {KindCase{"plain", plain, none, K::Plain}, KindCase{"fog gizmo", fog, none, K::EnvironmentFogGizmo},
                              KindCase{"fog of the node", fogOfTheNode, none, K::Plain},
                              KindCase{"foam", foam, none, K::FoamSource}, KindCase{"light", light, none, K::MeshLight},
                              KindCase{"light primvar", foam, lightOn, K::MeshLight},
                              KindCase{"namespaced light primvar", plain, namespacedOn, K::MeshLight},
                              KindCase{"first light primvar reads", foam, lightOffThenOn, K::FoamSource},
                              KindCase{"clipper wins", fog, clipper, K::Clipper}}) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(computeGeometryKind(c.settings, c.primvars), c.kind);
    }
}

TEST(NodeTransformTest, EqualSamplesCollapseToOneAtTimeZero) {
    // The surviving sample is moved to time 0 and does not keep the first sample's -0.5.
    HdKeloMatrixSamples equal = matrixSamples({{-0.5f, translation(2, 0, 0)}, {0.5f, translation(2, 0, 0)}});
    collapseStaticSamples(equal);
    ASSERT_EQ(equal.count, 1u);
    EXPECT_EQ(equal.times[0], 0.0f);
    EXPECT_EQ(equal.values[0], translation(2, 0, 0));

    HdKeloMatrixSamples moving = matrixSamples({{-0.5f, translation(1, 0, 0)}, {0.5f, translation(2, 0, 0)}});
    collapseStaticSamples(moving);
    EXPECT_EQ(moving.count, 2u);
    HdKeloMatrixSamples empty;
    collapseStaticSamples(empty);
    EXPECT_EQ(empty.count, 0u);
}

TEST(NodeTransformTest, AnInstancerTransformIsAppliedAfterThePrimsAtTheLongerArraysTimes) {
    HdKeloNode node;
    GfMatrix4d scale(1.0);
    scale[0][0] = 2.0;
    node.transformSamples = matrixSamples({{0.0f, translation(1, 0, 0)}});
    // The prim has one sample and the instancer two, so the result takes the instancer's times and
    // the prim's only matrix is reused at time 1: 1 + 5 = 6 in x.
    node.instancerTransformSamples = matrixSamples({{0.0f, scale}, {1.0f, translation(5, 0, 0)}});

    HdKeloMatrixSamples out;
    buildNodeTransform(node, 3, out);
    ASSERT_EQ(out.count, 2u);
    EXPECT_EQ(out.times[1], 1.0f);
    // Row vectors: the prim's translation by 1 is scaled by the instancer to 2.
    EXPECT_EQ(out.values[0], translation(1, 0, 0) * scale);
    EXPECT_EQ(out.values[0][3][0], 2.0);
    EXPECT_EQ(out.values[1], translation(6, 0, 0));

    // The second argument caps the sample count: with 1, just the first combined matrix remains
    // although the instancer has two.
    buildNodeTransform(node, 1, out);
    ASSERT_EQ(out.count, 1u);
    EXPECT_EQ(out.values[0], translation(1, 0, 0) * scale);

    // Without instancer samples the prim's own matrix passes through unchanged.
    node.instancerTransformSamples = {};
    buildNodeTransform(node, 3, out);
    ASSERT_EQ(out.count, 1u);
    EXPECT_EQ(out.values[0], translation(1, 0, 0));
}

}  // namespace
