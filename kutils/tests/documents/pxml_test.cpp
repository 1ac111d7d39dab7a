/*
 * Parses small XML texts into a flat list of nodes, where each node knows its index and its
 * parent's index, and compares the result with a one-line-per-node dump. Most tests go through
 * parse(), which returns the error chain as text, empty on success, and then through dump().
 * Others look nodes up, edit them, write them out and read them back. Node indices follow the
 * order of the opening tags, so the expected numbers can be counted off the input.
 */
#include "kutils/documents/pxml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kutils/streams/pbuf_stream.h"
#include "kutils/streams/pfile_stream.h"
#include "kutils/streams/pmem_stream.h"
#include "kutils/streams/pvariable_buf_stream.h"
#include "stream_test_util.h"

namespace {

using StreamTest::errorText;
using StreamTest::ScratchDir;

// Parses `text` held in memory into `xml`, under `parent`.
std::string parse(PXML& xml, const std::string& text, int32_t flags, int32_t parent = -1) {
  // The text goes in as a C string, so input with a NUL inside needs another stream; the test that
  // reads past a NUL uses a PBufStream over an array.
  PMemStream stream(64);
  EXPECT_EQ(errorText(stream.WriteStr(text.c_str())), "");
  return errorText(xml.ParseAndInsertStreamStrict(stream, parent, flags));
}

// The quotes keep the two empty cases apart: null means no text is stored, '' means an empty text
// is.
std::string textOrNull(const char* text) { return text ? "'" + std::string(text) + "'" : "null"; }

// The document as one line per node: index, parent, name, text and its
// length, attributes.
std::string dump(const PXML& xml) {
  std::string out;
  for (int32_t i = 0; i < xml.getNodeCount(); ++i) {
    const PXMLNode& node = xml.getNode(i);
    out += std::to_string(node.getIndex()) + " ^" + std::to_string(node.getParent()) + " " + node.getName() + " " +
           textOrNull(node.getText()) + "/" + std::to_string(node.getTextLength());
    // The list pointer can be null, so it is tested before use. An attribute adds a space, its
    // name, = and its quoted value, as in "0 ^-1 a 't'/1 k='v'".
    if (const PXMLAttributeList* attributes = node.getAttributes()) {
      for (int32_t a = 0; a < attributes->count(); ++a) {
        out += std::string(" ") + (*attributes)[a].name + "=" + textOrNull((*attributes)[a].value);
      }
    }
    out += "\n";
  }
  return out;
}

TEST(PXML, ReadsTheStrictExampleTree) {
  PXML xml;
  ASSERT_EQ(parse(xml, "<a>\n  <b>hi</b>\n</a>\n", PXML::FlagsStrict), "");
  EXPECT_EQ(dump(xml),
            "0 ^-1 a null/0\n"
            "1 ^0 b 'hi'/2\n");
}

// A case is parsed twice: with just its own flag set, which must give exactly this error, and with
// no flags, which must succeed. That ties the error to that one bit.
TEST(PXML, EachStrictnessBitRejectsItsFault) {
  struct Case {
    const char* input;
    int32_t flag;
    std::string error;  // with the flag; without it the input is read
  };
  // Byte offsets start at 0. For an opening tag the offset is that of its <, for a closing tag
  // that of its slash: in "<r><a>x</b></r>" the text x is byte 6, < is 7 and the slash is 8. The
  // abc and ab pairs make sure that a name which is merely a prefix of the other, in either
  // direction, does not count as a match.
  const Case cases[] = {
      {"<a<b></a>", PXML::FlagNoOpeningInTag, "1: Opening tag at byte 2 before root tag is closed"},
      {"<r><a<b></a></r>", PXML::FlagNoOpeningInTag, "1: Opening tag at byte 5 before previous tag (<r>) is closed"},
      {"<r><a>x</b></r>", PXML::FlagMatchClosingTag,
       "1: Closing tag (</b>) at byte 8 doesn't match last opening tag (<a>)"},
      {"<r><abc>x</ab></r>", PXML::FlagMatchClosingTag,
       "1: Closing tag (</ab>) at byte 10 doesn't match last opening tag (<abc>)"},
      {"<r><ab>x</abc></r>", PXML::FlagMatchClosingTag,
       "1: Closing tag (</abc>) at byte 9 doesn't match last opening tag (<ab>)"},
      {"<a", PXML::FlagNoEndInTag, "1: Reached EOF before closing root tag"},
      {"<r><a></a><b", PXML::FlagNoEndInTag, "1: Reached EOF before closing tag <a>"},
      {"<a/>\n<b x='1'/>", PXML::FlagSingleRoot, "-1: Multiple root tags: <a> and then <b x='1'/> at byte 5"},
      {"<r><a></a>", PXML::FlagRootClosed, "1: Root tag (<r>) never closed"},
      {"<1a/>", PXML::FlagCheckTagNames, "-1: Invalid characters in tagname: 1a"},
      {"<r><a$b/></r>", PXML::FlagCheckTagNames, "-1: Tag parent: r (0) | -1: Invalid characters in tagname: a$b"},
      {"<a b$c='1'/>", PXML::FlagCheckAttributeNames, "-1: Invalid attrib name - invalid characters: b$c"},
      {"<a .b='1'/>", PXML::FlagCheckAttributeNames, "-1: Invalid attrib name - invalid characters: .b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    PXML strict;
    EXPECT_EQ(parse(strict, c.input, c.flag), c.error);
    PXML lenient;
    EXPECT_EQ(parse(lenient, c.input, 0), "");
  }
}

TEST(PXML, TagErrorsOfEveryStrictness) {
  struct Case {
    const char* input;
    std::string error;
  };
  // These are refused even with no flags. Below a parent, a record naming the parent and its index
  // is put in front and repeats the code of the cause, so the last case shows -3 twice.
  const Case cases[] = {
      {"<>", "-1: Invalid tag name - no name or leading whitespace"},
      {"<a b/>", "-1: Invalid attrib name - length overrun (not possible?)"},
      {"<a b=1/>", "-2: Missing opening quotation for attribute: b"},
      {"<a b='1/>", "-3: Missing closing quotation for attribute: b"},
      {"<r><a b=\"1></a></r>", "-3: Tag parent: r (0) | -3: Missing closing quotation for attribute: b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    PXML xml;
    EXPECT_EQ(parse(xml, c.input, 0), c.error);
  }
}

TEST(PXML, KeepsTextOnlyOfLeafElements) {
  struct Case {
    const char* input;
    std::string tree;
  };
  // An element with a child loses its own text: a reads null although "before", "between" and
  // "after" surround its children. Outer white space is trimmed and inner spaces stay, hence 12
  // for 'spaced  text'. A self-closed element has empty text with length 1, while <a>   </a> has
  // length 0. Entities are decoded once, so &amp;lt; ends as &lt;, and numeric, unknown or
  // unterminated ones stay as written.
  const Case cases[] = {
      {"<a>before<b>x</b>between<c/>after</a>", "0 ^-1 a null/0\n1 ^0 b 'x'/1\n2 ^0 c ''/1\n"},
      {"<a>   </a>", "0 ^-1 a ''/0\n"},
      {"<a/>", "0 ^-1 a ''/1\n"},
      {"<a> \t spaced  text\r\n</a>", "0 ^-1 a 'spaced  text'/12\n"},
      {"<a>x&lt;y &amp;lt; &#65; &bogus; &amp</a>", "0 ^-1 a 'x<y &lt; &#65; &bogus; &amp'/27\n"},
      {"<a k='say \"hi\"' l=\"it&apos;s\" m='&lt;&gt;&quot;'/>",
       "0 ^-1 a ''/1 k='say \"hi\"' l='it's' m='<>\"'\n"},
      // Anything between an attribute name and its quote is skipped.
      {"<a name junk = 'v'></a>", "0 ^-1 a ''/0 name='v'\n"},
      {"<?xml version=\"1.0\"?>\n<!-- note -->\n<a>1</a><!-- open", "0 ^-1 a '1'/1\n"},
      // A closing tag after another closing tag is not compared with anything.
      {"<a><b>1</b></wrong>", "0 ^-1 a null/0\n1 ^0 b '1'/1\n"},
      {"<a><b>1</b></a><c>2</c>", "0 ^-1 a null/0\n1 ^0 b '1'/1\n2 ^-1 c '2'/1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    PXML xml;
    // FlagSingleRoot is left out because one case has a second root, which becomes a further node
    // with parent -1.
    ASSERT_EQ(parse(xml, c.input, PXML::FlagMatchClosingTag | PXML::FlagCheckTagNames), "");
    EXPECT_EQ(dump(xml), c.tree);
  }
}

TEST(PXML, InsertsUnderAnExistingElement) {
  PXML xml;
  ASSERT_EQ(parse(xml, "<r><a/><b/><c/><d/></r>", PXML::FlagsStrict), "");
  ASSERT_EQ(xml.getNodeCount(), 5);
  // The five nodes have indices 0 to 4, so parent 5 is just past the end; the call fails before
  // adding a node.
  EXPECT_EQ(parse(xml, "<x/>", 0, 5), "4: Trying to insert XML with non-existent parent tag");
  EXPECT_EQ(xml.getNodeCount(), 5);
  // New nodes are appended after the existing ones, as 5 and 6, so earlier indices stay valid. Two
  // top-level elements pass FlagsStrict here because they hang under node 1 and are not roots.
  ASSERT_EQ(parse(xml, "<x>1</x><y/>", PXML::FlagsStrict, 1), "");
  EXPECT_EQ(xml.getNode(5).getParent(), 1);
  EXPECT_EQ(xml.getNode(6).getParent(), 1);
  // When a parent is given, the message names that parent, node 2 or <b>, and not the <z> left
  // open.
  EXPECT_EQ(parse(xml, "<z>", PXML::FlagRootClosed, 2), "1: Root tag (<b>) never closed");
}

TEST(PXML, ReadsTheWholeStreamAndClosesIt) {
  PXML xml;
  // The stream has no file name and is not open, so the parser's own attempt to open it fails; the
  // stream's error becomes the inner record.
  PFileStream unnamed;
  EXPECT_EQ(errorText(xml.ParseStreamStrict(unnamed, 0)),
            "[PXML::ParseAndInsertStreamStrict] -1: The provided stream could not be opened | "
            "[PFileStream::Open] -1: Empty file name");

  // Nineteen bytes in a 32-byte block: the stream hands back only 13 of them.
  PVariableBufStream shortReads(32, 0.0f);
  ASSERT_EQ(errorText(shortReads.WriteStr("<a>0123456789ab</a>")), "");
  EXPECT_EQ(errorText(xml.ParseStreamStrict(shortReads, 0)),
            "3: Read data does not match file size (read: 13, file size: 19)");
  // The stream is closed after a failed parse too, so a caller has to open it again before further
  // use.
  EXPECT_EQ(shortReads.IsOpen(), 0);

  ScratchDir dir;
  const std::string path = dir.write("in.xml", "<a/>");
  PFileStream writeOnly;
  ASSERT_EQ(errorText(writeOnly.open(path.c_str(), PFileStream::GenericWrite, 0, 0)), "");
  // Only the start of the text is compared, since what follows comes from the stream's own read
  // error.
  EXPECT_THAT(errorText(xml.ParseStreamStrict(writeOnly, 0)),
              testing::StartsWith("[PXML::ParseAndInsertStreamStrict] -1: Error occurred while reading the input "
                                  "stream: [PFileStream::Read] "));
  EXPECT_EQ(writeOnly.IsOpen(), 0);

  char bytes[] = "<a>x</a>\0<b/>";
  PBufStream buffer;
  // sizeof covers the inner NUL, the <b/> behind it and the final NUL, so the parser is handed
  // bytes past the end of the document. If it read them, <b/> would be a second root, which
  // FlagsStrict refuses.
  ASSERT_EQ(errorText(buffer.setBuffer(bytes, sizeof bytes)), "");
  ASSERT_EQ(errorText(buffer.Open()), "");
  ASSERT_EQ(errorText(xml.ParseStreamStrict(buffer, PXML::FlagsStrict)), "");
  // The input ends at its first NUL.
  EXPECT_EQ(dump(xml), "0 ^-1 a 'x'/1\n");
  EXPECT_EQ(buffer.IsOpen(), 0);
}

TEST(PXML, ParsesFilesAndNamesThemInErrors) {
  ScratchDir dir;
  PXML xml;
  EXPECT_EQ(errorText(xml.ParseFileStrict(nullptr, 0)), "[PXML::ParseFileStrict] -1: Empty file name");
  EXPECT_EQ(errorText(xml.ParseFileStrict("", 0)), "[PXML::ParseFileStrict] -1: Empty file name");
  const std::string missing = dir.path("missing.xml");
  EXPECT_THAT(errorText(xml.ParseFileStrict(missing.c_str(), 0)),
              testing::StartsWith("[PXML::ParseFileStrict] -1: Could not open file " + missing +
                                  " for parsing. | [PFileStream::Open] "));
  const std::string broken = dir.write("broken.xml", "<a><b></a>");
  // The outer record names the file and takes over the parser's code 1, so callers see the same
  // code whether they parse a file or a stream.
  const KUtils::ErrorCode err = xml.ParseFileStrict(broken.c_str(), PXML::FlagMatchClosingTag);
  EXPECT_EQ(errorText(err), "[PXML::ParseFileStrict] 1: Failed parsing XML file: " + broken +
                                " | 1: Closing tag (</a>) at byte 7 doesn't match last opening tag (<b>)");
  const std::string good = dir.write("good.xml", "<a k='v'>t</a>");
  // A new document makes the indices start at 0, whatever the failed parses above left in xml.
  PXML fresh;
  ASSERT_EQ(errorText(fresh.ParseFileStrict(good.c_str(), PXML::FlagsStrict)), "");
  EXPECT_EQ(dump(fresh), "0 ^-1 a 't'/1 k='v'\n");
}

TEST(PXML, FindsNodesByParentNameAndPath) {
  PXML xml;
  ASSERT_EQ(parse(xml,
                  "<LUT/>"                                         // 0
                  "<look><LUT>1</LUT><size>3</size><LUT>2</LUT>"  // 1..4
                  "</look><look><LUT>3</LUT></look>",              // 5, 6
                  PXML::FlagMatchClosingTag),
            "");
  // findNext takes a parent, a name and the index after which to look, with -1 for the start.
  // Under node 1 the LUT elements are 2 and 4, so the search from 4 finds nothing and does not run
  // on into node 5's children.
  EXPECT_EQ(xml.findNext(1, "LUT", -1), 2);
  EXPECT_EQ(xml.findNext(1, "LUT", 2), 4);
  EXPECT_EQ(xml.findNext(1, "LUT", 4), -1);
  EXPECT_EQ(xml.findNext(-1, "look", 1), 5);
  // Without a parent the search covers nodes at any depth: after 4 comes 6, which belongs to the
  // other look. Names are matched by case, so "lut" finds nothing.
  EXPECT_EQ(xml.findNextByName("LUT", 0), 2);
  EXPECT_EQ(xml.findNextByName("LUT", 4), 6);
  EXPECT_EQ(xml.findNextByName("lut", -1), -1);

  KUtils::Table<int32_t> children;
  EXPECT_EQ(xml.getChildren(1, children), 0);
  EXPECT_EQ(std::vector<int32_t>(children.begin(), children.end()), (std::vector<int32_t>{2, 3, 4}));

  KUtils::Table<int32_t> matched;
  // The return value is the node of the last path step, and the table receives one index per step:
  // look is 1, its LUT is 2.
  EXPECT_EQ(xml.findPath("look/LUT", -1, &matched), 2);
  EXPECT_EQ(std::vector<int32_t>(matched.begin(), matched.end()), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(xml.findPath("/look/size", -1, nullptr), 3);
  // The search goes on among the siblings of the node after which it starts.
  EXPECT_EQ(xml.findPath("LUT", 2, nullptr), 4);
  // Starting after node 1, the next look among its siblings is 5, and the LUT below that is 6.
  EXPECT_EQ(xml.findPath("look/LUT", 1, nullptr), 6);
  EXPECT_EQ(xml.findPath("look/missing", -1, nullptr), -1);
  // An empty step between two slashes matches nothing, whereas a single leading slash is accepted,
  // as shown above.
  EXPECT_EQ(xml.findPath("look//LUT", -1, nullptr), -1);
  EXPECT_EQ(xml.findPath("LUT", 99, nullptr), -1);
  // findChildPath starts among the children of the given node, with -1 standing for the top level.
  // There "size" alone fails, because it exists only below look.
  EXPECT_EQ(xml.findChildPath(5, "LUT"), 6);
  EXPECT_EQ(xml.findChildPath(-1, "look/size"), 3);
  EXPECT_EQ(xml.findChildPath(-1, "size"), -1);

  PXML noLook;
  ASSERT_EQ(parse(noLook, "<LUT/><other><look><LUT/></look></other>", 0), "");
  // The path must begin at the top level here; a look nested inside other is not found.
  EXPECT_EQ(noLook.findPath("look/LUT", -1, nullptr), -1);
}

TEST(PXML, ReadsAndSetsAttributesIgnoringCase) {
  PXML xml;
  ASSERT_EQ(parse(xml, "<a Name='first' other='o' NAME='last'/>", 0), "");
  // Both spellings are kept as separate attributes, and the lookup returns the last one that
  // matches without regard to case.
  EXPECT_STREQ(xml.getAttribute(0, "name"), "last");
  EXPECT_EQ(xml.getAttribute(0, "missing"), nullptr);
  EXPECT_EQ(xml.getAttribute(1, "name"), nullptr);
  EXPECT_EQ(xml.getAttribute(-1, "name"), nullptr);

  // Changes the last match as well, so Name keeps 'first'. The stored spelling NAME stays; only
  // the value is replaced.
  EXPECT_EQ(xml.setAttribute(0, "nAmE", "changed"), 0);
  EXPECT_EQ(xml.setAttribute(0, "added", "new"), 0);
  // A null value is stored as null and the attribute stays in the list.
  EXPECT_EQ(xml.setAttribute(0, "other", nullptr), 0);
  EXPECT_EQ(xml.setAttribute(3, "x", "y"), -1);
  EXPECT_EQ(dump(xml), "0 ^-1 a ''/1 Name='first' other=null NAME='changed' added='new'\n");
}

TEST(PXML, AddsPathsOfElements) {
  PXML xml;
  ASSERT_EQ(parse(xml, "<root><Values/></root>", 0), "");
  // Existing steps are reused and missing ones created: Values is node 1 already, so only Value is
  // added, as node 2. The result is the index of the last step.
  EXPECT_EQ(xml.addPath(0, "/Values/Value", "one", 0), 2);
  // The last argument 1 forces a new final element even though one with that name exists. With 0,
  // as in the next call, the first match is reused and its text replaced, so 'one' becomes
  // 'three'.
  EXPECT_EQ(xml.addPath(0, "Values/Value", "two", 1), 3);
  EXPECT_EQ(xml.addPath(0, "Values/Value", "three", 0), 2);
  // Parent -1 creates a new root, node 4, with deep below it as node 5. The step on the way gets
  // empty text, while deep keeps the null that was passed.
  EXPECT_EQ(xml.addPath(-1, "new/deep", nullptr, 0), 5);
  EXPECT_EQ(xml.addPath(7, "x", "y", 0), -1);
  EXPECT_EQ(dump(xml),
            "0 ^-1 root null/0\n"
            "1 ^0 Values ''/1\n"
            "2 ^1 Value 'three'/3\n"
            "3 ^1 Value 'two'/3\n"
            "4 ^-1 new ''/0\n"
            "5 ^4 deep null/0\n");
}

// What writeNode puts into a file for node `index`.
std::string written(const PXML& xml, int32_t index, int32_t depth) {
  char* data = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&data, &size);
  const int32_t result = xml.writeNode(index, file, depth);
  // The memory stream sets data and size for good only when it is flushed or closed, so closing
  // must come before they are read. The buffer then belongs to the caller, who has to free it.
  std::fclose(file);
  std::string text = std::to_string(result) + ":" + std::string(data, size);
  std::free(data);
  return text;
}

TEST(PXML, WritesNodesIndentedAndEscaped) {
  PXML xml;
  ASSERT_EQ(parse(xml, "<a x='1 &amp; 2'><b/><c>&lt;&apos;&quot;&gt;</c>ignored<d><e>e</e></d></a>", 0), "");
  EXPECT_EQ(written(xml, 1, 0), "0:<b></b>\n");
  // The indent is one space per depth level: a at 1, its children at 2, e at 3. The text "ignored"
  // was dropped during the parse because a has children, and attribute values are written in
  // double quotes whatever the input used.
  EXPECT_EQ(written(xml, 0, 1),
            "0: <a x=\"1 &amp; 2\">\n"
            "  <b></b>\n"
            "  <c>&lt;&apos;&quot;&gt;</c>\n"
            "  <d>\n"
            "   <e>e</e>\n"
            "  </d>\n"
            " </a>\n");
  // No node 9 exists: the result is 1 and nothing is written.
  EXPECT_EQ(written(xml, 9, 0), "1:");
}

TEST(PXML, SavesAndReadsBackTheSameTree) {
  ScratchDir dir;
  PXML original;
  // Empty is written as a tag pair on purpose: writeNode writes a self-closed element as a pair as
  // well, so its text length would change from 1 to 0 and the dumps would differ.
  ASSERT_EQ(parse(original,
                  "<?xml version=\"1.0\"?>\n"
                  "<install version='2' note='a &quot;b&quot; &amp; &lt;c&gt;'>\n"
                  "  <Name>Pellorn &amp; co</Name>\n"
                  "  <Empty></Empty>\n"
                  "  <Files><File path='x\\y' size=\"1\">first</File><File>it&apos;s</File></Files>\n"
                  "</install>\n"
                  "<second a=''>2</second>",
                  PXML::FlagMatchClosingTag | PXML::FlagRootClosed),
            "");
  const std::string path = dir.path("saved.xml");
  ASSERT_EQ(original.saveFile(path.c_str()), 0);
  PXML reread;
  // The tree has two roots, install and second, so the single-root check has to be masked out of
  // the strict flags.
  ASSERT_EQ(errorText(reread.ParseFileStrict(path.c_str(), PXML::FlagsStrict & ~PXML::FlagSingleRoot)), "");
  EXPECT_EQ(dump(reread), dump(original));
  EXPECT_EQ(original.saveFile(dir.path("no/such/folder.xml").c_str()), -1);
}

TEST(PXML, FailedParseKeepsTheNodesBeforeTheFailure) {
  PXML xml;
  EXPECT_EQ(parse(xml, "<r><a/><b c/></r>", 0), "-1: Tag parent: r (0) | -1: Invalid attrib name - length overrun (not possible?)");
  // Nodes are not rolled back: r, a and the failing b are all present, b already with its name. A
  // caller that goes on after an error sees this partial tree.
  ASSERT_EQ(xml.getNodeCount(), 3);
  EXPECT_STREQ(xml.getNode(2).getName(), "b");
  EXPECT_EQ(xml.findNext(0, "a", -1), 1);
}

}  // namespace
