/*
 * Drives the wizard's text and window output on real wxWidgets controls and compares the outcome
 * with literal strings, styles and sizes. Markdown is parsed by a MarkdownDocument and then
 * translated by the HTML or the rich edit translator, so those cases cover parser and translator
 * together, while the wxRTFCallback cases call the callback directly. RichPane supplies the
 * control that the rich text cases read back, as plain paragraphs or as the style at a position.
 * The window cases run the event loop before they read results that may arrive later than the call
 * that caused them.
 */
#include <gtest/gtest.h>
#include <wx/display.h>

#include "gui_test_support.h"
#include "html_window.h"
#include "installer_translators.h"
#include "markdown_document.h"
#include "rtf_callback.h"

namespace {

TEST(HtmlColours, LowByteIsRed) {
  EXPECT_STREQ(colourToHtml(0x0000FFu).ptr(), "#ff0000");
  // 0xAB123456 has 0x56 in its low byte, then 0x34, then 0x12; HTML writes red first, which gives
  // #563412. The top byte 0xAB leaves no trace in the text.
  EXPECT_STREQ(colourToHtml(0xAB123456u).ptr(), "#563412");
}

// The text is copied into the returned string before the local translator goes away. data() may be
// null, and a std::string must not be built from null, so null becomes the empty string.
std::string translateHtml(const char* markdown, const InstallerHTMLTranslatorOptions& options) {
  MarkdownDocument document{MarkdownParserSettings{}};
  document.parse(markdown);
  InstallerHTMLTranslator translator(options);
  document.translate(translator);
  return translator.data() ? translator.data() : "";
}

// One options object is carried through the whole test, so each expectation rests on the flags set
// before it: first the bare fragment, then a page with prologue and epilogue, then the same page
// with newlines.
TEST(InstallerHtml, WrapsTheBodyInTheFontColour) {
  InstallerHTMLTranslatorOptions options;
  options.colourFlags = InstallerHTMLTranslatorOptions::kUseFontColour;
  options.fontColour = 0x123456;
  EXPECT_EQ(translateHtml("Hi", options), "<font color=\"#563412\"><p>Hi</p></font>");
  options.html.flags = HTMLTranslatorOptions::kWritePrologue | HTMLTranslatorOptions::kWriteEpilogue;
  const std::string page = translateHtml("Hi", options);
  EXPECT_NE(page.find("<body><font color=\"#563412\"><p>Hi</p></font></body>"), std::string::npos) << page;
  options.html.flags |= HTMLTranslatorOptions::kNewlines;
  EXPECT_NE(translateHtml("Hi", options).find("<font color=\"#563412\">\n"), std::string::npos);
  // Clearing the flag is enough to drop the font element, although fontColour still holds
  // 0x123456.
  options.colourFlags = 0;
  EXPECT_EQ(translateHtml("Hi", options).find("<font"), std::string::npos);
}

// Member order matters: `shown` is constructed before `control`, because the control is created as
// a child of its panel. The raw pointer is not deleted here, since a wxWidgets window deletes its
// children.
struct RichPane {
  RichPane() : shown(), control(new wxRichTextCtrl(shown.panel, wxID_ANY, "", {0, 0}, {300, 200})) {}
  // The paragraphs' texts.
  std::vector<std::string> paragraphs() const {
    std::vector<std::string> out;
    for (int i = 0; i < control->GetNumberOfLines(); ++i) out.push_back(control->GetLineText(i).ToStdString());
    return out;
  }
  // Positions count characters from 0 and a paragraph break takes one of them, so in "x\nc\nd" the
  // c is at 2 and the d at 4.
  wxRichTextAttr styleAt(long position) const {
    wxRichTextAttr attr;
    control->GetStyle(position, attr);
    return attr;
  }
  ShownFrame shown;
  wxRichTextCtrl* control;
};

// A paragraph() call is held back until text follows. The two calls after "a" become two breaks in
// front of "b", while the one after "b" has no text behind it and writes nothing, even at
// finish().
TEST(RtfCallback, ParagraphsAreWrittenOnlyBeforeText) {
  RichPane pane;
  wxRTFCallback callback(*pane.control);
  callback.text("a");
  callback.paragraph();
  callback.paragraph();
  callback.text("b");
  callback.paragraph();
  callback.finish();
  EXPECT_EQ(pane.control->GetValue(), "a\n\nb") << pane.control->GetValue();
}

// Text is written in the style that held while it was collected, so "x" must go out bold before
// style(0, false) takes effect for "y". Style 0 shows up as bold and style 2 as underline.
TEST(RtfCallback, StylesWrapTheTextCollectedBeforeTheChange) {
  RichPane pane;
  wxRTFCallback callback(*pane.control);
  callback.style(0, true);
  callback.text("x");
  callback.style(0, false);
  callback.text("y");
  callback.style(2, true);
  callback.text("z");
  callback.finish();
  EXPECT_EQ(pane.control->GetValue(), "xyz");
  EXPECT_EQ(pane.styleAt(0).GetFontWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_NE(pane.styleAt(1).GetFontWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_TRUE(pane.styleAt(2).GetFontUnderlined());
}

// The size is read from the control's own font, not from the attributes of a run. reset() brings
// back both the base size and left alignment, but the colour given to the constructor outlasts it,
// as the "d" at position 4 shows.
TEST(RtfCallback, FontSizeChangesTheControlNotARun) {
  RichPane pane;
  const int base = pane.control->GetFont().GetPointSize();
  wxRTFCallback callback(*pane.control, wxColour(200, 0, 0));
  callback.fontSize(base + 5);
  EXPECT_EQ(pane.control->GetFont().GetPointSize(), base + 5);
  callback.text("x");
  callback.paragraph();
  callback.alignment(1);
  callback.text("c");
  callback.paragraph();
  callback.reset();
  EXPECT_EQ(pane.control->GetFont().GetPointSize(), base);
  callback.text("d");
  callback.finish();
  // Paragraph attributes go with the paragraphs the callback adds.
  ASSERT_EQ(pane.control->GetValue(), "x\nc\nd");
  EXPECT_EQ(pane.styleAt(2).GetAlignment(), wxTEXT_ALIGNMENT_CENTRE);
  EXPECT_EQ(pane.styleAt(4).GetAlignment(), wxTEXT_ALIGNMENT_LEFT);
  EXPECT_EQ(pane.styleAt(0).GetTextColour(), wxColour(200, 0, 0));
  EXPECT_EQ(pane.styleAt(4).GetTextColour(), wxColour(200, 0, 0));
}

// The translator lives only inside this call, so callers look at the control after its translator
// has gone.
void fillRich(RichPane& pane, const char* markdown, const RichEditOptions& options) {
  MarkdownDocument document{MarkdownParserSettings{}};
  document.parse(markdown);
  WxRichEditTranslator translator(*pane.control, options);
  document.translate(translator);
}

// Each result is looked at twice. `texts` skips empty paragraphs and has to match in full, while
// `adjacent` has to occur as an unbroken run, where empty paragraphs do count. For lists that run
// proves that no empty paragraph stands between two items. Additional empty paragraphs at the
// start or end would pass both checks.
TEST(RichEditTranslator, HeadingsParagraphsAndLists) {
  struct {
    const char* markdown;
    std::vector<std::string> texts;     // the non-empty paragraphs
    std::vector<std::string> adjacent;  // a run of paragraphs that must appear
  } cases[] = {
      // A heading is followed by an empty paragraph.
      {"# Title\n\nSome text.", {"Title", "Some text."}, {"Title", "", "Some text."}},
      // Two paragraphs are separated by an empty one.
      {"one\n\ntwo", {"one", "two"}, {"one", "", "two"}},
      // A numbered item shows its number before its text.
      {"1. first\n2. second\n3. third", {"1. first", "2. second", "3. third"}, {"1. first", "2. second"}},
      {"- a\n- b\n- c", {"- a", "- b", "- c"}, {"- a", "- b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    RichPane pane;
    fillRich(pane, c.markdown, {RichEditOptions::kListIndent, 120, 0});
    const std::vector<std::string> paragraphs = pane.paragraphs();
    std::vector<std::string> texts;
    for (const std::string& p : paragraphs)
      if (!p.empty()) texts.push_back(p);
    EXPECT_EQ(texts, c.texts);
    EXPECT_NE(std::search(paragraphs.begin(), paragraphs.end(), c.adjacent.begin(), c.adjacent.end()),
              paragraphs.end())
        << testing::PrintToString(paragraphs);
  }
}

TEST(RichEditTranslator, HeadingIsCentredAndBoldThenLeftAgain) {
  RichPane pane;
  fillRich(pane, "# Title\n\nSome text.", {RichEditOptions::kTextColour, 120, 0x0000C8});
  // Find() gives -1 for a missing text, so the two assertions below also catch a title or body
  // that was never written, before a negative position reaches styleAt().
  const long title = pane.control->GetValue().Find("Title");
  const long text = pane.control->GetValue().Find("Some");
  ASSERT_GE(title, 0);
  ASSERT_GT(text, title);
  EXPECT_EQ(pane.styleAt(title).GetAlignment(), wxTEXT_ALIGNMENT_CENTRE);
  EXPECT_EQ(pane.styleAt(title).GetFontWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_NE(pane.styleAt(text).GetFontWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(pane.styleAt(text).GetAlignment(), wxTEXT_ALIGNMENT_LEFT);
  // 0x0000C8 carries 0xC8, which is 200, in its low byte, and the low byte is red.
  EXPECT_EQ(pane.styleAt(text).GetTextColour(), wxColour(200, 0, 0));
  // Filling again replaces the content.
  fillRich(pane, "other", {0, 0, 0});
  EXPECT_EQ(pane.control->GetValue().Find("Title"), wxNOT_FOUND);
}

// Painting creates the buffer in the size of the client area, a size change drops it, and the next
// paint makes one that fits the new size. The raw pointer needs no delete, because the panel owns
// the window.
TEST(HtmlWindow, PaintsThroughABackBufferDroppedOnResize) {
  ShownFrame shown;
  auto* html = new wxCustomHtmlWindow(shown.panel, 400, {0, 0}, {200, 100}, 0, "html");
  html->SetPage("<p>Hello</p>");
  html->Refresh();
  html->Update();
  ASSERT_TRUE(runUntil([&] { return html->backBuffer() != nullptr; }));
  EXPECT_EQ(html->backBuffer()->GetSize(), html->GetClientSize());
  html->SetSize(150, 80);
  ASSERT_TRUE(runUntil([&] { return html->backBuffer() == nullptr; }));
  html->Refresh();
  html->Update();
  ASSERT_TRUE(runUntil([&] { return html->backBuffer() != nullptr; }));
  EXPECT_EQ(html->backBuffer()->GetSize(), html->GetClientSize());
}

TEST(Splash, CentredOnTheScreen) {
  wxBitmap picture(200, 100, 24);
  auto* splash = new SplashScreen(picture, {200, 100}, 0);
  splash->Show();
  pumpFor(std::chrono::milliseconds(50));
  const wxRect screen = wxDisplay(0u).GetGeometry();
  // Half of the space left over on each axis: on a screen of 1920 by 1080 the picture would stand
  // at (860, 490).
  EXPECT_EQ(splash->GetPosition(), wxPoint((screen.width - 200) / 2, (screen.height - 100) / 2));
  EXPECT_EQ(splash->GetParent(), nullptr);
  // Without a parent the splash is not deleted along with some other window, so the test has to
  // destroy it.
  splash->Destroy();
}

}  // namespace
