#pragma once
// One light of the light lister: its switch, colour and intensity on one
// line, under a fold-out header with the light's name and kind. A row may
// lead a group of lights that are instances of its light: the members'
// rows are hidden and the leader's controls edit them all.

#include <QFrame>
#include <QPushButton>

#include <functional>
#include <map>
#include <vector>

#include "gui/light_lister_entry.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QToolButton;

// A button filled with its colour; a click asks `chooseColor` for a new one.
class LightListerColorButton final : public QPushButton {
  Q_OBJECT

 public:
  explicit LightListerColorButton(QWidget* parent);
  QColor color() const { return current; }
  // Nothing for the current colour; otherwise stores, emits and restyles.
  void setColor(const QColor& color);

 Q_SIGNALS:
  void colorChanged(const QColor& color);

 private:
  QColor current;
};

class LightListerRow final : public QFrame {
  Q_OBJECT

 public:
  // An edit of the row's controls: the property key and its new value, for
  // the row's light and the lights of its group.
  using Edit = std::function<void(const std::vector<int32_t>& ids, const QByteArray& key, const QVariant& value)>;
  using ColorChooser = std::function<QColor(const QColor& current)>;

  // `manyLights`: built while the scene had over 100 lights (compact form).
  LightListerRow(const ListedSceneLight& light, int mode, bool manyLights, Edit edit, ColorChooser chooseColor,
                 QWidget* parent);
  ~LightListerRow() override;

  const ListedSceneLight& light() const { return entry; }
  int mode() const { return currentMode; }
  bool builtForManyLights() const { return manyLights; }
  void setMode(int mode);
  // The values of the scene's light again, without an edit.
  void showValues(const ListedSceneLight& light);

  QCheckBox* enabledBox() const { return enabled; }
  LightListerColorButton* colorButton() const { return colorPick; }
  QDoubleSpinBox* intensityBox() const { return intensity; }
  QLabel* typeLabel() const { return kind; }
  QToolButton* rolloutButton() const { return rollout; }
  QCheckBox* groupedBox() const { return grouped; }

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
  // The group's name prefix: "[G] " while the row leads members.
  QString groupedName() const;

  ListedSceneLight entry;
  int currentMode = LightUINone;
  bool manyLights;
  Edit edit;
  ColorChooser chooseColor;
  QToolButton* rollout;
  QWidget* body;
  QCheckBox* grouped;
  QCheckBox* enabled;
  LightListerColorButton* colorPick;
  QDoubleSpinBox* intensity;
  QLabel* kind;
  LightListerRow* leader = nullptr;
  std::map<int32_t, LightListerRow*> members;
  bool isSelected = false;
  bool isHighlighted = false;
};
