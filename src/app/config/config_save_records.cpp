/*
 * Turns the program's editing data into the plain records that a configuration save writes.
 * Cameras, appended scenes, material assignments and scene states are copied into them, with Qt
 * strings converted on the way. Material records keep the raw pointers of the tables they come
 * from, so the materials must outlive the records. A separate pass gathers the distinct materials
 * in use, from the current assignments, the stored sub-states and the objects made in the program.
 */
#include "app/config/config_save_records.h"

#include <QPixmap>

#include <algorithm>
#include <bit>
#include <set>

#include "anim/camera_config.h"
#include "app/editing/object_states.h"
#include "graph/kldx_graph.h"
#include "app/navigation/walkthrough_keyframes.h"
#include "scene_states/program_scene_states.h"
#include "app/shell_text.h"

namespace {

// Keyframe times are kept in milliseconds and saved in seconds: 2500 becomes 2.5.
constexpr float kSavedKeyframeMsPerSecond = 1000.0f;

std::string savedStateText(const QString& text) { return text.toStdString(); }

kldx::SubStateValues savedValues(const SubStateValues& values) {
  kldx::SubStateValues saved;
  saved.reserve(values.size());
  for (const auto& [property, value] : values) saved.push_back({property, value});
  return saved;
}

// The stored values of one kind by sub-state name.
void copySavedValues(const std::map<QString, SubStateValues>& stored, std::map<std::string, kldx::SubStateValues>& out) {
  for (const auto& [name, values] : stored) out[savedStateText(name)] = savedValues(values);
}

kldx::SceneStateEntry savedStateEntry(const QString& name, const SubStateNames& names) {
  // All fields are strings filled by position, so a swapped pair would still compile and save one
  // kind's name under another.
  return {savedStateText(name),
          savedStateText(names.environment),
          savedStateText(names.lights),
          savedStateText(names.materials),
          savedStateText(names.objects),
          savedStateText(names.postProcessing)};
}

}  // namespace

kldx::SavedCameraRecord savedCameraRecord(const CameraConfig& slot) {
  kldx::SavedCameraRecord record;
  record.name = charStringOf(slot.objectName());
  record.settings = slot.settings;
  record.cameraType = slot.cameraType;
  for (const CameraKeyframe& view : slot.keyframes) {
    std::array<float, 12> transform{};
    // Elements 0 to 11 of a keyframe are the transform, and 12 to 14 are passed on singly. The
    // bit_cast below compiles only while the transform type is exactly as large as these 12
    // floats.
    std::copy_n(view.begin(), transform.size(), transform.begin());
    record.keyframes.push_back({std::bit_cast<KUtils::Transform>(transform), view[12], view[13], view[14],
                                view[kCameraKeyframeTime] / kSavedKeyframeMsPerSecond});
  }
  // One keyframe is a still view, so only two or more count as an animation.
  record.animated = slot.keyframes.size() >= 2;
  // A slot without a thumbnail gives a null image, as a null pixmap converts to one.
  record.thumbnail = slot.thumbnail.toImage();
  record.sceneStateIndex = slot.sceneStateIndex;
  record.resolutionX = slot.resolution.width();
  record.resolutionY = slot.resolution.height();
  record.groupIndex = slot.cameraGroupIndex;
  return record;
}

kldx::SceneImportRecord sceneImportRecord(const AppendedSceneEntry& entry) {
  kldx::SceneImportRecord record;
  record.fileName = entry.fileName;
  record.transform = entry.transform;
  record.rootNode = entry.rootId;
  record.ambrel = entry.isAmbrelAsset;
  record.ambrelTriplanar = entry.triplanar;
  record.loopAnimation = entry.loopAnimation;
  record.partsFlags = entry.partsFlags;
  record.sourceSceneId = entry.sceneIndex;
  return record;
}

std::vector<kldx::MaterialAssignmentRecord> materialAssignmentRecords(const TableOfModifiedMaterialAssignment& table) {
  std::vector<kldx::MaterialAssignmentRecord> records;
  // The table's order is kept, one record for each assignment.
  records.reserve(static_cast<size_t>(table.count()));
  for (const ModifiedMaterialAssignment& assignment : table)
    records.push_back({assignment.objectId, assignment.material, assignment.subtreeMaterial});
  return records;
}

kldx::SceneStatesContent sceneStatesContent(ProgramSceneStates& states) {
  kldx::SceneStatesContent content;
  for (size_t kind = 0; kind < kSubStateTypeCount; ++kind) {
    // The program's kind number indexes the saved lists directly, which holds only while both
    // sides number the kinds alike.
    for (const QString& name : states.subStateNameList[kind]) content.names[kind].push_back(savedStateText(name));
  }
  const SubStatesManager::StoredContents& stored = states.store().storedContents;
  copySavedValues(stored.values[kindIndex(SubStateType::Lights)], content.lights);
  copySavedValues(stored.values[kindIndex(SubStateType::Materials)], content.materialOptions);
  copySavedValues(stored.values[kindIndex(SubStateType::PostProcessing)], content.post);
  copySavedValues(stored.values[kindIndex(SubStateType::Environment)], content.environment);
  for (const auto& [name, objects] : stored.objects) {
    const std::string key = savedStateText(name);
    // One stored objects sub-state is split over three maps under the same key; loading joins them
    // again by that name.
    content.transforms[key] = objects.transforms;
    content.visibility[key] = objects.visibility;
    content.pivots[key] = objects.pivots;
  }
  for (const auto& [name, table] : stored.assignments) {
    // A sub-state without a table gets no material entry. The others are copied, so later edits of
    // the table do not reach the saved content.
    if (table)
      content.materials[savedStateText(name)] =
          std::make_shared<std::vector<kldx::MaterialAssignmentRecord>>(materialAssignmentRecords(*table));
  }
  for (const SceneStateEntry& state : states.sceneStates)
    content.states.push_back(savedStateEntry(state.name, state.subStates));
  // The current names are taken kind by kind and not from the current state's own entry, so a
  // sub-state switched on its own is saved as it stands.
  SubStateNames current;
  for (size_t kind = 0; kind < kSubStateTypeCount; ++kind)
    current.of(static_cast<SubStateType>(kind)) = states.currentSubStateName[kind];
  content.current = savedStateEntry(states.currentSceneStateName, current);
  return content;
}

std::vector<const kldx::Material*> collectUsedMaterials(const TableOfModifiedMaterialAssignment& modified,
                                                        ProgramSceneStates* states, kldx::Graph& graph,
                                                        const ObjectStateTable& objects) {
  std::vector<const kldx::Material*> used;
  // Starting with null in the set keeps empty assignments out of the result without a test at each
  // call.
  std::set<const kldx::Material*> seen{nullptr};
  const auto add = [&](const kldx::Material* material) {
    // Keeps the order of first appearance: the pairs (A, null) and (B, A) give A, B.
    if (seen.insert(material).second) used.push_back(material);
  };
  const auto addAssignments = [&](const TableOfModifiedMaterialAssignment& table) {
    for (const ModifiedMaterialAssignment& assignment : table) {
      add(assignment.material);
      add(assignment.subtreeMaterial);
    }
  };
  addAssignments(modified);
  // Stored sub-states may use materials that no object has at present; they are needed when such a
  // state is applied later.
  if (states) {
    for (const auto& [name, table] : states->store().storedContents.assignments) {
      if (table) addAssignments(*table);
    }
  }
  // Objects made in the program are those connected to the new-objects node, their ids on the
  // outgoing side.
  kldx::Graph::ConnectionIterator made(graph, {kldx::Graph::kNewObjects, 0, nullptr}, kldx::Graph::kIn, false);
  while (const kldx::Graph::Connection* link = made.next()) {
    const int32_t id = link->key.out.nodeId;
    // Objects that are also marked temporary contribute no material.
    if (graph.isConnected({kldx::Graph::kMovable, id, nullptr}, {kldx::Graph::kTempObjects, 0, nullptr})) continue;
    // An object without a state entry is passed over, and a null material is dropped by the set.
    if (const ObjectStateEntry* entry = objects.find(id)) add(entry->sceneFileMaterial);
  }
  return used;
}
