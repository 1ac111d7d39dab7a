/*
 * Runs the two passes of DirectStageWalk over small stages and checks which export each prim is
 * handed to, in what order and under which parent transform. The object pass goes through
 * exportUsdObject and descends by way of the group export; the other pass goes through
 * walkUsdPrims and takes materials, lights, volumes and render settings. RecordingExports stands
 * in for the real exports and logs each call. Further tests check UsdPrimTransformParam, the
 * parameter that carries a prim's transform, on its own.
 */
#include "usdprovider/direct/stage_walk.h"

#include "usdprovider/direct/prim_transform_param.h"

#include "hdKelo/usd_functions.h"

#include <kelo/parameter_list.h>
#include <kelo/recording_host.h>
#include <kutils/plugin_host/plugin_manager.h>
#include <usd/testing.h>

#include "pxr/usd/usdGeom/schemas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../provider/kept_params.h"
#include "recording_progress.h"
#include "test_paths.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// The recording exports create plug-ins by these ids, so the stub library has to know both. The
// mesh id also identifies the geometry linked to a mesh light.
constexpr std::uint64_t kGeomStaticMeshId = 2004101812;
constexpr std::uint64_t kLightMeshId = 2009040601;

// Records every export it is handed as "<kind> <path>"; groups export their
// children back through the passes, as the group export does.
class RecordingExports final : public PrimKindExports {
public:
    Plugin* exportPointInstancer(KeloUsdDirectExporter&, DirectExportPasses&, const UsdPrim& p, double) override {
        return note("instancer", p);
    }
    Plugin* exportUsdGroup(KeloUsdDirectExporter& exporter, DirectExportPasses& passes, const UsdPrim& p, double t,
                           int flag) override {
        // Noted before the children are visited, so a group stands ahead of its contents in the
        // log.
        note("group", p);
        // The descent lies here and not in the walk: if this export did not call back, the object
        // pass would end at the first group.
        for (const UsdPrim& child : p.GetChildren()) passes.exportUsdObject(exporter, child, t, flag);
        return nullptr;
    }
    Plugin* exportUsdCamera(KeloUsdDirectExporter&, const UsdPrim& p, double) override { return note("camera", p); }
    Plugin* exportMeshObject(KeloUsdDirectExporter&, const UsdPrim& p, double, int) override {
        return note("mesh", p);
    }
    Plugin* exportImplicitSurface(KeloUsdDirectExporter&, const UsdPrim& p, double) override { return note("implicit", p); }
    Plugin* exportDecal(KeloUsdDirectExporter&, const UsdPrim& p, double) override { return note("decal", p); }
    Plugin* exportPointsObject(KeloUsdDirectExporter&, const UsdPrim& p, double) override {
        return note("points", p);
    }
    Plugin* exportCurvesObject(KeloUsdDirectExporter&, const UsdPrim& p, double) override {
        return note("curves", p);
    }
    Plugin* exportMeshFileObject(KeloUsdDirectExporter&, const UsdPrim& p, double) override {
        return note("meshfile", p);
    }
    Plugin* exportUsdVolume(KeloUsdDirectExporter&, const UsdPrim& p, double) override { return note("volume", p); }
    Plugin* exportUsdLight(KeloUsdDirectExporter& exporter, const UsdPrim& p, KeloPluginParameter* parent,
                           double) override {
        note("light", p);
        // Only the pointer is kept. The parameter must still be alive when a test reads it, which
        // holds as long as the fixture's store keeps it.
        lightParents.push_back(parent);
        // Only a mesh light needs a real plug-in, since the walk has to set its geometry; other
        // lights are just logged.
        return KeloUsd::isMeshLightEnabled(p) ? exporter.plugMan().createPluginById(kLightMeshId) : nullptr;
    }
    Plugin* exportMeshParams(KeloUsdDirectExporter& exporter, const UsdPrim& p, double) override {
        note("geometry", p);
        // Clearing geometryMade plays a mesh whose geometry export fails; the call is logged
        // either way.
        return geometryMade ? exporter.plugMan().createPluginById(kGeomStaticMeshId) : nullptr;
    }
    Plugin* exportMaterial(KeloUsdDirectExporter&, const UsdPrim& p, double) override {
        return note("material", p);
    }
    Plugin* exportUsdRenderVar(KeloUsdDirectExporter&, const UsdPrim& p, double) override {
        return note("rendervar", p);
    }
    Plugin* exportSettingsAttributes(KeloUsdDirectExporter&, const UsdPrim& p, double) override {
        return note("settings", p);
    }

    std::vector<std::string> calls;
    std::vector<KeloPluginParameter*> lightParents;
    bool geometryMade = true;

private:
    // The null return lets an export log its call and report "no plug-in" in one statement.
    Plugin* note(const char* kind, const UsdPrim& prim) {
        calls.push_back(std::string(kind) + " " + prim.GetPath().GetString());
        return nullptr;
    }
};

// Owns what an exporter needs: a plug-in manager with the stub library loaded, a store for
// parameters, a message recorder and the options. Each test makes its stage and its exporter
// itself.
class StageWalk : public ::testing::Test {
protected:
    StageWalk() {
        manager->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
        options.progress = &progress;
    }
    // The order matters: kept parameters and plug-ins go while the library is still loaded,
    // because the code that destroys the plug-ins lies in it. The manager itself is deleted later,
    // with the members.
    ~StageWalk() override {
        store.kept.clear();
        manager->deleteAllPlugins();
        manager->unloadAllLibraries(&host);
    }
    // A test changes the options before this call; the stage is filled in here.
    KeloUsdDirectExporter exporterFor(const UsdStageRefPtr& stage) {
        options.stage = stage;
        return KeloUsdDirectExporter(plugMan, store, options);
    }

    // Declared before the manager, and so destroyed after it: members go in reverse order.
    KeloRecordingHost host;
    std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager{newDefaultPluginManager(), &deletePluginManager};
    DefKeloUsdPlugMan plugMan{*manager};
    KeptParams store;
    RecordingProgress progress;
    KeloUsdExportOptions options;
    RecordingExports exports;
    DirectStageWalk walk{exports};
};

// One prim for each case the passes tell apart, among them unsupported types, a type that is no
// light schema but has "Light" in its name ("Odd"), a mesh switched to be a light ("Glow") and an
// untyped prim with a child.
constexpr const char* kEveryKind = R"(#usda 1.0
def Xform "World" {
    def Mesh "Body" {}
    def Sphere "Ball" {}
    def KeloDecal "Decal" {}
    def Cube "Box" {}
    def NurbsPatch "Patch" {}
    def Skeleton "Skel" {}
    def Shader "Surface" {}
    def Material "Look" {}
    def SphereLight "Key" {}
    def NotALightAtAll "Odd" {}
    def Mesh "Glow" { bool primvars:kelo:LightMesh_enabled = 1 }
    def Camera "Cam" {}
    def PointInstancer "Crowd" {}
    def Points "Dust" {}
    def BasisCurves "Hair" {}
    def KeloGeomMeshFile "Proxy" {}
    def Volume "Smoke" {}
    def "Untyped" { def Mesh "Inner" {} }
    def Scope "Render" {
        def RenderProduct "Product" {}
        def RenderSettings "Settings" {}
        def RenderVar "Beauty" {}
    }
}
)";

TEST_F(StageWalk, ObjectPassDispatchesByTypeAndNamesTheUnsupported) {
    const UsdStageRefPtr stage = stageFromUsda(kEveryKind);
    KeloUsdDirectExporter exporter = exporterFor(stage);
    walk.exportUsdObject(exporter, stage->GetPseudoRoot(), 1.0, 0);

    // The order is that of the stage, each parent before its children. "Glow" is missing although
    // it is a Mesh: its light switch leaves it to the other pass. The untyped prim counts as a
    // group, so its inner mesh is reached.
    EXPECT_EQ(exports.calls,
              (std::vector<std::string>{"group /", "group /World", "mesh /World/Body", "implicit /World/Ball",
                                        "decal /World/Decal", "implicit /World/Box", "camera /World/Cam", "instancer /World/Crowd",
                                        "points /World/Dust", "curves /World/Hair", "meshfile /World/Proxy",
                                        "group /World/Untyped", "mesh /World/Untyped/Inner", "group /World/Render"}));
    // Listed kinds, lights (the odd one included) and the mesh light are silent.
    EXPECT_EQ(progress.textsAt(kMessageWarning),
              (std::vector<std::string>{"Unsupported object type: \"NurbsPatch\"\n",
                                        "Unsupported object type: \"RenderProduct\"\n"}));
}

TEST_F(StageWalk, WithoutASinkTheUnsupportedAreSkippedSilently) {
    options.progress = nullptr;
    const UsdStageRefPtr stage = stageFromUsda("#usda 1.0\ndef NurbsPatch \"Box\" {}\n");
    KeloUsdDirectExporter exporter = exporterFor(stage);
    // The exporter has no one to tell here, so the unsupported type must be passed over without
    // using the null sink.
    EXPECT_EQ(walk.exportUsdObject(exporter, stage->GetPrimAtPath(SdfPath("/Box")), 1.0, 0), nullptr);
    EXPECT_TRUE(progress.messages().empty());
}

TEST_F(StageWalk, WalkPassVisitsDescendantsThenTheRootAndMakesMeshLights) {
    const UsdStageRefPtr stage = stageFromUsda(kEveryKind);
    KeloUsdDirectExporter exporter = exporterFor(stage);
    walk.walkUsdPrims(exporter, stage->GetPseudoRoot(), nullptr, 1.0);

    // Only "Glow" causes two calls, its geometry before the light. "Odd" is handed to the light
    // export despite its unknown type, and groups, meshes and cameras leave no entry.
    EXPECT_EQ(exports.calls,
              (std::vector<std::string>{"material /World/Look", "light /World/Key", "light /World/Odd", "geometry /World/Glow",
                                        "light /World/Glow", "volume /World/Smoke", "settings /World/Render/Settings",
                                        "rendervar /World/Render/Beauty"}));
    // The types that the object pass warns about are no concern of this pass, so nothing is
    // reported twice.
    EXPECT_TRUE(progress.messages().empty());

    // The mesh light carries its geometry.
    exports.calls.clear();
    Plugin* const light = walk.exportUsdPrim(exporter, stage->GetPrimAtPath(SdfPath("/World/Glow")), nullptr, 1.0);
    ASSERT_NE(light, nullptr);
    KeloPluginParameter* const geometry = getKeloPluginInterface(light)->getParameter("geometry");
    ASSERT_NE(geometry, nullptr);
    // Starts as a non-null text, so that the null checked below must have been written by
    // getObject.
    const char* output = "unset";
    const PluginBase* linked = geometry->getObject(0, 0.0, &output);
    ASSERT_NE(linked, nullptr);
    // The type id shows that the link is the plug-in exportMeshParams made, not the light itself.
    EXPECT_EQ(getPluginTypeHandle(static_cast<const Plugin*>(linked)), kGeomStaticMeshId);
    EXPECT_EQ(output, nullptr);

    // Without geometry there is no light.
    exports.geometryMade = false;
    exports.calls.clear();
    EXPECT_EQ(walk.exportUsdPrim(exporter, stage->GetPrimAtPath(SdfPath("/World/Glow")), nullptr, 1.0), nullptr);
    // The geometry is tried first, and when it fails the light export is not called at all; a
    // light without a shape never comes into being.
    EXPECT_EQ(exports.calls, std::vector<std::string>{"geometry /World/Glow"});
}

TEST_F(StageWalk, HiddenPrimsLeaveTheObjectPassUnlessExportingAll) {
    const UsdStageRefPtr stage = stageFromUsda(R"(#usda 1.0
def Xform "Hidden" {
    token visibility = "invisible"
    def Mesh "Body" {}
    def SphereLight "Key" {}
}
)");
    // With 0 the object pass stops at the invisible prim and so never reaches the mesh below it.
    // The light appears in both runs, since the other pass does not leave out hidden prims.
    for (const int exportAll : {0, 1}) {
        exports.calls.clear();
        options.exportAll = exportAll;
        // Made anew in each round, after exportAll is set.
        KeloUsdDirectExporter exporter = exporterFor(stage);
        walk.exportUsdObject(exporter, stage->GetPseudoRoot(), 1.0, 0);
        walk.walkUsdPrims(exporter, stage->GetPseudoRoot(), nullptr, 1.0);
        const std::vector<std::string> expected =
            exportAll ? std::vector<std::string>{"group /", "group /Hidden", "mesh /Hidden/Body", "light /Hidden/Key"}
                      : std::vector<std::string>{"group /", "light /Hidden/Key"};
        EXPECT_EQ(exports.calls, expected) << exportAll;
    }
}

// Native instances share one prototype, whose prims have a single path and know nothing of where
// the instances stand. The walk therefore has to visit the prototype once per instance and pass
// the instance's transform along as the parent.
TEST_F(StageWalk, EachInstanceWalksThePrototypeUnderItsOwnTransform) {
    const UsdStageRefPtr stage = UsdStage::CreateInMemory();
    UsdGeomXform::Define(stage, SdfPath("/Asset"));
    stage->DefinePrim(SdfPath("/Asset/Key"), TfToken("SphereLight"));
    stage->DefinePrim(SdfPath("/Asset/Look"), TfToken("Material"));
    const UsdGeomXform world = UsdGeomXform::Define(stage, SdfPath("/World"));
    world.AddTranslateOp().Set(GfVec3d(10, 0, 0));
    // The instances stand at 1, 2 and 3 under a world moved by 10, so each offset shows both which
    // instance it came from and whether the world was included.
    for (const auto& [name, x] : std::vector<std::pair<const char*, double>>{{"A", 1}, {"B", 2}, {"C", 3}}) {
        const SdfPath path = SdfPath("/World").AppendChild(TfToken(name));
        UsdGeomXform::Define(stage, path).AddTranslateOp().Set(GfVec3d(x, 0, 0));
        ASSERT_TRUE(pellorn::usd::MakeNativeInstance(stage, path, SdfPath("/Asset")));
    }
    KeloUsdDirectExporter exporter = exporterFor(stage);
    // Starts at /World, so the source prims under /Asset are not visited themselves.
    walk.walkUsdPrims(exporter, stage->GetPrimAtPath(SdfPath("/World")), nullptr, 0.0);

    std::vector<std::string> prototypeVisits;
    // Prims below a prototype report the prototype's path and not the instance's, which is how
    // these calls are told from others.
    for (const std::string& call : exports.calls)
        if (call.find("/__Prototype_1/") != std::string::npos) prototypeVisits.push_back(call);
    EXPECT_EQ(prototypeVisits.size(), 6u);  // a light and a material for each of three instances
    ASSERT_EQ(exports.lightParents.size(), 3u);
    std::vector<double> offsets;
    for (KeloPluginParameter* parent : exports.lightParents) {
        ASSERT_NE(parent, nullptr);
        EXPECT_STREQ(parent->getName(), "transform");
        offsets.push_back(parent->getTransform(0, 0.0).offset[0]);
    }
    // 10 + 1, 10 + 2 and 10 + 3: world and instance transforms are joined, in the order of the
    // instances.
    EXPECT_EQ(offsets, (std::vector<double>{11, 12, 13}));
    EXPECT_EQ(store.kept.size(), 3u);  // the transform parameters belong to the request's owner
}

TEST(UsdPrimTransformParamTest, ParentActsAfterThePrim) {
    const UsdStageRefPtr stage = UsdStage::CreateInMemory();
    const UsdGeomXform outer = UsdGeomXform::Define(stage, SdfPath("/Outer"));
    outer.AddTranslateOp().Set(GfVec3d(10, 0, 0));
    // The op added last acts on points first: a point is turned and then moved.
    outer.AddRotateXYZOp().Set(GfVec3f(0, 0, 90));
    const UsdGeomXform inner = UsdGeomXform::Define(stage, SdfPath("/Inner"));
    inner.AddTranslateOp().Set(GfVec3d(1, 0, 0));

    UsdPrimTransformParam parent("transform", outer.GetPrim(), false, nullptr);
    UsdPrimTransformParam child("transform", inner.GetPrim(), false, &parent);
    EXPECT_EQ(child.getType(0, 0.0), kParamTransform);
    // The wrong order would show: with the prim acting after its parent, the offset would be (11,
    // 0, 0) instead of (10, 1, 0).
    const DoubleTransform placed = child.getTransform(0, 0.0);
    // (1, 0, 0) turned a quarter about Z, then moved by (10, 0, 0).
    EXPECT_NEAR(placed.offset[0], 10.0, 1e-6);
    EXPECT_NEAR(placed.offset[1], 1.0, 1e-6);
    EXPECT_NEAR(placed.offset[2], 0.0, 1e-6);
    // The matrix read alone must agree with the one inside the full transform.
    EXPECT_EQ(child.getMatrix(0, 0.0), placed.m);
    // The quarter turn of the parent takes the X axis to Y, so the first column points along Y.
    EXPECT_NEAR(placed.m.c0.y, 1.0f, 1e-6f);

    // A null parent leaves the prim's own transform, without the move by 10.
    UsdPrimTransformParam alone("transform", inner.GetPrim(), false, nullptr);
    EXPECT_EQ(alone.getTransform(0, 0.0).offset[0], 1.0);
}

// Every copy an instancer places reads its prototype's transform at one
// time: the reads after the first answer without walking the stage again,
// and another time reads its own sample.
TEST(UsdPrimTransformParamTest, RepeatedReadsAtOneTimeAreAnsweredOnce) {
    const UsdStageRefPtr stage = UsdStage::CreateInMemory();
    UsdGeomXform::Define(stage, SdfPath("/Set"));
    const UsdGeomXform moving = UsdGeomXform::Define(stage, SdfPath("/Set/Moving"));
    const UsdGeomXformOp translate = moving.AddTranslateOp();
    translate.Set(GfVec3d(1, 0, 0), UsdTimeCode(0));
    translate.Set(GfVec3d(3, 0, 0), UsdTimeCode(10));
    UsdPrimTransformParam param("transform", moving.GetPrim(), false, nullptr);

    // A stage walk per read takes tens of microseconds: a million reads
    // would take a minute.
    constexpr int kReads = 1'000'000;
    const auto start = std::chrono::steady_clock::now();
    double sum = 0;
    for (int k = 0; k < kReads; ++k) sum += param.getTransform(0, 0.0).offset[0];
    // Two seconds for a million reads allow two microseconds each, far below the cost of a stage
    // walk, and still leave room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Each read gives exactly 1 and whole numbers of this size are exact in a double, so the sum
    // can be compared without a tolerance.
    EXPECT_EQ(sum, kReads);
    // A remembered value must belong to its time: after a million reads at 0, time 10 has to give
    // 3, and going back to 0 has to give 1 again.
    EXPECT_NEAR(param.getTransform(0, 10.0).offset[0], 3.0, 1e-6);
    EXPECT_EQ(param.getTransform(0, 0.0).offset[0], 1.0);
}

}  // namespace
