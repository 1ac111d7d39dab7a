#pragma once
// The page's text panes whose text comes from a payload file: an HTML page,
// a read-only plain text box and a rich-text box. Each text may be written
// in the installer's markdown dialect; the control's `Details` carry the
// text options. Every builder answers the window it made (owned by
// `parent`) or null when the control's condition is false or the payload
// lacks the file.

#include <string>

#include <wx/gdicmn.h>

#include "description/dialog_description.h"

class InstallExchangeInfo;
class wxWindow;

struct TextPaneOptions {
  bool markdown = false;
  int fontSize = 0;  // points; 0: not set
  int headingAlignment = 0;
  int paragraphAlignment = 0;
};
// "MorvoMarkdown", "font-size" (absolute, or "+n"/"-n" from
// `baseFontSize`), "HAlign" and "TAlign" of a ';' list of key=value items.
TextPaneOptions textPaneOptions(const std::string& details, int baseFontSize);

// "<body>" and "<BODY>" opened with a font colour, "</body>" and "</BODY>"
// closing it, in one pass.
std::string colourBodyTags(const std::string& html, const std::string& colour);

wxWindow* buildHtmlTextPane(wxWindow* parent, InstallExchangeInfo* installer, const ControlDescription& description,
                            int windowId, const wxPoint& position, const wxSize& size);
wxWindow* buildPlainTextPane(wxWindow* parent, InstallExchangeInfo* installer, const ControlDescription& description,
                             int windowId, const wxPoint& position, const wxSize& size);
wxWindow* buildRichTextPane(wxWindow* parent, InstallExchangeInfo* installer, const ControlDescription& description,
                            int windowId, const wxPoint& position, const wxSize& size);
