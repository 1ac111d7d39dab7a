/*
 * Syncs curve prims from a small test scene and reads back the hair plugins that the exporter
 * made. Each test adds a prim with points, topology and primvars, syncs it with a set of dirty
 * bits, then compares parameters of the geometry plugin and of the node that refers to it. Curves
 * with equal content share a geometry plugin, so tests that edit a prim also check that the node
 * follows to the new one. Warnings are collected by the fixture's progress object and accumulate
 * over a test.
 */
#include "strand_fixture.h"

#include "hdKelo/geometry/curves.h"

#include <algorithm>
#include <limits>
#include <optional>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace strand_reads;

namespace {

// Makes the inherited export state and hair data reachable from the tests, and takes over the base
// constructors unchanged.
class TestCurves final : public HdKeloCurves {
public:
    using HdKeloCurves::exportState;
    using HdKeloCurves::hairData;
    using HdKeloCurves::HdKeloCurves;
};

// Points climb the y axis one unit at a time with x and z at zero, so a displacement along x or z
// shows directly in the result.
VtArray<GfVec3f> hairPoints(int count) {
    VtArray<GfVec3f> points;
    for (int i = 0; i < count; ++i) points.push_back(GfVec3f(0, static_cast<float>(i), 0));
    return points;
}

// The basis is fixed to bezier and no curve indices are given, so vertices are taken in order,
// curve after curve.
HdBasisCurvesTopology curvesOf(VtIntArray counts, const char* type = "linear", const char* wrap = "nonperiodic") {
    return HdBasisCurvesTopology(TfToken(type), TfToken("bezier"), TfToken(wrap), counts, {});
}

class CurvesTest : public StrandSceneTest {
protected:
    // Creates as many points as the counts add up to, so topology and points agree at the start.
    // The prim is held by a unique_ptr, so the returned reference survives later growth of the
    // vector.
    TestCurves& addCurves(const std::string& path, VtIntArray counts) {
        int total = 0;
        for (int c : counts) total += c;
        add(HdPrimTypeTokens->basisCurves, SdfPath(path))
            .Primvar(HdTokens->points, HdInterpolationVertex, VtValue(hairPoints(total)))
            .CurvesTopology(curvesOf(counts));
        return *prims.emplace_back(std::make_unique<TestCurves>(SdfPath(path)));
    }
    void syncAll(TestCurves& curves) { sync(curves, curves.GetInitialDirtyBitsMask()); }
    // Yields an empty plugin while nothing has been exported, so callers can compare handles
    // without testing the pointer first.
    Kelo::Plugin hair(const TestCurves& curves) const {
        return curves.exportState.geometryPlugin ? *curves.exportState.geometryPlugin : Kelo::Plugin();
    }
    std::vector<std::string> warnings() const { return progress.textsAt(KUtils::kMessageWarning); }
    std::vector<std::unique_ptr<TestCurves>> prims;
};

TEST_F(CurvesTest, EveryCurveIsOneStrandWhateverItsTypeAndWrap) {
    add(HdPrimTypeTokens->basisCurves, SdfPath("/World/cubic"))
        .Primvar(HdTokens->points, HdInterpolationVertex, VtValue(hairPoints(4)))
        .CurvesTopology(curvesOf({4}, "cubic", "periodic"));
    TestCurves cubic(SdfPath("/World/cubic"));
    // The clay has to exist before the sync for the node to be given it.
    exporter.createClayMaterial();
    syncAll(cubic);
    const Kelo::Plugin plugin = hair(cubic);
    ASSERT_NE(plugin.handle, nullptr);
    // rfind with start position 0 can match just at the front, so this tests the name's prefix.
    EXPECT_EQ(HdKelo::pluginNameText(plugin).rfind("|data|hair|", 0), 0u);
    EXPECT_EQ(ints(plugin, "num_hair_vertices"), (std::vector<int>{4}));
    EXPECT_EQ(vectors(plugin, "hair_vertices").size(), 4u);
    EXPECT_EQ(paramInt(plugin, "compatibility_with"), 1);
    const Kelo::Plugin& node = cubic.exportState.nodeHandle;
    EXPECT_EQ(reference(node, "geometry"), plugin.handle);
    // No material and no display colour: the scene's clay.
    EXPECT_EQ(reference(node, "material"), exporter.getClayMaterial().handle);
}

TEST_F(CurvesTest, WidthsFollowTheirRulesAndWarnAboutWhatTheyCannotUse) {
    struct HairWidthCase {
        const char* name;
        VtIntArray counts;
        VtValue widths;
        HdInterpolation interpolation;
        float scale;
        std::vector<float> expected;
        std::string warning;  // empty: none
    };
    // 0.01 per vertex is what remains when the given widths cannot be used.
    const std::vector<float> defaults12(12, 0.01f);
    std::vector<float> first12;
    // Widths are exported halved. The fourteen given widths run from 1 to 14 for 12 vertices, so
    // the first twelve become 0.5 to 6 and the last two are ignored.
    for (int i = 0; i < 12; ++i) first12.push_back(0.5f * static_cast<float>(i + 1));
    VtFloatArray fourteen;
    for (int i = 0; i < 14; ++i) fourteen.push_back(static_cast<float>(i + 1));
    // A constant 0.4 becomes 0.2 on all six vertices, and a scale of 2 brings it back to 0.4. Too
    // few values, uniform interpolation and doubles fall back to the default with a warning, while
    // an empty array falls back silently.
    const HairWidthCase cases[] = {
        {"constant", {3, 3}, VtValue(VtFloatArray{0.4f}), HdInterpolationConstant, 1, std::vector<float>(6, 0.2f), ""},
        {"scaled", {3, 3}, VtValue(VtFloatArray{0.4f}), HdInterpolationConstant, 2, std::vector<float>(6, 0.4f), ""},
        {"too_few", {6, 6}, VtValue(VtFloatArray(10, 1.0f)), HdInterpolationVertex, 1, defaults12,
         "/World/too_few: Invalid width count: vertexCount:12 widthsCount:10"},
        {"too_many", {6, 6}, VtValue(fourteen), HdInterpolationVertex, 1, first12,
         "/World/too_many: Invalid width count: vertexCount:12 widthsCount:14"},
        {"uniform", {6, 6}, VtValue(VtFloatArray{1, 2}), HdInterpolationUniform, 1, defaults12,
         "/World/uniform: Unsupportred hair width interpolation type \"HdInterpolationUniform\"."},
        {"doubles", {6, 6}, VtValue(VtDoubleArray{1, 2}), HdInterpolationVertex, 1, defaults12,
         "/World/doubles: Unsupportred hair width data type \"VtArray<double>\"."},
        {"empty", {6, 6}, VtValue(VtFloatArray{}), HdInterpolationConstant, 1, defaults12, ""},
    };
    for (const HairWidthCase& c : cases) {
        // Warnings pile up over the loop, so the count from before this sync marks where the
        // case's own warnings begin.
        const std::size_t earlier = warnings().size();
        TestCurves& curves = addCurves(std::string("/World/") + c.name, c.counts);
        edit(curves.GetId()).Primvar(HdTokens->widths, c.interpolation, c.widths);
        if (c.scale != 1)
            edit(curves.GetId()).Primvar(TfToken("kelo:GeomMayaHair_width"), HdInterpolationConstant, VtValue(c.scale));
        syncAll(curves);
        EXPECT_EQ(floats(hair(curves), "widths"), c.expected) << c.name;
        const std::vector<std::string> all = warnings();
        const std::vector<std::string> seen(all.begin() + static_cast<std::ptrdiff_t>(earlier), all.end());
        // A case without a warning must produce none at all. A case with one just needs that exact
        // text among those seen.
        if (c.warning.empty()) {
            EXPECT_TRUE(seen.empty()) << c.name << ": " << (seen.empty() ? "" : seen[0]);
        } else {
            EXPECT_NE(std::find(seen.begin(), seen.end(), c.warning), seen.end()) << c.name;
        }
    }
}

TEST_F(CurvesTest, MapChannelsAreOrderedAndExpandedPerVertex) {
    // Three and two vertices: a per-vertex primvar needs 5 values and a per-curve one needs 2.
    TestCurves& curves = addCurves("/World/channels", {3, 2});
    // The last three primvars must give no channel although they are required below: two values
    // for 5 vertices, one value for 2 curves, and a constant.
    edit(curves.GetId())
        .Primvar(TfToken("st"), HdInterpolationVertex, VtValue(VtArray<GfVec2f>(5, GfVec2f(0.25f, 0.75f))))
        .Primvar(TfToken("map1"), HdInterpolationVertex, VtValue(VtFloatArray{1, 2, 3, 4, 5}))
        .Primvar(HdTokens->displayColor, HdInterpolationUniform, VtValue(VtFloatArray{7, 9}))
        .Primvar(TfToken("displayOpacity"), HdInterpolationVertex, VtValue(VtFloatArray(5, 0.5f)))
        .Primvar(TfToken("short"), HdInterpolationVertex, VtValue(VtFloatArray{1, 2}))
        .Primvar(TfToken("few"), HdInterpolationUniform, VtValue(VtFloatArray{1}))
        .Primvar(TfToken("whole"), HdInterpolationConstant, VtValue(VtFloatArray{1}));
    // Required under the channel names, not the scene names: st is asked for as uv, displayColor
    // as Cd and displayOpacity as Alpha.
    for (const char* name : {"uv", "map1", "Cd", "Alpha", "short", "few", "whole"}) exporter.requirePrimvar(TfToken(name));
    syncAll(curves);
    std::vector<std::string> names;
    for (const HdKeloHairMapChannel& channel : curves.hairData.mapChannels) names.push_back(channel.name.ptr());
    EXPECT_EQ(names, (std::vector<std::string>{"map1", "uv", "Alpha", "Cd"}));
    const auto& channels = curves.hairData.mapChannels;
    ASSERT_EQ(channels.size(), 4u);
    EXPECT_EQ(channels[1].values[4].x, 0.25f);
    EXPECT_EQ(channels[1].values[4].z, 0.0f);
    EXPECT_EQ(channels[0].values[2].y, 3.0f);  // a float v as (v, v, v)
    // Per-curve values are repeated over the curve's vertices: 7 for vertices 0 to 2, 9 for 3 and
    // 4. Here a float fills just x, so y is 0, unlike the per-vertex float above.
    const std::vector<float> uniform{channels[3].values[0].x, channels[3].values[2].x, channels[3].values[3].x,
                                     channels[3].values[4].x, channels[3].values[4].y};
    EXPECT_EQ(uniform, (std::vector<float>{7, 7, 9, 9, 0}));
    // Equal pointers mean the channel refers to the hair's own vertex counts and holds no second
    // copy of them.
    EXPECT_EQ(channels[3].vertexCounts.data(), curves.hairData.vertexCounts.data());
    EXPECT_TRUE(written(hair(curves), "map_channels"));

    // Without a material asking for it, a filtered primvar gives no channel.
    TestCurves& filtered = addCurves("/World/filtered", {2});
    edit(filtered.GetId()).Primvar(TfToken("foo"), HdInterpolationVertex, VtValue(VtFloatArray{1, 2}));
    syncAll(filtered);
    EXPECT_TRUE(filtered.hairData.mapChannels.empty());
}

TEST_F(CurvesTest, DisplacementMovesVerticesOnlyWhenTheCountsMatch) {
    struct DisplaceCase {
        const char* name;
        VtIntArray counts;
        VtFloatArray amounts;
        VtArray<GfVec3f> directions;
        int pointCount;
        std::vector<GfVec3f> expected;
    };
    const GfVec3f x(1, 0, 0), z(0, 0, 1);
    // In per_curve the two directions go to two curves: x moves vertices 0 and 1 by 1 and 2, and z
    // moves vertex 2 by 3. In few_amounts two amounts cannot cover three points, so the points
    // stay where they were.
    const DisplaceCase cases[] = {
        {"per_curve", {2, 1}, {1, 2, 3}, {x, z}, 3, {GfVec3f(1, 0, 0), GfVec3f(2, 1, 0), GfVec3f(0, 2, 3)}},
        {"per_point", {3}, {1, 1, 1}, {x, z, x}, 3, {GfVec3f(1, 0, 0), GfVec3f(0, 1, 1), GfVec3f(1, 2, 0)}},
        {"few_amounts", {3}, {1, 1}, {x, x, x}, 3, {GfVec3f(0, 0, 0), GfVec3f(0, 1, 0), GfVec3f(0, 2, 0)}},
        // The curves add up past the points: per-curve directions would read past them.
        {"long_curves", {2, 2}, {1, 1, 1}, {x, x}, 3, {GfVec3f(0, 0, 0), GfVec3f(0, 1, 0), GfVec3f(0, 2, 0)}},
    };
    for (const DisplaceCase& c : cases) {
        const SdfPath path(std::string("/World/") + c.name);
        add(HdPrimTypeTokens->basisCurves, path)
            .Primvar(HdTokens->points, HdInterpolationVertex, VtValue(hairPoints(c.pointCount)))
            .Primvar(TfToken("kelo_displace_curves_amount"), HdInterpolationVertex, VtValue(c.amounts))
            .Primvar(TfToken("kelo_displace_curves_dir"), HdInterpolationVertex, VtValue(c.directions))
            .CurvesTopology(curvesOf(c.counts));
        TestCurves curves(path);
        syncAll(curves);
        EXPECT_EQ(vectors(hair(curves), "hair_vertices"), c.expected) << c.name;
        // The prim is a local of the loop body, so it is finalized here, before it is destroyed
        // and the next case starts.
        curves.Finalize(&exporter);
    }
}

TEST_F(CurvesTest, NonFinitePointsAreZeroedWithAWarning) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    add(HdPrimTypeTokens->basisCurves, SdfPath("/World/broken"))
        .Primvar(HdTokens->points, HdInterpolationVertex,
                 VtValue(VtArray<GfVec3f>{GfVec3f(1, 2, 3), GfVec3f(nan, 0, 0)}))
        .CurvesTopology(curvesOf({2}));
    TestCurves curves(SdfPath("/World/broken"));
    syncAll(curves);
    // The point with the NaN becomes the origin and the finite one is kept, so the vertex count
    // still matches the topology.
    EXPECT_EQ(vectors(hair(curves), "hair_vertices"), (std::vector<GfVec3f>{GfVec3f(1, 2, 3), GfVec3f(0)}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{"/World/broken: Invalid (NaN) values found."}));
    curves.Finalize(&exporter);
}

TEST_F(CurvesTest, VelocityBlurTakesTwoSamplesAndVelocitiesPerFrame) {
    TestCurves& curves = addCurves("/World/moving", {2});
    edit(curves.GetId())
        .Primvar(HdTokens->velocities, HdInterpolationVertex, VtValue(VtArray<GfVec3f>(2, GfVec3f(0, 48, 0))))
        .Primvar(TfToken("kelo:ObjProperties_velocity"), HdInterpolationConstant, VtValue(1));
    syncAll(curves);
    // The exported velocity is per frame: 48 becomes 2, a twenty-fourth of the given value.
    EXPECT_EQ(vectors(hair(curves), "velocities"), (std::vector<GfVec3f>(2, GfVec3f(0, 2, 0))));
    EXPECT_EQ(paramInt(curves.exportState.nodeHandle, "nsamples"), 2);
}

TEST_F(CurvesTest, AWidthsChangeReachesTheNodeThroughANewSharedPlugin) {
    TestCurves& a = addCurves("/World/a", {2});
    TestCurves& b = addCurves("/World/b", {2});
    TestCurves& c = addCurves("/World/c", {2});
    // A different setting gives c a plugin of its own, although its points equal those of a and b.
    edit(c.GetId()).Value(TfToken("kelo:GeomMayaHair_geom_splines"), VtValue(true));
    syncAll(a);
    syncAll(b);
    syncAll(c);
    EXPECT_EQ(hair(a).handle, hair(b).handle);
    EXPECT_NE(hair(a).handle, hair(c).handle);

    // Changing just a must leave b on the old plugin, so the shared one cannot be edited in place.
    // The constant width 1.0 arrives as 0.5 on both vertices.
    edit(a.GetId()).Primvar(HdTokens->widths, HdInterpolationConstant, VtValue(VtFloatArray{1.0f}));
    sync(a, HdChangeTracker::DirtyWidths);
    ASSERT_NE(hair(a).handle, hair(b).handle);
    EXPECT_EQ(floats(hair(a), "widths"), (std::vector<float>{0.5f, 0.5f}));
    // The node must be pointed at the new plugin even though just the widths were marked dirty;
    // otherwise it would keep showing the old hair.
    EXPECT_EQ(reference(a.exportState.nodeHandle, "geometry"), hair(a).handle);
}

TEST_F(CurvesTest, DefaultWidthsFollowAChangedPointCount) {
    TestCurves& curves = addCurves("/World/grown", {2});
    syncAll(curves);
    EXPECT_EQ(floats(hair(curves), "widths"), (std::vector<float>(2, 0.01f)));
    edit(curves.GetId())
        .Primvar(HdTokens->points, HdInterpolationVertex, VtValue(hairPoints(3)))
        .CurvesTopology(curvesOf({3}));
    // The widths are not marked dirty, yet the default array has to grow from 2 to 3 entries,
    // because it depends on the vertex count.
    sync(curves, HdChangeTracker::DirtyPoints | HdChangeTracker::DirtyTopology);
    EXPECT_EQ(floats(hair(curves), "widths"), (std::vector<float>(3, 0.01f)));
}

TEST_F(CurvesTest, HairExportOffHidesTheNodeAndOnAgainExportsWithTheKeptBits) {
    TestCurves& curves = addCurves("/World/switched", {2});
    // Turned off before the first sync, so there is no earlier export and the scene must stay
    // without any plugin.
    exporter.renderSettings.updateSwitch(TfToken("kelo:SettingsOptions_geom_export_hair"), VtValue(false));
    syncAll(curves);
    EXPECT_EQ(curves.exportState.geometryPlugin, nullptr);
    EXPECT_EQ(pluginCount(), 0);

    exporter.renderSettings.updateSwitch(TfToken("kelo:SettingsOptions_geom_export_hair"), VtValue(true));
    // No new dirty bits are passed. The export works only if the first sync kept the bits it could
    // not serve.
    sync(curves, 0);
    ASSERT_NE(hair(curves).handle, nullptr);
    EXPECT_EQ(vectors(hair(curves), "hair_vertices").size(), 2u);
    EXPECT_EQ(reference(curves.exportState.nodeHandle, "geometry"), hair(curves).handle);
}

TEST(CurvesText, TypeNamesLoseTheNamespaceAndChannelsSortByGroup) {
    EXPECT_EQ(valueTypeName(VtValue(VtDoubleArray{1})), "VtArray<double>");
    // The type is named even when the array is empty, so the name does not depend on the contents.
    EXPECT_EQ(valueTypeName(VtValue(VtArray<GfVec3f>{})), "VtArray<GfVec3f>");
    struct ChannelOrderCase {
        const char* a;
        const char* b;
        bool before;
    };
    // map channels come first, then the uv group, then the rest by name, so Alpha precedes Cd.
    // Comparing uv with itself gives false, as a strict ordering must.
    const ChannelOrderCase cases[] = {{"uv", "Cd", true}, {"Cd", "map1", false}, {"map1", "uv", true},
                                      {"uv", "uv2", true}, {"Alpha", "Cd", true}, {"uv", "uv", false}};
    for (const ChannelOrderCase& c : cases) EXPECT_EQ(compareMapChannelNames(c.a, c.b), c.before) << c.a << " " << c.b;
}

}  // namespace
