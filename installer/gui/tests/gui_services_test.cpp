// The wizard's splash picture: limited by its box at the GUI scale,
// replacing the previous one, nothing for a missing box or picture, and
// closed with the splash call.

#include <wx/mstream.h>

#include "gui_test_support.h"
#include "html_window.h"
#include "wx_gui.h"

namespace {

std::vector<uint8_t> pngBytes(const wxSize& size) {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxImage image(size);
  image.SetRGB(wxRect(size), 10, 120, 200);
  wxMemoryOutputStream out;
  image.SaveFile(out, wxBITMAP_TYPE_PNG);
  std::vector<uint8_t> bytes(out.GetSize());
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

// The shown splash frames.
std::vector<SplashScreen*> splashes() {
  std::vector<SplashScreen*> out;
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* splash = dynamic_cast<SplashScreen*>(window); splash != nullptr && !splash->IsBeingDeleted())
      out.push_back(splash);
  return out;
}

TEST(WizardSplash, FittedIntoItsBoxAndReplacedOrKept) {
  WxGUI gui(false);
  const std::vector<uint8_t> wide = pngBytes(wxSize(200, 100));
  gui.showSplashScreen(wide.data(), int64_t(wide.size()), 100, 100);
  pumpFor(std::chrono::milliseconds(50));
  ASSERT_EQ(splashes().size(), 1u);
  SplashScreen* first = splashes()[0];
  // With both limits each side is limited on its own.
  EXPECT_EQ(first->GetSize(), wxSize(100, 100));

  // No box or no picture: the current splash stays.
  gui.showSplashScreen(wide.data(), int64_t(wide.size()), 0, 100);
  gui.showSplashScreen(nullptr, 0, 100, 100);
  const uint8_t garbage[] = {1, 2, 3, 4};
  gui.showSplashScreen(garbage, sizeof garbage, 100, 100);
  pumpFor(std::chrono::milliseconds(50));
  ASSERT_EQ(splashes().size(), 1u);
  EXPECT_EQ(splashes()[0], first);

  const std::vector<uint8_t> small = pngBytes(wxSize(30, 40));
  gui.showSplashScreen(small.data(), int64_t(small.size()), 100, 100);
  pumpFor(std::chrono::milliseconds(50));
  ASSERT_EQ(splashes().size(), 1u);
  EXPECT_NE(splashes()[0], first);
  EXPECT_EQ(splashes()[0]->GetSize(), wxSize(30, 40));

  gui.closeSplashScreen();
  pumpFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(splashes().empty());
}

}  // namespace
