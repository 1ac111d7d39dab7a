#include "button_images.h"
#include "buttons.h"
#include "gui_test_support.h"

namespace {

const wxColour kBack(0, 0, 0);
const wxColour kGlyph(255, 255, 255);

// The glyph's pixels as a picture of '#' and '.', one string per row.
std::vector<std::string> rows(const wxImage& image) {
  std::vector<std::string> out;
  for (int y = 0; y < image.GetHeight(); ++y) {
    std::string row;
    for (int x = 0; x < image.GetWidth(); ++x) row += image.GetRed(x, y) == 255 ? '#' : '.';
    out.push_back(row);
  }
  return out;
}

int glyphPixels(const wxImage& image) {
  int n = 0;
  for (const std::string& row : rows(image)) n += static_cast<int>(std::count(row.begin(), row.end(), '#'));
  return n;
}

TEST(TitleBarGlyphs, CloseCrossAtScaleOne) {
  // 46 x 32: L = 18, h = 9, t = 3; the diagonals start at (14, 7) and
  // (31, 7), each with one extra pair of 17-pixel runs.
  const wxImage image = MakeExitBitmap({46, 32}, kBack, kGlyph, 1.0);
  const std::vector<std::string> r = rows(image);
  EXPECT_EQ(r[7].substr(13, 20), ".##..............##.");
  EXPECT_EQ(r[8].substr(13, 20), ".###............###.");
  EXPECT_EQ(r[24].substr(13, 20), ".##..............##.");
  // The strokes meet in the middle: x 21 to 24 on row 15.
  EXPECT_EQ(r[15].substr(20, 6), ".####.");
  EXPECT_EQ(r[6], std::string(46, '.'));
  EXPECT_EQ(r[25], std::string(46, '.'));
  // Two diagonals of 18 and four of 17; each main diagonal crosses two
  // strokes of the other direction on a pixel: rows 15 and 16.
  EXPECT_EQ(glyphPixels(image), 2 * 18 + 4 * 17 - 4);
}

TEST(TitleBarGlyphs, MinimiseBarFollowsTheScale) {
  struct {
    double scale;
    wxSize size;
    int length;
    int thickness;
  } cases[] = {{1.0, {46, 32}, 22, 2}, {1.5, {69, 48}, 33, 4}, {2.0, {92, 64}, 44, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    const wxImage image = MakeIconizeBitmap(c.size, kBack, kGlyph, c.scale);
    EXPECT_EQ(glyphPixels(image), c.length * c.thickness);
    const int left = c.size.x / 2 - c.length / 2;
    const int top = c.size.y / 2 - c.thickness / 2;
    EXPECT_EQ(image.GetRed(left, top), 255);
    EXPECT_EQ(image.GetRed(left + c.length - 1, top + c.thickness - 1), 255);
    EXPECT_EQ(image.GetRed(left - 1, top), 0);
    EXPECT_EQ(image.GetRed(left + c.length, top), 0);
  }
}

TEST(TitleBarGlyphs, ArrowsMirrorEachOther) {
  // 32 x 32 at scale 1: shaft 22 long and 2 thick, head strokes of 10 and
  // 3 thick.
  const wxImage forward = MakeArrowBitmap({32, 32}, kBack, kGlyph, 1.0, true);
  const wxImage back = MakeArrowBitmap({32, 32}, kBack, kGlyph, 1.0, false);
  const std::vector<std::string> f = rows(forward);
  const std::vector<std::string> b = rows(back);
  // Shaft rows 15 and 16: forward from x = 6 to 27, back from 5 to 26; the
  // heads' three strokes start at x = 26..28 and 4..6 on the same rows.
  EXPECT_EQ(f[15].substr(5, 25), "." + std::string(23, '#') + ".");
  EXPECT_EQ(f[16].substr(5, 25), "." + std::string(23, '#') + ".");
  EXPECT_EQ(b[15].substr(3, 25), "." + std::string(23, '#') + ".");
  EXPECT_EQ(b[16].substr(3, 25), "." + std::string(23, '#') + ".");
  // Head tips: forward at x = 28 (27 + 1), back at x = 4.
  EXPECT_EQ(forward.GetRed(28, 15), 255);
  EXPECT_EQ(forward.GetRed(28, 16), 255);
  EXPECT_EQ(back.GetRed(4, 15), 255);
  EXPECT_EQ(back.GetRed(4, 16), 255);
  // Head strokes run 10 pixels diagonally from the tip.
  EXPECT_EQ(forward.GetRed(28 - 9, 15 - 9), 255);
  EXPECT_EQ(forward.GetRed(28 - 10, 15 - 10), 0);
  EXPECT_EQ(back.GetRed(4 + 9, 16 + 9), 255);
  EXPECT_EQ(back.GetRed(4 + 10, 16 + 10), 0);
}

TEST(SpecialButtonImages, FillBorderFrameAndDisabledFade) {
  const SpecialButtonColours white{{200, 100, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}, {0, 0, 100}};
  const wxSize size(40, 20);
  const wxImage disabled = MakeSpecialButtonImage(size, 0, white, false, 1.0);
  EXPECT_TRUE(pixelIs(disabled, 20, 10, wxColour(40, 20, 80)));
  SpecialButtonColours own = white;
  own.disabled = wxColour(9, 8, 7);
  EXPECT_TRUE(pixelIs(MakeSpecialButtonImage(size, 0, own, false, 1.0), 20, 10, wxColour(9, 8, 7)));
  EXPECT_TRUE(pixelIs(MakeSpecialButtonImage(size, 1, white, false, 1.0), 20, 10, wxColour(200, 100, 0)));
  EXPECT_TRUE(pixelIs(MakeSpecialButtonImage(size, 3, white, false, 1.0), 20, 10, wxColour(0, 0, 255)));
  const wxImage hover = MakeSpecialButtonImage(size, 2, white, false, 1.0);
  EXPECT_TRUE(pixelIs(hover, 4, 10, wxColour(0, 0, 255)));   // border of 5
  EXPECT_TRUE(pixelIs(hover, 5, 10, wxColour(200, 100, 0)));
  EXPECT_TRUE(pixelIs(hover, 20, 15, wxColour(0, 0, 255)));
  const wxImage framed = MakeSpecialButtonImage(size, 1, white, true, 1.0);
  EXPECT_TRUE(pixelIs(framed, 0, 10, wxColour(0, 255, 0)));
  EXPECT_TRUE(pixelIs(framed, 39, 19, wxColour(0, 255, 0)));
  EXPECT_TRUE(pixelIs(framed, 1, 10, wxColour(200, 100, 0)));
}

TEST(SpecialButtonImages, PictureBlendsWithItsAlphaAndOpacity) {
  wxImage target(2, 1, false);
  target.SetRGB(wxRect(0, 0, 2, 1), 0, 0, 0);
  wxImage picture(3, 1, false);
  picture.SetRGB(wxRect(0, 0, 3, 1), 200, 100, 50);
  picture.SetAlpha();
  picture.SetAlpha(0, 0, 255);
  picture.SetAlpha(1, 0, 0);
  BlendPicture(target, picture, 0.5f);
  EXPECT_TRUE(pixelIs(target, 0, 0, wxColour(100, 50, 25)));
  EXPECT_TRUE(pixelIs(target, 1, 0, wxColour(0, 0, 0)));
}

const ColourPair kButtonNormal{0xFF0000FFu, 0xFF00FF00u};
const ColourPair kButtonActive{0xFFFF0000u, 0xFFFFFFFFu};

TEST(Buttons, CachedButtonsBlitTheirStateBitmap) {
  ShownFrame shown(wxColour(0, 0, 0));
  auto* exit = new wxExitButton(shown.panel, 100, "", {0, 0}, {46, 32}, &kButtonNormal, &kButtonActive, 0, 0, nullptr, nullptr);
  exit->RenderStateBitmaps();
  for (int state = 0; state < 4; ++state) ASSERT_NE(exit->stateBitmap(state), nullptr);
  const wxImage normal = renderToImage({46, 32}, wxColour(1, 2, 3), [&](wxDC& dc) { exit->Draw(dc); });
  EXPECT_TRUE(pixelIs(normal, 0, 0, wxColour(0, 0, 0)));      // parent background
  EXPECT_TRUE(pixelIs(normal, 14, 7, wxColour(0, 255, 0)));   // glyph in the normal text colour
  exit->Enable(false);
  const wxImage disabled = renderToImage({46, 32}, wxColour(1, 2, 3), [&](wxDC& dc) { exit->Draw(dc); });
  EXPECT_TRUE(pixelIs(disabled, 14, 7, wxColour(0, 51, 0)));  // faded to 20 %
}

TEST(Buttons, LanguageButtonCentresItsTextOnThreeQuarters) {
  ShownFrame shown;
  auto* button = new wxLanguageButton(shown.panel, 100, "English", {0, 0}, {100, 30}, &kButtonNormal, &kButtonActive, 0, 0,
                                      nullptr, nullptr);
  EXPECT_EQ(button->GetTextPosition({20, 10}), wxPoint(65, 10));
  auto* special = new wxSpecialDialogButton(shown.panel, 101, "OK", {0, 40}, {100, 30}, &kButtonNormal, &kButtonActive, 0, 0,
                                            nullptr, nullptr);
  EXPECT_EQ(special->GetTextPosition({20, 10}), wxPoint(40, 10));
  // Text colours: faded when disabled; the language button half-faded too.
  EXPECT_EQ(button->GetTextColour(1), BlendColours(wxColour(0, 255, 0), wxColour(255, 255, 255), 0.5f));
  EXPECT_EQ(button->GetTextColour(2), wxColour(0, 255, 0));
  EXPECT_EQ(special->GetTextColour(1), wxColour(0, 255, 0));
  EXPECT_EQ(special->GetTextColour(0), BlendColours(wxColour(0, 255, 0), wxColour(255, 255, 255), 0.2f));
}

TEST(Buttons, LanguagePictureGoesIntoEveryState) {
  ShownFrame shown(wxColour(0, 0, 0));
  auto* button = new wxLanguageButton(shown.panel, 100, "", {0, 0}, {40, 20}, &kButtonNormal, &kButtonActive, 0, 0, nullptr,
                                      nullptr);
  button->RenderStateBitmaps();
  wxImage picture(20, 20, false);
  picture.SetRGB(wxRect(0, 0, 20, 20), 200, 200, 200);
  button->SetLanguageImage(picture);
  // Opacities 0.2 and 0.5 over the parent's black, 1 over the hover and
  // pressed backgrounds.
  const int expected[4] = {40, 100, 200, 200};
  for (int state = 0; state < 4; ++state) {
    const wxImage image = button->stateBitmap(state)->ConvertToImage();
    EXPECT_EQ(image.GetRed(5, 5), expected[state]) << state;
    EXPECT_TRUE(pixelIs(image, 30, 5, TitleBarStateBackground(state, {0, 0, 0}, {255, 0, 0}, {0, 0, 255})));
  }
}

// Width of the outline at mid-height: pixels from the left edge in the
// active background colour.
int outlineWidth(const wxImage& image) {
  int n = 0;
  while (n < image.GetWidth() && pixelIs(image, n, image.GetHeight() / 2, wxColour(0, 0, 255))) ++n;
  return n;
}

TEST(Buttons, DialogButtonOutlineAndHover) {
  ShownFrame shown;
  auto* button = new wxDialogButton(shown.panel, 100, "Can&cel", {0, 0}, {80, 30}, &kButtonNormal, &kButtonActive, 0, 0, nullptr,
                                    nullptr);
  button->SetBackgroundColour(wxColour(255, 255, 255));
  const auto render = [&] {
    return renderToImage({80, 30}, wxColour(255, 255, 255), [&](wxDC& dc) { button->Draw(dc); });
  };
  EXPECT_EQ(outlineWidth(render()), 0);
  button->SetFocus();
  ASSERT_TRUE(runUntil([&] { return button->hasFocus(); }));
  const int focused = outlineWidth(render());
  wxMouseEvent down(wxEVT_LEFT_DOWN);
  down.SetId(100);
  button->GetEventHandler()->ProcessEvent(down);
  ASSERT_TRUE(button->pressed());
  const int pressed = outlineWidth(render());
  EXPECT_GT(focused, 0);
  EXPECT_GT(pressed, focused);
  wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
  button->GetEventHandler()->ProcessEvent(leave);
  wxMouseEvent enter(wxEVT_ENTER_WINDOW);
  button->GetEventHandler()->ProcessEvent(enter);
  // Hovered and not pressed: filled with the active background.
  EXPECT_TRUE(pixelIs(render(), 40, 2, wxColour(0, 0, 255)));
}

}  // namespace
