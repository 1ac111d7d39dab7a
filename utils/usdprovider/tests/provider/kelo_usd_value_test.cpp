/*
 * Checks the tagged value that carries USD data: its memory layout, what its getters return for
 * matching and other kinds, and how copies share and release what they hold. A setter stores a
 * payload and its kind, and a getter whose kind does not fit returns an empty or zero result
 * instead of failing. The layout tests read raw bytes with memcpy, while the sharing tests use
 * lent arrays that log the moment they are handed back.
 */
#include "kelo/usd_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

using KUtils::CharString;
using KUtils::SharedArray;

namespace {

TEST(KeloUsdValue, LayoutIsFixed) {
    // The payload takes 64 bytes, the kind follows at offset 64, and alignment to 8 rounds the 68
    // bytes up to 72.
    static_assert(sizeof(KeloUsdValue) == 72);
    static_assert(alignof(KeloUsdValue) == 8);
    KeloUsdValue value;
    value.setNumber(3.5);
    std::int32_t kind = 0;
    std::memcpy(&kind, reinterpret_cast<const unsigned char*>(&value) + 64, sizeof kind);
    EXPECT_EQ(kind, KeloUsdValue::NUMBER);
    double number = 0;
    std::memcpy(&number, &value, sizeof number);
    EXPECT_EQ(number, 3.5);

    KUtils::TraceTransform transform{};
    transform.m.c0.x = 2.0f;
    // The last offset lies at byte 56: nine floats take 36 bytes, padding brings that to 40, and
    // the three doubles start at 40, 48 and 56.
    transform.offset[2] = 7.25;
    value.setTransform(transform);
    double offsetZ = 0;
    std::memcpy(&offsetZ, reinterpret_cast<const unsigned char*>(&value) + 56, sizeof offsetZ);
    EXPECT_EQ(offsetZ, 7.25);
}

TEST(KeloUsdValue, KindNames) {
    EXPECT_STREQ(KeloUsdValue::kindName(0), "UNKNOWN");
    EXPECT_STREQ(KeloUsdValue::kindName(KeloUsdValue::OBJECT_NAME), "OBJECT_NAME");
    // 19 is the last kind with a name; 20 and -1 check both sides of the range.
    EXPECT_STREQ(KeloUsdValue::kindName(19), "LISTTRANSFORM");
    EXPECT_STREQ(KeloUsdValue::kindName(20), "UNSUPPORTED_TYPE");
    EXPECT_STREQ(KeloUsdValue::kindName(-1), "UNSUPPORTED_TYPE");
}

// Every getter against values of several kinds: only the matching kind answers.
TEST(KeloUsdValue, GettersAcrossKinds) {
    SharedArray<std::int32_t> ints;
    ints.allocate(2);
    ints[0] = 4;
    ints[1] = 5;
    KUtils::Matrix matrix{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};

    KeloUsdValue number, negative, intList, matrixValue, text, empty;
    number.setNumber(2.9);
    negative.setNumber(-2.9);
    intList.setIntList(ints);
    matrixValue.setMatrix(matrix);
    text.setString("hello");

    EXPECT_EQ(number.getInt(), 2);
    // Conversion truncates toward zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(negative.getInt(), -2);
    EXPECT_EQ(intList.getInt(), 0);
    EXPECT_EQ(text.getNumber(), 0.0);
    EXPECT_EQ(intList.getIntList().count(), 2);
    EXPECT_EQ(intList.getIntList()[1], 5);
    EXPECT_EQ(number.getIntList().data(), nullptr);
    EXPECT_EQ(intList.getFloatList().count(), 0);

    // A matrix may also be read as a transform, with its offset filled with zeros.
    const KUtils::TraceTransform fromMatrix = matrixValue.getTransform();
    EXPECT_EQ(fromMatrix.m, matrix);
    EXPECT_EQ(fromMatrix.offset[0], 0.0);
    EXPECT_EQ(fromMatrix.offset[2], 0.0);
    EXPECT_EQ(number.getTransform(), KUtils::TraceTransform{});
    EXPECT_EQ(number.getTransform().m.c0.x, 0.0f);  // all zero, not the identity

    EXPECT_STREQ(text.getString().ptr(), "hello");
    EXPECT_EQ(text.getSecondString().ptr(), nullptr);
    EXPECT_EQ(number.getString().ptr(), nullptr);
    EXPECT_EQ(empty.kind(), KeloUsdValue::UNKNOWN);
    EXPECT_EQ(empty.getObject(), nullptr);
    EXPECT_EQ(text.getObjectId().handle, nullptr);
}

TEST(KeloUsdValue, VectorIsWidenedFromSinglePrecision) {
    KeloUsdValue value;
    value.setVector({0.1f, 0.2f, 0.3f});
    double stored[3];
    std::memcpy(stored, &value, sizeof stored);
    EXPECT_EQ(stored[0], static_cast<double>(0.1f));
    // Widening keeps the rounding error of the float, so the stored double differs from the
    // literal 0.1.
    EXPECT_NE(stored[0], 0.1);
    EXPECT_EQ(stored[2], static_cast<double>(0.3f));
    EXPECT_EQ(value.kind(), KeloUsdValue::VECTOR);
}

TEST(KeloUsdValue, ObjectIdSharesItsOutputName) {
    CharString output("outColor");
    // A made-up address that is compared and not dereferenced.
    auto* handle = reinterpret_cast<Plugin*>(std::uintptr_t{0x1000});
    KeloUsdValue value;
    value.setObjectId(handle, output);
    KeloUsdValue copy(value);
    const KeloUsdValue::PluginOutputRef ref = copy.getObjectId();
    EXPECT_EQ(ref.handle, handle);
    // Equal data pointers show that the copy and the getter share the string's storage instead of
    // duplicating the text.
    EXPECT_EQ(ref.output.data(), output.data());
    EXPECT_EQ(copy.getRuntimeValue().handle, nullptr);
}

// Lent storage whose owner records, per element list, when it is handed back.
struct ReleaseLog {
    std::vector<int> released;
};

struct LoggedLender : KUtils::SharedArrayLender {
    int id;
    ReleaseLog* log;
};

// Wraps storage owned by the caller in an array whose release is logged. The lender starts with
// one reference, for the array adopting it, and is its own userData so that the callback can find
// the id and log. The storage and log must outlive every array made here.
SharedArray<std::int32_t> lentInts(int id, ReleaseLog& log, std::int32_t* storage, std::int32_t count) {
    auto* lender = new LoggedLender;
    lender->destroy = [](KUtils::SharedArrayLender* self) { delete static_cast<LoggedLender*>(self); };
    lender->references = 1;
    lender->releaseCallback = [](void*, std::uint64_t, void* user) {
        auto* self = static_cast<LoggedLender*>(user);
        self->log->released.push_back(self->id);
    };
    lender->userData = lender;
    lender->id = id;
    lender->log = &log;
    SharedArray<std::int32_t> array;
    array.adoptLent(storage, count, lender);
    return array;
}

TEST(KeloUsdValue, SharedListReleasesEachElementOnceLastFirst) {
    ReleaseLog log;
    std::int32_t storage[3][2] = {};
    {
        Kelo::KUtils::ValueRefList elements;
        elements.allocate(3);
        for (int i = 0; i < 3; ++i) elements[i].setIntList(lentInts(i, log, storage[i], 2));

        KeloUsdValue first;
        first.setList(elements);
        elements.release();
        KeloUsdValue second;
        second = first;
        EXPECT_EQ(second.getList().data(), first.getList().data());
        // The second value still refers to the list, so nothing is handed back yet. It drops the
        // last reference at the end of the block, and the elements are released from index 2 down
        // to 0.
        first.release();
        EXPECT_TRUE(log.released.empty());
    }
    EXPECT_EQ(log.released, (std::vector<int>{2, 1, 0}));
}

TEST(KeloUsdValue, AssignmentCopiesEveryKind) {
    SharedArray<CharString> names;
    names.allocate(1);
    names[0] = CharString("uv");
    KeloUsdValue list, text, color, self;
    list.setStringList(names);
    text.setString("a");
    color.setAColor({{0.5f, 0.25f, 1.0f}, 0.75f});

    KeloUsdValue target;
    target = list;
    EXPECT_EQ(target.kind(), KeloUsdValue::LISTSTRING);
    EXPECT_STREQ(target.getStringList()[0].ptr(), "uv");
    target = text;
    // After a change of kind the getter for the old kind gives an empty list, so nothing of the
    // earlier payload shows through.
    EXPECT_EQ(target.getStringList().count(), 0);
    EXPECT_STREQ(target.getString().ptr(), "a");
    target = color;
    EXPECT_EQ(target.kind(), KeloUsdValue::ACOLOR);
    target = KeloUsdValue();
    EXPECT_EQ(target.kind(), KeloUsdValue::UNKNOWN);

    // Assigning a value to itself, through another name.
    const KeloUsdValue& alias = self;
    // NaN is not equal to itself, so the check needs isnan.
    self.setNumber(std::nan(""));
    self = alias;
    EXPECT_TRUE(std::isnan(self.getNumber()));
    // A string owns storage: an assignment that released the target before copying would lose the
    // text here.
    self.setString("kept");
    self = alias;
    EXPECT_STREQ(self.getString().ptr(), "kept");
}

}  // namespace
