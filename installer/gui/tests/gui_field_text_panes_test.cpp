// The payload text panes: their options, the body colour wrapping, and the
// three windows built from payload files.

#include <map>

#include <gtest/gtest.h>
#include <wx/html/htmlwin.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include "gui_field_fixtures.h"
#include "main_frame.h"
#include "text_panes.h"
#include "wx_gui.h"

namespace {

TEST(TextPaneOptions, DetailsTable) {
  struct Case {
    const char* details;
    bool markdown;
    int fontSize, heading, paragraph;
  } cases[] = {
      {"MorvoMarkdown;HAlign=center;TAlign=justify", true, 0, 3, 4},
      {"morvomarkdown", true, 0, 0, 0},
      {"font-size=+2", false, 11, 0, 0},
      {"font-size=-3", false, 6, 0, 0},
      {"font-size=12", false, 12, 0, 0},
      {"font-size=12;font-size=14", false, 14, 0, 0},
      {"font-size=abc", false, 0, 0, 0},
      {"font-size=12;font-size=abc", false, 12, 0, 0},  // not a number: the size stays
      {"font-size=+x", false, 9, 0, 0},                  // adds nothing to the base
      {"font-size", false, 0, 0, 0},
      {"halign=RIGHT;HAlign=bogus;talign=left", false, 0, 2, 1},
      {"Other=1;;", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const TextPaneOptions options = textPaneOptions(c.details, 9);
    EXPECT_EQ(options.markdown, c.markdown) << c.details;
    EXPECT_EQ(options.fontSize, c.fontSize) << c.details;
    EXPECT_EQ(options.headingAlignment, c.heading) << c.details;
    EXPECT_EQ(options.paragraphAlignment, c.paragraph) << c.details;
  }
}

TEST(TextPaneOptions, BodyTagsWrappedInOnePass) {
  EXPECT_EQ(colourBodyTags("<html><body>x</body></html>", "#102030"),
            "<html><body><font color=\"#102030\">x</font></body></html>");
  EXPECT_EQ(colourBodyTags("<BODY>y</BODY>", "#000000"), "<body><font color=\"#000000\">y</font></body>");
  EXPECT_EQ(colourBodyTags("<Body>z</Body>", "#000000"), "<Body>z</Body>");
}

class PaneEngine : public FieldEngine {
 public:
  KUtils::ErrorCode GetAliasData(const char* alias, HeapBlock& data) override {
    data.reset();
    const auto found = files.find(alias);
    if (found == files.end()) return KUtils::ErrorCode("PaneEngine", -1, "no file %s", alias);
    data.data.reset(static_cast<uint8_t*>(std::malloc(found->second.size() + 1)));
    std::memcpy(data.data.get(), found->second.data(), found->second.size());
    data.size = int64_t(found->second.size());
    return {};
  }
  std::map<std::string, std::string> files;
};

class TextPanes : public ::testing::Test {
 protected:
  ControlDescription pane(const char* alias, const char* details = "") {
    ControlDescription d;
    d.text = alias;
    d.details = details;
    return d;
  }
  template <typename Window>
  Window* build(wxWindow* (*builder)(wxWindow*, InstallExchangeInfo*, const ControlDescription&, int,
                                     const wxPoint&, const wxSize&),
                const ControlDescription& d) {
    wxWindow* window = builder(shown.panel, &engine, d, 600, wxPoint(5, 5), wxSize(300, 200));
    return dynamic_cast<Window*>(window);
  }
  PaneEngine engine;
  ShownFrame shown;
};

TEST_F(TextPanes, PlainPaneDropsCarriageReturns) {
  engine.files["licence.txt"] = "first\r\nsecond\r\n";
  auto* box = build<wxTextCtrl>(buildPlainTextPane, pane("licence.txt"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetValue(), "first\nsecond\n");
  EXPECT_FALSE(box->IsShown());
  EXPECT_TRUE(box->HasFlag(wxTE_READONLY));
}

TEST_F(TextPanes, MissingFileOrFalseConditionMakesNoWindow) {
  EXPECT_EQ(buildPlainTextPane(shown.panel, &engine, pane("missing"), 600, wxPoint(), wxSize(10, 10)), nullptr);
  EXPECT_EQ(buildRichTextPane(shown.panel, &engine, pane("missing"), 600, wxPoint(), wxSize(10, 10)), nullptr);
  EXPECT_EQ(buildHtmlTextPane(shown.panel, &engine, pane("missing"), 600, wxPoint(), wxSize(10, 10)), nullptr);
  engine.files["a"] = "text";
  ControlDescription hidden = pane("a");
  hidden.condition = "1 == 2";
  EXPECT_EQ(buildPlainTextPane(shown.panel, &engine, hidden, 600, wxPoint(), wxSize(10, 10)), nullptr);
  EXPECT_EQ(shown.panel->GetChildren().GetCount(), 0u);
}

TEST_F(TextPanes, PlainMarkdownTranslated) {
  engine.files["notes.md"] = "# Title\n\nSome *text*.\n";
  auto* box = build<wxTextCtrl>(buildPlainTextPane, pane("notes.md", "MorvoMarkdown;font-size=15"));
  ASSERT_NE(box, nullptr);
  const std::string text = toUtf8(box->GetValue());
  EXPECT_NE(text.find("Title\n====="), std::string::npos) << text;
  EXPECT_NE(text.find("Some text."), std::string::npos) << text;
  EXPECT_EQ(box->GetFont().GetPointSize(), 15);
}

TEST_F(TextPanes, HtmlMarkdownCarriesTheAlignments) {
  engine.files["page.md"] = "# Head\n\nBody text.\n";
  auto* window = build<wxHtmlWindow>(buildHtmlTextPane, pane("page.md", "MorvoMarkdown;HAlign=center;TAlign=justify"));
  ASSERT_NE(window, nullptr);
  const std::string source = toUtf8(*window->GetParser()->GetSource());
  EXPECT_NE(source.find("<h1 align=\"center\""), std::string::npos) << source;
  EXPECT_NE(source.find("<p align=\"justify\""), std::string::npos) << source;
}

TEST_F(TextPanes, HtmlBodyColouredUnderATheme) {
  engine.customColours = true;
  engine.files["page.html"] = "<html><body>Hello</body></html>";
  auto* window = build<wxHtmlWindow>(buildHtmlTextPane, pane("page.html"));
  ASSERT_NE(window, nullptr);
  const std::string source = toUtf8(*window->GetParser()->GetSource());
  EXPECT_NE(source.find("<body><font color=\"#"), std::string::npos) << source;
  EXPECT_NE(window->ToText().Find("Hello"), wxNOT_FOUND);
}

TEST_F(TextPanes, RichPaneFromMarkdownAndFromRtf) {
  engine.files["r.md"] = "# Head\n\n1. one\n";
  auto* rich = build<wxRichTextCtrl>(buildRichTextPane, pane("r.md", "MorvoMarkdown"));
  ASSERT_NE(rich, nullptr);
  EXPECT_TRUE(rich->IsShown());
  EXPECT_NE(rich->GetValue().Find("Head"), wxNOT_FOUND);
  EXPECT_NE(rich->GetValue().Find("1. one"), wxNOT_FOUND) << rich->GetValue();
  engine.files["r.rtf"] = "{\\rtf1 Plain \\b bold\\b0  text\\par}";
  auto* fromRtf = build<wxRichTextCtrl>(buildRichTextPane, pane("r.rtf", "font-size=14"));
  ASSERT_NE(fromRtf, nullptr);
  const int bold = fromRtf->GetValue().Find("bold");
  ASSERT_NE(bold, wxNOT_FOUND) << fromRtf->GetValue();
  EXPECT_NE(fromRtf->GetValue().Find("Plain bold text"), wxNOT_FOUND) << fromRtf->GetValue();
  wxTextAttr style;
  ASSERT_TRUE(fromRtf->GetStyle(bold + 1, style));
  EXPECT_EQ(style.GetFontWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(style.GetFontSize(), 14);
}

}  // namespace

// A page's pane controls are built by the main frame through the builders.
TEST(TextPanesOnAPage, EachPaneKindMakesItsWindow) {
  PaneEngine engine;
  engine.files["notes"] = "# Notes\nSome text.\n";
  WxGUI gui{false};
  gui.setExchange(&engine);
  auto* frame = new MainFrame(&gui, "test", wxSize(400, 300), wxDEFAULT_FRAME_STYLE);
  struct Case {
    ControlDescription::Type type;
    const char* className;
  };
  const Case cases[] = {{ControlDescription::kHtmlEditText, "wxHtmlWindow"},
                        {ControlDescription::kPlainEditText, "wxTextCtrl"},
                        {ControlDescription::kRichEditText, "wxRichTextCtrl"}};
  int id = 300;
  for (const Case& c : cases) {
    auto d = std::make_shared<ControlDescription>();
    d->type = c.type;
    d->text = "notes";
    d->hasText = true;
    d->w = 200;
    d->h = 100;
    const PageControl control = frame->createPageControl(d, &id);
    ASSERT_NE(control.window, nullptr) << c.className;
    EXPECT_TRUE(control.window->IsKindOf(wxClassInfo::FindClass(c.className))) << c.className;
    EXPECT_FALSE(control.window->IsShown()) << c.className;
  }
  EXPECT_EQ(id, 303);
  delete frame;
}
