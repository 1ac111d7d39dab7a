// Variant sets built in code: selection paths, authoring and composition.
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usd/variantSets.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// First a table settles which texts parse as paths, then a single selection path is built, taken
// apart and re-rooted.
TEST(SdfVariantPath, GrammarAndNavigation) {
    struct VariantPathCase {
        const char* text;
        bool valid;
    };
    // A child prim follows the closing brace directly, so "/A{s=x}B" parses where "/A{s=x}/B" does
    // not. An empty variant name is accepted but a missing "=" is not, and a selection needs an
    // absolute prim path in front of it, which rules out both "A{s=x}" and "/{s=x}".
    for (const VariantPathCase& c :
         {VariantPathCase{"/A{s=x}", true}, VariantPathCase{"/A{s=}", true}, VariantPathCase{"/A{s=x}B/C.y", true},
          VariantPathCase{"/A{s=x}{t=y}.z", true}, VariantPathCase{"/A{s=x-1|b}", true},
          VariantPathCase{"/A{s=x}.y", true}, VariantPathCase{"/A{s=x}/B", false}, VariantPathCase{"/A{s}", false},
          VariantPathCase{"/A{1s=x}", false}, VariantPathCase{"/A{s=x y}", false}, VariantPathCase{"A{s=x}", false},
          VariantPathCase{"/{s=x}", false}, VariantPathCase{"/A{s=x", false}})
        EXPECT_EQ(SdfPath::IsValidPathString(c.text), c.valid) << c.text;

    const SdfPath variant = SdfPath("/A/B").AppendVariantSelection("shape", "round");
    EXPECT_EQ(variant, SdfPath("/A/B{shape=round}"));
    EXPECT_TRUE(variant.IsPrimVariantSelectionPath());
    EXPECT_FALSE(variant.IsPrimPath());
    EXPECT_EQ(variant.GetVariantSelection(), (std::pair<std::string, std::string>{"shape", "round"}));
    // Going up from a child passes through the selection before it reaches the prim: Geom's parent
    // is "/A/B{shape=round}", and that path's parent is "/A/B".
    EXPECT_EQ(variant.GetParentPath(), SdfPath("/A/B"));
    const SdfPath child = variant.AppendChild(TfToken("Geom"));
    EXPECT_EQ(child.GetString(), "/A/B{shape=round}Geom");
    EXPECT_TRUE(child.IsPrimPath());
    EXPECT_EQ(child.GetName(), "Geom");
    EXPECT_EQ(child.GetParentPath(), variant);
    EXPECT_EQ(child.AppendProperty(TfToken("radius")).GetPrimPath(), child);
    // Stripping gives the path at which a composed stage shows the same object, with stacked
    // selections removed together.
    EXPECT_EQ(child.StripAllVariantSelections(), SdfPath("/A/B/Geom"));
    EXPECT_EQ(SdfPath("/A{s=x}{t=y}.z").StripAllVariantSelections(), SdfPath("/A.z"));
    EXPECT_TRUE(child.HasPrefix(variant));
    EXPECT_TRUE(variant.HasPrefix(SdfPath("/A/B")));
    // A selection is an element of its own when prefixes are compared, so the plain path to Geom
    // does not lie under the variant, although it is what the variant's child strips to.
    EXPECT_FALSE(SdfPath("/A/B/Geom").HasPrefix(variant));
    // Prefix replacement works in both directions, out of a variant's namespace and into it, and
    // carries a property name along.
    EXPECT_EQ(child.ReplacePrefix(variant, SdfPath("/P")), SdfPath("/P/Geom"));
    EXPECT_EQ(SdfPath("/P/Geom.r").ReplacePrefix(SdfPath("/P"), variant), SdfPath("/A/B{shape=round}Geom.r"));
    EXPECT_EQ(variant.GetPrefixes(), (SdfPathVector{SdfPath("/A"), SdfPath("/A/B"), variant}));
    // The capture has to exist before the two refused appends. A property path cannot take a
    // selection and a variant name cannot hold a space; each refusal returns an empty path and
    // reports one error, hence two.
    pellorn::usd::DiagnosticCapture capture;
    EXPECT_TRUE(SdfPath("/A.x").AppendVariantSelection("s", "v").IsEmpty());
    EXPECT_TRUE(SdfPath("/A").AppendVariantSelection("s", "a b").IsEmpty());
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 2u);
}

// /Model with a set "shape": "round" authors a width and a Sphere child,
// "box" another width, a Cube child, an extra child and a height that the
// prim's own opinion overrides.
UsdStageRefPtr ModelWithShapes() {
    // The stage is returned with no selection authored, so each test picks its own variant.
    const auto stage = UsdStage::CreateInMemory();
    const UsdPrim model = stage->DefinePrim(SdfPath("/Model"), TfToken("Xform"));
    model.CreateAttribute(TfToken("height"), SdfValueTypeNames->Float).Set(1.0f);
    UsdVariantSet shape = model.GetVariantSets().AddVariantSet("shape");
    // Checks in this helper are EXPECT, not ASSERT: a failing ASSERT returns without a value,
    // which does not compile in a function that returns a stage.
    EXPECT_TRUE(shape.AddVariant("round"));
    EXPECT_TRUE(shape.AddVariant("box"));
    const SdfLayerHandle layer = stage->GetRootLayer();
    // Specs are written straight to the layer because the stage takes no paths that name a
    // variant. The prim spec comes first, so that the property has an owner.
    const auto author = [&](const char* prim, const char* type, const char* attribute, float value) {
        EXPECT_TRUE(layer->CreatePrimSpec(SdfPath(prim), SdfSpecifierDef, TfToken(type)));
        const SdfPath path = SdfPath(prim).AppendProperty(TfToken(attribute));
        EXPECT_TRUE(layer->CreatePropertySpec(path, SdfSpecTypeAttribute, SdfValueTypeNames->Float));
        layer->SetField(path, SdfFieldKeys->Default, VtValue(value));
    };
    author("/Model{shape=round}Geom", "Sphere", "size", 2.0f);
    author("/Model{shape=box}Geom", "Cube", "size", 3.0f);
    author("/Model{shape=box}Extra", "Xform", "size", 0.5f);
    // These widths belong to the variant itself, not to a child of it, so the property name is
    // appended to the selection path, as in "/Model{shape=round}.width".
    for (const auto& [variant, width] : {std::pair{"round", 4.0f}, std::pair{"box", 6.0f}}) {
        const SdfPath path = SdfPath("/Model").AppendVariantSelection("shape", variant).AppendProperty(TfToken("width"));
        EXPECT_TRUE(layer->CreatePropertySpec(path, SdfSpecTypeAttribute, SdfValueTypeNames->Float));
        layer->SetField(path, SdfFieldKeys->Default, VtValue(width));
    }
    // Competes with the 1.0 set on the prim above; a reader that sees 7.0 with "box" selected has
    // the strength order wrong.
    const SdfPath height("/Model{shape=box}.height");
    EXPECT_TRUE(layer->CreatePropertySpec(height, SdfSpecTypeAttribute, SdfValueTypeNames->Float));
    layer->SetField(height, SdfFieldKeys->Default, VtValue(7.0f));
    return stage;
}

// The start value of -1 is one that no opinion in these tests authors, so a read that leaves it
// untouched cannot pass for a real result.
float FloatAt(const UsdStageRefPtr& stage, const char* path) {
    float value = -1;
    stage->GetAttributeAtPath(SdfPath(path)).Get(&value);
    return value;
}

// One stage goes through all the steps in order: no selection, round, box, then a session-layer
// selection, a block and a clear. Each step relies on what the one before it left authored, and
// the same prim and set objects are used throughout, so they must keep working as the stage
// recomposes.
TEST(UsdVariantSets, AuthoredInCodeTheSelectionChoosesTheOpinions) {
    const auto stage = ModelWithShapes();
    const UsdPrim model = stage->GetPrimAtPath(SdfPath("/Model"));
    EXPECT_EQ(model.GetVariantSets().GetNames(), std::vector<std::string>{"shape"});
    EXPECT_TRUE(model.HasVariantSets());
    UsdVariantSet shape = model.GetVariantSet("shape");
    // "round" was added first, yet "box" is listed first: names come sorted, not in the order of
    // authoring.
    EXPECT_EQ(shape.GetVariantNames(), (std::vector<std::string>{"box", "round"}));
    EXPECT_TRUE(shape.HasAuthoredVariant("box"));
    EXPECT_FALSE(shape.HasAuthoredVariant("cone"));

    // No selection: no variant's opinions, nor its children.
    EXPECT_FALSE(shape.HasAuthoredVariantSelection());
    EXPECT_FALSE(model.HasAttribute(TfToken("width")));
    EXPECT_TRUE(model.GetChildrenNames().empty());
    // The variant's specs do not show through as prims of the set's name.
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/Model/round")));

    ASSERT_TRUE(shape.SetVariantSelection("round"));
    EXPECT_EQ(shape.GetVariantSelection(), "round");
    EXPECT_EQ(FloatAt(stage, "/Model.width"), 4.0f);
    EXPECT_EQ(model.GetChildrenNames(), TfTokenVector{TfToken("Geom")});
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/Model/Geom")).GetTypeName(), TfToken("Sphere"));
    EXPECT_EQ(FloatAt(stage, "/Model/Geom.size"), 2.0f);

    // The same selection can be made through the collection of sets by naming the set. It replaces
    // "round", so width goes from 4 to 6 and Geom turns from a Sphere into a Cube.
    ASSERT_TRUE(model.GetVariantSets().SetSelection("shape", "box"));
    EXPECT_EQ(FloatAt(stage, "/Model.width"), 6.0f);
    EXPECT_EQ(model.GetChildrenNames(), (TfTokenVector{TfToken("Geom"), TfToken("Extra")}));
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/Model/Geom")).GetTypeName(), TfToken("Cube"));
    EXPECT_EQ(FloatAt(stage, "/Model/Geom.size"), 3.0f);
    // The prim's own opinion is stronger than the variant's.
    EXPECT_EQ(FloatAt(stage, "/Model.height"), 1.0f);
    EXPECT_EQ(model.GetVariantSets().GetAllVariantSelections(), (SdfVariantSelectionMap{{"shape", "box"}}));
    EXPECT_EQ(model.GetVariantSets().GetVariantSelection("shape"), "box");

    // A session-layer selection beats the root layer's; a block hides both.
    stage->SetEditTargetLayer(stage->GetSessionLayer());
    // The edit target is now the session layer, so "round" is written there while "box" stays in
    // the root layer, ready to show again later.
    ASSERT_TRUE(shape.SetVariantSelection("round"));
    EXPECT_EQ(FloatAt(stage, "/Model.width"), 4.0f);
    // A block is an authored opinion with an empty result: the set still reports an authored
    // selection, but no variant contributes and Geom disappears.
    ASSERT_TRUE(shape.BlockVariantSelection());
    EXPECT_TRUE(shape.HasAuthoredVariantSelection());
    EXPECT_EQ(shape.GetVariantSelection(), "");
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/Model/Geom")));
    // Clearing takes the whole field out of the session layer, block included, which lets the root
    // layer's "box" through again.
    ASSERT_TRUE(shape.ClearVariantSelection());
    EXPECT_FALSE(stage->GetSessionLayer()->HasField(SdfPath("/Model"), SdfFieldKeys->VariantSelection));
    EXPECT_EQ(shape.GetVariantSelection(), "box");
}

// Local opinions from the whole layer stack are weighed before any variant. Geom's size is 2.0 in
// the root layer's variant and 9.0 in a sublayer, and the sublayer wins because its opinion sits
// on the prim's plain path.
TEST(UsdVariantSets, PrimOpinionsInEveryLayerBeatTheVariant) {
    const auto stage = ModelWithShapes();
    stage->GetPrimAtPath(SdfPath("/Model")).GetVariantSet("shape").SetVariantSelection("round");
    // Authored on the prim itself, though in the weakest layer of the stack.
    const SdfLayerRefPtr weak = SdfLayer::CreateAnonymous("weak.usda");
    // An "over" with no type name holds no opinion on the type, which is what leaves room for the
    // variant's Sphere.
    weak->CreatePrimSpec(SdfPath("/Model/Geom"), SdfSpecifierOver);
    weak->CreatePropertySpec(SdfPath("/Model/Geom.size"), SdfSpecTypeAttribute, SdfValueTypeNames->Float);
    weak->SetField(SdfPath("/Model/Geom.size"), SdfFieldKeys->Default, VtValue(9.0f));
    // The anonymous layer is found by its identifier, and it lives only as long as something holds
    // it; the local reference keeps it alive until the stage has it.
    stage->GetRootLayer()->SetSubLayerPaths({weak->GetIdentifier()});
    EXPECT_EQ(FloatAt(stage, "/Model/Geom.size"), 9.0f);
    // Unauthored in the weak layer, the type still comes from the variant.
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/Model/Geom")).GetTypeName(), TfToken("Sphere"));
}

TEST(UsdVariantSets, SelectionsAuthoredInsideAVariantChooseNestedSets) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdPrim model = stage->DefinePrim(SdfPath("/Model"));
    // Adding the set and its variant selects nothing, so "high" contributes only after the
    // selection further down.
    model.GetVariantSets().AddVariantSet("lod").AddVariant("high");
    const SdfLayerHandle layer = stage->GetRootLayer();
    // The "high" variant lists a set "look" and selects its "red" variant.
    const SdfPath high("/Model{lod=high}");
    // The set "look" is listed on the variant and not on the prim, so the model has it only while
    // "high" is selected.
    layer->SetField(high, SdfFieldKeys->VariantSetNames, VtValue(SdfStringListOp::CreateExplicit({"look"})));
    layer->SetField(high, SdfFieldKeys->VariantSelection, VtValue(SdfVariantSelectionMap{{"look", "red"}}));
    // Two selections in a row address a variant within a variant. Nothing here calls AddVariant
    // for "red"; creating this property is enough to make it, as the list of names below shows.
    const SdfPath red("/Model{lod=high}{look=red}.color");
    ASSERT_TRUE(layer->CreatePropertySpec(red, SdfSpecTypeAttribute, SdfValueTypeNames->Float));
    layer->SetField(red, SdfFieldKeys->Default, VtValue(0.25f));
    EXPECT_FALSE(model.HasAttribute(TfToken("color")));
    // One selection settles two sets: "high" comes in, brings its own choice of "red" with it, and
    // the color of 0.25 appears on the model.
    model.GetVariantSet("lod").SetVariantSelection("high");
    EXPECT_EQ(model.GetVariantSets().GetNames(), (std::vector<std::string>{"lod", "look"}));
    EXPECT_EQ(model.GetVariantSet("look").GetVariantNames(), std::vector<std::string>{"red"});
    EXPECT_EQ(FloatAt(stage, "/Model.color"), 0.25f);
}

// Variant names come in dictionary order; a path naming a variant is a
// layer's, never a stage's, and no spec goes under a set with no variant named.
TEST(UsdVariantSets, NamesInDictionaryOrderAndVariantPathsStayInTheLayer) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdPrim model = stage->DefinePrim(SdfPath("/Model"));
    UsdVariantSet lod = model.GetVariantSets().AddVariantSet("lod");
    for (const char* name : {"v10", "v2", "v1"}) lod.AddVariant(name);
    // Runs of digits compare as numbers, so v2 precedes v10; a plain character comparison would
    // put v10 ahead of v2.
    EXPECT_EQ(lod.GetVariantNames(), (std::vector<std::string>{"v1", "v2", "v10"}));
    {
        // The capture has its own scope so that its count covers this one call.
        pellorn::usd::DiagnosticCapture capture;
        EXPECT_FALSE(stage->DefinePrim(SdfPath("/Model{lod=v1}Body")).IsValid());
        EXPECT_GE(capture.Count(TfDiagnosticType::CodingError), 1u);
    }
    // Looking up a variant path on the stage simply finds no prim.
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/Model{lod=v1}")).IsValid());
    {
        pellorn::usd::DiagnosticCapture capture;
        // The path itself is well formed, since the grammar allows an empty variant name, but it
        // names no variant that could own the spec.
        EXPECT_FALSE(stage->GetRootLayer()->CreatePrimSpec(SdfPath("/Model{lod=}Body"), SdfSpecifierDef));
        EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 1u);
    }
    // The refused calls leave nothing behind: no Body under v1 and no variant with an empty name
    // in the list.
    EXPECT_FALSE(stage->GetRootLayer()->HasSpec(SdfPath("/Model{lod=v1}Body")));
    EXPECT_EQ(lod.GetVariantNames(), (std::vector<std::string>{"v1", "v2", "v10"}));
}

// Flattening writes the composed result at plain paths, so the values match what the stage gives
// with "box" selected, including the height of 1.0 that beats the variant's 7.0.
TEST(UsdVariantSets, FlatteningBakesTheSelectedVariant) {
    const auto stage = ModelWithShapes();
    stage->GetPrimAtPath(SdfPath("/Model")).GetVariantSet("shape").SetVariantSelection("box");
    const SdfLayerRefPtr flat = stage->Flatten();
    EXPECT_EQ(flat->GetField(SdfPath("/Model/Geom"), SdfFieldKeys->TypeName), VtValue(TfToken("Cube")));
    EXPECT_EQ(flat->GetField(SdfPath("/Model.width"), SdfFieldKeys->Default), VtValue(6.0f));
    EXPECT_EQ(flat->GetField(SdfPath("/Model.height"), SdfFieldKeys->Default), VtValue(1.0f));
    EXPECT_TRUE(flat->HasSpec(SdfPath("/Model/Extra")));
    // Neither selection paths nor the list of sets survive, so the flattened layer can no longer
    // be switched to "round".
    for (const SdfPath& path : flat->GetSpecPaths()) EXPECT_FALSE(path.ContainsPrimVariantSelection()) << path;
    EXPECT_FALSE(flat->HasField(SdfPath("/Model"), SdfFieldKeys->VariantSetNames));
}

}  // namespace
