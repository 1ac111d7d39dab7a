#include "gui_test_support.h"
#include "progress_bars.h"

namespace {

TEST(ProgressSkinHelpers, DiscBlurAndScale) {
  // Centre between the two middle cells: offsets -1, 0, 0, -1.
  const std::vector<float> disc = Disc(4, 1.0f);
  const std::vector<float> expected = {1, 0, 0, 1, 0, -1, -1, 0, 0, -1, -1, 0, 1, 0, 0, 1};
  EXPECT_EQ(disc, expected);

  std::vector<wxColour> grid = {wxColour(0, 0, 0), wxColour(100, 0, 0), wxColour(0, 0, 0)};
  Blur(grid, 3, 1, 0.6);
  // Neighbours outside the grid are the cell itself.
  EXPECT_EQ(grid[0].Red(), 10);
  EXPECT_EQ(grid[1].Red(), 80);
  EXPECT_EQ(grid[2].Red(), 10);

  EXPECT_EQ(ScaleColour(wxColour(100, 200, 50), 1.25f), wxColour(125, 250, 62));
  EXPECT_EQ(ScaleColour(wxColour(100, 201, 50), 0.5f), wxColour(50, 100, 25));
}

TEST(ProgressSkin, SliceRectanglesAndBlits) {
  const SkinRects rects = progressSkinRects({200, 20}, 4);
  const SkinRects expected = {wxRect(0, 0, 4, 20),  wxRect(4, 0, 192, 20), wxRect(196, 0, 4, 20),
                              wxRect(3, 20, 3, 20), wxRect(6, 20, 186, 20), wxRect(193, 20, 3, 20)};
  EXPECT_EQ(rects, expected);
  EXPECT_EQ(progressFilledWidth(rects, 50, 100), 93);
  EXPECT_EQ(progressFilledWidth(rects, -5, 100), -9);

  // Below 2 pixels: the empty bar whole.
  const std::vector<SkinBlit> empty = progressBlits(rects, {200, 20}, 4, 1);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].source, wxRect(0, 0, 200, 20));

  // Full: the filled right cap ends where the empty right cap starts.
  const std::vector<SkinBlit> full = progressBlits(rects, {200, 20}, 4, 186);
  ASSERT_EQ(full.size(), 6u);
  EXPECT_EQ(full[1].source.width, 0);
  EXPECT_EQ(full[2].target, wxPoint(196, 0));
  EXPECT_EQ(full[5].target.x + full[5].source.width, 196);
  EXPECT_EQ(full[4].target, wxPoint(6, 0));
  EXPECT_EQ(full[4].source.width, 187);

  // Half: the empty middle starts right after the filled right cap.
  const std::vector<SkinBlit> half = progressBlits(rects, {200, 20}, 4, 93);
  EXPECT_EQ(half[5].target.x + half[5].source.width, half[1].target.x);
  EXPECT_EQ(half[1].target.x + half[1].source.width, 196);
}

TEST(ProgressSkin, EmptyAndFilledHalves) {
  const wxColour frame(255, 255, 255);
  const wxColour track(40, 40, 40);
  const wxColour fill(200, 100, 0);
  const wxImage skin = buildProgressSkin({200, 20}, 4, frame, track, fill);
  ASSERT_EQ(skin.GetSize(), wxSize(200, 40));
  EXPECT_TRUE(pixelIs(skin, 100, 10, track));
  // The first gradient row is the fill colour, the last one nearly the dark
  // shade (each channel less a quarter of the brightest: 150, 50, 0).
  EXPECT_TRUE(pixelIs(skin, 100, 24, fill));
  EXPECT_NEAR(skin.GetRed(100, 34), 154, 1);
  EXPECT_NEAR(skin.GetGreen(100, 34), 54, 1);
  for (int y = 25; y < 35; ++y) EXPECT_LT(skin.GetRed(100, y), skin.GetRed(100, y - 1));
  // Top edge: the shaded ring (20) blurred with the frame above it (255),
  // the ring beside it and the track below: 0.6 x 20 + 0.1 x 335.
  EXPECT_EQ(skin.GetRed(100, 0), 45);
  // Bottom edge: the light rim (the frame brightened by a quarter, at most
  // 255) blurred with the track above it: 0.6 x 255 + 0.1 x 805.
  EXPECT_EQ(skin.GetRed(100, 19), 233);
}

class CountingBar : public wxCustomProgressBar {
 public:
  using wxCustomProgressBar::wxCustomProgressBar;
  void Draw(wxDC& dc) override {
    ++draws;
    wxCustomProgressBar::Draw(dc);
  }
  int draws = 0;
};

TEST(ProgressBars, RangeAndValueRules) {
  ShownFrame shown;
  auto* bar = new CountingBar(shown.panel, 300, 0, {10, 10}, {200, 20}, 0, 4);
  EXPECT_EQ(bar->GetRange(), 100);
  bar->SetRange(50);
  bar->SetRange(0);
  EXPECT_EQ(bar->GetRange(), 100);
  const int before = bar->draws;
  bar->SetValue(150);
  EXPECT_EQ(bar->GetValue(), 100);
  bar->SetValue(40);
  bar->SetValue(40);
  EXPECT_EQ(bar->draws, before + 2);
  bar->SetValue(-3);
  EXPECT_EQ(bar->GetValue(), -3);
}

TEST(ProgressBars, CustomBarRebuildsItsSkinForNewColours) {
  ShownFrame shown;
  auto* bar = new wxCustomProgressBar(shown.panel, 300, 100, {10, 10}, {200, 20}, 0, 4);
  bar->SetBackgroundColour(wxColour(40, 40, 40));
  bar->SetForegroundColour(wxColour(0, 200, 0));
  const auto render = [&] {
    return renderToImage({200, 20}, wxColour(1, 1, 1), [&](wxDC& dc) { bar->Draw(dc); });
  };
  bar->SetValue(0);
  EXPECT_TRUE(pixelIs(render(), 100, 4, wxColour(40, 40, 40)));
  bar->SetValue(100);
  EXPECT_TRUE(pixelIs(render(), 100, 4, wxColour(0, 200, 0)));
  const wxBitmap* first = bar->skin();
  bar->SetForegroundColour(wxColour(0, 0, 200));
  const wxImage recoloured = render();
  EXPECT_NE(bar->skin(), first);
  EXPECT_TRUE(pixelIs(recoloured, 100, 4, wxColour(0, 0, 200)));
}

TEST(ProgressBars, SpecialBarDrawsAtItsConstructionSize) {
  ShownFrame shown(wxColour(255, 255, 255));
  auto* bar = new wxSpecialProgressBar(shown.panel, 300, 100, {10, 10}, {100, 10}, 0, 0, 0xFF000000u, 0xFF0000FFu);
  bar->SetValue(25);
  bar->SetSize(200, 20);
  const wxImage image = renderToImage({200, 20}, wxColour(0, 255, 0), [&](wxDC& dc) { bar->Draw(dc); });
  EXPECT_TRUE(pixelIs(image, 24, 5, wxColour(255, 0, 0)));
  EXPECT_TRUE(pixelIs(image, 25, 5, wxColour(0, 0, 0)));
  EXPECT_TRUE(pixelIs(image, 99, 9, wxColour(0, 0, 0)));
  EXPECT_TRUE(pixelIs(image, 150, 5, wxColour(0, 255, 0)));
  EXPECT_TRUE(pixelIs(image, 50, 15, wxColour(0, 255, 0)));
}

TEST(ProgressBars, NativeGaugeSpeaksTheSameInterface) {
  ShownFrame shown;
  auto* gauge = new NativeWxProgressBar(shown.panel, 300, 0, {10, 10}, {100, 10}, wxGA_HORIZONTAL);
  ProgressBarInterface& bar = *gauge;
  EXPECT_EQ(bar.GetRange(), 100);
  bar.SetRange(0);
  EXPECT_EQ(bar.GetRange(), 100);
  bar.SetValue(30);
  EXPECT_EQ(bar.GetValue(), 30);
}

}  // namespace
