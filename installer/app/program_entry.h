#pragma once
// The `installer` program: start-up checks, the command line, the choice of
// run mode (install from the appended payload, another file or a file tree;
// unpack only; uninstall from an installation log, first as a parent that
// starts a child from private copies of itself and the log), and the
// console control that turns Ctrl-C, a hang-up and termination into a
// cancellation request.

#include <memory>
#include <string>
#include <vector>

#include "kutils/errors/error_code.h"

class DialogManager;
class GenericUI;
class Installer;
class ParameterList;
class PFileConsole;
struct CommandLineArguments;

// What commonMain hands the front-end's run and gets back in the callback.
struct InstallerRunContext {
  const ParameterList* parameters = nullptr;
  CommandLineArguments* arguments = nullptr;
  PFileConsole* logger = nullptr;
  Installer* engine = nullptr;
  GenericUI* ui = nullptr;
  DialogManager* manager = nullptr;
  bool childStarted = false;  // an uninstall parent started its child
};

// The whole run from the UTF-8 arguments (program path first); the exit
// code (negative codes leave the process as 256 + code).
int installerMain(const std::vector<std::string>& arguments);
// The run after parsing.
int commonMain(const ParameterList& parameters);
// Called by the front-end's run with the context.
int userInterfaceCallback(void* context);
KUtils::ErrorCode installationMain(InstallerRunContext& context);
KUtils::ErrorCode uninstallationMain(InstallerRunContext& context);
// Signals the end of an uninstallation to an installer that waits for it.
void signalUninstallerEnd();

// Which console events cancel the run: SIGINT as Ctrl-C (0), SIGHUP as a
// closed console (2) and SIGTERM as shut-down (6), taken on a thread of
// their own while the object lives and queued for the dialog walk.
class ConsoleControl {
 public:
  ConsoleControl();
  ~ConsoleControl();
  ConsoleControl(const ConsoleControl&) = delete;
  ConsoleControl& operator=(const ConsoleControl&) = delete;

 private:
  struct Thread;
  std::unique_ptr<Thread> m_thread;
};

// Queues a cancellation request of a console event for the current dialog
// manager's thread; true when the event was taken.
bool consoleControlHandler(int kind);
void setCurrentDialogManager(DialogManager* manager);
