#include "console_ui.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>

#include "console_fields.h"
#include "console_interrupt.h"
#include "dialog_manager.h"
#include "installer.h"
#include "kutils/strings/charstring.h"
#include "markdown_document.h"
#include "plain_text_translator.h"
#include "rtf_converter.h"
#include "text_utils.h"

namespace {

// The (dialog, sub-dialog) pair last shown and how many of its items were
// handled: a dialog shown again continues after those.
struct ShownItems {
  int dialog = -1;
  int sub = -1;
  int handled = 0;
};
ShownItems g_shown;

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 24;

bool hasDetail(const std::string& details, const char* key) {
  for (const std::string& pair : splitText(details, ';')) {
    if (pair.substr(0, pair.find('=')) == key) return true;
  }
  return false;
}

// Printable ASCII, white space and bytes from 128 stay.
std::string printable(const char* text) {
  std::string kept;
  for (const unsigned char c : std::string_view(text)) {
    if ((c >= 32 && c <= 126) || c >= 128 || c == ' ' || (c >= '\t' && c <= '\r')) kept += char(c);
  }
  return kept;
}

}  // namespace

bool consoleSize(FILE* stream, int& columns, int& rows) {
  winsize size{};
  if (stream == nullptr || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
    return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

bool colourOutputEnabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("MORVO_INSTALLER_COLOR_OUTPUT");
    int number = 1;
    if (value != nullptr && std::sscanf(value, "%i", &number) == 1) return number != 0;
    return true;
  }();
  return enabled;
}

ConsoleUI::ConsoleUI(bool uninstall, int ignoreErrors, int quiet, FILE* out)
    : GenericUI(uninstall, ignoreErrors), m_quiet(quiet), m_out(out) {}

bool ConsoleUI::stopped() {
  DialogManager* manager = getDialogManager();
  return manager != nullptr && manager->cancelled();
}

int ConsoleUI::run(RunCallback callback, void* userData, DialogManager* manager) {
  setDialogManager(manager);
  const int result = callback != nullptr ? callback(userData) : 0;
  return isExitCodeSet() ? exitCode() : result;
}

void ConsoleUI::handleInterrupts() {
  if (ConsoleInterrupt::take()) requestCancel();
}

void ConsoleUI::requestCancel() {
  if (DialogManager* manager = getDialogManager()) manager->requestCancel();
}

int ConsoleUI::keepResponsive() {
  handleInterrupts();
  return 0;
}

int ConsoleUI::startUI() {
  DialogManager* manager = getDialogManager();
  if (manager == nullptr) return -1;
  if (InputProvider* provider = inputProvider()) provider->setInterruptHandler([this] { requestCancel(); });
  manager->showFirstDialog();
  int answer = 0;
  while (!manager->cancelled() && !manager->finished() && answer == 0) {
    // An automated page waits until its condition holds, or until the run is
    // cancelled, so that an unattended run can always be stopped.
    const DialogDescription* current = installer() ? installer()->getDialog(manager->currentDialog(), manager->currentSubDialog()) : nullptr;
    if (current != nullptr && (current->special & DialogDescription::kAutomated) &&
        manager->conditionObject(manager->currentDialog(), manager->currentSubDialog()) != nullptr) {
      while (!manager->cancelled() && manager->evaluateDialogCondition() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        handleInterrupts();
      }
      if (manager->cancelled()) break;
    }
    answer = manager->nextDialog(1);
    handleInterrupts();
  }
  return answer;
}

int ConsoleUI::endUI() {
  clearProgressLine();
  DialogManager* manager = getDialogManager();
  if (InputProvider* provider = inputProvider())
    provider->reportResult(manager == nullptr || manager->getResult() != 0 || manager->operationFailed() ||
                           manager->cancelled());
  return 0;
}

int ConsoleUI::buildDialog(int dialog) {
  if (dialog == 0 && !m_quiet) {
    std::fputs("*******************************\n", m_out);
    std::fputs(flag() ? "* Morvo Group uninstaller     *\n" : "* Morvo Group installer       *\n", m_out);
    std::fputs("*******************************\n", m_out);
  }
  return buildSubdialog(dialog, -1);
}

void ConsoleUI::printText(const std::string& text) {
  std::fputs(text.c_str(), m_out);
  std::fputc('\n', m_out);
}

int ConsoleUI::buildSubdialog(int dialog, int sub) {
  Installer* engine = installer();
  DialogManager* manager = getDialogManager();
  if (engine == nullptr || manager == nullptr) return 0;
  if (g_shown.dialog != dialog || g_shown.sub != sub) g_shown = {dialog, sub, 0};
  const bool conditioned = manager->conditionObject(dialog, sub) != nullptr;
  const bool progressWasOn = m_progressLine;
  VariableManager& variables = *engine->getVariableManager();
  const int count = engine->getDialogControlCount(dialog, sub);
  // Around a printed item, a progress line drawn before is cleared and then
  // counted as drawn again.
  auto beforePrint = [&] {
    if (progressWasOn) clearProgressLine();
  };
  auto afterPrint = [&] {
    if (progressWasOn) m_progressLine = true;
  };
  for (int i = g_shown.handled; i < count && !manager->cancelled(); ++i) {
    const std::shared_ptr<const ControlDescription> item = engine->getDialogControl(dialog, i, sub);
    if (!item) continue;
    const bool ignoreQuiet = hasDetail(item->details, "IgnoreQuiet");
    const bool markdown = hasDetail(item->details, "MorvoMarkdown");
    const int condition = item->condition.empty() ? 1 : variables.evaluateCondition(item->condition.c_str());
    switch (item->type) {
      case ControlDescription::kText: {
        if ((m_quiet && !conditioned) || condition == 0) break;
        KUtils::CharString expanded;
        variables.expandToString(item->text.c_str(), expanded, false);
        const std::string text = printable(expanded.ptr() ? expanded.ptr() : "");
        if (!text.empty()) {
          beforePrint();
          printText(text);
          afterPrint();
        }
        ++g_shown.handled;
        break;
      }
      case ControlDescription::kRichEditText:
      case ControlDescription::kHtmlEditText:
      case ControlDescription::kPlainEditText: {
        const bool rich = item->type == ControlDescription::kRichEditText;
        if (rich) {
          if ((m_quiet && !ignoreQuiet && !conditioned) || condition == 0) break;
        } else {
          if (condition != 1) break;
          if (!markdown || (m_quiet && !ignoreQuiet && !conditioned)) {
            ++g_shown.handled;
            break;
          }
        }
        if (InputProvider* provider = inputProvider()) provider->waitForEnter("Press Enter to continue...");
        if (manager->cancelled()) return 0;
        HeapBlock data;
        const KUtils::ErrorCode error = engine->GetAliasData(item->text.c_str(), data);
        if (!error && data.data) {
          const std::string content(reinterpret_cast<const char*>(data.data.get()), size_t(data.size));
          beforePrint();
          if (markdown) {
            printMarkdown(content.c_str(), ignoreQuiet);
          } else {
            int columns = kDefaultColumns;
            int rows = kDefaultRows;
            consoleSize(m_out, columns, rows);
            RtfConverter converter;
            if (const char* text = converter.convert(content.c_str(), columns - 2)) page(text, ignoreQuiet);
          }
          afterPrint();
        }
        ++g_shown.handled;
        break;
      }
      default:
        if (!m_quiet) ++g_shown.handled;
    }
  }
  if (!manager->cancelled()) showFields(dialog, sub);
  return 0;
}

void ConsoleUI::printMarkdown(const char* text, bool ignoreQuiet) {
  MarkdownDocument document{MarkdownParserSettings{}};
  if (document.parse(text).flags != 0) return;
  int columns = kDefaultColumns;
  int rows = kDefaultRows;
  consoleSize(m_out, columns, rows);
  PlainTextOptions options;
  options.lineWidth = std::max(columns - 2, 80);
  InstallerPlainTextTranslator translator(options);
  document.translate(translator);
  if (const char* output = translator.data()) page(output, ignoreQuiet);
}

void ConsoleUI::page(const std::string& text, bool ignoreQuiet) {
  if (stopped()) return;
  int columns = 0;
  int rows = 0;
  if (!consoleSize(m_out, columns, rows) || rows <= 2) {
    std::fputs(text.c_str(), m_out);
    return;
  }
  int pageLength = rows - 2;
  bool paging = true;
  int lines = 0;
  std::string buffer;
  const bool showPages = !m_quiet || ignoreQuiet;
  auto prompt = [&] {
    std::fputs(buffer.c_str(), m_out);
    buffer.clear();
    if (InputProvider* provider = inputProvider()) provider->waitForEnter("\nPress ENTER for the next page...");
    std::fputs("\n\n\n", m_out);
  };
  for (const char c : text) {
    buffer += c;
    if (c != '\n' || !paging) continue;
    ++lines;
    if (lines % pageLength != 0 || !showPages) continue;
    prompt();
    if (stopped()) return;
    if (!consoleSize(m_out, columns, rows) || rows <= 2) {
      paging = false;
    } else if (rows - 2 != pageLength) {
      pageLength = rows - 2;
      lines = 0;
    }
  }
  if (paging && showPages && lines % pageLength != 0) {
    prompt();
    return;
  }
  std::fputs(buffer.c_str(), m_out);
}

int ConsoleUI::showFields(int dialog, int sub) {
  Installer* engine = installer();
  InputProvider* provider = inputProvider();
  if (engine == nullptr || provider == nullptr) return -1;
  DialogManager* manager = getDialogManager();
  const int count = engine->getDialogFieldCount(dialog, sub);
  for (int i = 0; i < count && !stopped(); ++i) {
    const std::shared_ptr<const FieldDescription> field = engine->getDialogField(dialog, i, sub);
    if (!field) continue;
    std::unique_ptr<ConsoleInterface::ConsoleField> console;
    switch (field->type) {
      case FieldDescription::kDirectory: console = std::make_unique<ConsoleInterface::DirectoryField>(); break;
      case FieldDescription::kCheckBox: console = std::make_unique<ConsoleInterface::CheckboxField>(); break;
      case FieldDescription::kRadioButtons: console = std::make_unique<ConsoleInterface::RadioField>(); break;
      case FieldDescription::kEditBox: console = std::make_unique<ConsoleInterface::PlainTextField>(); break;
      case FieldDescription::kPassword: console = std::make_unique<ConsoleInterface::PasswordField>(); break;
      case FieldDescription::kDiskSpace: console = std::make_unique<ConsoleInterface::DiskSpaceField>(); break;
      case FieldDescription::kDropdownList: console = std::make_unique<ConsoleInterface::DropdownField>(); break;
      default: continue;
    }
    if (console->show(*field, *provider, *engine) != 0 && manager != nullptr &&
        (engine->dialogUsesVariable(field->variable.c_str(), dialog, sub) & 2))
      manager->runDefValues(DialogManager::kValueChanged, dialog, sub, nullptr);
  }
  return 0;
}

bool ConsoleUI::showCancelInformation() {
  Installer* engine = installer();
  InputProvider* provider = inputProvider();
  if (engine == nullptr || provider == nullptr) return false;
  const int state = engine->getInstallerState();
  const bool uninterruptible = state == 1 || state == 5;
  KUtils::CharString text;
  int skip = 0;
  engine->getAbortMessage(text, state, skip);
  bool answer = false;
  if (skip != 0 && skip != -1) {
    answer = !uninterruptible;
  } else if (text.ptr() != nullptr && *text.ptr() != '\0') {
    std::fprintf(m_out, "%s\n", text.ptr());
    answer = !uninterruptible;
  } else if (state == 1) {
    std::fputs("\n[CTRL-C] The installation is running and can not be aborted!\n", m_out);
  } else if (state == 5) {
    std::fputs("\n[CTRL-C] The installer is busy and cannot be interrupted\n", m_out);
  } else {
    std::fputs("\n[CTRL-C] Aborting installation...\n", m_out);
    answer = true;
  }
  if (answer) provider->abort();
  std::fflush(m_out);
  return answer;
}

int ConsoleUI::setDestinationText(const char* text) {
  if (m_quiet || text == nullptr) return 0;
  m_destination = std::string(text).substr(0, 303);
  if (!m_destination.empty() && m_destination.back() == '\n') m_destination.pop_back();
  if (!m_progressLine) printText(m_destination);
  return 0;
}

int ConsoleUI::addProgressDetail(const char* text, bool) {
  if (!m_quiet && text != nullptr) printText(text);
  return 0;
}

bool ConsoleUI::askUser(const char* text, int kind) {
  if (text == nullptr || *text == '\0') return false;
  if (m_quiet) return true;
  InputProvider* provider = inputProvider();
  if (provider == nullptr) return false;
  std::fputc('\n', m_out);
  // Closed input (Ctrl-C) never counts as consent: it answers Cancel or No.
  switch (kind) {
    case 0:
      return provider->askYesNo(text, 0, "OK", "Cancel", true, true) == 0;
    case 1:
      provider->showText(text);
      return false;
    case 2:
      return provider->askYesNo(text, 0, "yes", "no", false, false) == 0;
    default:
      return true;
  }
}

int ConsoleUI::beginFileInstall() {
  m_progressLine = true;
  return 0;
}

int ConsoleUI::endFileInstall() {
  clearProgressLine();
  return 0;
}

void ConsoleUI::clearProgressLine() {
  if (m_quiet) return;
  m_progressLine = false;
  std::fputs("\r", m_out);
  std::fputs(std::string(78, ' ').c_str(), m_out);
  std::fputs("\r", m_out);
  std::fflush(m_out);
  std::fputc('\n', m_out);
}

int ConsoleUI::showMessage(const char* text, const char* caption, int kind, int flags) {
  if (text == nullptr || *text == '\0') return 0;
  static constexpr const char* kTitles[] = {"Morvo Group Installer Information", "Morvo Group Installer Warning",
                                            "Morvo Group Installer Error"};
  static constexpr const char* kColours[] = {"\033[0;32m", "\033[0;33m", "\033[0;31m"};
  std::string title = caption != nullptr ? caption : "";
  if (title.empty() && !(flags & 1) && kind >= 0 && kind <= 2) title = kTitles[kind];
  const bool colours = colourOutputEnabled();
  std::string message;
  if (!title.empty()) {
    if (colours) message += kind >= 0 && kind <= 2 ? kColours[kind] : "\033[0m";
    message += "[" + title + "]";
    if (colours) message += "\033[0m";
    message += '\n';
  }
  message += text;
  message += '\n';
  std::fputs(message.c_str(), m_out);
  std::fflush(m_out);
  return 0;
}
