#pragma once
// The owner-styled look of a label beside a one-line text box, chosen by the
// installation's UI configuration: the box is made in the look's own font,
// and box and label change colour as the mouse enters and leaves the box and
// as the box gains and loses the focus.

#include <array>

#include <wx/colour.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

class wxTextCtrl;
class wxWindow;

class BoxLook {
 public:
  // Colour slots: hover background, focus background, normal background,
  // label colour while focused, label colour otherwise.
  using Colours = std::array<wxColour, 5>;

  // Makes the box while the panel's font is `font` (so the box takes it),
  // restoring the panel's own font, and follows the mouse over it.
  wxTextCtrl* createBox(wxWindow* panel, int id, const wxString& value, const wxPoint& position, int width,
                        const wxFont& font);
  // The label whose colour follows the box; paints the normal look.
  void start(wxWindow* label, const Colours& colours);
  void focusChanged(bool gained);

  const Colours& colours() const { return colours_; }
  bool hovering() const { return hovering_; }
  bool focused() const { return focused_; }

 private:
  void onMouse(wxMouseEvent& event);
  void paint(size_t box, size_t label);

  wxTextCtrl* box_ = nullptr;
  wxWindow* label_ = nullptr;
  bool hovering_ = false;
  bool focused_ = false;
  Colours colours_;
};
