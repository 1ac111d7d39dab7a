/*
 * Checks the per-object property record: the attribute, kind, parameter name and default behind
 * its settings, the hash taken over the values that are set, and the group flags that
 * needsPlugin() depends on. Values enter a record through update(), readValues() on a sampled map,
 * or a map bound at construction and read per instance. In these tests computeHash() runs before
 * the group flags or needsPlugin() are relied on. The hash follows the values currently set, while
 * a raised flag stays up after its value is gone. The MurmurHash3 function is first pinned to
 * fixed results of its own.
 */
#include "hdKelo/obj_properties.h"
#include "hdKelo/tokens.h"

#include "murmur_hash3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE
using HdKelo::ObjProperty;

namespace {

TEST(HdKeloMurmurHash, MatchesPublishedVectors) {
    struct Case {
        const char* text;
        std::uint32_t seed;
        std::uint32_t expected;
    } const cases[] = {
        {"", 0, 0},
        {"", 1, 0x514e28b7},
        {"", 0xffffffff, 0x81f16f39},
        {"aaaa", 0x9747b28c, 0x5a97808a},
        {"Hello, world!", 0x9747b28c, 0x24884cba},
        {"The quick brown fox jumps over the lazy dog", 0x9747b28c, 0x2fa826cd},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HdKelo::murmurHash3x86_32(c.text, std::strlen(c.text), c.seed), c.expected) << c.text;
    // These bytes stay outside the table because strlen() would stop at the first zero and report
    // length 0. With an explicit length of 4, zero bytes give a nonzero hash, unlike the empty
    // input with the same seed 0.
    const unsigned char zeros[4] = {};
    EXPECT_EQ(HdKelo::murmurHash3x86_32(zeros, 4, 0), 0x2362f9deu);
}

TEST(HdKeloObjProperties, FreshRecordHasNothingSetAndHashesToZero) {
    HdKeloObjProperties record;
    // The count is fixed here, so adding or removing a property means changing this number too.
    // The parameters are variants of several value types, hence std::visit in the loops over them.
    ASSERT_EQ(record.params.size(), 78u);
    for (const auto& param : record.params)
        std::visit([](const auto& p) { EXPECT_FALSE(p.hasValue || p.isDefault) << p.attribute.GetString(); },
                   param);
    // The stored hash is already 0 before any computation, and computing it over a record with
    // nothing set leaves it at 0. Later tests use 0 to mean that no hashed setting is present.
    EXPECT_EQ(record.hash, 0u);
    EXPECT_EQ(record.computeHash(), 0u);
    EXPECT_FALSE(record.hasObjectGroup || record.hasRenderStats || record.hasWrapper);
}

TEST(HdKeloObjProperties, FieldsCarryTheirAttributeParameterKindAndDefault) {
    const HdKeloObjProperties record;
    EXPECT_EQ(record.param<int>(ObjProperty::trace_depth).defaultValue, -1);
    EXPECT_EQ(record.param<int>(ObjProperty::osd_subdiv_level).defaultValue, 2);
    // The enumerator carries a volume_ prefix that the parameter name lacks. The prefix separates
    // settings that share a parameter name, as generate_gi and volume_generate_gi do below.
    EXPECT_EQ(record.param<bool>(ObjProperty::volume_caust_mult).parameter, "caust_mult");
    EXPECT_EQ(record.param<float>(ObjProperty::volume_gen_gi_mult).defaultValue, 1.0f);
    // The two generate_gi settings differ in kind as well: the wrapper's is a float, the volume's
    // a bool. The type given to param<>() has to be the one the property holds.
    EXPECT_EQ(record.param<float>(ObjProperty::generate_gi).attribute, TfToken("kelo:MtlWrapper_generate_gi"));
    EXPECT_TRUE(record.param<bool>(ObjProperty::volume_generate_gi).defaultValue);
    // The visibility switches default to visible, as the plug-in declares them.
    EXPECT_TRUE(record.param<bool>(ObjProperty::camera_visibility).defaultValue);
    EXPECT_TRUE(record.param<bool>(ObjProperty::shadows_receive).defaultValue);
    EXPECT_EQ(record.param<KUtils::AColor>(ObjProperty::reflection_filter_tex).defaultValue,
              (KUtils::AColor{{1, 1, 1}, 1}));
    EXPECT_EQ(record.param<std::string>(ObjProperty::refraction_exclude).parameter, "refraction_exclude");
    EXPECT_FLOAT_EQ(record.param<float>(ObjProperty::minDepth).defaultValue, 0.001f);

    // Every named parameter is the attribute's text after its first underscore.
    for (const auto& param : record.params)
        std::visit(
            [](const auto& p) {
                // A field may have no parameter name, and such fields are skipped.
                if (p.parameter.empty()) return;
                const std::string& text = p.attribute.GetString();
                // "kelo:VolumeRenderStats_caust_mult" is cut after its first underscore, giving
                // "caust_mult"; later underscores stay part of the name. Text without an
                // underscore would be compared whole, because npos + 1 wraps to 0.
                EXPECT_EQ(text.substr(text.find('_') + 1), p.parameter);
            },
            param);
}

TEST(HdKeloObjProperties, AttributesAreTheVocabularyTokens) {
    const HdKeloObjProperties record;
    const auto& karma = HdKeloKarmaObjectTokens();
    const auto& props = HdKeloObjPropertiesTokens();
    EXPECT_EQ(record.param<int>(ObjProperty::holdoutmode).attribute, karma.holdoutmode);
    EXPECT_EQ(record.param<int>(ObjProperty::vblur).attribute, karma.vblur);
    EXPECT_EQ(record.param<int>(ObjProperty::objectID).attribute, props.objectID);
    EXPECT_EQ(record.param<bool>(ObjProperty::rayserver_instancer).attribute, props.rayserver_instancer);
    EXPECT_EQ(record.param<std::string>(ObjProperty::lpe_label).attribute, props.lpe_label);

    const HdKeloToonSettings toon;
    const auto& toonTokens = HdKeloToonTokens().allTokens;
    ASSERT_EQ(toon.params.size(), 20u);
    // The token list is one entry ahead of the parameters: params[0] belongs to toonTokens[1], and
    // params[19] to toonTokens[20]. Token 0 has no parameter here, and both lists must keep the
    // same order, since the pairing is by position.
    for (std::size_t i = 0; i < toon.params.size(); ++i)
        std::visit([&](const auto& p) { EXPECT_EQ(p.attribute, toonTokens[i + 1]); }, toon.params[i]);
    EXPECT_FLOAT_EQ(toon.param<float>(HdKelo::ToonProperty::overlapThreshold).defaultValue, 0.95f);
}

TEST(HdKeloObjProperties, OnlyHashedGroupsEnterTheHashAndRaiseTheirFlag) {
    struct Case {
        const char* name;
        ObjProperty property;
        VtValue value;
        bool hashed;
        // Rows with hashed set to true expect exactly one flag, and the unhashed rows expect none.
        // Volume caustics raise the object flag rather than the render stats flag, although their
        // attribute name contains "RenderStats".
        bool object, renderStats, wrapper;
    } const cases[] = {
        {"object id", ObjProperty::objectID, VtValue(7), false, false, false, false},
        {"toon opacity", ObjProperty::opacity, VtValue(0.5f), false, false, false, false},
        {"holdout", ObjProperty::holdoutmode, VtValue(1), true, true, false, false},
        {"volume caustics", ObjProperty::volume_caust_mult, VtValue(false), true, true, false, false},
        {"camera visibility", ObjProperty::camera_visibility, VtValue(true), true, false, true, false},
        {"trace depth", ObjProperty::trace_depth, VtValue(3), true, false, false, true},
        {"exclude list", ObjProperty::reflection_exclude, VtValue(std::string("a")), true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HdKeloObjProperties record;
        // The property's enumerator doubles as its index into params. ASSERT_TRUE returns from the
        // lambda alone, so the checks below still run for a row whose update was refused.
        std::visit([&](auto& p) { ASSERT_TRUE(p.update(c.value, 0)); },
                   record.params[static_cast<std::size_t>(c.property)]);
        EXPECT_EQ(record.computeHash() != 0, c.hashed);
        // computeHash() stores its result in the record as well as returning it, so both are
        // compared with the table.
        EXPECT_EQ(record.hash != 0, c.hashed);
        EXPECT_EQ(record.hasObjectGroup, c.object);
        EXPECT_EQ(record.hasRenderStats, c.renderStats);
        EXPECT_EQ(record.hasWrapper, c.wrapper);
    }
}

TEST(HdKeloObjProperties, HashFollowsValuesAndFlagsOutliveThem) {
    HdKeloObjProperties a;
    HdKeloObjProperties b;
    a.param<std::string>(ObjProperty::reflection_exclude).update(VtValue(std::string("lamp")), 0);
    b.param<std::string>(ObjProperty::reflection_exclude).update(VtValue(std::string("lamp ")), 0);
    EXPECT_NE(a.computeHash(), b.computeHash()) << "a trailing blank is content";

    b.param<std::string>(ObjProperty::reflection_exclude).update(VtValue(std::string("lamp")), 0);
    // From here b holds an object id that a lacks. The equal hashes below therefore show that the
    // id has no part in the hash, not merely that the strings match again.
    b.param<int>(ObjProperty::objectID).update(VtValue(99), 0);
    EXPECT_EQ(a.computeHash(), b.computeHash()) << "the object id is not hashed";

    // The same value on another field hashes differently: keys tell fields apart.
    HdKeloObjProperties shadows;
    HdKeloObjProperties matte;
    // Both fields are bools set to true, so nothing but the identity of the field can make the
    // hashes differ.
    shadows.param<bool>(ObjProperty::shadows).update(VtValue(true), 0);
    matte.param<bool>(ObjProperty::matte_surface).update(VtValue(true), 0);
    EXPECT_NE(shadows.computeHash(), matte.computeHash());

    // A value that stops converting reports one change, leaves the hash, and
    // keeps the group flag raised.
    auto& tint = a.param<KUtils::Color>(ObjProperty::shadow_tint_color);
    EXPECT_TRUE(tint.update(VtValue(GfVec3f(1, 0, 0)), 0));
    const std::uint32_t withTint = a.computeHash();
    // At this point b still holds the same exclude list that a does, so the tint alone accounts
    // for the difference.
    EXPECT_NE(withTint, b.computeHash());
    // A string cannot become a colour, so this update drops the tint and reports a change.
    // Repeating it finds the tint already dropped and reports none.
    EXPECT_TRUE(tint.update(VtValue(std::string("red")), 0));
    EXPECT_FALSE(tint.update(VtValue(std::string("red")), 0));
    // An empty VtValue unsets the exclude list too. With the tint already gone, a has no hashed
    // value left and its hash returns to 0.
    a.param<std::string>(ObjProperty::reflection_exclude).update(VtValue(), 0);
    EXPECT_EQ(a.computeHash(), 0u);
    EXPECT_TRUE(a.hasWrapper);
}

// Authors one sample of `value` at time 0 under `attribute`.
void putObjPropertySample(SampledValueMap& map, const char* attribute, const VtValue& value) {
    // Indexing creates the entry on first use and reuses it afterwards, so a second call for the
    // same attribute replaces the earlier sample. The test below relies on that to change a value
    // between two reads.
    HdKeloTimeSamples& samples = map[TfToken(attribute)];
    samples.Resize(1);
    samples.times[0] = 0.0f;
    samples.values[0] = value;
}

TEST(HdKeloObjProperties, ReadValuesTracksAppearingChangingAndRemovedAttributes) {
    HdKeloObjProperties record;
    SampledValueMap map;
    putObjPropertySample(map, "kelo:MtlRenderStats_camera_visibility", VtValue(false));
    putObjPropertySample(map, "kelo:VolumeRenderStats_caust_mult", VtValue(false));
    record.readValues(map, 0);
    // Both names are references into the record, so they show the outcome of later readValues()
    // calls without being fetched again.
    const auto& camera = record.param<bool>(ObjProperty::camera_visibility);
    const auto& caustics = record.param<bool>(ObjProperty::volume_caust_mult);
    EXPECT_TRUE(camera.hasValue);
    // The set value false wins over the default, which is true for camera visibility.
    EXPECT_FALSE(camera.effective());
    const std::uint32_t both = record.computeHash();
    EXPECT_TRUE(record.hasRenderStats && record.hasObjectGroup);

    // A value of a kind the reader refuses leaves the setting as it was.
    putObjPropertySample(map, "kelo:VolumeRenderStats_caust_mult", VtValue(std::string("no")));
    record.readValues(map, 0);
    // This differs from update(), where a value that does not convert drops the setting. Here the
    // earlier false survives, and the hash below is still the one computed with both settings
    // present.
    EXPECT_TRUE(caustics.hasValue);
    EXPECT_FALSE(caustics.value);
    EXPECT_EQ(record.computeHash(), both);

    // A removed attribute falls back to its default and leaves the hash;
    // the group flags stay raised.
    map.erase(TfToken("kelo:MtlRenderStats_camera_visibility"));
    map.erase(TfToken("kelo:VolumeRenderStats_caust_mult"));
    record.readValues(map, 0);
    EXPECT_FALSE(camera.hasValue);
    // After removal, effective() answers with the default true while the value member still holds
    // the old false. Code that wants the setting in force must therefore ask effective() and not
    // read the member.
    EXPECT_TRUE(camera.isDefault);
    EXPECT_TRUE(camera.effective()) << "removing the override leaves the object visible";
    EXPECT_FALSE(camera.value) << "the last value is kept for comparisons";
    EXPECT_EQ(record.computeHash(), 0u);
    EXPECT_TRUE(record.hasRenderStats && record.hasObjectGroup);
    // No setting is left and the hash is 0, yet the raised flags still make the record ask for a
    // plug-in.
    EXPECT_TRUE(record.needsPlugin());
}

TEST(HdKeloObjProperties, NeedsAPluginForHoldoutsRenderStatsAndWrappersOnly) {
    struct PluginNeedCase {
        const char* attribute;
        VtValue value;
        bool needsPlugin;
    };
    // The object group alone does not call for a plug-in: a holdout mode of 1 does, but a mode of
    // 0 or a volume multiplier does not. Render stats and wrapper settings do so as soon as they
    // are set.
    const PluginNeedCase cases[] = {
        {nullptr, VtValue(), false},
        {"karma:object:holdoutmode", VtValue(1), true},
        {"karma:object:holdoutmode", VtValue(0), false},
        {"kelo:ObjProperties_objectID", VtValue(4), false},
        {"kelo:VolumeRenderStats_gen_gi_mult", VtValue(0.5f), false},
        {"kelo:MtlRenderStats_gi_visibility", VtValue(true), true},
        {"kelo:MtlWrapper_gi_surface_id", VtValue(2), true},
    };
    for (const PluginNeedCase& c : cases) {
        SCOPED_TRACE(c.attribute ? c.attribute : "nothing");
        HdKeloObjProperties record;
        SampledValueMap map;
        // The row with a null attribute leaves the map empty and so covers an object with no
        // settings at all. The trace label above replaces the null pointer with a word.
        if (c.attribute) putObjPropertySample(map, c.attribute, c.value);
        record.readValues(map, 0);
        record.computeHash();
        EXPECT_EQ(record.needsPlugin(), c.needsPlugin);
    }
    HdKeloObjProperties holdout;
    SampledValueMap map;
    putObjPropertySample(map, "karma:object:holdoutmode", VtValue(1));
    holdout.readValues(map, 0);
    holdout.computeHash();
    EXPECT_TRUE(holdout.hasObjectGroup);
    // The holdout raises neither of the two other flags, so its need for a plug-in must come from
    // the object group.
    EXPECT_FALSE(holdout.hasRenderStats || holdout.hasWrapper);
    HdKeloObjProperties idOnly;
    idOnly.param<int>(ObjProperty::objectID).update(VtValue(3), 0);
    EXPECT_EQ(idOnly.computeHash(), 0u);
}

TEST(HdKeloObjProperties, InstancesOverlayThePrototypeAndDifferOnlyByTheirOwnSettings) {
    // Per-instance primvars of three instances; the prototype sets its own
    // wrapper trace depth, which wins over the instances' values.
    SampledValueMap instancer;
    putObjPropertySample(instancer, "kelo:MtlRenderStats_camera_visibility", VtValue(VtArray<bool>{true, true, false}));
    putObjPropertySample(instancer, "kelo:MtlWrapper_trace_depth", VtValue(VtArray<int>{1, 2, 3}));
    HdKeloObjProperties prototype;
    prototype.param<int>(ObjProperty::trace_depth).update(VtValue(5), 0);
    // The prototype's hash is computed before the loop because the instances are compared with it
    // through hashDiffers().
    prototype.computeHash();

    const HdKeloObjProperties bound(instancer);
    std::vector<std::uint32_t> hashes;
    for (int instance = 0; instance < 3; ++instance) {
        // Every instance starts from a fresh copy of the bound record, so no value read for one
        // instance can carry over to the next.
        HdKeloObjProperties copy = bound;
        copy.readBoundValues(instance);
        // The overlay has to follow the read. Instance 0 first reads trace depth 1 from the array,
        // then takes the prototype's 5; in the opposite order the instance's value would win.
        copy.overlaySetValues(prototype);
        hashes.push_back(copy.computeHash());
        EXPECT_EQ(copy.param<int>(ObjProperty::trace_depth).value, 5);
        // Visibility true equals the default, yet a set value is hashed.
        EXPECT_TRUE(copy.needsPlugin() && copy.hashDiffers(prototype)) << instance;
    }
    // Instances 0 and 1 have trace depths 1 and 2 in their arrays, but the overlay makes both 5,
    // and both are visible to the camera. Instance 2 differs by its visibility of false.
    EXPECT_EQ(hashes[0], hashes[1]) << "equal settings share one variant";
    EXPECT_NE(hashes[1], hashes[2]);

    // Without per-instance settings an instance hashes like its prototype.
    const SampledValueMap unrelated;
    HdKeloObjProperties plain = HdKeloObjProperties(unrelated);
    plain.readBoundValues(0);
    // The overlay copies the trace depth of 5, the one thing set on either side, so both hashes
    // cover the same content.
    plain.overlaySetValues(prototype);
    plain.computeHash();
    EXPECT_FALSE(plain.hashDiffers(prototype));
}

}  // namespace
