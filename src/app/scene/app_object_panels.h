#pragma once
// The outliner's object panels and the lights lister's side of the
// application: the scene objects the Details panels show, the one object
// list at a time that picks objects with tool 6 from clicks in the viewport
// and the outliner (with the tool and the cursor it takes), the scene's
// lights listed from the renderer's light table, and the link layer's edits
// recorded on the scene history against the edit session's scene states.
// Reaches the rest of the program through the application's public members.

#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/object_panels/object_list_widget.h"
#include "gui/panels/lights/light_lister_entry.h"
#include "gui/property_links/property_edit_bracket.h"

class TirselApp;
class QWidget;
namespace kldx {
struct Light;
class MovableObject;
class PropertyOwner;
}  // namespace kldx

class AppObjectPanels final : public ObjectListPicking, public PropertyEditRecording {
 public:
  explicit AppObjectPanels(TirselApp& app) : app(app) {}
  AppObjectPanels(const AppObjectPanels&) = delete;
  AppObjectPanels& operator=(const AppObjectPanels&) = delete;
  ~AppObjectPanels() = default;

  // The object of a Details panel; null without an edit session, and for a
  // camera unless KLDX_ENABLE_PROPERTY_CAMERAS asked for cameras at start.
  kldx::MovableObject* panelObject(int32_t id);

  // ObjectListPicking: a list that starts picking takes tool 6 and the
  // viewport's cross cursor; null ends picking and gives the tool back.
  void startObjectListPicking(TirselObjectListWidget* widget) override;
  void pushObjectListAction(std::unique_ptr<Action> action) override;
  void showObjectListMessage(const QString& text, int timeoutMs) override;
  bool objectListPickingActive() const { return !pickTarget.isNull(); }
  void pickIntoObjectList(int32_t id, bool remove);
  bool objectListAccepts(int32_t id);
  // Picking ends when another tool is chosen.
  void endObjectListPickingForTool(int tool);
  // A clipper took its mesh's placement.
  void onClipperMeshSelected(int32_t id);

  // PropertyEditRecording: unreadable photometric files are refused; a
  // light an edit made equal to others joins their group.
  SceneStatesModel* propertyEditStates() override;
  void addUndoAction(std::unique_ptr<Action> action) override;
  void pushPropertyUndoAction(std::unique_ptr<Action> action) override;
  double propertyMetersScale() const override;
  bool acceptPropertyValue(const kldx::Property& property, const kldx::Variant& value) override;

  // The scene's lights as the window's light lister shows them, from the
  // renderer's light table.
  std::vector<ListedSceneLight> sceneLights() const;
  std::vector<std::vector<int32_t>> instancedLightGroups() const;
  kldx::Light* lightRecord(int32_t id);
  // The owner of the light's "enabled" switch; null for an object that is
  // no listed light.
  kldx::PropertyOwner* enabledParameterOwner(int32_t id);
  // Switches the scene's light on when it holds exactly one.
  void enableSingleSceneLight();
  // The lights' panels of the window made again for the scene's lights.
  void rebuildLightsUI();
  // Rebuilds the Lights page when the scene's light groups differ from those
  // it last saw here: a host's change joins lights to groups in the frame.
  void followLightGroups();

 private:
  // Each light the recorded edit changed joins the group of the lights it
  // now equals; the lister shows the new groups once the edit has returned.
  void regroupEditedLights(const Action& edit);

  TirselApp& app;
  QPointer<TirselObjectListWidget> pickTarget;
  // The tool picking ends with, and the viewport whose cursor shows it.
  int toolBeforePicking = 0;
  QPointer<QWidget> pickCursorWidget;
  // The light groups the Lights page was last seen to follow.
  std::vector<std::vector<int32_t>> seenLightGroups;
};
