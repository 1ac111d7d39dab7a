#include "kldx/hub/dalmo_session.h"

#include <utility>

#include "kldx/hub/core_services.h"

namespace kldx {

DalmoSessionTask::DalmoSessionTask(bool create, DalmoCreateSessionRequest request, SceneRendering& scene,
                                   DalmoSessionControlling* controller, SessionProgress& progress)
    : create_(create), request_(std::move(request)), scene_(scene), controller_(controller), progress_(progress) {}

void DalmoSessionTask::execute() {
  if (!create_) {
    if (controller_) controller_->joinSession(request_, &progress_);
    return;
  }
  // The export fills a working copy whose export fields start empty.
  DalmoCreateSessionRequest working = request_;
  working.output.clear();
  working.files.reset();
  progress_.setText("exporting");
  const auto report = [this](const char* text) { progress_.setText(text); };
  if (scene_.exportForSession(working, report) && controller_) {
    controller_->createSession(working, &progress_);
    return;
  }
  // A failure finishes the display, which then reads the session's state.
  progress_.finish();
}

}  // namespace kldx
