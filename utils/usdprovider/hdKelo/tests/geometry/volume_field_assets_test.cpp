/*
 * Tests a volume field's sync, from the scripted file path to the dirty bits of the prims that use
 * the field. The field reads its path from the scene delegate; when the path changes, the users
 * registered with the exporter for that field are marked in the render index's change tracker. The
 * second test looks at the trace lines that a sync leaves.
 */
#include "strand_fixture.h"

#include "hdKelo/prims/geometry_export.h"
#include "hdKelo/geometry/points.h"
#include "hdKelo/geometry/volume_field_assets.h"

#include "pxr/usd/sdf/assetPath.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

class VolumeFieldAssetTest : public StrandSceneTest {
protected:
    VolumeFieldAssetTest() {
        // The tracker has to know a prim before it can be marked. Both start clean, so a bit seen
        // later comes from a field's sync.
        for (const HdKeloPoints* user : {&reader, &bystander})
            index->GetChangeTracker().RprimInserted(user->GetId(), HdChangeTracker::Clean);
        exporter.addFieldUser(fieldPath, &reader);
        // Registered for another field, so it must stay clean throughout.
        exporter.addFieldUser(SdfPath("/World/smoke/other"), &bystander);
        add(HdKeloPrimvarTokens().openvdbAsset, fieldPath);
    }
    HdDirtyBits bitsOf(const HdKeloPoints& user) const { return index->GetChangeTracker().GetRprimDirtyBits(user.GetId()); }

    const SdfPath fieldPath{"/World/smoke/density"};
    HdKeloPoints reader{SdfPath("/World/smoke")};
    HdKeloPoints bystander{SdfPath("/World/fire")};
};

TEST_F(VolumeFieldAssetTest, AChangedFilePathMarksTheFieldsUsers) {
    struct FieldSyncCase {
        const char* what;
        HdDirtyBits bits;
        VtValue filePath;
        bool marked;
        const char* kept;  // the path the field holds after the sync
    };
    // The steps build on each other. "transform only" offers new.vdb without the params bit, so
    // smoke.vdb is kept; the last step then brings new.vdb as a real change.
    const FieldSyncCase steps[] = {
        {"empty path at first", HdField::AllDirty, VtValue(std::string()), false, ""},
        {"a path", HdField::AllDirty, VtValue(std::string("/data/smoke.vdb")), true, "/data/smoke.vdb"},
        {"the same path again", HdField::DirtyParams, VtValue(std::string("/data/smoke.vdb")), false,
         "/data/smoke.vdb"},
        {"transform only", HdField::DirtyTransform, VtValue(std::string("/data/new.vdb")), false, "/data/smoke.vdb"},
        {"not a path", HdField::DirtyParams, VtValue(5), false, "/data/smoke.vdb"},
        {"missing", HdField::DirtyParams, VtValue(), false, "/data/smoke.vdb"},
        {"an asset path", HdField::DirtyParams, VtValue(SdfAssetPath("/data/new.vdb")), true, "/data/new.vdb"},
    };
    // One field runs through all the steps, since a change is judged against the path it kept.
    HdKeloVDBAsset field(fieldPath);
    EXPECT_EQ(field.GetInitialDirtyBitsMask(), 3u);
    for (const FieldSyncCase& step : steps) {
        edit(fieldPath).Value(HdKeloDelegateTokens().filePath, step.filePath);
        HdDirtyBits bits = step.bits;
        field.Sync(&scripted, &exporter, &bits);
        EXPECT_EQ(bits, 0u) << step.what;
        EXPECT_EQ(bitsOf(reader), step.marked ? HdKeloDirtyAsset : HdChangeTracker::Clean) << step.what;
        EXPECT_EQ(bitsOf(bystander), HdChangeTracker::Clean) << step.what;
        EXPECT_EQ(field.getFilePath(), step.kept) << step.what;
        // Without this the mark from "a path" would still be there in the next step, which expects
        // none.
        index->GetChangeTracker().MarkRprimClean(reader.GetId());
    }
}

TEST_F(VolumeFieldAssetTest, SyncTracesNameTheFieldBits) {
    exporter.renderSettings.debugLevel = 2;
    HdKeloHoudiniVolumeAsset field(fieldPath);
    // 5 is the transform bit plus 4, a bit without a name in the trace, so it reads like 1. 0
    // leaves the brackets empty.
    for (HdDirtyBits bits : {HdDirtyBits{1}, HdDirtyBits{2}, HdDirtyBits{3}, HdDirtyBits{0}, HdDirtyBits{5}}) {
        HdDirtyBits dirty = bits;
        field.Sync(&scripted, &exporter, &dirty);
    }
    const std::string head = "HdKeloVolumeAsset::Sync(/World/smoke/density [";
    EXPECT_EQ(traces(), (std::vector<std::string>{head + "transform])", head + "params])", head + "all])", head + "])",
                                                  head + "transform])"}));
    exporter.renderSettings.debugLevel = 1;
    HdDirtyBits quiet = HdField::AllDirty;
    field.Sync(&scripted, &exporter, &quiet);
    // Still the five lines from the loop: at debug level 1 the sync adds none.
    EXPECT_EQ(traces().size(), 5u);
}

}  // namespace
