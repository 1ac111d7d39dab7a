#pragma once
// The common ground of the installer's owner-drawn controls: states
// (focus, hover, pressed, enabled), colours, font, a label with a keyboard
// accelerator, double-buffered painting, and a click reported to the
// parent as a queued command event.

#include <array>
#include <memory>
#include <optional>

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "colours.h"

// A label split at its first '&': the character after it is the
// accelerator. "&&" is no literal ampersand: the second '&' becomes the
// accelerator.
struct AcceleratorLabel {
  bool hasAccelerator = false;
  wxString label;  // without the '&'
  wxString before;
  wxString accelerator;
  wxString after;
};
AcceleratorLabel splitAccelerator(const wxString& text);

// Visual states of the owner-drawn controls.
enum ControlState { kStateDisabled = 0, kStateNormal = 1, kStateHover = 2, kStatePressed = 3 };

class wxCustomControl : public wxPanel {
 public:
  wxCustomControl(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                  const ColourPair* normal, const ColourPair* active, long style, int flags, const wxFont* font,
                  const uint32_t* disabledColour);

  void SetLabel(const wxString& label) override;
  bool Enable(bool enable = true) override;
  // Posts wxEVT_BUTTON with `id` to the parent's event handler.
  virtual void OnClick(int id);
  virtual void OnKeyDown(wxKeyEvent& event);
  // Paints the whole control from its state and stored size.
  virtual void Draw(wxDC& dc) = 0;

  // Disabled, then pressed, then hover, else normal.
  int visualState() const;
  bool hasFocus() const { return hasFocus_; }
  bool hover() const { return hover_; }
  bool pressed() const { return pressed_; }
  bool enabled() const { return enabled_; }
  int flags() const { return flags_; }
  const AcceleratorLabel& labelParts() const { return label_; }
  const wxSize& drawSize() const { return size_; }
  const wxColour& normalBackground() const { return normalBackground_; }
  const wxColour& normalText() const { return normalText_; }
  const wxColour& activeBackground() const { return activeBackground_; }
  const wxColour& activeText() const { return activeText_; }
  const wxColour& disabledColour() const { return disabledColour_; }
  const wxFont& controlFont() const { return font_; }
  // The parent's background colour now.
  wxColour parentBackground() const;

  // True while the last key-down seen by any custom control held Alt.
  static bool altShown();

 protected:
  void repaint();

  bool hasFocus_ = false;
  bool hover_ = false;
  bool pressed_ = false;
  wxPoint position_;
  wxSize size_;
  AcceleratorLabel label_;
  wxFont font_;
  int flags_;
  bool enabled_ = true;
  wxColour disabledColour_;
  wxColour normalBackground_;
  wxColour normalText_;
  wxColour activeBackground_;
  wxColour activeText_;
  wxWindow* parent_;
  int id_;
};

// Controls that render one bitmap per visual state ahead of time.
class SpecialButtonBase {
 public:
  virtual ~SpecialButtonBase() = default;
  // Makes the bitmap of `state`, replacing the previous one.
  virtual void RenderStateBitmap(int state, std::unique_ptr<wxBitmap>& target) = 0;
  // All four states, 0 to 3; the owner calls it after construction and
  // whenever size or colours change.
  void RenderStateBitmaps();
  const wxBitmap* stateBitmap(int state) const { return bitmaps_[static_cast<size_t>(state)].get(); }

 protected:
  std::array<std::unique_ptr<wxBitmap>, 4> bitmaps_;
};

// The value interface of check-style controls.
class wxSettableControl {
 public:
  virtual ~wxSettableControl() = default;
  virtual void SetValue(bool value) = 0;
  virtual bool GetValue() const = 0;
  virtual wxWindow* GetWindow() = 0;
};

// A plain rectangle in the second colour of its pair.
class wxCustomRect : public wxPanel {
 public:
  wxCustomRect(wxWindow* parent, int id, const wxPoint& position, const wxSize& size, const ColourPair& colours);
  const wxColour& colour() const { return colour_; }
  void Draw(wxDC& dc);

 private:
  wxColour colour_;
  wxSize size_;
};

// A static text that keeps its own colours when disabled: it shows the
// disabled colour instead of the system's grey.
class wxCustomStaticText : public wxStaticText {
 public:
  wxCustomStaticText(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                     long style, uint32_t disabledColour);

 protected:
  void DoEnable(bool enable) override;

 private:
  bool enabledShown_ = true;
  wxColour disabledColour_;
  wxColour savedColour_;
};

// A wxCustomStaticText when `custom`, otherwise a plain wxStaticText; owned
// by its parent.
wxStaticText* CreateStaticText(bool custom, wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                               const wxSize& size, long style, uint32_t disabledColour);
