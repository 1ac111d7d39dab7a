// Test entry of the wizard's tests: starts a private X display server
// (Xvfb) so that the toolkit has a screen, starts the toolkit on it, pins the
// GUI scale to 1 and runs the tests. Listing the tests needs no display.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "gui_scale.h"

namespace {

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// An X server on a display number it chooses itself (-displayfd), so that
// test processes running side by side never collide; stopped on exit.
class PrivateDisplay {
 public:
  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      // The server goes when the tests go, even when they are killed.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-dpi", "96", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
  }
  ~PrivateDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace

// Fontconfig keeps its font cache for the life of the process; the leak
// checker of the sanitizer builds would report it at exit.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// GLib's own threads (its main-context and D-Bus workers) and Pango's font
// loading thread synchronise through futexes the thread checker cannot see;
// races between them and the toolkit inside these libraries are reported
// otherwise.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\nrace:libgio-2.0.so\nrace:libgobject-2.0.so\nrace:libfontconfig.so\n"
         "race:libpango\n";
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_SCALE", "1", 1);
  unsetenv("WAYLAND_DISPLAY");
  PrivateDisplay display;
  if (!display.start()) {
    fprintf(stderr, "could not start the X display server (Xvfb)\n");
    return 1;
  }
  wxApp::SetInstance(new TestApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    fprintf(stderr, "the toolkit did not start\n");
    return 1;
  }
  setGuiScaleForTests(1.0, 1.0);
  // A failed toolkit check fails the test instead of opening a modal box
  // that nobody answers.
  wxSetAssertHandler([](const wxString& file, int line, const wxString& function, const wxString& condition,
                        const wxString& message) {
    ADD_FAILURE_AT(file.utf8_str(), line) << "toolkit assertion in " << function << ": " << condition << " "
                                          << message;
  });
  int result;
  {
    // Tests pump events themselves; an active loop lets them yield.
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    result = RUN_ALL_TESTS();
    wxEventLoopBase::SetActive(nullptr);
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
