#include <wx/uiaction.h>

#include "custom_control.h"
#include "gui_test_support.h"

namespace {

TEST(ColourValues, BlendOverTheBackgroundAndTruncate) {
  const wxColour white(255, 255, 255);
  const wxColour black(0, 0, 0);
  struct {
    uint32_t value;
    wxColour background;
    wxColour expected;
  } cases[] = {
      {0x80000000u, white, {126, 126, 126}},  // 126.99999 truncated
      {0x80FFFFFFu, black, {128, 128, 128}},
      {0xFF0000FFu, white, {255, 0, 0}},      // red in the low byte
      {0x00123456u, {10, 20, 30}, {10, 20, 30}},
      {0xFF563412u, black, {0x12, 0x34, 0x56}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.value);
    const wxColour colour = ColourFromValue(c.value, c.background);
    EXPECT_EQ(colour.Red(), c.expected.Red());
    EXPECT_EQ(colour.Green(), c.expected.Green());
    EXPECT_EQ(colour.Blue(), c.expected.Blue());
    EXPECT_EQ(colour.Alpha(), wxALPHA_OPAQUE);
  }
  const wxColour fade = BlendColours(wxColour(200, 100, 0), wxColour(0, 0, 100), 0.2f);
  EXPECT_EQ(fade, wxColour(40, 20, 80));
}

TEST(AcceleratorLabels, SplitAtTheFirstAmpersand) {
  struct {
    const char* text;
    bool has;
    const char* label;
    const char* before;
    const char* accelerator;
    const char* after;
  } cases[] = {
      {"&Next", true, "Next", "", "N", "ext"},
      {"Next", false, "Next", "", "", ""},
      {"Can&cel", true, "Cancel", "Can", "c", "el"},
      {"A&&B", true, "A&B", "A", "&", "B"},
      {"Go&", true, "Go", "Go", "", ""},
      {"a&b&c", true, "ab&c", "a", "b", "&c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const AcceleratorLabel parts = splitAccelerator(c.text);
    EXPECT_EQ(parts.hasAccelerator, c.has);
    EXPECT_EQ(parts.label, c.label);
    EXPECT_EQ(parts.before, c.before);
    EXPECT_EQ(parts.accelerator, c.accelerator);
    EXPECT_EQ(parts.after, c.after);
  }
}

// A control that counts its paints and fills itself with its normal
// background.
class ProbeControl : public wxCustomControl {
 public:
  using wxCustomControl::wxCustomControl;
  void Draw(wxDC& dc) override {
    ++draws;
    dc.SetBrush(wxBrush(normalBackground()));
    dc.DrawRectangle(0, 0, drawSize().x, drawSize().y);
  }
  int draws = 0;
};

const ColourPair kNormal{0xFF0000FFu, 0xFF00FF00u};
const ColourPair kActive{0xFFFF0000u, 0xFF000000u};

struct ClickCounter {
  explicit ClickCounter(wxWindow* window, const wxEventTypeTag<wxCommandEvent>& type = wxEVT_BUTTON) {
    window->Bind(type, [this](wxCommandEvent& event) { ids.push_back(event.GetId()); });
  }
  std::vector<int> ids;
};

TEST(CustomControl, TakesItsColoursAndDisabledColourFromValues) {
  ShownFrame shown(wxColour(0, 0, 0));
  const uint32_t white = kColourNotSet;
  const uint32_t grey = 0x80FFFFFFu;
  auto* plain = new ProbeControl(shown.panel, 101, "&Next", {10, 10}, {80, 30}, &kNormal, &kActive, 0, 0, nullptr,
                                 &white);
  auto* tinted = new ProbeControl(shown.panel, 102, "x", {10, 50}, {80, 30}, nullptr, nullptr, 0, 0, nullptr, &grey);
  EXPECT_EQ(plain->normalBackground(), wxColour(255, 0, 0));
  EXPECT_EQ(plain->normalText(), wxColour(0, 255, 0));
  EXPECT_EQ(plain->activeBackground(), wxColour(0, 0, 255));
  EXPECT_EQ(plain->disabledColour(), wxColour(255, 255, 255));
  EXPECT_EQ(tinted->disabledColour(), wxColour(128, 128, 128));
  EXPECT_FALSE(tinted->normalBackground().IsOk());
  EXPECT_EQ(plain->labelParts().label, "Next");
  EXPECT_EQ(plain->visualState(), kStateNormal);
  plain->Enable(false);
  EXPECT_EQ(plain->visualState(), kStateDisabled);
}

TEST(CustomControl, ClickReachesTheParentWithTheControlsId) {
  ShownFrame shown;
  auto* control = new ProbeControl(shown.panel, 120, "Go", {100, 100}, {80, 40}, &kNormal, &kActive, 0, 0, nullptr,
                                   nullptr);
  ClickCounter clicks(shown.panel);
  pumpFor(std::chrono::milliseconds(50));
  wxUIActionSimulator sim;
  sim.MouseMove(control->ClientToScreen(wxPoint(40, 20)));
  ASSERT_TRUE(runUntil([&] { return control->hover(); }));
  sim.MouseClick();
  ASSERT_TRUE(runUntil([&] { return !clicks.ids.empty(); }));
  EXPECT_EQ(clicks.ids, std::vector<int>{120});
  EXPECT_FALSE(control->pressed());
}

TEST(CustomControl, EnteringWithTheButtonHeldPressesAndReleaseClicks) {
  // The press happened elsewhere: entering with the left button down shows
  // the pressed look, and the release over the control clicks it.
  ShownFrame shown;
  auto* control = new ProbeControl(shown.panel, 121, "Go", {10, 10}, {80, 40}, &kNormal, &kActive, 0, 0, nullptr,
                                   nullptr);
  ClickCounter clicks(shown.panel);
  wxMouseEvent enter(wxEVT_ENTER_WINDOW);
  enter.SetLeftDown(true);
  control->GetEventHandler()->ProcessEvent(enter);
  EXPECT_TRUE(control->pressed());
  wxMouseEvent up(wxEVT_LEFT_UP);
  up.SetId(121);
  control->GetEventHandler()->ProcessEvent(up);
  EXPECT_FALSE(control->pressed());
  // Queued, not delivered at once.
  EXPECT_TRUE(clicks.ids.empty());
  ASSERT_TRUE(runUntil([&] { return !clicks.ids.empty(); }));
  EXPECT_EQ(clicks.ids, std::vector<int>{121});
}

TEST(CustomControl, SpaceClicksAndAltIsShownToAll) {
  ShownFrame shown;
  auto* control = new ProbeControl(shown.panel, 130, "&Go", {10, 10}, {80, 40}, &kNormal, &kActive, 0, 0, nullptr,
                                   nullptr);
  ClickCounter clicks(shown.panel);
  wxKeyEvent space(wxEVT_KEY_DOWN);
  space.m_keyCode = WXK_SPACE;
  control->OnKeyDown(space);
  ASSERT_TRUE(runUntil([&] { return !clicks.ids.empty(); }));
  EXPECT_EQ(clicks.ids, std::vector<int>{130});
  EXPECT_FALSE(wxCustomControl::altShown());
  wxKeyEvent alt(wxEVT_KEY_DOWN);
  alt.m_keyCode = 'G';
  alt.SetAltDown(true);
  control->OnKeyDown(alt);
  EXPECT_TRUE(wxCustomControl::altShown());
  EXPECT_TRUE(alt.GetSkipped());
  // A new control starts with the accelerators hidden.
  new ProbeControl(shown.panel, 131, "x", {10, 60}, {80, 40}, &kNormal, &kActive, 0, 0, nullptr, nullptr);
  EXPECT_FALSE(wxCustomControl::altShown());
}

TEST(CustomControl, MouseStatesRepaintAtOnce) {
  ShownFrame shown;
  auto* control = new ProbeControl(shown.panel, 140, "x", {10, 10}, {80, 40}, &kNormal, &kActive, 0, 0, nullptr,
                                   nullptr);
  pumpFor(std::chrono::milliseconds(50));
  const int before = control->draws;
  wxMouseEvent enter(wxEVT_ENTER_WINDOW);
  enter.SetLeftDown(true);
  control->GetEventHandler()->ProcessEvent(enter);
  EXPECT_TRUE(control->hover());
  EXPECT_TRUE(control->pressed());
  EXPECT_EQ(control->visualState(), kStatePressed);
  EXPECT_GT(control->draws, before);
  wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
  control->GetEventHandler()->ProcessEvent(leave);
  EXPECT_FALSE(control->hover());
  EXPECT_FALSE(control->pressed());
}

TEST(CustomStaticText, KeepsTheFirstSavedColourWhenDisabledTwice) {
  ShownFrame shown;
  wxStaticText* text = CreateStaticText(true, shown.panel, 300, "t", {10, 10}, wxDefaultSize, 0, 0x00808080u);
  text->SetForegroundColour(wxColour(10, 20, 30));
  text->Enable(false);
  EXPECT_EQ(text->GetForegroundColour(), wxColour(128, 128, 128));
  text->Enable(false);
  text->Enable(true);
  EXPECT_EQ(text->GetForegroundColour(), wxColour(10, 20, 30));
  EXPECT_EQ(dynamic_cast<wxCustomStaticText*>(CreateStaticText(false, shown.panel, 301, "p", {}, {}, 0, 0)), nullptr);
}

TEST(CustomRect, PaintsTheSecondColourOfItsPair) {
  ShownFrame shown(wxColour(255, 255, 255));
  auto* rect = new wxCustomRect(shown.panel, 310, {0, 0}, {20, 10}, ColourPair{0xFF0000FFu, 0xFFFF0000u});
  const wxImage image = renderToImage({20, 10}, wxColour(0, 0, 0), [&](wxDC& dc) { rect->Draw(dc); });
  EXPECT_TRUE(pixelIs(image, 5, 5, wxColour(0, 0, 255)));
  EXPECT_TRUE(pixelIs(image, 19, 9, wxColour(0, 0, 255)));
}

}  // namespace
