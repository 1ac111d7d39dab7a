#pragma once
// One light of the light lister: its switch, colour and intensity on one
// line, under a fold-out header with the light's name and kind, and below
// them the rows of the light type's parameters and, in the advanced view,
// its advanced rows (built the first time they show). A row may lead a
// group of lights that are instances of its light: the members' rows are
// hidden and the leader's controls edit them all. The sun's row is a
// tabbed panel whose advanced tab goes while the sun is off.

#include <QFrame>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "gui/light_lister_entry.h"
#include "gui/light_parameter_rows.h"
#include "gui/widgets/color_button.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QTabWidget;
class QToolButton;

class LightListerRow final : public QFrame {
  Q_OBJECT

 public:
  // An edit of the row's controls: the property key and its new value, for
  // the row's light and the lights of its group.
  using Edit = std::function<void(const std::vector<int32_t>& ids, const QByteArray& key, const QVariant& value)>;
  using ColorChooser = std::function<QColor(const QColor& current)>;

  // What the row reads of the scene and tells it.
  struct Services {
    Edit edit;
    ColorChooser chooseColor;
    // A property of a light; none for a key it lacks.
    std::function<std::optional<LightPropertyView>(int32_t id, const QByteArray& key)> property;
    // A file for a path row; empty when cancelled.
    std::function<QString(const LightPropertyView& view)> choosePath;
    // The sun's position mode became animated geolocation or left it; a
    // key button stores the sun's present moment as its start or end key.
    std::function<void(int32_t sunId, bool animated)> sunAnimationToggled;
    std::function<void(int32_t sunId, bool startKey)> sunKeyStored;
  };

  // `manyLights`: built while the scene had over 100 lights (folded, its
  // rows made when it is first opened).
  LightListerRow(const ListedSceneLight& light, int mode, bool manyLights, Services services, QWidget* parent);
  ~LightListerRow() override;

  const ListedSceneLight& light() const { return entry; }
  int mode() const { return currentMode; }
  bool builtForManyLights() const { return manyLights; }
  void setMode(int mode);
  // The header, and the group leader's list of members, show the new name.
  void setLightName(const QString& name);
  // The values of the scene's light again, without an edit.
  void showValues(const ListedSceneLight& light);

  QCheckBox* enabledBox() const { return enabled; }
  TirselColorButton* colorButton() const { return colorPick; }
  QDoubleSpinBox* intensityBox() const { return intensity; }
  QLabel* typeLabel() const { return kind; }
  QToolButton* rolloutButton() const { return rollout; }
  QCheckBox* groupedBox() const { return grouped; }
  // The parameter and advanced rows; null until built. In the details
  // view the advanced groups have pages of their own, on the tabs.
  const LightPropertyRows* parameterRows() const { return parameters.get(); }
  const LightPropertyRows* advancedRows() const { return advanced.get(); }
  QWidget* parameterBox() const { return parameterHolder; }
  QWidget* advancedBox() const { return advancedHolder; }
  QTabWidget* tabWidget() const { return tabs; }
  // The property's field among every row built; null for none.
  QWidget* propertyField(const QByteArray& key) const;
  // The sun's "Set start key" and "Set end key"; null for other lights.
  QPushButton* startKeyButton() const { return startKey; }
  QPushButton* endKeyButton() const { return endKey; }

  // Grouping: a member is hidden under its leader; ungrouping shows it again.
  LightListerRow* groupLeader() const { return leader; }
  const std::map<int32_t, LightListerRow*>& groupMembers() const { return members; }
  void addToGroup(LightListerRow& member);
  void removeFromGroup(LightListerRow& member);
  // All members leave the group; they are shown again unless the lights are
  // being deleted.
  void ungroup(bool deletingAllLights);
  // The row's light and its members' lights.
  std::vector<int32_t> editedIds() const;

  bool selected() const { return isSelected; }
  void setSelected(bool on) { isSelected = on; }
  bool highlighted() const { return isHighlighted; }
  void setHighlighted(bool on);
  // A leader that is not selected itself shows whether any member is.
  void updateGroupHighlight();

 private:
  void updateGroupUi();
  void updateHeaderText();
  // The rows the mode shows, each built once.
  void buildRowsForMode();
  void buildParameterRows();
  void buildAdvancedRows();
  LightRowLinks rowLinks();
  // An edit of the row's lights, then every row shows the scene's values
  // again: an edit may switch other properties on or off.
  void sendEdit(const QByteArray& key, const QVariant& value);
  void refreshRows();
  void updateSunKeyButtons();
  void updateSunTabs();
  // The group's name prefix: "[G] " while the row leads members.
  QString groupedName() const;

  ListedSceneLight entry;
  int currentMode = LightUINone;
  bool manyLights;
  Services services;
  // The details view's tabs; null in the lister's other views.
  QTabWidget* tabs = nullptr;
  // The sun's advanced tab while the sun is off.
  QPointer<QWidget> removedAdvancedPage;
  QToolButton* rollout;
  QWidget* body;
  QWidget* basics;
  QWidget* parameterHolder;
  QWidget* advancedHolder;
  std::unique_ptr<LightPropertyRows> parameters;
  std::unique_ptr<LightPropertyRows> advanced;
  // The details view's pages of advanced groups.
  std::vector<std::unique_ptr<LightPropertyRows>> pages;
  QPushButton* startKey = nullptr;
  QPushButton* endKey = nullptr;
  QCheckBox* grouped;
  QCheckBox* enabled;
  TirselColorButton* colorPick;
  QDoubleSpinBox* intensity;
  QLabel* kind;
  LightListerRow* leader = nullptr;
  std::map<int32_t, LightListerRow*> members;
  bool isSelected = false;
  bool isHighlighted = false;
};
