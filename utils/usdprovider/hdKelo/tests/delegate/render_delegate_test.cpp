/*
 * Exercises the render delegate through its public calls: making and destroying prims, answering
 * queries, and passing scene-wide values on to the exporter and the renderer. Most tests build a
 * delegate with makeDelegate, which keeps it until the fixture ends; tests that depend on when a
 * delegate dies own it themselves. Whether the settings map holds the facade decides if a delegate
 * has a renderer, and several tests compare the two kinds. Results are read from the returned
 * objects, the exporter's records, the facade or the recorded log messages.
 */
#include "hdKelo/delegate/render_delegate.h"

#include "hdKelo/prims/camera.h"
#include "hdKelo/geometry/curves.h"
#include "hdKelo/prims/instancer.h"
#include "hdKelo/lights/light.h"
#include "hdKelo/lights/light_filter.h"
#include "hdKelo/prims/material.h"
#include "hdKelo/geometry/mesh.h"
#include "hdKelo/geometry/plugin_rprim.h"
#include "hdKelo/geometry/points.h"
#include "hdKelo/prims/render_buffer.h"
#include "hdKelo/prims/render_pass.h"
#include "hdKelo/geometry/volume.h"
#include "hdKelo/geometry/volume_field_assets.h"

#include "pxr/imaging/hd/extComputation.h"
#include "pxr/imaging/hd/tokens.h"

#include "delegate_fixture.h"
#include "exporter_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Turns tokens into plain strings in the same order, so that whole lists can be compared at once,
// order included.
std::vector<std::string> delegateTokenTexts(const TfTokenVector& tokens) {
    std::vector<std::string> texts;
    for (const TfToken& token : tokens) texts.push_back(token.GetString());
    return texts;
}

TEST_F(DelegateTest, WithoutARendererNothingIsMadeAndNoSettingTaken) {
    HdKeloRenderDelegate& delegate = makeDelegate({});
    EXPECT_FALSE(delegate.hasRenderer());
    EXPECT_EQ(delegate.CreateRprim(HdPrimTypeTokens->mesh, SdfPath("/mesh")), nullptr);
    EXPECT_EQ(delegate.CreateSprim(HdPrimTypeTokens->material, SdfPath("/material")), nullptr);
    EXPECT_EQ(delegate.CreateSprim(HdPrimTypeTokens->extComputation, SdfPath("/computation")), nullptr);
    EXPECT_EQ(delegate.CreateFallbackSprim(HdPrimTypeTokens->material), nullptr);
    EXPECT_EQ(delegate.CreateBprim(HdPrimTypeTokens->renderBuffer, SdfPath("/buffer")), nullptr);
    EXPECT_EQ(delegate.CreateInstancer(nullptr, SdfPath("/instancer")), nullptr);
    EXPECT_EQ(delegate.CreateRenderPass(nullptr, HdRprimCollection()), nullptr);
    // The render pass state is the one object in this test that is made even without a renderer.
    EXPECT_NE(delegate.CreateRenderPassState(), nullptr);
    const TfToken key("kelo:SettingsOutput_img_rawFile");
    // With no renderer, a key that would otherwise go to a plug-in is refused. The
    // SetRenderSetting call below then falls back to storing it, so the value reads back.
    EXPECT_FALSE(delegate.setRenderSetting(key, VtValue(0), 0));
    // Refused, so kept as the host's own setting.
    delegate.SetRenderSetting(key, VtValue(0));
    EXPECT_EQ(delegate.GetRenderSetting(key), VtValue(0));
}

TEST_F(DelegateTest, PrimTypeListsAreTheSameForEveryDelegate) {
    const std::vector<std::string> rprims{"mesh",     "basisCurves",        "points",
                                          "volume",   "KeloUsd",            "KeloGeomStaticMesh",
                                          "KeloGeomMeshFile", "KeloGeomMayaHair", "KeloGeomHair"};
    const std::vector<std::string> sprims{
        "camera",           "material",          "diskLight",        "distantLight",  "domeLight",
        "rectLight",        "sphereLight",       "extComputation",   "lightFilter",   "cylinderLight",
        "KeloLightRectangle", "KeloLightSpot",   "KeloLightAmbient", "KeloLightOmni", "KeloLightDome",
        "KeloLightIES",     "KeloLightMesh",     "KeloMayaLightDirect", "KeloSunLight"};
    const std::vector<std::string> bprims{"renderBuffer", "renderSettings", "openvdbAsset", "bprimHoudiniFieldAsset"};
    // One delegate has a renderer and the other has none, so the loop also shows that the lists do
    // not depend on it.
    HdKeloRenderDelegate& first = makeDelegate(withRenderer());
    HdKeloRenderDelegate& second = makeDelegate({});
    for (const HdKeloRenderDelegate* delegate : {&first, &second}) {
        // No rprim plug-in is registered, so the extension adds nothing.
        EXPECT_EQ(delegateTokenTexts(delegate->GetSupportedRprimTypes()), rprims);
        EXPECT_EQ(delegateTokenTexts(delegate->GetSupportedSprimTypes()), sprims);
        EXPECT_EQ(delegateTokenTexts(delegate->GetSupportedBprimTypes()), bprims);
    }
    // Compares addresses and not contents: both delegates must return the same vector object.
    EXPECT_EQ(&first.GetSupportedRprimTypes(), &second.GetSupportedRprimTypes());
}

TEST_F(DelegateTest, RendererTypeRprimsAreMadeAndOnlyUnknownTypesReported) {
    HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
    delegate.setLogCallback(&progress);
    struct RprimTypeCase {
        const char* type;
        bool made;  // a renderer-type prim; any other type is reported
    };
    // The rule these rows pin down is a case-sensitive "Kelo" prefix. The bare prefix and a
    // made-up type after it are accepted, while the shorter "Kel" and the lower-case "keloX" are
    // not.
    const RprimTypeCase cases[] = {
        {"KeloGeomStaticMesh", true}, {"KeloSomethingNew", true}, {"Kelo", true},
        {"Kel", false},               {"keloX", false},           {"cube", false},
    };
    for (const RprimTypeCase& row : cases) {
        // progress collects messages over the whole loop, so each row compares with the count from
        // before its own call.
        const std::size_t before = progress.textsAt(KUtils::kMessageWarning).size();
        HdRprim* rprim = delegate.CreateRprim(TfToken(row.type), SdfPath("/a"));
        // dynamic_cast gives null for a null pointer as well, so refused rows need no check of
        // their own before the cast.
        const auto* prim = dynamic_cast<HdKeloPluginRPrim*>(rprim);
        EXPECT_EQ(prim != nullptr, row.made) << row.type;
        if (prim) {
          EXPECT_EQ(prim->primType, TfToken(row.type));
        }
        delegate.DestroyRprim(rprim);
        const std::vector<std::string> warnings = progress.textsAt(KUtils::kMessageWarning);
        // The count must grow by one for a refused type and by none for a made one. ASSERT matters
        // here, because reading back() from an empty list would be undefined.
        ASSERT_EQ(warnings.size(), before + (row.made ? 0 : 1)) << row.type;
        if (!row.made) {
            EXPECT_EQ(warnings.back(), "Unsupported Rprim type: \"" + std::string(row.type) + "\" /a");
        }
    }
}

TEST_F(DelegateTest, FactoriesMakeTheDelegatesPrimsOverItsExporter) {
    HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
    // Hydra hands this render param to the prims when they sync, so it has to be the same exporter
    // that the test reads.
    EXPECT_EQ(delegate.GetRenderParam(), &delegate.getExporter());

    HdSprim* material = delegate.CreateSprim(HdPrimTypeTokens->material, SdfPath("/looks/red"));
    EXPECT_NE(dynamic_cast<HdKeloMaterial*>(material), nullptr);
    EXPECT_EQ(material->GetId(), SdfPath("/looks/red"));
    // A fallback prim belongs to no scene path, so its id must be empty. The ASSERT guards the
    // dereference that follows.
    HdSprim* fallback = delegate.CreateFallbackSprim(HdPrimTypeTokens->material);
    ASSERT_NE(dynamic_cast<HdKeloMaterial*>(fallback), nullptr);
    EXPECT_TRUE(fallback->GetId().IsEmpty());
    HdSprim* computation = delegate.CreateSprim(HdPrimTypeTokens->extComputation, SdfPath("/computation"));
    EXPECT_NE(dynamic_cast<HdExtComputation*>(computation), nullptr);
    // "coordSys" is not among the supported sprim types, so nothing may be made for it, even with
    // a renderer.
    EXPECT_EQ(delegate.CreateSprim(TfToken("coordSys"), SdfPath("/coords")), nullptr);

    HdBprim* buffer = delegate.CreateBprim(HdPrimTypeTokens->renderBuffer, SdfPath("/buffer"));
    EXPECT_NE(dynamic_cast<HdKeloRenderBuffer*>(buffer), nullptr);
    HdBprim* vdb = delegate.CreateBprim(TfToken("openvdbAsset"), SdfPath("/smoke/density"));
    EXPECT_NE(dynamic_cast<HdKeloVDBAsset*>(vdb), nullptr);
    HdBprim* houdini = delegate.CreateBprim(TfToken("bprimHoudiniFieldAsset"), SdfPath("/smoke/heat"));
    EXPECT_NE(dynamic_cast<HdKeloHoudiniVolumeAsset*>(houdini), nullptr);
    // Both fields were made through the base type, and the delegate has to be able to destroy
    // either kind through that pointer.
    for (HdBprim* field : {vdb, houdini}) delegate.DestroyBprim(field);
    // Listed as supported, but made by no class.
    EXPECT_EQ(delegate.CreateBprim(HdPrimTypeTokens->renderSettings, SdfPath("/settings")), nullptr);
    EXPECT_EQ(delegate.CreateFallbackBprim(HdPrimTypeTokens->renderBuffer), nullptr);

    HdRprim* mesh = delegate.CreateRprim(HdPrimTypeTokens->mesh, SdfPath("/ground"));
    EXPECT_NE(dynamic_cast<HdKeloMesh*>(mesh), nullptr);
    delegate.DestroyRprim(mesh);
    // From here creation and destruction overlap: the curves go while the points still exist, and
    // the points go after the volume is made. Destroying one rprim must not disturb the others.
    HdRprim* curves = delegate.CreateRprim(HdPrimTypeTokens->basisCurves, SdfPath("/hair"));
    EXPECT_NE(dynamic_cast<HdKeloCurves*>(curves), nullptr);
    HdRprim* points = delegate.CreateRprim(HdPrimTypeTokens->points, SdfPath("/dust"));
    EXPECT_NE(dynamic_cast<HdKeloPoints*>(points), nullptr);
    EXPECT_EQ(points->GetId(), SdfPath("/dust"));
    delegate.DestroyRprim(curves);
    HdRprim* volume = delegate.CreateRprim(HdPrimTypeTokens->volume, SdfPath("/smoke"));
    EXPECT_NE(dynamic_cast<HdKeloVolume*>(volume), nullptr);
    delegate.DestroyRprim(points);
    delegate.DestroyRprim(volume);

    HdSprim* camera = delegate.CreateSprim(HdPrimTypeTokens->camera, SdfPath("/cam"));
    EXPECT_NE(dynamic_cast<HdKeloCamera*>(camera), nullptr);
    HdSprim* light = delegate.CreateSprim(HdPrimTypeTokens->rectLight, SdfPath("/key"));
    EXPECT_NE(dynamic_cast<HdKeloLight*>(light), nullptr);
    // Takes whichever type stands first in the renderer's own light list. Such lights must become
    // HdKeloPluginSPrim objects, unlike the rectLight above, which becomes an HdKeloLight.
    HdSprim* rendererLight = delegate.CreateSprim(HdKeloLightTypeTokens().allTokens.front(), SdfPath("/sun"));
    EXPECT_NE(dynamic_cast<HdKeloPluginSPrim*>(rendererLight), nullptr);
    HdSprim* filter = delegate.CreateSprim(HdPrimTypeTokens->lightFilter, SdfPath("/gobo"));
    EXPECT_NE(dynamic_cast<HdKeloLightFilter*>(filter), nullptr);
    for (HdSprim* sprim : {camera, light, rendererLight, filter}) delegate.DestroySprim(sprim);

    HdInstancer* instancer = delegate.CreateInstancer(nullptr, SdfPath("/points"));
    EXPECT_NE(dynamic_cast<HdKeloInstancer*>(instancer), nullptr);
    const HdRenderPassSharedPtr pass = delegate.CreateRenderPass(nullptr, HdRprimCollection());
    // The pass comes back as a shared pointer to the base type, so the cast looks at the raw
    // pointer while pass keeps the object alive. Its exporter must be the delegate's own and not a
    // copy.
    const auto* keloPass = dynamic_cast<const HdKeloRenderPass*>(pass.get());
    ASSERT_NE(keloPass, nullptr);
    EXPECT_EQ(keloPass->exporter, &delegate.getExporter());

    delegate.DestroySprim(material);
    delegate.DestroySprim(fallback);
    delegate.DestroySprim(computation);
    // A null pointer must be accepted by the destroy call of each prim kind, as creation can
    // return null for an unsupported type.
    delegate.DestroySprim(nullptr);
    delegate.DestroyBprim(buffer);
    delegate.DestroyBprim(nullptr);
    delegate.DestroyInstancer(instancer);
    delegate.DestroyInstancer(nullptr);
    delegate.DestroyRprim(nullptr);
}

TEST_F(DelegateTest, EveryDelegateSharesOneResourceRegistry) {
    // Owned by the test and not by makeDelegate, because it has to be destroyed halfway through.
    auto first = std::make_unique<HdKeloRenderDelegate>(withRenderer());
    const HdResourceRegistrySharedPtr registry = first->GetResourceRegistry();
    ASSERT_NE(registry, nullptr);
    // Has no renderer, which shows that the registry is shared whether or not a delegate has one.
    HdKeloRenderDelegate second({});
    EXPECT_EQ(second.GetResourceRegistry(), registry);
    // The first delegate's end must not take the shared registry with it. The local registry
    // pointer keeps the object alive, so an equal address below cannot come from memory that was
    // freed and used again.
    first.reset();
    HdKeloRenderDelegate third({});
    EXPECT_EQ(third.GetResourceRegistry(), registry);
}

TEST_F(DelegateTest, DefaultAovDescriptorsBySingleSampledName) {
    const HdKeloRenderDelegate& delegate = makeDelegate({});
    // The id outputs are integers cleared to -1, which keeps pixels without a hit apart from a
    // valid id 0.
    for (const TfToken& id : {HdAovTokens->primId, HdAovTokens->instanceId, HdAovTokens->elementId}) {
        const HdAovDescriptor descriptor = delegate.GetDefaultAovDescriptor(id);
        EXPECT_EQ(descriptor.format, HdFormatInt32) << id;
        EXPECT_EQ(descriptor.clearValue, VtValue(-1)) << id;
    }
    const HdAovDescriptor normal = delegate.GetDefaultAovDescriptor(HdAovTokens->normal);
    EXPECT_EQ(normal.format, HdFormatFloat32Vec3);
    EXPECT_EQ(normal.clearValue, VtValue(GfVec3f(-1.0f, -1.0f, -1.0f)));
    const HdAovDescriptor depth = delegate.GetDefaultAovDescriptor(HdAovTokens->depth);
    EXPECT_EQ(depth.format, HdFormatFloat32);
    // The type is asserted first, since UncheckedGet on another held type would be undefined.
    ASSERT_TRUE(depth.clearValue.IsHolding<float>());
    // Compares the bit pattern, so a clear value that is merely close does not pass.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(depth.clearValue.UncheckedGet<float>()), 0x5BB1A2BCu);
    // Neye and color share the fallback with "beauty", a name that has no entry among the standard
    // tokens: four floats cleared to zero, without multisampling.
    for (const TfToken& other : {HdAovTokens->Neye, HdAovTokens->color, TfToken("beauty")}) {
        const HdAovDescriptor descriptor = delegate.GetDefaultAovDescriptor(other);
        EXPECT_EQ(descriptor.format, HdFormatFloat32Vec4) << other;
        EXPECT_EQ(descriptor.clearValue, VtValue(GfVec4f(0.0f, 0.0f, 0.0f, 0.0f))) << other;
        EXPECT_FALSE(descriptor.multiSampled);
        EXPECT_TRUE(descriptor.aovSettings.empty());
    }
}

TEST_F(DelegateTest, QueriesHaveTheDelegatesAnswers) {
    HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
    EXPECT_EQ(delegate.GetMaterialBindingPurpose(), HdTokens->full);
    EXPECT_EQ(delegate.GetMaterialNetworkSelector(), TfToken("kelo"));
    EXPECT_EQ(delegateTokenTexts(delegate.GetMaterialRenderContexts()), (std::vector<std::string>{"kelo", "mtlx", "mdl"}));
    EXPECT_TRUE(delegate.GetRenderSettingDescriptors().empty());
    EXPECT_TRUE(delegate.GetRenderStats().empty());
    EXPECT_TRUE(delegate.IsPauseSupported());
    EXPECT_TRUE(delegate.Pause());
    EXPECT_TRUE(delegate.Resume());
    // A setting is stored first, so the version below is read after a change and not just on a new
    // delegate.
    delegate.SetRenderSetting(TfToken("karma:samples"), VtValue(4));
    EXPECT_EQ(delegate.GetRenderSettingsVersion(), 1u);
}

TEST_F(DelegateTest, ASceneTransformIsOnlyKeptWhenItIsNoIdentity) {
    HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
    const std::array<GfVec3f, 3> identity{GfVec3f(1, 0, 0), GfVec3f(0, 1, 0), GfVec3f(0, 0, 1)};
    HdKeloExporter& exporter = delegate.getExporter();
    // The scale alone makes this more than an identity: each axis is multiplied by 0.01, so the
    // diagonal becomes 0.01 while the other entries and the offset stay 0.
    delegate.setSceneTransform(0.01f, identity);
    ASSERT_TRUE(exporter.sceneTransformEnabled);
    EXPECT_FLOAT_EQ(exporter.sceneTransform.m.c0.x, 0.01f);
    EXPECT_FLOAT_EQ(exporter.sceneTransform.m.c1.y, 0.01f);
    EXPECT_FLOAT_EQ(exporter.sceneTransform.m.c2.z, 0.01f);
    EXPECT_EQ(exporter.sceneTransform.m.c0.y, 0.0f);
    EXPECT_EQ(exporter.sceneTransform.offset.x, 0.0f);
    // The transform of the previous call is still enabled at this point, so this checks that an
    // identity switches it off again.
    delegate.setSceneTransform(1.0f, identity);
    EXPECT_FALSE(exporter.sceneTransformEnabled);
    // A rotation off the identity by less than the tolerance is still none.
    delegate.setSceneTransform(1.0f, {GfVec3f(1, 5e-7f, 0), GfVec3f(0, 1, 0), GfVec3f(0, 0, 1)});
    EXPECT_FALSE(exporter.sceneTransformEnabled);
    // A quarter turn about z at scale 1, so the rotation is the one reason to keep it. The first
    // vector given becomes column c0, hence c0.y is 1.
    delegate.setSceneTransform(1.0f, {GfVec3f(0, 1, 0), GfVec3f(-1, 0, 0), GfVec3f(0, 0, 1)});
    EXPECT_TRUE(exporter.sceneTransformEnabled);
    EXPECT_EQ(exporter.sceneTransform.m.c0.y, 1.0f);
}

TEST_F(DelegateTest, FrameRangesBecomeTheOutputsFrameList) {
    HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
    const Kelo::Plugin output = facade->getPluginOfType("SettingsOutput");
    ASSERT_NE(output.handle, nullptr);
    WriteLog writes;
    // Stands in for the plug-in's frames parameter and records what is written to it. The plug-in
    // receives a pointer to this local object.
    RecordingParam frames("frames", writes);
    KUtils::getKeloPluginInterface(output.handle)->setParameter(&frames);

    // Equal ends make a single frame, written as the plain number 5 and not as a list.
    delegate.setFrameRange(5, 5);
    ASSERT_EQ(frames.lastValues.count(), 1);
    EXPECT_EQ(frames.lastValues[0].kind(), KeloUsdValue::NUMBER);
    EXPECT_EQ(frames.lastValues[0].getNumber(), 5.0);

    // A true range is written as one value that is itself a list of its two ends, 1 and 10, and
    // not as ten separate frames. The outer count is 1 again, so lastValues holds just the latest
    // write.
    delegate.setFrameRange(1, 10);
    ASSERT_EQ(frames.lastValues.count(), 1);
    // getList is meaningful just for a list value, so a wrong kind has to stop the test here.
    ASSERT_EQ(frames.lastValues[0].kind(), KeloUsdValue::LIST);
    const Kelo::KUtils::ValueRefList range = frames.lastValues[0].getList();
    ASSERT_EQ(range.count(), 2);
    EXPECT_EQ(range[0].getNumber(), 1.0);
    EXPECT_EQ(range[1].getNumber(), 10.0);
    // frames goes out of scope when this test returns, before the fixture takes the scene down, so
    // the plug-in is given null while frames still exists.
    KUtils::getKeloPluginInterface(output.handle)->setParameter(nullptr);
}

TEST_F(DelegateTest, TheResolutionReachesTheRenderer) {
    HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
    delegate.setResolution(640, 360);
    int width = 0;
    int height = 0;
    // The size is read back from the facade as well as from the exporter's record, since the call
    // has to update both.
    ASSERT_TRUE(facade->getImageSize(width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
    EXPECT_EQ(delegate.getExporter().renderSettings.imageWidth, 640);
    EXPECT_EQ(delegate.getExporter().renderSettings.imageHeight, 360);
    delegate.setPathSet({SdfPath("/a"), SdfPath("/b")});
    EXPECT_EQ(delegate.getExporter().renderSettings.pathSet.size(), 2u);
}

// Counts its runs.
class CountingSyncEvent final : public KfuSyncEvent {
public:
    // The counter lives in the test and is held by reference, so it can be read whatever becomes
    // of the event after it has run. It must outlive the event.
    explicit CountingSyncEvent(int& runs) : runs(runs) {}
    void sync(HdKeloExporter&) override { ++runs; }
    int& runs;
};

TEST_F(DelegateTest, ACommitRunsTheQueuedWorkOnce) {
    HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
    int runs = 0;
    delegate.getExporter().pushSyncEvent(new CountingSyncEvent(runs));
    delegate.CommitResources(nullptr);
    // The second commit finds the event already taken from the queue, so the count must stay at 1.
    delegate.CommitResources(nullptr);
    EXPECT_EQ(runs, 1);
}

TEST_F(DelegateTest, ConstructionSettingsOfTheDriver) {
    HdRenderSettingsMap settings = withRenderer();
    settings[TfToken("kelo:is_top_level")] = VtValue(1);
    // Copied whole when given as a tracked value; then, like every entry of
    // the map, applied as a setting, which reads a plain bool.
    settings[TfToken("kelo:use_production_mode")] = VtValue(true);
    HdKeloRenderDelegate& delegate = makeDelegate(settings);
    const HdKeloExporter& exporter = delegate.getExporter();
    EXPECT_EQ(exporter.sceneState.isTopLevel, 1);
    EXPECT_TRUE(exporter.renderSettings.productionModeRequest.hasValue);
    EXPECT_TRUE(exporter.renderSettings.productionModeRequest.effective());
    // The clay material must exist right after construction with a renderer, before anything has
    // been synced.
    EXPECT_NE(exporter.getClayMaterial().handle, nullptr);
}

TEST_F(DelegateTest, TheRendererMayComeAsTheFirstOfAnArray) {
    using Facades = VtArray<std::shared_ptr<KUtils::KeloUsdKeloRenderer>>;
    // An array with one facade counts as a renderer. An empty array and a value of another type,
    // here the int 7, must leave the delegate without one and not fail.
    EXPECT_TRUE(makeDelegate({{TfToken("kelo:renderer_ptr"), VtValue(Facades{facade})}}).hasRenderer());
    EXPECT_FALSE(makeDelegate({{TfToken("kelo:renderer_ptr"), VtValue(Facades{})}}).hasRenderer());
    EXPECT_FALSE(makeDelegate({{TfToken("kelo:renderer_ptr"), VtValue(7)}}).hasRenderer());
}

TEST_F(DelegateTest, ProductionRendersAreAskedForByTheEnvironmentOrABatch) {
    struct ProductionCase {
        const char* variable;  // null: unset
        bool filename;
        bool timeStamp;
        bool production;
    };
    // "x" is no number and asks for nothing, while "0x10" does ask, so a hexadecimal prefix is
    // understood. With the variable unset, a file name alone is not enough; together with a time
    // stamp it makes a production render.
    const ProductionCase cases[] = {
        {nullptr, false, false, false}, {"1", false, false, true},  {"x", false, false, false},
        {"0x10", false, false, true},   {nullptr, true, false, false}, {nullptr, true, true, true},
    };
    for (const ProductionCase& row : cases) {
        // The environment outlives a row, so each row sets or clears the variable itself. The
        // delegate has to read it again at every construction for the rows to differ.
        if (row.variable) setenv("KFU_RENDER_PRODUCTION", row.variable, 1);
        else unsetenv("KFU_RENDER_PRODUCTION");
        HdRenderSettingsMap settings;
        if (row.filename) settings[TfToken("usdFilename")] = VtValue(std::string("scene.usd"));
        if (row.timeStamp) settings[TfToken("usdFileTimeStamp")] = VtValue(12.0);
        // Built without a renderer, as the production flag is decided from the environment and the
        // map alone.
        const HdKeloRenderDelegate delegate(settings);
        // getExporter is called through a non-const reference, and the cast serves just to read
        // one flag.
        EXPECT_EQ(const_cast<HdKeloRenderDelegate&>(delegate).getExporter().renderSettings.productionRender,
                  row.production)
            << (row.variable ? row.variable : "unset") << " " << row.filename << row.timeStamp;
    }
    // The variable belongs to the whole process and would otherwise reach the delegates that later
    // tests build.
    unsetenv("KFU_RENDER_PRODUCTION");
}

TEST_F(DelegateTest, ItsEndIsTracedToTheLogCallback) {
    // Owned here so that reset() runs the destructor at a chosen moment. A delegate from
    // makeDelegate would end with the fixture, after the checks below.
    auto delegate = std::make_unique<HdKeloRenderDelegate>(withRenderer());
    delegate->setLogCallback(&progress);
    delegate.reset();
    const std::vector<std::string> traces = progress.textsAt(KUtils::kMessageInfo);
    ASSERT_FALSE(traces.empty());
    // Looks at the last message, since setting up or tearing down may have logged others before
    // it.
    EXPECT_EQ(traces.back(), "HdKeloRenderDelegate::~HdKeloRenderDelegate()");
}

}  // namespace
