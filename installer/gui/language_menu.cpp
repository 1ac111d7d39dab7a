/*
 * Builds a menu whose item ids encode the language's position, so a click becomes an index again
 * by subtracting kFirstId, and prepares the language button's square picture.
 */
#include "language_menu.h"

#include <algorithm>

#include "wizard_images.h"

LanguageMenu::LanguageMenu(const std::vector<std::string>& names)
    : menu_(std::make_unique<wxMenu>()), count_(static_cast<int>(names.size())) {
  for (int i = 0; i < count_; ++i)
    menu_->Append(kFirstId + i, wxString::FromUTF8(names[static_cast<size_t>(i)]), wxString(), wxITEM_NORMAL);
}

void LanguageMenu::bindChoice(wxEvtHandler& frame, std::function<void(int)> chosen) {
  if (count_ == 0) return;
  frame.Bind(
      wxEVT_MENU, [chosen = std::move(chosen)](wxCommandEvent& event) { chosen(event.GetId() - kFirstId); },
      kFirstId, kFirstId + count_);
}

void LanguageMenu::enableFor(int current) {
  for (int i = 0; i < count_; ++i) menu_->Enable(kFirstId + i, i != current);
}

wxImage languageButtonPicture(const wxImage& picture, const wxSize& buttonSize) {
  // A button of 120 by 32 gives a picture of 32 by 32, so it fits in both directions.
  const int side = std::min(buttonSize.x, buttonSize.y);
  wxImage square = resampleImage(ResampleCache::shared(), picture, side, side);
  if (!square.HasAlpha()) square.InitAlpha();
  return square;
}
