// Test entry of the wizard's tests: starts a private X display server
// (Xvfb) so that the toolkit has a screen, starts the toolkit on it, pins the
// GUI scale to 1 and runs the tests. Listing the tests needs no display.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "gui_scale.h"
#include "private_display.h"

namespace {

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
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
  const std::string name = display.start("1280x1024x24");
  if (name.empty()) {
    fprintf(stderr, "could not start the X display server (Xvfb)\n");
    return 1;
  }
  setenv("DISPLAY", name.c_str(), 1);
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
