#pragma once
// What the object panels and object lists ask of the application, faked:
// undo steps on a scene stack against a fake scene-state model, the one
// pick target, and the status messages shown.

#include <QString>
#include <QStringList>

#include <memory>

#include "gui/object_panels/object_list_widget.h"
#include "gui/object_panels/object_panel_frame.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "tests/undo_fakes.h"
#include "undo/undo_stack.h"

namespace gui_test {

class FakePanelApp final : public PropertyEditRecording, public ObjectListPicking {
 public:
  SceneStatesModel* propertyEditStates() override { return &model; }
  void addUndoAction(std::unique_ptr<Action> action) override {
    if (Action* top = undo.top(); top != nullptr && top->merge(*action) == Action::kMerged) return;
    undo.push(std::move(action));
  }
  void pushPropertyUndoAction(std::unique_ptr<Action> action) override { undo.push(std::move(action)); }
  double propertyMetersScale() const override { return 1.0; }

  void startObjectListPicking(TirselObjectListWidget* widget) override {
    if (target != nullptr && target != widget) target->setPicking(false);
    target = widget;
    if (widget != nullptr) widget->setPicking(true);
  }
  void pushObjectListAction(std::unique_ptr<Action> action) override { undo.push(std::move(action)); }
  void showObjectListMessage(const QString& text, int /*timeoutMs*/) override { messages << text; }

  ObjectPanelServices services() {
    ObjectPanelServices made;
    made.links = &links;
    made.picking = this;
    made.clipperMeshSelected = [this](int32_t id) { meshesSelected.push_back(id); };
    return made;
  }

  undo_test::FakeWorld world;
  undo_test::FakeModel model{world};
  UndoStack undo{50};
  TirselObjectListWidget* target = nullptr;
  QStringList messages;
  std::vector<int32_t> meshesSelected;
  PropertyUILinksManager links{this};
};

}  // namespace gui_test
