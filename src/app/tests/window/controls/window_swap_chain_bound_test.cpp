// The viewport's swap chain on screens larger than the device takes: a
// viewport wider than the largest texture shows the whole picture from a
// swap chain within that side, stretched over it; a swap chain the device
// refuses (beyond its memory) holds the frames, says so once and is tried
// again only when the window's size changes.
#include <gtest/gtest.h>

#include <QAction>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>

#include "app_fixture.h"
#include "gui/panels/camera/advanced_camera_options.h"
#include "gui/panels/camera/camera_options_panel.h"
#include "gui/panels/status/status_strip.h"
#include "gui/widgets/render/resolution_widget.h"
#include "gpu/testing.h"
#include "test_paths.h"
#include "window_own_size_fixture.h"

namespace {

// The window restored at a saved size beyond every screen, its viewport
// filling it, on a private display of one screen of `geometry`.
template <const char* geometry>
class WindowOnScreenTest : public WindowOwnSizeTest {
 protected:
  static void SetUpTestSuite() {
    display = new PrivateDisplay;
    const std::string name = display->start(geometry, "-br");
    displayName.emplace("DISPLAY", QString::fromStdString(name));
    startApplication("xcb");
  }
  QByteArray moreSettings() const override {
    return "[WindowState]\nSize=@Size(30000 20000)\n[ResolutionWidgetState]\nFill=true\n";
  }

  // Whether `column` of `image` shows a picture: no pixel of it black or
  // of the viewport's own background.
  static bool drawnColumn(const QImage& image, int column, QRgb background) {
    for (int y = 0; y < image.height(); ++y) {
      const QRgb pixel = image.pixel(column, y) | 0xFF000000u;
      if (pixel == background || qMax(qMax(qRed(pixel), qGreen(pixel)), qBlue(pixel)) < 8) return false;
    }
    return true;
  }

  ComPtr<IDXGISwapChain3>& swapChain() { return app->presentationRenderer()->swapChain; }
};

constexpr char kWideScreen[] = "20000x700x24";
using WindowWideScreenTest = WindowOnScreenTest<kWideScreen>;

TEST_F(WindowWideScreenTest, AViewportWiderThanTheLargestTextureShowsTheWholePictureFromASwapChainWithinIt) {
  TirselViewportWidget& viewport = *window->viewport();
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  const QDeadlineTimer deadline(60000);
  while (!manyColours(viewport.frame()) && !deadline.hasExpired()) runFor(50);
  ASSERT_TRUE(manyColours(viewport.frame())) << "the viewport shows the scene";
  // The scene's own resolution typed over with one of 32:1: the viewport
  // the screen's height allows is some 17,000 pixels wide.
  TirselResolutionWidget& resolution = *window->resolutionWidget();
  clickSideTab(false, QStringLiteral("Camera"));
  if (QAbstractButton* group = window->panelWidgets().cameraPanel.advanced[kResolutionGroup].button;
      group && !resolution.widthSpin->isVisible()) {
    clickOn(*group);
    runFor(100);
  }
  ASSERT_TRUE(resolution.widthSpin->isVisible()) << "the Camera page shows the resolution";
  if (resolution.lockButton->defaultAction()->isChecked()) clickOn(*resolution.lockButton);
  typeIntoField(*resolution.widthSpin, QStringLiteral("4096"), Qt::Key_Tab);
  typeIntoField(*resolution.heightSpin, QStringLiteral("128"), Qt::Key_Tab);
  const QDeadlineTimer widened(60000);
  while ((viewport.frame().width() != static_cast<int>(D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION) ||
          !manyColours(viewport.frame())) &&
         !widened.hasExpired())
    runFor(50);
  ASSERT_GT(viewport.width(), static_cast<int>(D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION))
      << "the screen gives a viewport wider than a texture: screen " << window->screen()->size().width() << ", window "
      << window->width();
  DXGI_SWAP_CHAIN_DESC1 chain{};
  ASSERT_TRUE(swapChain());
  ASSERT_EQ(swapChain()->GetDesc1(&chain), S_OK);
  EXPECT_EQ(chain.Width, D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION);
  // The viewport's aspect is kept: the height is scaled alike.
  EXPECT_NEAR(static_cast<double>(chain.Height) / chain.Width,
              static_cast<double>(viewport.height()) / viewport.width(), 1.0 / chain.Height);
  EXPECT_EQ(viewport.frame().width(), static_cast<int>(chain.Width));
  // What the window shows: the picture over the whole viewport, both edges
  // and the middle.
  const QImage shown = viewport.grab().toImage();
  ASSERT_EQ(shown.width(), viewport.width());
  const QRgb background = viewport.palette().window().color().rgb();
  for (const int column : {1, shown.width() / 2, shown.width() - 2})
    EXPECT_TRUE(drawnColumn(shown, column, background)) << "column " << column << " of " << shown.width();
}

// An integrated GPU sharing 320 MiB of the system's memory: the program's
// frames at a quarter of the render resolution fit, a swap chain of two
// buffers for the viewport of about 8600 x 4800 pixels the screen gives
// (some 330 MiB) does not.
gpu::AdapterConfig smallGpu() {
  gpu::AdapterConfig adapter;
  adapter.description = L"Intel(R) UHD Graphics";
  adapter.vendorId = 0x8086;
  adapter.deviceId = 0x9A49;
  adapter.uma = true;
  adapter.nodes = {gpu::NodeConfig{320ull << 20, 320ull << 20}};
  return adapter;
}

// The resident memory of this process, in bytes.
long long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

constexpr char kLargeScreen[] = "12000x5000x24";

class WindowRefusedSwapChainTest : public WindowOnScreenTest<kLargeScreen> {
 protected:
  QString statusLine() const { return window->statusStrip()->statusBar()->currentMessage(); }
  // The swap chain's refusals the device reported so far.
  int refusals() {
    int count = 0;
    for (const gpu::testing::Message& m : gpu::testing::messages(app->presentationRenderer()->devices[0].get()))
      if (m.id == gpu::testing::kMessageCreationFailed && m.text.find("IDXGISwapChain") != std::string::npos) ++count;
    return count;
  }

  QByteArray moreSettings() const override {
    return "resolutionFilter=0\n" + WindowOnScreenTest<kLargeScreen>::moreSettings();
  }
  void SetUp() override {
    // The user takes note of the start's two warnings about the GPU.
    answerNextModal([this](QWidget& first) {
      auto* box = qobject_cast<TirselMessageBox*>(&first);
      ASSERT_TRUE(box) << first.metaObject()->className();
      startWarnings[0] = box->text();
      pressButton(QMessageBox::Ok, &startWarnings[1]);
      box->buttonWithCode(QMessageBox::Ok)->click();
    });
    WindowOnScreenTest<kLargeScreen>::SetUp();
    ASSERT_TRUE(startWarnings[0].contains(QStringLiteral("integrated GPU"))) << startWarnings[0].toStdString();
    ASSERT_TRUE(startWarnings[1].contains(QStringLiteral("experimental"))) << startWarnings[1].toStdString();
  }

  // Made before the application starts, so that its device is this one.
  AdapterOverride gpu{{smallGpu()}};
  std::array<QString, 2> startWarnings;
};

TEST_F(WindowRefusedSwapChainTest, ARefusedSwapChainHoldsTheFramesSaysSoOnceAndIsTriedAgainWhenTheSizeChanges) {
  TirselViewportWidget& viewport = *window->viewport();
  const QString refusedText = QStringLiteral("The GPU refused a viewport");
  QDeadlineTimer deadline(20000);
  while (!statusLine().startsWith(refusedText) && !deadline.hasExpired()) runFor(50);
  ASSERT_TRUE(statusLine().startsWith(refusedText))
      << statusLine().toStdString();
  EXPECT_TRUE(statusLine().contains(QStringLiteral("not enough GPU memory")))
      << statusLine().toStdString();
  // The frame loop runs on: no further attempt, no growing memory, and the
  // processor given back between its turns.
  const int attempts = refusals();
  EXPECT_GE(attempts, 1);
  const long long residentBefore = residentBytes();
  const double cpuBefore = threadSeconds();
  QElapsedTimer wall;
  wall.start();
  runFor(2000);
  const double busy = (threadSeconds() - cpuBefore) / (static_cast<double>(wall.elapsed()) * 1e-3);
  EXPECT_EQ(refusals(), attempts) << "the loop tried the refused swap chain again";
  EXPECT_LT(residentBytes() - residentBefore, 32ll << 20) << "memory grew while the swap chain was refused";
  EXPECT_LT(busy, 0.5) << "the window's thread was busy for " << busy * 100 << " % of the time";
  EXPECT_TRUE(statusLine().startsWith(refusedText));

  // A smaller window, as a window manager makes it, tries again: the swap
  // chain is made and the viewport shows frames again.
  window->resize(1400, 900);
  deadline.setRemainingTime(20000);
  const auto shownAtItsSize = [&viewport] {
    return !viewport.frame().isNull() && viewport.frame().size() == viewport.size();
  };
  while (!shownAtItsSize() && !deadline.hasExpired()) runFor(50);
  EXPECT_TRUE(shownAtItsSize()) << "the viewport of " << viewport.width() << " x " << viewport.height()
                                << " shows a frame of " << viewport.frame().width() << " x "
                                << viewport.frame().height();
  EXPECT_EQ(refusals(), attempts);
  EXPECT_FALSE(statusLine().startsWith(refusedText));
}

}  // namespace
