#pragma once
// Which properties a light panel shows for each light type below its
// switch, colour and intensity, and in the advanced view, and where each
// row sits.

#include <QString>

#include <vector>

// Where a row's field sits: a label and the field (auto), the field alone
// in the first column (check) or in the second (value), or across both.
enum class LightRowPlace { Auto, Check, Value, Wide };

struct LightRowEntry {
  enum Kind { Property, Separator, SunKeys };
  Kind kind = Property;
  const char* key = nullptr;
  LightRowPlace place = LightRowPlace::Auto;
  // The next entry shares this entry's grid row.
  bool sharesRow = false;
  bool indented = false;
  // A boolean shown as the check box in front of this row's field.
  const char* checkKey = nullptr;
};

// A group of advanced rows that the details view shows on a tab of its own.
struct LightRowPage {
  QString heading;
  QString icon;
  std::vector<LightRowEntry> entries;
};

// What a light of `type` shows as parameter rows; `hasTexture` is the
// light's `rect_has_texture` when the rows are made.
std::vector<LightRowEntry> lightParameterEntries(int type, bool hasTexture);

// The advanced rows: those of the advanced box and, in the details view,
// the groups that go to pages of their own (all in the box otherwise).
struct LightAdvancedLayout {
  std::vector<LightRowEntry> inBox;
  std::vector<LightRowPage> pages;
};
LightAdvancedLayout lightAdvancedLayout(int type, bool hasTexture, bool details);
