#include "rtf_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"

namespace {

// Writes every event as a line of text.
class RecordingCallback : public RichTextCallback {
 public:
  void text(const char* utf8) override { events.push_back(std::string("text ") + utf8); }
  void paragraph() override { events.push_back("paragraph"); }
  void style(int kind, bool on) override {
    events.push_back("style " + std::to_string(kind) + (on ? " on" : " off"));
  }
  void fontSize(int points) override { events.push_back("size " + std::to_string(points)); }
  void alignment(int kind) override { events.push_back("align " + std::to_string(kind)); }
  void reset() override { events.push_back("reset"); }
  void leftIndent(int tenths) override { events.push_back("indent " + std::to_string(tenths)); }
  void finish() override { events.push_back("finish"); }

  std::vector<std::string> events;
};

std::string convert(const char* rtf, int width = 0) {
  RtfConverter converter;
  const char* out = converter.convert(rtf, width);
  return out ? out : "<null>";
}

TEST(RtfConverter, KeepsTheBodyTextAndDropsNestedGroups) {
  EXPECT_EQ(convert("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello\\par World}"), "Hello\nWorld");
  // Escaped characters, the tab and the dashes, quotes and hard spaces.
  EXPECT_EQ(convert("{a\\{b\\}c\\\\d\\tab e\\endash f\\_g\\~h\\rquote s\\ldblquote q\\rdblquote}"),
            "a{b}c\\d\te-f-g h's\"q\"");
  // TAB, LF and CR of the RTF text itself are dropped; an unknown control
  // symbol is skipped with its backslash.
  EXPECT_EQ(convert("{a\tb\nc\r\\*d}"), "abcd");
}

TEST(RtfConverter, ByteEscapesGiveOnlyCopyrightAndRegistered) {
  EXPECT_EQ(convert("{\\'a9 \\'AE\\'e9x\\'zz}"), "(c) (r)x");
  // A truncated escape at the end reads missing digits as 0.
  EXPECT_EQ(convert("{x}\\'a"), "x");
}

TEST(RtfConverter, UnbalancedGroupsFail) {
  EXPECT_EQ(convert("{a}}"), "<null>");
  EXPECT_EQ(convert("{{a}"), "<null>");
  RtfConverter converter;
  EXPECT_EQ(converter.convert(nullptr, 0), nullptr);
  EXPECT_STREQ(converter.convert("", 0), "");
}

TEST(RtfConverter, ControlWordsBecomeEvents) {
  RecordingCallback events;
  RtfConverter converter;
  converter.setCallback(&events);
  ASSERT_NE(converter.convert("{{\\colortbl\\red0\\green0\\blue255;}{\\info x}\\pard\\qc\\li720 \\b A\\b0\\ul\\i"
                              "\\i0\\ulnone\\'a9\\par}",
                              0),
            nullptr);
  const std::vector<std::string> expected = {
      "style 0 on",  // "blue255" begins with b
      "style 1 on",  // "info" begins with i
      "reset", "align 1",
      "indent 126",  // 720 twips times the factor, truncated
      "style 0 on", "text A", "style 0 off", "style 2 on", "style 1 on", "style 1 off", "style 2 off", "text (c)",
      "paragraph", "reset", "finish"};
  EXPECT_EQ(events.events, expected);
}

struct WrapCase {
  const char* what;
  const char* rtf;
  int width;
  const char* expected;
};

class RtfWrapping : public testing::TestWithParam<WrapCase> {};

TEST_P(RtfWrapping, JustifiesEveryLineButAParagraphsLast) {
  EXPECT_EQ(convert(GetParam().rtf, GetParam().width), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfWrapping,
    testing::Values(WrapCase{"five words", "{aa bb cc dd ee}", 10, "aa  bb  cc\ndd ee\n"},
                    WrapCase{"fits", "{aa bb}", 10, "aa bb\n"},
                    WrapCase{"long word alone", "{ab averyverylongword cd}", 10, "ab\naveryverylongword\ncd\n"},
                    WrapCase{"final LF adds an empty line", "{ab\\par}", 10, "ab\n\n"},
                    WrapCase{"paragraphs", "{aa\\par bb}", 10, "aa\nbb\n"},
                    WrapCase{"last run may cross", "{aa bb ccccccc}", 10, "aa bb ccccccc\n"},
                    WrapCase{"remainder to later gaps", "{a b c dddddddd e}", 8, "a  b   c\ndddddddd\ne\n"},
                    WrapCase{"wide blanks keep their width", "{a  b c dddddddd e}", 9, "a  b    c\ndddddddd\ne\n"},
                    // Read literally, the steps would end the line before
                    // the long word with nothing on it (or never end); the
                    // word stands alone instead.
                    WrapCase{"leading blank before a long word", "{ab cdefghijklm nop}", 5,
                             "ab\ncdefghijklm\nnop\n"},
                    WrapCase{"a paragraph's leading blank", "{ aa bb\\par   cc}", 10, "aa bb\n  cc\n"},
                    WrapCase{"a TAB counts 8 and is no gap", "{aa bb\\tab cc}", 6, "aa  bb\n\t\ncc\n"}),
    CaseName());

}  // namespace
