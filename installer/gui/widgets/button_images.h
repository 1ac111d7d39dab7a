#pragma once
// The state images of the cached buttons, computed on plain images: the
// title-bar glyphs (close cross, minimise bar, back and forward arrows), the
// special dialog button's fill with its hover border and frame, and the
// language picture blended over a state image. `scale` is the GUI scale.

#include <wx/colour.h>
#include <wx/image.h>

// A W x H image in `background` with the glyph in `glyph`.
wxImage MakeExitBitmap(const wxSize& size, const wxColour& background, const wxColour& glyph, double scale);
wxImage MakeIconizeBitmap(const wxSize& size, const wxColour& background, const wxColour& glyph, double scale);
// `forward` points the arrow to the right, otherwise to the left.
wxImage MakeArrowBitmap(const wxSize& size, const wxColour& background, const wxColour& glyph, double scale,
                        bool forward);

// Background of a title-bar or language button in `state` (0 disabled,
// 1 normal, 2 hover, 3 pressed).
wxColour TitleBarStateBackground(int state, const wxColour& parentBackground, const wxColour& normalBackground,
                                 const wxColour& activeBackground);

struct SpecialButtonColours {
  wxColour normalBackground;
  wxColour activeBackground;
  wxColour activeText;
  wxColour disabled;  // white: fade the normal background instead
  wxColour parentBackground;
};
// The special dialog button's image of `state`; `frame` adds a 1-pixel
// frame in the active text colour.
wxImage MakeSpecialButtonImage(const wxSize& size, int state, const SpecialButtonColours& colours, bool frame,
                               double scale);

// Blends `picture` over `target` from the top-left corner with the
// picture's alpha (1 without alpha) times `opacity`.
void BlendPicture(wxImage& target, const wxImage& picture, float opacity);
