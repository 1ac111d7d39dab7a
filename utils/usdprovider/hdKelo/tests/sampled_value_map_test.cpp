/*
 * Checks how time-sampled values are looked up by name and how an object property record binds
 * itself to such a map. The map's getters resolve an entry at time zero, pick one element if the
 * value is an array, and convert it to the requested type. The record finds its entries when it is
 * constructed and reads them later for a given element index, so one binding can serve many
 * instances.
 */
#include "hdKelo/obj_properties.h"
#include "hdKelo/sampled_value_map.h"

#include "pxr/base/gf/vec3f.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

PXR_NAMESPACE_USING_DIRECTIVE
using HdKelo::ObjProperty;

namespace {

// Times and values are parallel arrays: they are sized first and then filled with one shared
// index. An empty list gives an entry that exists but holds no samples.
HdKeloTimeSamples samplesOf(std::initializer_list<std::pair<float, VtValue>> entries) {
    HdKeloTimeSamples samples;
    samples.Resize(static_cast<unsigned>(entries.size()));
    std::size_t i = 0;
    for (const auto& [time, value] : entries) {
        samples.times[i] = time;
        samples.values[i++] = value;
    }
    return samples;
}

TEST(HdKeloSampledValueMap, LooksUpTheValueAtTimeZero) {
    SampledValueMap map;
    // Time 0 is halfway between the samples, so the float becomes 0 + 0.5 * 4 = 2.
    map[TfToken("ramp")] = samplesOf({{-1.0f, VtValue(0.0f)}, {1.0f, VtValue(4.0f)}});
    map[TfToken("switch")] = samplesOf({{-1.0f, VtValue(false)}, {1.0f, VtValue(true)}});
    map[TfToken("late")] = samplesOf({{0.3f, VtValue(GfVec3f(1, 2, 3))}});
    map[TfToken("count")] = samplesOf({{0.0f, VtValue(VtIntArray{4, 5, 6})}});
    map[TfToken("none")] = samplesOf({});
    map[TfToken("word")] = samplesOf({{0.0f, VtValue(std::string("red"))}});

    float ramp = -1.0f;
    EXPECT_TRUE(map.getFloat(TfToken("ramp"), ramp, 0));
    EXPECT_FLOAT_EQ(ramp, 2.0f) << "resampled halfway between -1 and 1";

    bool on = true;
    EXPECT_TRUE(map.getBool(TfToken("switch"), on, 0));
    EXPECT_FALSE(on) << "a bool does not blend: the earlier sample holds at 0";

    KUtils::AColor colour{};
    EXPECT_TRUE(map.getColor(TfToken("late"), colour, 0));
    EXPECT_EQ(colour, (KUtils::AColor{{1, 2, 3}, 1})) << "a single sample stands whatever its time";

    int count = -1;
    // The last argument is the element index: element 2 of {4, 5, 6} is 6.
    EXPECT_TRUE(map.getInt(TfToken("count"), count, 2));
    EXPECT_EQ(count, 6);

    // Three ways to have no value: no entry at all, an entry without samples, and a text that
    // cannot be read as a float. Each returns false and leaves the output alone, so a caller can
    // put its default there beforehand.
    struct Missing {
        const char* name;
    } const missing[] = {{"absent"}, {"none"}, {"word"}};
    for (const Missing& m : missing) {
        float untouched = 9.0f;
        EXPECT_FALSE(map.getFloat(TfToken(m.name), untouched, 0)) << m.name;
        EXPECT_EQ(untouched, 9.0f) << m.name;
    }
}

TEST(HdKeloObjPropertiesBinding, BoundRecordReadsItsEntriesAtTheElementIndex) {
    SampledValueMap map;
    map[TfToken("kelo:MtlWrapper_trace_depth")] = samplesOf({{0.0f, VtValue(VtIntArray{1, 2, 3})}});
    map[TfToken("kelo:ObjProperties_objectID")] = samplesOf({{-1.0f, VtValue(10)}, {1.0f, VtValue(20)}});
    // Binding goes by name, so this entry counts as bound although it has no samples. It is the
    // third of the three counted below, while "unrelated" matches no setting.
    map[TfToken("kelo:MtlWrapper_shadow_tint_color")] = samplesOf({});
    map[TfToken("unrelated")] = samplesOf({{0.0f, VtValue(1)}});

    HdKeloObjProperties record(map);
    std::size_t bound = 0;
    for (const auto* source : record.sources) bound += source != nullptr;
    EXPECT_EQ(bound, 3u);

    // Element 2 of the array {1, 2, 3} is 3. The object id is a single value and not an array, and
    // it is read all the same at that index.
    record.readBoundValues(2);
    EXPECT_EQ(record.param<int>(ObjProperty::trace_depth).effective(), 3);
    EXPECT_EQ(record.param<int>(ObjProperty::objectID).effective(), 10) << "an int holds the earlier sample";
    EXPECT_TRUE(record.param<KUtils::Color>(ObjProperty::shadow_tint_color).isDefault)
        << "a bound entry without samples reads as no value";
    // Compare the tint above, which was bound and had its value cleared by the read: a setting
    // without a source keeps the state it had before.
    EXPECT_FALSE(record.param<bool>(ObjProperty::renderable).isDefault) << "unbound settings are not touched";

    HdKeloObjProperties instance = record;  // copies read the same entries
    instance.readBoundValues(0);
    EXPECT_EQ(instance.param<int>(ObjProperty::trace_depth).effective(), 1);
    // The two records differ in trace depth, 1 against 3, so the hash must depend on the values
    // read and not just on the shared sources.
    EXPECT_NE(instance.computeHash(), record.computeHash());

    const HdKeloObjProperties unbound;
    for (const auto* source : unbound.sources) EXPECT_EQ(source, nullptr);
}

}  // namespace
