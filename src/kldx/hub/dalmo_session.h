#pragma once
// Review sessions on the render core: the background task that creates a
// session from the loaded scene or joins one, the roles it reports through,
// and the participants' points of interest the frame shows.
#include <array>
#include <cstdint>
#include <vector>

#include "kldx/kldx_async_task.h"
#include "kldx/dalmo_session_request.h"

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

// The participants' points of interest while a session runs.
struct DalmoPointsOfInterest {
  struct Point {
    uint32_t id = 0;
    uint32_t type = 0;
    std::array<float, 3> position{};
  };
  std::vector<Point> points;
  bool changed = false;
  std::vector<uint32_t> acceptedTypes;
  // The marker atlas: marker images side by side, each this many pixels.
  std::array<int32_t, 2> markerSize{};
  int32_t markerCount = 0;
};

}  // namespace kldx
