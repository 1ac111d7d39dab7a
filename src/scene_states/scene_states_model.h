#pragma once
// The scene states of the open scene as the undo actions use them. A scene
// state names one sub-state of each kind; the model keeps the list of scene
// states, the sub-state names of every kind and which are current, and owns
// the store of sub-state contents.

#include <array>
#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

#include "scene_states/sub_state_type.h"

class SubStatesManager;
struct SubStateData;

// Reserved sub-state names.
inline const QString kNoSubStateName = QStringLiteral("NONE");  // nothing applied for the kind
inline const QString kOriginalSceneName = QStringLiteral("ORIGINAL SCENE");
inline const QString kSavedSceneName = QStringLiteral("SAVED SCENE");
inline const QString kCurrentStateName = QStringLiteral("CURRENT");  // the temporary state of offline renders

// Whether `name` is one of the two sub-states every kind keeps of its own.
inline bool isReservedSceneName(const QString& name) { return name == kOriginalSceneName || name == kSavedSceneName; }

// The five sub-state names of one scene state.
struct SubStateNames {
  QString lights = kNoSubStateName;
  QString environment = kNoSubStateName;
  QString materials = kNoSubStateName;
  QString objects = kNoSubStateName;
  QString postProcessing = kNoSubStateName;

  QString& of(SubStateType kind);
  const QString& of(SubStateType kind) const;

  bool operator==(const SubStateNames&) const = default;
};

struct SceneStateEntry {
  QString name;
  SubStateNames subStates;
};

class SceneStatesModel {
 public:
  // Bit of `flags`: the sub-states were switched by hand since the scene state
  // was applied.
  static constexpr uint32_t ChangedByHand = 1;

  std::vector<SceneStateEntry> sceneStates;
  std::array<QStringList, kSubStateTypeCount> subStateNameList;  // by kind
  std::array<QString, kSubStateTypeCount> currentSubStateName;   // by kind
  QString currentSceneStateName;  // the scene state applied last
  uint32_t flags = 0;

  virtual SubStatesManager& subStatesManager() = 0;

  // Refills the scene-states panel, the scene-state labels of the camera list
  // and the manipulator readout.
  virtual void refreshUi() = 0;

  // Makes the scene state at `index` current and applies its sub-states; an
  // index outside the list applies nothing.
  virtual void applySceneState(int index) = 0;
  // Applies the kind's sub-state `name` and makes it current; "NONE" only
  // marks the kind as having no sub-state.
  virtual void applySubState(const QString& name, SubStateType kind) = 0;
  // Stores the kind's contents of `data` under `name` (not for the reserved
  // scene names); a name other than the current one becomes current and is
  // appended to the kind's list.
  virtual void storeSubState(const QString& name, SubStateType kind, const SubStateData& data,
                             bool setLastApplied) = 0;
  // Removes the sub-state; scene states that named it name "NONE". With
  // `switchToFirst` the first sub-state of the kind is made current and
  // applied first.
  virtual void deleteSubState(const QString& name, SubStateType kind, bool switchToFirst) = 0;
  // Renames the sub-state everywhere, in place, and makes it current.
  virtual void renameSubState(const QString& previous, const QString& name, SubStateType kind) = 0;

  virtual SubStateNames subStateNames(int index) const = 0;
  virtual QStringList sceneStateNames() const = 0;
  virtual void insertSceneState(int index, const SubStateNames& names, const QString& name) = 0;
  virtual void removeSceneState(int index) = 0;
  // Renames the first scene state called `previous`.
  virtual void renameSceneState(const QString& previous, const QString& name) = 0;
  virtual void setSceneStateSubStates(int index, const SubStateNames& names) = 0;

  // `base` while no scene state bears it, else the first "base N" (N from
  // 1) that none bears.
  QString uniqueSceneStateName(const QString& base) const;
  // The kind's sub-state of the scene state at `index` is named by no other
  // scene state and is none of the reserved ones.
  bool isSubStateExclusive(int index, SubStateType kind) const;

 protected:
  ~SceneStatesModel() = default;
};
