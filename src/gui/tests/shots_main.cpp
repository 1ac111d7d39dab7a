// Test entry of the pictures: starts a private X display server (Xvfb) for
// the toolkit's xcb platform, then runs the tests. Listing them needs no
// display.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "private_display.h"

// The toolkit's xcb platform talks to the session bus and to fontconfig,
// whose libraries keep memory for the life of the process; the leak checker
// of the sanitizer builds would report it at exit.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  PrivateDisplay display;
  const std::string name = display.start("1920x1200x24");
  if (name.empty()) {
    std::fprintf(stderr, "could not start the X display server (Xvfb)\n");
    return 1;
  }
  setenv("DISPLAY", name.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  return RUN_ALL_TESTS();
}
