#include "progress_display.h"

#include <algorithm>

#include <wx/panel.h>

wxDEFINE_EVENT(EVT_INSTALLER_WORKER, wxCommandEvent);

void postWorkerEvent(wxEvtHandler* target, int id, const wxString& text) {
  auto* event = new wxCommandEvent(EVT_INSTALLER_WORKER, id);
  // A deep copy: the string must not share its buffer with the caller's
  // thread.
  event->SetString(text.Clone());
  wxQueueEvent(target, event);
}

namespace {

wxWindow* findByName(const std::vector<const std::vector<NamedWindow>*>& tables, const char* name) {
  for (const std::vector<NamedWindow>* table : tables) {
    const auto found = std::find_if(table->begin(), table->end(),
                                    [name](const NamedWindow& entry) { return wxString(entry.name).IsSameAs(name, false); });
    if (found != table->end() && found->window) return found->window;
  }
  return nullptr;
}

}  // namespace

ProgressControls findProgressControls(const std::vector<const std::vector<NamedWindow>*>& tables,
                                      ProgressBarInterface* mainProgress) {
  ProgressControls controls;
  controls.logBox = dynamic_cast<wxTextCtrl*>(findByName(tables, "Destfilelist"));
  controls.destinationText = dynamic_cast<wxStaticText*>(findByName(tables, "Destination"));
  controls.progressTitle = dynamic_cast<wxPanel*>(findByName(tables, "OverallProgTitle"));
  controls.mainProgress = mainProgress;
  return controls;
}

ProgressDisplay::ProgressDisplay() { logBuffer_.reserve(1024); }

void ProgressDisplay::bindHandlers(wxEvtHandler* frame) {
  {
    std::lock_guard guard(frameLock_);
    frame_ = frame;
  }
  frame->Bind(EVT_INSTALLER_WORKER, &ProgressDisplay::onProgress, this, kProgressChanged);
  frame->Bind(EVT_INSTALLER_WORKER, &ProgressDisplay::onLog, this, kLogFlushed);
  frame->Bind(EVT_INSTALLER_WORKER, &ProgressDisplay::onDestination, this, kDestinationChanged);
  frame->Bind(EVT_INSTALLER_WORKER, &ProgressDisplay::onTitle, this, kProgressTitleChanged);
}

void ProgressDisplay::detach() {
  std::lock_guard guard(frameLock_);
  if (frame_ == nullptr) return;
  frame_->Unbind(EVT_INSTALLER_WORKER, &ProgressDisplay::onProgress, this, kProgressChanged);
  frame_->Unbind(EVT_INSTALLER_WORKER, &ProgressDisplay::onLog, this, kLogFlushed);
  frame_->Unbind(EVT_INSTALLER_WORKER, &ProgressDisplay::onDestination, this, kDestinationChanged);
  frame_->Unbind(EVT_INSTALLER_WORKER, &ProgressDisplay::onTitle, this, kProgressTitleChanged);
  frame_ = nullptr;
}

void ProgressDisplay::post(int id, const wxString& text) {
  std::lock_guard guard(frameLock_);
  if (frame_) postWorkerEvent(frame_, id, text);
}

void ProgressDisplay::setControls(const ProgressControls& controls) {
  std::lock_guard guard(lock_);
  controls_ = controls;
  logBox_ = controls.logBox;
}

void ProgressDisplay::setProgress(int percent) {
  if (percent != 0 && percent == progress_.load()) return;
  if (multiPart_.load() && partCount_.load() > 0) percent = (percent + partIndex_.load() * 100) / partCount_.load();
  progress_.exchange(percent);
  post(kProgressChanged);
}

void ProgressDisplay::setProgressTitle(const char* text) {
  post(kProgressTitleChanged, wxString::FromUTF8(text ? text : ""));
}

void ProgressDisplay::setDestinationText(const char* text) {
  post(kDestinationChanged, wxString::FromUTF8(text ? text : ""));
}

void ProgressDisplay::addProgressDetail(const char* text, bool flush) {
  std::lock_guard guard(lock_);
  if (!logBox_) return;
  if (text) {
    logBuffer_ += text;
    logBuffer_ += '\n';
  }
  if (flush && !logBuffer_.empty()) post(kLogFlushed);
}

void ProgressDisplay::setProgressSteps(int count) {
  partCount_ = count;
  partIndex_ = 0;
}

void ProgressDisplay::beginProgressStep() { multiPart_ = true; }

void ProgressDisplay::endProgressStep() {
  ++partIndex_;
  multiPart_ = false;
}

void ProgressDisplay::onProgress(wxCommandEvent&) {
  if (controls_.mainProgress) controls_.mainProgress->SetValue(progress_.load());
}

void ProgressDisplay::onLog(wxCommandEvent&) {
  std::lock_guard guard(lock_);
  if (!logBox_) return;
  logBox_->AppendText(wxString::FromUTF8(logBuffer_));
  logBuffer_.clear();
}

void ProgressDisplay::clearLog() {
  std::lock_guard guard(lock_);
  if (logBox_) logBox_->Clear();
}

void ProgressDisplay::onDestination(wxCommandEvent& event) {
  if (controls_.destinationText) controls_.destinationText->SetLabel(event.GetString());
}

void ProgressDisplay::onTitle(wxCommandEvent& event) {
  if (!controls_.progressTitle) return;
  if (auto* text = dynamic_cast<wxStaticText*>(controls_.progressTitle->FindWindow(kTitleTextName)))
    text->SetLabel(event.GetString());
}
