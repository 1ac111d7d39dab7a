#include <gtest/gtest.h>

#include <string>

#include "html_translator.h"
#include "markdown_document.h"
#include "plain_text_translator.h"

namespace {

template <class Translator, class Options>
std::string render(const char* markdown, const Options& options) {
  MarkdownDocument document{MarkdownParserSettings{}};
  EXPECT_EQ(document.parse(markdown).flags, 0) << markdown;
  Translator translator(options);
  document.translate(translator);
  const char* out = translator.data();
  return out ? out : "<null>";
}

std::string html(const char* markdown, uint8_t flags = 0) {
  HTMLTranslatorOptions options;
  options.flags = flags;
  return render<BasicHTMLTranslator>(markdown, options);
}

constexpr uint8_t kNewlines = HTMLTranslatorOptions::kNewlines;

TEST(HtmlTranslator, HeadingsParagraphsAndEntities) {
  EXPECT_EQ(html("# Title"), "<h1 id=\"title\">Title</h1>");
  EXPECT_EQ(html("a < b & c"), "<p>a &lt; b &amp; c</p>");
  EXPECT_EQ(html("x [go](http://a.org/?a=1&b=2) y"), "<p>x <a href=\"http://a.org/?a=1&b=2\">go</a> y</p>");
  EXPECT_EQ(html("**b** and *i* and `c` end"), "<p><strong>b</strong> and <em>i</em> and <code>c</code> end</p>");
}

TEST(HtmlTranslator, ListItemsAndBlocksInside) {
  EXPECT_EQ(html("- a\n- b\n- c", kNewlines), "<ul>\n<li>a</li>\n<li>b</li>\n<li>c</li>\n</ul>\n");
  EXPECT_EQ(html("1. a\n\n   more\n\n2. b", kNewlines | HTMLTranslatorOptions::kIndent),
            "<ol>\n\t<li>\n\t\t<p>a</p>\n\t\t<p>more</p>\n\t</li>\n\t<li>\n\t\t<p>b</p>\n\t</li>\n</ol>\n");
}

TEST(HtmlTranslator, RulesTablesAndCode) {
  EXPECT_EQ(html("***", kNewlines), "\n<hr/>\n");
  EXPECT_EQ(html("| a | b |\n|---|:-:|\n| 1 | 2 |"),
            "<table><thead><tr><th>a</th><th style=\"text-align: center\">b</th></tr></thead><tbody><tr><td>1</td>"
            "<td style=\"text-align: center\">2</td></tr></tbody></table>");
  EXPECT_EQ(html("```\nx<y\n```"), "<pre><code>x&lt;y\n</code></pre>");
}

TEST(HtmlTranslator, PrologueAndEpilogue) {
  HTMLTranslatorOptions options;
  options.flags = HTMLTranslatorOptions::kWritePrologue | HTMLTranslatorOptions::kWriteEpilogue |
                  HTMLTranslatorOptions::kIndent | kNewlines;
  options.indentWidth = 1;
  options.baseIndent = 2;
  options.paragraphAlignment = 4;
  EXPECT_EQ(render<BasicHTMLTranslator>("x", options),
            "<!DOCTYPE html>\n<html>\n\t<head>\n\t\t<title>[Untitled]</title>\n"
            "\t\t<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"/>\n\t</head>\n\t<body>\n"
            "\t\t<p align=\"justify\">x</p>\n\t</body>\n</html>\n");

  // Without the epilogue flag a custom epilogue is not written either.
  HTMLTranslatorOptions custom;
  custom.flags = HTMLTranslatorOptions::kWritePrologue;
  custom.customPrologue = "<div>";
  custom.customEpilogue = "</div>";
  EXPECT_EQ(render<BasicHTMLTranslator>("x", custom), "<div><p>x</p>");
}

TEST(HtmlTranslator, NothingWrittenGivesNull) {
  BasicHTMLTranslator translator{HTMLTranslatorOptions{}};
  EXPECT_EQ(translator.data(), nullptr);
  EXPECT_EQ(translator.result().ptr(), nullptr);
}

std::string console(const char* markdown, int width = 20, uint8_t flags = 0x1E) {
  PlainTextOptions options;
  options.flags = flags;
  options.lineWidth = width;
  return render<InstallerPlainTextTranslator>(markdown, options);
}

TEST(PlainTextTranslator, ParagraphsAreSeparatedAndJustified) {
  EXPECT_EQ(console("short one\n\nshort two"), "short one\n\nshort two\n\n");
  // Each word counts one column more than it writes; the spare columns go
  // to the first gaps.
  EXPECT_EQ(console("aaa bbb ccc ddd eee fff ggg"), "aaa bbb ccc ddd eee\nfff ggg\n\n");
  EXPECT_EQ(console("aaaaa bbb ccc ddd eee"), "aaaaa  bbb  ccc ddd\neee\n\n");
  const std::string word(45, 'x');
  EXPECT_EQ(console(word.c_str()), std::string(20, 'x') + "\n" + std::string(20, 'x') + "\n" +
                                       std::string(5, 'x') + "\n\n");
}

TEST(PlainTextTranslator, ListsIndentTheirWrappedLines) {
  EXPECT_EQ(console("- a\n- b\n- c"), "- a\n\n- b\n\n- c\n\n");
  // A loose item: the paragraph's line feed, then the item's.
  EXPECT_EQ(console("- aaaa bbbb cccc dddd eeee"), "- aaaa  bbbb  cccc\n  dddd eeee\n\n\n");
  std::string ten;
  for (int n = 1; n <= 10; ++n) ten += std::to_string(n) + ". aaaa bbbb cccc dddd\n";
  const std::string out = console(ten.c_str());
  EXPECT_NE(out.find("\n9. aaaa  bbbb  cccc\n   dddd\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n10. aaaa  bbbb cccc\n    dddd\n"), std::string::npos) << out;
  EXPECT_EQ(console("a. x\nb. y"), "a. x\n\n\nb. y\n\n\n");
}

TEST(PlainTextTranslator, HeadingsRulesAndTables) {
  EXPECT_EQ(console("# Title"), "Title\n\n" + std::string(20, '=') + "\n\n");
  EXPECT_EQ(console("## Sub"), "Sub\n\n" + std::string(20, '-') + "\n\n");
  EXPECT_EQ(console("# Title", 20, 0x0E), "Title\n\n\n");
  EXPECT_EQ(console("***", 20, 0), std::string(40, '_') + "\n");
  EXPECT_EQ(console("| a | b |\n|---|---|\n| 1 | 22 |"),
            "+===+====+\n| a | b  |\n+===+====+\n| 1 | 22 |\n+---+----+\n");
  EXPECT_EQ(console("| a | b |\n|--:|:-:|\n| 1 | **2** |", 20, 0x1F),
            "+===+===+\n| a | b |\n+===+===+\n| 1 | 2 |\n+---+---+\n");
}

TEST(PlainTextTranslator, BoldThroughEscapesInCollectedText) {
  EXPECT_EQ(console("a **b** c", 40, 0x1F), "a \x1b[1m" "b\x1b[0m c\n\n");
}

}  // namespace
