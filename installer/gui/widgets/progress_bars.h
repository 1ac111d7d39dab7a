#pragma once
// The installation page's progress bars behind one interface: the skinned
// custom bar, the flat two-colour special bar and the native gauge. Values
// are integers; a range of 0 means 100.

#include <memory>

#include <wx/gauge.h>
#include <wx/panel.h>

#include "colours.h"
#include "progress_skin.h"

class ProgressBarInterface {
 public:
  virtual ~ProgressBarInterface() = default;
  virtual int GetRange() const = 0;
  virtual void SetRange(int range) = 0;
  virtual int GetValue() const = 0;
  virtual void SetValue(int value) = 0;
};

// A bar with rounded, shaded ends, painted from slices of a skin that is
// rebuilt when its colours or size change.
class wxCustomProgressBar : public wxPanel, public ProgressBarInterface {
 public:
  wxCustomProgressBar(wxWindow* parent, int id, int range, const wxPoint& position, const wxSize& size, long style,
                      int radius);

  int GetRange() const override { return range_; }
  // Both setters redraw at once through a client DC.
  void SetRange(int range) override;
  int GetValue() const override { return value_; }
  // Values above the range are cut to it; the same value draws nothing.
  void SetValue(int value) override;
  virtual void Draw(wxDC& dc);

  const wxBitmap* skin() const { return skin_.get(); }
  const SkinRects& skinRects() const { return rects_; }

 protected:
  void redraw();

  SkinRects rects_{};
  std::unique_ptr<wxBitmap> skin_;
  wxSize skinSize_;
  wxColour frameColour_;
  wxColour trackColour_;
  wxColour fillColour_;
  int radius_;
  int range_;
  int value_ = 0;
};

// A flat bar: the filled part in one colour, the rest in another, always at
// the size it was made with.
class wxSpecialProgressBar : public wxCustomProgressBar {
 public:
  wxSpecialProgressBar(wxWindow* parent, int id, int range, const wxPoint& position, const wxSize& size, long style,
                       int radius, uint32_t trackColour, uint32_t fillColour);
  void Draw(wxDC& dc) override;
};

// The native gauge behind the same interface.
class NativeWxProgressBar : public wxGauge, public ProgressBarInterface {
 public:
  NativeWxProgressBar(wxWindow* parent, int id, int range, const wxPoint& position, const wxSize& size, long style);
  int GetRange() const override { return wxGauge::GetRange(); }
  void SetRange(int range) override { wxGauge::SetRange(range == 0 ? 100 : range); }
  int GetValue() const override { return wxGauge::GetValue(); }
  void SetValue(int value) override { wxGauge::SetValue(value); }
};
