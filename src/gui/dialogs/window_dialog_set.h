/*
 * Owns two dialog providers and presents them as one: lookups try the settings dialogs and then
 * the program's, while building and initialization run on both in that order. Both pointers must
 * be non-null, as they are used without a test.
 */
#pragma once
// The window's menus ask one owner for their dialogs: the settings dialogs
// (preferences, shortcuts) and the program's own (statistics, devices).

#include <memory>
#include <utility>

#include "gui/dialogs/program_dialogs.h"
#include "gui/dialogs/settings_dialogs.h"
#include "gui/main_window/window_dialogs.h"

class WindowDialogSet final : public WindowDialogs {
 public:
  WindowDialogSet(std::unique_ptr<SettingsDialogs> settings, std::unique_ptr<ProgramWindowDialogs> program)
      : settings(std::move(settings)), program(std::move(program)) {}

  QDialog* dialog(WindowDialog which) override {
    // Null means a kind the settings do not handle or a dialog not built yet; either way the
    // request passes on to the program's dialogs.
    if (QDialog* found = settings->dialog(which)) return found;
    return program->dialog(which);
  }
  void setLastRenderText(const QString& text) override { program->setLastRenderText(text); }
  void build(TirselMainWindow& window) override {
    settings->build(window);
    program->build(window);
  }
  void finishInitialization() override {
    settings->finishInitialization();
    program->finishInitialization();
  }

 private:
  std::unique_ptr<SettingsDialogs> settings;
  std::unique_ptr<ProgramWindowDialogs> program;
};
