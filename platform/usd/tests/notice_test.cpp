/*
 * Checks which paths a stage reports in its ObjectsChanged notices, and whether it reports them as
 * resyncs or as value changes. Each test builds a stage, attaches a StageChangeLog to it, makes an
 * edit through the stage or directly on a layer, then compares the drained log with the exact
 * strings expected. A log hears only what happens after it is built, so setup edits are made first
 * wherever they should stay out of the results. Draining also clears the log, so every check
 * covers just the edits since the previous drain.
 */
#include "pxr/base/tf/notice.h"
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/notice.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usd/variantSets.h"
#include "usd/layer_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Every ObjectsChanged a stage sends, as "resync <path>" and "info <path>".
class StageChangeLog {
public:
    // Registration hands out this object's address and filters on one stage as sender, so notices
    // of other stages do not arrive here.
    explicit StageChangeLog(const UsdStageRefPtr& stage)
        : _key(TfNotice::Register(this, &StageChangeLog::OnChanged, UsdStageWeakPtr(stage))) {}
    // The registration refers to this object, so it must end before the object does; otherwise a
    // later edit would call into a destroyed log.
    ~StageChangeLog() { TfNotice::Revoke(_key); }
    // A copy would share the key, and destroying it would end the original's registration while
    // its own address was never registered.
    StageChangeLog(const StageChangeLog&) = delete;
    StageChangeLog& operator=(const StageChangeLog&) = delete;

    // What was heard since the last call, each once: one call on the stage
    // may edit several fields, each edit a notice.
    std::vector<std::string> Take() {
        // Swapping in an empty vector resets the log in the same step, so a second call with no
        // edit between returns nothing.
        std::vector<std::string> heard = std::exchange(_entries, {});
        // Only neighbouring repeats collapse, and arrival order is kept: "resync /A", "resync /A",
        // "info /A.x" becomes two entries, while a repeat separated by another entry stays.
        heard.erase(std::unique(heard.begin(), heard.end()), heard.end());
        return heard;
    }
    // Ends listening while the log stays alive, so a test can edit the stage afterwards and show
    // that nothing more is recorded.
    void Stop() { TfNotice::Revoke(_key); }

private:
    void OnChanged(const UsdNotice::ObjectsChanged& notice, const UsdStageWeakPtr& sender) {
        EXPECT_EQ(notice.GetStage(), sender);
        // Within one notice the resyncs are recorded before the value changes, so expected lists
        // must follow that order.
        for (const SdfPath& path : notice.GetResyncedPaths()) _entries.push_back("resync " + path.GetString());
        for (const SdfPath& path : notice.GetChangedInfoOnlyPaths()) _entries.push_back("info " + path.GetString());
    }

    TfNotice::Key _key;
    std::vector<std::string> _entries;
};

}  // namespace

TEST(UsdStageNotices, EditsThroughTheStageAreNamedAsResyncsOrValueChanges) {
    const auto stage = UsdStage::CreateInMemory();
    StageChangeLog log(stage);
    const UsdPrim prim = stage->DefinePrim(SdfPath("/A"), TfToken("Xform"));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"resync /A"});
    const UsdAttribute size = prim.CreateAttribute(TfToken("size"), SdfValueTypeNames->Double);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"resync /A.size"});
    // One edit writes the default and the other a time sample at 1.0. Both are value changes of
    // the same property, so the two entries collapse into one.
    size.Set(2.0);
    size.Set(3.0, 1.0);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"info /A.size"});
    EXPECT_TRUE(log.Take().empty());
    // Deactivating changes which prims the stage is made of, so it counts as a resync of the prim
    // although only metadata is written.
    prim.SetActive(false);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"resync /A"});
    // Removal is reported at the parent of the removed prim, here the root, and not at /A itself.
    stage->RemovePrim(SdfPath("/A"));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"resync /"});
    log.Stop();
    stage->DefinePrim(SdfPath("/B"));
    EXPECT_TRUE(log.Take().empty());
}

TEST(UsdStageNotices, AVariantSelectionResyncsItsPrim) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdPrim prim = stage->DefinePrim(SdfPath("/A"));
    UsdVariantSet set = prim.GetVariantSets().AddVariantSet("look");
    set.AddVariant("red");
    // The log starts after the variant set and its variant are authored, so only the selection
    // edits below are heard.
    StageChangeLog log(stage);
    ASSERT_TRUE(set.SetVariantSelection("red"));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"resync /A"});
    ASSERT_TRUE(set.ClearVariantSelection());
    EXPECT_EQ(log.Take(), std::vector<std::string>{"resync /A"});
    // Edits inside a variant are named at the paths they speak for.
    const SdfLayerHandle layer = stage->GetRootLayer();
    // The selection was cleared just above, yet the edit is still reported. The path drops its
    // {look=red} part, and one call yields two entries because it creates the Geom prim as well as
    // the property.
    ASSERT_TRUE(layer->CreatePropertySpec(SdfPath("/A{look=red}Geom.size"), SdfSpecTypeAttribute,
                                          SdfValueTypeNames->Float));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"resync /A/Geom", "resync /A/Geom.size"}));
    layer->SetField(SdfPath("/A{look=red}Geom.size"), SdfFieldKeys->Default, VtValue(2.0f));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"info /A/Geom.size"});
}

TEST(UsdStageNotices, ASublayerAddedLaterIsHeardOnceTheRootListsIt) {
    const SdfLayerRefPtr root = SdfLayer::CreateAnonymous("root.usda");
    // The strong references held here keep the anonymous layers alive, so their identifiers can be
    // resolved when they are listed as sublayers.
    const SdfLayerRefPtr early = SdfLayer::CreateAnonymous("early.usda");
    const SdfLayerRefPtr late = SdfLayer::CreateAnonymous("late.usda");
    root->InsertSubLayerPath(early->GetIdentifier());
    const auto stage = UsdStage::Open(root);
    StageChangeLog log(stage);
    early->CreatePrimSpec(SdfPath("/E"), SdfSpecifierDef);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"resync /E"});
    // A changed sublayer list can affect any prim, so the stage reports the root path and not the
    // paths the new layer contains.
    root->InsertSubLayerPath(late->GetIdentifier());
    EXPECT_EQ(log.Take(), std::vector<std::string>{"resync /"});
    late->CreatePrimSpec(SdfPath("/L"), SdfSpecifierDef);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"resync /L"});
}

TEST(UsdStageNotices, AStageHearsOnlyItsOwnLayersAndStopsHearingWhenItGoes) {
    const auto first = UsdStage::CreateInMemory();
    // Not const, unlike the first stage, because the test drops this reference below.
    UsdStageRefPtr second = UsdStage::CreateInMemory();
    StageChangeLog firstLog(first);
    {
        // The inner scope ends this log before its stage is released.
        StageChangeLog secondLog(second);
        second->DefinePrim(SdfPath("/Only"));
        EXPECT_TRUE(firstLog.Take().empty());
        EXPECT_EQ(secondLog.Take(), std::vector<std::string>{"resync /Only"});
    }
    // The layer outlives its stage; editing it reaches no stage.
    const SdfLayerRefPtr layer = second->GetRootLayer();
    second.reset();
    EXPECT_TRUE(layer->CreatePrimSpec(SdfPath("/After"), SdfSpecifierDef));
    EXPECT_TRUE(firstLog.Take().empty());
}

namespace {

// A shot whose prim /Shot/Copy brings in /Model of `model` by `arc`
// ("references" or "payload").
UsdStageRefPtr ShotBringingIn(const SdfLayerRefPtr& model, const char* arc) {
    const auto stage = UsdStage::CreateInMemory();
    const SdfLayerHandle root = stage->GetRootLayer();
    root->CreatePrimSpec(SdfPath("/Shot/Copy"), SdfSpecifierDef);
    // Any string other than "payload" ends up as a reference. Both forms write an explicit list
    // with one entry whose target is /Model, so /Model/Geom composes at /Shot/Copy/Geom.
    if (std::string(arc) == "payload")
        root->SetField(SdfPath("/Shot/Copy"), SdfFieldKeys->Payload,
                       VtValue(SdfPayloadListOp::CreateExplicit({SdfPayload(model->GetIdentifier(), SdfPath("/Model"))})));
    else
        root->SetField(SdfPath("/Shot/Copy"), SdfFieldKeys->References,
                       VtValue(SdfReferenceListOp::CreateExplicit({SdfReference(model->GetIdentifier(), SdfPath("/Model"))})));
    return stage;
}

}  // namespace

// Edits of layers that arcs brought in reach the stage at the paths of the
// prims composing them: a value as a changed property, a new spec as a
// resync; a sublayer of the referenced layer counts as the layer does.
TEST(UsdStageNotices, EditsOfLayersArcsBroughtInAreHeardWhereThePrimsComposeThem) {
    const struct {
        const char* name;
        const char* arc;
        bool inSublayer;
    } cases[] = {{"reference", "references", false}, {"payload", "payload", false}, {"sublayer", "references", true}};
    for (const auto& c : cases) {
        const SdfLayerRefPtr model = SdfLayer::CreateAnonymous("model.usda");
        const SdfLayerRefPtr part = SdfLayer::CreateAnonymous("part.usda");
        // The model lists the part layer in every case; only the layer that receives the edits
        // differs, so the third case goes through reference and sublayer together.
        model->InsertSubLayerPath(part->GetIdentifier());
        const SdfLayerRefPtr edited = c.inSublayer ? part : model;
        edited->CreatePrimSpec(SdfPath("/Model/Geom"), SdfSpecifierDef, TfToken("Mesh"));
        edited->CreatePropertySpec(SdfPath("/Model/Geom.size"), SdfSpecTypeAttribute, SdfValueTypeNames->Double);
        const auto stage = ShotBringingIn(model, c.arc);
        // Proves the arc composes before anything is logged, so a wrong log below points at the
        // notices and not at a broken setup.
        ASSERT_TRUE(stage->GetAttributeAtPath(SdfPath("/Shot/Copy/Geom.size"))) << c.name;
        StageChangeLog log(stage);
        // The path is mapped through the arc by replacing /Model with /Shot/Copy: /Model/Geom.size
        // is heard as /Shot/Copy/Geom.size.
        edited->SetField(SdfPath("/Model/Geom.size"), SdfFieldKeys->Default, VtValue(2.0));
        EXPECT_EQ(log.Take(), std::vector<std::string>{"info /Shot/Copy/Geom.size"}) << c.name;
        edited->CreatePrimSpec(SdfPath("/Model/Extra"), SdfSpecifierDef);
        EXPECT_EQ(log.Take(), std::vector<std::string>{"resync /Shot/Copy/Extra"}) << c.name;
        // Specs outside the arc's target concern no prim of the stage.
        edited->CreatePrimSpec(SdfPath("/Elsewhere"), SdfSpecifierDef);
        EXPECT_TRUE(log.Take().empty()) << c.name;
        // The default was written after the stage was built, so reading 2.0 shows that the stage
        // resolves the new value besides announcing it.
        double size = 0;
        EXPECT_TRUE(stage->GetAttributeAtPath(SdfPath("/Shot/Copy/Geom.size")).Get(&size));
        EXPECT_EQ(size, 2.0) << c.name;
    }
}

// A file format of one number: the layer holds /Model with that "size".
class NoticeSizeFormat final : public pellorn::usd::LayerFileFormat {
public:
    // Builds the content in a throwaway layer and hands out a copy of its data, so nothing depends
    // on the scratch layer afterwards. The text must begin with a number, since std::stod throws
    // otherwise: "5" becomes a default of 5.0.
    bool Read(const std::string& text, const std::string&, SdfData& data, std::string*) const override {
        const SdfLayerRefPtr scratch = SdfLayer::CreateAnonymous("size.usda");
        const SdfPath size("/Model.size");
        scratch->CreatePrimSpec(SdfPath("/Model"), SdfSpecifierDef);
        scratch->CreatePropertySpec(size, SdfSpecTypeAttribute, SdfValueTypeNames->Double);
        scratch->SetField(size, SdfFieldKeys->Default, VtValue(std::stod(text)));
        data = scratch->GetDataCopy();
        return true;
    }
    // Saving is refused, so the tests change such a file by writing its text directly.
    bool Write(const SdfData&, const std::string&, std::string*) const override { return false; }
};

// A referenced file edited on disk and reloaded resyncs the prim that
// references it, which then shows the file's new content.
TEST(UsdStageNotices, AReferencedFileReloadedAfterAnEditOnDiskResyncsItsPrim) {
    // Must come before the file is opened, because the extension is what leads the layer to this
    // format.
    pellorn::usd::RegisterLayerFileFormat(".noticesize", std::make_shared<NoticeSizeFormat>());
    const std::string path = ::testing::TempDir() + "notice_model.noticesize";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is opened as a layer.
    std::ofstream(path) << "1";
    const SdfLayerRefPtr model = SdfLayer::FindOrOpen(path);
    ASSERT_TRUE(model);
    const auto stage = ShotBringingIn(model, "references");
    double size = 0;
    ASSERT_TRUE(stage->GetAttributeAtPath(SdfPath("/Shot/Copy.size")).Get(&size));
    EXPECT_EQ(size, 1.0);
    StageChangeLog log(stage);
    std::ofstream(path) << "5";
    // Forcing the reload avoids relying on the file's modification time, which two writes in quick
    // succession may not tell apart.
    ASSERT_TRUE(model->Reload(true));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"resync /Shot/Copy"});
    ASSERT_TRUE(stage->GetAttributeAtPath(SdfPath("/Shot/Copy.size")).Get(&size));
    EXPECT_EQ(size, 5.0);
    std::remove(path.c_str());
}
