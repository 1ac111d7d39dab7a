/*
 * Draws a progress bar either from a cached skin or as two flat rectangles, with a thin wrapper
 * for the native gauge. The custom bars' setters store the number and call redraw, which reaches
 * the virtual Draw, so paint events and value changes share the same drawing code. The skin and
 * its slice rectangles are made together, at the first Draw that needs them, and belong to one
 * size.
 */
#include "progress_bars.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>

wxCustomProgressBar::wxCustomProgressBar(wxWindow* parent, int id, int range, const wxPoint& position,
                                         const wxSize& size, long style, int radius)
    : wxPanel(parent, id, position, size, style, "panel"),
      skinSize_(size),
      radius_(radius),
      range_(range == 0 ? 100 : range) {
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    Draw(dc);
  });
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
  frameColour_ = parent->GetBackgroundColour();
  trackColour_ = GetBackgroundColour();
  fillColour_ = GetForegroundColour();
}

void wxCustomProgressBar::redraw() {
  wxClientDC dc(this);
  Draw(dc);
}

void wxCustomProgressBar::SetRange(int range) {
  range_ = range == 0 ? 100 : range;
  redraw();
}

void wxCustomProgressBar::SetValue(int value) {
  if (value == value_) return;
  value_ = std::min(value, range_);
  redraw();
}

void wxCustomProgressBar::Draw(wxDC& dc) {
  const auto differs = [](const wxColour& a, const wxColour& b) {
    return a.Red() != b.Red() || a.Green() != b.Green() || a.Blue() != b.Blue();
  };
  // The window's own colours are read on each draw, so a SetForegroundColour call leads to a
  // rebuilt skin at the next one.
  const wxColour track = GetBackgroundColour();
  const wxColour fill = GetForegroundColour();
  const wxSize size = GetSize();
  if (!skin_ || differs(track, trackColour_) || differs(fill, fillColour_) || size != skinSize_) {
    trackColour_ = track;
    fillColour_ = fill;
    skinSize_ = size;
    // The slices must be recomputed along with the skin, as the blits below use them as source
    // positions in it.
    rects_ = progressSkinRects(skinSize_, radius_);
    skin_ = std::make_unique<wxBitmap>(buildProgressSkin(skinSize_, radius_, frameColour_, trackColour_, fillColour_));
  }
  wxMemoryDC source(*skin_);
  const int p = progressFilledWidth(rects_, value_, range_);
  for (const SkinBlit& blit : progressBlits(rects_, skinSize_, radius_, p))
    // An empty copy would put the cairo context into an error state that
    // drops every later drawing.
    if (blit.source.width > 0)
      dc.Blit(blit.target.x, blit.target.y, blit.source.width, skinSize_.y, &source, blit.source.x, blit.source.y,
            wxCOPY, false);
}

wxSpecialProgressBar::wxSpecialProgressBar(wxWindow* parent, int id, int range, const wxPoint& position,
                                           const wxSize& size, long style, int radius, uint32_t trackColour,
                                           uint32_t fillColour)
    : wxCustomProgressBar(parent, id, range, position, size, style, radius) {
  // The base constructor took these from the window's colours; they are replaced here, after it
  // has run.
  frameColour_ = parent->GetBackgroundColour();
  trackColour_ = ColourFromValue(trackColour, frameColour_);
  fillColour_ = ColourFromValue(fillColour, frameColour_);
}

void wxSpecialProgressBar::Draw(wxDC& dc) {
  // The product is formed in 64 bits so that it cannot overflow; 50 of 200 at width 300 gives 75.
  const int p = range_ != 0 ? static_cast<int>(static_cast<int64_t>(value_) * skinSize_.x / range_) : 0;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(fillColour_));
  dc.DrawRectangle(0, 0, p, skinSize_.y);
  dc.SetBrush(wxBrush(trackColour_));
  // The rest is drawn at full width from p, and the window's edge clips the overhang.
  dc.DrawRectangle(p, 0, skinSize_.x, skinSize_.y);
}

NativeWxProgressBar::NativeWxProgressBar(wxWindow* parent, int id, int range, const wxPoint& position,
                                         const wxSize& size, long style)
    : wxGauge(parent, id, range == 0 ? 100 : range, position, size, style) {}
