/*
 * Paints the HTML cells into an off-screen bitmap and copies the damaged strip to the window.
 * onPaint creates the bitmap when there is none and reuses it until onSize drops it, so that its
 * size follows the client area. SplashScreen separately draws one picture at the top left corner
 * of a frame.
 */
#include "html_window.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>

wxCustomHtmlWindow::wxCustomHtmlWindow(wxWindow* parent, int id, const wxPoint& position, const wxSize& size,
                                       long style, const wxString& name)
    : wxHtmlWindow(parent, id, position, size, style, name) {
  // onPaint fills the background itself, so a separate erase would only add flicker.
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {}, id);
  Bind(wxEVT_PAINT, &wxCustomHtmlWindow::onPaint, this, id);
  Bind(wxEVT_SIZE, &wxCustomHtmlWindow::onSize, this, id);
  SetDoubleBuffered(true);
}

void wxCustomHtmlWindow::onPaint(wxPaintEvent&) {
  wxPaintDC paint(this);
  wxHtmlContainerCell* root = GetInternalRepresentation();
  if (!root) return;
  int vx = 0;
  int vy = 0;
  GetViewStart(&vx, &vy);
  const wxRect update = GetUpdateRegion().GetBox();
  const int top = update.IsEmpty() ? 0 : update.y;
  const int height = update.IsEmpty() ? 0 : update.height;
  const wxSize size = GetClientSize();
  if (size.x <= 0 || size.y <= 0) return;
  wxMemoryDC memory;
  if (!backBuffer_) backBuffer_ = std::make_unique<wxBitmap>(size.x, size.y);
  memory.SelectObject(*backBuffer_);
  memory.SetBackground(wxBrush(GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
  memory.Clear();
  DoPrepareDC(memory);
  memory.SetMapMode(wxMM_TEXT);
  memory.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  wxHtmlRenderingInfo info;
  wxDefaultHtmlRenderingStyle style;
  info.SetSelection(m_selection);
  info.SetStyle(&style);
  // The view start counts scroll units, taken as 16 pixels: with vy 3 and top 20 the band starts
  // at 68 in the content.
  const int band = vy * 16 + top;
  root->Draw(memory, 0, 0, band, band + height - 1, info);
  // DoPrepareDC shifted the origin by the scroll offset; the blit needs bitmap coordinates that
  // equal window coordinates.
  memory.SetDeviceOrigin(0, 0);
  paint.Blit(0, top, size.x, height, &memory, 0, top, wxCOPY);
}

void wxCustomHtmlWindow::onSize(wxSizeEvent& event) {
  backBuffer_.reset();
  // wxHtmlWindow's own handler lays the content out again and refreshes.
  event.Skip();
}

SplashScreen::SplashScreen(const wxBitmap& picture, const wxSize& size, long style)
    : wxFrame(nullptr, wxID_ANY, wxString(), wxDefaultPosition, size, style, "frame"), picture_(picture) {
  Centre(wxBOTH);
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    dc.DrawBitmap(picture_, 0, 0, false);
  });
}
