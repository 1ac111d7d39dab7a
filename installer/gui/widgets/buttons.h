#pragma once
// The wizard's owner-drawn buttons. Cached ones (title-bar glyph buttons,
// the special dialog button and the language button) render one bitmap per
// visual state and blit it; direct ones (dialog, browse and link buttons)
// paint everything in Draw.

#include "custom_control.h"

// A glyph button of the frameless title bar.
class TitleBarButtonBase : public wxCustomControl, public SpecialButtonBase {
 public:
  TitleBarButtonBase(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                     const ColourPair* normal, const ColourPair* active, long style, int flags, const wxFont* font,
                     const uint32_t* disabledColour);
  void Draw(wxDC& dc) override;
  void RenderStateBitmap(int state, std::unique_ptr<wxBitmap>& target) override;

 protected:
  // The glyph image of one state with its background and glyph colour.
  virtual wxImage MakeGlyph(const wxColour& background, const wxColour& glyph) const = 0;
};

class wxExitButton : public TitleBarButtonBase {
 public:
  using TitleBarButtonBase::TitleBarButtonBase;

 protected:
  wxImage MakeGlyph(const wxColour& background, const wxColour& glyph) const override;
};

class wxIconizeButton : public TitleBarButtonBase {
 public:
  using TitleBarButtonBase::TitleBarButtonBase;

 protected:
  wxImage MakeGlyph(const wxColour& background, const wxColour& glyph) const override;
};

class wxBackButton : public TitleBarButtonBase {
 public:
  using TitleBarButtonBase::TitleBarButtonBase;

 protected:
  wxImage MakeGlyph(const wxColour& background, const wxColour& glyph) const override;
};

class wxForwardButton : public TitleBarButtonBase {
 public:
  using TitleBarButtonBase::TitleBarButtonBase;

 protected:
  wxImage MakeGlyph(const wxColour& background, const wxColour& glyph) const override;
};

// A flat push button with a hover border, its label centred.
class wxSpecialDialogButton : public wxCustomControl, public SpecialButtonBase {
 public:
  wxSpecialDialogButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                        const ColourPair* normal, const ColourPair* active, long style, int flags, const wxFont* font,
                        const uint32_t* disabledColour);
  void Draw(wxDC& dc) override;
  void RenderStateBitmap(int state, std::unique_ptr<wxBitmap>& target) override;
  virtual wxColour GetTextColour(int state);
  virtual wxPoint GetTextPosition(const wxSize& textSize);
};

// The language switch: the language's picture on the left, its name centred
// on three quarters of the width.
class wxLanguageButton : public wxSpecialDialogButton {
 public:
  using wxSpecialDialogButton::wxSpecialDialogButton;
  void RenderStateBitmap(int state, std::unique_ptr<wxBitmap>& target) override;
  wxColour GetTextColour(int state) override;
  wxPoint GetTextPosition(const wxSize& textSize) override;
  // Blends the picture into the four state bitmaps (after rendering them).
  void SetLanguageImage(const wxImage& picture);
};

// The page's push button: outline when focused or pressed, filled on hover,
// the accelerator underlined while Alt is held.
class wxDialogButton : public wxCustomControl {
 public:
  using wxCustomControl::wxCustomControl;
  void Draw(wxDC& dc) override;
};

// The "..." button of the special directory field.
class wxBrowseButton : public wxCustomControl {
 public:
  using wxCustomControl::wxCustomControl;
  void Draw(wxDC& dc) override;
};

// An always underlined text button.
class wxLinkStyledButton : public wxCustomControl {
 public:
  using wxCustomControl::wxCustomControl;
  void Draw(wxDC& dc) override;
};

// A text button underlined while hovered.
class wxSpecialLinkButton : public wxCustomControl {
 public:
  using wxCustomControl::wxCustomControl;
  void Draw(wxDC& dc) override;
};
