#include "kldx/device/tirsel_gui.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <memory>
#include <string>

#include "device_test_support.h"
#include "gpu/presentation.h"
#include "presentation_fakes.h"

namespace {

constexpr int kSpecial = 0x01000000;  // the toolkit's special-key bit

class Overlay : public device_test::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_EQ(make(160, 120).errorMessage.length(), 0);
    gui = std::make_unique<TirselGUI>(*renderer);
  }
  void releaseAll() override { gui.reset(); }

  // Starts an overlay frame with a window at (10, 10) of 100 x 60 pixels.
  static void buildWindow() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(100, 60));
    ImGui::Begin("Overlay");
    ImGui::Text("Pellorn");
    ImGui::End();
  }
  // Draws the overlay into back buffer 0 outside a presented frame.
  void renderIntoBackBuffer() {
    gui->render(renderer->devices[0].get(), renderer->backBuffers[0].resource.get(), renderer->backBuffers[0].rtv,
                0.016f);
  }

  std::unique_ptr<TirselGUI> gui;
};

TEST_F(Overlay, AWindowLandsOnTheCoresImage) {
  gui->setDisplaySize(160, 120);
  device_test::ClearingCore red(*renderer, {1, 0, 0, 1});
  buildWindow();
  renderer->renderFrame(gui.get(), &red, 0);
  const gpu::PresentedImage image = presented();
  device_test::savePresentedFrame(image, "overlay_window.png");
  // Outside the window the core's red shows; inside, the window's dark
  // background at 0.9 alpha leaves a tenth of it.
  EXPECT_EQ(pixel(image, 150, 110), (std::array<BYTE, 4>{255, 0, 0, 255}));
  const auto inside = pixel(image, 60, 60);
  EXPECT_LT(inside[0], 60);
  EXPECT_GT(inside[0], 15);
  EXPECT_EQ(pixel(image, 5, 5), (std::array<BYTE, 4>{255, 0, 0, 255}));
  // The title text is drawn through the font atlas: some title-bar pixels
  // are brighter than the bar itself.
  int bright = 0;
  for (UINT x = 12; x < 108; ++x) {
    for (UINT y = 11; y < 28; ++y) bright += pixel(image, x, y)[1] > 150;
  }
  EXPECT_GT(bright, 5);
}

TEST_F(Overlay, BuffersGrowWithHeadroomAndNeverShrink) {
  ImDrawList list(ImGui::GetDrawListSharedData());
  list.VtxBuffer.resize(5001);
  list.IdxBuffer.resize(3);
  ImDrawList* lists[] = {&list};
  ImDrawData data;
  data.Valid = true;
  data.CmdLists = lists;
  data.CmdListsCount = 1;
  data.TotalVtxCount = 5001;
  data.TotalIdxCount = 3;
  ID3D12Device* device = renderer->devices[0].get();
  gui->createVao(device, data);
  const TirselGUI::FrameBuffers& frame = gui->frameBuffers[0];
  EXPECT_EQ(frame.vertexCapacity, 10001);
  ASSERT_TRUE(frame.vertexBuffer);
  EXPECT_EQ(frame.vertexBuffer->GetDesc().Width, 200020u);
  EXPECT_EQ(frame.indexCapacity, 10003);
  EXPECT_EQ(frame.indexBuffer->GetDesc().Width, 20006u);
  ID3D12Resource* const kept = frame.vertexBuffer.get();
  data.TotalVtxCount = 10;
  gui->createVao(device, data);
  EXPECT_EQ(frame.vertexBuffer.get(), kept);
  EXPECT_EQ(frame.vertexCapacity, 10001);
  EXPECT_FALSE(gui->frameBuffers[1].vertexBuffer) << "the other entry is the next frame's";
}

TEST_F(Overlay, APressAndReleaseBetweenFramesIsOneFrameOfPressing) {
  gui->setDisplaySize(160, 120);
  buildWindow();
  renderer->renderFrame(gui.get(), nullptr, 0);
  gui->handleMouseEvent({OverlayMouseEvent::LeftPress});
  gui->handleMouseEvent({OverlayMouseEvent::LeftRelease});
  int pressedFrames = 0;
  for (int frame = 0; frame < 4; ++frame) {
    ImGui::NewFrame();
    pressedFrames += ImGui::IsMouseDown(ImGuiMouseButton_Left);
    renderer->renderFrame(gui.get(), nullptr, 0);
  }
  EXPECT_EQ(pressedFrames, 1);
  EXPECT_EQ(gui->mouseDown[0], 0);
  EXPECT_EQ(gui->mouseReleasePending[0], 0);
}

TEST_F(Overlay, MouseEventsMoveWheelAndButtons) {
  ImGuiIO& io = ImGui::GetIO();
  gui->handleMouseEvent({OverlayMouseEvent::Move, 12.5f, 7});
  EXPECT_EQ(io.MousePos.x, 12.5f);
  EXPECT_EQ(io.MousePos.y, 7.0f);
  gui->handleMouseEvent({OverlayMouseEvent::Wheel, 0, 0, 2});
  gui->handleMouseEvent({OverlayMouseEvent::Wheel, 0, 0, -1});
  EXPECT_EQ(io.MouseWheel, 1.0f);
  gui->handleMouseEvent({OverlayMouseEvent::RightPress});
  gui->handleMouseEvent({OverlayMouseEvent::MiddlePress});
  EXPECT_EQ(gui->mouseDown, (std::array<uint8_t, 3>{0, 1, 1}));
  gui->handleMouseEvent({OverlayMouseEvent::MiddleRelease});
  EXPECT_EQ(gui->mouseReleasePending, (std::array<uint8_t, 3>{0, 0, 1}));
  gui->visible = false;
  EXPECT_FALSE(gui->handleMouseEvent({OverlayMouseEvent::LeftPress}));
  EXPECT_EQ(gui->mouseDown[0], 0);
}

TEST_F(Overlay, AZeroDisplaySizeRecordsNothing) {
  struct Case {
    float width, height;
    bool suspended;
  };
  for (const Case c : {Case{0, 0, false}, Case{160, 0, false}, Case{0, 120, false}, Case{160, 120, true}}) {
    gui->setDisplaySize(c.width, c.height);
    gui->renderSuspended = c.suspended;
    const uint64_t fence = gui->commandWrapper->lastFenceValue();
    gpu::testing::recordJournal(renderer->devices[0].get(), true);
    gpu::testing::clearJournal(renderer->devices[0].get());
    renderIntoBackBuffer();
    gui->commandWrapper->execute();
    gui->commandWrapper->waitIdle();
    EXPECT_EQ(gui->commandWrapper->lastFenceValue(), fence + 1) << "only the flush above was submitted";
    EXPECT_TRUE(gpu::testing::journal(renderer->devices[0].get()).empty());
    EXPECT_EQ(gui->currentFrame, 0);
    EXPECT_EQ(ImGui::GetDrawData(), nullptr) << "no overlay frame was finished";
  }
  gpu::testing::recordJournal(renderer->devices[0].get(), false);
}

TEST_F(Overlay, FramesAlternateTheirBuffers) {
  gui->setDisplaySize(160, 120);
  buildWindow();
  renderIntoBackBuffer();
  EXPECT_EQ(gui->currentFrame, 1);
  EXPECT_TRUE(gui->frameBuffers[0].vertexBuffer);
  EXPECT_FALSE(gui->frameBuffers[1].vertexBuffer);
  buildWindow();
  renderIntoBackBuffer();
  EXPECT_EQ(gui->currentFrame, 0);
  EXPECT_TRUE(gui->frameBuffers[1].vertexBuffer);
  EXPECT_GT(ImGui::GetIO().DeltaTime, 0.0f);
}

TEST_F(Overlay, KeysFoldIntoTheKeyTable) {
  ImGuiIO& io = ImGui::GetIO();
  struct Mapped {
    ImGuiKey key;
    int code;
  };
  for (const Mapped m :
       {Mapped{ImGuiKey_Tab, 0x101},      Mapped{ImGuiKey_LeftArrow, 0x112}, Mapped{ImGuiKey_RightArrow, 0x114},
        Mapped{ImGuiKey_UpArrow, 0x113},  Mapped{ImGuiKey_DownArrow, 0x115}, Mapped{ImGuiKey_PageUp, 0x116},
        Mapped{ImGuiKey_PageDown, 0x117}, Mapped{ImGuiKey_Home, 0x110},      Mapped{ImGuiKey_End, 0x111},
        Mapped{ImGuiKey_Insert, 0x106},   Mapped{ImGuiKey_Delete, 0x107},    Mapped{ImGuiKey_Backspace, 0x103},
        Mapped{ImGuiKey_Space, 0x20},     Mapped{ImGuiKey_Enter, 0x104},     Mapped{ImGuiKey_Escape, 0x100},
        Mapped{ImGuiKey_A, 0x41},         Mapped{ImGuiKey_C, 0x43},          Mapped{ImGuiKey_V, 0x56},
        Mapped{ImGuiKey_X, 0x58},         Mapped{ImGuiKey_Y, 0x59},          Mapped{ImGuiKey_Z, 0x5A}}) {
    EXPECT_EQ(io.KeyMap[m.key], m.code) << m.key;
  }

  struct Case {
    int key;
    int folded;
  };
  for (const Case c : {Case{kSpecial | 0x12, 0x112}, Case{0x1000005, 0x104}, Case{kSpecial | 0x04, 0x104},
                       Case{kSpecial | 0x00, 0x100}, Case{0x41, 0x41}}) {
    io.InputQueueCharacters.resize(0);
    gui->handleKeyEvent({c.key, OverlayKeyEvent::kKeyPress, OverlayKeyEvent::kControlModifier, u""});
    EXPECT_TRUE(io.KeysDown[c.folded]) << std::hex << c.key;
    ASSERT_EQ(io.InputQueueCharacters.Size, 1);
    EXPECT_EQ(io.InputQueueCharacters[0], c.folded);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_FALSE(io.KeyShift);
    gui->handleKeyEvent(
        {c.key, OverlayKeyEvent::kKeyRelease, OverlayKeyEvent::kShiftModifier | OverlayKeyEvent::kAltModifier, u""});
    EXPECT_FALSE(io.KeysDown[c.folded]);
    EXPECT_TRUE(io.KeyShift);
    EXPECT_TRUE(io.KeyAlt);
    EXPECT_FALSE(io.KeyCtrl);
  }
}

TEST_F(Overlay, TypedTextPassesAtMostSixteenCharacters) {
  ImGuiIO& io = ImGui::GetIO();
  EXPECT_TRUE(gui->handleKeyEvent({0x41, OverlayKeyEvent::kKeyPress, 0, u"abcdefghijklmnopqrst"}));
  ASSERT_EQ(io.InputQueueCharacters.Size, 16);
  EXPECT_EQ(io.InputQueueCharacters[15], 'p');
  EXPECT_FALSE(io.KeysDown[0x41]) << "text events press no key";
  io.InputQueueCharacters.resize(0);
  // A character outside the basic plane arrives as a surrogate pair.
  gui->handleKeyEvent({0, OverlayKeyEvent::kKeyPress, 0, u"\u00e9\U0001F600"});
  ASSERT_EQ(io.InputQueueCharacters.Size, 2);
  EXPECT_EQ(io.InputQueueCharacters[0], 0xE9);
  gui->visible = false;
  io.InputQueueCharacters.resize(0);
  EXPECT_FALSE(gui->handleKeyEvent({0, OverlayKeyEvent::kKeyPress, 0, u"x"}));
  EXPECT_EQ(io.InputQueueCharacters.Size, 0);
}

TEST_F(Overlay, WithoutTheWindowsFontTheDefaultFontIsUsed) {
  // WINDIR names a folder without the font: the overlay still builds its atlas.
  gui.reset();
  device_test::ScopedEnv windir("WINDIR", ::testing::TempDir().c_str());
  gui = std::make_unique<TirselGUI>(*renderer);
  ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
  ASSERT_TRUE(gui->fontTexture);
  EXPECT_EQ(gui->fontTexture->GetDesc().Format, DXGI_FORMAT_R8_UNORM);
  EXPECT_EQ(reinterpret_cast<UINT64>(ImGui::GetIO().Fonts->TexID), gui->fontSrvGpu.ptr);
}

}  // namespace
