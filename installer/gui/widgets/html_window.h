#pragma once
// The HTML window of the text panes, painting through a persistent back
// buffer so that scrolling and repainting do not flicker, and the
// borderless splash frame.

#include <memory>

#include <wx/frame.h>
#include <wx/html/htmlwin.h>

class wxCustomHtmlWindow : public wxHtmlWindow {
 public:
  wxCustomHtmlWindow(wxWindow* parent, int id, const wxPoint& position, const wxSize& size, long style,
                     const wxString& name);
  // Null until the first paint after construction or a resize.
  const wxBitmap* backBuffer() const { return backBuffer_.get(); }

 private:
  void onPaint(wxPaintEvent& event);
  void onSize(wxSizeEvent& event);

  std::unique_ptr<wxBitmap> backBuffer_;
};

// A frame without parent, caption or border showing one picture, centred on
// the screen.
class SplashScreen : public wxFrame {
 public:
  SplashScreen(const wxBitmap& picture, const wxSize& size, long style);

 private:
  wxBitmap picture_;
};
