#pragma once
// The hand-over of progress, status texts and log lines from the
// installation's worker threads to the progress page. The worker side only
// stores values and queues events; the GUI side's handlers change the
// windows.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "progress_bars.h"

// The one event type of every message from the workers; the window id
// tells them apart.
wxDECLARE_EVENT(EVT_INSTALLER_WORKER, wxCommandEvent);

enum WorkerEventId : int {
  kInitialisationDone = 4312,
  kProgressChanged = 4313,
  kLogFlushed = 4314,
  kDestinationChanged = 4315,
  kOperationFinished = 4316,
  kProgressTitleChanged = 4317,
};

// Queues a worker message to `target`; safe from any thread.
void postWorkerEvent(wxEvtHandler* target, int id, const wxString& text = wxString());

// The controls of the progress page the messages go to; any may be null.
struct ProgressControls {
  wxTextCtrl* logBox = nullptr;            // "Destfilelist"
  wxStaticText* destinationText = nullptr;  // "Destination"
  wxWindow* progressTitle = nullptr;       // "OverallProgTitle"
  ProgressBarInterface* mainProgress = nullptr;  // "Overall"
};

// A control of the page by its name in the install description; the
// window is null when the control made none.
struct NamedWindow {
  std::string name;
  wxWindow* window = nullptr;
};

// Looks the progress page's controls up by name, without regard to case,
// in the tables in order (the page's, the sub-dialog's, the kept ones): in
// each table only the first control of that name counts, and the search
// ends at one with a window. A window of an unexpected class is not used.
ProgressControls findProgressControls(const std::vector<const std::vector<NamedWindow>*>& tables,
                                      ProgressBarInterface* mainProgress);

class ProgressDisplay {
 public:
  // The child of the progress title panel whose label shows the title.
  static constexpr const char* kTitleTextName = "WrappedStaticText_PrivateName";

  ProgressDisplay();

  // GUI thread: binds the handlers of ids 4313, 4314, 4315 and 4317 on
  // `frame`, where the worker side queues them.
  void bindHandlers(wxEvtHandler* frame);
  // GUI thread, before the frame or this goes: the handlers are unbound and
  // nothing is queued to the frame any more.
  void detach();
  // GUI thread: the controls of the page just built.
  void setControls(const ProgressControls& controls);

  // Any thread.
  void setProgress(int percent);
  void setProgressTitle(const char* text);
  void setDestinationText(const char* text);
  // Appends the line (with a line feed) when the page has a log box; with
  // `flush`, asks the GUI thread to show what is buffered.
  void addProgressDetail(const char* text, bool flush);

  // GUI thread: empties the log box, when the page has one.
  void clearLog();

  // The multi-part run: `count` steps share the bar.
  void setProgressSteps(int count);
  void beginProgressStep();
  void endProgressStep();

  int progress() const { return progress_.load(); }

 private:
  void onProgress(wxCommandEvent& event);
  void onLog(wxCommandEvent& event);
  void onDestination(wxCommandEvent& event);
  void onTitle(wxCommandEvent& event);

  // Queues a message to the frame unless it is gone.
  void post(int id, const wxString& text = wxString());

  // Guards the frame, which goes on the GUI thread while workers post.
  std::mutex frameLock_;
  wxEvtHandler* frame_ = nullptr;
  // Guards the buffer and the log box, which the GUI thread replaces when
  // it builds another page while a worker writes lines.
  std::mutex lock_;
  std::string logBuffer_;
  wxTextCtrl* logBox_ = nullptr;
  ProgressControls controls_;
  std::atomic<int> progress_{0};
  std::atomic<bool> multiPart_{false};
  std::atomic<int> partIndex_{0};
  std::atomic<int> partCount_{0};
};
