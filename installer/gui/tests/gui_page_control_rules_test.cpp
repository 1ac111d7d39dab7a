#include "page_control_rules.h"

namespace {

ControlDescription control(int x, int y, int w, int h, int hAlign = kAlignNone, int vAlign = kAlignNone) {
  ControlDescription description;
  description.x = x;
  description.y = y;
  description.w = w;
  description.h = h;
  description.hAlign = hAlign;
  description.vAlign = vAlign;
  return description;
}

TEST(PlaceControl, AlignmentsAndExtentsAtScaleOne) {
  const wxSize page(600, 400);
  struct {
    ControlDescription description;
    wxRect expected;
  } cases[] = {
      {control(20, 10, -10, 30), {20, 10, 571, 30}},
      {control(20, 10, 0, 0), {20, 10, 0, 0}},
      {control(100, 50, 80, -20, kAlignRight, kAlignBottom), {500, 350, 80, 31}},
      {control(20, 10, 50, 50, kAlignCenter, kAlignTop), {20, 10, 50, 50}},
  };
  for (const auto& c : cases) EXPECT_EQ(placeControl(c.description, page), c.expected);
}

TEST(ColourPicture, BlendsAlphaOrSoftensTheDialogGrey) {
  wxImage withAlpha(2, 1, false);
  withAlpha.SetRGB(0, 0, 200, 100, 0);
  withAlpha.SetRGB(1, 0, 200, 100, 0);
  withAlpha.SetAlpha();
  withAlpha.SetAlpha(0, 0, 255);
  withAlpha.SetAlpha(1, 0, 0);
  colourPicture(withAlpha, wxColour(0, 0, 100));
  EXPECT_FALSE(withAlpha.HasAlpha());
  EXPECT_EQ(withAlpha.GetRed(0, 0), 200);
  EXPECT_EQ(withAlpha.GetBlue(1, 0), 100);

  wxImage grey(2, 1, false);
  grey.SetRGB(0, 0, 240, 240, 240);
  grey.SetRGB(1, 0, 240, 240, 239);
  colourPicture(grey, wxColour(0, 0, 0));
  EXPECT_EQ(grey.GetGreen(0, 0), 241);
  EXPECT_EQ(grey.GetGreen(1, 0), 240);
}

TEST(SlideShow, RepeatsAreRedrawnAndOnePictureIsAlwaysZero) {
  std::vector<int> draws = {0, 2, 2, 2, 1, 0, 1};
  size_t next = 0;
  SlideShowPicker picker([&](int) { return draws[next++]; });
  EXPECT_EQ(picker.pick(3), 0);  // first draw: remembered
  EXPECT_EQ(picker.pick(3), 2);  // differs: the last index stays 0
  EXPECT_EQ(picker.pick(3), 2);
  EXPECT_EQ(picker.pick(3), 2);
  EXPECT_EQ(picker.pick(3), 1);
  EXPECT_EQ(picker.pick(3), 1);  // repeats 0, the remembered one: drawn again (1)
  SlideShowPicker single([](int) { return 0; });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(single.pick(1), 0);
  EXPECT_EQ(single.pick(0), -1);
}

TEST(TaskListDetails, IconSize) {
  EXPECT_EQ(taskIconSize("size=24"), wxSize(24, 24));
  EXPECT_EQ(taskIconSize("width=16;height=20"), wxSize(16, 20));
  EXPECT_EQ(taskIconSize("Size=24;x"), wxSize(0, 0));
  EXPECT_EQ(taskIconSize(""), wxSize(0, 0));
}

TEST(ControlText, OptionsAndPrintableBytes) {
  const ControlTextOptions options = controlTextOptions("left;;CENTER;Bold;italics");
  EXPECT_EQ(options.alignment, ControlTextOptions::kCentre);
  EXPECT_EQ(options.fontFlags, ControlTextOptions::kBold | ControlTextOptions::kItalic);
  EXPECT_EQ(controlTextOptions("right").alignment, ControlTextOptions::kRight);
  EXPECT_EQ(printableControlText("a\tb\r\nc\x7f" "d\xc3\xa9"), "ab\ncd\xc3\xa9");
}

}  // namespace
