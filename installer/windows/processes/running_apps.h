#pragma once
// Finding and stopping running programs, from the process list in /proc.
// A program is named by its executable's file name (letter case ignored)
// and, optionally, a folder: then only a process whose executable lies in
// that folder or below it counts (a path-prefix test that ends at a
// separator, so "/opt/app" does not take in "/opt/app2"). Processes whose
// executable cannot be read (other users') are passed over.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class PConsole;

struct RunningAppEntry {
  static constexpr uint8_t kShownRunning = 1;  // kept for the condition's use
  static constexpr uint8_t kRunning = 2;
  std::string program;
  std::string directory;  // empty: any folder
  uint8_t flags = 0;
};

// The programs asked about, and the processes earlier calls examined that
// matched none of them (process id to start time), so that a dialog that
// asks again and again reads each process only once.
struct RunningAppsQuery {
  std::vector<RunningAppEntry> entries;
  std::unordered_map<int32_t, uint64_t> examined;
};

// Whether the executable at `modulePath` is `program` (in `directory` when
// it is given); a process in another folder is reported to `console`.
bool matchesRunningModule(const std::string& modulePath, const char* program, const char* directory,
                          PConsole* console);
bool isAppRunning(const char* program, const char* directory, PConsole* console);
// Sets kRunning of the entries whose program runs now (and clears it for
// the others); true when any runs. False for an empty list.
bool updateRunningApps(RunningAppsQuery& query, PConsole* console);
// Terminates the first process of `program` inside `directory`, after
// running its executable with "-stop" when `stopFirst` is set. Without a
// folder nothing is terminated: a name alone could match any program.
bool terminateApp(const char* program, bool stopFirst, const char* directory, PConsole* console);
// Whether a process runs exactly the file at `path`.
bool isFileRunning(const char* path);
// Terminates every process that runs exactly the file at `path`; the
// number terminated.
int32_t terminateFileProcesses(const char* path);
