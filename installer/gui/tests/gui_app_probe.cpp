// A program that starts the wizard's toolkit through WxGUI::run with a
// start-up callback chosen by its argument, for the tests of the
// application start that need a process of their own:
//   fail   - the callback stores exit code 7 and fails: no main loop;
//   quit   - the callback succeeds and the main loop ends at once; the
//            stored exit code 3 is returned;
//   status - prints whether the toolkit started.

#include <cstdio>
#include <cstring>

#include <wx/app.h>

#include "wx_gui.h"

namespace {

int failingStart(void* data) {
  auto* gui = static_cast<WxGUI*>(data);
  std::puts("started");
  gui->setExitCode(7);
  return 1;
}

int quittingStart(void* data) {
  auto* gui = static_cast<WxGUI*>(data);
  gui->setExitCode(3);
  wxTheApp->CallAfter([] {
    std::puts("loop");
    wxTheApp->ExitMainLoop();
  });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  WxGUI gui(false);
  int result = 0;
  if (std::strcmp(mode, "fail") == 0) result = gui.run(failingStart, &gui, nullptr);
  if (std::strcmp(mode, "quit") == 0 || std::strcmp(mode, "status") == 0)
    result = gui.run(quittingStart, &gui, nullptr);
  if (std::strcmp(mode, "status") == 0) std::printf("toolkit=%d\n", gui.toolkitStarted() ? 1 : 0);
  std::fflush(stdout);
  return result;
}
