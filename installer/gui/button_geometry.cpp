#include "button_geometry.h"

#include "gui_scale.h"

ButtonGeometry computeButtonGeometry(const ButtonDescription& description, const wxSize& page,
                                     const TextExtent& extent) {
  ButtonGeometry out;
  out.font = MakeFont(description.fontSize, description.fontWeight);
  out.label = wxString::FromUTF8(description.label.c_str());
  out.position.x = description.hAlign == kAlignRight ? page.x - scaled(description.x) : scaled(description.x);
  out.position.y = description.vAlign == kAlignBottom ? page.y - scaled(description.y) : scaled(description.y);
  wxSize text;
  if (description.w == 0 || description.h == 0) text = extent(out.label, out.font);
  const int margin = (description.flags & ButtonDescription::kLinkStyle) != 0 ? 4 : 10;
  if (description.w < 0)
    out.size.x = page.x + scaled(description.w) - out.position.x;
  else if (description.w == 0)
    out.size.x = text.x + scaled(margin);
  else
    out.size.x = scaled(description.w);
  if (description.h < 0)
    out.size.y = page.y + scaled(description.h);
  else if (description.h == 0)
    out.size.y = text.y + scaled(margin);
  else
    out.size.y = scaled(description.h);
  return out;
}

ButtonDescription withButtonFontDefaults(const ButtonDescription& description, int dialogButtonsVersion,
                                         int linkButtonsVersion) {
  ButtonDescription out = description;
  const bool link = (description.flags & ButtonDescription::kLinkStyle) != 0;
  if ((dialogButtonsVersion == 1 && !link) || (linkButtonsVersion == 1 && link)) {
    if (out.fontSize == -1) out.fontSize = link ? 15 : 16;
    if (out.fontWeight == 0) out.fontWeight = 3;
  }
  return out;
}

std::vector<wxAcceleratorEntry> mnemonicAccelerators(const std::vector<MnemonicButton>& buttons) {
  std::vector<wxAcceleratorEntry> entries;
  for (const MnemonicButton& button : buttons) {
    const size_t amp = button.label.find('&');
    if (amp == wxString::npos || amp + 1 >= button.label.length()) continue;
    entries.emplace_back(wxACCEL_ALT, int(wxToupper(button.label[amp + 1])), button.windowId);
  }
  if (entries.empty()) return entries;
  entries.emplace_back(wxACCEL_NORMAL, WXK_RETURN, 400);
  entries.emplace_back(wxACCEL_ALT, WXK_ALT, 401);
  return entries;
}
