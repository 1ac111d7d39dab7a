// The viewport's lighting after an edit, in the window on a private X
// display over the bundled sample: an environment or light intensity typed
// into its field, or a scene state chosen from the States page, restarts
// the image as a camera move does (accumulation and the denoisers'
// history), so the first settled frames after it show the new lighting
// alone, as a fresh render of the same settings does.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "gui/browsers/scene_states_panel.h"
#include "gui/panels/lights/light_lister.h"
#include "gui/tirsel_light_widget.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/widgets/values/slider_spinner.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

// The mean red, green and blue of each of a 4 x 4 grid of the image's
// regions.
using RegionMeans = std::array<std::array<double, 3>, 16>;

RegionMeans regionMeans(const QImage& shown) {
  const QImage frame = shown.convertToFormat(QImage::Format_RGB32);
  RegionMeans means{};
  std::array<int, 16> counts{};
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) {
      const int region = (y * 4 / frame.height()) * 4 + x * 4 / frame.width();
      const QRgb pixel = frame.pixel(x, y);
      means[region][0] += qRed(pixel);
      means[region][1] += qGreen(pixel);
      means[region][2] += qBlue(pixel);
      ++counts[region];
    }
  for (int region = 0; region < 16; ++region)
    for (double& channel : means[region]) channel /= std::max(counts[region], 1);
  return means;
}

// The largest difference of a channel's mean in one region.
double largestDifference(const RegionMeans& a, const RegionMeans& b) {
  double largest = 0;
  for (size_t region = 0; region < a.size(); ++region)
    for (size_t channel = 0; channel < 3; ++channel)
      largest = std::max(largest, std::abs(a[region][channel] - b[region][channel]));
  return largest;
}

std::string describe(const RegionMeans& means) {
  std::string text;
  for (const auto& region : means)
    text += std::to_string(static_cast<int>(region[0])) + "," + std::to_string(static_cast<int>(region[1])) + "," +
            std::to_string(static_cast<int>(region[2])) + " ";
  return text;
}

class WindowLightingRestartTest : public WindowAppTest {
 protected:
  // Samples of a settled frame, of a long look, and how far two renders'
  // region means of the same settings may stand apart there (8-bit levels:
  // a frame shown a few samples later is up to 6 levels brighter where the
  // image still converges; the old lighting kept stands 50 off).
  static constexpr int kSettled = 12;
  static constexpr int kLongLook = 64;
  static constexpr double kNoise = 10;

 public:
  // The fields a case types into (public for the table of cases).
  // The Environment page's Sky intensity row, the page opened from its tab.
  TirselDoubleSliderSpinner* environmentIntensity() {
    const MainWindowPanelWidgets& panels = window->panelWidgets();
    auto* stack = static_cast<QStackedWidget*>(panels.rightSideBar);
    QWidget& page = *stack->widget(0);
    if (stack->currentIndex() != 0 || !page.isVisible())
      QTest::mouseClick(panels.rightTabs, Qt::LeftButton, Qt::NoModifier, panels.rightTabs->tabRect(0).center());
    const QDeadlineTimer deadline(10000);
    while (!page.isVisible() && !deadline.hasExpired()) runFor(20);
    runFor(50);
    for (QWidget* any : page.findChildren<QWidget*>())
      if (auto* row = dynamic_cast<TirselDoubleSliderSpinner*>(any); row != nullptr && row->label != nullptr)
        if (row->label->text().startsWith(QStringLiteral("Intensity")) &&
            row->label->toolTip().contains(QStringLiteral("Environment")))
          return row;
    return nullptr;
  }
  // The key light's intensity on the Lights page, the page opened from its
  // tab.
  TirselDoubleSliderSpinner* keyLightIntensity() {
    const int32_t key = sceneLightNamed(QStringLiteral("key_light"));
    TirselLightWidget* row = key >= 0 ? window->lightLister()->findLightWidget(key) : nullptr;
    if (!row) return nullptr;
    clickRightTab(QStringLiteral("Lights"));
    runFor(50);
    return row->intensityControl();
  }

 protected:
  // The frame shown once the image restarted (its samples fell below
  // `samples`) and accumulated `samples` again; its region means.
  RegionMeans settledAfterRestart(int samples) {
    const QDeadlineTimer restarted(10000);
    while (renderer->samplesRendered() >= samples && !restarted.hasExpired()) runFor(2);
    EXPECT_LT(renderer->samplesRendered(), samples) << "the image restarts";
    const QDeadlineTimer deadline(60000);
    while (renderer->samplesRendered() < samples && !deadline.hasExpired()) runFor(5);
    EXPECT_GE(renderer->samplesRendered(), samples);
    // The frame that holds those samples is presented on a following tick.
    runFor(60);
    return regionMeans(window->viewport()->frame());
  }
  double option(const char* key) const { return renderer->rendererNumber(key).value_or(-1000); }
};

// A field that changes the lighting, and its brighter value.
struct LightingField {
  const char* name;
  TirselDoubleSliderSpinner* (WindowLightingRestartTest::*row)();
  const char* brighter;
};

// After a long look at the sample lit brighter through a field, the loaded
// value typed again: the first settled frames are those a fresh render of
// the scene shows, not a mix of the two lightings. (The sample opens with
// its dome's intensity as the environment's.)
TEST_F(WindowLightingRestartTest, AnEditShowsTheNewLightingFromItsFirstSettledFrames) {
  const LightingField fields[] = {
      {"environment intensity", &WindowLightingRestartTest::environmentIntensity, "3"},
      {"key light intensity", &WindowLightingRestartTest::keyLightIntensity, "200"},
  };
  for (const LightingField& field : fields) {
    SCOPED_TRACE(field.name);
    // The previous field's edits are discarded when the program asks.
    openSceneDiscarding(SAMPLE_SCENE);
    runFor(100);
    const RegionMeans fresh = settledAfterRestart(kSettled);
    TirselDoubleSliderSpinner* row = (this->*field.row)();
    ASSERT_TRUE(row);
    const QString loaded = row->spinBox->text();
    typeInto(*row->spinBox, QString::fromLatin1(field.brighter));
    ASSERT_DOUBLE_EQ(row->spinBox->value(), QString::fromLatin1(field.brighter).toDouble());
    const RegionMeans bright = settledAfterRestart(kLongLook);
    typeInto(*row->spinBox, loaded);
    ASSERT_EQ(row->spinBox->text(), loaded);
    const RegionMeans edited = settledAfterRestart(kSettled);
    EXPECT_GT(largestDifference(bright, fresh), 40) << "the brighter value lights the scene";
    EXPECT_LE(largestDifference(edited, fresh), kNoise)
        << "fresh  " << describe(fresh) << "\nedited " << describe(edited);
  }
}

// Two states of the sample, one with its own environment and one with a
// brighter one made while the image looked at it: switching back to the
// first from the States page's list shows that state's lighting from the
// first settled frames.
TEST_F(WindowLightingRestartTest, AStateSwitchShowsTheStatesLightingFromItsFirstSettledFrames) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(100);
  const RegionMeans fresh = settledAfterRestart(kSettled);
  const double value = option("env_intensity");
  TirselSceneStatesWidget* states = window->sceneStatesPanel();
  ASSERT_TRUE(states);
  const auto createState = [&](const QString& name) {
    clickRightTab(QStringLiteral("States"));
    createNamedThrough(states->createButton(), name);
    runFor(50);
  };
  createState(QStringLiteral("Dim"));
  TirselDoubleSliderSpinner* intensity = environmentIntensity();
  ASSERT_TRUE(intensity);
  typeInto(*intensity->spinBox, QStringLiteral("3"));
  runFor(100);
  createState(QStringLiteral("Bright"));
  const RegionMeans bright = settledAfterRestart(kLongLook);
  QListWidget& list = states->list();
  const QList<QListWidgetItem*> dim = list.findItems(QStringLiteral("Dim"), Qt::MatchExactly);
  ASSERT_EQ(dim.size(), 1);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(dim.front()).center());
  ASSERT_EQ(app->currentSceneStateName(), QStringLiteral("Dim"));
  ASSERT_DOUBLE_EQ(option("env_intensity"), value);
  const RegionMeans switched = settledAfterRestart(kSettled);
  EXPECT_GT(largestDifference(bright, fresh), 40) << "the brighter state lights the scene";
  EXPECT_LE(largestDifference(switched, fresh), kNoise)
      << "fresh    " << describe(fresh) << "\nswitched " << describe(switched);
}

}  // namespace
