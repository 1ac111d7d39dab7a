/*
 * Tests three readers that take one value out of a larger one: an attribute from the scene
 * delegate, an entry of the sampled primvar map, and a path vector held in a VtValue. They answer
 * with a bool and hand the value back through an argument, so the tests check both. They differ in
 * what an index does: the attribute reader takes none and picks the first element, the primvar
 * reader falls back to the whole array when the index is too large, and the path reader fails.
 */
#include "strand_fixture.h"

#include "hdKelo/geometry/value_readers.h"

#include <optional>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

VtArray<VtValue> genericValues(std::initializer_list<int> values) {
    // Wraps each int, because the readers treat an array of VtValue differently from a plain
    // value.
    VtArray<VtValue> array;
    for (int v : values) array.push_back(VtValue(v));
    return array;
}

// The int a read gave, or nothing when it failed; -1 for any non-int value.
std::optional<int> readInt(bool ok, const VtValue& out) {
    if (!ok) return std::nullopt;
    // -1 marks a non-int here, so no case may store -1 as its value.
    return out.IsHolding<int>() ? out.UncheckedGet<int>() : -1;
}

class ValueReadersTest : public StrandSceneTest {};

TEST_F(ValueReadersTest, AttributeReadsTakeTheFirstGenericElement) {
    const SdfPath id("/World/prim");
    const TfToken threeName("kelo:three"), emptyName("kelo:empty"), plainName("kelo:plain");
    add(HdPrimTypeTokens->mesh, id)
        .Value(threeName, VtValue(genericValues({7, 8, 9})))
        .Value(emptyName, VtValue(VtArray<VtValue>()))
        .Value(plainName, VtValue(4));
    // 99 is not stored anywhere, so a read that reports success without writing would show.
    VtValue out(99);
    ASSERT_TRUE(readAttributeValue(&scripted, id, threeName, out));
    EXPECT_EQ(out, VtValue(7));
    // With no first element to take, the read still succeeds and hands back the empty array
    // itself.
    ASSERT_TRUE(readAttributeValue(&scripted, id, emptyName, out));
    EXPECT_TRUE(out.IsHolding<VtArray<VtValue>>());
    ASSERT_TRUE(readAttributeValue(&scripted, id, plainName, out));
    EXPECT_EQ(out, VtValue(4));
    // The last read left 4 behind. Resetting shows that a failed read does not touch the argument.
    out = VtValue(99);
    EXPECT_FALSE(readAttributeValue(&scripted, id, TfToken("kelo:missing"), out));
    EXPECT_EQ(out, VtValue(99));
}

TEST(ValueReaders, PrimvarMapPicksTheElementOfGenericArrays) {
    struct PrimvarReadCase {
        const char* name;
        VtValue stored;
        std::size_t index;
        std::optional<int> expected;  // -1: the whole value, not an int
    };
    // Index 5 is past the end of {3, 4} and gives the whole array, but an array of one answers at
    // any index with its only element. A plain value ignores the index, and an empty VtValue
    // fails.
    const PrimvarReadCase cases[] = {
        {"two_index_1", VtValue(genericValues({3, 4})), 1, 4},
        {"two_index_5", VtValue(genericValues({3, 4})), 5, -1},
        {"one_any_index", VtValue(genericValues({6})), 5, 6},
        {"plain", VtValue(12), 3, 12},
        {"empty_value", VtValue(), 0, std::nullopt},
    };
    SampledValueMap primvars;
    for (const PrimvarReadCase& c : cases) {
        HdKeloTimeSamples samples;
        samples.Resize(1);
        samples.times[0] = 0.0f;
        samples.values[0] = c.stored;
        primvars[TfToken(c.name)] = samples;
    }
    for (const PrimvarReadCase& c : cases) {
        VtValue out;
        EXPECT_EQ(readInt(readPrimvarMapValue(primvars, TfToken(c.name), c.index, out), out), c.expected) << c.name;
    }
    VtValue out;
    EXPECT_FALSE(readPrimvarMapValue(primvars, TfToken("absent"), 0, out));
    ASSERT_TRUE(readPrimvarMapValue(primvars, TfToken("two_index_5"), 5, out));
    // Confirms that the -1 expected for this name stood for the full array of two.
    EXPECT_EQ(out.UncheckedGet<VtArray<VtValue>>().size(), 2u);
}

TEST(ValueReaders, PathVectorsPickByIndex) {
    const SdfPathVector first{SdfPath("/a")}, second{SdfPath("/b"), SdfPath("/c")};
    struct PathVectorCase {
        const char* name;
        VtValue value;
        std::size_t index;
        std::optional<SdfPathVector> expected;
    };
    // {first, second} at index 2 fails, whereas an array of one answers even at 4. A bare path
    // vector ignores the index.
    const PathVectorCase cases[] = {
        {"array_index_1", VtValue(VtArray<SdfPathVector>{first, second}), 1, second},
        {"array_of_one", VtValue(VtArray<SdfPathVector>{second}), 4, second},
        {"past_the_end", VtValue(VtArray<SdfPathVector>{first, second}), 2, std::nullopt},
        {"single", VtValue(first), 3, first},
        {"empty", VtValue(), 0, std::nullopt},
        {"other_type", VtValue(3), 0, std::nullopt},
    };
    for (const PathVectorCase& c : cases) {
        SdfPathVector out{SdfPath("/untouched")};
        const bool ok = vtValueToPathVector(c.value, out, c.index);
        EXPECT_EQ(ok, c.expected.has_value()) << c.name;
        // A failed read must leave the marker path in place, so a missing expectation is replaced
        // by that marker.
        EXPECT_EQ(out, c.expected.value_or(SdfPathVector{SdfPath("/untouched")})) << c.name;
    }
}

}  // namespace
