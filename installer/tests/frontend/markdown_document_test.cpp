#include "markdown_document.h"

#include <gtest/gtest.h>

#include <string>

#include "case_name.h"

namespace {

// The tree as one line per node: depth, label and text, as the debug log
// writes it.
void dumpNode(const MarkdownNode& node, int depth, std::string& out) {
  out += std::string(static_cast<size_t>(depth) * 2, ' ') + markdownKindLabel(node.kind);
  if (!node.text.empty()) out += " : " + node.text;
  if (node.extra) out += " @" + std::to_string(node.extra);
  out += "\n";
  for (const auto& child : node.children) dumpNode(*child, depth + 1, out);
}

struct ParsedDocument {
  MarkdownParseResult result;
  std::string tree;
};

ParsedDocument parse(const char* text, int strictness = 1, uint8_t flags = MarkdownParserSettings::kAlphaLists) {
  MarkdownParserSettings settings;
  settings.strictness = strictness;
  settings.flags = flags;
  MarkdownDocument document(settings);
  ParsedDocument parsed{document.parse(text), {}};
  if (document.root()) {
    // The root itself is left out.
    for (const auto& child : document.root()->children) dumpNode(*child, 0, parsed.tree);
  }
  return parsed;
}

struct TreeCase {
  const char* what;
  const char* text;
  const char* tree;
};

class MarkdownTrees : public testing::TestWithParam<TreeCase> {};

TEST_P(MarkdownTrees, ParseAsTheDialectSays) {
  const ParsedDocument parsed = parse(GetParam().text);
  EXPECT_EQ(parsed.result.flags, 0) << parsed.tree;
  EXPECT_EQ(parsed.tree, GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownTrees,
    testing::Values(
        TreeCase{"single line is a paragraph", "a", "PAR  : a\n"},
        TreeCase{"lines join", "a\nb", "PAR  : a b\n"},
        TreeCase{"underlined heading", "Title\n=====", " H1  : Title\n"},
        TreeCase{"underline alone is a rule", "=====", " HR \n"},
        TreeCase{"dash item and plain dash", "- item\n\n-item", "UNLI\n   LI \n    PAR  : item\nPAR  : -item\n"},
        TreeCase{"seven hashes and no space", "#######\n\n#Title", "PAR  : #######\nPAR  : #Title\n"},
        TreeCase{"text then list without blank", "a\n- b\n- c\n- d",
                 "PLN  : a\nUNLI\n   LI \n    PLN  : b\n   LI \n    PLN  : c\n   LI \n    PLN  : d\n"},
        TreeCase{"two items ending the text are loose", "- a\n- b", "UNLI\n   LI \n    PAR  : a\n   LI \n    PAR  : b\n"},
        TreeCase{"numbers", "1. one\n2. two", "OLNU\n   LI \n    PAR  : one\n   LI \n    PAR  : two\n"},
        TreeCase{"letters", "a. one\nb. two", "OLAL\n   LI \n    PAR  : one\n   LI \n    PAR  : two\n"},
        TreeCase{"mixed kinds are one list", "- a\n1. b", "UNLI\n   LI \n    PAR  : a\n   LI \n    PAR  : b\n"},
        TreeCase{"blank line splits kinds", "- a\n\n1. b", "UNLI\n   LI \n    PAR  : a\nOLNU\n   LI \n    PAR  : b\n"},
        TreeCase{"emphasis", "x *ab*", "PAR \n  PLN  : x \n  ITAL : ab\n"},
        TreeCase{"star at the very end stays", "x *a*", "PAR \n  PLN  : x \n  PLN  : *\n  PLN  : a*\n"},
        TreeCase{"snake case", "snake_case_name", "PAR \n  PLN  : snake\n  PLN  : _\n  PLN  : case_\n  PLN  : name\n"},
        TreeCase{"strong with space stays", "** a**", "PAR \n  PLN  : *\n  PLN  : *\n  PLN  :  a*\n  PLN  : *\n"},
        TreeCase{"nested strong", "__a **b** c__", "PAR \n  BOLD\n    PLN  : a \n    BOLD : b\n    PLN  :  c\n"},
        TreeCase{"inner strong after a space",
                 "**a **b** c**", "PAR \n  PLN  : *\n  PLN  : *\n  PLN  : a \n  BOLD : b\n  PLN  :  c*\n  PLN  : *\n"},
        TreeCase{"escapes", "\\*not emphasis\\*", "PAR  : *not emphasis*\n"},
        TreeCase{"code span keeps backslashes", "a `x\\*y` b", "PAR \n  PLN  : a \n  ICBK : x\\*y\n  PLN  :  b\n"},
        TreeCase{"link line", "[Getting started](#Getting Started)",
                 "LINK : #getting-started\n  PLN  : Getting started\n"},
        TreeCase{"inline link", "see <http://x.org> now",
                 "PAR \n  PLN  : see \n  LINK : http://x.org\n    PLN  : http://x.org\n  PLN  :  now\n"},
        TreeCase{"table", "| a | b |\n|---|:-:|\n| 1 | 2 |",
                 "TABL\n  THDR\n     TR \n       TH  : a\n       TH  : b @3\n  TBDY\n     TR \n       TD  : 1\n"
                 "       TD  : 2 @3\n"},
        TreeCase{"code block", "```\nx  *y*\n```", "CDBK : x  *y*\n\n"},
        TreeCase{"quote", "> a\n> - b", "BLKQ\n  PLN  : a\n  UNLI\n     LI \n      PAR  : b\n"}),
    CaseName());

TEST(MarkdownDocument, NullAndEmptyTextsKeepTheTree) {
  MarkdownDocument document{MarkdownParserSettings{}};
  ASSERT_EQ(document.parse("a").flags, 0);
  const MarkdownNode* tree = document.root();
  EXPECT_EQ(document.parse(nullptr).flags, MarkdownParseResult::kNoText);
  EXPECT_EQ(document.parse("").flags, MarkdownParseResult::kEmpty);
  EXPECT_EQ(document.root(), tree);
}

struct FlagCase {
  const char* what;
  const char* text;
  int strictness;
  uint8_t flags;
  uint32_t line;
};

constexpr uint8_t kEmptyAndMarkup = MarkdownParseResult::kEmpty | MarkdownParseResult::kInlineMarkup;

class MarkdownFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(MarkdownFlags, ProblemsAreReportedWithTheirLine) {
  const FlagCase& c = GetParam();
  const ParsedDocument parsed = parse(c.text, c.strictness);
  EXPECT_EQ(parsed.result.flags, c.flags) << parsed.tree;
  EXPECT_EQ(parsed.result.line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownFlags,
    testing::Values(FlagCase{"blank lines only", "\n  \n", 1, MarkdownParseResult::kEmpty, 0},
                    FlagCase{"empty heading", "# ", 1, MarkdownParseResult::kEmpty, 1},
                    FlagCase{"empty heading permissive", "# ", 2, 0, MarkdownParseResult::kNowhere},
                    // The plain text left of a bad link is then tried as an inline
                    // link inside itself.
                    FlagCase{"short link text", "x\n\n[x](target)", 0, kEmptyAndMarkup, 3},
                    FlagCase{"short link target", "[xy](u)", 0, kEmptyAndMarkup, 1},
                    FlagCase{"short link tolerated", "[xy](u)", 1, 0, MarkdownParseResult::kNowhere},
                    FlagCase{"unclosed marker strict", "a\n\nb *c d", 0, MarkdownParseResult::kInlineMarkup, 3},
                    FlagCase{"unclosed marker tolerated", "b *c d", 1, 0, MarkdownParseResult::kNowhere},
                    FlagCase{"table without alignment", "|a|b|", 0, MarkdownParseResult::kBlockStructure, 1},
                    // Tolerated, but its head is empty.
                    FlagCase{"table without alignment tolerated", "|a|b|", 1, MarkdownParseResult::kEmpty, 1},
                    FlagCase{"ragged table", "|a|b|\n|-|-|\n|1|", 0, MarkdownParseResult::kBlockStructure, 3}),
    CaseName());

TEST(MarkdownDocument, InvalidUtf8IsFoundOnlyWhenAsked) {
  const char* text = "ok\nab\xC3\xA9\x80z";
  EXPECT_EQ(parse(text).result.flags, 0);
  const ParsedDocument checked = parse(text, 1, MarkdownParserSettings::kValidateUtf8);
  EXPECT_EQ(checked.result.flags, MarkdownParseResult::kInvalidUtf8);
  EXPECT_EQ(checked.result.line, 2u);
  EXPECT_EQ(checked.result.column, 3u);  // a, b and the two-byte letter before it
}

TEST(MarkdownDocument, AnchorIds) {
  EXPECT_EQ(makeAnchorId("  Getting Started!  "), "getting-started");
  EXPECT_EQ(makeAnchorId("A  b\tC_d-e"), "a-b-c_d-e");
  EXPECT_EQ(makeAnchorId("?!"), "");
}

TEST(MarkdownDocument, DebugLogHoldsTheLineTableAndBothTrees) {
  std::string log;
  MarkdownParserSettings settings;
  settings.debugLog = &log;
  MarkdownDocument document(settings);
  ASSERT_EQ(document.parse("# T\n").flags, 0);
  EXPECT_EQ(log,
            "0    : [ H1 ] (0   ) T\n"
            "1    : [BLNK] (1   )\n"
            "\n\n============ Topology Tree: ============\n\n"
            "+[DOC ]\n|     +[ H1 ] : T\n\n\n"
            "\n\n============ Finalized Tree: ============\n\n"
            "+[DOC ]\n|     +[ H1 ] : T\n\n\n");
}

}  // namespace
