#pragma once
// Whether an application that hosts a live link runs on this machine: the
// render commands that a host may send through the command server are
// accepted only then.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The base names of the running processes' programs, at most 1024 of
// them; none when the process list cannot be read.
using ProcessListing = std::function<std::optional<std::vector<std::string>>()>;
std::optional<std::vector<std::string>> runningProcessNames();

// A program name of a live-link host application, compared without case.
bool isLiveLinkHostProgram(std::string_view baseName);

// A host application is among the listed processes; false when the list
// cannot be read, so an unreadable list grants nothing.
bool liveLinkHostProgramRuns(const ProcessListing& listing);
