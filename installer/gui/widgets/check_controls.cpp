/*
 * Draws check boxes and radio buttons from six prepared images, one per combination of value,
 * hover and enabled. The images are painted at about double size and reduced by resampleImage,
 * which smooths their edges. Draw picks one by checkBitmapIndex and adds the label as live text; a
 * change of size needs the images rendered again. Clicks are reported through pending events, so
 * handlers run after the click code has returned. The native radio button instead keeps a separate
 * label window in step with itself.
 */
#include "check_controls.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include "gui_scale.h"
#include "wizard_images.h"

namespace {

// Enabled colours pass unchanged; disabled ones are blended with the background.
wxColour faded(const wxColour& colour, const wxColour& background, bool enabled) {
  return enabled ? colour : BlendColours(colour, background, 0.2f);
}

}  // namespace

void FillDisc(wxImage& image, const wxPoint& centre, int r, const wxColour& colour) {
  // The box is scanned one pixel wider than the radius, and the strict comparison decides: radius
  // 1 sets just the centre, radius 2 a 3 x 3 block, radius 0 or less nothing. The bounds test
  // clips discs that reach past the image, so callers need not limit the radius.
  for (int y = centre.y - r - 1; y < centre.y + r + 1; ++y)
    for (int x = centre.x - r - 1; x < centre.x + r + 1; ++x) {
      const int dx = centre.x - x;
      const int dy = centre.y - y;
      if (dx * dx + dy * dy < r * r && x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight())
        image.SetRGB(x, y, colour.Red(), colour.Green(), colour.Blue());
    }
}

wxImage MakeRadioImage(const wxSize& size, bool selected, bool hover, bool enabled, const RadioImageColours& colours,
                       int haloRadius, int circleRadius, int dotRadius) {
  // The odd size gives the disc a true centre pixel: a height of 20 becomes 41, with 20 rows on
  // either side of row 20.
  const int w = 2 * size.x + 1;
  const int h = 2 * size.y + 1;
  wxImage image(w, h, false);
  const wxColour& fill = colours.normalBackground;
  image.SetRGB(wxRect(0, 0, w, h), fill.Red(), fill.Green(), fill.Blue());
  // Uses the height for x too, so the circle sits in a square at the left end and the rest of the
  // width stays plain for the label.
  const wxPoint centre(h / 2, h / 2);
  const auto colour = [&](const wxColour& c) { return faded(c, colours.parentBackground, enabled); };
  // Painted from the back to the front: halo, circle, dot. The radii are doubled to match the
  // enlarged image.
  if (hover && enabled) FillDisc(image, centre, 2 * haloRadius, colours.halo);
  if (selected) {
    FillDisc(image, centre, 2 * circleRadius, colour(colours.activeBackground));
    FillDisc(image, centre, 2 * dotRadius, colour(colours.dot));
  } else {
    // The ring is what is left of a larger disc under a smaller one: with circleRadius 8 the radii
    // are 17 and 15, a ring 2 pixels wide that shrinks to about 1.
    FillDisc(image, centre, 2 * circleRadius + 1, colour(colours.normalText));
    FillDisc(image, centre, 2 * circleRadius - 1, colour(colours.normalBackground));
  }
  return resampleImage(ResampleCache::shared(), image, size.x, size.y);
}

// Disabled wins over hover: a set, hovered but disabled control gives 3 + 2 = 5.
int checkBitmapIndex(bool value, bool hover, bool enabled) { return (value ? 3 : 0) + (!enabled ? 2 : hover ? 1 : 0); }

namespace {

// (value, hover, enabled) of the six slots, in slot order.
constexpr bool kSlots[6][3] = {{false, false, true}, {false, true, true}, {false, false, false},
                               {true, false, true},  {true, true, true},  {true, false, false}};

}  // namespace

// Renders no images, since MakeBitmap is still pure virtual here. The derived constructors call
// RenderBitmaps themselves.
SpecialCheckBase::SpecialCheckBase(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                   const wxSize& size, const ColourPair* normal, const ColourPair* active, long style,
                                   int flags, const wxFont* font)
    : wxCustomControl(parent, id, label, position, size, normal, active, style, flags, font, nullptr) {}

// Posts no event, so setting the value from code does not look like a click.
void SpecialCheckBase::SetValue(bool value) {
  if (value == value_) return;
  value_ = value;
  repaint();
}

void SpecialCheckBase::Draw(wxDC& dc) {
  // Pressed has no look of its own.
  if (const wxBitmap* image = bitmap(checkBitmapIndex(value_, hover_, enabled_))) dc.DrawBitmap(*image, 0, 0, false);
  dc.SetFont(font_);
  // A set control uses the active text colour, an unset one the normal, both faded when disabled.
  dc.SetTextForeground(faded(value_ ? activeText_ : normalText_, parentBackground(), enabled_));
  const int th = dc.GetTextExtent(label_.label).y;
  dc.DrawText(label_.label, textX(), (size_.y - th) / 2);
}

void SpecialCheckBase::SetSizeAndRender(const wxSize& size) {
  // With flags 0, a position of -1 means that the current one is kept.
  DoSetSize(-1, -1, size.x, size.y, 0);
  // Must come before rendering, because MakeBitmap takes the image size from size_.
  size_ = size;
  RenderBitmaps();
}

// Row i of kSlots must be the combination for which checkBitmapIndex returns i: row 4 is set,
// hovered and enabled, 3 + 1 = 4. If either changes alone, Draw shows the wrong image.
void SpecialCheckBase::RenderBitmaps() {
  for (size_t i = 0; i < 6; ++i)
    bitmaps_[i] = std::make_unique<wxBitmap>(MakeBitmap(kSlots[i][0], kSlots[i][1], kSlots[i][2]));
}

wxSpecialCheckBox::wxSpecialCheckBox(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                     const wxSize& size, const ColourPair* normal, const ColourPair* active, long style,
                                     int flags, const wxFont* font, uint32_t haloColour, uint32_t checkColour)
    : SpecialCheckBase(parent, id, label, position, size, normal, active, style, flags, font),
      haloColour_(ColourFromValue(haloColour, parent->GetBackgroundColour())),
      checkColour_(ColourFromValue(checkColour, parent->GetBackgroundColour())) {
  // Comes last because MakeBitmap reads the two colours initialised above. The virtual call
  // reaches this class's MakeBitmap, not an override in a class derived from it.
  RenderBitmaps();
}

void wxSpecialCheckBox::OnClick(int id) {
  // Toggles before the event is queued, so the handler already sees the new value in GetValue. The
  // event itself is given only the id.
  SetValue(!GetValue());
  wxCommandEvent event(wxEVT_CHECKBOX, id);
  parent_->GetEventHandler()->AddPendingEvent(event);
}

// The halo is scaled(64) in the doubled image, thus about scaled(32) here; the label starts
// scaled(4) after it.
int wxSpecialCheckBox::textX() const { return scaled(32) + scaled(4); }

wxBitmap wxSpecialCheckBox::MakeBitmap(bool checked, bool hover, bool enabled) {
  const int w = size_.x;
  const int h = size_.y;
  const wxColour parent = parentBackground();
  // The measures from here on are in doubled pixels: a box of 40 ends up 20 wide.
  wxBitmap doubled(2 * w, 2 * h, 24);
  {
    // The inner block ends the life of the memory DC, which releases the bitmap before
    // ConvertToImage reads it.
    wxMemoryDC dc(doubled);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(parent));
    dc.DrawRectangle(0, 0, 2 * w, 2 * h);
    const int box = scaled(40);
    const int halo = scaled(64);
    const int bx = (halo - box) / 2;
    const int by = (2 * h - box) / 2;
    const int mx = bx + scaled(6);
    const int my = by + scaled(10);
    const int a = scaled(22);
    const int c = scaled(28);
    if (hover && enabled) {
      dc.SetBrush(wxBrush(haloColour_));
      dc.DrawRoundedRectangle(0, (2 * h - halo) / 2, halo, halo, scaled(4));
    }
    // A checked box is a plain fill; an unchecked one gets an outline of 2, about 1 after
    // reduction.
    if (checked)
      dc.SetPen(*wxTRANSPARENT_PEN);
    else
      dc.SetPen(wxPen(faded(normalText_, parent, enabled), 2, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(faded(checked ? activeBackground_ : normalBackground_, parent, enabled)));
    dc.DrawRoundedRectangle(bx, by, box, box, scaled(2));
    if (checked) {
      // The tick is two lines meeting at the bottom. For a height of 32, with scaled returning its
      // argument, it runs from (18, 34) to (28, 44) and up to (46, 26), inside the box from 12 to
      // 52.
      dc.SetPen(wxPen(faded(checkColour_, parent, enabled), scaled(6), wxPENSTYLE_SOLID));
      dc.DrawLine(mx, my + a - scaled(10), mx + scaled(10), my + a);
      dc.DrawLine(mx + scaled(10), my + a, mx + c, my + a - scaled(18));
    }
  }
  return wxBitmap(resampleImage(ResampleCache::shared(), doubled.ConvertToImage(), w, h));
}

// The radii are scaled once, here; MakeRadioImage only doubles them. They must be set before
// RenderBitmaps, which uses them.
wxSpecialRadioButton::wxSpecialRadioButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                           const wxSize& size, const ColourPair* normal, const ColourPair* active,
                                           long style, int flags, const wxFont* font, uint32_t haloColour,
                                           uint32_t dotColour, int haloRadius, int circleRadius, int dotRadius)
    : SpecialCheckBase(parent, id, label, position, size, normal, active, style, flags, font),
      haloRadius_(scaled(haloRadius)),
      circleRadius_(scaled(circleRadius)),
      dotRadius_(scaled(dotRadius)),
      haloColour_(ColourFromValue(haloColour, parent->GetBackgroundColour())),
      dotColour_(ColourFromValue(dotColour, parent->GetBackgroundColour())) {
  RenderBitmaps();
}

// Unlike the check box, it does not change its own value: the image stays unselected until
// SetValue is called. A click on a selected button posts nothing.
void wxSpecialRadioButton::OnClick(int id) {
  if (value_) return;
  wxCommandEvent event(wxEVT_RADIOBUTTON, id);
  parent_->GetEventHandler()->AddPendingEvent(event);
}

// The circle takes up a square as wide as the control is high, so the label starts just after it.
int wxSpecialRadioButton::textX() const { return size_.y + scaled(2); }

wxBitmap wxSpecialRadioButton::MakeBitmap(bool selected, bool hover, bool enabled) {
  // The order must follow the members of RadioImageColours; with equal types a mix-up would still
  // compile.
  const RadioImageColours colours{normalBackground_, normalText_, activeBackground_,
                                  haloColour_,       dotColour_,  parentBackground()};
  return wxBitmap(MakeRadioImage(size_, selected, hover, enabled, colours, haloRadius_, circleRadius_, dotRadius_));
}

// The native button is created with an empty label and default size, so GetSize gives the bare
// button. From that come the label's offset and any missing dimension: with a button 20 wide, a
// gap of 3 and text of 80, the label starts at 23 and the width is 20 + 6 + 80 = 106.
wxCustomRadioButton::wxCustomRadioButton(wxWindow* owner, wxWindow* parent, int id, const wxString& label,
                                         const wxPoint& position, const wxSize& size, long style,
                                         const wxColour& textColour, uint32_t disabledTextColour)
    : wxRadioButton(parent, id, wxString(), position, wxDefaultSize, style, wxDefaultValidator, "radioButton"),
      owner_(owner) {
  int textWidth = 0;
  {
    wxClientDC dc(parent);
    dc.SetFont(parent->GetFont());
    textWidth = dc.GetTextExtent(label).x;
  }
  const wxSize button = GetSize();
  const int width = size.x >= 0 ? size.x : button.x + 2 * scaled(3) + textWidth;
  const int height = size.y >= 0 ? size.y : button.y;
  labelPosition_ = wxPoint(button.x + scaled(3), 0);
  // The label is a child of the same parent, so its position is given in the parent's coordinates,
  // not the button's.
  label_ = static_cast<wxCustomStaticText*>(CreateStaticText(true, parent, id, label, position + labelPosition_,
                                                             wxDefaultSize, 0, disabledTextColour));
  if (textColour.IsOk()) label_->SetOwnForegroundColour(textColour);
  DoSetSize(position.x, position.y, width, height, wxSIZE_AUTO);
  // A click on the label does not reach the native button, so it is handled here. SetValue sends
  // no event of its own, hence the one posted to the owner. The handler holds `this`, so the
  // button must exist as long as its label can be clicked.
  label_->Bind(
      wxEVT_LEFT_UP,
      [this](wxMouseEvent& event) {
        if (!IsEnabled()) return;
        SetValue(true);
        wxCommandEvent selected(wxEVT_RADIOBUTTON, event.GetId());
        owner_->GetEventHandler()->AddPendingEvent(selected);
      },
      id);
}

// The label is a window of its own and needs its own tip to show one when the mouse is over the
// text.
void wxCustomRadioButton::SetToolTips(const wxString& tip) {
  label_->SetToolTip(tip);
  SetToolTip(tip);
}

bool wxCustomRadioButton::Enable(bool enable) {
  // As a sibling, the label does not follow the button's enabled state by itself. The result
  // returned is the button's alone.
  label_->Enable(enable);
  return wxRadioButton::Enable(enable);
}

void wxCustomRadioButton::DoSetSize(int x, int y, int width, int height, int flags) {
  wxRadioButton::DoSetSize(x, y, width, height, flags);
  // label_ is null until the constructor has created the label; before that only the button is
  // moved.
  if (!label_) return;
  const wxSize own = label_->GetSize();
  // Read after the base call, so it is the button's new position even where x or y was left at its
  // default. The label is moved along and keeps its own size.
  const wxPoint at = GetPosition() + labelPosition_;
  label_->SetSize(at.x, at.y, own.x, own.y, flags);
}
