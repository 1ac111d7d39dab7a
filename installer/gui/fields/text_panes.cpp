/*
 * Builds the read-only text panes of the installer pages from a payload file: an HTML window, a
 * plain text box or a rich text control. Each builder first calls paneText, which applies the
 * control's condition and loads the bytes, and returns null if no pane is to be made. It then
 * reads the options from the description's details and either translates the payload as markdown
 * or takes it in the pane's own format. Font sizes come from those options, and colours are set
 * only when the installer has custom colours.
 */
#include "text_panes.h"

#include <algorithm>
#include <optional>

#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include "colours.h"
#include "field_rules.h"
#include "gui_scale.h"
#include "install_exchange_info.h"
#include "installer_app.h"
#include "installer_translators.h"
#include "markdown_document.h"
#include "plain_text_translator.h"
#include "rtf_callback.h"
#include "rtf_converter.h"
#include "text_utils.h"
#include "variable_manager.h"

namespace {

constexpr int kThemeActiveText = 10;
constexpr long kReadOnlyBoxStyle = wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL | wxBORDER_STATIC;

// Codes run from 1 for left to 4 for justify, so "center" gives 3. An unknown or empty value keeps
// the previous code.
int alignmentCode(const std::string& value, int previous) {
  static constexpr const char* kNames[] = {"left", "right", "center", "justify"};
  for (int i = 0; i < 4; ++i)
    if (equalsIgnoringCase(value, kNames[i])) return i + 1;
  return previous;
}

// Shared by the three builders, so the same markdown payload is parsed alike in each pane.
MarkdownParserSettings markdownSettings() {
  MarkdownParserSettings settings;
  settings.flags = MarkdownParserSettings::kAlphaLists;
  settings.strictness = 1;
  settings.tabWidth = 4;
  settings.joinChar = ' ';
  return settings;
}

// The payload file of the pane and whether the pane is made at all.
std::optional<std::string> paneText(InstallExchangeInfo* installer, const ControlDescription& description) {
  // An empty optional means no pane at all, while an empty string means a pane without text; the
  // builders return null only for the first.
  if (!installer) return std::nullopt;
  VariableManager* variables = installer->getVariableManager();
  // Without a variable manager the condition is not evaluated and the pane is made.
  if (variables && variables->evaluateCondition(description.condition.c_str()) == 0) return std::nullopt;
  HeapBlock data;
  // A non-zero result counts as failure to load, and no pane is made.
  if (installer->GetAliasData(description.text.c_str(), data)) return std::nullopt;
  if (!data.data || data.size <= 0) return std::string();
  // The length comes from the block, so the payload needs no terminating zero; the string adds the
  // one that c_str() users rely on.
  return std::string(reinterpret_cast<const char*>(data.data.get()), size_t(data.size));
}

// Dereferences the installer without a check, so call it only after paneText has returned a value,
// which rules out a null installer.
bool themed(InstallExchangeInfo* installer) { return installer->hasCustomColours(); }

uint32_t activeText(InstallExchangeInfo* installer) { return uint32_t(installer->getThemeColour(kThemeActiveText)); }

// The control's foreground when set, else the theme's active text colour.
uint32_t paneColour(InstallExchangeInfo* installer, const ControlDescription& description) {
  return fieldColourSet(description.foreground) ? uint32_t(description.foreground) : activeText(installer);
}

}  // namespace

// Items are applied in order, so a later setting replaces an earlier one. Unknown keys are
// ignored.
TextPaneOptions textPaneOptions(const std::string& details, int baseFontSize) {
  TextPaneOptions options;
  for (const std::string& item : nonEmptyItems(details)) {
    // Only the first '=' splits the item. Without one, npos makes the whole item the key and the
    // value stays empty.
    const size_t equals = item.find('=');
    const std::string key = item.substr(0, equals);
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? item.substr(equals + 1) : std::string();
    if (equalsIgnoringCase(key, "MorvoMarkdown")) {
      options.markdown = true;
    } else if (equalsIgnoringCase(key, "font-size") && hasValue) {
      // A sign makes the size relative to the base font: with base 10, "+2" gives 12, "-2" gives 8
      // and plain "14" gives 14. A signed value that does not parse counts as a step of 0 and
      // gives the base size; an unsigned one leaves the size as it was.
      if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
        const long step = parseStrictDecimal(value.substr(1)).value_or(0);
        options.fontSize = baseFontSize + static_cast<int>(value[0] == '+' ? step : -step);
      } else if (const std::optional<long> size = parseStrictDecimal(value)) {
        options.fontSize = static_cast<int>(*size);
      }
    } else if (equalsIgnoringCase(key, "HAlign")) {
      options.headingAlignment = alignmentCode(value, options.headingAlignment);
    } else if (equalsIgnoringCase(key, "TAlign")) {
      options.paragraphAlignment = alignmentCode(value, options.paragraphAlignment);
    }
  }
  return options;
}

// Puts a font element just inside the body, so its colour applies to text that sets none itself.
// Only bare body tags, wholly in lower or upper case, are matched; a tag with attributes is copied
// unchanged.
std::string colourBodyTags(const std::string& html, const std::string& colour) {
  const std::string open = "<body><font color=\"" + colour + "\">";
  const std::string close = "</font></body>";
  std::string out;
  out.reserve(html.size());
  for (size_t i = 0; i < html.size();) {
    // Near the end of the text compare sees fewer characters than the tag has and reports a
    // difference, so no separate bounds check is needed.
    if (html.compare(i, 6, "<body>") == 0 || html.compare(i, 6, "<BODY>") == 0) {
      out += open;
      i += 6;
    } else if (html.compare(i, 7, "</body>") == 0 || html.compare(i, 7, "</BODY>") == 0) {
      out += close;
      i += 7;
    } else {
      out += html[i++];
    }
  }
  return out;
}

wxWindow* buildHtmlTextPane(wxWindow* parent, InstallExchangeInfo* installer, const ControlDescription& description,
                            int windowId, const wxPoint& position, const wxSize& size) {
  const std::optional<std::string> data = paneText(installer, description);
  if (!data) return nullptr;
  auto* window = new InstallerHTMLWindow(parent, windowId, position, size, wxHW_SCROLLBAR_AUTO | wxHW_NO_SELECTION,
                                         "htmlWindow");
  const TextPaneOptions options = textPaneOptions(description.details, guiBaseFont().GetPointSize());
  std::string page;
  if (options.markdown) {
    MarkdownDocument document(markdownSettings());
    // If parsing reports any flag, the page stays empty, yet the window is still returned.
    if (document.parse(data->c_str()).flags == 0) {
      InstallerHTMLTranslatorOptions html;
      // The translator supplies the document's opening and closing parts, so its output can go to
      // SetPage as a whole page.
      html.html.flags = HTMLTranslatorOptions::kWritePrologue | HTMLTranslatorOptions::kWriteEpilogue;
      html.html.indentWidth = 1;
      html.html.baseIndent = 2;
      html.html.headingAlignment = uint8_t(options.headingAlignment);
      html.html.paragraphAlignment = uint8_t(options.paragraphAlignment);
      html.html.indentChar = '\t';
      html.html.newlineChar = '\n';
      // Markdown gets its colour from the translator, where the control's own foreground wins over
      // the theme; ready-made HTML is coloured through its body tags instead.
      if (themed(installer)) {
        html.colourFlags = InstallerHTMLTranslatorOptions::kUseFontColour;
        html.fontColour = paneColour(installer, description);
      }
      InstallerHTMLTranslator translator(html);
      document.translate(translator);
      // Without translator output the page remains an empty string.
      if (const char* text = translator.data()) page = text;
    }
  } else {
    page = *data;
    if (themed(installer)) page = colourBodyTags(page, colourToHtml(activeText(installer)).ptr());
  }
  if (options.fontSize > 0) {
    static const int sizes[7] = {options.fontSize, options.fontSize, options.fontSize, options.fontSize,
                                 options.fontSize, options.fontSize, options.fontSize};
    window->SetFonts(wxEmptyString, wxEmptyString, sizes);
  }
  // Both branches meet here; the text is decoded as UTF-8 by its length, not up to a terminating
  // zero.
  window->SetPage(wxString::FromUTF8(page.data(), page.size()));
  const UIConfiguration* configuration = installer->getUIConfiguration();
  if (configuration && configuration->frameless) {
    const wxString face = guiBaseFont().GetFaceName();
    // Normal and fixed-width text both get the base font's face.
    window->SetFonts(face, face);
  }
  return window;
}

wxWindow* buildPlainTextPane(wxWindow* parent, InstallExchangeInfo* installer, const ControlDescription& description,
                             int windowId, const wxPoint& position, const wxSize& size) {
  std::optional<std::string> data = paneText(installer, description);
  if (!data) return nullptr;
  auto* box = new wxTextCtrl(parent, windowId, wxEmptyString, position, size, kReadOnlyBoxStyle, wxDefaultValidator,
                             "text");
  // The box is returned hidden, unlike the rich text control, so it has to be shown by whoever
  // places it.
  box->Hide();
  const TextPaneOptions options = textPaneOptions(description.details, guiBaseFont().GetPointSize());
  wxFont font = guiBaseFont();
  // A copy of the base font is changed, so the size applies to this box alone.
  if (options.fontSize > 0) font.SetPointSize(options.fontSize);
  box->SetFont(font);
  if (options.markdown) {
    MarkdownDocument document(markdownSettings());
    if (document.parse(data->c_str()).flags == 0) {
      PlainTextOptions plain;
      plain.flags = PlainTextOptions::kListIndent | PlainTextOptions::kHeadingRules;
      plain.indentChar = '\t';
      plain.indentWidth = 1;
      plain.lineWidth = 0;
      InstallerPlainTextTranslator translator(plain);
      document.translate(translator);
      if (const char* text = translator.data()) box->AppendText(wxString::FromUTF8(text));
    }
  } else {
    // Carriage returns are removed, so CR LF line ends become plain LF. A CR standing alone is
    // dropped without a replacement.
    data->erase(std::remove(data->begin(), data->end(), '\r'), data->end());
    box->AppendText(wxString::FromUTF8(data->data(), data->size()));
  }
  if (themed(installer)) box->SetForegroundColour(ColourFromRgb(activeText(installer)));
  return box;
}

wxWindow* buildRichTextPane(wxWindow* parent, InstallExchangeInfo* installer, const ControlDescription& description,
                            int windowId, const wxPoint& position, const wxSize& size) {
  const std::optional<std::string> data = paneText(installer, description);
  if (!data) return nullptr;
  auto* control = new wxRichTextCtrl(parent, windowId, wxEmptyString, position, size, kReadOnlyBoxStyle,
                                     wxDefaultValidator, "text");
  // Hidden while the text is written and shown again at the end, so the control does not appear
  // half filled.
  control->Hide();
  const TextPaneOptions options = textPaneOptions(description.details, guiBaseFont().GetPointSize());
  // The size applies to text written after this call, so it has to come before both the markdown
  // and the RTF branch.
  if (options.fontSize > 0) control->BeginFontSize(options.fontSize);
  if (options.markdown) {
    MarkdownDocument document(markdownSettings());
    if (document.parse(data->c_str()).flags == 0) {
      RichEditOptions rich;
      rich.flags = RichEditOptions::kListIndent;
      rich.indentStep = 120;
      if (themed(installer)) {
        rich.flags |= RichEditOptions::kTextColour;
        rich.colour = paneColour(installer, description);
      }
      // Both this translator and the RTF callback below write straight into the control; no
      // intermediate text is built.
      WxRichEditTranslator translator(*control, rich);
      document.translate(translator);
    }
  } else {
    // Left empty without custom colours, which tells the callback that there is no theme colour to
    // use.
    std::optional<wxColour> colour;
    if (themed(installer)) {
      colour = ColourFromRgb(activeText(installer));
      control->BeginTextColour(*colour);
    }
    wxRTFCallback callback(*control, colour);
    RtfConverter converter;
    // The callback must be set before convert, because it is what carries the converted text into
    // the control.
    converter.setCallback(&callback);
    converter.convert(data->c_str(), 0);
  }
  if (options.fontSize > 0) control->EndFontSize();
  control->Show();
  return control;
}
