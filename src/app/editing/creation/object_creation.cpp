/*
 * Makes new lights, decals and other objects, follows a light or decal while it is being placed,
 * and clones the selection. A light or decal is created, filled with copied or default values and
 * then made pending through setPending, which also selects it; commitPlacedObject or
 * finishPendingPlacement ends that state. The two pending slots share one placingSelection, the
 * applied but not yet recorded selection, so its owner must be settled before a slot changes.
 * Other kinds and clones are recorded in the undo history at once.
 */
#include "app/editing/creation/object_creation.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/editing/app_editing.h"
#include "app/editing/creation/object_creation_scene.h"
#include "app/editing/object_editing_host.h"
#include "app/editing/object_states.h"
#include "app/imports/photometric_file_check.h"
#include "app/editing/placement/placed_object_commit.h"
#include "app/editing/scene_edit_surfaces.h"
#include "app/editing/undo_history.h"
#include "kldx/core_editing.h"
#include "kldx/params/enabled_param.h"
#include "kldx/movable_object_view.h"
#include "kldx/scene_editing.h"
#include "props/kldx_property.h"
#include "scene_states/scene_states_model.h"
#include "scene_states/sub_states_manager.h"
#include "undo/multi_action.h"
#include "undo/object_actions.h"
#include "undo/property_change_actions.h"
#include "app/shell_text.h"

namespace {

constexpr int kCreatedLightKind = 1;
constexpr int kCreatedDecalKind = 5;
constexpr int kCreatedClipperKind = 7;

kldx::ObjectIdTable creationIdTable(const std::vector<int32_t>& ids) {
  kldx::ObjectIdTable table;
  for (int32_t id : ids) table.append(id);
  return table;
}

// The light's kind and disc flag as its properties hold them.
ListedLight listedLightOf(kldx::PropertyList* properties, int32_t id) {
  // Kind 0 and no disc stand for whatever the properties do not tell.
  ListedLight light{id, 0, false};
  if (!properties) return light;
  if (const kldx::Property* type = properties->find("type")) light.kind = type->value().asInt();
  if (const kldx::Property* disc = properties->find("is_disc")) light.disc = disc->value().asBool();
  return light;
}

}  // namespace

ObjectCreation::ObjectCreation(kldx::CoreEditing& core, AppEditing& app, SceneEditSurfaces& surfaces,
                               ObjectCreationScene& scene, UndoHistory& undo, ObjectStateTable& objectStates,
                               Hooks hooks)
    : core(core),
      app(app),
      surfaces(surfaces),
      scene(scene),
      undo(undo),
      objectStates(objectStates),
      hooks(std::move(hooks)) {}

int ObjectCreation::tool() const { return hooks.currentTool ? hooks.currentTool() : creation_tool::kNone; }

void ObjectCreation::setTool(int value) {
  if (hooks.setCurrentTool) hooks.setCurrentTool(value);
}

float ObjectCreation::metersScale() const {
  const float scale = hooks.metersScale ? hooks.metersScale() : 1.0f;
  // A zero, negative or NaN scale fails this comparison and becomes 1, so the default sizes never
  // get a useless factor.
  return scale > 0.0f ? scale : 1.0f;
}

// Null for a negative id, for an object that is gone and for one without properties, so callers
// can pass an empty slot's -1 directly.
kldx::PropertyList* ObjectCreation::propertiesOf(int32_t id) const {
  kldx::MovableObjectView* view = id >= 0 ? core.scene().transformTree().getObject(id) : nullptr;
  return view ? view->properties() : nullptr;
}

// The order matters: the old placement's selection is undone first, then the old object leaves the
// creation set and the new one enters, and only then is the new object selected. The slot must be
// one of this object's two members, since it is read as the old value and overwritten.
void ObjectCreation::setPending(int32_t& slot, int32_t id) {
  // Lets callers clear an empty slot freely; without it, entering the same object again would undo
  // and redo its selection.
  if (slot == id) return;
  // A placement that ends unplaced gives the selection back.
  if (slot >= 0 && placingSelection) std::exchange(placingSelection, nullptr)->undo();
  if (hooks.objectInCreation) {
    // A discarded object is gone already; its list left the set with it.
    if (kldx::PropertyList* left = propertiesOf(slot)) hooks.objectInCreation(*left, false);
    if (kldx::PropertyList* entered = propertiesOf(id)) hooks.objectInCreation(*entered, true);
  }
  slot = id;
  if (id < 0) return;
  // The object being placed is the selection, so that the outliner, the
  // transform fields and the Details box all edit it.
  placingSelection =
      std::make_unique<SelectObjectsAction>(core, creationIdTable({id}), SelectObjectsAction::Operation::Replace, app);
  // Applied without being pushed to the undo history; commitPlacedObject hands it on with the
  // placement's step.
  placingSelection->redo();
}

void ObjectCreation::registerObject(int32_t id) { objectStates.registerObject(id, surfaces.objectFacts(id), 0); }

void ObjectCreation::createObject(int kind, const NewObjectParamsApp& params) {
  if (kind == kCreatedLightKind) {
    // The tool changes before the new light is pending, so a finishPendingPlacement call set off
    // by the change can only end an earlier placement, not this one.
    setTool(creation_tool::kPlaceLights);
    lightKind = params.lightKind;
    lightDisc = params.disc;
    createLight(params.lightKind, params.disc);
    if (hooks.showStatus) {
      hooks.showStatus(QStringLiteral(
          "Ctrl + mouse wheel changes distance. Alt + mouse wheel changes orient mode. Shift + mouse wheel changes "
          "light size for rectangle/sphere and falloff for spot/direct."));
    }
    return;
  }
  if (kind == kCreatedDecalKind) {
    setTool(creation_tool::kPlaceDecals);
    // Without a decal there is nothing to place, so the placement tool is given up again.
    if (!createDecal(true, params.decalMaterial)) {
      setTool(creation_tool::kNone);
    } else if (hooks.showStatus) {
      hooks.showStatus(QStringLiteral("Ctrl + mouse wheel changes rotation. Alt + mouse wheel changes scale."));
    }
    return;
  }
  if (kind == kCreatedClipperKind) setTool(creation_tool::kTranslate);
  const int32_t id = scene.createObject(kind, defaultObjectName(kind, 0, false));
  if (id < 0) return;
  registerObject(id);
  auto select = std::make_unique<SelectObjectsAction>(core, creationIdTable({id}),
                                                      SelectObjectsAction::Operation::Replace, app);
  // The selection takes effect here; the push that follows only records it.
  select->redo();
  undo.push(std::move(select), false);
  // Set directly on the scene, so the rotation is not part of the selection step pushed above.
  if (kind == kCreatedClipperKind) scene.setObjectRotation(id, newClipperRotation(scene.upAxisIsZ()));
}

int32_t ObjectCreation::createLight(int kind, bool disc) {
  // Ends an earlier light's placement before anything can fail, so that the early returns below
  // leave no light pending.
  setPending(pending, -1);
  const int32_t id = scene.createObject(kCreatedLightKind, defaultObjectName(kCreatedLightKind, kind, disc));
  if (id < 0) return -1;
  registerObject(id);

  const kldx::TransformTreeAccess& tree = core.scene().transformTree();
  const auto propertiesOf = [&tree](int32_t object) -> kldx::PropertyList* {
    kldx::MovableObjectView* view = tree.getObject(object);
    return view ? view->properties() : nullptr;
  };
  kldx::PropertyList* properties = propertiesOf(id);
  if (!properties) return -1;
  std::vector<ListedLight> lights;
  for (int32_t listed : scene.listedLights()) lights.push_back(listedLightOf(propertiesOf(listed), listed));
  const std::optional<int32_t> like = likeLight(lights, id, kind, disc);
  // Stays null when no like light is found or when the one found has no properties; either way the
  // defaults are used.
  kldx::PropertyList* source = like ? propertiesOf(*like) : nullptr;
  if (source) {
    properties->copyValuesFrom(*source);
    // The light copied from may be switched off, but the new one has to be on to be seen while it
    // is placed.
    if (kldx::Property* enabled = properties->find("enabled")) enabled->setValue(kldx::Variant(true));
  } else {
    for (const auto& [key, value] : newLightDefaults(kind, disc, metersScale())) {
      if (kldx::Property* property = properties->find(key)) property->setValue(value);
    }
  }
  // Comes after the copy: a light that took over a file from its source is then not asked about.
  if (kind == light_kind::kIes) askPhotometricFile(*properties);
  // Writing the starting values is not an edit by the user. commitPlacedObject sets the flags anew
  // by comparing with the defaults.
  properties->clearModifiedFlags();
  scene.addLightToGroups(id);
  if (hooks.rebuildLightsUI) hooks.rebuildLightsUI();
  // Registers the light a second time, now with the facts read after its values and groups were
  // set.
  registerObject(id);
  setPending(pending, id);
  return id;
}

void ObjectCreation::askPhotometricFile(kldx::PropertyList& light) {
  kldx::Property* file = light.find("ies_file");
  // An existing file name is kept, and without a chooser the light simply stays without a file.
  if (!file || file->value().asString().length() > 0 || !hooks.choosePhotometricFile) return;
  const QString path = hooks.choosePhotometricFile();
  if (path.isEmpty()) return;
  // An empty text means the file was accepted. A refused file leaves the property untouched, and
  // the light is still created.
  if (const QString error = photometricFileError(path); !error.isEmpty()) {
    if (hooks.showError) hooks.showError(QStringLiteral("Open Photometric file"), error);
    return;
  }
  file->setValue(kldx::Variant(charStringOf(path)));
  if (hooks.photometricFileTaken) hooks.photometricFileTaken(path);
}

bool ObjectCreation::createDecal(bool autoFit, kldx::Material* given) {
  setPending(pendingDecal, -1);
  const kldx::TransformTreeAccess& tree = core.scene().transformTree();
  const auto isDecal = [&tree](int32_t id) {
    const kldx::MovableObjectView* object = tree.getObject(id);
    return object && object->kind() == kCreatedDecalKind;
  };
  const ObjectEditingHost& host = surfaces.objects();
  std::optional<int32_t> source;
  // The selection is searched before the whole scene. With a light 4 and a decal 9 selected, 9 is
  // the source even if decal 2 comes first in the scene.
  for (const std::vector<int32_t>& candidates : {host.selectedObjects(), everyObject(host)}) {
    const auto found = std::find_if(candidates.begin(), candidates.end(), isDecal);
    if (found == candidates.end()) continue;
    source = *found;
    break;
  }
  kldx::Material* material = source ? surfaces.objectFacts(*source).material : nullptr;
  // A given material wins over the browser's, and the browser's over the source decal's. The
  // browser is asked with true when a source exists, so while its page is hidden it yields null
  // and the source's material stays.
  if (given)
    material = given;
  else if (hooks.browserMaterial)
    if (kldx::Material* chosen = hooks.browserMaterial(source.has_value())) material = chosen;
  // Checked before the scene is asked for an object, so giving up here leaves no decal behind.
  if (!material) {
    if (hooks.showError) hooks.showError(QStringLiteral("Error creating decal"),
                                         QStringLiteral("Please first select a material for the new decal."));
    if (hooks.showMaterials) hooks.showMaterials();
    return false;
  }

  const int32_t id = scene.createObject(kCreatedDecalKind, defaultObjectName(kCreatedDecalKind, 0, false));
  kldx::MovableObjectView* decal = id >= 0 ? tree.getObject(id) : nullptr;
  kldx::PropertyList* properties = decal ? decal->properties() : nullptr;
  kldx::MovableObjectView* sourceView = source ? tree.getObject(*source) : nullptr;
  kldx::PropertyList* sourceProperties = sourceView ? sourceView->properties() : nullptr;
  if (!properties || (source && !sourceProperties)) return false;
  registerObject(id);
  if (sourceProperties) {
    properties->copyValuesFrom(*sourceProperties);
    // These two must not be inherited: a copy of a disabled or excluding decal would otherwise be
    // disabled or excluding as well.
    for (const auto& [key, value] : {std::pair{"enabled", true}, std::pair{"exclusion_mode", false}}) {
      if (kldx::Property* property = properties->find(key)) property->setValue(kldx::Variant(value));
    }
    // An empty name after the copy means the decal has no mask bitmap of its own, so it turns to
    // the source decal for one.
    if (const kldx::Property* mask = properties->find("_mask_bitmap"); mask && mask->value().asString().length() == 0)
      scene.takeDecalMask(id, *source);
  } else {
    for (const auto& [key, size] : newDecalSizes(metersScale())) {
      if (kldx::Property* property = properties->find(key)) property->setValue(size);
    }
  }
  kldx::ObjectIdTable ids;
  ids.append(id);
  core.scene().assignMaterials(ids, {material});
  // Needs the material assigned just above, as the sides are fitted to it.
  if (autoFit && hooks.autoFitDecals && hooks.autoFitDecals()) scene.fitDecalToMaterial(id);
  properties->clearModifiedFlags();
  setPending(pendingDecal, id);
  return true;
}

void ObjectCreation::fitPendingDecal() {
  if (pendingDecal >= 0) scene.fitDecalToMaterial(pendingDecal);
}

// Takes the selection out of placingSelection before clearing the slot; otherwise setPending would
// treat the placement as abandoned and undo it. An object that is not pending is committed with no
// selection part.
void ObjectCreation::commitPlacedObject(int32_t object) {
  // The selection made at the placement's start becomes part of its step.
  std::unique_ptr<Action> selected =
      object == pending || object == pendingDecal ? std::exchange(placingSelection, nullptr) : nullptr;
  // Placed, the object's later edits are undoable ones.
  if (object == pending) setPending(pending, -1);
  if (object == pendingDecal) setPending(pendingDecal, -1);
  // Values the placement left away from their defaults count as edits, so
  // the configuration file stores them.
  const kldx::TransformTreeAccess& tree = core.scene().transformTree();
  kldx::MovableObjectView* view = tree.getObject(object);
  if (kldx::PropertyList* properties = view ? view->properties() : nullptr) {
    for (int i = 0; i < properties->count(); ++i) {
      kldx::Property* property = properties->at(i);
      // A property at its default keeps its flags: with a default of 1, a value of 1 is passed
      // over and a value of 3 is marked. The OR keeps flags that are already set.
      if (!(property->value() == property->defaultValue()))
        property->setFlags(property->flags() | kldx::Property::Modified);
    }
  }
  if (view && view->kind() == kCreatedLightKind && hooks.rebuildLightsUI) hooks.rebuildLightsUI();
  PlacedObjectCommit(core, app, undo, objectStates)
      .commit(object, surfaces.objectFacts(object).material, std::move(selected));
}

void ObjectCreation::finishPendingPlacement() {
  // With nothing pending, the status message is left alone, since it may belong to something else.
  if (pending < 0 && pendingDecal < 0) return;
  setPending(pending, -1);
  setPending(pendingDecal, -1);
  if (hooks.showStatus) hooks.showStatus(QString());
}

void ObjectCreation::cloneSelection() {
  const std::vector<int32_t> selected = surfaces.objects().selectedObjects();
  if (selected.empty()) return;
  std::vector<ClonedObject> made;
  // The list `made` supplies the source and clone pairs whose state records are copied below,
  // while the returned clones are the ones shown and selected.
  const std::vector<ClonedObject> clones = scene.cloneObjects(selected, made);
  if (clones.empty()) return;

  bool assignmentCopied = false;
  for (const ClonedObject& node : made) {
    registerObject(node.clone);
    // Looked up after registerObject, which gives the clone the record that is then overwritten
    // with the source's.
    const ObjectStateEntry* from = objectStates.find(node.source);
    ObjectStateEntry* to = objectStates.find(node.clone);
    if (!from || !to) continue;
    *to = *from;
    assignmentCopied = assignmentCopied || (from->flags & object_state::kMaterialChanged) != 0;
  }
  // Called once after the loop, however many copied records carry a changed material.
  if (assignmentCopied && hooks.materialStateChanged) hooks.materialStateChanged();
  if (hooks.rebuildLightsUI) hooks.rebuildLightsUI();

  std::vector<int32_t> ids;
  for (const ClonedObject& clone : clones) ids.push_back(clone.clone);
  const kldx::ObjectIdTable cloneIds = creationIdTable(ids);
  // Lights keep shining when only hidden: clones with an `enabled` switch
  // are switched on by the step too, so that its undo switches them off.
  SceneStatesModel& model = app.sceneStatesModel();
  auto switches = std::make_unique<CorePropsChangeAction>(model);
  std::vector<int32_t> subtree;
  std::set<int32_t> visited;
  // All calls share `visited`, so an object reached from two clones is not meant to be listed
  // twice.
  for (int32_t id : ids) appendSubtree(surfaces.objects(), id, subtree, visited);
  for (int32_t id : subtree) {
    if (kldx::Property* enabled = kldx::getEnabledParam(&core, id)) {
      // The old value is given as false whatever the property holds now; that is what makes
      // undoing the step switch the clone off.
      switches->addChange(enabled, kldx::Variant(false), kldx::Variant(true),
                          model.subStatesManager().kindOfProperty(*enabled));
    }
  }
  auto show = std::make_unique<ShowHideObjectsAction>(core, app, &cloneIds, true);
  auto select = std::make_unique<SelectObjectsAction>(core, cloneIds, SelectObjectsAction::Operation::Replace, app);
  std::vector<std::unique_ptr<Action>> parts;
  // Clones without such a switch would give an empty action, which is left out of the step.
  if (switches->changes().count() > 0) {
    switches->updateName();
    switches->redo();
    parts.push_back(std::move(switches));
  }
  show->redo();
  select->redo();
  // The parts are stored in the order in which they were applied: switches, showing, selection.
  parts.push_back(std::move(show));
  parts.push_back(std::move(select));
  // One action for all parts, so a single undo takes back the switches, the showing and the
  // selection together.
  undo.push(std::make_unique<MultiAction>(std::move(parts)), false);

  const int current = tool();
  // Tools 2, 3 and 4 stay on; any other, such as light placement at 7, gives way to translate so
  // the clones can be moved at once.
  if (current != creation_tool::kTranslate && current != creation_tool::kRotate && current != creation_tool::kScale)
    setTool(creation_tool::kTranslate);
}
