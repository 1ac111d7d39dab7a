#include <thread>

#include <wx/panel.h>

#include "gui_test_support.h"
#include "progress_display.h"

namespace {

TEST(ProgressControls, FoundByNameAndClassInTableOrder) {
  ShownFrame shown;
  auto* log = new wxTextCtrl(shown.panel, 300, "", {}, {}, wxTE_MULTILINE);
  auto* destinationPanel = new wxPanel(shown.panel, 301);
  auto* destination = new wxStaticText(shown.panel, 302, "d");
  auto* title = new wxPanel(shown.panel, 303);
  const std::vector<NamedWindow> page = {{"destfilelist", log}, {"Destination", nullptr}, {"OverallProgTitle", title}};
  const std::vector<NamedWindow> sub = {{"DESTINATION", destination}};
  const std::vector<NamedWindow> kept = {{"Destination", destinationPanel}};
  NativeWxProgressBar* bar = new NativeWxProgressBar(shown.panel, 304, 100, {}, {100, 10}, 0);

  const ProgressControls found = findProgressControls({&page, &sub, &kept}, bar);
  EXPECT_EQ(found.logBox, log);
  EXPECT_EQ(found.destinationText, destination);  // the page's entry has no window
  EXPECT_EQ(found.progressTitle, title);
  EXPECT_EQ(found.mainProgress, bar);

  // A "Destination" that is a panel (a Text control) is not used.
  const ProgressControls panelOnly = findProgressControls({&kept, &sub}, nullptr);
  EXPECT_EQ(panelOnly.destinationText, nullptr);
  EXPECT_EQ(panelOnly.logBox, nullptr);
}

// A shown frame that records the worker messages queued to it, ahead of
// the display's own handlers (the last bound runs first).
struct Recorder {
  explicit Recorder(ProgressDisplay& display) {
    display.bindHandlers(shown.frame);
    shown.frame->Bind(EVT_INSTALLER_WORKER, [this](wxCommandEvent& e) {
      ids.push_back(e.GetId());
      e.Skip();
    });
  }
  ShownFrame shown;
  std::vector<int> ids;
};

TEST(ProgressDisplay, RepeatedValuesAndMultiPartRuns) {
  ProgressDisplay display;
  Recorder frame(display);
  display.setProgress(40);
  display.setProgress(40);
  display.setProgress(0);
  display.setProgress(0);
  ASSERT_TRUE(runUntil([&] { return frame.ids.size() >= 3; }));
  pumpFor(std::chrono::milliseconds(20));
  EXPECT_EQ(frame.ids, (std::vector<int>{kProgressChanged, kProgressChanged, kProgressChanged}));

  display.setProgressSteps(3);
  display.beginProgressStep();
  display.setProgress(100);
  EXPECT_EQ(display.progress(), 33);
  display.endProgressStep();
  display.beginProgressStep();
  display.setProgress(50);
  EXPECT_EQ(display.progress(), 50);  // (50 + 100) / 3
  display.endProgressStep();
  display.setProgress(70);
  EXPECT_EQ(display.progress(), 70);
}

TEST(ProgressDisplay, PageWithoutLogBoxDropsLines) {
  ProgressDisplay display;
  Recorder frame(display);
  display.addProgressDetail("dropped", true);
  pumpFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(frame.ids.empty());
}

TEST(ProgressDisplay, TextsReachTheirControls) {
  ShownFrame shown;
  ProgressDisplay display;
  display.bindHandlers(shown.frame);
  auto* title = new wxPanel(shown.panel, 303);
  auto* wrapped = new wxStaticText(title, wxID_ANY, "", {}, {}, 0, ProgressDisplay::kTitleTextName);
  auto* destination = new wxStaticText(shown.panel, 302, "");
  display.setControls({nullptr, destination, title, nullptr});
  display.setProgressTitle("Copying files");
  display.setDestinationText("/opt/app/bin");
  display.setDestinationText(nullptr);
  display.setDestinationText("/opt/app/lib");
  ASSERT_TRUE(runUntil([&] { return destination->GetLabel() == "/opt/app/lib"; }));
  EXPECT_EQ(wrapped->GetLabel(), "Copying files");
}

TEST(ProgressDisplayConcurrency, WorkerLinesAndProgressArriveInOrder) {
  ShownFrame shown;
  ProgressDisplay display;
  display.bindHandlers(shown.frame);
  auto* log = new wxTextCtrl(shown.panel, 300, "", {}, {300, 200}, wxTE_MULTILINE);
  auto* bar = new NativeWxProgressBar(shown.panel, 304, 100, {0, 210}, {100, 10}, 0);
  display.setControls({log, nullptr, nullptr, bar});
  std::thread worker([&] {
    for (int percent : {10, 50}) display.setProgress(percent);
    for (int i = 0; i < 20; ++i) display.addProgressDetail(("line " + std::to_string(i)).c_str(), i % 7 == 6);
    display.addProgressDetail(nullptr, true);
    display.setProgress(100);
  });
  // The GUI thread keeps handling messages while the worker writes.
  ASSERT_TRUE(runUntil([&] { return bar->GetValue() == 100 && log->GetNumberOfLines() >= 20; }));
  worker.join();
  wxTheApp->ProcessPendingEvents();
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(log->GetValue().ToStdString(), expected);
  EXPECT_EQ(bar->GetValue(), 100);
}

}  // namespace
