// Composition arcs read from many threads while the stage's layer is edited.
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/attribute.h"
#include "pxr/usd/usd/stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Every reader finds the referenced model's child and its value on each
// round, while the writer's edits renew the stage's caches under them.
TEST(UsdCompositionConcurrency, ReferencedPrimsReadFromManyThreadsWhileTheLayerIsEdited) {
    const SdfLayerRefPtr model = SdfLayer::CreateAnonymous("model.usda");
    model->CreatePrimSpec(SdfPath("/Model/Geom"), SdfSpecifierDef, TfToken("Mesh"));
    model->CreatePropertySpec(SdfPath("/Model/Geom.size"), SdfSpecTypeAttribute, SdfValueTypeNames->Double);
    model->SetField(SdfPath("/Model/Geom.size"), SdfFieldKeys->Default, VtValue(2.0));
    model->SetDefaultPrim(TfToken("Model"));
    const auto stage = UsdStage::CreateInMemory();
    const SdfLayerHandle root = stage->GetRootLayer();
    for (int k = 0; k < 8; ++k) {
        const SdfPath copy("/World/Copy" + std::to_string(k));
        root->CreatePrimSpec(copy, SdfSpecifierDef);
        root->SetField(copy, SdfFieldKeys->References,
                       VtValue(SdfReferenceListOp::CreateExplicit({SdfReference(model->GetIdentifier())})));
    }
    std::atomic<int> missed{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            for (int round = 0; round < 20; ++round)
                for (int k = 0; k < 8; ++k) {
                    double size = 0;
                    const UsdAttribute attribute =
                        stage->GetAttributeAtPath(SdfPath("/World/Copy" + std::to_string(k) + "/Geom.size"));
                    if (!attribute || !attribute.Get(&size) || size != 2.0) ++missed;
                }
        });
    std::thread writer([&] {
        for (int k = 0; k < 50; ++k) root->CreatePrimSpec(SdfPath("/Other/D" + std::to_string(k)), SdfSpecifierDef);
    });
    writer.join();
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(missed.load(), 0);
}

}  // namespace
