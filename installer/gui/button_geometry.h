#pragma once
// Where a page button goes and how big it is, from its description, the
// page size and the text extent of its label; and the keyboard accelerators
// of a page's mnemonics.

#include <functional>
#include <vector>

#include <wx/accel.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "description/dialog_description.h"

struct ButtonGeometry {
  wxFont font;
  wxString label;
  wxPoint position;
  wxSize size;
};

// The label's text extent in a font.
using TextExtent = std::function<wxSize(const wxString& text, const wxFont& font)>;

// `page` is the page area in pixels; lengths scale by the GUI scale.
ButtonGeometry computeButtonGeometry(const ButtonDescription& description, const wxSize& page,
                                     const TextExtent& extent);

// The description with the font defaults of the special button looks:
// dialog buttons 16 pixels bold, link buttons 15 pixels bold, where unset.
ButtonDescription withButtonFontDefaults(const ButtonDescription& description, int dialogButtonsVersion,
                                         int linkButtonsVersion);

struct MnemonicButton {
  wxString label;
  int windowId = 0;
};
// The accelerator entries of buttons whose labels carry a '&' mnemonic
// (Alt and the character after the first '&'), followed by Enter
// (command 400) and Alt (command 401); empty when no label has one.
std::vector<wxAcceleratorEntry> mnemonicAccelerators(const std::vector<MnemonicButton>& buttons);
