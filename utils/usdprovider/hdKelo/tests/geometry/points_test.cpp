/*
 * Syncs point prims and checks the particle system, the node that places it and the sampling of
 * float primvars. Tests describe a prim in the scripted scene, sync it with dirty bits, then read
 * back parameters or recorded writes. Per-point lists written to the system carry an extra zero
 * element in front, so point i is found at index i + 1. Plugins belong to the fixture's exporter,
 * which is why prims with equal content can end up sharing one system.
 */
#include "strand_fixture.h"

#include "hdKelo/geometry/points.h"

#include <optional>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace strand_reads;

namespace {

// The using declarations make these base members public, so that tests can read the state a sync
// leaves behind and plant a node before one.
class TestPoints final : public HdKeloPoints {
public:
    using HdKeloPoints::exportState;
    using HdKeloPoints::instancingState;
    using HdKeloPoints::HdKeloPoints;
    using HdKeloPoints::renderType;
    using HdKeloPoints::velocityMode;
};

// Points stand one unit apart on x. The offset changes the content but not the count: (2, 5.0f)
// gives x = 5 and 6.
VtArray<GfVec3f> pointsAlongX(int count, float offset = 0.0f) {
    VtArray<GfVec3f> points;
    for (int i = 0; i < count; ++i) points.push_back(GfVec3f(static_cast<float>(i) + offset, 0, 0));
    return points;
}

class PointsTest : public StrandSceneTest {
protected:
    // Authors the points in the scene before creating the prim, since syncing reads them from
    // there. The prim is held by pointer, so earlier references survive later additions.
    TestPoints& addPoints(const std::string& path, int count) {
        add(HdPrimTypeTokens->points, SdfPath(path))
            .Primvar(HdTokens->points, HdInterpolationVertex, VtValue(pointsAlongX(count)));
        return *prims.emplace_back(std::make_unique<TestPoints>(SdfPath(path)));
    }
    void syncAll(TestPoints& points) { sync(points, points.GetInitialDirtyBitsMask()); }
    // An empty Plugin stands for a prim without a system, which keeps the handle comparisons free
    // of null checks.
    Kelo::Plugin system(const TestPoints& points) const {
        return points.exportState.geometryPlugin ? *points.exportState.geometryPlugin : Kelo::Plugin();
    }
    std::vector<std::unique_ptr<TestPoints>> prims;
};

TEST_F(PointsTest, WidthsBecomeRadiiFittedToThePoints) {
    struct WidthCase {
        const char* name;
        int points;
        std::optional<VtFloatArray> widths;
        std::vector<float> radii;  // with the leading element
    };
    // A radius is half the width, so 0.4 becomes 0.2. With two widths for four points the last two
    // fall back to 0.005, and with four widths for two points the 0.8 and 1.0 are dropped.
    const WidthCase cases[] = {
        {"none", 3, std::nullopt, {}},
        {"per_point", 3, VtFloatArray{0.4f, 0.4f, 0.4f}, {0, 0.2f, 0.2f, 0.2f}},
        {"too_few", 4, VtFloatArray{0.4f, 0.4f}, {0, 0.2f, 0.2f, 0.005f, 0.005f}},
        {"too_many", 2, VtFloatArray{0.4f, 0.6f, 0.8f, 1.0f}, {0, 0.2f, 0.3f}},
    };
    for (const WidthCase& c : cases) {
        // A distinct path per case keeps the prims apart in the shared scene.
        TestPoints& points = addPoints(std::string("/World/") + c.name + "_" + std::to_string(c.points), c.points);
        if (c.widths) edit(points.GetId()).Primvar(HdTokens->widths, HdInterpolationVertex, VtValue(*c.widths));
        syncAll(points);
        const Kelo::Plugin particles = system(points);
        ASSERT_NE(particles.handle, nullptr) << c.name;
        EXPECT_EQ(floats(particles, "radii"), c.radii) << c.name;
        EXPECT_EQ(paramBool(particles, "point_radii"), c.widths.has_value()) << c.name;
        EXPECT_TRUE(paramBool(particles, "point_world_size")) << c.name;
        // Without widths no radii list is written, and one constant size serves all points.
        if (!c.widths) {
            EXPECT_FLOAT_EQ(paramFloat(particles, "radius"), 0.025f);
            EXPECT_FLOAT_EQ(paramFloat(particles, "point_size"), 0.025f);
        }
        // The count includes the leading element, so three points give four positions.
        ASSERT_EQ(vectors(particles, "positions").size(), static_cast<std::size_t>(c.points + 1)) << c.name;
        EXPECT_EQ(vectors(particles, "positions")[0], GfVec3f(0)) << c.name;
    }
}

TEST_F(PointsTest, TheRenderTypeDecidesWhatIsWrittenAndWhetherNormalsAre) {
    struct RenderTypeCase {
        std::optional<int> authored;
        int written;
        bool normals;
    };
    // With nothing authored 7 is written, an authored 10 turns into 6, and 8 passes through.
    // Normals are written only in the case that ends as 6.
    const RenderTypeCase cases[] = {{std::nullopt, 7, false}, {10, 6, true}, {8, 8, false}};
    int n = 0;
    for (const RenderTypeCase& c : cases) {
        TestPoints& points = addPoints("/World/typed" + std::to_string(n++), 2);
        // Normals are authored in all cases, so their absence from a system comes from the render
        // type and not from missing data.
        edit(points.GetId()).Primvar(HdTokens->normals, HdInterpolationVertex,
                                     VtValue(VtArray<GfVec3f>{GfVec3f(0, 1, 0), GfVec3f(0, 0, 1)}));
        if (c.authored)
            edit(points.GetId()).Value(TfToken("kelo:GeomParticleSystem_render_type"), VtValue(*c.authored));
        syncAll(points);
        const Kelo::Plugin particles = system(points);
        EXPECT_EQ(paramInt(particles, "render_type"), c.written) << c.written;
        EXPECT_EQ(written(particles, "normals"), c.normals) << c.written;
        if (c.normals) {
            // Index 2 holds the second point's normal because of the leading element.
            EXPECT_EQ(vectors(particles, "normals")[2], GfVec3f(0, 0, 1));
        }
    }
}

TEST_F(PointsTest, VelocitiesArePaddedAndScaledToUnitsPerFrame) {
    // One velocity is authored for three points. The first point's 24 units per second become 1
    // unit per frame at 24 frames per second, the two points without a velocity get zero, and the
    // leading element brings the list to four.
    TestPoints& points = addPoints("/World/moving", 3);
    edit(points.GetId())
        .Primvar(HdTokens->velocities, HdInterpolationVertex, VtValue(VtArray<GfVec3f>{GfVec3f(24, 0, 0)}))
        .Primvar(TfToken("kelo:ObjProperties_velocity"), HdInterpolationConstant, VtValue(1));
    syncAll(points);
    // The velocity checks below mean something only if the constant primvar switched the mode on,
    // so the test stops here otherwise.
    ASSERT_EQ(points.velocityMode, 1);
    const Kelo::Plugin particles = system(points);
    EXPECT_EQ(vectors(particles, "velocities"),
              (std::vector<GfVec3f>{GfVec3f(0), GfVec3f(1, 0, 0), GfVec3f(0), GfVec3f(0)}));
    // Velocity blur also sets the node's sample count, here to 2.
    EXPECT_EQ(paramInt(points.exportState.nodeHandle, "nsamples"), 2);

    // Without velocity blur the velocities are never read.
    TestPoints& still = addPoints("/World/still", 3);
    edit(still.GetId()).Primvar(HdTokens->velocities, HdInterpolationVertex, VtValue(VtArray<GfVec3f>{GfVec3f(24, 0, 0)}));
    syncAll(still);
    EXPECT_FALSE(written(system(still), "velocities"));
}

TEST_F(PointsTest, EqualContentSharesOneSystemAndARenderTypeAloneMakesAnother) {
    TestPoints& a = addPoints("/World/a", 4);
    TestPoints& b = addPoints("/World/b", 4);
    TestPoints& c = addPoints("/World/c", 4);
    // The third prim has the same points as the others. Only the render type differs, so it must
    // be part of what decides sharing; otherwise this prim would overwrite the type used by the
    // other two.
    edit(c.GetId()).Value(TfToken("kelo:GeomParticleSystem_render_type"), VtValue(8));
    syncAll(a);
    syncAll(b);
    syncAll(c);
    // The paths differ but the content matches, so both prims end up on the same handle.
    EXPECT_EQ(system(a).handle, system(b).handle);
    EXPECT_NE(system(a).handle, system(c).handle);
    EXPECT_EQ(paramInt(system(a), "render_type"), 7);
    EXPECT_EQ(paramInt(system(c), "render_type"), 8);
    // rfind with position 0 is a prefix test. The shared system is named as data and not after
    // either prim.
    EXPECT_EQ(HdKelo::pluginNameText(system(a)).rfind("|data|particles|", 0), 0u);
}

TEST_F(PointsTest, APositionsOnlySyncKeepsTheRadiiAndTheNodeFollowsTheNewSystem) {
    TestPoints& points = addPoints("/World/kept", 2);
    edit(points.GetId()).Primvar(HdTokens->widths, HdInterpolationVertex, VtValue(VtFloatArray{1.0f, 1.0f}));
    syncAll(points);
    const Kelo::Plugin first = system(points);

    // New positions mean new content, and therefore another system instead of an edit of the
    // first, which other prims might share.
    edit(points.GetId()).Primvar(HdTokens->points, HdInterpolationVertex, VtValue(pointsAlongX(2, 5.0f)));
    // Widths are not marked dirty, so the radii of 0.5 in the new system must come from what the
    // prim kept from the first sync.
    sync(points, HdChangeTracker::DirtyPoints);
    const Kelo::Plugin second = system(points);
    ASSERT_NE(second.handle, first.handle);
    EXPECT_EQ(floats(second, "radii"), (std::vector<float>{0, 0.5f, 0.5f}));
    EXPECT_EQ(vectors(second, "positions")[1], GfVec3f(5, 0, 0));
    // The node has to be pointed at the new system, or it would go on showing the old positions.
    EXPECT_EQ(reference(points.exportState.nodeHandle, "geometry"), second.handle);
}

TEST_F(PointsTest, TheNodePlacesTheSystemWithMaterialAndMapChannels) {
    TestPoints& points = addPoints("/World/node", 2);
    edit(points.GetId())
        .Primvar(HdTokens->displayColor, HdInterpolationVertex,
                 VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(0, 1, 0)}))
        .Primvar(TfToken("st"), HdInterpolationVertex, VtValue(VtArray<GfVec2f>{GfVec2f(0.5f, 1), GfVec2f(1, 0)}))
        .Primvar(TfToken("ignored"), HdInterpolationVertex, VtValue(VtFloatArray{1, 2}));
    // Channels are requested under names that differ from the authored ones: "st" is delivered as
    // "uv" and displayColor as "Cd". The primvar "ignored" is not requested, so it must not become
    // a channel.
    exporter.requirePrimvar(TfToken("uv"));
    exporter.requirePrimvar(TfToken("Cd"));
    // The plugin is made in advance under the name the sync will use, with a recording parameter
    // in place. This has to happen before syncAll, or the written list would not be captured.
    RecordingParam& recorded =
        record(make(exporter.getPluginName(points.GetId()) + "|map_channels", "ExtMapChannels"), "map_channels");
    syncAll(points);
    const Kelo::Plugin& node = points.exportState.nodeHandle;
    ASSERT_NE(node.handle, nullptr);
    EXPECT_EQ(HdKelo::pluginTypeText(node), "Node");
    EXPECT_EQ(reference(node, "geometry"), system(points).handle);
    EXPECT_NE(reference(node, "material"), nullptr);
    EXPECT_EQ(reference(node, "map_channels"), points.exportState.mapChannelsHandle.handle);
    const Kelo::KUtils::ValueRefList& list = recorded.lastValues;
    ASSERT_EQ(list.count(), 2);
    // Names are gathered in a set, so the order of the channels does not matter.
    std::set<std::string> names;
    for (std::int32_t i = 0; i < list.count(); ++i) {
        // A channel is a list of three entries: the name comes first and the integer indices last.
        const Kelo::KUtils::ValueRefList channel = list[i].getList();
        ASSERT_EQ(channel.count(), 3);
        names.insert(channel[0].getString().ptr());
        EXPECT_EQ(channel[2].getIntList().count(), 6);
    }
    EXPECT_EQ(names, (std::set<std::string>{"Cd", "uv"}));
}

TEST_F(PointsTest, WithParticleExportOffTheNodeIsHiddenAndNothingIsMade) {
    TestPoints& points = addPoints("/World/off", 2);
    // A node is planted so that its hiding can be observed. It is also the single plugin counted
    // below, which shows that the sync made nothing of its own.
    points.exportState.nodeHandle = make("/World/off", "Node");
    record(points.exportState.nodeHandle, "visible");
    // The switch must be off before the sync, because that is when it is consulted.
    exporter.renderSettings.updateSwitch(TfToken("kelo:SettingsOptions_geom_export_particles"), VtValue(false));
    syncAll(points);
    // Shown by Hydra's visibility, then hidden by the setting.
    ASSERT_FALSE(writes.empty());
    // Only the last write counts: if visibility were written after the setting, the node would be
    // shown again.
    EXPECT_EQ(writes.back(), "visible bool 0 t=0");
    EXPECT_EQ(pluginCount(), 1);
    EXPECT_EQ(points.exportState.geometryPlugin, nullptr);
}

TEST_F(PointsTest, APrototypeNodeStandsAtTheSceneTransformAndItsInstancesPlaceIt) {
    TestPoints& points = addPoints("/World/proto", 2);
    const SdfPath instancer("/World/scatter");
    scripted.Add(Scripted::Kind::Instancer, TfToken(), instancer)
        .InstanceIndices(points.GetId(), {0, 1})
        .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                 VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(2, 0, 0)}));
    // Gf matrices keep the translation in the last row, so this moves the prototype 7 units along
    // x.
    GfMatrix4d moved(1.0);
    moved[3][0] = 7.0;
    edit(points.GetId()).Instancer(instancer).Transform(moved);
    // The instancer must be in the render index as well as in the scene before the prim syncs, so
    // that it can be looked up there.
    index->InsertInstancer(&scripted, instancer);
    syncAll(points);
    ASSERT_EQ(points.instancingState, 1);
    const Kelo::Plugin& node = points.exportState.nodeHandle;
    ASSERT_NE(points.exportState.instancesHandle.handle, nullptr);
    // The node refers to the instances plugin and not directly to the particle system.
    EXPECT_EQ(reference(node, "geometry"), points.exportState.instancesHandle.handle);
    // The 7 units must not show up on the node; if they did, they would be applied on top of the
    // placement by the instances.
    EXPECT_DOUBLE_EQ(facade->getParamTransform(node.handle, "transform").offset.x, 0.0);
    EXPECT_FALSE(written(node, "user_attributes_bin"));
}

class FloatSamplingTest : public StrandSceneTest {};

TEST_F(FloatSamplingTest, SamplesFollowTheCountRule) {
    const SdfPath path("/World/sampled");
    auto prim = add(HdPrimTypeTokens->points, path);
    // Five samples at 0, 0.25, 0.5, 0.75 and 1, each with its own index as the value.
    for (int t = 0; t < 5; ++t)
        prim.Primvar(HdTokens->widths, HdInterpolationVertex, VtValue(VtFloatArray{static_cast<float>(t)}),
                     static_cast<float>(t) * 0.25f);
    std::vector<FloatListSample> samples;
    // Asking for 3 samples spreads them evenly over the range, giving 0, 0.5 and 1. The middle one
    // is authored sample 2, hence the value 2.0. With the last argument false the list has no
    // leading element, so index 0 is the first value.
    sampleFloatPrimvar(&scripted, path, HdTokens->widths, samples, 3, false);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(std::vector<double>({samples[0].time, samples[1].time, samples[2].time}),
              (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_FLOAT_EQ(samples[1].list[0], 2.0f);

    const SdfPath still("/World/still");
    add(HdPrimTypeTokens->points, still)
        .Primvar(HdTokens->widths, HdInterpolationVertex, VtValue(VtFloatArray{3}), -0.5f)
        .Primvar(HdTokens->widths, HdInterpolationVertex, VtValue(VtFloatArray{3}), 0.5f);
    // Two equal samples at -0.5 and 0.5 reduce to one at time 0. The last argument is true here,
    // which adds the leading element: one width gives a count of 2.
    sampleFloatPrimvar(&scripted, still, HdTokens->widths, samples, 0, true);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].time, 0.0);
    EXPECT_EQ(samples[0].list.count(), 2);

    const SdfPath doubles("/World/doubles");
    add(HdPrimTypeTokens->points, doubles).Primvar(HdTokens->widths, HdInterpolationVertex, VtValue(VtDoubleArray{1}));
    // An array of doubles is not converted to floats. The vector still holds the previous sample
    // at this point, so the call must also empty it.
    sampleFloatPrimvar(&scripted, doubles, HdTokens->widths, samples, 0, false);
    EXPECT_TRUE(samples.empty());
}

}  // namespace
