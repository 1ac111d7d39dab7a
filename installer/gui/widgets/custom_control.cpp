/*
 * Implements the shared behaviour of the owner-drawn controls. Handlers bound in the
 * wxCustomControl constructor keep the focus, hover and pressed flags, from which visualState()
 * derives the look that a subclass can paint in Draw. Clicks and the space key both go through
 * OnClick, which queues a button event for the parent. The control's colours are blended against
 * the parent's background once, at construction, whereas the Alt flag is one variable for all
 * controls.
 */
#include "custom_control.h"

#include <wx/dcbuffer.h>

namespace {

// Shared by every custom control; touched only on the GUI thread.
bool altShownFlag = false;

}  // namespace

// "E&xit" splits into "E", "x" and "it", with the label "Exit".
AcceleratorLabel splitAccelerator(const wxString& text) {
  AcceleratorLabel parts;
  const size_t amp = text.find('&');
  if (amp == wxString::npos) {
    parts.label = text;
    return parts;
  }
  parts.hasAccelerator = true;
  parts.before = text.substr(0, amp);
  parts.accelerator = text.substr(amp + 1, 1);
  // For "Save&" amp is 4 and the length 5, so position 6 would lie past the end and substr must
  // not be called; hasAccelerator is then true with an empty accelerator.
  parts.after = amp + 2 <= text.length() ? text.substr(amp + 2) : wxString();
  parts.label = parts.before + parts.accelerator + parts.after;
  return parts;
}

wxCustomControl::wxCustomControl(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                 const wxSize& size, const ColourPair* normal, const ColourPair* active, long style,
                                 int flags, const wxFont* font, const uint32_t* disabledColour)
    : wxPanel(parent, id, position, size, style, "panel"),
      position_(position),
      size_(size),
      flags_(flags),
      parent_(parent),
      id_(id) {
  const wxColour background = parent->GetBackgroundColour();
  if (active) {
    activeBackground_ = ColourFromValue((*active)[0], background);
    activeText_ = ColourFromValue((*active)[1], background);
  }
  if (normal) {
    normalBackground_ = ColourFromValue((*normal)[0], background);
    normalText_ = ColourFromValue((*normal)[1], background);
  }
  // Null and kColourNotSet both give white; blending kColourNotSet instead would yield the plain
  // background, as its opacity byte is 0.
  disabledColour_ = (!disabledColour || *disabledColour == kColourNotSet)
                        ? wxColour(255, 255, 255)
                        : ColourFromValue(*disabledColour, background);

  Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    Draw(dc);
  });
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) {
    hasFocus_ = true;
    repaint();
  });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent&) {
    hasFocus_ = false;
    repaint();
  });
  Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& event) {
    hover_ = true;
    // Re-entering with the left button still held shows the control pressed again, since leaving
    // cleared the flag.
    pressed_ = event.LeftIsDown();
    repaint();
  });
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
    hover_ = false;
    pressed_ = false;
    repaint();
  });
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) { OnKeyDown(event); });
  Bind(wxEVT_KEY_UP, [](wxKeyEvent&) {});
  Bind(
      wxEVT_LEFT_DOWN,
      [this](wxMouseEvent&) {
        if (pressed_) return;
        pressed_ = true;
        repaint();
      },
      id);
  Bind(
      wxEVT_LEFT_UP,
      [this](wxMouseEvent& event) {
        pressed_ = false;
        OnClick(event.GetId());
      },
      id);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) { size_ = event.GetSize(); });

  label_ = splitAccelerator(label);
  altShownFlag = false;
  font_ = font ? *font : parent->GetFont();
}

void wxCustomControl::repaint() {
  Refresh(true);
  // Update paints before returning, so callers change their state first.
  Update();
}

void wxCustomControl::SetLabel(const wxString& label) {
  label_ = splitAccelerator(label);
  repaint();
}

// Returns the new state, not whether it changed as wxWindow::Enable does.
bool wxCustomControl::Enable(bool enable) {
  enabled_ = enable;
  wxWindow::Enable(enable);
  repaint();
  return enabled_;
}

// AddPendingEvent stores a copy of the event and returns, so the parent's handler runs later, not
// inside the mouse or key handler that led here.
void wxCustomControl::OnClick(int id) {
  wxCommandEvent event(wxEVT_BUTTON, id);
  parent_->GetEventHandler()->AddPendingEvent(event);
}

void wxCustomControl::OnKeyDown(wxKeyEvent& event) {
  // The flag is shared, so a change refreshes the parent with its children, letting sibling
  // controls redraw too.
  if (event.AltDown() != altShownFlag) {
    altShownFlag = event.AltDown();
    parent_->Refresh(true);
  }
  switch (event.GetKeyCode()) {
    case WXK_SPACE: OnClick(GetId()); break;
    case WXK_LEFT:
    case WXK_UP: Navigate(0); break;
    case WXK_RIGHT:
    case WXK_DOWN: Navigate(wxNavigationKeyEvent::IsForward); break;
    default:
      // Key events do not climb to parent windows by default, so other keys need Skip to count as
      // unprocessed and ResumePropagation to travel upwards.
      event.Skip();
      event.ResumePropagation(wxEVENT_PROPAGATE_MAX);
  }
}

int wxCustomControl::visualState() const {
  if (!enabled_) return kStateDisabled;
  if (pressed_) return kStatePressed;
  if (hover_) return kStateHover;
  return kStateNormal;
}

wxColour wxCustomControl::parentBackground() const { return parent_->GetBackgroundColour(); }

bool wxCustomControl::altShown() { return altShownFlag; }

// The bitmaps are indexed by ControlState, so a visualState() result can be passed straight to
// stateBitmap().
void SpecialButtonBase::RenderStateBitmaps() {
  for (int state = 0; state < 4; ++state) RenderStateBitmap(state, bitmaps_[static_cast<size_t>(state)]);
}

wxCustomRect::wxCustomRect(wxWindow* parent, int id, const wxPoint& position, const wxSize& size,
                           const ColourPair& colours)
    : wxPanel(parent, id, position, size, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      colour_(ColourFromValue(colours[1], parent->GetBackgroundColour())),
      size_(size) {
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    Draw(dc);
  });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) { size_ = event.GetSize(); });
}

void wxCustomRect::Draw(wxDC& dc) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colour_));
  dc.DrawRectangle(0, 0, size_.x, size_.y);
}

// Here the disabled colour's top byte is ignored and nothing is blended, unlike in
// wxCustomControl.
wxCustomStaticText::wxCustomStaticText(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                       const wxSize& size, long style, uint32_t disabledColour)
    : wxStaticText(parent, id, label, position, size, style, "staticText"),
      disabledColour_(ColourFromRgb(disabledColour)) {}

void wxCustomStaticText::DoEnable(bool enable) {
  // Without this check a second disable would save the disabled colour as the one to restore.
  if (enable == enabledShown_) return;
  enabledShown_ = enable;
  if (!enable) {
    savedColour_ = GetForegroundColour();
    SetForegroundColour(disabledColour_);
  } else {
    SetForegroundColour(savedColour_);
  }
}

wxStaticText* CreateStaticText(bool custom, wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                               const wxSize& size, long style, uint32_t disabledColour) {
  if (custom) return new wxCustomStaticText(parent, id, label, position, size, style, disabledColour);
  return new wxStaticText(parent, id, label, position, size, style, "staticText");
}
