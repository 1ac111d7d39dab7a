/*
 * Maps a sub-state kind to the store request pointers that carry its contents, leaving the other
 * pointers null. The pointers refer into `contents` itself, so it must outlive the result. `None`
 * yields a request with no contents.
 */
#include "undo/sub_state_contents.h"

SubStateData subStateData(SubStateType kind, const SubStateContents& contents) {
  SubStateData data;
  switch (kind) {
    case SubStateType::Lights:
      data.lightValues = &contents.values;
      break;
    case SubStateType::Objects:
      data.objectTransforms = &contents.objects.transforms;
      data.objectVisibility = &contents.objects.visibility;
      data.objectPivots = &contents.objects.pivots;
      break;
    case SubStateType::Materials:
      data.materialAssignments = &contents.assignments;
      data.materialRenderOptions = &contents.values;
      break;
    case SubStateType::PostProcessing:
      data.postValues = &contents.values;
      break;
    case SubStateType::Environment:
      data.environmentValues = &contents.values;
      break;
    case SubStateType::None:
      break;
  }
  return data;
}
