#pragma once
// The dialog flow's manager: the current (dialog, sub-dialog) pair and the
// window actions that the install description's UI triggers ask for.

#include <cstdint>

class InstallerUI;
class PConsole;

class DialogManager {
 public:
  DialogManager(InstallerUI* ui, PConsole* logger) : m_ui(ui), m_logger(logger) {}
  DialogManager(const DialogManager&) = delete;
  DialogManager& operator=(const DialogManager&) = delete;

  void setCurrent(int32_t dialog, int32_t sub) {
    m_dialog = dialog;
    m_sub = sub;
  }
  int32_t currentDialog() const { return m_dialog; }
  int32_t currentSubDialog() const { return m_sub; }
  // "show", "hide", "iconize", "maximize" and "update" (without regard to case).
  void performUIAction(const char* action);

 private:
  void log(const char* format, const char* text) const;

  InstallerUI* m_ui;
  PConsole* m_logger;
  int32_t m_dialog = 0;
  int32_t m_sub = -1;
};
