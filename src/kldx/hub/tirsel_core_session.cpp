// The render core's review-session tasks and points of interest.
#include <algorithm>

#include "kldx/hub/tirsel_core.h"
#include "kldx/render_log.h"

namespace kldx {

// Returns the id from the task manager, or -1 when there is no scene to hold a session.
int32_t TirselCore::startDalmoSessionTask(const DalmoCreateSessionRequest& request, SessionProgress& progress,
                                          bool create) {
  if (!scene) {
    // Progress is finished here because no task will run to do it, and whoever watches it would
    // wait on.
    progress.finish();
    return -1;
  }
  return asyncTasks->submit(new DalmoSessionTask(create, request, *scene, scene->sessionController(), progress),
                            nullptr);
}

void TirselCore::addDalmoPointOfInterest(uint32_t id, uint32_t type, const std::array<float, 3>& position) {
  if (!dalmoPointsOfInterest) return;
  DalmoPointsOfInterest& list = *dalmoPointsOfInterest;
  // The type is checked first, so an unaccepted type cannot alter an existing point either.
  if (std::find(list.acceptedTypes.begin(), list.acceptedTypes.end(), type) == list.acceptedTypes.end()) {
    logError("ERROR: Could not add Dalmo point of interest with id: %d and type: %d", static_cast<int>(id),
             static_cast<int>(type));
    return;
  }
  // A peer names the points: one entry per id, and a bounded list.
  constexpr std::size_t kMaxDalmoPointsOfInterest = 4096;
  // A known id is overwritten in place, so updates still work with 4096 points listed; a new id is
  // then dropped without marking the list as changed.
  const auto listed = std::find_if(list.points.begin(), list.points.end(), [id](const auto& p) { return p.id == id; });
  if (listed != list.points.end()) {
    *listed = {id, type, position};
  } else if (list.points.size() < kMaxDalmoPointsOfInterest) {
    list.points.push_back({id, type, position});
  } else {
    return;
  }
  list.changed = true;
}

}  // namespace kldx
