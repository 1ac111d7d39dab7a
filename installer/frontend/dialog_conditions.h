#pragma once
// Conditions that special dialogs build when they are entered and that the
// dialog flow tests again whenever the user tries to leave them: no listed
// program still runs, no listed outside application is still installed.

#include <cstdint>
#include <string>
#include <vector>

#include "installer.h"
#include "processes/running_apps.h"

class InstallerUI;

class DlgCondition {
 public:
  virtual ~DlgCondition() = default;
  // Non-zero when the condition holds.
  virtual int evaluate(Installer* engine, InstallerUI* ui) = 0;
  // One line under the front-end's detail output.
  static void report(InstallerUI* ui, const char* text);
};

// Holds while none of the listed programs runs; the front-end's list of the
// running ones is rewritten only when that set changed since the last test.
class RunningAppsCondition final : public DlgCondition {
 public:
  int evaluate(Installer* engine, InstallerUI* ui) override;
  void add(std::string program, std::string directory) {
    m_query.entries.push_back({std::move(program), std::move(directory), 0});
  }
  RunningAppsQuery& query() { return m_query; }

 private:
  RunningAppsQuery m_query;
};

// Holds while every outside application whose removal did not fail is gone.
// Each entry is an application the engine found installed; those whose
// removal did not fail are done.
class ExternalInstallationCondition final : public DlgCondition {
 public:
  int evaluate(Installer* engine, InstallerUI* ui) override;
  std::vector<ExternalApplication>& applications() { return m_applications; }

 private:
  std::vector<ExternalApplication> m_applications;
};
