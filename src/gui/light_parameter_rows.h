#pragma once
// The property rows of a light's row in the lister: which properties each
// light type shows below its switch, colour and intensity, and in the
// advanced view, and the grid of labelled fields that edits them. A field
// shows the scene's value and sends each user edit; rows of properties
// that do not apply to the light's configuration are hidden.

#include <QByteArray>
#include <QColor>
#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "gui/light_lister_entry.h"

class QCheckBox;
class QGridLayout;
class QWidget;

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

struct LightRowLinks {
  // The property of the row's light; none for a key the light lacks.
  std::function<std::optional<LightPropertyView>(const QByteArray& key)> property;
  std::function<void(const QByteArray& key, const QVariant& value)> edit;
  // A colour for a colour field; invalid when cancelled.
  std::function<QColor(const QColor& current)> chooseColor;
  // A file for a path field; empty when cancelled.
  std::function<QString(const LightPropertyView& view)> choosePath;
};

class LightPropertyRows {
 public:
  LightPropertyRows(QGridLayout& grid, LightRowLinks links);
  LightPropertyRows(const LightPropertyRows&) = delete;
  LightPropertyRows& operator=(const LightPropertyRows&) = delete;

  // Appends the entries' rows; a sun-keys entry takes `sunKeys`, the two
  // widgets of its row.
  void add(std::span<const LightRowEntry> entries, std::pair<QWidget*, QWidget*> sunKeys = {});
  void addSeparator();
  // The scene's values and shown state again, without an edit.
  void refresh();

  // The field and the label (or check box) of a property's row; null when
  // the rows have none.
  QWidget* field(const QByteArray& key) const;
  QWidget* label(const QByteArray& key) const;

 private:
  struct Row {
    QByteArray key;
    LightPropertyKind kind = LightPropertyKind::Number;
    QWidget* label = nullptr;
    QWidget* field = nullptr;
    // A check box in front of the field, and its property.
    QCheckBox* check = nullptr;
    QByteArray checkKey;
  };

  void addProperty(const LightRowEntry& entry, int gridRow);
  QWidget* makeField(const QByteArray& key, const LightPropertyView& view);
  void placeFirstColumn(QWidget* widget, int gridRow, int columnSpan, bool indented);
  void show(const Row& row);

  QGridLayout& grid;
  LightRowLinks links;
  std::vector<Row> rows;
  int nextRow = 0;
};
