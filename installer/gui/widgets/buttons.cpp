/*
 * Paints the wizard's buttons in two ways. The cached buttons build a bitmap per visual state in
 * RenderStateBitmap, and Draw only copies the one for the current state, adding the label where
 * there is one. The other buttons paint background, outline and text anew in Draw from the hover,
 * pressed, focus and enabled flags. The language button needs a fixed order: its state bitmaps are
 * rendered first, then SetLanguageImage blends the picture into them.
 */
#include "buttons.h"

#include <algorithm>

#include "button_images.h"
#include "gui_scale.h"

namespace {

// Measures with the font currently set in the DC, so the caller must set the font first. Text
// larger than the area gets a negative start and overhangs on both sides.
void drawCentred(wxDC& dc, const wxString& text, const wxSize& area) {
  const wxSize extent = dc.GetTextExtent(text);
  dc.DrawText(text, (area.x - extent.x) / 2, (area.y - extent.y) / 2);
}

// Clears and fills the whole control with the parent's background.
void paintParentBackground(wxDC& dc, const wxCustomControl& control) {
  dc.Clear();
  // Without the transparent pen the rectangle would get an outline in whatever pen the DC held.
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(control.parentBackground()));
  dc.DrawRectangle(0, 0, control.drawSize().x, control.drawSize().y);
}

}  // namespace

// The body renders nothing, because MakeGlyph is pure virtual at this point. RenderStateBitmap can
// be called only once the derived button is constructed.
TitleBarButtonBase::TitleBarButtonBase(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                       const wxSize& size, const ColourPair* normal, const ColourPair* active,
                                       long style, int flags, const wxFont* font, const uint32_t* disabledColour)
    : wxCustomControl(parent, id, label, position, size, normal, active, style, flags, font, disabledColour) {}

void TitleBarButtonBase::Draw(wxDC& dc) {
  // A state without a bitmap draws nothing.
  if (const wxBitmap* bitmap = stateBitmap(visualState())) dc.DrawBitmap(*bitmap, 0, 0, false);
}

// Disabled and normal share the parent's background, so the faded glyph is what tells them apart.
// Assigning to target frees the previous bitmap, so a raw pointer to it must not be kept across
// this call.
void TitleBarButtonBase::RenderStateBitmap(int state, std::unique_ptr<wxBitmap>& target) {
  const wxColour parent = parentBackground();
  const wxColour glyph = state == 0 ? BlendColours(normalText_, parent, 0.2f) : normalText_;
  target = std::make_unique<wxBitmap>(
      MakeGlyph(TitleBarStateBackground(state, parent, normalBackground_, activeBackground_), glyph));
}

wxImage wxExitButton::MakeGlyph(const wxColour& background, const wxColour& glyph) const {
  return MakeExitBitmap(drawSize(), background, glyph, guiScale());
}

wxImage wxIconizeButton::MakeGlyph(const wxColour& background, const wxColour& glyph) const {
  return MakeIconizeBitmap(drawSize(), background, glyph, guiScale());
}

wxImage wxBackButton::MakeGlyph(const wxColour& background, const wxColour& glyph) const {
  return MakeArrowBitmap(drawSize(), background, glyph, guiScale(), false);
}

wxImage wxForwardButton::MakeGlyph(const wxColour& background, const wxColour& glyph) const {
  return MakeArrowBitmap(drawSize(), background, glyph, guiScale(), true);
}

// Renders nothing here: a virtual call from this constructor would reach this class's
// RenderStateBitmap, not the override in wxLanguageButton.
wxSpecialDialogButton::wxSpecialDialogButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                             const wxSize& size, const ColourPair* normal, const ColourPair* active,
                                             long style, int flags, const wxFont* font, const uint32_t* disabledColour)
    : wxCustomControl(parent, id, label, position, size, normal, active, style, flags, font, disabledColour) {}

void wxSpecialDialogButton::RenderStateBitmap(int state, std::unique_ptr<wxBitmap>& target) {
  // The initialisers follow the member order of SpecialButtonColours. They are all of one type, so
  // a swapped pair would compile and just show wrong colours.
  const SpecialButtonColours colours{normalBackground_, activeBackground_, activeText_, disabledColour_,
                                     parentBackground()};
  // Bit 0 of flags_ turns on the one-pixel frame.
  target = std::make_unique<wxBitmap>(MakeSpecialButtonImage(drawSize(), state, colours, flags_ & 1, guiScale()));
}

// The label is not part of the bitmaps but drawn over them each time, through the two virtual
// hooks for its colour and position. The font must be set before GetTextExtent, or the label would
// be placed by the size of another font.
void wxSpecialDialogButton::Draw(wxDC& dc) {
  const int state = visualState();
  if (const wxBitmap* bitmap = stateBitmap(state)) dc.DrawBitmap(*bitmap, 0, 0, false);
  dc.SetFont(font_);
  dc.SetTextForeground(GetTextColour(state));
  dc.DrawText(label_.label, GetTextPosition(dc.GetTextExtent(label_.label)));
}

wxColour wxSpecialDialogButton::GetTextColour(int state) {
  return state == 0 ? BlendColours(normalText_, parentBackground(), 0.2f) : normalText_;
}

wxPoint wxSpecialDialogButton::GetTextPosition(const wxSize& textSize) {
  return {(size_.x - textSize.x) / 2, (size_.y - textSize.y) / 2};
}

// Produces only the plain fill, without border or picture. Rendering a state again therefore drops
// the language picture, and SetLanguageImage has to be called afterwards.
void wxLanguageButton::RenderStateBitmap(int state, std::unique_ptr<wxBitmap>& target) {
  const wxColour fill = TitleBarStateBackground(state, parentBackground(), normalBackground_, activeBackground_);
  wxImage image(size_.x, size_.y, false);
  image.SetRGB(wxRect(0, 0, size_.x, size_.y), fill.Red(), fill.Green(), fill.Blue());
  target = std::make_unique<wxBitmap>(image);
}

// The strengths for disabled and normal, 0.2 and 0.5, are the same as the picture opacities in
// SetLanguageImage, so name and picture fade together. Change them in both places.
wxColour wxLanguageButton::GetTextColour(int state) {
  switch (state) {
    case 0: return BlendColours(normalText_, parentBackground(), 0.2f);
    case 1: return BlendColours(normalText_, parentBackground(), 0.5f);
    default: return normalText_;
  }
}

wxPoint wxLanguageButton::GetTextPosition(const wxSize& textSize) {
  // Half of 1.5 widths puts the text's middle at three quarters: with a width of 200 and text of
  // 60 it starts at 120 and ends at 180, around 150.
  return {static_cast<int>((size_.x * 1.5 - textSize.x) * 0.5), (size_.y - textSize.y) / 2};
}

// Pairs each state with the opacity of the picture in it. The blend works on what the bitmap
// already holds, so a second picture needs freshly rendered bitmaps, or the first would show
// through where the new one is not opaque.
void wxLanguageButton::SetLanguageImage(const wxImage& picture) {
  static constexpr std::pair<int, float> order[] = {{1, 0.5f}, {3, 1.0f}, {2, 1.0f}, {0, 0.2f}};
  for (const auto& [state, opacity] : order) {
    std::unique_ptr<wxBitmap>& bitmap = bitmaps_[static_cast<size_t>(state)];
    // A state that has not been rendered is skipped and gets no picture.
    if (!bitmap) continue;
    wxImage image = bitmap->ConvertToImage();
    BlendPicture(image, picture, opacity);
    bitmap = std::make_unique<wxBitmap>(image);
  }
}

void wxDialogButton::Draw(wxDC& dc) {
  dc.Clear();
  // A press takes precedence over focus and gets the thicker outline. A disabled button gets none,
  // even if it still has the focus.
  if (enabled_ && (hasFocus_ || pressed_))
    dc.SetPen(wxPen(activeBackground_, pressed_ ? 5 : 3, wxPENSTYLE_SOLID));
  else
    dc.SetPen(*wxTRANSPARENT_PEN);
  // Pressing removes the hover fill, so a pressed button shows the plain background inside its
  // thick outline.
  dc.SetBrush(wxBrush(enabled_ && hover_ && !pressed_ ? activeBackground_ : GetBackgroundColour()));
  dc.DrawRectangle(0, 0, size_.x, size_.y);
  dc.SetFont(font_);
  dc.SetTextForeground(!enabled_ ? normalText_ : hover_ ? activeText_ : GetForegroundColour());
  // Without an underline to show, the label is drawn in one piece.
  if (!label_.hasAccelerator || !altShown()) {
    drawCentred(dc, label_.label, size_);
    return;
  }
  // The pieces are measured separately; the gaps spread the difference to
  // the whole label's width so the text does not shift when Alt is held.
  const int total = dc.GetTextExtent(label_.label).x;
  const wxSize before = dc.GetTextExtent(label_.before);
  const wxSize accelerator = dc.GetTextExtent(label_.accelerator);
  const wxSize after = dc.GetTextExtent(label_.after);
  // The difference is shared between two gaps only if there is text on both sides of the
  // accelerator. With a whole width of 60 and pieces of 20, 8 and 30, 2 pixels are left and each
  // gap is 1. On a button 100 wide the pieces start at 20, 41 and 50 and end at 80, as the whole
  // label would.
  const int divisor = !label_.before.empty() && !label_.after.empty() ? 2 : 1;
  const int gap = (total - before.x - accelerator.x - after.x) / divisor;
  const int gap1 = label_.before.empty() ? 0 : gap;
  const int gap2 = label_.after.empty() ? 0 : gap;
  const int x = (size_.x - (before.x + accelerator.x + after.x + gap1 + gap2)) / 2;
  const int y = (size_.y - std::max({before.y, accelerator.y, after.y})) / 2;
  dc.DrawText(label_.before, x, y);
  // Works on a copy, so font_ itself stays without underline for the next paint.
  wxFont underlined = font_;
  underlined.SetUnderlined(true);
  dc.SetFont(underlined);
  dc.DrawText(label_.accelerator, x + before.x + gap1, y);
  // The underline must be off again before the tail is drawn, or it would run on to the end of the
  // label.
  underlined.SetUnderlined(false);
  dc.SetFont(underlined);
  dc.DrawText(label_.after, x + before.x + gap1 + accelerator.x + gap2, y);
}

void wxBrowseButton::Draw(wxDC& dc) {
  dc.Clear();
  if (hover_ && !pressed_)
    dc.SetPen(wxPen(activeBackground_, scaled(5), wxPENSTYLE_SOLID));
  else
    dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(pressed_ ? activeBackground_ : normalBackground_));
  dc.DrawRectangle(0, 0, size_.x, size_.y);
  // Drops the hover pen, which would otherwise outline the dots as well.
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(normalText_));
  // Three dots with equal gaps around the middle. If scaled returns 2 and 3 unchanged and the
  // button is 40 wide, they start at x = 11, 18 and 25, each 4 wide with 3 between them.
  const int r = scaled(2);
  const int d = 2 * r;
  const int gap = scaled(3);
  const int y = size_.y / 2 - r;
  dc.DrawEllipse(size_.x / 2 - r, y, d, d);
  dc.DrawEllipse(size_.x / 2 - d - gap - r, y, d, d);
  dc.DrawEllipse(r + size_.x / 2 + gap, y, d, d);
}

void wxLinkStyledButton::Draw(wxDC& dc) {
  paintParentBackground(dc, *this);
  wxFont font = font_;
  font.SetUnderlined(true);
  dc.SetFont(font);
  // Focus, not hover, switches to the active text colour.
  dc.SetTextForeground(!enabled_ ? normalText_ : hasFocus_ ? activeText_ : GetForegroundColour());
  drawCentred(dc, label_.label, size_);
}

void wxSpecialLinkButton::Draw(wxDC& dc) {
  // Without a parent nothing is painted.
  if (!GetParent()) return;
  paintParentBackground(dc, *this);
  wxFont font = font_;
  // Hover changes only the underline; the text colour is the same in every state, disabled
  // included.
  font.SetUnderlined(hover_);
  dc.SetFont(font);
  dc.SetTextForeground(normalText_);
  drawCentred(dc, label_.label, size_);
}
