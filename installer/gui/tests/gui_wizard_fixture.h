#pragma once
// The wizard front-end on a real engine in the test process: an install
// description packed by klpack into an installer image in a scratch home,
// the engine opened on it, the dialog manager with its workers reporting
// to the test application, message boxes answered by a script, and page
// captures saved as PNG files under the build folder.

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/stattext.h>

#include "dialog_manager.h"
#include "gui_test_support.h"
#include "installer_app.h"
#include "main_frame.h"
#include "packed_installer.h"
#include "payload_test_support.h"
#include "processes/process.h"
#include "recording_console.h"
#include "scoped_environment.h"
#include "test_paths.h"
#include "wini.h"
#include "wx_gui.h"

namespace WizardTest {

using PayloadTest::runProgram;
using PayloadTest::writeText;

// Every static text on `window`, its children included.
inline bool showsText(wxWindow* window, const wxString& text) {
  if (auto* label = dynamic_cast<wxStaticText*>(window); label != nullptr && label->IsShownOnScreen() &&
                                                         label->GetLabel().Contains(text))
    return true;
  for (wxWindow* child : window->GetChildren())
    if (showsText(child, text)) return true;
  return false;
}

// The page panel as shown on screen, also saved under the build folder.
inline wxImage capturePage(MainFrame& frame, const std::string& name) {
  wxPanel* panel = frame.panel();
  frame.Raise();
  frame.Refresh();
  frame.Update();
  pumpFor(std::chrono::milliseconds(150));
  const wxSize size = panel->GetClientSize();
  wxBitmap bitmap(size.x, size.y, 24);
  {
    wxMemoryDC memory(bitmap);
    wxClientDC screen(panel);
    memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
  }
  const wxImage image = bitmap.ConvertToImage();
  std::filesystem::create_directories(GUI_SHOTS_DIR);
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  image.SaveFile(std::string(GUI_SHOTS_DIR) + "/" + name + ".png", wxBITMAP_TYPE_PNG);
  return image;
}

class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    home = dir.file("home");
    prefix = home + "/opt/pellorn";
    for (const char* sub : {"config", "data", "desk", "tmp"}) std::filesystem::create_directories(home + "/" + sub);
    environment.set("HOME", home.c_str());
    environment.set("XDG_CONFIG_HOME", (home + "/config").c_str());
    environment.set("XDG_DATA_HOME", (home + "/data").c_str());
    environment.set("XDG_DESKTOP_DIR", (home + "/desk").c_str());
    environment.set("TMPDIR", (home + "/tmp").c_str());
    gui.setMessageBox([this](const wxString& text, const wxString& title, long) {
      boxes.push_back((title + ": " + text).ToStdString());
      if (answers.empty()) return int(wxOK);
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    });
    gui.setBrowser([this](const wxString& address) {
      opened.push_back(address.ToStdString());
      return browserWorks;
    });
  }

  void TearDown() override {
    if (manager) manager->joinWorker();
    if (MainFrame* frame = gui.frame()) frame->Destroy();
    runUntil([&] { return gui.frame() == nullptr; });
    wxTheApp->ProcessIdle();
    manager.reset();
    setRunningWizard(nullptr, nullptr);
  }

  // Packs `description` (files: alias -> content) with klpack and opens
  // the engine on it as the program does.
  void open(const std::string& description, const std::map<std::string, std::string>& files = {}) {
    const int64_t offset = pack(description, files);
    ASSERT_GE(offset, 0);
    engine = std::make_unique<Wini>(0, 1, 0, false);
    engine->setConsole(&console, 3);
    KUtils::ErrorCode error;
    engine->init(error, work.file("setup").c_str(), offset, Installer::kBackupFiles, Installer::kFromPayload);
    ASSERT_FALSE(error) << error.toString().ptr();
    engine->setGraphicalFrontEnd(gui.isGraphical());
    ASSERT_FALSE(engine->getVariableManager()->init("HostInstallation", engine.get(), &console));
    gui.setInstaller(engine.get());
    manager = std::make_unique<DialogManager>(engine.get(), &gui, &console);
    gui.setDialogManager(manager.get());
    manager->runStepsOnWorkers([](int id) { postWorkerEvent(wxTheApp, id); });
    setRunningWizard(&gui, manager.get());
    bindOnce();
  }

  // Packs the installer image work/setup; its payload offset.
  int64_t pack(const std::string& description, const std::map<std::string, std::string>& files) {
    return PayloadTest::packInstaller(work, KLPACK_TOOL, INSTALLER_OFFSET_PROBE, description, files);
  }

  // Starts the wizard as its application does: initialisation on a worker,
  // the first page when its event arrives.
  void start() {
    ASSERT_FALSE(manager->initAndRun());
    ASSERT_TRUE(runUntil([&] { return gui.frame() != nullptr && gui.frame()->IsShown(); }))
        << console.text;
    pumpFor(std::chrono::milliseconds(100));
  }

  PageButton* button(const std::string& name) {
    for (std::vector<PageButton>* table : {&gui.frame()->page().buttons, &gui.frame()->page().subButtons})
      for (PageButton& b : *table)
        if (b.description != nullptr && b.description->label == name) return &b;
    return nullptr;
  }

  // A click as the button reports it: a command event to the frame.
  void click(const std::string& name) {
    PageButton* target = button(name);
    ASSERT_NE(target, nullptr) << name;
    ASSERT_TRUE(target->window->IsEnabled()) << name;
    wxCommandEvent event(wxEVT_BUTTON, target->windowId);
    event.SetEventObject(target->window);
    gui.frame()->GetEventHandler()->ProcessEvent(event);
    pumpFor(std::chrono::milliseconds(50));
  }

  std::string variable(const char* name) {
    char buffer[1600] = {};
    engine->getVariableManager()->getVariable(name, buffer, sizeof buffer);
    return buffer;
  }

  PayloadTest::ScratchDir dir;
  PayloadTest::ScratchDir work;
  ScopedEnvironment environment;
  std::string home;
  std::string prefix;
  RecordingConsole console;
  std::unique_ptr<Wini> engine;
  WxGUI gui{false};
  std::unique_ptr<DialogManager> manager;
  std::vector<std::string> boxes;
  std::deque<int> answers;
  std::vector<std::string> opened;
  bool browserWorks = true;

 private:
  // The test application takes the workers' events like the wizard's own.
  static void bindOnce() {
    static const bool bound = [] {
      bindWorkerCompletion(*wxTheApp);
      // The toolkit's own complaints go to the test output, not into a
      // modal box that nobody closes.
      delete wxLog::SetActiveTarget(new wxLogStderr);
      return true;
    }();
    (void)bound;
  }
};

}  // namespace WizardTest
