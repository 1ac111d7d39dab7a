/*
 * Checks how a path vector prints, including an empty one, and that an array of such vectors
 * survives storage in a VtValue.
 */
#include "pxr/base/vt/array.h"
#include "pxr/base/vt/value.h"
#include "pxr/usd/sdf/path.h"

#include <gtest/gtest.h>

#include <sstream>

PXR_NAMESPACE_USING_DIRECTIVE

TEST(SdfPathVector, PrintsAsABracketedListAndTravelsInValues) {
    std::ostringstream out;
    out << SdfPathVector{SdfPath("/a"), SdfPath("/b/c")} << ' ' << SdfPathVector{};
    EXPECT_EQ(out.str(), "[/a, /b/c] []");
    // One array element, itself a vector holding one path.
    const VtValue held(VtArray<SdfPathVector>{{SdfPath("/x")}});
    ASSERT_TRUE(held.IsHolding<VtArray<SdfPathVector>>());
    EXPECT_EQ(held.UncheckedGet<VtArray<SdfPathVector>>()[0], SdfPathVector{SdfPath("/x")});
}
