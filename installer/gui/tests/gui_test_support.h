#pragma once
// Helpers of the wizard's tests on the test display: pumping events until a
// condition holds, a shown frame to put controls on, and rendering a
// control's Draw into an image.

#include <chrono>
#include <functional>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/image.h>

// Processes events until `done` holds or `timeout` passes; answers `done`.
inline bool runUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxMilliSleep(2);
  }
  return true;
}

// Lets the display settle: events for a short while.
inline void pumpFor(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  runUntil([&] { return std::chrono::steady_clock::now() > end; }, time + std::chrono::milliseconds(100));
}

// A shown top-level frame with a panel of a known background.
class ShownFrame {
 public:
  explicit ShownFrame(const wxColour& background = wxColour(255, 255, 255)) {
    frame = new wxFrame(nullptr, wxID_ANY, "test", wxPoint(0, 0), wxSize(400, 300));
    panel = new wxPanel(frame, wxID_ANY);
    panel->SetBackgroundColour(background);
    frame->Show();
    pumpFor(std::chrono::milliseconds(50));
  }
  // Deleted at once, with any events still queued to it, so that nothing
  // reaches the test's objects after the test.
  ~ShownFrame() { delete frame; }
  wxFrame* frame;
  wxPanel* panel;
};

// Runs `draw` on a memory DC of `size`, cleared in `background` first.
template <typename Draw>
wxImage renderToImage(const wxSize& size, const wxColour& background, Draw&& draw) {
  wxBitmap bitmap(size.x, size.y, 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(background));
    dc.Clear();
    draw(dc);
  }
  return bitmap.ConvertToImage();
}

inline bool pixelIs(const wxImage& image, int x, int y, const wxColour& colour) {
  return image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
         image.GetBlue(x, y) == colour.Blue();
}
