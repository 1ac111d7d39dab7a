#pragma once
// The language switch: a pop-up menu with one item per language of the
// installation, the language in use disabled, and the picture shown on the
// language button.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/menu.h>

class LanguageMenu {
 public:
  // Item i has the id kFirstId + i.
  static constexpr int kFirstId = 1000;

  // `names`: the installation's languages in order (empty with fewer than
  // two languages).
  explicit LanguageMenu(const std::vector<std::string>& names);

  // Binds the choice of an item on `frame` (nothing without items);
  // `chosen` receives the language's index.
  void bindChoice(wxEvtHandler& frame, std::function<void(int index)> chosen);
  // Enables every item but the one of the language in use (-1: none).
  void enableFor(int current);
  wxMenu& menu() { return *menu_; }
  int count() const { return count_; }

 private:
  std::unique_ptr<wxMenu> menu_;
  int count_;
};

// The language picture for a button of `buttonSize`: a square of the
// button's smaller side, with an alpha channel.
wxImage languageButtonPicture(const wxImage& picture, const wxSize& buttonSize);
