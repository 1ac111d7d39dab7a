#include "box_look.h"

#include <wx/textctrl.h>

wxTextCtrl* BoxLook::createBox(wxWindow* panel, int id, const wxString& value, const wxPoint& position,
                                      int width, const wxFont& font) {
  const wxFont panelFont = panel->GetFont();
  panel->SetFont(font);
  box_ = new wxTextCtrl(panel, id, value, position, wxSize(width, -1), 0, wxDefaultValidator, "text");
  panel->SetFont(panelFont);
  box_->Bind(wxEVT_ENTER_WINDOW, &BoxLook::onMouse, this);
  box_->Bind(wxEVT_LEAVE_WINDOW, &BoxLook::onMouse, this);
  return box_;
}

void BoxLook::start(wxWindow* label, const Colours& colours) {
  label_ = label;
  colours_ = colours;
  paint(2, 4);
}

void BoxLook::paint(size_t box, size_t label) {
  if (!box_ || !label_) return;
  box_->SetBackgroundColour(colours_[box]);
  label_->SetForegroundColour(colours_[label]);
  for (wxWindow* window : {static_cast<wxWindow*>(box_), label_}) {
    window->Refresh();
    window->Update();
  }
}

void BoxLook::focusChanged(bool gained) {
  if (gained && !focused_) paint(1, 3);
  if (!gained && focused_) paint(hovering_ ? 0 : 2, 4);
  focused_ = gained;
}

void BoxLook::onMouse(wxMouseEvent& event) {
  event.Skip();
  const bool entering = event.GetEventType() == wxEVT_ENTER_WINDOW;
  if (entering == hovering_) return;
  if (focused_)
    paint(1, 3);
  else
    paint(entering ? 0 : 2, 4);
  hovering_ = entering;
}
