#pragma once
// Check-style controls of the wizard's fields: an owner-drawn check box and
// radio button with anti-aliased images per (value, hover, enabled), and a
// native radio button with a coloured label of the installer's own.

#include <array>
#include <memory>

#include <wx/radiobut.h>

#include "custom_control.h"

// Colours of a radio image; `parentBackground` is what disabled colours
// fade over.
struct RadioImageColours {
  wxColour normalBackground;
  wxColour normalText;
  wxColour activeBackground;
  wxColour halo;
  wxColour dot;
  wxColour parentBackground;
};

// Sets every pixel within radius r of `centre` (squared distance below
// r^2) to the colour.
void FillDisc(wxImage& image, const wxPoint& centre, int r, const wxColour& colour);

// The radio image drawn at (2W + 1) x (2H + 1) and reduced to W x H. Radii
// are in pixels at the control's size.
wxImage MakeRadioImage(const wxSize& size, bool selected, bool hover, bool enabled, const RadioImageColours& colours,
                       int haloRadius, int circleRadius, int dotRadius);

// Bitmap slots of the special check controls: unset normal, hover,
// disabled; set normal, hover, disabled.
int checkBitmapIndex(bool value, bool hover, bool enabled);

// What the owner-drawn check box and radio button share: a value, six
// cached images, keys that do nothing, and the label drawn beside the image.
class SpecialCheckBase : public wxCustomControl, public wxSettableControl {
 public:
  SpecialCheckBase(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                   const ColourPair* normal, const ColourPair* active, long style, int flags, const wxFont* font);

  // Repaints only when the value changes.
  void SetValue(bool value) override;
  bool GetValue() const override { return value_; }
  wxWindow* GetWindow() override { return this; }
  void OnKeyDown(wxKeyEvent&) override {}
  void Draw(wxDC& dc) override;
  // Resizes (keeping the position) and renders the six images again.
  void SetSizeAndRender(const wxSize& size);
  // Where the label starts.
  virtual int textX() const = 0;
  const wxBitmap* bitmap(int index) const { return bitmaps_[static_cast<size_t>(index)].get(); }

 protected:
  // The image of one slot's (value, hover, enabled).
  virtual wxBitmap MakeBitmap(bool value, bool hover, bool enabled) = 0;
  void RenderBitmaps();

  bool value_ = false;
  std::array<std::unique_ptr<wxBitmap>, 6> bitmaps_;
};

// The owner-drawn check box: a click toggles it and posts wxEVT_CHECKBOX to
// the parent.
class wxSpecialCheckBox : public SpecialCheckBase {
 public:
  wxSpecialCheckBox(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                    const ColourPair* normal, const ColourPair* active, long style, int flags, const wxFont* font,
                    uint32_t haloColour, uint32_t checkColour);
  void OnClick(int id) override;
  int textX() const override;

 protected:
  wxBitmap MakeBitmap(bool checked, bool hover, bool enabled) override;

 private:
  wxColour haloColour_;
  wxColour checkColour_;
};

// The owner-drawn radio button: a click on an unselected one posts
// wxEVT_RADIOBUTTON to the parent; the owner sets the values.
class wxSpecialRadioButton : public SpecialCheckBase {
 public:
  wxSpecialRadioButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                       const ColourPair* normal, const ColourPair* active, long style, int flags, const wxFont* font,
                       uint32_t haloColour, uint32_t dotColour, int haloRadius, int circleRadius, int dotRadius);
  void OnClick(int id) override;
  int textX() const override;

 protected:
  wxBitmap MakeBitmap(bool selected, bool hover, bool enabled) override;

 private:
  int haloRadius_;
  int circleRadius_;
  int dotRadius_;
  wxColour haloColour_;
  wxColour dotColour_;
};

// A native radio button whose label is a wxCustomStaticText, so that it
// keeps its colours when disabled. GTK gives a native button no room for
// child windows, so the label is a sibling placed at the label position
// relative to the button.
class wxCustomRadioButton : public wxRadioButton, public wxSettableControl {
 public:
  wxCustomRadioButton(wxWindow* owner, wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                      const wxSize& size, long style, const wxColour& textColour, uint32_t disabledTextColour);

  virtual void SetToolTips(const wxString& tip);
  bool Enable(bool enable = true) override;
  void SetValue(bool value) override { wxRadioButton::SetValue(value); }
  bool GetValue() const override { return wxRadioButton::GetValue(); }
  wxWindow* GetWindow() override { return this; }
  wxCustomStaticText* label() const { return label_; }
  const wxPoint& labelPosition() const { return labelPosition_; }

 protected:
  void DoSetSize(int x, int y, int width, int height, int flags) override;

 private:
  wxCustomStaticText* label_ = nullptr;
  wxPoint labelPosition_;
  wxWindow* owner_;
};
