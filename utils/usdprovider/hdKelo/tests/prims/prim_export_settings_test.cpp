/*
 * Checks what a newly made export settings record holds and what survives copying and moving it.
 * The plain members are covered by a table that pairs a reader function with an expected value in
 * one common variant type, so a single loop compares them all. Members that do not fit the
 * variant, such as the owner, plugin references, colours and volume tables, are checked in tests
 * of their own. The last test fills a record that has an owner and follows its values into two
 * other records.
 */
#include "hdKelo/prims/prim_export_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A material prim to own a record; its sync is never run here.
class SettingsOwnerMaterial final : public HdSprim {
public:
    using HdSprim::HdSprim;
    void Sync(HdSceneDelegate*, HdRenderParam*, HdDirtyBits*) override {}
    HdDirtyBits GetInitialDirtyBitsMask() const override { return 0; }
};

using ExportSettingValue = std::variant<bool, int, float, std::string>;

// One row of the table: the member's name for messages, a function that reads it from a record,
// and the value a new record should have.
struct ExportSettingDefault {
    const char* member;
    // A plain function pointer, which a lambda converts to as long as it captures nothing.
    ExportSettingValue (*read)(const HdKeloPrimExportSettings&);
    // Two variants are equal just when they hold the same alternative and the same value. A bool
    // false therefore differs from an int 0, so the expected value must have the member's exact
    // type, and a changed member type shows up as a failure.
    ExportSettingValue expected;
};

// The name and the reader come from the same macro argument, so the text in a failure message
// cannot drift away from the member that was read.
#define EXPORT_SETTING(member, value) \
    ExportSettingDefault { #member, [](const HdKeloPrimExportSettings& s) { return ExportSettingValue{s.member}; }, value }

// The table is built at the first call and shared afterwards. Texts are wrapped in std::string
// because, depending on the library's conversion rules, a bare literal could select the variant's
// bool alternative instead.
const std::vector<ExportSettingDefault>& exportSettingDefaults() {
    static const std::vector<ExportSettingDefault> defaults{
        EXPORT_SETTING(displacementAmount, 1.0f),
        EXPORT_SETTING(displacementShift, 0.0f),
        EXPORT_SETTING(keepContinuity, true),
        EXPORT_SETTING(waterLevel, -100.0f),
        EXPORT_SETTING(extraA, 0),
        EXPORT_SETTING(mapChannel, 0),
        EXPORT_SETTING(extraB, 0),
        EXPORT_SETTING(cacheNormals, false),
        EXPORT_SETTING(objectSpaceDisplacement, 0),
        EXPORT_SETTING(useGlobals, true),
        EXPORT_SETTING(viewDependent, true),
        EXPORT_SETTING(edgeLength, 4.0f),
        EXPORT_SETTING(maxSubdivs, 256),
        EXPORT_SETTING(useBounds, false),
        EXPORT_SETTING(mapChannelName, std::string("uv")),
        EXPORT_SETTING(displacementMode, 1),
        EXPORT_SETTING(staticMode, true),
        EXPORT_SETTING(extraC, false),
        EXPORT_SETTING(displace2dMultiTile, false),
        EXPORT_SETTING(resolution, 256),
        EXPORT_SETTING(precision, 8),
        EXPORT_SETTING(tightBounds, true),
        EXPORT_SETTING(filterTexture, true),
        EXPORT_SETTING(filterBlur, 0.003f),
        EXPORT_SETTING(preserveGeometryBorders, false),
        EXPORT_SETTING(preserveMapBorders, 1),
        EXPORT_SETTING(classicCatmark, false),
        EXPORT_SETTING(volumeName, std::string()),
        EXPORT_SETTING(volumeKind, 0),
        EXPORT_SETTING(volumeEnabled, true),
        EXPORT_SETTING(volumeMode, 0),
        EXPORT_SETTING(directIllumination, 0),
        EXPORT_SETTING(lightColorAlpha, 1.0f),
        EXPORT_SETTING(colorMultiplier, 1.0f),
        EXPORT_SETTING(lightLpeLabel, std::string()),
        EXPORT_SETTING(emitBothSides, false),
    };
    return defaults;
}

#undef EXPORT_SETTING

// Looks at all four fields because they can be set independently: the copy test below names an
// output on a reference that has no plugin handle, and such a reference does not count as empty.
bool isEmptyPluginReference(const Kelo::PluginOutput& reference) {
    return reference.renderer == nullptr && reference.handle == nullptr && reference.flag == 0 &&
           reference.output.empty();
}

}  // namespace

TEST(HdKeloPrimExportSettings, NewRecordHoldsTheDefaults) {
    const HdKeloPrimExportSettings settings;
    for (const ExportSettingDefault& entry : exportSettingDefaults()) {
        // The comparison is one source line for the whole table, so without this trace a failure
        // would not tell which member differs.
        SCOPED_TRACE(entry.member);
        EXPECT_EQ(entry.read(settings), entry.expected);
    }
}

// These members say what a prim asked for and what has been worked out for it. A new record must
// start with none of it, or a prim that asked for nothing would look as if it had.
TEST(HdKeloPrimExportSettings, NewRecordHasNoOwnerRequestsReferencesOrKeys) {
    const HdKeloPrimExportSettings settings;
    EXPECT_EQ(settings.owner, nullptr);
    EXPECT_TRUE(settings.userAttributeNames.empty());
    EXPECT_EQ(settings.materialHandle.handle, nullptr);
    EXPECT_EQ(settings.requestFlags, 0u);
    // Goes through pointers so that the record's own references are examined and not copies of
    // them.
    for (const Kelo::PluginOutput* reference :
         {&settings.displacementTexture, &settings.volumePlugin, &settings.foamPlugin, &settings.lightColorTexture,
          &settings.colorMultiplierTexture, &settings.toonReference}) {
        EXPECT_TRUE(isEmptyPluginReference(*reference));
    }
    EXPECT_EQ(settings.displacementHash, 0u);
    EXPECT_EQ(settings.displacementKey, 0u);
    EXPECT_EQ(settings.toonKey, 0u);
}

TEST(HdKeloPrimExportSettings, NewRecordHasUnitBoundsAndWhiteLight) {
    const HdKeloPrimExportSettings settings;
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas of a bare Color{0.0f, 0.0f, 0.0f} would split the macro's arguments.
    EXPECT_EQ(settings.minBound, (KUtils::Color{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(settings.maxBound, (KUtils::Color{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(settings.lightColor, (KUtils::Color{1.0f, 1.0f, 1.0f}));
}

TEST(HdKeloPrimExportSettings, VolumeTablesStartEmptyWithRoomForInputs) {
    const HdKeloPrimExportSettings settings;
    EXPECT_TRUE(settings.volume.volumeShaderTable.empty());
    EXPECT_TRUE(settings.volume.connections.empty());
    // At least 8 and not exactly 8, since a standard library may round up the requested bucket
    // count. With the load factor of 1.0 checked below, eight buckets take eight connections
    // before the table has to rehash.
    EXPECT_GE(settings.volume.connections.bucket_count(), 8u);
    EXPECT_FLOAT_EQ(settings.volume.connections.max_load_factor(), 1.0f);
}

// Covers both ways a record is passed on: copy construction first, then move assignment into a
// record that had no owner.
TEST(HdKeloPrimExportSettings, CopyKeepsTheOwnerAndTheFilledValues) {
    SettingsOwnerMaterial material{SdfPath("/Looks/Rock")};
    HdKeloPrimExportSettings materialSettings{&material};
    // The rest of the test depends on the constructor having stored this pointer, so it stops here
    // if that failed.
    ASSERT_EQ(materialSettings.owner, &material);
    materialSettings.requestFlags = HdKeloPrimExportSettings::requestDisplacement;
    materialSettings.displacementTexture.output = "out_float";
    materialSettings.mapChannelName = "st";
    materialSettings.userAttributeNames.insert(TfToken("primvars:tint"));
    // The empty braces stand for the plugin part of the reference, leaving it without a handle,
    // and "out" is the output name.
    materialSettings.volume.connections.emplace("density", Kelo::PluginOutput{{}, "out"});

    // Must be taken before the move further down, which leaves the source record with unspecified
    // contents.
    const HdKeloPrimExportSettings copy = materialSettings;
    // The pointer is copied and the prim is not: both records refer to the one material on the
    // stack.
    EXPECT_EQ(copy.owner, &material);
    EXPECT_EQ(copy.requestFlags, HdKeloPrimExportSettings::requestDisplacement);
    EXPECT_EQ(copy.displacementTexture.output, "out_float");
    EXPECT_EQ(copy.mapChannelName, "st");
    EXPECT_EQ(copy.userAttributeNames.count(TfToken("primvars:tint")), 1u);
    EXPECT_EQ(copy.volume.connections.at("density").output, "out");

    // A geometry's record, made without owner, takes the owner over by copy.
    HdKeloPrimExportSettings geometrySettings;
    // The target starts without an owner and must end up with the material as well as the values.
    // The source is not read again after this line.
    geometrySettings = std::move(materialSettings);
    EXPECT_EQ(geometrySettings.owner, &material);
    EXPECT_EQ(geometrySettings.mapChannelName, "st");
}
