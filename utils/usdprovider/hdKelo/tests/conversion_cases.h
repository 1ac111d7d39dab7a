// A table row of a converter test and the loop that checks a table: each
// row converts or not, and a row that does not leaves the output untouched.
#pragma once

#include "pxr/base/vt/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

namespace HdKeloTest {

template <class T>
struct ConversionCase {
    const char* name;
    PXR_NS::VtValue value;
    int index;
    std::uint8_t flags;
    bool converts;
    T expected;  // the untouched value where the row does not convert
};

// `convert(value, out, index, flags)` runs the converter; `expectSame(a, b)`
// compares outputs as their type needs.
template <class T, class Convert, class ExpectSame>
void expectConversions(std::span<const ConversionCase<T>> cases, const T& untouched, Convert convert,
                       ExpectSame expectSame) {
    for (const ConversionCase<T>& c : cases) {
        SCOPED_TRACE(c.name);
        T out = untouched;
        EXPECT_EQ(convert(c.value, out, c.index, c.flags), c.converts);
        expectSame(out, c.expected);
    }
}

inline constexpr auto expectEqual = [](const auto& a, const auto& b) { EXPECT_EQ(a, b); };

}  // namespace HdKeloTest
