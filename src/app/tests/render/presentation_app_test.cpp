// The program presents through its presentation renderer: the render core
// draws into the swap chain, the overlay on top, HDR output switches the
// chain, and the overlay's debug-texture controls store what they show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "app_fixture.h"
#include "gpu/presentation.h"
#include "gpu/testing.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/device/app_renderer.h"
#include "kldx/device/tirsel_gui.h"
#include "props/kldx_property.h"
#include "sample_scene_app_fixture.h"

namespace {

// Red, green and blue of a presented pixel.
int channelDistance(const gpu::PresentedImage& a, const gpu::PresentedImage& b, int x, int y) {
  const size_t p = (static_cast<size_t>(y) * a.width + static_cast<size_t>(x)) * 4;
  int distance = 0;
  for (size_t c = 0; c < 3; ++c) distance = std::max(distance, std::abs(int{a.rgba[p + c]} - int{b.rgba[p + c]}));
  return distance;
}

// The largest channel distance over the whole image.
int imageDistance(const gpu::PresentedImage& a, const gpu::PresentedImage& b) {
  int worst = 0;
  for (int y = 0; y < static_cast<int>(a.height); ++y)
    for (int x = 0; x < static_cast<int>(a.width); ++x) worst = std::max(worst, channelDistance(a, b, x, y));
  return worst;
}

class PresentationAppTest : public SampleSceneAppTest {
 protected:
  // A headless run renders without a target: the window's frames present.
  PresentationAppTest() { headless = false; }
  void SetUp() override {
    SampleSceneAppTest::SetUp();
    if (HasFatalFailure()) return;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = dynamic_cast<TirselMainWindow*>(widget)) window = found;
    ASSERT_NE(window, nullptr);
    viewport = window->viewport();
    // A small window and a quarter of the requested size keep the frames
    // quick.
    app->appProps().setResolutionFilter(0);
    window->resize(480, 320);
    window->layout()->activate();
    presenter = app->presentationRenderer();
    ASSERT_NE(presenter, nullptr);
    // What the scene's load reported is not this test's.
    gpu::testing::takeMessages(presenter->devices[0].get());
  }
  void TearDown() override {
    if (presenter)
      for (const auto& m : gpu::testing::takeMessages(presenter->devices[0].get()))
        ADD_FAILURE() << "GPU message: " << m.text;
    SampleSceneAppTest::TearDown();
  }

  gpu::PresentedImage shown() { return gpu::presentedImage(presenter->swapChain.get()); }
  void wheel(QPointF at) {
    QWheelEvent event(at, viewport->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(viewport, &event);
  }
  void move(QPointF at) {
    QMouseEvent event(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
  }

  TirselMainWindow* window = nullptr;
  QWidget* viewport = nullptr;
  AppRenderer* presenter = nullptr;
};

TEST_F(PresentationAppTest, TheSwapChainFollowsTheViewportAndShowsTheCoresFrame) {
  frameTick();
  gpu::PresentedImage image = shown();
  EXPECT_EQ(QSize(static_cast<int>(image.width), static_cast<int>(image.height)), viewport->size());
  const QSize before = viewport->size();
  window->resize(window->size() - QSize(100, 60));
  window->layout()->activate();
  ASSERT_NE(viewport->size(), before);
  frameTick();
  image = shown();
  EXPECT_EQ(QSize(static_cast<int>(image.width), static_cast<int>(image.height)), viewport->size());
  // The sample's sky at the top, its white ground at the bottom.
  const auto at = [&](UINT x, UINT y) { return &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4]; };
  const UINT middle = image.width / 2;
  EXPECT_GT(int{at(middle, 5)[2]}, int{at(middle, 5)[0]} + 10);
  EXPECT_GT(int{at(middle, image.height - 5)[0]}, 150);
}

TEST_F(PresentationAppTest, AResizedSwapChainIsDrawnAlsoWhenTheImageHasItsSamples) {
  app->appProps().setPauseOnSamplesReached(true);
  app->appProps().setPauseSampleThreshold(2);
  for (int i = 0; i < 3; ++i) frameTick();
  window->resize(window->size() - QSize(80, 40));
  window->layout()->activate();
  for (int i = 0; i < 3; ++i) frameTick();
  const gpu::PresentedImage image = shown();
  ASSERT_EQ(QSize(static_cast<int>(image.width), static_cast<int>(image.height)), viewport->size());
  // Both new buffers hold the frame, not the black of a fresh buffer.
  for (int i = 0; i < 2; ++i) {
    frameTick();
    const gpu::PresentedImage now = shown();
    const size_t middle = (static_cast<size_t>(now.height / 2) * now.width + now.width / 2) * 4;
    EXPECT_GT(int{now.rgba[middle]} + now.rgba[middle + 1] + now.rgba[middle + 2], 90) << i;
  }
}

TEST_F(PresentationAppTest, TheOverlaysWindowIsDrawnOnTopAndTakesOnlyTheWheelOverIt) {
  TirselGUI& overlay = *app->viewportOverlay();
  EXPECT_FALSE(overlay.visible);  // only with the debug-texture switch
  frameTick();
  const gpu::PresentedImage plain = shown();
  overlay.visible = true;
  // A window that fits its content shows from its second frame.
  for (int i = 0; i < 2; ++i) frameTick();
  const gpu::PresentedImage drawn = shown();
  // The window at the top left; the far corner is the frame's.
  EXPECT_GT(channelDistance(plain, drawn, 20, 20), 20);
  EXPECT_LE(channelDistance(plain, drawn, static_cast<int>(plain.width) - 10, static_cast<int>(plain.height) - 10), 8);

  // Over the window the wheel is the overlay's; beside it the navigation's.
  const auto position = [this] {
    const KUtils::Vector at = renderer->renderCameraPose().transform.offset;
    return std::array<float, 3>{at.x, at.y, at.z};
  };
  const std::array<float, 3> start = position();
  move({20, 20});
  frameTick();
  wheel({20, 20});
  EXPECT_EQ(position(), start);
  const QPointF beside(viewport->width() - 10, viewport->height() - 10);
  move(beside);
  frameTick();
  wheel(beside);
  EXPECT_NE(position(), start);
}

// At the sample limit the core stops drawing; the overlay still goes over
// the finished image, not over the overlay an earlier frame left behind.
TEST_F(PresentationAppTest, TheOverlayMovesWithoutTrailsOnceTheImageHasItsSamples) {
  app->appProps().setPauseOnSamplesReached(true);
  app->appProps().setPauseSampleThreshold(2);
  for (int i = 0; i < 8; ++i) frameTick();
  const gpu::PresentedImage finished = shown();
  app->viewportOverlay()->visible = true;
  for (int i = 0; i < 8; ++i) frameTick();
  ASSERT_GT(channelDistance(finished, shown(), 20, 20), 20);
  ImGui::SetWindowPos("Debug textures", ImVec2(static_cast<float>(finished.width) / 2,
                                                static_cast<float>(finished.height) / 2));
  for (int i = 0; i < 8; ++i) frameTick();
  const gpu::PresentedImage moved = shown();
  // Where the window was, the finished image again.
  EXPECT_LE(channelDistance(finished, moved, 20, 20), 8);
  EXPECT_GT(channelDistance(finished, moved, static_cast<int>(finished.width) / 2 + 20,
                            static_cast<int>(finished.height) / 2 + 20),
            20);
}

// Paused, a resized swap chain has no image to show again; the overlay is
// still drawn and presented, since it takes the input.
TEST_F(PresentationAppTest, PausedRenderingPresentsTheOverlayOnAResizedSwapChain) {
  app->viewportOverlay()->visible = true;
  for (int i = 0; i < 2; ++i) frameTick();
  app->onPauseRender(1);
  window->resize(window->size() - QSize(80, 40));
  window->layout()->activate();
  // Paused frames are paced; these come at once.
  for (int i = 0; i < 2; ++i) app->updateAndRenderFrame();
  const gpu::PresentedImage image = shown();
  ASSERT_EQ(QSize(static_cast<int>(image.width), static_cast<int>(image.height)), viewport->size());
  // The window's white title text at the top left.
  int brightest = 0;
  for (UINT y = 8; y < 40; ++y)
    for (UINT x = 8; x < 120; ++x) brightest = std::max(brightest, int{image.rgba[(y * image.width + x) * 4]});
  EXPECT_GT(brightest, 150);
  app->onPauseRender(0);
}

// Paused, each frame draws the overlay over the finished image, not over the
// overlay an earlier frame left in the back buffer: the see-through window
// does not grow opaque.
TEST_F(PresentationAppTest, PausedFramesDrawTheOverlayOverTheFinishedImageAlone) {
  app->viewportOverlay()->visible = true;
  for (int i = 0; i < 3; ++i) frameTick();
  app->onPauseRender(1);
  app->updateAndRenderFrame();
  const gpu::PresentedImage first = shown();
  for (int frame = 1; frame < 4; ++frame) {
    app->updateAndRenderFrame();
    const gpu::PresentedImage now = shown();
    ASSERT_EQ(now.rgba.size(), first.rgba.size());
    EXPECT_EQ(imageDistance(first, now), 0) << frame;
  }
  app->onPauseRender(0);
}

// At the sample limit the core skips unchanged frames and the back buffers
// keep what paused frames drew, overlay and all: that is not the finished
// image a later pause draws the overlay over.
TEST_F(PresentationAppTest, AFrameSkippedAtTheSampleLimitLeavesTheKeptImageAsItWas) {
  app->appProps().setPauseOnSamplesReached(true);
  app->appProps().setPauseSampleThreshold(2);
  TirselGUI& overlay = *app->viewportOverlay();
  // Long enough at the limit for the core to skip its frames.
  for (int i = 0; i < 8; ++i) frameTick();
  overlay.visible = true;
  app->onPauseRender(1);
  for (int i = 0; i < 2; ++i) app->updateAndRenderFrame();
  const gpu::PresentedImage first = shown();
  overlay.visible = false;
  app->onPauseRender(0);
  for (int i = 0; i < 2; ++i) frameTick();
  overlay.visible = true;
  app->onPauseRender(1);
  app->updateAndRenderFrame();
  const gpu::PresentedImage again = shown();
  ASSERT_EQ(again.rgba.size(), first.rgba.size());
  EXPECT_EQ(imageDistance(first, again), 0);
  app->onPauseRender(0);
}

// Only frames that draw the overlay copy the finished image out of the back
// buffer: a default run, the overlay hidden, pays nothing for it.
TEST_F(PresentationAppTest, OnlyFramesThatDrawTheOverlayCopyTheFinishedImage) {
  ID3D12Device* const device = presenter->devices[0].get();
  gpu::testing::recordJournal(device, true);
  gpu::testing::clearJournal(device);
  const auto copiesOutOfABackBuffer = [device] {
    int copies = 0;
    for (const std::string& command : gpu::testing::journal(device))
      copies += command.rfind("CopyResource(", 0) == 0 && command.find(", 'Swap chain buffer") != std::string::npos;
    gpu::testing::clearJournal(device);
    return copies;
  };
  for (int i = 0; i < 3; ++i) frameTick();
  EXPECT_EQ(copiesOutOfABackBuffer(), 0);
  app->viewportOverlay()->visible = true;
  for (int i = 0; i < 3; ++i) frameTick();
  EXPECT_GT(copiesOutOfABackBuffer(), 0);
  gpu::testing::recordJournal(device, false);
}

// Paused with no kept image fit for the buffers, the frames still show one
// image with the overlay over it once, the buffers never taking turns:
// paused before the first frame, resized during the pause, or with the
// overlay turned on during it (over the image the core last finished).
TEST_F(PresentationAppTest, PausedFramesWithoutAKeptImageShowOneImage) {
  TirselGUI& overlay = *app->viewportOverlay();
  const auto steadyWhilePaused = [&] {
    // The overlay's window fits its content from its second frame.
    for (int i = 0; i < 2; ++i) app->updateAndRenderFrame();
    const gpu::PresentedImage first = shown();
    for (int frame = 0; frame < 3; ++frame) {
      app->updateAndRenderFrame();
      const gpu::PresentedImage now = shown();
      EXPECT_EQ(now.rgba.size(), first.rgba.size());
      if (now.rgba.size() == first.rgba.size()) {
        EXPECT_EQ(imageDistance(first, now), 0) << frame;
      }
    }
    return first;
  };
  {
    SCOPED_TRACE("paused before the first frame");
    overlay.visible = true;
    app->onPauseRender(1);
    steadyWhilePaused();
    app->onPauseRender(0);
  }
  {
    SCOPED_TRACE("resized during the pause");
    for (int i = 0; i < 2; ++i) frameTick();
    app->onPauseRender(1);
    window->resize(window->size() - QSize(80, 40));
    window->layout()->activate();
    steadyWhilePaused();
    app->onPauseRender(0);
  }
  {
    SCOPED_TRACE("the overlay turned on during the pause");
    overlay.visible = false;
    // Room beside the overlay's window, which the pixel checked stays out of.
    window->resize(window->size() + QSize(400, 200));
    window->layout()->activate();
    for (int i = 0; i < 3; ++i) frameTick();
    const gpu::PresentedImage finished = shown();
    app->onPauseRender(1);
    overlay.visible = true;
    const gpu::PresentedImage paused = steadyWhilePaused();
    ASSERT_EQ(paused.rgba.size(), finished.rgba.size());
    EXPECT_LE(channelDistance(finished, paused, static_cast<int>(paused.width) - 10, static_cast<int>(paused.height) - 10),
              8);
    app->onPauseRender(0);
  }
}

// Over the overlay's window a press is the overlay's, and while it is shown
// a typed key is too; hidden, both reach the navigation.
TEST_F(PresentationAppTest, TheShownOverlayTakesPressesOverItsWindowAndTypedKeys) {
  // A key of its own for the first-person switch.
  app->shortcutBindings()[7] = Qt::Key_J;
  const auto key = [this](QEvent::Type type) {
    QKeyEvent event(type, Qt::Key_J, Qt::NoModifier, QStringLiteral("j"));
    QCoreApplication::sendEvent(viewport, &event);
  };
  const auto button = [this](QEvent::Type type) {
    QMouseEvent event(type, QPointF(20, 20), viewport->mapToGlobal(QPointF(20, 20)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
  };
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    app->viewportOverlay()->visible = shown;
    move({20, 20});
    // The window shows from its second frame, and is over the pointer in
    // the frame after.
    for (int i = 0; i < 3; ++i) frameTick();
    button(QEvent::MouseButtonPress);
    EXPECT_EQ(app->isUserInteracting(), !shown);
    button(QEvent::MouseButtonRelease);
    frameTick();
    key(QEvent::KeyPress);
    key(QEvent::KeyRelease);
    EXPECT_EQ(app->firstPersonNavigation(), !shown);
  }
}

// A still that stops early renders one more, denoised, frame before it is
// saved, and the viewport shows it.
TEST_F(PresentationAppTest, AStillStoppedEarlyPresentsItsDenoisedFrame) {
  QTemporaryDir dir;
  app->appProps().setSnapshotDenoiseIntermediate(false);
  app->appProps().setSnapshotDenoise(true);
  auto job = std::make_shared<OfflineRenderTaskInfo>();
  job->outputFile = dir.filePath("still.png").toUtf8().constData();
  job->samples = 50;
  job->width = 64;
  job->height = 48;
  app->addTask(job);
  app->processTasks();
  ASSERT_EQ(app->state(), StateRenderingOffline);
  for (int i = 0; i < 3; ++i) frameTick();
  const UINT64 presented = shown().frame;
  app->onFileAbortSnapshotAndSave();
  EXPECT_TRUE(QFile::exists(dir.filePath("still.png")));
  EXPECT_EQ(shown().frame, presented + 1);
}

TEST_F(PresentationAppTest, HdrOutputSwitchesTheSwapChainOnlyWhenTheDisplayOrTheSwitchAllows) {
  kldx::Property& hdr = *app->postProcessingOptions()->find("hdr_on");
  ASSERT_FALSE(renderer->hdrDisplayAvailable());
  // Without an HDR display the switch does not apply.
  EXPECT_EQ(hdr.flags() & kldx::Property::Active, 0u);
  hdr.setValue(kldx::Variant(true));
  frameTick();
  EXPECT_EQ(shown().format, DXGI_FORMAT_R8G8B8A8_UNORM);
  hdr.setValue(kldx::Variant(false));

  app->setForceHdrSupport();
  hdr.setValue(kldx::Variant(true));
  frameTick();
  gpu::PresentedImage image = shown();
  EXPECT_EQ(image.format, DXGI_FORMAT_R16G16B16A16_FLOAT);
  EXPECT_EQ(image.colorSpace, DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709);
  // The overlay draws into the float buffer too.
  app->viewportOverlay()->visible = true;
  frameTick();
  hdr.setValue(kldx::Variant(false));
  frameTick();
  image = shown();
  EXPECT_EQ(image.format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(image.colorSpace, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
}

TEST_F(PresentationAppTest, TheDumpRequestWritesEveryChannelOnceAndTheFrameGoesOn) {
  QTemporaryDir dir;
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  const auto dumped = [&] { return QDir(dir.path()).entryList({"DebugChannel.*.png"}).size(); };
  frameTick();
  app->dumpAllChannelsRequested = true;
  frameTick();
  EXPECT_FALSE(app->dumpAllChannelsRequested);
  EXPECT_EQ(dumped(), 30);
  for (const QString& name : QDir(dir.path()).entryList({"DebugChannel.*.png"})) QFile::remove(dir.filePath(name));
  frameTick();
  EXPECT_EQ(dumped(), 0);
  QDir::setCurrent(previous);
  // The back buffer handed over still shows the frame.
  const gpu::PresentedImage image = shown();
  const size_t middle = (static_cast<size_t>(image.height / 2) * image.width + image.width / 2) * 4;
  EXPECT_GT(int{image.rgba[middle]} + image.rgba[middle + 1] + image.rgba[middle + 2], 90);
}

// The debug-texture controls in overlay frames of their own (the overlay's
// drawing context, no presenting); values are typed into a slider as a
// person does after Ctrl+click.
class DebugTextureControlsTest : public AppTest {
 protected:
  // With `typedInto` the slider of that label is asked for text input.
  void frame(const char* typedInto = nullptr) {
    ImGui::NewFrame();
    // Large enough that no control is clipped (clipped ones take no input).
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("Debug textures");
    if (typedInto) {
      // The slider's own id within the window: the controls push none.
      GImGui->NavNextActivateId = ImGui::GetID(typedInto);
      GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
    }
    app->drawDebugTextureOptions();
    ImGui::End();
    ImGui::EndFrame();
  }
  void type(const char* slider, const char* text) {
    frame(slider);
    frame();
    ImGuiIO& io = ImGui::GetIO();
    io.AddInputCharactersUTF8(text);
    frame();
    // Enter ends the typing.
    io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
    frame();
    io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
    frame();
  }
  std::optional<double> option(const char* name) { return renderer->rendererNumber(name); }

  ViewportRendering* renderer = nullptr;
};

TEST_F(DebugTextureControlsTest, ATypedIdIsStoredWholeAndClampedWithBFollowingAUntilCompared) {
  makeApp(false, [this](FakeRenderer& made) { renderer = &made; });
  ImGui::GetIO().DisplaySize = ImVec2(640, 480);
  type("Debug Texture ID", "29.9");
  EXPECT_EQ(option("debug_texture_id"), 29.0);
  EXPECT_EQ(option("debug_texture_id_b"), 29.0);
  app->debugTextureCompare = true;
  frame();
  // Truncated, not rounded.
  type("Debug Texture ID B", "4.6");
  EXPECT_EQ(option("debug_texture_id_b"), 4.0);
  EXPECT_EQ(option("debug_texture_id"), 29.0);
  type("A/B ratio", "1.7");
  EXPECT_EQ(option("debug_texture_cmp_line"), 1.0);
}

}  // namespace
