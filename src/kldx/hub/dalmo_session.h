#pragma once
// Review sessions on the render core: the background task that creates a
// session from the loaded scene or joins one, the roles it reports through,
// and the participants' points of interest the frame shows.
#include <array>
#include <cstdint>

#include "kldx/tasks/kldx_async_task.h"
#include "kldx/livelink/dalmo/dalmo_session_request.h"
#include "kldx/livelink/points_of_interest_list.h"

namespace kldx {

class SceneRendering;

// Creates (exporting the loaded scene first) or joins a review session on
// a thread of the task manager.
class DalmoSessionTask final : public AsyncTask {
 public:
  // Neither the scene, the controller nor the progress is owned; they
  // outlive the task. A null controller fails a creation after the export
  // and ignores a join.
  DalmoSessionTask(bool create, DalmoCreateSessionRequest request, SceneRendering& scene,
                   DalmoSessionControlling* controller, SessionProgress& progress);
  void execute() override;
  void done() override { delete this; }

 private:
  bool create_;
  DalmoCreateSessionRequest request_;
  SceneRendering& scene_;
  DalmoSessionControlling* controller_;
  SessionProgress& progress_;
};

// The participants' points of interest while a session runs: the list
// (`entries`, with `shownKinds` the pin types the atlas holds, in atlas
// order), their projection into the view, farthest first, and the atlas
// of the pin icons, side by side, each `markerSize` pixels.
struct DalmoPointsOfInterest : PointsOfInterestList {
  std::array<int32_t, 2> markerSize{};
  // The three values the frame reads: icon width, icon height and the
  // number of icons; nothing is drawn without icons.
  std::array<int32_t, 3> markerValues() const {
    return {markerSize[0], markerSize[1], static_cast<int32_t>(shownKinds.size())};
  }
};

}  // namespace kldx
