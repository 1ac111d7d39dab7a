/*
 * Checks that gpu::narrow and gpu::narrowShared turn wide text into the same expected UTF-8 bytes,
 * over a table of texts and for a null pointer. A wchar_t here holds a whole code point, so a
 * character above 0xFFFF is one element and not a surrogate pair.
 */
#include "gpu/wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NarrowCase {
  const char* name;
  std::wstring wide;
  std::string utf8;
};

class NarrowTest : public testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowTest, EncodesEachCharacter) {
  EXPECT_EQ(gpu::narrow(GetParam().wide.c_str()), GetParam().utf8);
  // The string built from the shared pointer stops at the first null character, so a match also
  // shows that the text is terminated in the right place.
  const auto shared = gpu::narrowShared(GetParam().wide.c_str());
  ASSERT_TRUE(shared);
  EXPECT_EQ(std::string(shared.get()), GetParam().utf8);
}

// Each length of encoding at its bounds, and the values UTF-8 cannot hold
// between valid neighbours, so a replacement that swallows or shifts them shows.
INSTANTIATE_TEST_SUITE_P(
    Characters, NarrowTest,
    testing::Values(NarrowCase{"Ascii", L"RTX 4090", "RTX 4090"},
                    NarrowCase{"TwoBytes", std::wstring{wchar_t(0x80), wchar_t(0x7FF)}, "\xC2\x80\xDF\xBF"},
                    NarrowCase{"ThreeBytes", std::wstring{wchar_t(0x800), wchar_t(0xFFFF)}, "\xE0\xA0\x80\xEF\xBF\xBF"},
                    NarrowCase{"FourBytes", std::wstring{wchar_t(0x10000), wchar_t(0x10FFFF)},
                               "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
                    NarrowCase{"LoneHighSurrogate", std::wstring{L'a', wchar_t(0xD800), L'b'}, "a\xEF\xBF\xBD" "b"},
                    NarrowCase{"LoneLowSurrogate", std::wstring{L'a', wchar_t(0xDFFF), L'b'}, "a\xEF\xBF\xBD" "b"},
                    NarrowCase{"PastUnicode", std::wstring{L'a', wchar_t(0x110000), L'b'}, "a\xEF\xBF\xBD" "b"},
                    NarrowCase{"Empty", L"", ""}),
    [](const testing::TestParamInfo<NarrowCase>& info) { return std::string(info.param.name); });

// Even for null input narrowShared returns a real pointer, to a lone terminator, so its result can
// be read without a check.
TEST(NarrowNullTest, NullTextIsEmpty) {
  EXPECT_EQ(gpu::narrow(nullptr), "");
  const auto shared = gpu::narrowShared(nullptr);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared[0], '\0');
}

}  // namespace
