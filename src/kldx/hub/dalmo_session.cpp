#include "kldx/hub/dalmo_session.h"

#include <algorithm>
#include <iterator>
#include <memory>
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
  working.withheldFiles.clear();
  progress_.setText("exporting");
  const auto report = [this](const char* text) { progress_.setText(text); };
  if (scene_.exportForSession(working, report) && controller_) {
    // The user decides on the files the export kept back before anything
    // goes out; those allowed join the upload.
    if (!working.withheldFiles.empty()) {
      using File = DalmoCreateSessionRequest::File;
      const std::vector<File> answer = progress_.allowWithheldFiles(working.withheldFiles);
      // Only files the export withheld can join, whatever the answer holds.
      const auto allowed = [&answer](const File& file) {
        return std::ranges::any_of(answer, [&file](const File& chosen) { return chosen.path == file.path; });
      };
      if (!working.files) working.files = std::make_shared<std::vector<File>>();
      std::ranges::copy_if(working.withheldFiles, std::back_inserter(*working.files), allowed);
      std::erase_if(working.withheldFiles, allowed);
    }
    controller_->createSession(working, &progress_);
    return;
  }
  // A failure finishes the display, which then reads the session's state.
  progress_.finish();
}

}  // namespace kldx
