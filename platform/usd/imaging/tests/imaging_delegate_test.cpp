/*
 * Drives a UsdImagingDelegate over small in-memory stages and checks what reaches Hydra: rprims,
 * sprims, transforms, visibility, render tags, materials, refine levels, light links and camera
 * parameters. Most tests follow one path: build a stage, populate the delegate from it, run the
 * engine to sync, then compare the delegate's answers with what the recording rprims stored.
 * Populating is what creates the prims in the render index, so tests that only query the delegate
 * or look prims up skip the engine. Tests of dirty bits read them between the change and the next
 * engine run, because syncing cleans them.
 */
#include "pxr/base/gf/range1f.h"
#include "pxr/imaging/hd/camera.h"
#include "pxr/imaging/hd/engine.h"
#include "pxr/imaging/hd/light.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdShade/schemas.h"
#include "pxr/usdImaging/usdImaging/delegate.h"
#include "recording_render_delegate.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace pellorn::hd::testing;

namespace {

// Gf matrices transform row vectors, so the translation sits in the fourth row and not in the
// fourth column.
GfMatrix4d Translation(double x, double y, double z) {
    GfMatrix4d m(1.0);
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return m;
}

// A stage of a moved group holding a quad, an invisible mesh and a guide,
// a camera, a rectangle light and a material bound to the quad.
UsdStageRefPtr MakeStage() {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomXform world = UsdGeomXform::Define(stage, SdfPath("/World"));
    // Every prim defined below under /World inherits this translation and has none of its own, so
    // (1, 2, 3) is the world transform the tests expect of them.
    world.AddTranslateOp().Set(GfVec3d(1.0, 2.0, 3.0));
    const UsdGeomMesh quad = UsdGeomMesh::Define(stage, SdfPath("/World/Quad"));
    quad.CreateFaceVertexCountsAttr().Set(VtIntArray{4});
    quad.CreateFaceVertexIndicesAttr().Set(VtIntArray{0, 1, 2, 3});
    quad.CreatePointsAttr().Set(VtArray<GfVec3f>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    UsdGeomMesh::Define(stage, SdfPath("/World/Hidden")).MakeInvisible();
    UsdGeomMesh::Define(stage, SdfPath("/World/Guide")).CreatePurposeAttr().Set(UsdGeomTokens->guide);
    UsdGeomCamera::Define(stage, SdfPath("/World/Cam"));
    // Defined by type name and raw attribute name. Tests ask for the value as "intensity", without
    // the "inputs:" prefix.
    stage->DefinePrim(SdfPath("/World/Light"), TfToken("RectLight"))
        .CreateAttribute(TfToken("inputs:intensity"), SdfValueTypeNames->Float)
        .Set(5.0f);
    const UsdShadeMaterial material = UsdShadeMaterial::Define(stage, SdfPath("/Looks/Red"));
    UsdShadeMaterialBindingAPI::Apply(quad.GetPrim()).Bind(material);
    return stage;
}

// Everything needed to image one stage. The members are declared in dependency order: the render
// delegate writes to the journal, the index uses the render delegate, and the scene delegate fills
// the index. Destruction runs the other way, so the scene delegate goes before the index it
// populated; reordering the members would break both directions.
struct Imaging {
    // The two lists are the prim types the render delegate claims to support, and they decide
    // which prims of the stage get imaged. Tests narrow them to see prims left out.
    explicit Imaging(TfTokenVector rprimTypes = {HdPrimTypeTokens->mesh},
                     TfTokenVector sprimTypes = {HdPrimTypeTokens->camera, HdPrimTypeTokens->rectLight,
                                                 HdPrimTypeTokens->material})
        : renderDelegate(journal, std::move(rprimTypes), std::move(sprimTypes)) {}

    Journal journal;
    RecordingRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    UsdImagingDelegate delegate{index.get(), SdfPath::AbsoluteRootPath()};
    HdEngine engine;

    // The path must name an rprim that is already in the index, because the lookup result is
    // dereferenced without a check. The cast relies on this render delegate creating
    // RecordingRprim objects.
    const RecordingRprim& Rprim(const char* path) const {
        return *static_cast<const RecordingRprim*>(index->GetRprim(SdfPath(path)));
    }
};

}  // namespace

TEST(UsdImagingDelegate, AMeshUnderAMovedXformReachesItsRprimWithWorldTransformAndTopology) {
    const auto stage = MakeStage();
    Imaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    imaging.engine.Execute(imaging.index.get(), nullptr);

    // The ids come back in path order rather than in order of definition: Quad was defined first
    // and is listed last. The invisible mesh and the guide are present as well.
    EXPECT_EQ(imaging.index->GetRprimIds(),
              (SdfPathVector{SdfPath("/World/Guide"), SdfPath("/World/Hidden"), SdfPath("/World/Quad")}));
    const RecordingRprim& quad = imaging.Rprim("/World/Quad");
    // The quad authors no transform, so this value comes wholly from its parent.
    EXPECT_EQ(quad.transform, Translation(1.0, 2.0, 3.0));
    EXPECT_EQ(quad.topology.faceVertexCounts, VtIntArray{4});
    EXPECT_EQ(quad.topology.faceVertexIndices, (VtIntArray{0, 1, 2, 3}));
    EXPECT_TRUE(quad.visible);
    EXPECT_EQ(quad.renderTag, TfToken("geometry"));
    EXPECT_EQ(quad.materialId, SdfPath("/Looks/Red"));
    const VtValue points = imaging.delegate.Get(SdfPath("/World/Quad"), TfToken("points"));
    // UncheckedGet does no type check of its own, so the held type has to be asserted before it is
    // used.
    ASSERT_TRUE(points.IsHolding<VtArray<GfVec3f>>());
    EXPECT_EQ(points.UncheckedGet<VtArray<GfVec3f>>().size(), 4u);
}

TEST(UsdImagingDelegate, InvisibleAndGuidePrimsKeepTheirStateAndTag) {
    const auto stage = MakeStage();
    Imaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    imaging.engine.Execute(imaging.index.get(), nullptr);
    // Invisibility is state on an existing rprim and does not keep the prim out of the index.
    EXPECT_FALSE(imaging.Rprim("/World/Hidden").visible);
    EXPECT_EQ(imaging.Rprim("/World/Guide").renderTag, TfToken("guide"));
    // Purpose and visibility are independent: the guide is told apart by its render tag alone and
    // still reports itself visible.
    EXPECT_TRUE(imaging.Rprim("/World/Guide").visible);
}

TEST(UsdImagingDelegate, CamerasLightsAndMaterialsBecomeSprimsOfTheirHydraTypes) {
    const auto stage = MakeStage();
    Imaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    // No engine run is needed here, since Populate has already inserted the sprims.
    EXPECT_NE(imaging.index->GetSprim(HdPrimTypeTokens->camera, SdfPath("/World/Cam")), nullptr);
    EXPECT_NE(imaging.index->GetSprim(HdPrimTypeTokens->rectLight, SdfPath("/World/Light")), nullptr);
    EXPECT_NE(imaging.index->GetSprim(HdPrimTypeTokens->material, SdfPath("/Looks/Red")), nullptr);
    EXPECT_EQ(imaging.delegate.GetLightParamValue(SdfPath("/World/Light"), TfToken("intensity")), VtValue(5.0f));
    // The light inherits the group's translation in the same way as the meshes do.
    EXPECT_EQ(imaging.delegate.GetTransform(SdfPath("/World/Light")), Translation(1.0, 2.0, 3.0));
}

TEST(UsdImagingDelegate, PrimsOfTypesTheRenderDelegateLacksAreLeftOut) {
    const auto stage = MakeStage();
    // With no rprim types supported, none of the three meshes may be inserted. Of the sprims, only
    // the camera's type is on offer.
    Imaging imaging({}, {HdPrimTypeTokens->camera});
    imaging.delegate.Populate(stage->GetPseudoRoot());
    EXPECT_TRUE(imaging.index->GetRprimIds().empty());
    EXPECT_NE(imaging.index->GetSprim(HdPrimTypeTokens->camera, SdfPath("/World/Cam")), nullptr);
    EXPECT_EQ(imaging.index->GetSprim(HdPrimTypeTokens->rectLight, SdfPath("/World/Light")), nullptr);
}

TEST(UsdImagingDelegate, ANewTimeResyncsWhatMoved) {
    const auto stage = MakeStage();
    // The stage already has an unsuffixed translate op on /World, so the second one needs the
    // "anim" suffix to get a name of its own. The two ops compose, which makes the animated offset
    // add to the fixed (1, 2, 3).
    const UsdGeomXformOp anim = UsdGeomXform(stage->GetPrimAtPath(SdfPath("/World")))
                                    .AddTranslateOp(UsdGeomXformOp::PrecisionDouble, TfToken("anim"));
    anim.Set(GfVec3d(0, 0, 0), 0.0);
    anim.Set(GfVec3d(10, 0, 0), 10.0);
    Imaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    imaging.engine.Execute(imaging.index.get(), nullptr);
    // The anim op contributes nothing at its first sample, which leaves the static translation.
    EXPECT_EQ(imaging.Rprim("/World/Quad").transform, Translation(1.0, 2.0, 3.0));
    imaging.delegate.SetTime(5.0);
    imaging.engine.Execute(imaging.index.get(), nullptr);
    // Time 5 lies halfway between the samples at 0 and 10, so the op is interpolated to x = 5 and
    // the total is 1 + 5 = 6. The rprim holds this only if SetTime marked it dirty for the second
    // engine run.
    EXPECT_EQ(imaging.Rprim("/World/Quad").transform, Translation(6.0, 2.0, 3.0));
}

TEST(UsdImagingDelegate, KeepsTheRefineLevelWindowPolicyAndSamplingCameraItIsGiven) {
    const auto stage = MakeStage();
    Imaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    imaging.delegate.SetRefineLevelFallback(1);
    {
        // The capture lives in its own block so that it covers just the rejected call.
        pellorn::usd::DiagnosticCapture capture;
        imaging.delegate.SetRefineLevelFallback(9);
        EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 1u);
    }
    // The out-of-range level was refused and not clamped: the fallback is still the 1 set before,
    // not 8.
    EXPECT_EQ(imaging.delegate.GetRefineLevelFallback(), 1);

    const SdfPath camera("/World/Cam");
    // Fit is the policy reported until one is set.
    EXPECT_EQ(imaging.delegate.GetCameraParamValue(camera, HdCameraTokens->windowPolicy), VtValue(CameraUtilFit));
    imaging.delegate.SetWindowPolicy(CameraUtilMatchHorizontally);
    EXPECT_EQ(imaging.delegate.GetCameraParamValue(camera, HdCameraTokens->windowPolicy),
              VtValue(CameraUtilMatchHorizontally));
    imaging.delegate.SetCameraForSampling(camera);
    EXPECT_EQ(imaging.delegate.GetCameraForSampling(), camera);
}

// Each step changes refine levels and lists the rprims whose display style
// it marks dirty, then every rprim's level after the next sync.
TEST(UsdImagingDelegate, RefineLevelsAreThePrimsOwnElseTheFallbackAndAChangeMarksTheDisplayStyle) {
    const auto stage = MakeStage();
    Imaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    // This first sync clears the bits that every new rprim starts with. Without it each prim would
    // look dirty in the first step, whatever the step changed.
    imaging.engine.Execute(imaging.index.get(), nullptr);
    const SdfPath quad("/World/Quad"), guide("/World/Guide"), hidden("/World/Hidden");
    // One row of the table: a change, the rprims it should mark before the next sync, and the
    // effective level of all three rprims after it.
    struct RefineStep {
        const char* what;
        std::function<void(UsdImagingDelegate&)> change;
        std::set<SdfPath> marked;
        int quadLevel, guideLevel, hiddenLevel;
    };
    // The steps share one delegate and build on each other, so their order matters. A mark is
    // expected only where the effective level changes: the fallback of 3 skips the quad, which has
    // its own 2. Giving the guide its own 3 changes nothing yet, but it is why the later fallback
    // of 1 reaches just the hidden mesh. Clearing the quad then drops it from 2 to that fallback
    // of 1.
    const RefineStep steps[] = {
        {"the quad's own level", [&](UsdImagingDelegate& d) { d.SetRefineLevel(quad, 2); }, {quad}, 2, 0, 0},
        {"the same level again", [&](UsdImagingDelegate& d) { d.SetRefineLevel(quad, 2); }, {}, 2, 0, 0},
        {"a new fallback", [](UsdImagingDelegate& d) { d.SetRefineLevelFallback(3); }, {guide, hidden}, 2, 3, 3},
        {"the guide's own level equal to the fallback",
         [&](UsdImagingDelegate& d) { d.SetRefineLevel(guide, 3); }, {}, 2, 3, 3},
        {"a fallback the guide no longer follows", [](UsdImagingDelegate& d) { d.SetRefineLevelFallback(1); },
         {hidden}, 2, 3, 1},
        {"the quad's level cleared", [&](UsdImagingDelegate& d) { d.ClearRefineLevel(quad); }, {quad}, 1, 3, 1},
        {"a level out of range",
         [&](UsdImagingDelegate& d) {
             pellorn::usd::DiagnosticCapture capture;
             // The level is rejected with one coding error. The hidden mesh is not marked and
             // stays at 1.
             d.SetRefineLevel(hidden, 9);
             EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 1u);
         },
         {}, 1, 3, 1},
    };
    HdChangeTracker& tracker = imaging.index->GetChangeTracker();
    for (const RefineStep& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(imaging.delegate);
        // Checked before the engine runs, because the sync below clears the bits. Unmarked prims
        // are checked too, so a change that dirties too much fails as well.
        for (const SdfPath& id : {quad, guide, hidden})
            EXPECT_EQ(HdChangeTracker::IsDisplayStyleDirty(tracker.GetRprimDirtyBits(id), id), step.marked.contains(id))
                << id;
        imaging.engine.Execute(imaging.index.get(), nullptr);
        // The rprims read their style when marked, so theirs lag behind a missed mark.
        for (const auto& [id, level] : {std::pair{quad, step.quadLevel}, std::pair{guide, step.guideLevel},
                                        std::pair{hidden, step.hiddenLevel}}) {
            EXPECT_EQ(imaging.delegate.GetDisplayStyle(id).refineLevel, level) << id;
            EXPECT_EQ(imaging.Rprim(id.GetText()).displayStyle.refineLevel, level) << id;
        }
    }
    // The quad has no level of its own by now, so this is the last accepted fallback in an
    // otherwise default style.
    EXPECT_EQ(imaging.delegate.GetDisplayStyle(quad), HdDisplayStyle(1));
    // Nothing else of the style is authored.
    EXPECT_FALSE(imaging.delegate.GetDisplayStyle(quad).flatShadingEnabled);
    EXPECT_TRUE(imaging.delegate.GetDisplayStyle(quad).displacementEnabled);
}

// Lights linking the prims of a group: Key lights all of /World but Quad's
// face group, and shadows only Quad (explicitly); Fill links everything.
TEST(UsdImagingDelegate, LightLinkCollectionsBecomeTheCategoriesOfThePrimsTheyHold) {
    const auto stage = MakeStage();
    // Two nested meshes under the quad: one is named in an exclude below, and the other can be
    // excluded only through its parent.
    for (const char* path : {"/World/Quad/Cap", "/World/Quad/Cap/Inner"}) UsdGeomMesh::Define(stage, SdfPath(path));
    const UsdPrim key = stage->DefinePrim(SdfPath("/World/Key"), TfToken("SphereLight"));
    // The light link collection includes the whole stage unless told otherwise. Turning the root
    // off makes the includes and excludes below decide alone.
    key.CreateAttribute(TfToken("collection:lightLink:includeRoot"), SdfValueTypeNames->Bool).Set(false);
    key.CreateRelationship(TfToken("collection:lightLink:includes")).SetTargets({SdfPath("/World")});
    key.CreateRelationship(TfToken("collection:lightLink:excludes")).SetTargets({SdfPath("/World/Quad/Cap")});
    // With explicitOnly, membership covers the listed paths and not their descendants, so Cap and
    // Inner do not enter the shadow collection through Quad.
    key.CreateAttribute(TfToken("collection:shadowLink:expansionRule"), SdfValueTypeNames->Token)
        .Set(TfToken("explicitOnly"));
    key.CreateRelationship(TfToken("collection:shadowLink:includes")).SetTargets({SdfPath("/World/Quad")});
    // Fill authors no collections at all, which makes it link everything.
    stage->DefinePrim(SdfPath("/World/Fill"), TfToken("SphereLight"));
    Imaging imaging({HdPrimTypeTokens->mesh}, {HdPrimTypeTokens->sphereLight});
    imaging.delegate.Populate(stage->GetPseudoRoot());
    imaging.engine.Execute(imaging.index.get(), nullptr);

    // A category is named after the collection's own path, so the light and the prims it holds can
    // be matched by comparing tokens.
    const TfToken light("/World/Key.collection:lightLink"), shadow("/World/Key.collection:shadowLink");
    EXPECT_EQ(imaging.delegate.GetLightParamValue(SdfPath("/World/Key"), HdLightTokens->lightLink), VtValue(light));
    EXPECT_EQ(imaging.delegate.GetLightParamValue(SdfPath("/World/Key"), HdLightTokens->shadowLink), VtValue(shadow));
    // A light that links everything gets the empty token, and no category is spent on it: none of
    // the prims below lists one for Fill.
    EXPECT_EQ(imaging.delegate.GetLightParamValue(SdfPath("/World/Fill"), HdLightTokens->lightLink), VtValue(TfToken()));
    // Quad is in the light collection through /World and in the shadow collection by name. Cap is
    // excluded from the first, Inner follows its parent, and neither is in the second, so both
    // lists are empty. Hidden and Guide come in through /World only.
    const std::pair<const char*, VtArray<TfToken>> held[] = {
        {"/World/Quad", {light, shadow}},       {"/World/Hidden", {light}}, {"/World/Guide", {light}},
        {"/World/Quad/Cap", {}}, {"/World/Quad/Cap/Inner", {}}};
    for (const auto& [path, categories] : held) {
        // The delegate's answer and the copy the rprim took during its sync are compared
        // separately.
        EXPECT_EQ(imaging.delegate.GetCategories(SdfPath(path)), categories) << path;
        EXPECT_EQ(imaging.Rprim(path).categories, categories) << path;
    }

    // An edit of a collection reaches every prim's categories.
    key.GetRelationship(TfToken("collection:lightLink:excludes")).SetTargets({});
    // The stage edit is turned into dirty bits here. The engine must not run before they are read,
    // since it would clear them.
    imaging.delegate.ApplyPendingUpdates();
    EXPECT_TRUE(imaging.index->GetChangeTracker().GetRprimDirtyBits(SdfPath("/World/Quad/Cap")) &
                HdChangeTracker::DirtyCategories);
    imaging.engine.Execute(imaging.index.get(), nullptr);
    // With the exclude gone, Inner joins the light collection again through /World. It stays out
    // of the shadow collection, which lists just Quad.
    EXPECT_EQ(imaging.Rprim("/World/Quad/Cap/Inner").categories, VtArray<TfToken>{light});
}

// A point instancer places its prototypes' lights as it places gprims; a
// camera or material there stays unimaged.
TEST(UsdImagingDelegate, LightsInAPrototypeBecomeLightsOfTheInstancer) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomPointInstancer lamps = UsdGeomPointInstancer::Define(stage, SdfPath("/Lamps"));
    // The target is defined only further down. Relationship targets are plain paths, so it just
    // has to exist by the time the delegate populates.
    lamps.CreatePrototypesRel().SetTargets({SdfPath("/Lamps/Protos/Bulb")});
    lamps.CreateProtoIndicesAttr().Set(VtIntArray{0, 0});
    lamps.CreatePositionsAttr().Set(VtArray<GfVec3f>{{1, 0, 0}, {2, 0, 0}});
    const UsdGeomXform bulb = UsdGeomXform::Define(stage, SdfPath("/Lamps/Protos/Bulb"));
    bulb.AddTranslateOp().Set(GfVec3d(0, 0, 4));
    stage->DefinePrim(SdfPath("/Lamps/Protos/Bulb/Glow"), TfToken("SphereLight"))
        .CreateAttribute(TfToken("inputs:intensity"), SdfValueTypeNames->Float)
        .Set(3.0f);
    UsdGeomCamera::Define(stage, SdfPath("/Lamps/Protos/Bulb/Eye"));
    // Cameras are supported here, so the camera's absence below is due to its place in a prototype
    // and not to its type.
    Imaging imaging({}, {HdPrimTypeTokens->sphereLight, HdPrimTypeTokens->camera});
    imaging.delegate.Populate(stage->GetPseudoRoot());

    // The id is made of the instancer's path, the prototype's index, the prim's name and a running
    // number. Glow is the first prim imaged for prototype 0.
    const SdfPath glow("/Lamps/proto0_Glow_id0");
    EXPECT_NE(imaging.index->GetSprim(HdPrimTypeTokens->sphereLight, glow), nullptr);
    // Nothing is inserted at the light's own path, or it would also shine from where the prototype
    // stands.
    EXPECT_EQ(imaging.index->GetSprim(HdPrimTypeTokens->sphereLight, SdfPath("/Lamps/Protos/Bulb/Glow")), nullptr);
    EXPECT_EQ(imaging.index->GetSprim(HdPrimTypeTokens->camera, SdfPath("/Lamps/Protos/Bulb/Eye")), nullptr);
    EXPECT_EQ(imaging.delegate.GetInstancerId(glow), SdfPath("/Lamps"));
    EXPECT_EQ(imaging.delegate.GetInstancerPrototypes(SdfPath("/Lamps")), SdfPathVector{glow});
    // Both entries of protoIndices choose prototype 0, so the light appears at instances 0 and 1.
    EXPECT_EQ(imaging.delegate.GetInstanceIndices(SdfPath("/Lamps"), glow), (VtIntArray{0, 1}));
    EXPECT_EQ(imaging.delegate.GetLightParamValue(glow, HdLightTokens->intensity), VtValue(3.0f));
    // Placed relative to the prototype root's parent, as the instances expect.
    EXPECT_EQ(imaging.delegate.GetTransform(glow), Translation(0, 0, 4));

    // A new position marks the light as one of the instancer's prims.
    lamps.GetPositionsAttr().Set(VtArray<GfVec3f>{{5, 0, 0}, {6, 0, 0}});
    // The engine runs before the edit is applied. Run afterwards, it would sync the light and
    // could clear the bit that is checked below.
    imaging.engine.Execute(imaging.index.get(), nullptr);
    imaging.delegate.ApplyPendingUpdates();
    EXPECT_TRUE(imaging.index->GetChangeTracker().GetSprimDirtyBits(glow) & HdLight::DirtyInstancer);
}

TEST(UsdImagingDelegate, CamerasAnswerHydrasUnitsAndForms) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdPrim lens = UsdGeomCamera::Define(stage, SdfPath("/Lens")).GetPrim();
    // These five values are lengths and are checked together below. The offsets differ in sign, so
    // a lost sign would show.
    const std::pair<const char*, float> lengths[] = {{"horizontalAperture", 36.0f}, {"verticalAperture", 24.0f},
                                                     {"horizontalApertureOffset", 3.6f},
                                                     {"verticalApertureOffset", -2.4f}, {"focalLength", 50.0f}};
    for (const auto& [name, value] : lengths)
        lens.CreateAttribute(TfToken(name), SdfValueTypeNames->Float).Set(value);
    lens.CreateAttribute(TfToken("clippingRange"), SdfValueTypeNames->Float2).Set(GfVec2f(0.5f, 2000.0f));
    lens.CreateAttribute(TfToken("projection"), SdfValueTypeNames->Token).Set(TfToken("orthographic"));
    lens.CreateAttribute(TfToken("fStop"), SdfValueTypeNames->Float).Set(2.8f);
    Imaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());

    const SdfPath id("/Lens");
    // Tenths of a scene unit as authored, scene units in Hydra.
    for (const auto& [name, value] : lengths) {
        const VtValue answer = imaging.delegate.GetCameraParamValue(id, TfToken(name));
        ASSERT_TRUE(answer.IsHolding<float>()) << name;
        // For instance, a 36 aperture is answered as 3.6 and the -2.4 offset as -0.24. The
        // quotient is not exact in binary, hence the tolerant comparison.
        EXPECT_FLOAT_EQ(answer.UncheckedGet<float>(), value / 10.0f) << name;
    }
    // The clipping range is already in scene units and is not divided by ten. Only its form
    // changes, from a two-component vector to a range.
    EXPECT_EQ(imaging.delegate.GetCameraParamValue(id, HdCameraTokens->clippingRange),
              VtValue(GfRange1f(0.5f, 2000.0f)));
    // The authored token is answered as Hydra's enum. VtValue equality also compares the held
    // type, so a token would fail here.
    EXPECT_EQ(imaging.delegate.GetCameraParamValue(id, HdCameraTokens->projection), VtValue(HdCamera::Orthographic));
    EXPECT_EQ(imaging.delegate.GetCameraParamValue(id, HdCameraTokens->fStop), VtValue(2.8f));
}

TEST(HdDisplayStyle, ALevelOutsideZeroToEightIsACodingErrorAndClamped) {
    // Both bounds are legal, so 0 and 8 pass through without an error, while -1 becomes 0 and 12
    // becomes 8. The style clamps, unlike the delegate's setters, which keep the previous level.
    for (const auto& [level, expected] : {std::pair{-1, 0}, std::pair{0, 0}, std::pair{8, 8}, std::pair{12, 8}}) {
        pellorn::usd::DiagnosticCapture capture;
        EXPECT_EQ(HdDisplayStyle(level).refineLevel, expected) << level;
        EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), level == expected ? 0u : 1u) << level;
    }
}

TEST(UsdImagingDelegate, PopulatingAgainAddsOnlyPrimsNotYetPopulated) {
    const auto stage = MakeStage();
    Imaging imaging;
    // Only the quad's subtree is populated at first, so the second call meets both a prim it
    // already knows and prims it has not seen.
    imaging.delegate.Populate(stage->GetPrimAtPath(SdfPath("/World/Quad")));
    UsdGeomMesh::Define(stage, SdfPath("/World/Late"));
    // Opened just before the second Populate, so that inserting the quad twice would be counted as
    // an error.
    pellorn::usd::DiagnosticCapture capture;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 0u);
    EXPECT_EQ(imaging.index->GetRprimIds(), (SdfPathVector{SdfPath("/World/Guide"), SdfPath("/World/Hidden"),
                                                           SdfPath("/World/Late"), SdfPath("/World/Quad")}));
}

TEST(UsdImagingDelegate, AMeshsTopologyCarriesItsMaterialSubsetsAndItsTagsTheCreases) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomMesh strip = UsdGeomMesh::Define(stage, SdfPath("/Strip"));
    strip.CreateFaceVertexCountsAttr().Set(VtIntArray{4, 4});
    // Two quads side by side: vertices 0, 1, 2 run along one edge and 3, 4, 5 along the other, and
    // the faces share the edge from 1 to 4.
    strip.CreateFaceVertexIndicesAttr().Set(VtIntArray{0, 1, 4, 3, 1, 2, 5, 4});
    strip.GetPrim().CreateAttribute(TfToken("creaseIndices"), SdfValueTypeNames->IntArray).Set(VtIntArray{0, 1, 2});
    // A length counts vertices, so this is one crease through 0, 1 and 2, which makes two edges.
    // The three lengths must add up to the number of crease indices, and the single sharpness
    // applies to the whole crease.
    strip.GetPrim().CreateAttribute(TfToken("creaseLengths"), SdfValueTypeNames->IntArray).Set(VtIntArray{3});
    strip.GetPrim()
        .CreateAttribute(TfToken("creaseSharpnesses"), SdfValueTypeNames->FloatArray)
        .Set(VtFloatArray{4.0f});
    const UsdShadeMaterial red = UsdShadeMaterial::Define(stage, SdfPath("/Looks/Red"));
    const UsdShadeMaterial blue = UsdShadeMaterial::Define(stage, SdfPath("/Looks/Blue"));
    const UsdShadeMaterialBindingAPI binding = UsdShadeMaterialBindingAPI::Apply(strip.GetPrim());
    // Blue is bound to the mesh as a whole. The left subset overrides it on face 0, while the
    // right subset on face 1 gets no binding.
    binding.Bind(blue);
    const UsdGeomSubset left = binding.CreateMaterialBindSubset(TfToken("left"), VtIntArray{0}, UsdGeomTokens->face);
    UsdShadeMaterialBindingAPI::Apply(left.GetPrim()).Bind(red);
    binding.CreateMaterialBindSubset(TfToken("right"), VtIntArray{1}, UsdGeomTokens->face);

    Imaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    const HdMeshTopology topology = imaging.delegate.GetMeshTopology(SdfPath("/Strip"));
    // Asserted because the elements are indexed right after.
    ASSERT_EQ(topology.geomSubsets.size(), 2u);
    EXPECT_EQ(topology.geomSubsets[0],
              (HdGeomSubset{HdGeomSubset::TypeFaceSet, SdfPath("/Strip/left"), SdfPath("/Looks/Red"), VtIntArray{0}}));
    // A subset bound to nothing of its own takes the mesh's material.
    EXPECT_EQ(topology.geomSubsets[1].materialId, SdfPath("/Looks/Blue"));
    // The creases travel in the subdivision tags and not in the topology queried above, so they
    // need a query of their own.
    const PxOsdSubdivTags tags = imaging.delegate.GetSubdivTags(SdfPath("/Strip"));
    EXPECT_EQ(tags.GetCreaseLengths(), VtIntArray{3});
    EXPECT_EQ(tags.GetCreaseIndices(), (VtIntArray{0, 1, 2}));
    EXPECT_EQ(tags.GetCreaseWeights(), VtFloatArray{4.0f});
}
