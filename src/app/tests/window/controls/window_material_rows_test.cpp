// The Materials and Lighting rows of the Render settings page, on a private
// X display: a floor that only shines fills the view, the "Emission/
// Self-Illum" box clicked off leaves the picture shown black, clicked on
// again lights it; each further row, clicked or typed into, changes the
// middle of the picture shown as its tool tip says.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>

#include <QLabel>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui/widgets/values/slider_spinner.h"
#include "viewed_scene_parts.h"
#include "window/controls/window_shown_picture.h"

namespace {

// A floor emitting a grey of 0.5, seen straight down, without lights.
constexpr char kShiningFloorScene[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 4]}, "fov": 0.8}},
{"type": "BRDFKeloMtl", "name": "floor_brdf", "params": {"diffuse": {"acolor": [0, 0, 0, 1]}, "self_illumination": {"acolor": [0.5, 0.5, 0.5, 1]}}},
{"type": "MtlSingleBRDF", "name": "floor_mtl", "params": {"brdf": {"plugin": "floor_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "floor_mtl"}}}]})";

using WindowMaterialRowsTest = WindowShownPictureTest;

TEST_F(WindowMaterialRowsTest, EmissionOffDarkensThePictureOfAShiningFloor) {
  openSceneText(kShiningFloorScene);
  // The floor's grey of 0.5 is 188 in sRGB; a picture shown while the scene
  // replaces the last one may still be that one's.
  const double lit = waitForColour([](const ShownColour& c) { return std::abs(c.grey() - 188) < 8; }).grey();
  ASSERT_NEAR(lit, 188, 8) << "the shining floor is not drawn";
  QWidget& page = renderPage();
  QCheckBox* emission = nullptr;
  for (QCheckBox* box : page.findChildren<QCheckBox*>())
    if (box->text().startsWith(QStringLiteral("Emission/Self-Illum")) && box->isVisibleTo(&page)) emission = box;
  ASSERT_TRUE(emission) << "no Emission/Self-Illum row";
  ASSERT_TRUE(emission->isChecked());
  QTest::mouseClick(emission, Qt::LeftButton);
  EXPECT_FALSE(emission->isChecked());
  EXPECT_LT(waitForColour([](const ShownColour& c) { return c.grey() >= 0 && c.grey() < 2; }).grey(), 2) << "lit at " << lit;
  QTest::mouseClick(emission, Qt::LeftButton);
  EXPECT_NEAR(waitForColour([lit](const ShownColour& c) { return std::abs(c.grey() - lit) < 0.05 * lit; }).grey(), lit,
              0.05 * lit);
}

// How a row is set: its box clicked, its choice `value` picked from its
// list, or `value` typed into its number box.
enum class RowInput { Box, Choice, Typed };

// A row of the Render settings page set by the user in a scene of
// `plugins`, and what it does to the mean of channel `channel` (0 red, 1
// green) over the middle `middle` of the picture shown each way: the level
// after over the level before (each plus one, for a black one) between
// `low` and `high`.
struct MaterialRowCase {
  const char* name;
  QString plugins;
  const char* label;
  RowInput input;
  const char* value;
  int channel;
  double middle;
  double low, high;
};

std::vector<MaterialRowCase> materialRowCases() {
  return {
      // The lamp's highlight in the middle sharpens and brightens there.
      {"MinReflectionGlossiness", glossyFloorUnderLamp(0, 0.3), "Min. refl. glossiness", RowInput::Typed, "0.9", 1,
       0.02, 1.5, 1e9},
      // The floor lit only by the lamp's image in the mirror goes dark.
      {"ReflectiveCaustics", causticFloor(), "Reflective GI caustics", RowInput::Choice, "Off", 1, 0.1, 0, 0.15},
      // The floor that its translucency tinted blue shows its red.
      {"SubsurfaceScattering", translucentFloor(), "Sub-surface scattering", RowInput::Box, "", 0, 0.1, 3, 1e9},
      // The square of opacity 0.3 in the middle, cut away by the clip, shows
      // its white.
      {"OpacityOff", opacityRampOverBlack(0.8), "Opacity", RowInput::Choice, "Off", 1, 0.1, 3, 1e9},
  };
}

class WindowMaterialRowTable : public WindowShownPictureTest,
                               public testing::WithParamInterface<MaterialRowCase> {
 protected:
  // The mean of `channel` over the middle `middle` each way of the picture
  // shown once two looks a moment apart agree to a level and 3 %.
  double middleLevel(int channel, double middle) {
    double level = -1, last = -100;
    const QDeadlineTimer deadline(30000);
    while (std::abs(level - last) > 1 + 0.03 * level && !deadline.hasExpired()) {
      runFor(400);
      last = level;
      const QImage picture = shownPicture();
      const int w = picture.width(), h = picture.height();
      const int halfW = std::max(1, static_cast<int>(w * middle / 2)), halfH = std::max(1, static_cast<int>(h * middle / 2));
      double sum = 0;
      int count = 0;
      for (int y = h / 2 - halfH; y < h / 2 + halfH; ++y)
        for (int x = w / 2 - halfW; x < w / 2 + halfW; ++x, ++count) {
          const QRgb p = picture.pixel(x, y);
          sum += channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p);
        }
      level = count > 0 ? sum / count : -1;
    }
    return level;
  }
  static bool captioned(const QString& shown, const QString& label) {
    return shown == label || shown == label + QStringLiteral(" *");
  }
  // Sets the row as the case says, by the mouse and keys.
  void setRow(QWidget& page, const MaterialRowCase& c) {
    const QString label = QString::fromLatin1(c.label);
    if (c.input == RowInput::Box) {
      QCheckBox* found = nullptr;
      for (QCheckBox* box : page.findChildren<QCheckBox*>())
        if (captioned(box->text(), label) && box->isVisibleTo(&page)) found = box;
      ASSERT_TRUE(found) << c.label;
      const bool was = found->isChecked();
      clickOn(*found, checkBoxIndicator(*found));
      EXPECT_NE(found->isChecked(), was);
      return;
    }
    if (c.input == RowInput::Choice) {
      // The list beside the row's caption.
      for (QLabel* caption : page.findChildren<QLabel*>()) {
        if (!captioned(caption->text(), label) || !caption->isVisibleTo(&page)) continue;
        for (QComboBox* box : caption->parentWidget()->findChildren<QComboBox*>(Qt::FindDirectChildrenOnly))
          if (std::abs(box->geometry().center().y() - caption->geometry().center().y()) < box->height() / 2)
            return chooseInCombo(*box, QString::fromLatin1(c.value));
      }
      ADD_FAILURE() << "no row " << c.label;
      return;
    }
    for (QWidget* any : page.findChildren<QWidget*>()) {
      if (auto* row = dynamic_cast<TirselDoubleSliderSpinner*>(any);
          c.input == RowInput::Typed && row && row->label && captioned(row->label->text(), label)) {
        typeIntoField(*row->spinBox, QString::fromLatin1(c.value), Qt::Key_Return);
        EXPECT_NEAR(row->spinBox->value(), std::stod(c.value), 1e-6);
        return;
      }
    }
    ADD_FAILURE() << "no row " << c.label;
  }
};

TEST_P(WindowMaterialRowTable, TheRowChangesThePictureShown) {
  const MaterialRowCase& c = GetParam();
  openSceneText(viewedScene(c.plugins).constData());
  ASSERT_GE(waitForColour([](const ShownColour& s) { return s.grey() >= 0; }).grey(), 0);
  const double before = middleLevel(c.channel, c.middle);
  QWidget& page = renderPage();
  setRow(page, c);
  const double after = middleLevel(c.channel, c.middle);
  const double ratio = (after + 1) / (before + 1);
  EXPECT_GE(ratio, c.low) << "before " << before << " after " << after;
  EXPECT_LE(ratio, c.high) << "before " << before << " after " << after;
}

INSTANTIATE_TEST_SUITE_P(MaterialsAndLighting, WindowMaterialRowTable, testing::ValuesIn(materialRowCases()),
                         [](const testing::TestParamInfo<MaterialRowCase>& info) { return std::string(info.param.name); });

}  // namespace
