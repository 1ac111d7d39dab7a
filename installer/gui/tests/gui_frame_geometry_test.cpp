// Page button geometry and the mnemonic accelerators, at GUI scale 1 with
// a fixed text measurer.

#include <gtest/gtest.h>

#include "button_geometry.h"

namespace {

// Every label is 50 x 12 pixels, whatever the font.
wxSize fixedExtent(const wxString&, const wxFont&) { return wxSize(50, 12); }

ButtonDescription button(int x, int y, int w, int h, uint8_t flags = 0, int hAlign = 0, int vAlign = 0) {
  ButtonDescription d;
  d.label = "Next";
  d.x = x;
  d.y = y;
  d.w = w;
  d.h = h;
  d.flags = flags;
  d.hAlign = hAlign;
  d.vAlign = vAlign;
  return d;
}

struct GeometryCase {
  const char* what;
  ButtonDescription description;
  wxPoint position;
  wxSize size;
};

TEST(FrameButtonGeometry, PlacesAndSizesFromDescriptionAndPage) {
  const wxSize page(600, 400);
  const GeometryCase cases[] = {
      {"explicit size", button(10, 20, 80, 30), {10, 20}, {80, 30}},
      {"right and bottom anchors count from the far edge",
       button(100, 50, 80, 30, 0, kAlignRight, kAlignBottom), {500, 350}, {80, 30}},
      {"negative height reaches that far from the bottom, wherever it stands", button(0, 300, 80, -20), {0, 300},
       {80, 380}},
      {"negative width ends that far from the right edge", button(100, 0, -50, 30), {100, 0}, {450, 30}},
      {"link button measured with a margin of 4", button(0, 0, 0, 0, ButtonDescription::kLinkStyle), {0, 0},
       {54, 16}},
      {"plain button measured with a margin of 10", button(0, 0, 0, 0), {0, 0}, {60, 22}},
  };
  for (const GeometryCase& c : cases) {
    const ButtonGeometry g = computeButtonGeometry(c.description, page, fixedExtent);
    EXPECT_EQ(g.position, c.position) << c.what;
    EXPECT_EQ(g.size, c.size) << c.what;
    EXPECT_EQ(g.label, "Next") << c.what;
  }
}

TEST(FrameButtonGeometry, SpecialLooksDefaultTheirFonts) {
  ButtonDescription plain = button(0, 0, 80, 30);
  ButtonDescription link = button(0, 0, 80, 30, ButtonDescription::kLinkStyle);
  ButtonDescription sized = button(0, 0, 80, 30);
  sized.fontSize = 12;
  sized.fontWeight = 1;

  const ButtonDescription dialogLook = withButtonFontDefaults(plain, 1, 0);
  EXPECT_EQ(dialogLook.fontSize, 16);
  EXPECT_EQ(dialogLook.fontWeight, 3);
  const ButtonDescription linkLook = withButtonFontDefaults(link, 0, 1);
  EXPECT_EQ(linkLook.fontSize, 15);
  EXPECT_EQ(linkLook.fontWeight, 3);
  // A link button is not a dialog button, and set values stay.
  EXPECT_EQ(withButtonFontDefaults(link, 1, 0).fontSize, -1);
  EXPECT_EQ(withButtonFontDefaults(sized, 1, 1).fontSize, 12);
  EXPECT_EQ(withButtonFontDefaults(sized, 1, 1).fontWeight, 1);
  EXPECT_EQ(withButtonFontDefaults(plain, 0, 0).fontSize, -1);
}

TEST(FrameButtonGeometry, MnemonicsBecomeAltAcceleratorsWithEnterAndAlt) {
  const std::vector<wxAcceleratorEntry> entries =
      mnemonicAccelerators({{"&Next", 101}, {"Cancel", 102}, {"&back", 103}});
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].GetFlags(), wxACCEL_ALT);
  EXPECT_EQ(entries[0].GetKeyCode(), 'N');
  EXPECT_EQ(entries[0].GetCommand(), 101);
  EXPECT_EQ(entries[1].GetKeyCode(), 'B');
  EXPECT_EQ(entries[1].GetCommand(), 103);
  EXPECT_EQ(entries[2].GetFlags(), wxACCEL_NORMAL);
  EXPECT_EQ(entries[2].GetKeyCode(), WXK_RETURN);
  EXPECT_EQ(entries[2].GetCommand(), 400);
  EXPECT_EQ(entries[3].GetFlags(), wxACCEL_ALT);
  EXPECT_EQ(entries[3].GetKeyCode(), WXK_ALT);
  EXPECT_EQ(entries[3].GetCommand(), 401);

  EXPECT_TRUE(mnemonicAccelerators({{"Next", 101}, {"Cancel", 102}}).empty());
}

}  // namespace
