// The render tool panel's View mode on a private X display: a floor that
// shines grey and whose diffuse colour is blue fills the view, no light
// shines on it; each mode chosen in the panel's list shows its own render
// element in the viewport, and Beauty the picture again.
#include <gtest/gtest.h>

#include <QComboBox>

#include <cmath>
#include <string>

#include "gui/panels/render/render_controls.h"
#include "window/controls/window_shown_picture.h"

namespace {

constexpr char kBlueShiningFloorScene[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 4]}, "fov": 0.8}},
{"type": "BRDFKeloMtl", "name": "floor_brdf", "params": {"diffuse": {"acolor": [0.1, 0.2, 0.9, 1]}, "self_illumination": {"acolor": [0.5, 0.5, 0.5, 1]}}},
{"type": "MtlSingleBRDF", "name": "floor_mtl", "params": {"brdf": {"plugin": "floor_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "floor_mtl"}}}]})";

// What a mode shows of that floor.
enum class Shows { Black, TheBeauty, Blue };

struct ViewModeCase {
  const char* mode;
  Shows shows;
};

// Lit by nothing, the floor has no Lighting, GI or Refraction; its light is
// all Self-Illumination; its Diffuse Filter is its blue albedo.
constexpr ViewModeCase kViewModeCases[] = {
    {"Refraction", Shows::Black},           {"Self-Illumination", Shows::TheBeauty},
    {"Diffuse Filter", Shows::Blue},        {"Lighting", Shows::Black},
    {"Global Illumination", Shows::Black},  {"Beauty", Shows::TheBeauty},
};

bool nearGrey(const ShownColour& c, const ShownColour& beauty) {
  for (size_t i = 0; i < 3; ++i)
    if (std::abs(c.level[i] - beauty.level[i]) > 0.05 * beauty.grey() + 1) return false;
  return true;
}

bool shows(Shows wanted, const ShownColour& c, const ShownColour& beauty) {
  switch (wanted) {
    case Shows::Black:
      return c.grey() >= 0 && c.grey() < 2;
    case Shows::TheBeauty:
      return nearGrey(c, beauty);
    case Shows::Blue:
      return c.level[2] > 40 && c.level[2] > 2.5 * c.level[0] && c.level[2] > 1.5 * c.level[1];
  }
  return false;
}

using WindowViewModesTest = WindowShownPictureTest;

TEST_F(WindowViewModesTest, EachViewModeShowsItsElementInTheViewport) {
  openSceneText(kBlueShiningFloorScene);
  // The beauty is the grey of 0.5 it shines, 188 in sRGB, not its blue; a
  // picture shown while the scene replaces the last one may be that one's.
  const auto shining = [](const ShownColour& c) {
    return std::abs(c.grey() - 188) < 8 && std::abs(c.level[2] - c.level[0]) < 0.1 * c.grey();
  };
  const ShownColour beauty = waitForColour(shining);
  ASSERT_TRUE(shining(beauty)) << "the shining floor is not drawn: " << beauty.level[0] << ", " << beauty.level[1]
                               << ", " << beauty.level[2];
  renderToolPanel();
  QComboBox* modes = window->panelWidgets().renderSettings.viewMode;
  ASSERT_TRUE(modes);
  for (const ViewModeCase& c : kViewModeCases) {
    SCOPED_TRACE(c.mode);
    chooseInCombo(*modes, QString::fromLatin1(c.mode));
    const ShownColour seen = waitForColour([&](const ShownColour& s) { return shows(c.shows, s, beauty); });
    EXPECT_TRUE(shows(c.shows, seen, beauty))
        << "shown " << seen.level[0] << ", " << seen.level[1] << ", " << seen.level[2] << "; the beauty "
        << beauty.level[0] << ", " << beauty.level[1] << ", " << beauty.level[2];
  }
}

}  // namespace
