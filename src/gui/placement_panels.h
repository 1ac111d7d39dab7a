#pragma once
// The "Place lights" and "Place decals" panels bound both ways to their
// settings: a control writes its key, and a key's change moves its
// control without writing back. Choosing a light type asks for a new
// light of that type.

#include <functional>

class AppProps;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

// Any control may be missing.
struct PlaceLightsWidgets {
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

// The connections last as long as the controls.
void bindPlacementPanels(AppProps& props, const PlaceLightsWidgets& lights, const PlaceDecalsWidgets& decals,
                         std::function<void(const NewLightRequest&)> newLight);
