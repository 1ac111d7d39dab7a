// Stages, prims and attributes built in code.
#include "pxr/usd/usd/stage.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

// Tests path grammar, value type names, layer offsets and stages held in memory. The stage tests
// write through prims, attributes or layers and then read the composed result back, so a failure
// may lie in the writing or in the composing. Wrong calls are made on purpose while a
// DiagnosticCapture is in scope. Its count adds up over its whole life, so moving a call across
// the line that creates it, or reordering the checks, changes the expected numbers.
PXR_NAMESPACE_USING_DIRECTIVE

namespace {

TEST(SdfPath, GrammarAndNavigation) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Relative paths, a lone property and "." are valid. Rejected are a trailing or doubled slash,
    // a name that starts with a digit, a second property part, a trailing colon and a property on
    // the root.
    for (const Case& c : {Case{"/", true}, Case{"/A/B", true}, Case{"/A/B.primvars:st", true}, Case{"A/B", true},
                          Case{"../A", true}, Case{".attr", true}, Case{".", true}, Case{"", false},
                          Case{"/A/", false}, Case{"/A//B", false}, Case{"/1A", false}, Case{"/A.b.c", false},
                          Case{"/A.b:", false}, Case{"/.x", false}})
        EXPECT_EQ(SdfPath::IsValidPathString(c.text), c.valid) << c.text;
    const SdfPath p("/World/Mesh.primvars:st");
    EXPECT_TRUE(p.IsPropertyPath());
    EXPECT_TRUE(p.IsNamespacedPropertyPath());
    EXPECT_EQ(p.GetName(), "primvars:st");
    EXPECT_EQ(p.GetPrimPath(), SdfPath("/World/Mesh"));
    // The first step up drops the property and gives /World/Mesh; the second drops Mesh.
    EXPECT_EQ(p.GetParentPath().GetParentPath(), SdfPath("/World"));
    EXPECT_EQ(SdfPath("/World").GetParentPath(), SdfPath::AbsoluteRootPath());
    // The root's parent is the empty path, so a walk upwards ends there.
    EXPECT_TRUE(SdfPath::AbsoluteRootPath().GetParentPath().IsEmpty());
    EXPECT_EQ(SdfPath::AbsoluteRootPath().AppendChild(TfToken("A")).AppendProperty(TfToken("x")), SdfPath("/A.x"));
    // The anchor is the prim /A/C itself: ".." drops C, which leaves /A, and B.x is added to that.
    EXPECT_EQ(SdfPath("../B.x").MakeAbsolutePath(SdfPath("/A/C")), SdfPath("/A/B.x"));
    EXPECT_EQ(SdfPath("/A/B/C").ReplacePrefix(SdfPath("/A/B"), SdfPath("/P")), SdfPath("/P/C"));
    EXPECT_TRUE(SdfPath("/A/B.x").HasPrefix(SdfPath("/A")));
    // Prefixes match by whole elements, so /AB is not under /A though its text starts the same
    // way.
    EXPECT_FALSE(SdfPath("/AB").HasPrefix(SdfPath("/A")));
    // The property counts as an element: A, B and x make 3.
    EXPECT_EQ(SdfPath("/A/B.x").GetPathElementCount(), 3u);
    EXPECT_EQ(SdfPath("/A/B").GetCommonPrefix(SdfPath("/A/C")), SdfPath("/A"));
    // Created only now, so that it counts just the two bad calls below. Both return the empty path
    // and report an error.
    pellorn::usd::DiagnosticCapture capture;
    EXPECT_TRUE(SdfPath("/bad//path").IsEmpty());
    EXPECT_TRUE(SdfPath("/A.x").AppendChild(TfToken("B")).IsEmpty());
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 2u);
}

TEST(SdfValueTypeNames, RolesScalarsArraysAndDimensions) {
    const SdfValueTypeName color = SdfValueTypeNames->Color3fArray;
    EXPECT_EQ(color.GetAsToken(), TfToken("color3f[]"));
    EXPECT_TRUE(color.IsArray());
    EXPECT_EQ(color.GetScalarType(), SdfValueTypeNames->Color3f);
    EXPECT_EQ(color.GetRole(), SdfValueRoleNames->Color);
    EXPECT_EQ(color.GetCPPTypeName(), "VtArray<GfVec3f>");
    // The two names differ in role but hold the same C++ type, and only the latter is compared
    // here.
    EXPECT_TRUE(SdfValueTypeNames->Color3f.IsSameTypeAs(SdfValueTypeNames->Float3));
    EXPECT_EQ(SdfValueTypeNames->Matrix4d.GetDimensions(), (SdfTupleDimensions{{4, 4}, 2}));
    EXPECT_EQ(SdfValueTypeNames->TexCoord2f.GetRole(), TfToken("TextureCoordinate"));
    EXPECT_EQ(SdfSchema::GetInstance().FindType("point3f[]"), SdfValueTypeNames->Point3fArray);
    EXPECT_FALSE(SdfSchema::GetInstance().FindType("flaot"));
    // A bare value carries no role, so the plain Float3 is found and not a colour or point type of
    // the same C++ type.
    EXPECT_EQ(SdfSchema::GetInstance().FindType(VtValue(GfVec3f())), SdfValueTypeNames->Float3);
    EXPECT_EQ(SdfValueTypeNames->Asset.GetDefaultValue(), VtValue(SdfAssetPath()));
}

TEST(UsdStage, PrimsAttributesAndTimeSamplesBuiltInCode) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdPrim world = stage->DefinePrim(SdfPath("/World/Geo"), TfToken("Xform"));
    ASSERT_TRUE(world);
    // Only /World/Geo was asked for; its ancestor is defined along with it.
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/World")).IsDefined());
    const UsdAttribute f = world.CreateAttribute(TfToken("f"), SdfValueTypeNames->Float);
    EXPECT_TRUE(f.Set(0.0f, 0.0));
    EXPECT_TRUE(f.Set(10.0f, 10.0));
    float value = 0;
    // Floats are interpolated linearly: between 0 at time 0 and 10 at time 10, time 2.5 gives 2.5.
    ASSERT_TRUE(f.Get(&value, 2.5));
    EXPECT_FLOAT_EQ(value, 2.5f);
    EXPECT_TRUE(f.ValueMightBeTimeVarying());
    std::vector<double> times;
    f.GetTimeSamples(&times);
    EXPECT_EQ(times, (std::vector<double>{0, 10}));
    {
        pellorn::usd::DiagnosticCapture capture;
        // The literal 1.0 is a double and the attribute holds floats. Neither this write nor the
        // read into an int below is converted; both fail with a coding error.
        EXPECT_FALSE(f.Set(1.0));
        int wrong = 0;
        EXPECT_FALSE(f.Get(&wrong, 1.0));
        EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 2u);
        // The default time has no number: asking for one gives NaN and a third error on top of the
        // two already counted.
        EXPECT_TRUE(std::isnan(UsdTimeCode::Default().GetValue()));
        EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 3u);
    }
    const UsdAttribute i = world.CreateAttribute(TfToken("i"), SdfValueTypeNames->Int);
    i.Set(1, 0.0);
    i.Set(5, 10.0);
    int held = 0;
    // Integers are not interpolated: the sample at 0 holds until the one at 10, so time 9 still
    // reads 1.
    ASSERT_TRUE(i.Get(&held, 9.0));
    EXPECT_EQ(held, 1);
    // A block hides the samples set at 0 and 10, so the read that gave 2.5 before now fails.
    EXPECT_TRUE(f.Block());
    EXPECT_FALSE(f.Get(&value, 2.5));
    EXPECT_FALSE(f.HasAuthoredValue());
    stage->SetDefaultPrim(stage->GetPrimAtPath(SdfPath("/World")));
    EXPECT_EQ(stage->GetDefaultPrim().GetPath(), SdfPath("/World"));
    // The layer keeps the default prim as a name, not as a path.
    EXPECT_EQ(stage->GetRootLayer()->GetDefaultPrim(), TfToken("World"));
    stage->GetPrimAtPath(SdfPath("/World")).SetCustomDataByKey(TfToken("kelo:note"), VtValue(std::string("x")));
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/World")).GetCustomDataByKey(TfToken("kelo:note")), VtValue(std::string("x")));
}

// Readers share the stage's lookup caches while another thread edits its
// layer: every reader sees every prim that was there from the start, and
// the edits are all seen once they are made.
TEST(UsdStageConcurrency, LookupsFromManyThreadsAgreeWhileTheLayerIsEdited) {
    constexpr int kChildren = 100;
    constexpr int kEdits = 50;
    const auto stage = UsdStage::CreateInMemory();
    // All children exist before a reader starts, so any count below 100 is a miss and not a matter
    // of timing.
    for (int k = 0; k < kChildren; ++k) stage->DefinePrim(SdfPath("/Root/C" + std::to_string(k)));
    std::atomic<int> missed{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                std::size_t found = 0;
                // Prims under /Other appear while this loop runs, so only children of /Root are
                // counted.
                for (const UsdPrim& prim : stage->Traverse())
                    if (prim.GetPath().GetParentPath() == SdfPath("/Root")) ++found;
                if (found != kChildren) ++missed;
                // Looks up every seventh child by path as well, since traversal alone would not
                // test single lookups.
                for (int k = 0; k < kChildren; k += 7)
                    if (!stage->GetPrimAtPath(SdfPath("/Root/C" + std::to_string(k)))) ++missed;
            }
        });
    std::thread writer([&] {
        for (int k = 0; k < kEdits; ++k) stage->DefinePrim(SdfPath("/Other/D" + std::to_string(k)));
    });
    // The threads hold references to locals of this test, so all are joined before it ends, and
    // the count of misses is read only after that.
    writer.join();
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(missed.load(), 0);
    for (int k = 0; k < kEdits; ++k) EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Other/D" + std::to_string(k)))) << k;
}

TEST(UsdStage, SessionLayerIsStrongestAndEditTargetsChoose) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdAttribute a = stage->DefinePrim(SdfPath("/A")).CreateAttribute(TfToken("x"), SdfValueTypeNames->Int);
    a.Set(1);
    // The same attribute handle now writes to the session layer; the 1 set before stays in the
    // root layer, as the last check shows.
    stage->SetEditTargetLayer(stage->GetSessionLayer());
    a.Set(2);
    int x = 0;
    a.Get(&x);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(stage->GetLayerStack().front(), stage->GetSessionLayer());
    // Passing false leaves the session layer out, so the root layer comes first.
    EXPECT_EQ(stage->GetLayerStack(false).front(), stage->GetRootLayer());
    stage->SetEditTargetLayer(stage->GetRootLayer());
    stage->GetRootLayer()->GetField(SdfPath("/A.x"), SdfFieldKeys->Default).Get<int>();
    EXPECT_EQ(stage->GetRootLayer()->GetFieldAs<int>(SdfPath("/A.x"), SdfFieldKeys->Default), 1);
}

TEST(UsdStage, AnonymousSublayersAndMutingByIdentifier) {
    const auto stage = UsdStage::CreateInMemory();
    const SdfLayerRefPtr weak = SdfLayer::CreateAnonymous("weak");
    weak->CreatePrimSpec(SdfPath("/A"), SdfSpecifierDef, TfToken("Scope"));
    // The layer has no file, so its identifier serves as the sublayer path.
    stage->GetRootLayer()->InsertSubLayerPath(weak->GetIdentifier());
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/A")));
    stage->MuteLayer(weak->GetIdentifier());
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/A")));
    EXPECT_EQ(stage->GetMutedLayers(), std::vector<std::string>{weak->GetIdentifier()});
    pellorn::usd::DiagnosticCapture capture;
    // The root layer cannot be muted; trying to is a coding error.
    stage->MuteLayer(stage->GetRootLayer()->GetIdentifier());
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 1u);
}

TEST(UsdStage, LayersPerStageAreCapped) {
    pellorn::usd::DiagnosticCapture capture;
    std::vector<SdfLayerRefPtr> chain;
    for (std::size_t i = 0; i < UsdStage::kMaxLayers + 10; ++i) chain.push_back(SdfLayer::CreateAnonymous());
    // Each layer names the next as its sublayer, and the last names none, hence the bound of i +
    // 1.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->InsertSubLayerPath(chain[i + 1]->GetIdentifier());
    const auto stage = UsdStage::Open(chain.front());
    EXPECT_EQ(stage->GetLayerStack().size(), UsdStage::kMaxLayers);
    // Named by the layer whose sublayer is cut: the 255th of the chain, the
    // stage's session layer being the first of its 256.
    EXPECT_TRUE(capture.Contains("Sublayers of @" + chain[UsdStage::kMaxLayers - 2]->GetIdentifier() +
                                 "@ past the 256th layer of the stage are left out"));
    // Of the 266 layers in the chain 255 fit beside the session layer. The 11 left out share a
    // single warning.
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 1u);
}

TEST(SdfLayerOffset, ComposesInvertsAndStaysAlignedWithSublayers) {
    const SdfLayerOffset outer(10, 2), inner(5, 1);
    // An offset maps a time to offset + scale * time: 10 + 2 * 3 = 16.
    EXPECT_DOUBLE_EQ(outer * 3.0, 16);
    // The inner one turns t into 5 + t, the outer one that into 10 + 2 * (5 + t) = 20 + 2t.
    EXPECT_EQ(outer * inner, SdfLayerOffset(20, 2)) << "inner applies first";
    EXPECT_DOUBLE_EQ(outer.GetInverse() * (outer * 7.0), 7);
    struct Case {
        SdfLayerOffset offset;
        bool valid;
    };
    // Valid means that both numbers are finite and the scale is not 0; a negative offset is fine.
    for (const Case& c : {Case{SdfLayerOffset(), true}, Case{SdfLayerOffset(-4, 0.5), true},
                          Case{SdfLayerOffset(1, 0), false}, Case{SdfLayerOffset(std::nan(""), 1), false},
                          Case{SdfLayerOffset(0, INFINITY), false}})
        EXPECT_EQ(c.offset.IsValid(), c.valid) << c.offset.GetOffset() << " " << c.offset.GetScale();

    const SdfLayerRefPtr layer = SdfLayer::CreateAnonymous("offsets.usda");
    layer->InsertSubLayerPath("a.usda");
    layer->InsertSubLayerPath("c.usda");
    layer->SetSubLayerOffset(SdfLayerOffset(1, 2), 1);
    // Inserting b at index 1 pushes c to index 2, and c's offset must move with it, while b starts
    // with the identity.
    layer->InsertSubLayerPath("b.usda", 1);
    EXPECT_EQ(layer->GetSubLayerOffsets(),
              (std::vector<SdfLayerOffset>{SdfLayerOffset(), SdfLayerOffset(), SdfLayerOffset(1, 2)}));
    // Removing a moves c back to index 1, again with its offset.
    layer->RemoveSubLayerPath(0);
    EXPECT_EQ(layer->GetSubLayerOffset(1), SdfLayerOffset(1, 2));
    pellorn::usd::DiagnosticCapture capture;
    // Reading past the end gives the identity offset and an error; writing at a negative index is
    // an error too.
    EXPECT_EQ(layer->GetSubLayerOffset(5), SdfLayerOffset());
    layer->SetSubLayerOffset(SdfLayerOffset(3), -1);
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 2u);
}

}  // namespace
