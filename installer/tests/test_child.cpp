// A small program the process tests start. Commands, in order of the
// arguments:
//   args            print each argument on a line
//   echo            copy standard input to standard output
//   env NAME        print the variable's value or <unset>
//   pwd             print the working folder
//   stderr TEXT     print TEXT on standard error
//   sleep MS        wait
//   await PATH      wait until the file PATH exists (a minute at most, then
//                   end with code 71): the test decides when the child ends
//   signal N        end by signal N
//   exit N          end with code N
//   event NAME      signal the uninstaller event NAME of the default store
//   -stop           note the stop request in the file $TEST_CHILD_STOP_RECORD

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "processes/uninstall_handshake.h"
#include "win32/named_event.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* command = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : "";
    if (std::strcmp(command, "args") == 0) {
      for (int k = 0; k < argc; ++k) std::printf("%s\n", argv[k]);
    } else if (std::strcmp(command, "echo") == 0) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) std::fwrite(buffer, 1, n, stdout);
    } else if (std::strcmp(command, "env") == 0) {
      const char* value = std::getenv(next);
      std::printf("%s\n", value ? value : "<unset>");
      ++i;
    } else if (std::strcmp(command, "pwd") == 0) {
      char cwd[4096];
      std::printf("%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    } else if (std::strcmp(command, "stderr") == 0) {
      std::fprintf(stderr, "%s\n", next);
      ++i;
    } else if (std::strcmp(command, "sleep") == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(next)));
      ++i;
    } else if (std::strcmp(command, "await") == 0) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (access(next, F_OK) != 0) {
        if (std::chrono::steady_clock::now() > end) return 71;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ++i;
    } else if (std::strcmp(command, "signal") == 0) {
      std::fflush(stdout);
      raise(std::atoi(next));
      ++i;
    } else if (std::strcmp(command, "event") == 0) {
      if (!signalUninstallerEvent(next, win32::NamedEvent::defaultScope())) return 70;
      ++i;
    } else if (std::strcmp(command, "-stop") == 0) {
      if (const char* record = std::getenv("TEST_CHILD_STOP_RECORD")) {
        if (FILE* f = std::fopen(record, "a")) {
          std::fprintf(f, "%s -stop\n", argv[0]);
          std::fclose(f);
        }
      }
    } else if (std::strcmp(command, "exit") == 0) {
      std::fflush(stdout);
      return std::atoi(next);
    }
  }
  return 0;
}
