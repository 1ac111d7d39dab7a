/*
 * Checks the parameters that read their values from USD attributes, and the factory that picks one
 * for an attribute. Each test authors attributes on an in-memory stage, wraps them in parameters
 * and asks for values at given times. A parameter keeps what it read and reads again when the time
 * differs enough, which the counting parameter makes visible. The concurrency tests share one
 * parameter between threads, and the factory test compares the concrete class it gets with a
 * table.
 */
#include "usdprovider/usd_param_factory.h"
#include "usdprovider/usd_params.h"

#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3d.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/base/gf/vec4f.h"
#include "pxr/usd/sdf/path.h"
#include "pxr/usd/sdf/valueTypeName.h"
#include "pxr/usd/usd/prim.h"
#include "pxr/usd/usd/stage.h"

#include <gtest/gtest.h>

#include "kept_params.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// Holds an in-memory stage with one prim to author attributes on. The stage member comes first
// because the prim is defined on it during construction, and it keeps the prim's data alive
// afterwards.
class Stage {
public:
    Stage() : _stage(UsdStage::CreateInMemory()), _prim(_stage->DefinePrim(SdfPath("/p"))) {}
    UsdAttribute attribute(const char* name, const SdfValueTypeName& type) const {
        return _prim.CreateAttribute(TfToken(name), type);
    }
    // A float attribute with samples at times 0 and `lastTime`.
    UsdAttribute animated(float first, double lastTime, float last) const {
        UsdAttribute animated = attribute("animated", SdfValueTypeNames->Float);
        // USD interpolates float samples linearly by default, so a time between the two samples
        // gives a value in proportion.
        animated.Set(first, UsdTimeCode(0.0));
        animated.Set(last, UsdTimeCode(lastTime));
        return animated;
    }

private:
    UsdStageRefPtr _stage;
    UsdPrim _prim;
};

// A float parameter that counts its reads of USD.
class CountingFloatParam final : public UsdBaseParam {
public:
    using UsdBaseParam::UsdBaseParam;
    // The base class calls this when it needs a new value; the counter then shows how many
    // requests were answered from the kept one.
    void readAt(double time) override {
        reads.fetch_add(1);
        float read = 0.0f;
        attribute().Get(&read, UsdTimeCode(time));
        value.store(read);
    }
    float getFloat(int, double time) override {
        // The value may be loaded only after this call, which runs readAt if the kept read does
        // not fit the time.
        sample(time);
        return value.load();
    }
    // Both members are atomic because a test calls getFloat on one parameter from many threads.
    std::atomic<int> reads{0};
    std::atomic<float> value{0.0f};
};

// Adds a fixed offset to every read's time.
class ShiftAdapter final : public UsdTimeAdapterInterface {
public:
    ShiftAdapter(uint64_t id, double shift) : _id(id), _shift(shift) {}
    uint64_t getInterfaceID() const override { return _id; }
    PluginBase* getOwner() const override { return nullptr; }
    // The time is changed in place, so a second adapter receives what the first one made of it.
    void adjustTime(double& time) override { time += _shift; }

private:
    uint64_t _id;
    double _shift;
};

TEST(UsdParams, SamplesWithinAMillionthOfASecondShareOneRead) {
    Stage stage;
    CountingFloatParam param("animated", stage.animated(1.0f, 20.0, 21.0f));
    EXPECT_FALSE(param.isStatic());
    // Halfway between 1 at time 0 and 21 at time 20 lies 11.
    EXPECT_FLOAT_EQ(param.getFloat(0, 10.0), 11.0f);
    // The times differ by 0.0000005, below the limit of 0.000001, so the kept value answers. The
    // 10.00001 used below is ten times the limit away and forces a second read.
    EXPECT_FLOAT_EQ(param.getFloat(0, 10.0000005), 11.0f);
    EXPECT_EQ(param.reads.load(), 1);
    param.getFloat(0, 10.00001);
    EXPECT_EQ(param.reads.load(), 2);

    UsdAttribute still = stage.attribute("still", SdfValueTypeNames->Float);
    still.Set(4.0f);
    CountingFloatParam fixed("still", still);
    // A value set without a time has no samples, which makes the parameter static: three different
    // times share a single read.
    EXPECT_TRUE(fixed.isStatic());
    for (double time : {0.0, 3.0, 100.0}) EXPECT_EQ(fixed.getFloat(0, time), 4.0f);
    EXPECT_EQ(fixed.reads.load(), 1);
}

TEST(UsdParams, TimeAdaptersShiftReadsFirstThenSecond) {
    Stage stage;
    CountingFloatParam param("animated", stage.animated(0.0f, 100.0, 100.0f));
    ShiftAdapter first(kUsdFirstTimeAdapterId, 10.0), second(kUsdSecondTimeAdapterId, 5.0);
    param.addInterface(&first, 0);
    param.addInterface(&second, 0);
    // Both shifts add up: 1 + 10 + 5 = 16, and the attribute's value equals its time.
    EXPECT_FLOAT_EQ(param.getFloat(0, 1.0), 16.0f);
    param.removeInterface(&first);
    // The asked time is the same as before, yet the value must change from 16 to 6. The kept read
    // may therefore not be matched by the unshifted time alone.
    EXPECT_FLOAT_EQ(param.getFloat(0, 1.0), 6.0f);
    EXPECT_NE(param.getInterface(kUsdParamInterfaceId), nullptr);
    EXPECT_STREQ(param.getInterface(kUsdParamInterfaceId)->getInterfaceName(), "EXT_USD_PARAM");
    // A parameter bound to an attribute answers the USD interface but does not offer itself as
    // settable.
    EXPECT_EQ(param.getInterface(kSettableParamInterfaceId), nullptr);
}

TEST(UsdParamsConcurrency, ThreadsAtOneNewTimeReadOnce) {
    Stage stage;
    CountingFloatParam param("animated", stage.animated(0.0f, 10.0, 10.0f));
    std::vector<std::thread> readers;
    std::vector<float> seen(16);
    // All threads ask for one time not read before; one of them reads and the others have to wait
    // for its value, not start a read of their own or return the initial zero.
    for (float& value : seen) readers.emplace_back([&param, &value] { value = param.getFloat(0, 5.0); });
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(param.reads.load(), 1);
    for (float value : seen) EXPECT_FLOAT_EQ(value, 5.0f);
}

TEST(UsdParams, ConversionsOfNumbers) {
    Stage stage;
    struct FloatCase {
        float value;
        int asBool;
        int asInt;
    };
    // A float counts as true from 0.001 upwards in magnitude, so 0.0005 is false and -2.7 is true.
    // The integer drops the fraction towards zero: -2.7 gives -2, not -3.
    for (const FloatCase c : {FloatCase{0.0005f, 0, 0}, {0.001f, 1, 0}, {-2.7f, 1, -2}, {0.0f, 0, 0}}) {
        UsdAttribute attribute = stage.attribute("f", SdfValueTypeNames->Float);
        attribute.Set(c.value);
        // The 9 is the fallback for an attribute without a value and must not show here, since one
        // was set.
        UsdFloatParam param("f", attribute, 9.0f);
        EXPECT_EQ(param.getBool(0, 0.0), c.asBool) << c.value;
        EXPECT_EQ(param.getInt(0, 0.0), c.asInt) << c.value;
        EXPECT_EQ(param.getType(0, 0.0), kParamFloat);
    }
    UsdAttribute empty = stage.attribute("unset", SdfValueTypeNames->Float);
    UsdFloatParam fallback("unset", empty, 9.0f);
    EXPECT_EQ(fallback.getFloat(0, 0.0), 9.0f);
    fallback.scale = 2.0f;
    // The scale applies to the fallback as well, and at the time of asking: changing it after the
    // first read still turns 9 into 18.
    EXPECT_EQ(fallback.getFloat(0, 0.0), 18.0f);

    UsdAttribute tiny = stage.attribute("d", SdfValueTypeNames->Double);
    // Doubles have a finer limit than floats: 0.00001 is already true, and 0.000009 is false.
    tiny.Set(0.00001);
    UsdDoubleParam small("d", tiny);
    EXPECT_EQ(small.getBool(0, 0.0), 1);
    tiny.Set(0.000009);
    // A new parameter is made because the first one holds a static attribute and would go on
    // answering from its earlier read.
    UsdDoubleParam smaller("d", tiny);
    EXPECT_EQ(smaller.getBool(0, 0.0), 0);

    UsdAttribute count = stage.attribute("i", SdfValueTypeNames->Int);
    count.Set(7);
    UsdIntParam integer("i", count);
    EXPECT_EQ(integer.getFloat(0, 0.0), 7.0f);
}

TEST(UsdParams, ListsAndTexts) {
    Stage stage;
    UsdAttribute uvs = stage.attribute("uvs", SdfValueTypeNames->Float2Array);
    uvs.Set(VtArray<GfVec2f>{GfVec2f(1, 2), GfVec2f(3, 4)});
    UsdVectorListParam vectors("uvs", uvs);
    const SharedArray<Vector> list = vectors.getVectorList(0.0);
    ASSERT_EQ(list.count(), 2);
    // Two-component values fill x and y, and z becomes zero.
    EXPECT_EQ(list[1], (Vector{3, 4, 0}));
    EXPECT_EQ(vectors.getCount(0.0), 2);
    EXPECT_EQ(vectors.getType(0, 0.0), kParamVector);

    UsdAttribute depths = stage.attribute("depths", SdfValueTypeNames->DoubleArray);
    depths.Set(VtArray<double>{1.0, 2.0});
    UsdDoubleListParam scaled("depths", depths);
    scaled.scale = 10.0;
    scaled.offset = 0.5;
    // The scale comes before the offset: 2 * 10 + 0.5 = 20.5. The other order would give 25.
    EXPECT_EQ(scaled.getDoubleList(0.0)[1], 20.5);

    UsdAttribute mode = stage.attribute("mode", SdfValueTypeNames->Token);
    mode.Set(TfToken("3"));
    // The last argument decides whether the same token is presented as an integer or as text.
    UsdTokenParam asInteger("mode", mode, true), asText("mode", mode, false);
    EXPECT_EQ(asInteger.getType(0, 0.0), kParamInt);
    EXPECT_EQ(asInteger.getInt(0, 0.0), 3);
    EXPECT_STREQ(asText.getString(0, 0.0), "3");
    EXPECT_EQ(asText.getType(0, 0.0), kParamString);
}

TEST(UsdParamsConcurrency, ReadsAtTwoTimesEachAnswerTheirOwnTime) {
    Stage stage;
    UsdFloatParam param("animated", stage.animated(0.0f, 10.0, 10.0f), 0.0f);
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int reader = 0; reader < 8; ++reader)
        readers.emplace_back([&param, &wrong, reader] {
            for (int i = 0; i < 200; ++i) {
                // Neighbouring readers start on different times and then alternate, so the kept
                // read is replaced constantly. The attribute's value equals its time, so an answer
                // taken from another thread's read shows up as a mismatch.
                const double time = (reader + i) % 2 ? 2.0 : 7.0;
                if (param.getFloat(0, time) != static_cast<float>(time)) wrong.fetch_add(1);
            }
        });
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(UsdParams, ValuesWithoutAReadableAttributeAndOddHeldTypes) {
    Stage stage;
    // A default-constructed attribute belongs to no prim, so the parameters below must answer from
    // their fallbacks.
    const UsdAttribute invalid;
    UsdFloatParam halved("f", invalid, 3.0f, 0.5f);
    // The fallback is scaled too: 3 * 0.5 = 1.5.
    EXPECT_FLOAT_EQ(halved.getFloat(0, 0.0), 1.5f);
    UsdColorParam white("c", invalid);
    EXPECT_EQ(white.getColor(0, 0.0), (Color{1, 1, 1}));
    UsdAColorParam opaqueWhite("a", invalid);
    EXPECT_EQ(opaqueWhite.getAColor(0, 0.0), (AColor{{1, 1, 1}, 1}));
    UsdMatrixParam identity("m", invalid);
    EXPECT_EQ(identity.getMatrix(0, 0.0), Matrix::identity());

    UsdAttribute doubles = stage.attribute("doubles", SdfValueTypeNames->DoubleArray);
    doubles.Set(VtArray<double>{2.5, 7.0});
    UsdFloatParam first("doubles", doubles, 0.0f, 2.0f);
    // A single-value parameter over an array takes the first element, here 2.5 * 2 = 5.
    EXPECT_FLOAT_EQ(first.getFloat(0, 0.0), 5.0f);

    UsdAttribute precise = stage.attribute("precise", SdfValueTypeNames->Color3d);
    precise.Set(GfVec3d(0.25, 0.5, 1.0));
    UsdColorParam narrowed("precise", precise);
    EXPECT_EQ(narrowed.getColor(0, 0.0), (Color{0.25f, 0.5f, 1.0f}));
    // A colour without alpha is reported as opaque.
    EXPECT_EQ(narrowed.getAColor(0, 0.0), (AColor{{0.25f, 0.5f, 1.0f}, 1.0f}));

    UsdAttribute placed = stage.attribute("placed", SdfValueTypeNames->Matrix4d);
    placed.Set(GfMatrix4d(1.0).SetTranslateOnly(GfVec3d(1, 2, 3)));
    UsdTransformParam transform("placed", placed);
    const DoubleTransform read = transform.getTransform(0, 0.0);
    // The translation is split off into the offset, which leaves an identity matrix as the linear
    // part.
    EXPECT_EQ(read.m, Matrix::identity());
    EXPECT_EQ(read.offset[0], 1.0);
    EXPECT_EQ(read.offset[2], 3.0);

    UsdAttribute mode = stage.attribute("mode", SdfValueTypeNames->Token);
    mode.Set(TfToken("12abc"));
    UsdTokenParam asInteger("mode", mode, true), asText("mode", mode, false);
    // Parsing stops at the first character that is not a digit, so "12abc" gives 12.
    EXPECT_EQ(asInteger.getInt(0, 0.0), 12);
    // Each mode answers one kind only: integer mode has no text, and text mode gives 0 as its
    // integer.
    EXPECT_EQ(asInteger.getString(0, 0.0), nullptr);
    EXPECT_EQ(asText.getInt(0, 0.0), 0);
    EXPECT_STREQ(asText.getString(0, 0.0), "12abc");
    mode.Set(TfToken());
    UsdTokenParam empty("mode", mode, false);
    // An empty token gives null and not an empty text, so callers have to check the pointer.
    EXPECT_EQ(empty.getString(0, 0.0), nullptr);
}

TEST(UsdParams, ListsKeepHandedOutCopiesAndFailedReads) {
    Stage stage;
    UsdAttribute flags = stage.attribute("flags", SdfValueTypeNames->BoolArray);
    flags.Set(VtArray<bool>{true, false});
    UsdBoolListParam bools("flags", flags);
    // Booleans have no list type of their own here and are presented as integers 0 and 1.
    EXPECT_EQ(bools.getType(0, 0.0), kParamInt);
    const SharedArray<int> asInts = bools.getIntList(0.0);
    ASSERT_EQ(asInts.count(), 2);
    EXPECT_EQ(asInts[0], 1);
    EXPECT_EQ(asInts[1], 0);

    // Three values until time 1, five from time 2 on, nothing readable at 3.
    UsdAttribute growing = stage.attribute("growing", SdfValueTypeNames->FloatArray);
    growing.Set(VtArray<float>{1, 2, 3}, UsdTimeCode(0.0));
    growing.Set(VtArray<float>{4, 5, 6, 7, 8}, UsdTimeCode(2.0));
    UsdFloatListParam scaled("growing", growing, 2.0f, 1.0f);
    const SharedArray<float> early = scaled.getFloatList(0.0);
    const SharedArray<float> late = scaled.getFloatList(2.0);
    ASSERT_EQ(early.count(), 3);
    ASSERT_EQ(late.count(), 5);
    // The earlier list is still held while the second read brings five values, so that read must
    // fill other storage and leave the first three values intact.
    EXPECT_NE(early.data(), late.data());
    // Elements are scaled and then offset: 3 * 2 + 1 = 7, 8 * 2 + 1 = 17, and for the single
    // element 5 * 2 + 1 = 11.
    EXPECT_EQ(early[2], 7.0f);
    EXPECT_EQ(late[4], 17.0f);
    EXPECT_EQ(scaled.getFloat(1, 2.0), 11.0f);

    UsdAttribute unset = stage.attribute("unset", SdfValueTypeNames->IntArray);
    UsdIntListParam none("unset", unset);
    // An attribute without a value gives an empty list, not an error.
    EXPECT_EQ(none.getCount(0.0), 0);

    UsdAttribute numbers = stage.attribute("numbers", SdfValueTypeNames->TokenArray);
    numbers.Set(VtArray<TfToken>{TfToken("7"), TfToken("-3x"), TfToken()}, UsdTimeCode(0.0));
    numbers.Set(VtArray<TfToken>{TfToken("9")}, UsdTimeCode(5.0));
    UsdTokenListParam tokens("numbers", numbers);
    EXPECT_EQ(tokens.getInt(0, 5.0), 7);  // the first text at time 0, whatever is asked
    const SharedArray<int> parsed = tokens.getIntList(0.0);
    ASSERT_EQ(parsed.count(), 3);
    // Each text is parsed up to its first unusable character, so "-3x" gives -3 and an empty token
    // gives 0.
    EXPECT_EQ(parsed[1], -3);
    EXPECT_EQ(parsed[2], 0);
    EXPECT_STREQ(tokens.getString(0, 0.0), "7");
    EXPECT_EQ(tokens.getString(2, 0.0), nullptr);
}

TEST(UsdParams, FactoryChoosesByValueTypeAndDescription) {
    Stage stage;
    PluginBase texture;
    int textureRequests = 0;
    // The hook stands in for the creation of a bitmap plugin, and its counter shows which cases
    // reached it.
    const BitmapTextureHook makesTexture = [&](const UsdAttribute&) {
        ++textureRequests;
        return &texture;
    };
    struct Case {
        SdfValueTypeName type;
        int descriptionType;
        const std::type_info* made;  // null: no parameter
    };
    const auto& t = SdfValueTypeNames;
    // The value type and the described type decide together: a string becomes a text parameter or
    // a texture depending on the description. A Color4f array gets the single-colour class, while
    // a Color3f array gets a list. Half, two-component integers and texture coordinates have no
    // match and give null.
    const Case cases[] = {
        {t->Int, kParamInt, &typeid(UsdIntParam)},
        {t->IntArray, kParamInt, &typeid(UsdIntListParam)},
        {t->BoolArray, kParamInt, &typeid(UsdBoolListParam)},
        {t->Float, kParamFloat, &typeid(UsdFloatParam)},
        {t->Double, kParamFloat, &typeid(UsdDoubleParam)},
        {t->Color3f, kParamColor, &typeid(UsdColorParam)},
        {t->Color3fArray, kParamColor, &typeid(UsdColorListParam)},
        {t->Color4f, kParamAColor, &typeid(UsdAColorParam)},
        {t->Color4fArray, kParamAColor, &typeid(UsdAColorParam)},
        {t->Normal3f, kParamVector, &typeid(UsdVectorParam)},
        {t->Point3fArray, kParamVector, &typeid(UsdVectorListParam)},
        {t->Matrix3d, kParamMatrix, &typeid(UsdMatrixParam)},
        {t->Matrix4dArray, kParamTransform, &typeid(UsdTransformListParam)},
        {t->String, kParamString, &typeid(UsdStringParam)},
        {t->StringArray, kParamString, &typeid(UsdStringListParam)},
        {t->String, kParamTexture, &typeid(DefPluginParam)},
        {t->StringArray, kParamTexture, nullptr},
        {t->Token, kParamInt, &typeid(UsdTokenParam)},
        {t->TokenArray, kParamString, &typeid(UsdTokenListParam)},
        {t->Asset, kParamString, &typeid(UsdAssetParam)},
        {t->AssetArray, kParamString, nullptr},
        {t->Asset, kParamTexture, &typeid(DefPluginParam)},
        {t->AssetArray, kParamTexture, &typeid(DefPluginParam)},
        {t->TexCoord2f, kParamVector, nullptr},
        {t->Half, kParamFloat, nullptr},
        {t->Int2, kParamInt, nullptr},
    };
    KeptParams store;
    int index = 0;
    for (const Case& c : cases) {
        // A name of its own for each case makes sure the attribute is created with that case's
        // type.
        const std::string name = "a" + std::to_string(index++);
        const UsdAttribute attribute = stage.attribute(name.c_str(), c.type);
        KeloParamDef description;
        description.name = "param";
        description.type = c.descriptionType;
        // A refused attribute must leave the store as it was, so the size is noted before the
        // call.
        const std::size_t keptBefore = store.kept.size();
        KeloPluginParameter* made = makeUsdParameter(attribute, description, store, makesTexture);
        if (!c.made) {
            EXPECT_EQ(made, nullptr) << c.type;
            EXPECT_EQ(store.kept.size(), keptBefore);
            continue;
        }
        ASSERT_NE(made, nullptr) << c.type;
        // Dereferencing makes typeid report the concrete class, not the base class of the pointer.
        EXPECT_EQ(typeid(*made), *c.made) << c.type;
        // The parameter takes the name from the description and not that of the attribute, such as
        // "a0".
        EXPECT_STREQ(made->getName(), "param");
        // The store owns the new parameter; the returned pointer is a plain reference to its last
        // entry.
        EXPECT_EQ(store.kept.back().get(), made);
    }
    // Three cases ask for a texture: String, Asset and AssetArray. StringArray is turned down
    // before the hook is called.
    EXPECT_EQ(textureRequests, 3);

    KeloParamDef text;
    text.name = "file";
    text.type = kParamTexture;
    // Without a hook no texture can be made, so even a matching attribute yields null.
    EXPECT_EQ(makeUsdParameter(stage.attribute("s", t->String), text, store, nullptr), nullptr);
}

}  // namespace
