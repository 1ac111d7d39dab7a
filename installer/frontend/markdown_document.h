#pragma once
// The installer's markdown dialect: a UTF-8 text is parsed into a tree of
// nodes in two passes (block structure from classified lines, then inline
// markup inside each node's text) and handed node by node to a translator.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class MGMTranslator;

enum class MarkdownNodeKind : int {
  None = 0,
  Blank = 1,  // a line kind only
  Document = 2,
  Plain = 3,
  Paragraph = 4,
  InlineCode = 5,
  Bold = 6,
  Italic = 7,
  UnorderedList = 8,
  NumberedList = 9,
  LetteredList = 10,
  ListItem = 11,
  Heading1 = 12,  // to Heading6 = 17
  Heading6 = 17,
  UnderlineH1 = 18,  // line kinds only
  UnderlineH2 = 19,
  Rule = 20,
  Quote = 21,
  Composite = 22,
  CodeBlock = 23,
  Link = 24,
  Table = 25,
  Row = 26,
  TableHead = 27,
  HeaderCell = 28,
  TableBody = 29,
  Cell = 30,
};

// The four-character label of a kind in the debug dumps.
const char* markdownKindLabel(MarkdownNodeKind kind);

struct MarkdownNode {
  MarkdownNodeKind kind = MarkdownNodeKind::None;
  std::string text;  // for links the target
  std::vector<std::unique_ptr<MarkdownNode>> children;
  int line = -1;       // 0-based source line
  int extra = 0;       // cells: the column alignment (0 none, 1 left, 2 right, 3 centre)
  bool textReady = false;  // escape backslashes removed
};

struct MarkdownParseResult {
  static constexpr uint8_t kNoText = 0x01;
  static constexpr uint8_t kEmpty = 0x02;
  static constexpr uint8_t kBadLink = 0x04;
  static constexpr uint8_t kBlockStructure = 0x08;
  static constexpr uint8_t kInlineMarkup = 0x10;
  static constexpr uint8_t kInvalidUtf8 = 0x20;
  static constexpr uint32_t kNowhere = 0xFFFFFFFF;

  uint8_t flags = 0;
  uint32_t line = kNowhere;    // 1-based line of the first problem
  uint32_t column = kNowhere;  // its position on that line

  void flag(uint8_t bits, uint32_t atLine, uint32_t atColumn);
  // ORs the flags and keeps the earlier of the two positions.
  void merge(const MarkdownParseResult& other);
};

struct MarkdownParserSettings {
  static constexpr uint8_t kAlphaLists = 0x01;    // "a. " starts a lettered list item
  static constexpr uint8_t kValidateUtf8 = 0x02;

  uint8_t flags = kAlphaLists;
  int strictness = 1;  // 0 strict, 1 tolerant, 2 permissive
  int tabWidth = 4;
  char joinChar = ' ';            // between joined source lines
  std::string* debugLog = nullptr;  // line table and tree dumps; not owned
};

// "  Getting Started!  " -> "getting-started".
std::string makeAnchorId(std::string_view text);

class MarkdownDocument {
 public:
  explicit MarkdownDocument(const MarkdownParserSettings& settings) : settings_(settings) {}

  // Replaces the tree, except for a null or empty text, which only sets the
  // result.
  MarkdownParseResult parse(const char* text);
  // Walks the tree through the translator; nothing without a tree.
  void translate(MGMTranslator& translator) const;

  const MarkdownNode* root() const { return root_.get(); }

 private:
  struct Line {
    std::string whole;
    std::string content;
    MarkdownNodeKind kind = MarkdownNodeKind::Blank;
    int indent = 0;
  };
  struct Marker;

  void splitLines(std::string_view text);
  void classify(Line& line, size_t first) const;
  int blockEnd(int a) const;
  int countBlankLike(int first, int last) const;
  MarkdownParseResult parseBlocks(int first, int last, MarkdownNode& parent);
  int parseParagraph(int i, int last, MarkdownNode& parent);
  MarkdownParseResult parseList(int first, int last, MarkdownNode& list);
  MarkdownParseResult parseQuote(int first, int last, MarkdownNode& quote);
  uint8_t parseLink(MarkdownNode& node, std::string_view text) const;
  MarkdownParseResult parseTable(int first, int last, MarkdownNode& table) const;
  MarkdownParseResult parseInline(MarkdownNode& node, int active) const;
  Marker scanInlineMarker(std::string_view text, size_t i) const;
  void checkUtf8(MarkdownParseResult& result) const;
  void dumpTree(const MarkdownNode& node, int depth) const;

  MarkdownParserSettings settings_;
  bool inlinePass_ = true;
  std::vector<Line> lines_;
  size_t lastLength_ = 0;
  std::unique_ptr<MarkdownNode> root_;
};
