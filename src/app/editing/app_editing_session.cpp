/*
 * Connects the edit commands of one loaded scene with the undo history, the object-state records
 * and the scene-state store. create() gets the edit surfaces first and builds the commands over
 * them. A manipulation takes two calls: a snapshot of the placements at its start, and
 * recordManipulation at its end, which turns it into an undo step. Undo actions call back through
 * the AppEditing methods and the scene states through the SceneStateScene ones; both keep the
 * object-state records in step with the scene and tell the window through its hooks.
 */
#include "app/editing/app_editing_session.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/editing/object_states.h"
#include "app/editing/undo_history.h"
#include "app/render/viewport/viewport_rendering.h"
#include "kldx/core_editing.h"
#include "kldx/params/enabled_param.h"
#include "kldx/gizmos/gizmo_state.h"
#include "kldx/movable_object_view.h"
#include "kldx/scene_editing.h"
#include "scene_states/program_scene_states.h"
#include "undo/object_actions.h"

namespace {

constexpr int32_t kEditedCameraKind = 6;

kldx::ObjectIdTable sessionIdTable(const std::vector<int32_t>& ids) {
  kldx::ObjectIdTable table;
  for (int32_t id : ids) table.append(id);
  return table;
}

}  // namespace

std::unique_ptr<AppEditingSession> AppEditingSession::create(ViewportRendering& renderer, ProgramSceneStates& states,
                                                             UndoHistory& undo, ObjectStateTable& objectStates,
                                                             ApplicationHooks hooks) {
  auto session = std::make_unique<AppEditingSession>(states, undo, objectStates, std::move(hooks));
  // The hooks below keep this raw pointer. It stays valid when the unique_ptr is returned, since
  // only the ownership moves and not the session itself.
  AppEditingSession* const self = session.get();
  SceneEditHooks sceneHooks{
      {[self](int32_t id) { self->states.store().forgetObject(id); }, [self] { self->states.refreshUi(); },
       [self] {
         if (self->hooks.duplicateMaterialNameRefused) self->hooks.duplicateMaterialNameRefused();
       }},
      {[self](int32_t id) { self->storeMoveSnapshot(id); }, [self] { self->storeSelectionSnapshot(); },
       [self] {
         if (self->hooks.refreshTransformReadout) self->hooks.refreshTransformReadout();
       }}};
  session->surfaces = renderer.makeEditSurfaces(std::move(sceneHooks));
  if (!session->surfaces) return nullptr;
  kldx::CoreEditing& core = session->surfaces->core();
  ObjectEditingHost& host = session->surfaces->objects();
  session->objectEdits = std::make_unique<ObjectEditCommands>(core, *self, host, undo, objectStates, session->lists);
  session->materials = std::make_unique<MaterialCommands>(core, *self, host, undo, objectStates);
  session->pivotMoves =
      std::make_unique<PivotPlacement>(core, *self, session->surfaces->pivots(), undo, objectStates);
  session->transformEdits = std::make_unique<TransformBarEdits>(session->surfaces->pivots());
  // Without a creation scene neither creation nor placement is made, as the placement tool works
  // through `*session->creation`.
  if (ObjectCreationScene* creationScene = session->surfaces->creation()) {
    // A copy, so that setting materialStateChanged here leaves the session's own hooks unchanged.
    ObjectCreation::Hooks creationHooks = session->hooks.creation;
    creationHooks.materialStateChanged = [self] {
      self->states.store().setModified(SubStateType::Materials, true);
      self->states.refreshUi();
    };
    session->creation = std::make_unique<ObjectCreation>(core, *self, *session->surfaces, *creationScene, undo,
                                                         objectStates, std::move(creationHooks));
    PlacementScene* placementScene = session->surfaces->placement();
    if (placementScene && session->hooks.placementSettings) {
      LightDecalPlacement::Hooks placementHooks = session->hooks.placement;
      // Taken from the creation hooks, so that placing and creating an object use the same scale.
      placementHooks.metersScale = session->hooks.creation.metersScale;
      session->placementTool = std::make_unique<LightDecalPlacement>(
          *session->hooks.placementSettings, *session->creation, *placementScene, core.scene().transformTree(),
          std::move(placementHooks));
    }
  }
  // Comes last, because the store may call the session from here on and
  // collectMaterialAssignments, for one, needs `materials` to exist.
  states.store().setScene(self);
  return session;
}

AppEditingSession::AppEditingSession(ProgramSceneStates& states, UndoHistory& undo, ObjectStateTable& objectStates,
                                     ApplicationHooks hooks)
    : states(states), undo(undo), objectStates(objectStates), hooks(std::move(hooks)) {}

AppEditingSession::~AppEditingSession() {
  // Without surfaces create() gave up before it set the store's scene, so there is nothing of this
  // session to take back. The members go afterwards in reverse order of declaration: the placement
  // tool before the creation it uses, and the surfaces after all the commands built over them.
  if (surfaces) states.store().setScene(nullptr);
}

void AppEditingSession::registerSceneObjects() {
  for (int32_t id : everyObject(objects())) objectStates.registerObject(id, surfaces->objectFacts(id), 0);
}

void AppEditingSession::registerNewObjects() {
  for (int32_t id : everyObject(objects())) {
    const ObjectStateEntry* entry = objectStates.find(id);
    // Finding an entry is not enough: one without the registered flag is treated as new too.
    if (!entry || !(entry->flags & object_state::kRegistered))
      objectStates.registerObject(id, surfaces->objectFacts(id), 0);
  }
}

void AppEditingSession::storeSelectionSnapshot() {
  snapshot.clear();
  const kldx::TransformTreeAccess& tree = core().scene().transformTree();
  std::vector<int32_t> subtree;
  // Shared by all the calls below, as selected objects can lie under one another. With parent 3
  // and its child 5 both selected, the snapshot holds one placement for 3 and one for 5.
  std::set<int32_t> visited;
  for (int32_t id : objects().selectedObjects()) appendSubtree(objects(), id, subtree, visited);
  for (int32_t id : subtree) snapshot.try_emplace(id, ObjectPlacement{tree.getTransform(id), tree.getPivot(id)});
}

// Replaces the whole snapshot with this one object, without its descendants and whatever the
// selection is.
void AppEditingSession::storeMoveSnapshot(int32_t id) {
  const kldx::TransformTreeAccess& tree = core().scene().transformTree();
  snapshot.clear();
  snapshot.emplace(id, ObjectPlacement{tree.getTransform(id), tree.getPivot(id)});
}

void AppEditingSession::recordManipulation() {
  // No stored placements means there is nothing to go back to, so no step is made. It also keeps
  // the all_of below from being true for an empty snapshot.
  if (snapshot.empty()) return;
  // A light or decal still following the cursor is in no step yet, as its
  // other edits: its placement records where it lands, and a preview given
  // up unplaced leaves nothing behind to undo or to save.
  const auto inCreation = [this](const auto& entry) {
    return creation && (entry.first == creation->pendingLight() || entry.first == creation->pendingDecalObject());
  };
  // All entries have to be in creation: a pending light moved together with an ordinary object is
  // recorded as a normal step. Without an object creation nothing is pending, and the step is
  // recorded too.
  if (std::all_of(snapshot.begin(), snapshot.end(), inCreation)) {
    snapshot.clear();
    if (hooks.refreshTransformReadout) hooks.refreshTransformReadout();
    return;
  }
  // Built while the snapshot still holds the placements from before the manipulation, which the
  // action can get through moveSnapshot().
  auto step = std::make_unique<ManipulateObjectsAction>(core(), *this, states);
  // The action marks its objects when replayed; the first time is now.
  std::vector<int32_t> moved;
  for (const auto& [id, placement] : snapshot) moved.push_back(id);
  const kldx::ObjectIdTable movedIds = sessionIdTable(moved);
  // The manipulator's mode at this moment decides for the whole step: its objects are marked
  // either as moved or as having a moved pivot, not both.
  if (core().scene().gizmos().manipulatorMode() == kldx::GizmoState::kPivotMode) {
    markPivotsMoved(&movedIds);
  } else {
    markObjectsMoved(&movedIds);
  }
  // The manipulator has already moved the objects, so the step is stored without being replayed
  // here.
  undo.push(std::move(step), false);
  states.refreshUi();
  if (hooks.refreshTransformReadout) hooks.refreshTransformReadout();
}

void AppEditingSession::recordSelection(const std::vector<int32_t>& removed, const std::vector<int32_t>& added) {
  // Keeps a click that changed nothing from becoming an undo step.
  if (removed.empty() && added.empty()) return;
  auto step = SelectObjectsAction::recorded(core(), sessionIdTable(removed), sessionIdTable(added), *this);
  step->redo();
  undo.push(std::move(step), false);
}

void AppEditingSession::selectExactly(const std::vector<int32_t>& ids) {
  // Takes the complete new selection, where recordSelection takes only the differences.
  auto step = std::make_unique<SelectObjectsAction>(core(), sessionIdTable(ids),
                                                    SelectObjectsAction::Operation::Replace, *this);
  // Has to run before the push: only by running does the step find out whether it changed
  // anything, and that decides if it is recorded.
  step->redo();
  // A step that changed nothing marks itself and is not recorded.
  undo.push(std::move(step), false);
}

void AppEditingSession::storeSelectionSet(int index) {
  // Valid indexes are 0 to 9. at() throws for others, negative ones included, since -1 becomes a
  // huge size_t.
  selectionSets.at(static_cast<std::size_t>(index)) = objects().selectedObjects();
}

void AppEditingSession::recallSelectionSet(int index) {
  // A set that was never stored is empty, so recalling it clears the selection, which can be
  // undone like any other selection step.
  selectExactly(selectionSets.at(static_cast<std::size_t>(index)));
}

SceneStatesModel& AppEditingSession::sceneStatesModel() { return states; }

void AppEditingSession::collectModifiedMaterialAssignments(TableOfModifiedMaterialAssignment& table) {
  materials->collectModifiedMaterialAssignments(table);
}

void AppEditingSession::applyMaterialAssignments(const TableOfModifiedMaterialAssignment& table) {
  materials->applyMaterialAssignments(table);
}

void AppEditingSession::gui_updateSelection(const kldx::ObjectIdTable& removed, const kldx::ObjectIdTable& added) {
  if (hooks.selectionChanged) hooks.selectionChanged(removed, added);
}

void AppEditingSession::gui_updateVisibility(const kldx::ObjectIdTable* ids, bool visible) {
  std::vector<int32_t> subtree;
  std::set<int32_t> visited;
  // Null stands for every object, while an empty table gives no roots and so changes no object.
  const std::vector<int32_t> roots = ids ? std::vector<int32_t>(ids->begin(), ids->end()) : everyObject(objects());
  for (int32_t id : roots) appendSubtree(objects(), id, subtree, visited);
  for (int32_t id : subtree) {
    if (!kldx::getEnabledParam(&core(), id)) {
      const ObjectStateEntry* entry = objectStates.find(id);
      // Read before setVisibility overwrites the flag. An object without a record is taken to have
      // been in the opposite state: when hiding it, `visible` is false and wasVisible becomes
      // true, so it counts as a real change.
      const bool wasVisible = entry ? (entry->flags & object_state::kVisible) != 0 : !visible;
      states.store().recordVisibilityChange(id, wasVisible, visible);
    }
    objectStates.setVisibility(id, visible);
  }
  // Called once for the whole batch, with the descendants included, after all records are up to
  // date.
  if (hooks.visibilityChanged) hooks.visibilityChanged(subtree, visible);
}

std::vector<int32_t> AppEditingSession::idsOrSelection(const kldx::ObjectIdTable* ids) const {
  // An empty table is not the same as null: it gives no ids and does not fall back to the
  // selection.
  if (ids) return {ids->begin(), ids->end()};
  return surfaces->objects().selectedObjects();
}

void AppEditingSession::mark(const kldx::ObjectIdTable* ids, uint32_t flag) {
  objectStates.mark(idsOrSelection(ids), flag);
}

void AppEditingSession::markObjectsMoved(const kldx::ObjectIdTable* ids) { mark(ids, object_state::kTransformChanged); }

void AppEditingSession::markPivotsMoved(const kldx::ObjectIdTable* ids) { mark(ids, object_state::kPivotChanged); }

void AppEditingSession::onMaterialAssignmentApplied(const kldx::ObjectIdTable&, const std::vector<kldx::Material*>&,
                                                    const std::vector<KUtils::CharString>&) {
  // The arguments are not needed, since the sub-state is only flagged as modified as a whole;
  // which assignments changed is asked later through collectMaterialAssignments.
  states.store().setModified(SubStateType::Materials, true);
}

void AppEditingSession::onObjectRenamed(int32_t id) {
  if (hooks.objectRenamed) hooks.objectRenamed(id);
}

std::optional<ObjectPlacement> AppEditingSession::objectPlacement(int32_t id) const {
  const kldx::TransformTreeAccess& tree = surfaces->core().scene().transformTree();
  // Filled for whatever id is given, so the result is never empty here.
  return ObjectPlacement{tree.getTransform(id), tree.getPivot(id)};
}

void AppEditingSession::setObjectTransform(int32_t id, const KUtils::Transform& transform) {
  surfaces->setObjectTransform(id, transform);
}

void AppEditingSession::setObjectPivot(int32_t id, const KUtils::Vector& pivot) { surfaces->setObjectPivot(id, pivot); }

// Changes the scene only. The object-state record and the window's hook are served by
// visibilityApplied.
void AppEditingSession::setObjectVisible(int32_t id, bool visible) {
  kldx::ObjectIdTable one;
  one.append(id);
  core().scene().setObjectsVisible(&one, visible);
}

bool AppEditingSession::isCamera(int32_t id) const {
  const kldx::MovableObjectView* object = surfaces->core().scene().transformTree().getObject(id);
  // An id the transform tree does not know gives null and counts as no camera.
  return object && object->kind() == kEditedCameraKind;
}

void AppEditingSession::collectMaterialAssignments(TableOfModifiedMaterialAssignment& table) {
  materials->collectModifiedMaterialAssignments(table);
}

void AppEditingSession::transformApplied(int32_t id) {
  const int32_t ids[] = {id};
  // Marks exactly this object, independent of the selection, and pushes no undo step, unlike
  // recordManipulation.
  objectStates.mark(ids, object_state::kTransformChanged);
}

void AppEditingSession::pivotApplied(int32_t id) {
  const int32_t ids[] = {id};
  objectStates.mark(ids, object_state::kPivotChanged);
}

void AppEditingSession::visibilityApplied(int32_t id, bool visible) {
  // Unlike gui_updateVisibility, this neither walks the descendants nor records a change in the
  // store: it only brings the record and the window in line with a visibility already applied.
  objectStates.setVisibility(id, visible);
  if (hooks.visibilityChanged) hooks.visibilityChanged({id}, visible);
}
