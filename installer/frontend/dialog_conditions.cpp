#include "dialog_conditions.h"

#include <algorithm>

#include "installer_ui.h"

void DlgCondition::report(InstallerUI* ui, const char* text) {
  if (ui != nullptr && text != nullptr) ui->addProgressDetail(text, true);
}

int RunningAppsCondition::evaluate(Installer* engine, InstallerUI* ui) {
  if (engine == nullptr || ui == nullptr) return 1;
  bool running = false;
  for (RunningAppEntry& entry : m_query.entries) {
    const bool now = engine->isAppRunning(entry.program.c_str(), entry.directory.empty() ? nullptr : entry.directory.c_str());
    entry.flags = uint8_t((entry.flags & ~RunningAppEntry::kRunning) | (now ? RunningAppEntry::kRunning : 0));
    running = running || now;
  }
  const bool changed = std::any_of(m_query.entries.begin(), m_query.entries.end(), [](const RunningAppEntry& e) {
    return bool(e.flags & RunningAppEntry::kShownRunning) != bool(e.flags & RunningAppEntry::kRunning);
  });
  if (!changed) return running ? 0 : 1;
  ui->clearProgressDetails();
  for (RunningAppEntry& entry : m_query.entries) {
    entry.flags &= uint8_t(~RunningAppEntry::kShownRunning);
    if (entry.flags & RunningAppEntry::kRunning) {
      ui->addProgressDetail(entry.program.c_str(), false);
      entry.flags |= RunningAppEntry::kShownRunning;
    }
  }
  ui->addProgressDetail(nullptr, true);
  return running ? 0 : 1;
}

int ExternalInstallationCondition::evaluate(Installer* engine, InstallerUI*) {
  if (engine == nullptr) return 1;
  const bool stillThere = std::any_of(m_applications.begin(), m_applications.end(), [&](const ExternalApplication& app) {
    return app.failed && engine->isApplicationInstalled(app.name.c_str(), app.flags);
  });
  return stillThere ? 0 : 1;
}
