/*
 * Maps a light's type number to a filter category, and a category or type number to display text,
 * using one switch and two constant tables.
 */
#include "gui/panels/lights/light_lister_entry.h"

int lightFilterCategory(int type, bool disc) {
  switch (type) {
    case 0:
    case 3:
      return 0;
    case 1:
    case 4:
      return 1;
    case 2:
    case 5:
      return 2;
    case 6:
      return 3;
    // The disc flag counts only here: type 7 gives 5 with it and 4 without.
    case 7:
      return disc ? 5 : 4;
    case 8:
      return 6;
    case 10:
      return 8;
    case 11:
      return 9;
    default:
      // Type 9 and unlisted numbers end here, so the result is always a valid table index.
      return 7;
  }
}

QString lightFilterCategoryName(int category) {
  if (category < 0 || category >= kLightFilterCategories) return QStringLiteral("UnknownLightType");
  return QString::fromLatin1(kLightFilterCategoryTable[static_cast<size_t>(category)].name);
}

QString lightTypeName(int type) {
  static constexpr std::array<const char*, 12> kLightTypeNames{
      "[Point Light]", "[Spot Light]",  "[Direct Light]", "[Max Point Light]", "[Max Spot Light]", "[Max Direct Light]",
      "[IES Light]",   "[Rect Light]",  "[Sphere Light]", "[Dome Light]",      "[Sun Light]",      "[Mesh Light]"};
  if (type < 0 || type >= static_cast<int>(kLightTypeNames.size())) return QStringLiteral("[? Light]");
  return QString::fromLatin1(kLightTypeNames[static_cast<size_t>(type)]);
}
