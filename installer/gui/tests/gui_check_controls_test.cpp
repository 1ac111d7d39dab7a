/*
 * Tests the drawn check box and radio buttons on three levels: the pixels of the generated
 * pictures, the choice of the bitmap slot, and the behaviour of live controls on a shown frame.
 * The control tests call the handlers directly or hand them made-up events, then run the event
 * loop until the parent panel has received the expected notifications. Drawing is checked by
 * rendering into an image and probing single pixels.
 */
#include "check_controls.h"
#include "gui_test_support.h"

namespace {

TEST(RadioImages, DiscCoversPixelsStrictlyInsideTheRadius) {
  wxImage image(7, 7, true);
  FillDisc(image, {3, 3}, 2, wxColour(255, 0, 0));
  std::string shape;
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) shape += image.GetRed(x, y) ? '#' : '.';
    shape += '\n';
  }
  // (1, 1) off the centre is inside (2 < 4), (2, 0) is not (4 = 4).
  EXPECT_EQ(shape,
            ".......\n"
            ".......\n"
            "..###..\n"
            "..###..\n"
            "..###..\n"
            ".......\n"
            ".......\n");
}

// In order of use: background, ring, selected circle, halo, dot and the colour that disabled parts
// fade towards. They all differ, so one pixel tells which layer was painted last.
const RadioImageColours kRadio{{255, 255, 255}, {0, 0, 0}, {0, 0, 200}, {200, 200, 0}, {0, 150, 0}, {100, 100, 100}};

// The centre is (20, 20) and the radii are 17 for the halo, 11 for the ring and 6 for the dot. The
// probe at (20, 12) is 8 away, outside the dot but within the circle. The disabled dot keeps 20 %
// of its colour: (0, 150, 0) over (100, 100, 100) gives (80, 110, 80).
TEST(RadioImages, SelectedHoverAndDisabledLooks) {
  const wxSize size(40, 40);
  struct {
    bool selected, hover, enabled;
    wxPoint at;
    wxColour expected;
  } cases[] = {
      {true, false, true, {20, 20}, {0, 150, 0}},     // the dot
      {true, false, true, {20, 12}, {0, 0, 200}},     // the circle around it
      {false, false, true, {20, 20}, {255, 255, 255}},  // inside the ring
      {false, true, true, {20, 5}, {200, 200, 0}},    // the halo, radius 15 of 17
      {false, true, false, {20, 5}, {255, 255, 255}},  // no halo when disabled
      {true, false, false, {20, 20}, BlendColours({0, 150, 0}, {100, 100, 100}, 0.2f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selected << c.hover << c.enabled);
    const wxImage image = MakeRadioImage(size, c.selected, c.hover, c.enabled, kRadio, 17, 11, 6);
    ASSERT_EQ(image.GetSize(), size);
    EXPECT_TRUE(pixelIs(image, c.at.x, c.at.y, c.expected))
        << int(image.GetRed(c.at.x, c.at.y)) << "," << int(image.GetGreen(c.at.x, c.at.y)) << ","
        << int(image.GetBlue(c.at.x, c.at.y));
  }
  // The ring: anti-aliased towards the text colour at radius 11.
  const wxImage ring = MakeRadioImage(size, false, false, true, kRadio, 17, 11, 6);
  // This pixel lies 11 above the centre, right on the ring. Smoothing mixes black with the white
  // background, so the test asks for clearly darker than 255 and not for an exact value.
  EXPECT_LT(ring.GetRed(20, 9), 160);
}

// The first argument adds 3; within each half the order is normal, hover, disabled. Disabled wins
// over hover, as the third line shows.
TEST(RadioImages, BitmapSlots) {
  EXPECT_EQ(checkBitmapIndex(false, false, true), 0);
  EXPECT_EQ(checkBitmapIndex(false, true, true), 1);
  EXPECT_EQ(checkBitmapIndex(false, true, false), 2);
  EXPECT_EQ(checkBitmapIndex(true, false, true), 3);
  EXPECT_EQ(checkBitmapIndex(true, true, true), 4);
  EXPECT_EQ(checkBitmapIndex(true, false, false), 5);
}

// Background first, then text, with red in the lowest byte: 0xFFC80000 is wxColour(0, 0, 200).
const ColourPair kCheckNormal{0xFFFFFFFFu, 0xFF000000u};
const ColourPair kCheckActive{0xFFC80000u, 0xFF0000FFu};

// Counts the repaints, which the control does not report itself.
class CountingCheckBox : public wxSpecialCheckBox {
 public:
  using wxSpecialCheckBox::wxSpecialCheckBox;
  void Draw(wxDC& dc) override {
    ++draws;
    wxSpecialCheckBox::Draw(dc);
  }
  int draws = 0;
};

TEST(SpecialCheckBox, ClickTogglesAndTellsTheParent) {
  ShownFrame shown;
  auto* box = new CountingCheckBox(shown.panel, 200, "Accept", {10, 10}, {200, 32}, &kCheckNormal, &kCheckActive,
                                   wxTAB_TRAVERSAL, 0, nullptr, 0xFFDDDDDDu, 0xFFFFFFFFu);
  std::vector<int> events;
  shown.panel->Bind(wxEVT_CHECKBOX, [&](wxCommandEvent& e) { events.push_back(e.GetId()); });
  box->OnClick(200);
  EXPECT_TRUE(box->GetValue());
  box->OnClick(200);
  EXPECT_FALSE(box->GetValue());
  ASSERT_TRUE(runUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events, (std::vector<int>{200, 200}));
  // Space does not toggle it.
  wxKeyEvent space(wxEVT_KEY_DOWN);
  space.m_keyCode = WXK_SPACE;
  box->OnKeyDown(space);
  EXPECT_FALSE(box->GetValue());
  // That an event does not come cannot be waited for, so the loop runs briefly to give a stray one
  // time to arrive.
  pumpFor(std::chrono::milliseconds(20));
  EXPECT_EQ(events.size(), 2u);
  // Setting the value it has does not repaint.
  const int draws = box->draws;
  box->SetValue(false);
  EXPECT_EQ(box->draws, draws);
  box->SetValue(true);
  // No event loop runs between the two lines, so SetValue() has to draw before it returns.
  EXPECT_GT(box->draws, draws);
  EXPECT_EQ(box->textX(), 36);
}

TEST(SpecialCheckBox, DisabledShowsNoHaloAndFadedText) {
  ShownFrame shown(wxColour(100, 100, 100));
  auto* box = new wxSpecialCheckBox(shown.panel, 200, "Accept", {10, 10}, {200, 32}, &kCheckNormal, &kCheckActive,
                                    wxTAB_TRAVERSAL, 0, nullptr, 0xFF00DDDDu, 0xFFFFFFFFu);
  wxMouseEvent enter(wxEVT_ENTER_WINDOW);
  box->GetEventHandler()->ProcessEvent(enter);
  ASSERT_TRUE(box->hover());
  const auto render = [&] {
    // The canvas starts black while the panel is grey, so a grey pixel proves that Draw() painted
    // the background itself.
    return renderToImage({200, 32}, wxColour(0, 0, 0), [&](wxDC& dc) { box->Draw(dc); });
  };
  // The halo square spans x 0..31 at double size; its corner area is left of
  // the box, which starts at x 6.
  const wxImage hovered = render();
  EXPECT_TRUE(pixelIs(hovered, 2, 16, wxColour(0xDD, 0xDD, 0)));
  // No leave event is sent, so the box still counts as hovered and the halo can vanish only
  // because of the disabling.
  box->Enable(false);
  const wxImage disabled = render();
  EXPECT_TRUE(pixelIs(disabled, 2, 16, wxColour(100, 100, 100)));
  // The box's white fill fades to 20 % over the grey background.
  EXPECT_TRUE(pixelIs(disabled, 16, 16, BlendColours({255, 255, 255}, {100, 100, 100}, 0.2f)));
}

TEST(SpecialRadioButton, OnlyAnUnselectedButtonReportsAClick) {
  ShownFrame shown;
  auto* radio = new wxSpecialRadioButton(shown.panel, 201, "One", {10, 10}, {200, 30}, &kCheckNormal, &kCheckActive,
                                         wxRB_GROUP, 0, nullptr, 0xFFDDDDDDu, 0xFF00FF00u, 17, 11, 6);
  std::vector<int> events;
  shown.panel->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent& e) { events.push_back(e.GetId()); });
  radio->OnClick(201);
  ASSERT_TRUE(runUntil([&] { return events.size() == 1; }));
  // A click only reports; the button stays unselected until SetValue() is called, here by the
  // test.
  EXPECT_FALSE(radio->GetValue());
  radio->SetValue(true);
  radio->OnClick(201);
  pumpFor(std::chrono::milliseconds(20));
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(radio->textX(), 32);
  radio->SetSizeAndRender({120, 40});
  EXPECT_EQ(radio->bitmap(0)->GetSize(), wxSize(120, 40));
  // Both expected text positions are the height plus 2: 30 gives 32 and 40 gives 42, so the text
  // moves along when the button is resized.
  EXPECT_EQ(radio->textX(), 42);
}

TEST(CustomRadioButton, LabelClickSelectsOnlyWhenEnabled) {
  ShownFrame shown;
  auto* radio = new wxCustomRadioButton(shown.panel, shown.panel, 202, "Choice", {10, 10}, wxSize(-1, -1),
                                        wxRB_GROUP, wxColour(200, 0, 0), 0x00808080u);
  new wxRadioButton(shown.panel, 203, "other", {10, 60});
  // Buttons of one group exclude each other, so selecting this one makes sure that 202 starts
  // unselected, whatever the toolkit selects first.
  dynamic_cast<wxRadioButton*>(shown.panel->FindWindow(203))->SetValue(true);
  std::vector<int> events;
  shown.panel->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent& e) { events.push_back(e.GetId()); });
  EXPECT_EQ(radio->label()->GetForegroundColour(), wxColour(200, 0, 0));
  // The label is a window of its own on the panel, not a child of the button, so its place has to
  // follow from the button's position.
  EXPECT_EQ(radio->label()->GetPosition(), radio->GetPosition() + radio->labelPosition());
  radio->Enable(false);
  EXPECT_EQ(radio->label()->GetForegroundColour(), wxColour(128, 128, 128));
  wxMouseEvent up(wxEVT_LEFT_UP);
  up.SetId(202);
  // The event goes straight to the label's handler, past the toolkit's own blocking of input to
  // disabled windows, so the control itself has to ignore it.
  radio->label()->GetEventHandler()->ProcessEvent(up);
  pumpFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(radio->GetValue());
  radio->Enable(true);
  radio->label()->GetEventHandler()->ProcessEvent(up);
  EXPECT_TRUE(radio->GetValue());
  ASSERT_TRUE(runUntil([&] { return events.size() == 1; }));
  EXPECT_EQ(events[0], 202);
  // The tip has to be set on both windows, or it would not appear over the text.
  radio->SetToolTips("tip");
  EXPECT_EQ(radio->label()->GetToolTipText(), "tip");
  EXPECT_EQ(radio->GetToolTipText(), "tip");
}

}  // namespace
