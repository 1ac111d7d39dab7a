/*
 * Exports a mesh placed by one, two or three instancers and checks the plug-ins that come out: one
 * GeomInstancer per level, or a single one for a flattened chain. Tests create those plug-ins
 * first, under the names the exporter will use, and attach recording parameters, so this has to
 * happen before the export. exportChain then populates and syncs the scripted scene and calls
 * exportInstancedPrim, which returns the outermost level's plug-in. Unlike in a shared log, each
 * watched parameter here has a log of its own.
 */
#include "exporter_fixture.h"

#include "../../src/exporter/plugin_text.h"
#include "../instancer_render_delegate.h"
#include "test_matrices.h"

#include "hdKelo/prims/instancer.h"

#include "pxr/base/gf/vec3f.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/tokens.h"
#include "usd/hd_testing.h"

#include <map>
#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE
using pellorn::usd::ScriptedSceneDelegate;

namespace {

VtValue instancerOffsets(std::initializer_list<GfVec3f> offsets) { return VtValue(VtArray<GfVec3f>(offsets)); }

class InstancerExportTest : public ExporterTest {
protected:
    // Sets up the smallest case, one instancer that places the prototype twice, and a request for
    // it. Tests extend the scene or the request before their first exportChain.
    InstancerExportTest() {
        using Kind = ScriptedSceneDelegate::Kind;
        scene.Add(Kind::Instancer, TfToken(), inner)
            .InstanceIndices(prototype, {0, 1})
            .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                     instancerOffsets({GfVec3f(1, 0, 0), GfVec3f(2, 0, 0)}));
        mesh = make("M", "GeomStaticMesh");
        node.mapChannelsHandle = make("M|channels", "ExtMapChannels");
        request.instancerPath = inner;
        request.prototypePath = prototype;
        request.source = mesh;
    }
    // Puts `inner` under a parent instancer, and that under `outer` when given.
    void nestUnder(const SdfPath& parent, const SdfPath& outer = {}) {
        using Kind = ScriptedSceneDelegate::Kind;
        scene.Edit(inner).Instancer(parent);
        auto added = scene.Add(Kind::Instancer, TfToken(), parent);
        // The parent places `inner` three times, and `inner` places the prototype twice, so the
        // chain stands for 3 * 2 = 6 copies.
        added.InstanceIndices(inner, {0, 1, 2})
            .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                     instancerOffsets({GfVec3f(0, 10, 0), GfVec3f(0, 20, 0), GfVec3f(0, 30, 0)}));
        if (!outer.IsEmpty()) {
            added.Instancer(outer);
            scene.Add(Kind::Instancer, TfToken(), outer)
                .InstanceIndices(parent, {0})
                .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                         instancerOffsets({GfVec3f(0, 0, 5)}));
        }
    }
    Kelo::Plugin exportChain() {
        // The scene is populated and synced only once. A second export in the same test therefore
        // works on the same instancers and shows the effect of changed settings alone.
        if (!populated) {
            scene.Populate();
            HdInstancer::_SyncInstancerAndParents(*index, inner);
            populated = true;
        }
        return exportInstancedPrim(exporter, &scene, node, settings, request, sampleCount);
    }
    static std::string levelName(const std::string& below, const SdfPath& instancer) {
        // A level's name is the name below it plus a hash of the instancer's path. Names of outer
        // levels are built by nesting calls, as in levelName(levelName("/P", inner), middle).
        return below + "|" + HdKelo::hexText(SdfPath::Hash{}(instancer));
    }
    // A parameter of `plugin` recording its writes into a log of its own.
    WriteLog& watch(const Kelo::Plugin& plugin, const char* name) {
        // The key joins plug-in and parameter name, so the same parameter on two levels gets two
        // logs. References into a std::map stay valid as entries are added, which both the caller
        // and the RecordingParam rely on.
        WriteLog& log = watched[HdKelo::pluginNameText(plugin) + " " + name];
        params.push_back(std::make_unique<RecordingParam>(name, log));
        // The plug-in gets a raw pointer, while `params` owns the parameter and keeps it alive.
        KUtils::getKeloPluginInterface(plugin.handle)->setParameter(params.back().get());
        return log;
    }
    // Gives the parameter added by the latest watch(), so it must be taken before the next watch()
    // call.
    RecordingParam* lastParam() const { return params.back().get(); }
    static std::string objectName(const RecordingParam* param) {
        // Reads "(none)" if no object was written, so a missing source fails as a readable
        // mismatch and not as a null access.
        return param->lastObject ? static_cast<::Plugin*>(param->lastObject)->getPluginName() : "(none)";
    }

    const SdfPath prototype{"/P"}, inner{"/Inner"}, middle{"/Middle"}, outer{"/Outer"};
    // The delegate, the index and the scene are each built from the one before. Their order here
    // also makes them go away in reverse, so the index never outlives its delegate.
    InstancerRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate scene{index.get(), SdfPath("/scene")};
    Kelo::Plugin mesh;
    HdKeloNode node;
    HdKeloObjProperties settings;
    HdKeloInstanceRequest request;
    int sampleCount = 0;
    bool populated = false;
    std::map<std::string, WriteLog> watched;
};

// The mesh plug-in "M" is not the source itself: a node named "M|geom_node" is put between it and
// the instancer. Both instances fit in one transforms write, and a single level leaves nothing to
// list as nested.
TEST_F(InstancerExportTest, ALevelPlacesAHiddenGeometryNodeWithTheInstanceTransforms) {
    const std::string name = levelName("/P", inner);
    const Kelo::Plugin level = make(name, "GeomInstancer");
    WriteLog& transforms = watch(level, "transforms");
    watch(level, "sources");
    RecordingParam* sources = lastParam();
    WriteLog& channels = watch(level, "map_channels");
    WriteLog& base = watch(level, "base_transform");

    const Kelo::Plugin exported = exportChain();
    EXPECT_EQ(exported.handle, level.handle);
    EXPECT_EQ(objectName(sources), "M|geom_node");
    EXPECT_EQ(HdKelo::pluginNameText(node.geomNodeHandle), "M|geom_node");
    EXPECT_EQ(transforms, (WriteLog{"transforms transforms 2 t=0"}));
    EXPECT_EQ(channels.size(), 1u);
    EXPECT_EQ(base.size(), 1u);
    EXPECT_TRUE(node.nestedInstancerHandles.empty());
}

// The work is divided between the levels: only the outer one gets the map channels and only the
// inner one the base transform. The inner instancer is in turn wrapped in a geometry node, which
// is what the outer level places.
TEST_F(InstancerExportTest, NestedLevelsEachGetAGeomInstancerOverTheLevelBelow) {
    nestUnder(middle);
    settings.param<int>(HdKelo::ObjProperty::instance_unpack).update(VtValue(2), 0);
    const std::string innerName = levelName("/P", inner), outerName = levelName(innerName, middle);
    const Kelo::Plugin innerLevel = make(innerName, "GeomInstancer"), outerLevel = make(outerName, "GeomInstancer");
    watch(innerLevel, "sources");
    RecordingParam* innerSources = lastParam();
    watch(outerLevel, "sources");
    RecordingParam* outerSources = lastParam();
    WriteLog& innerChannels = watch(innerLevel, "map_channels");
    WriteLog& outerChannels = watch(outerLevel, "map_channels");
    WriteLog& innerBase = watch(innerLevel, "base_transform");
    WriteLog& outerBase = watch(outerLevel, "base_transform");

    EXPECT_EQ(exportChain().handle, outerLevel.handle);
    EXPECT_EQ(objectName(innerSources), "M|geom_node");
    // The outer level's node is named after the inner level's plug-in.
    EXPECT_EQ(objectName(outerSources), HdKelo::pluginNameText(innerLevel) + "|geom_node");
    EXPECT_EQ(HdKelo::pluginNameText(node.geomNodeHandle), HdKelo::pluginNameText(innerLevel) + "|geom_node");
    EXPECT_TRUE(innerChannels.empty());
    EXPECT_EQ(outerChannels.size(), 1u);
    EXPECT_EQ(innerBase.size(), 1u);
    EXPECT_TRUE(outerBase.empty());
    EXPECT_TRUE(node.nestedInstancerHandles.empty());
}

// A prim an instancer places once stays one node, placed by that instancer
// and by every one above it while each places one copy (it left out the
// instancers above); one above placing more makes it instanced.
TEST_F(InstancerExportTest, ASingleCopyIsPlacedByEveryInstancerAboveIt) {
    struct Case {
        const char* name;
        VtIntArray parentIndices;
        int state;
    };
    // The copies multiply along the chain: 1 * 1 * 1 = 1 leaves the prim uninstanced with state
    // -1, and 1 * 3 * 1 = 3 makes it instanced with state 1.
    for (const Case& c : {Case{"OneCopyAbove", {0}, -1}, Case{"ThreeCopiesAbove", {0, 1, 2}, 1}}) {
        // Each case's own prototype: the exporter keeps a record per prim.
        const SdfPath placed("/P_" + std::string(c.name));
        using Kind = ScriptedSceneDelegate::Kind;
        // Both cases use the same instancer paths with different indices, so each builds its own
        // delegate, index and scene.
        InstancerRenderDelegate delegate;
        const std::unique_ptr<HdRenderIndex> renderIndex(HdRenderIndex::New(&delegate, {}));
        ScriptedSceneDelegate stage(renderIndex.get(), SdfPath("/scene"));
        stage.Add(Kind::Instancer, TfToken(), inner)
            .Instancer(middle)
            .InstanceIndices(placed, {0})
            .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance, instancerOffsets({GfVec3f(1, 0, 0)}));
        stage.Add(Kind::Instancer, TfToken(), middle)
            .Instancer(outer)
            .InstanceIndices(inner, c.parentIndices)
            .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                     instancerOffsets({GfVec3f(0, 10, 0), GfVec3f(0, 20, 0), GfVec3f(0, 30, 0)}));
        stage.Add(Kind::Instancer, TfToken(), outer)
            .InstanceIndices(middle, {0})
            .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance, instancerOffsets({GfVec3f(0, 0, 5)}));
        stage.Populate();
        HdInstancer::_SyncInstancerAndParents(*renderIndex, inner);
        SampledValueMap primvars;
        HdKeloMatrixSamples placement;
        EXPECT_EQ(exporter.syncInstancing(&stage, inner, placed, 1, {}, primvars, placement), c.state) << c.name;
        // Only the uninstanced prim carries the whole chain's placement in its own transform, so
        // the check below is for that case.
        if (c.state != -1) continue;
        ASSERT_EQ(placement.count, 1u) << c.name;
        // The three offsets (1, 0, 0), (0, 10, 0) and (0, 0, 5) add up to (1, 10, 5). The middle
        // instancer has three offsets, but index 0 picks the first.
        EXPECT_EQ(placement.values[0].ExtractTranslation(), GfVec3d(1, 10, 5)) << c.name;
    }
}

TEST_F(InstancerExportTest, TheMiddleOfThreeLevelsIsKeptAmongTheNestedInstancers) {
    nestUnder(middle, outer);
    // The hierarchy is requested directly here, without going through the instance_unpack setting.
    request.hierarchy = HdKeloInstanceHierarchy::Nested;
    const std::string middleName = levelName(levelName("/P", inner), middle);
    const Kelo::Plugin middleLevel = make(middleName, "GeomInstancer");
    const Kelo::Plugin outerLevel = make(levelName(middleName, outer), "GeomInstancer");
    EXPECT_EQ(exportChain().handle, outerLevel.handle);
    // The inner and the outer level are not in this set. Only a level with another one on both
    // sides is, which is why the two-level test finds it empty.
    ASSERT_EQ(node.nestedInstancerHandles.size(), 1u);
    EXPECT_EQ(node.nestedInstancerHandles.begin()->handle, middleLevel.handle);
}

TEST_F(InstancerExportTest, AFlattenedChainIsOneGeomInstancerOfEveryFinalInstance) {
    nestUnder(middle);
    // The prim's own setting is 2, as in the nested test above, so it is this render setting that
    // makes the difference and flattens the chain.
    exporter.renderSettings.unpackInstancers.update(VtValue(1), 0);
    settings.param<int>(HdKelo::ObjProperty::instance_unpack).update(VtValue(2), 0);
    // The flattened plug-in carries the innermost level's name, and the middle instancer's path
    // does not enter into it.
    const std::string name = levelName("/P", inner);
    const Kelo::Plugin level = make(name, "GeomInstancer");
    WriteLog& transforms = watch(level, "transforms");
    EXPECT_EQ(exportChain().handle, level.handle);
    // Two inner instances under three parents give six transforms in one write.
    EXPECT_EQ(transforms, (WriteLog{"transforms transforms 6 t=0"}));
}

// A light is placed as "M" itself, with no geometry node in between and no base transform. Its
// colour override names the per-instance attribute "Cd" and holds no colour.
TEST_F(InstancerExportTest, ALightLevelPlacesTheLightItselfWithItsOverrides) {
    node.geometryKind = HdKeloGeometryKind::MeshLight;
    request.kind = HdKeloInstanceKind::Light;
    request.hierarchy = HdKeloInstanceHierarchy::Nested;
    const Kelo::Plugin level = make(levelName("/P", inner), "GeomInstancer");
    watch(level, "sources");
    RecordingParam* sources = lastParam();
    WriteLog& colour = watch(level, "light_color_override");
    WriteLog& base = watch(level, "base_transform");
    exportChain();
    EXPECT_EQ(objectName(sources), "M");
    EXPECT_EQ(colour, (WriteLog{"light_color_override string Cd t=0"}));
    EXPECT_TRUE(base.empty());
    EXPECT_EQ(node.geomNodeHandle.handle, nullptr);
}

TEST_F(InstancerExportTest, MovingInstancesWriteATimedListPerSampleOrOneListWithVelocities) {
    // The fixture already has a sample at time 0, so these two make three, at -0.5, 0 and 0.5. The
    // first export writes a list for each.
    for (const float time : {-0.5f, 0.5f})
        scene.Edit(inner).Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                                  instancerOffsets({GfVec3f(time, 0, 0), GfVec3f(2 + time, 0, 0)}), time);
    scene.Edit(inner).Primvar(TfToken("velocities"), HdInterpolationInstance,
                              instancerOffsets({GfVec3f(24, 0, 0), GfVec3f(48, 0, 0)}));
    request.hierarchy = HdKeloInstanceHierarchy::Nested;
    const Kelo::Plugin level = make(levelName("/P", inner), "GeomInstancer");
    WriteLog& transforms = watch(level, "transforms");
    WriteLog& velocities = watch(level, "velocities");
    exportChain();
    EXPECT_EQ(transforms, (WriteLog{"transforms transforms 2 t=-0.5", "transforms transforms 2 t=0", "transforms transforms 2 t=0.5"}));
    EXPECT_EQ(sampleCount, 3);
    // The velocities primvar is there, but it is not written until instance_velocity is switched
    // on.
    EXPECT_TRUE(velocities.empty());

    transforms.clear();
    settings.param<int>(HdKelo::ObjProperty::instance_velocity).update(VtValue(1), 0);
    exportChain();
    EXPECT_EQ(transforms, (WriteLog{"transforms transforms 2 t=0"}));
    // The primvar's values arrive divided by 24: 24 becomes 1 and 48 becomes 2. The velocities
    // stand in for the motion samples, so only the list at time 0 remains beside them.
    EXPECT_EQ(velocities, (WriteLog{"velocities vectors [1,0,0 2,0,0] t=0"}));
}

TEST_F(InstancerExportTest, WithoutARendererTheRayserverPlacesTheMeshItself) {
    // The fixture's renderer facade reports no renderer behind it.
    ASSERT_FALSE(exporter.hasRenderer());
    // Two conditions meet here: the request allows the rayserver and the exporter has no renderer.
    // The source is then the mesh plug-in directly, and no geometry node is made.
    request.allowRayserver = true;
    const Kelo::Plugin level = make(levelName("/P", inner), "GeomInstancer");
    watch(level, "sources");
    RecordingParam* sources = lastParam();
    WriteLog& rayserver = watch(level, "use_rayserver");
    exportChain();
    EXPECT_EQ(objectName(sources), "M");
    EXPECT_EQ(rayserver, (WriteLog{"use_rayserver bool 1 t=0"}));
    EXPECT_EQ(node.geomNodeHandle.handle, nullptr);
}

TEST_F(InstancerExportTest, KindsThatAreNeverInstancedAndUndecidedHierarchiesExportNothing) {
    // The value 7 settles on neither a nested nor a flattened hierarchy, so the export returns a
    // null plug-in.
    settings.param<int>(HdKelo::ObjProperty::instance_unpack).update(VtValue(7), 0);
    EXPECT_EQ(exportChain().handle, nullptr);
    // With the hierarchy now decided, the clipper kind is the only reason left for the second null
    // result.
    request.hierarchy = HdKeloInstanceHierarchy::Nested;
    node.geometryKind = HdKeloGeometryKind::Clipper;
    EXPECT_EQ(exportChain().handle, nullptr);
}

TEST(InstanceTransformElements, EachElementIsTheRotationPartAndTheTranslationInDouble) {
    // The z offset needs double precision: near 1e9 neighbouring floats are 64 apart, so the 0.25
    // would be lost on the way through a float.
    GfMatrix4d matrix = translation(1.5, -2.0, 1e9 + 0.25);
    // A scale in the first row tells this matrix from the identity, so the rotation part is seen
    // to be copied and not just defaulted.
    matrix[0][0] = 2.0;
    Kelo::KUtils::TransformRefList list;
    list.allocate(2);
    instanceTransformsFromMatrices(VtArray<GfMatrix4d>{matrix, translation(0, 0, 0)}, list);
    // Holds the element size at compile time, so a change to the structure's layout stops the
    // build.
    static_assert(sizeof(KUtils::TraceTransform) == 64);
    EXPECT_EQ(list[0].m.c0.x, 2.0f);
    EXPECT_EQ(list[0].offset[0], 1.5);
    EXPECT_EQ(list[0].offset[2], 1e9 + 0.25);
    EXPECT_EQ(list[1].m.c1.y, 1.0f);
}

}  // namespace
