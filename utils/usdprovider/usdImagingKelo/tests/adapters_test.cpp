/*
 * Runs the adapters inside a real Hydra render index, with a recording render delegate in place of
 * a renderer. A test builds a stage in memory, chooses the rprim and sprim types the render
 * delegate claims to support, and then either populates the index and looks at what arrived or
 * fetches an adapter and calls it directly. The choice of types matters most, because the adapters
 * decide from it whether a prim is added.
 */
#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/material.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdShade/schemas.h"
#include "pxr/usdImaging/usdImaging/delegate.h"
#include "recording_render_delegate.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace pellorn::hd::testing;

namespace {

const TfToken kStaticMesh("KeloGeomStaticMesh");
const TfToken kLightRectangle("KeloLightRectangle");
const TfToken kKeloUsd("KeloUsd");

// The plug-in is found through the build's folder, as USD finds plug-ins.
class UsdImagingKelo : public ::testing::Test {
protected:
    // USD reads this variable when its plug-in registry starts up, so it has to be set before the
    // first stage or adapter lookup. Later tests merely set the same value again.
    void SetUp() override { setenv("PXR_PLUGINPATH_NAME", PELLORN_USD_IMAGING_KELO_DIR, 1); }

    // One prim for each kind of adapter: a shape, a light and a filter, side by side under the
    // root so that none affects another's path.
    static UsdStageRefPtr MakeStage() {
        const auto stage = UsdStage::CreateInMemory();
        stage->DefinePrim(SdfPath("/Box"), kStaticMesh);
        stage->DefinePrim(SdfPath("/Panel"), kLightRectangle);
        stage->DefinePrim(SdfPath("/Gobo"), TfToken("KeloTextureLightFilter"));
        return stage;
    }
};

// The member order is the construction order and must stay: the render delegate takes the journal,
// the index takes the render delegate, and the imaging delegate takes the index. Destruction runs
// in reverse, so the imaging delegate goes while its index still exists.
struct Imaging {
    Imaging(TfTokenVector rprimTypes, TfTokenVector sprimTypes)
        : renderDelegate(journal, std::move(rprimTypes), std::move(sprimTypes)) {}

    Journal journal;
    RecordingRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    UsdImagingDelegate delegate{index.get(), SdfPath::AbsoluteRootPath()};
};

}  // namespace

TEST_F(UsdImagingKelo, RendererPrimsBecomeHydraPrimsUnderADelegateListingTheirTypes) {
    const auto stage = MakeStage();
    // "KeloUsd" has no prim of its own on the stage; it is listed because the filter's Populate
    // asks for it.
    Imaging imaging({kStaticMesh, kKeloUsd}, {kLightRectangle, HdPrimTypeTokens->lightFilter});
    imaging.delegate.Populate(stage->GetPseudoRoot());
    // Comparing the whole list also proves that the light and the filter did not become rprims.
    EXPECT_EQ(imaging.index->GetRprimIds(), SdfPathVector{SdfPath("/Box")});
    EXPECT_EQ(imaging.index->GetRprimTypeId(SdfPath("/Box")), kStaticMesh);
    EXPECT_NE(imaging.index->GetSprim(kLightRectangle, SdfPath("/Panel")), nullptr);
    EXPECT_NE(imaging.index->GetSprim(HdPrimTypeTokens->lightFilter, SdfPath("/Gobo")), nullptr);
}

TEST_F(UsdImagingKelo, NothingIsAddedUnderADelegateLackingTheTypes) {
    const auto stage = MakeStage();
    // The light filter needs "KeloUsd" among the rprim types, not its own.
    Imaging imaging({HdPrimTypeTokens->mesh}, {HdPrimTypeTokens->lightFilter});
    imaging.delegate.Populate(stage->GetPseudoRoot());
    EXPECT_TRUE(imaging.index->GetRprimIds().empty());
    EXPECT_EQ(imaging.index->GetSprim(kLightRectangle, SdfPath("/Panel")), nullptr);
    EXPECT_EQ(imaging.index->GetSprim(HdPrimTypeTokens->lightFilter, SdfPath("/Gobo")), nullptr);
}

TEST_F(UsdImagingKelo, PropertyChangesGiveTheLightsAndFiltersDirtyBits) {
    const auto stage = MakeStage();
    // Empty type lists are enough here, since nothing is populated and the dirty bits depend on
    // the property name alone.
    Imaging imaging({}, {});
    const auto light = imaging.delegate.GetAdapter(kLightRectangle);
    const auto filter = imaging.delegate.GetAdapter(TfToken("KeloTextureLightFilter"));
    ASSERT_TRUE(light && filter);
    const UsdPrim panel = stage->GetPrimAtPath(SdfPath("/Panel"));
    const UsdPrim gobo = stage->GetPrimAtPath(SdfPath("/Gobo"));
    // Only the light's bits vary by property; the filter is expected to give the same mask in each
    // case.
    struct Case {
        const char* property;
        HdDirtyBits light;
    };
    for (const Case& c : {Case{"xformOp:translate", 1}, Case{"xformOpOrder", 1}, Case{"inputs:intensity", 2},
                          Case{"inputs:color", 2}}) {
        EXPECT_EQ(light->ProcessPropertyChange(panel, panel.GetPath(), TfToken(c.property)), c.light) << c.property;
        EXPECT_EQ(filter->ProcessPropertyChange(gobo, gobo.GetPath(), TfToken(c.property)), 0x7fffffu)
            << c.property;
    }
}

TEST_F(UsdImagingKelo, TheFilterAnswersNoOtherKey) {
    const auto stage = MakeStage();
    const UsdPrim gobo = stage->GetPrimAtPath(SdfPath("/Gobo"));
    // The attribute has a value under the very name that is asked for, so an empty answer comes
    // from the key being refused and not from missing data.
    gobo.CreateAttribute(TfToken("transform"), SdfValueTypeNames->Float).Set(1.0f);
    Imaging imaging({kKeloUsd}, {HdPrimTypeTokens->lightFilter});
    const auto filter = imaging.delegate.GetAdapter(TfToken("KeloTextureLightFilter"));
    ASSERT_TRUE(filter);
    EXPECT_TRUE(filter->Get(gobo, gobo.GetPath(), TfToken("transform"), 0.0, nullptr).IsEmpty());
}

TEST_F(UsdImagingKelo, TheFilterHandsOutItsNetworkUnderTheLightFilterTerminal) {
    const auto stage = MakeStage();
    const UsdPrim gobo = stage->GetPrimAtPath(SdfPath("/Gobo"));
    const UsdShadeShader checker = UsdShadeShader::Define(stage, SdfPath("/Gobo/Checker"));
    checker.SetShaderId(TfToken("KeloTexChecker"));
    UsdShadeConnectableAPI(gobo)
        .CreateInput(TfToken("texture"), SdfValueTypeNames->Color3f)
        .ConnectToSource(checker.CreateOutput(TfToken("rgb"), SdfValueTypeNames->Color3f));
    Imaging imaging({kKeloUsd}, {HdPrimTypeTokens->lightFilter});
    // The delegate's Get below finds the adapter through the populated path, so this has to come
    // first.
    imaging.delegate.Populate(stage->GetPseudoRoot());

    const VtValue value = imaging.delegate.Get(SdfPath("/Gobo"), TfToken("kelo_lightfilter_as_shader"));
    ASSERT_TRUE(value.IsHolding<HdMaterialNetworkMap>());
    const HdMaterialNetworkMap& networks = value.UncheckedGet<HdMaterialNetworkMap>();
    ASSERT_EQ(networks.map.count(HdMaterialTerminalTokens->lightFilter), 1u);
    const HdMaterialNetwork& network = networks.map.at(HdMaterialTerminalTokens->lightFilter);
    // Nodes are listed from upstream to downstream: the checker that feeds the filter comes first,
    // and the filter prim, as the terminal, comes last.
    ASSERT_EQ(network.nodes.size(), 2u);
    EXPECT_EQ(network.nodes[0].identifier, TfToken("KeloTexChecker"));
    EXPECT_EQ(network.nodes[1].path, SdfPath("/Gobo"));
    ASSERT_EQ(network.relationships.size(), 1u);
    // In a Hydra relationship the output side is the receiving node, so outputName is the filter's
    // input "texture" and not the checker's output "rgb".
    EXPECT_EQ(network.relationships[0].outputName, TfToken("texture"));
}

TEST_F(UsdImagingKelo, RendererShapesArePlacedAsPointInstancerPrototypes) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomPointInstancer forest = UsdGeomPointInstancer::Define(stage, SdfPath("/Forest"));
    stage->DefinePrim(SdfPath("/Forest/Protos/Box"), kStaticMesh);
    stage->DefinePrim(SdfPath("/Forest/Protos/Panel"), kLightRectangle);
    // The target is the parent of both prims, so the box and the panel together form the single
    // prototype 0.
    forest.CreatePrototypesRel().SetTargets({SdfPath("/Forest/Protos")});
    // Two entries, both 0, place that prototype twice, which is why the box is expected to report
    // instances 0 and 1.
    forest.CreateProtoIndicesAttr().Set(VtIntArray{0, 0});
    forest.CreatePositionsAttr().Set(VtArray<GfVec3f>{{0, 0, 0}, {1, 0, 0}});
    // The light type is supported here, so the panel's absence below cannot be put down to the
    // type check in Populate.
    Imaging imaging({kStaticMesh}, {kLightRectangle});
    imaging.delegate.Populate(stage->GetPseudoRoot());

    // A shape inside a prototype is indexed under a path made by the point instancer's adapter,
    // below the instancer, and not under its stage path.
    const SdfPath box("/Forest/proto0_Box_id0");
    EXPECT_EQ(imaging.index->GetRprimIds(), SdfPathVector{box});
    EXPECT_EQ(imaging.index->GetRprimTypeId(box), kStaticMesh);
    EXPECT_EQ(imaging.delegate.GetInstanceIndices(SdfPath("/Forest"), box), (VtIntArray{0, 1}));
    // Lights are not instanced: the panel inside the prototype is not populated.
    EXPECT_EQ(imaging.index->GetSprim(kLightRectangle, SdfPath("/Forest/Protos/Panel")), nullptr);
}
