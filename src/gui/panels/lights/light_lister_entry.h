#pragma once
// What the light lister shows of one light of the scene, the kinds' names
// and the filter categories the lister sorts them into.

#include <QString>

#include <array>
#include <cstdint>

#include "gui/widgets/buttons/sort_tool_button.h"

struct ListedSceneLight {
  int32_t id = -1;
  QString name;
  // The light's `type` property (10 a sun) and, for a rectangle, its disc flag.
  int type = 0;
  bool disc = false;
  // The light serves as the scene's sun.
  bool sun = false;
  // Kept out of the lister always, or while a live link 1 client is attached.
  bool keptOutOfLister = false;
  bool keptOutDuringLiveLink1 = false;
};

// The lister's display modes of a light row.
enum LightUIMode : int { LightUINone = 0, LightUICompact = 1, LightUIBasic = 2, LightUIAdvanced = 3, LightUIDetails = 4 };

// By creation is by object id.
using LightSortKey = SortChoice;

inline constexpr int kLightFilterCategories = 10;

struct LightFilterCategoryEntry {
  const char* name;
  const char* icon;
};
// By category: 0 Point ... 9 Mesh.
inline constexpr std::array<LightFilterCategoryEntry, kLightFilterCategories> kLightFilterCategoryTable{{
    {"Point", ":/res/icons/light_point_icon.svg"},
    {"Spot", ":/res/icons/light_spot_icon.svg"},
    {"Direct", ":/res/icons/light_directional_icon.svg"},
    {"IES", ":/res/icons/light_IES_icon.svg"},
    {"Rectangle", ":/res/icons/light_rectangle_icon.svg"},
    {"Disc", ":/res/icons/light_disc_icon.svg"},
    {"Sphere", ":/res/icons/light_sphere_icon.svg"},
    {"Dome", ":/res/icons/lights.svg"},
    {"Sun", ":/res/icons/light_sun_icon.svg"},
    {"Mesh", ":/res/icons/light_mesh_icon.svg"},
}};

// The filter category of a light of `type` (a rectangle by its disc flag);
// kinds without a category of their own count as domes.
int lightFilterCategory(int type, bool disc);
// The category's name; "UnknownLightType" outside 0 to 9.
QString lightFilterCategoryName(int category);
// "[Point Light]", "[Rect Light]" ... "[? Light]" for an unknown type.
QString lightTypeName(int type);
