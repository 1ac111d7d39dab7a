// Composition arcs read from many threads while the stage's layer is edited.
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/attribute.h"
#include "pxr/base/tf/notice.h"
#include "pxr/usd/usd/notice.h"
#include "pxr/usd/usd/stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A model layer whose default prim /Model holds /Model/Geom.size = `size`.
SdfLayerRefPtr ConcurrencyModel(const char* name, double size) {
    const SdfLayerRefPtr model = SdfLayer::CreateAnonymous(name);
    model->CreatePrimSpec(SdfPath("/Model/Geom"), SdfSpecifierDef, TfToken("Mesh"));
    model->CreatePropertySpec(SdfPath("/Model/Geom.size"), SdfSpecTypeAttribute, SdfValueTypeNames->Double);
    model->SetField(SdfPath("/Model/Geom.size"), SdfFieldKeys->Default, VtValue(size));
    model->SetDefaultPrim(TfToken("Model"));
    return model;
}

// Every reader finds the referenced model's child and its value on each
// round, while the writer's edits renew the stage's caches under them.
TEST(UsdCompositionConcurrency, ReferencedPrimsReadFromManyThreadsWhileTheLayerIsEdited) {
    const SdfLayerRefPtr model = ConcurrencyModel("model.usda", 2.0);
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

// Stages composing a referenced layer start listening to it while another
// thread edits it and its notices are being delivered: no thread waits on
// another for good, and every stage hears the edits made after it composed.
TEST(UsdCompositionConcurrency, StagesStartHearingAReferencedLayerWhileItIsEdited) {
    const SdfLayerRefPtr model = ConcurrencyModel("heard.usda", 1.0);
    std::atomic<bool> editing{true};
    std::thread writer([&] {
        for (int k = 0; editing.load(); ++k)
            model->SetField(SdfPath("/Model/Geom.size"), SdfFieldKeys->Default, VtValue(1.0 + k % 2));
    });
    std::atomic<int> deaf{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                const auto stage = UsdStage::CreateInMemory();
                stage->GetRootLayer()->CreatePrimSpec(SdfPath("/Copy"), SdfSpecifierDef);
                stage->GetRootLayer()->SetField(
                    SdfPath("/Copy"), SdfFieldKeys->References,
                    VtValue(SdfReferenceListOp::CreateExplicit({SdfReference(model->GetIdentifier())})));
                if (!stage->GetAttributeAtPath(SdfPath("/Copy/Geom.size"))) ++deaf;
                std::atomic<int> heard{0};
                struct Listener {
                    std::atomic<int>* count;
                    void OnChanged(const UsdNotice::ObjectsChanged& notice, const UsdStageWeakPtr&) {
                        if (!notice.GetChangedInfoOnlyPaths().empty()) ++*count;
                    }
                } listener{&heard};
                TfNotice::Key key = TfNotice::Register(&listener, &Listener::OnChanged, UsdStageWeakPtr(stage));
                while (heard.load() == 0 && editing.load()) std::this_thread::yield();
                TfNotice::Revoke(key);
                if (heard.load() == 0) ++deaf;
            }
        });
    for (std::thread& reader : readers) reader.join();
    editing = false;
    writer.join();
    EXPECT_EQ(deaf.load(), 0);
}

}  // namespace
