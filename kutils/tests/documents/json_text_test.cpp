/*
 * Runs JSON text through parseJsonText and checks either the fault, as message and byte offset, or
 * the values left in the document. The first test goes through a table of accepted and refused
 * inputs; the second reads numbers and strings back by type.
 */
#include <gtest/gtest.h>

#include <string>

#include "kutils/documents/json_text.h"

namespace {

using KUtils::JsonTextOptions;

struct Case {
  const char* name;
  std::string text;
  JsonTextOptions options;
  // Counted from the first byte of the text, mark included: the stray brace is byte 6 of its JSON
  // and byte 9 after the three mark bytes.
  size_t offset;
  const char* message;  // null: parses
};

TEST(JsonText, RefusesWhatTheScanOrTheParserRefuses) {
  const std::string bom = "\xEF\xBB\xBF";
  // The first option caps nesting and the second admits NaN and Infinity. With a cap of 3,
  // "[[[]]]" parses, while the fourth bracket of "[[[[]]]]", at offset 3, is refused.
  const Case cases[] = {
      {"plain", R"({"a": [1, 2.5, "x"]})", {}, 0, nullptr},
      {"byte-order mark", bom + R"({"a": 1})", {}, 0, nullptr},
      {"offset counts the mark", bom + R"({"a": })", {}, 9, "Invalid value."},
      {"NUL byte", std::string("[\"a") + '\0' + "\"]", {}, 3, "a NUL byte"},
      {"lone low surrogate", R"(["\udc01"])", {}, 2, "a low surrogate escape without its high half"},
      {"surrogate pair", R"(["\ud83d\ude00"])", {}, 0, nullptr},
      {"depth at the cap", "[[[]]]", {3, false}, 0, nullptr},
      {"depth over the cap", "[[[[]]]]", {3, false}, 3, "nested too deep"},
      {"NaN refused", "[NaN]", {}, 1, "Invalid value."},
      {"NaN accepted", "[NaN, -Infinity]", {256, true}, 0, nullptr},
      {"invalid UTF-8", "[\"\xC3\"]", {}, 2, "Invalid encoding in string."},
      {"truncated", "{\"a\": [1, 2", {}, 11, "Missing a comma or ']' after an array element."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rapidjson::Document doc;
    const KUtils::JsonTextFault fault = KUtils::parseJsonText(doc, c.text.data(), c.text.size(), c.options);
    if (!c.message) {
      EXPECT_FALSE(fault) << fault.message;
      continue;
    }
    ASSERT_TRUE(fault);
    EXPECT_STREQ(fault.message, c.message);
    EXPECT_EQ(fault.offset, c.offset);
  }
}

// Numbers are converted exactly, integers into the narrowest kind.
TEST(JsonText, NumbersAndStringsOutliveTheParse) {
  // 4294967296 is 2^32, one step beyond 32 bits; 18446744073709551615 is the largest unsigned
  // 64-bit value; 1e-400 is too small for a double and reads as zero, not as a fault.
  const std::string text =
      R"({"small": -12, "wide": 4294967296, "huge": 18446744073709551615, "real": 0.1, "tiny": 1e-400,)"
      R"( "name": "caf\u00e9"})";
  rapidjson::Document doc;
  ASSERT_FALSE(KUtils::parseJsonText(doc, text.data(), text.size()));
  EXPECT_TRUE(doc["small"].IsInt());
  EXPECT_EQ(doc["small"].GetInt(), -12);
  EXPECT_TRUE(doc["wide"].IsInt64());
  EXPECT_FALSE(doc["wide"].IsInt());
  EXPECT_EQ(doc["huge"].GetUint64(), 18446744073709551615u);
  EXPECT_EQ(doc["real"].GetDouble(), 0.1);
  EXPECT_EQ(doc["tiny"].GetDouble(), 0.0);
  EXPECT_STREQ(doc["name"].GetString(), "caf\xC3\xA9");
  EXPECT_STREQ(doc.MemberBegin()->name.GetString(), "small");
}

}  // namespace
