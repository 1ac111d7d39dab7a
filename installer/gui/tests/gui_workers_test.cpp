// What worker threads hand to the wizard: progress and log lines posted
// from a worker reach the page in order, a question asked from a worker is
// answered on the GUI thread, and a worker's question gets the negative
// answer once no loop can take it.

#include <thread>

#include <wx/textctrl.h>

#include "gui_thread_call.h"
#include "gui_wizard_fixture.h"

namespace {

// The bar is the first control and the list the second, so they get the ids 300 and 301. The log
// is looked up by the latter, so a control added in front would break that.
const std::string kProgressPage = R"(<MorvoGroupInstallation><Desc><ProductDesc><Fullname>P</Fullname></ProductDesc></Desc>
  <DefValues/><Dialogs><Progress w="400" h="300">
    <Progress x="10" y="10" w="300" h="20" Name="Overall"/>
    <List x="10" y="40" w="300" h="200" Name="Destfilelist"/>
    <Button x="300" y="250" w="80" h="30" DialogShift="1">Next</Button>
  </Progress><Finish Special="Finish"><Button x="1" y="1">Done</Button></Finish></Dialogs></MorvoGroupInstallation>)";

using WorkersConcurrency = WizardTest::Wizard;

TEST_F(WorkersConcurrency, ProgressAndLogLinesFromAWorkerReachThePageInOrder) {
  open(kProgressPage);
  start();
  MainFrame& frame = *gui.frame();
  auto* log = dynamic_cast<wxTextCtrl*>(frame.FindWindow(301));
  ASSERT_NE(log, nullptr);
  ASSERT_NE(frame.mainProgress(), nullptr);
  engine->setInstallerState(WxGUI::kStateInstalling);

  constexpr int kLines = 200;
  std::thread worker([&] {
    for (int i = 1; i <= kLines; ++i) {
      // The flag is true for each 16th line, the last of them 192. The closing call with a null
      // text and true therefore comes after the eight lines left over.
      gui.addProgressDetail(("line " + std::to_string(i)).c_str(), i % 16 == 0);
      gui.setProgress(i * 100 / kLines);
      gui.keepResponsive();
    }
    gui.addProgressDetail(nullptr, true);
  });
  // The GUI thread keeps handling events while the worker writes.
  const bool done = runUntil([&] { return log->GetValue().Contains("line 200\n"); }, std::chrono::milliseconds(10000));
  // Joined before the assertion, since a failed ASSERT returns at once and destroying a thread
  // that is still joinable ends the process.
  worker.join();
  ASSERT_TRUE(done);
  // The final progress value may still be on its way when the last line has already arrived.
  pumpFor(std::chrono::milliseconds(50));
  std::string expected;
  for (int i = 1; i <= kLines; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(log->GetValue().ToStdString(), expected);
  EXPECT_EQ(frame.mainProgress()->GetValue(), 100);
  engine->setInstallerState(WxGUI::kStateIdle);
}

TEST_F(WorkersConcurrency, AWorkersQuestionIsAnsweredOnTheGuiThread) {
  open(kProgressPage);
  start();
  // runUntil() handles the events here in place of the application's main loop, so the flag is set
  // by hand. Without it the worker would get the negative answer at once, as the next test shows.
  setGuiLoopRunning(true);
  answers = {wxNO, wxYES};
  std::thread::id askedOn;
  gui.setMessageBox([&](const wxString& text, const wxString&, long) {
    askedOn = std::this_thread::get_id();
    boxes.push_back(text.ToStdString());
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  });
  bool first = true, second = false;
  bool finished = false;
  std::thread worker([&] {
    first = gui.askUser("First?", 2);
    second = gui.askUser("Second?", 2);
    // A plain bool is enough, as it is read only after join(), which makes the worker's writes
    // visible to this thread.
    finished = true;
  });
  // This thread must keep handling events before it joins: the worker waits inside askUser() for
  // an answer that is given here, so joining first would leave both waiting for each other.
  const bool answered = runUntil([&] { return boxes.size() == 2; }, std::chrono::milliseconds(5000));
  worker.join();
  setGuiLoopRunning(false);
  ASSERT_TRUE(answered);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(askedOn, std::this_thread::get_id());
  EXPECT_EQ(boxes, (std::vector<std::string>{"First?", "Second?"}));
}

TEST_F(WorkersConcurrency, AWorkersQuestionWithoutALoopGetsTheNegativeAnswer) {
  open(kProgressPage);
  ASSERT_FALSE(guiLoopRunning());
  bool answer = true;
  // Kind 0 accepts wxOK, which the fixture gives when no answer is scripted. A false here
  // therefore cannot come from a box.
  std::thread worker([&] { answer = gui.askUser("Anyone?", 0); });
  worker.join();
  EXPECT_FALSE(answer);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
