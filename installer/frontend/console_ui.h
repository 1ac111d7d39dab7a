#pragma once
// The installer's front-end for a text console: every dialog's texts are
// printed, its fields are asked one after another through the input
// provider (a person at the keyboard or automatic answers), and progress,
// messages and questions go to the output stream.

#include <cstdint>
#include <cstdio>
#include <string>

#include "generic_ui.h"

class ConsoleUI final : public GenericUI {
 public:
  // `out` receives everything the front-end prints.
  ConsoleUI(bool uninstall, int ignoreErrors, int quiet, FILE* out = stdout);

  int startUI() override;
  int endUI() override;
  int buildDialog(int dialog) override;
  int buildSubdialog(int dialog, int sub) override;
  bool showCancelInformation() override;
  int setDestinationText(const char* text) override;
  int addProgressDetail(const char* text, bool flush) override;
  bool askUser(const char* text, int kind) override;
  int beginFileInstall() override;
  int endFileInstall() override;
  void setProgress(int percent) override { m_progress = percent; }
  const char* className() override { return "ConsoleUI"; }
  int showMessage(const char* text, const char* caption, int kind, int flags) override;
  int run(RunCallback callback, void* userData, DialogManager* manager) override;
  // Asks the fields of a (sub)dialog; -1 without provider or engine.
  int showFields(int dialog, int sub = -1);

  int progress() const { return m_progress; }

 private:
  void clearProgressLine();
  void printText(const std::string& text);
  void printMarkdown(const char* text, bool ignoreQuiet);
  void page(const std::string& text, bool ignoreQuiet);
  bool stopped();

  int m_quiet;
  FILE* m_out;
  bool m_progressLine = false;
  int m_progress = 0;
  std::string m_destination;
};

// Columns and rows of the terminal behind `stream`; false when unknown.
bool consoleSize(FILE* stream, int& columns, int& rows);
// Whether messages carry colour sequences (MORVO_INSTALLER_COLOR_OUTPUT,
// read once per process).
bool colourOutputEnabled();
