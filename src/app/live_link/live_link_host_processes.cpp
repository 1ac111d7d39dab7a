/*
 * Reads the programs of the running processes from /proc and looks among them for a fixed set of
 * host programs. The list comes through a function, so the check works on names from another
 * source too, and a missing list counts as no host.
 */
#include "app/live_link/live_link_host_processes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

constexpr size_t kMaxListedProcesses = 1024;

constexpr std::array<std::string_view, 7> kLiveLinkHostPrograms = {
    "3dsmax.exe", "sketchup.exe", "cinema 4d.exe", "maya.exe", "rhino.exe", "revit.exe", "houdinifx.exe"};

bool processIdFolder(const std::string& name) {
  // all_of() is true for an empty range, so an empty name is ruled out first; "1234" passes,
  // "self" does not.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::optional<std::vector<std::string>> runningProcessNames() {
  std::error_code error;
  std::filesystem::directory_iterator entries("/proc", error);
  if (error) return std::nullopt;
  std::vector<std::string> names;
  for (const std::filesystem::directory_entry& entry : entries) {
    if (names.size() == kMaxListedProcesses) break;
    if (!processIdFolder(entry.path().filename().string())) continue;
    // Processes of other users, and kernel threads, have no readable program.
    const std::filesystem::path program = std::filesystem::read_symlink(entry.path() / "exe", error);
    // A skipped process does not count towards the limit.
    if (error) continue;
    names.push_back(program.filename().string());
  }
  return names;
}

bool isLiveLinkHostProgram(std::string_view baseName) {
  return std::any_of(kLiveLinkHostPrograms.begin(), kLiveLinkHostPrograms.end(), [baseName](std::string_view host) {
    // Both ends are given, so lengths must match too: "Maya.EXE" is found, "maya" is not.
    return std::equal(baseName.begin(), baseName.end(), host.begin(), host.end(), [](unsigned char a, unsigned char b) {
      return std::tolower(a) == std::tolower(b);
    });
  });
}

bool liveLinkHostProgramRuns(const ProcessListing& listing) {
  const std::optional<std::vector<std::string>> names = listing ? listing() : std::nullopt;
  return names && std::any_of(names->begin(), names->end(), isLiveLinkHostProgram);
}
