#pragma once
// The rules of a page's static controls that need no window: where a
// control goes, how its picture is coloured, which picture of a slide show
// is drawn, the task list's icon size and a text control's options.

#include <cstdint>
#include <functional>
#include <string>

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include "description/dialog_description.h"

// Position and size on a page of `page` pixels: right and bottom alignment
// count from the far edge, a negative extent ends that many units (less one
// pixel) before the far edge, 0 leaves the window's default extent.
wxRect placeControl(const ControlDescription& control, const wxSize& page);

// A picture with alpha is blended over `background` and made opaque; one
// without alpha has its dialog grey (240, 240, 240) turned into
// (241, 241, 241).
void colourPicture(wxImage& picture, const wxColour& background);

// Draws the slide show's picture index out of `count`: a repeat of the last
// drawn index is drawn again (with two pictures or more); the last index is
// remembered only when it was unset or a repeat was redrawn. -1 for a
// count below 1. `random` answers an index in [0, count - 1].
class SlideShowPicker {
 public:
  explicit SlideShowPicker(std::function<int(int count)> random);
  int pick(int count);
  // The process's picker, seeded once from the clock.
  static SlideShowPicker& shared();

 private:
  std::function<int(int)> random_;
  int last_ = -1;
};

// The icon size of a task list from its `Details` ("size=24",
// "width=16;height=20"); 0 for what is not given.
wxSize taskIconSize(const std::string& details);

struct ControlTextOptions {
  static constexpr int kCentre = 1;
  static constexpr int kRight = 2;
  static constexpr int kBold = 1;
  static constexpr int kItalic = 2;

  int alignment = 0;
  int fontFlags = 0;
};
// "center", "right", "bold" and "italics" of a Text control's `Details`
// (without regard to case; "left" and empty items ignored).
ControlTextOptions controlTextOptions(const std::string& details);
// The shown text: bytes below 32 other than line feed, and 127, dropped.
std::string printableControlText(const std::string& expanded);
