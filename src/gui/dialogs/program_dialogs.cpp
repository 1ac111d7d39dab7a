/*
 * Owns two dialogs that are built without a parent, lends them out as plain pointers, and makes
 * both children of the window once it exists.
 */
#include "gui/dialogs/program_dialogs.h"

ProgramWindowDialogs::ProgramWindowDialogs()
    : stats(std::make_unique<TirselSceneStatsDialog>(nullptr)),
      renderDevices(std::make_unique<TirselDevicesDialog>(nullptr)) {}

// The dialogs go before the window that they are children of.
ProgramWindowDialogs::~ProgramWindowDialogs() = default;

QDialog* ProgramWindowDialogs::dialog(WindowDialog which) {
  switch (which) {
    case WindowDialog::SceneStats: return stats.get();
    case WindowDialog::RenderDevices: return renderDevices.get();
    default: return nullptr;
  }
}

void ProgramWindowDialogs::setLastRenderText(const QString& text) { stats->setOfflineRenderInfo(text); }

void ProgramWindowDialogs::attachTo(QWidget* window) {
  // The flags are passed on because setParent with only a parent resets them, which would embed
  // the dialogs in the window.
  for (QDialog* made : {static_cast<QDialog*>(stats.get()), static_cast<QDialog*>(renderDevices.get())})
    made->setParent(window, made->windowFlags());
}
