#pragma once
// The "Place lights" and "Place decals" panels bound both ways to their
// settings: a control writes its key, and a key's change moves its
// control without writing back. Choosing a light type asks for a new
// light of that type.

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>

class AppProps;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QWidget;

// Any control may be missing.
struct PlaceLightsWidgets {
  // The "Place lights" tool window.
  QWidget* panel = nullptr;
  // Items carry the light type; a negative one is the disc variant of the
  // area light.
  QComboBox* lightType = nullptr;
  QComboBox* orientMode = nullptr;
  QDoubleSpinBox* distance = nullptr;
  QDoubleSpinBox* rotation = nullptr;
  QCheckBox* snap = nullptr;
  QDoubleSpinBox* snapDistance = nullptr;
};

struct PlaceDecalsWidgets {
  // The "Place decals" tool window.
  QWidget* panel = nullptr;
  QComboBox* mode = nullptr;
  QDoubleSpinBox* rotation = nullptr;
  QDoubleSpinBox* rotationStep = nullptr;
  QDoubleSpinBox* sizeStep = nullptr;
  QCheckBox* snap = nullptr;
  QDoubleSpinBox* snapDistance = nullptr;
  QCheckBox* includeOnlyTarget = nullptr;
  QCheckBox* parentToTarget = nullptr;
  QCheckBox* autoFitToNewMaterial = nullptr;
};

struct NewLightRequest {
  int lightType;
  bool discVariant;
};

// A button or action that makes an object of `kind`, its text and its
// icon resource under ":/res/icons/".
struct NewObjectEntry {
  const char* text;
  const char* icon;
  int kind;
};

// The object kinds the creation buttons make by name.
inline constexpr int kNewLightKind = 1;
inline constexpr int kNewDecalKind = 5;

// The first entries of both the creation bar and the outliner's row of
// creation buttons, in their order.
inline constexpr std::array<NewObjectEntry, 4> kCommonNewObjects{{
    {"Create new Morvo Scatter object", "create_scatter_icon.svg", 2},
    {"Create new Fur object", "create_fur_icon.svg", 3},
    {"Create new Decal object", "create_decal_icon.svg", kNewDecalKind},
    {"Create new Clipper object", "create_clipper_icon.svg", 7},
}};

// The common entries followed by a table's own.
template <std::size_t N>
constexpr std::array<NewObjectEntry, kCommonNewObjects.size() + N> withCommonNewObjects(
    const std::array<NewObjectEntry, N>& own) {
  std::array<NewObjectEntry, kCommonNewObjects.size() + N> all{};
  std::copy(kCommonNewObjects.begin(), kCommonNewObjects.end(), all.begin());
  std::copy(own.begin(), own.end(), all.begin() + kCommonNewObjects.size());
  return all;
}

// The light types a creation menu offers, in menu order, with the icon
// resource under ":/res/icons/".
struct NewLightShape {
  const char* caption;
  const char* icon;
  NewLightRequest request;
};
inline constexpr std::array<NewLightShape, 7> kNewLightShapes{{
    {"Point", "light_point_icon.svg", {3, false}},
    {"Spot", "light_spot_icon.svg", {4, false}},
    {"Directional", "light_directional_icon.svg", {5, false}},
    {"Rectangle", "light_rectangle_icon.svg", {7, false}},
    {"Disc", "light_disc_icon.svg", {7, true}},
    {"Sphere", "light_sphere_icon.svg", {8, false}},
    {"IES", "light_IES_icon.svg", {6, false}},
}};

// The "Place lights" and "Place decals" tool windows as hidden children
// of `window`, which filters their events (it passes their keys on to the
// viewport's input).
void buildPlacementPanels(QWidget& window, PlaceLightsWidgets& lights, PlaceDecalsWidgets& decals);

// The connections last as long as the controls.
void bindPlacementPanels(AppProps& props, const PlaceLightsWidgets& lights, const PlaceDecalsWidgets& decals,
                         std::function<void(const NewLightRequest&)> newLight);
