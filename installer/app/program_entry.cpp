/*
 * Carries an install or uninstall run from the command line to the exit code. installerMain takes
 * over the console signals and hands the parsed parameters to commonMain, which builds the engine,
 * a front-end and a dialog manager. The front-end calls userInterfaceCallback, which goes on to
 * installationMain or uninstallationMain; these prepare the engine and start the dialog walk,
 * except that an uninstall first restarts itself from a private copy. The signal thread reads the
 * current manager through a shared pointer, so that pointer is cleared before the manager is
 * destroyed.
 */
#include "program_entry.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

#include <wx/app.h>

#include "payload/binary_offset.h"
#include "payload/checksum_trailer.h"
#include "command_line.h"
#include "console_interrupt.h"
#include "console_log.h"
#include "console_ui.h"
#include "dialog_manager.h"
#include "installer_file_utils.h"
#include "system/instruction_sets.h"
#include "kutils/files/file_utils.h"
#include "kutils/streams/pfile_stream.h"
#include "kutils/processes/process.h"
#include "kutils/errors/system_error.h"
#include "kutils/files/temp_files.h"
#include "parameters.h"
#include "system/system_dirs.h"
#include "text_utils.h"
#include "processes/uninstall_handshake.h"
#include "win32/named_event.h"
#include "wini.h"
#include "wx_gui.h"

// The process environment, passed on unchanged to the spawned uninstaller.
extern char** environ;

using KUtils::ErrorCode;

namespace {

// Whether a window system is there for the wizard.
bool displayAvailable() {
  // A variable that is set but empty counts as no display. Nothing is connected here, so the
  // toolkit can still fail to start later; commonMain handles that case separately.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  return false;
}

// Tells both the user on stderr and the log, as the run goes on and its look has changed without
// being asked for.
void announceConsoleFallback(PFileConsole& logger, const char* reason) {
  std::fprintf(stderr, "The installation wizard cannot be shown: %s. The installation continues in the console.\n",
               reason);
  logger.print("WARNING: The wizard cannot be shown (%s); the console front-end runs instead", reason);
}

// Atomic because the main thread sets it while the signal thread reads it. It does not own the
// manager.
std::atomic<DialogManager*> g_dialogManager{nullptr};

// Names the private folder, the log copy and the program copy. removeUninstallCopies recognises
// its files by this prefix, so making and removing must share it.
constexpr const char* kCopyPrefix = "kelouninst_";

// The texts of an error chain from the newest record, each with its source
// and code in front above debug level 1, joined by CR LF.
std::string chainText(const ErrorCode& error, int debug) {
  std::string text;
  // Goes from the newest record inwards, so the outermost explanation comes first and the root
  // cause last.
  for (const KUtils::ErrorRecord* record = error.head(); record != nullptr; record = record->inner) {
    if (!text.empty()) text += "\r\n";
    if (debug > 1) {
      // snprintf cuts a longer lead off at 599 characters. A record of code -1 from
      // installationMain, for example, gets "[installationMain] (-1): " in front.
      char lead[600];
      std::snprintf(lead, sizeof lead, "[%s] (%d): ", record->where ? record->where : "<unknown>", record->code);
      text += lead;
    }
    text += record->message;
  }
  return text;
}

void reportStartupError(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// Gives an empty string on failure, which callers have to test for.
std::string moduleFileName() {
  char path[InstallerFileUtils::kPathBufferSize] = "";
  return KUtils::getModuleFileName(path, sizeof path, 0) ? path : "";
}

bool isCopyName(const std::filesystem::path& path) {
  // rfind with position 0 can only match at the start, so this is a prefix test and not a search.
  return path.filename().string().rfind(kCopyPrefix, 0) == 0;
}

// The child of an uninstall removes the private copies its parent made:
// the log copy and the program copy in one folder of their own, and the
// folder. A log that is not such a copy next to this program stays.
void removeUninstallCopies(const std::string& logCopy) {
  // The clean-up is best effort: with an error code passed in, the filesystem calls do not throw,
  // and a file that cannot be removed does not change the result of the uninstall.
  std::error_code ignored;
  const std::filesystem::path log = std::filesystem::absolute(logCopy, ignored);
  const std::filesystem::path program = moduleFileName();
  if (log.empty() || program.empty() || log.parent_path() != program.parent_path() || !isCopyName(log) ||
      !isCopyName(program))
    return;
  // The files go before the folder because remove deletes a directory only when it is empty; a
  // folder that holds anything else stays. Linux allows the running program's own file to be
  // unlinked.
  std::filesystem::remove(log, ignored);
  std::filesystem::remove(program, ignored);
  std::filesystem::remove(log.parent_path(), ignored);
}

// Starts `argv` in `folder` without waiting and without a shell.
bool spawnDetached(const std::vector<std::string>& argv, const std::string& folder, std::string& failure) {
  // The pointers borrow the strings of argv, which must therefore outlive the spawn call. The list
  // ends with a null pointer, as posix_spawn requires.
  std::vector<char*> pointers;
  for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes the folder in the child only. It takes effect before the program is started, so a
  // relative argv[0] would be looked up from there.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // The child gets the default signal handling back: the parent blocks the
  // console signals for its control thread.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without the first flag the empty mask set above would be ignored. The second puts the child in
  // a session of its own, so closing the parent's terminal does not hang it up.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int result = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so the result is used here and not errno.
  if (result != 0) failure = std::strerror(result);
  return result == 0;
}

// Proves `folder` writable by making a new file of a unique name there (and
// removing it), so that nothing already in the folder is touched; otherwise
// the failed creation's error.
ErrorCode probeWritable(const std::string& folder) {
  constexpr int kAttempts = 16;
  // The seed is the time in whole seconds, so two runs started in the same second may try the same
  // names; the loop moves on to the next name then.
  KUtils::TempNameGenerator names(std::time(nullptr));
  ErrorCode error;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = folder + "/test_permissions_" + std::to_string(names.next()) + ".txt";
    PFileStream probe;
    error = probe.Create(name.c_str(), PFileStream::FlagCreateNew);
    if (!error) {
      probe.Close();
      KUtils::deleteFile(name.c_str());
      return {};
    }
    // Only a name already taken is worth another try.
    if (error.getErrorCode(0) != static_cast<int32_t>(KUtils::kErrorFileExists)) break;
  }
  // Reached after sixteen taken names or on the first other error; either way the last failure is
  // reported.
  return error;
}

}  // namespace

// The caller keeps ownership and must pass null before it destroys the manager.
void setCurrentDialogManager(DialogManager* manager) { g_dialogManager = manager; }

// Returns true when the event is taken and false for a kind it does not handle. The signal thread
// sends 0, 2 and 6.
bool consoleControlHandler(int kind) {
  if (kind != 0 && kind != 2 && kind != 5 && kind != 6) return false;
  // The dialog walk's thread asks its manager to cancel (see the console
  // front-end); before a manager exists the event is only taken.
  if (g_dialogManager.load() != nullptr) ConsoleInterrupt::post();
  return true;
}

struct ConsoleControl::Thread {
  sigset_t signals{};
  // The mask from before the constructor ran, which the destructor puts back.
  sigset_t previous{};
  std::thread thread;
};

ConsoleControl::ConsoleControl() : m_thread(std::make_unique<Thread>()) {
  sigemptyset(&m_thread->signals);
  // The first three are the user's or the system's requests to stop; SIGUSR2 is used only to end
  // the thread.
  for (const int signal : {SIGINT, SIGHUP, SIGTERM, SIGUSR2}) sigaddset(&m_thread->signals, signal);
  // Has to come before any other thread is started: new threads inherit the mask, and a thread
  // that left these signals open could receive one and end the process before sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &m_thread->signals, &m_thread->previous);
  ConsoleInterrupt::descriptor();  // the queue exists before the thread that fills it
  m_thread->thread = std::thread([signals = m_thread->signals] {
    for (;;) {
      int signal = 0;
      // sigwait returns an error number on failure; the thread then waits again, so that control
      // is not lost.
      if (sigwait(&signals, &signal) != 0) continue;
      if (signal == SIGUSR2) return;  // the owner ends the thread
      consoleControlHandler(signal == SIGINT ? 0 : signal == SIGHUP ? 2 : 6);
    }
  });
}

ConsoleControl::~ConsoleControl() {
  // Sent to this one thread. The signal is blocked there too, so it stays pending until the next
  // sigwait even if the thread is busy at the moment.
  pthread_kill(m_thread->thread.native_handle(), SIGUSR2);
  m_thread->thread.join();
  // Events that came after the thread's last look are dropped, so that the
  // restored mask does not let them end the process.
  const timespec now{};
  // With a timeout of zero each call only looks for a pending signal, and the loop ends when there
  // is none left.
  while (sigtimedwait(&m_thread->signals, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &m_thread->previous, nullptr);
}

// A parent that fails before its child runs calls this itself, so that whoever waits for the end
// is not left waiting.
void signalUninstallerEnd() { signalUninstallerEvent(kUninstallerEndEvent, win32::NamedEvent::defaultScope()); }

int installerMain(const std::vector<std::string>& arguments) {
  char message[1024] = "";
  // Comes first, so that a processor without the needed instructions gets a message and an exit
  // code before the rest of the installer runs.
  if (const int result = checkBaselineInstructionSets(message, sizeof message); result != 0) {
    reportStartupError(message);
    return result;
  }
  // Lives until the function returns and is made before commonMain, so threads started there
  // inherit the blocked signals.
  const ConsoleControl control;
  if (!arguments.empty()) setProgramPath(arguments.front().c_str());
  std::vector<const char*> strings;
  // Skips the program's own name. The pointers refer to the caller's strings, which stay alive for
  // the whole run.
  for (size_t i = 1; i < arguments.size(); ++i) strings.push_back(arguments[i].c_str());
  ParameterList parameters;
  if (parameters.parse(strings) != 0) {
    std::fprintf(stderr, "ERROR: Command line couldn't be parsed. Exiting!\n");
    return -1;
  }
  return commonMain(parameters);
}

int commonMain(const ParameterList& parameters) {
  // A test run ends here with success, before a log, an engine or a front-end is made.
  if (parameters.findNoCase("testRun", -1) >= 0) return 0;
  PFileConsole logger;
  CommandLineArguments arguments;
  ErrorCode errors;
  // The debug options are read ahead of the others, so the log and the level are settled before
  // the remaining options are handled and reported.
  arguments.initDebug(errors, parameters, logger);
  logger.print("Running commonMain()");
  if (errors) {
    std::fprintf(stderr, "%s\n", chainText(errors, 0).c_str());
    // An invalid debug level is an invalid option like any other.
    return -1;
  }
  logger.print("Installer build: %s from %s, %s", getBuildRevision(), __DATE__, __TIME__);
  // A terminal takes UTF-8 as it is: there is no code page to switch.
  logger.print("DEBUG: The console writes UTF-8 as it is");
  int result = 0;
  arguments.initArguments(errors, parameters, logger);
  if (errors) {
    reportStartupError(chainText(errors, arguments.debug));
    return errors.getErrorCode(0);
  }
  if (arguments.configFileGiven || arguments.autoMode) {
    // -1 means that the option was left open. With -auto alone this gives quiet 1, and the console
    // is used even if a wizard was asked for; with no options at all the values become quiet 0 and
    // gui 1.
    if (arguments.quiet == -1) arguments.quiet = 1;
    arguments.gui = 0;
  } else {
    if (arguments.quiet == -1) arguments.quiet = 0;
    if (arguments.gui == -1) arguments.gui = 1;
  }
  // Comes after the defaults so that it overrides them: unpacking runs in the console.
  if (arguments.unpackInstallGiven) arguments.gui = 0;
  if (arguments.prefixGiven) setInstallPrefix(arguments.prefix);
  if (arguments.gui != 0 && !displayAvailable()) {
    announceConsoleFallback(logger, "there is no display (DISPLAY or WAYLAND_DISPLAY)");
    arguments.gui = 0;
  }
  // Keeps the first choice and stays true after a fallback, so later code asks the front-end
  // object for its type and does not use this value.
  const bool wizard = arguments.gui != 0;

  // Made once and kept across a change of front-end; each pass of the loop connects it to the new
  // one.
  auto engine = std::make_unique<Wini>(arguments.debug, arguments.gui, arguments.ignoreErrors, false);
  const auto makeConsole = [&] {
    return std::make_unique<ConsoleUI>(arguments.uninstallAppGiven, arguments.ignoreErrors, arguments.quiet);
  };
  std::unique_ptr<GenericUI> ui;
  if (wizard)
    ui = std::make_unique<WxGUI>(arguments.uninstallAppGiven);
  else
    ui = makeConsole();
  std::unique_ptr<DialogManager> manager;
  InstallerRunContext context;
  // The wizard runs unless its toolkit cannot start; then the console
  // front-end runs the same installation.
  for (;;) {
    ui->setInstaller(engine.get());
    engine->setGraphicalFrontEnd(ui->isGraphical());
    manager = std::make_unique<DialogManager>(engine.get(), ui.get(), &logger);
    if (dynamic_cast<WxGUI*>(ui.get()) != nullptr) {
      // The worker posts an event to the application object to report a step. The object is tested
      // because it exists only while the toolkit runs.
      manager->runStepsOnWorkers([](int id) {
        if (wxTheApp != nullptr) postWorkerEvent(wxTheApp, id);
      });
    }
    // Set before the run starts, so that an interrupt during the walk finds a manager to cancel.
    setCurrentDialogManager(manager.get());
    ui->setDialogManager(manager.get());
    // Replaces the whole context, so its pointers never refer to the manager and front-end of a
    // failed first pass.
    context = InstallerRunContext{&parameters, &arguments, &logger, engine.get(), ui.get(), manager.get()};
    result = ui->run(userInterfaceCallback, &context, manager.get());
    const auto* gui = dynamic_cast<const WxGUI*>(ui.get());
    if (gui == nullptr || gui->toolkitStarted()) break;
    announceConsoleFallback(logger, "the window toolkit could not start");
    // The order matters: first the signal thread loses the pointer, then the manager goes, and
    // only then the front-end that the manager points to is replaced.
    setCurrentDialogManager(nullptr);
    manager.reset();
    ui = makeConsole();
  }
  // The wizard's walk ends in its event loop, after the callback returned:
  // a failed operation makes the run fail there.
  manager->joinWorker();
  // Only a result of 0 without an explicit exit code is turned into 1, so an error code or a
  // chosen exit code is kept. The console needs no such step, as its callback has already looked
  // at the outcome.
  if (dynamic_cast<WxGUI*>(ui.get()) != nullptr && !ui->isExitCodeSet() && result == 0 && manager->operationFailed())
    result = 1;
  logger.print("(Un)Installation finished (res=%d)", result);
  // A parent that started its child leaves the end to the child.
  if (arguments.uninstallAppGiven && !context.childStarted) {
    signalUninstallerEnd();
    // Only the child runs from the copies, so only the child removes them.
    if (arguments.child) removeUninstallCopies(arguments.log);
  }
  setCurrentDialogManager(nullptr);
  // Torn down against the order of creation: the manager holds pointers to the front-end and the
  // engine, and the front-end holds one to the engine.
  manager.reset();
  ui.reset();
  engine.reset();
  return result;
}

// Called by the front-end with the context that commonMain filled. A negative result is a failure;
// 1 stands for a failed operation, but also for a run that ended early on purpose, and in that
// case the front-end's exit code is set to 0.
int userInterfaceCallback(void* data) {
  InstallerRunContext& context = *static_cast<InstallerRunContext*>(data);
  CommandLineArguments& arguments = *context.arguments;
  GenericUI& ui = *context.ui;
  if (arguments.unpackInstallGiven) {
    ErrorCode error;
    const std::string& folder = arguments.unpackInstall;
    // A missing folder is created, and an existing one is probed for write access; an empty name
    // means the current folder. Doing this first reports a bad target before the payload is read.
    if (!folder.empty() && !KUtils::pathExists(folder.c_str())) {
      ErrorCode cause = KUtils::createPath(folder.c_str());
      if (cause)
        ErrorCode::wrap(error, cause, "userInterfaceCallback", -1, "Could not create directory for extraction: %s",
                        folder.c_str());
    } else {
      error = probeWritable(folder.empty() ? std::string(".") : folder);
    }
    if (error) {
      context.logger->print("ERROR: %s", error.head()->message);
      ui.showMessage(chainText(error, arguments.debug).c_str(), "", 2, 0);
      return error.getErrorCode(0);
    }
  }
  Installer& engine = *context.engine;
  engine.setConsole(context.logger, arguments.debug);
  if (arguments.configFileGiven) engine.setConfigFile(arguments.configFile.c_str());
  engine.setCommandLine(context.parameters);
  // The engine already has its log, configuration file and command line at this point, as the
  // variable manager is handed the engine here.
  ErrorCode error = engine.getVariableManager()->init("HostInstallation", &engine, context.logger);
  if (error) return error.getErrorCode(0);
  if (arguments.logGiven) {
    // Help for an uninstall is printed here. Help for an installation waits until installationMain
    // has tried to load the payload.
    if (arguments.help > 0) {
      ui.printUsage(arguments.help);
      ui.setExitCode(0);
      return 1;
    }
    error = uninstallationMain(context);
  } else {
    error = installationMain(context);
  }
  const int code = error.getErrorCode(0);
  // Only negative codes are shown as errors. A positive one, such as the 1 after printed help or a
  // started child, passes through without a message.
  if (code < 0) {
    context.logger->print("ERROR: %s", error.head()->message);
    ui.showMessage(chainText(error, arguments.debug).c_str(), "", 2, 0);
    return code;
  }
  // A walk whose installation or uninstallation failed is a failed run.
  if (code == 0 && context.manager->operationFailed()) return 1;
  return code;
}

ErrorCode installationMain(InstallerRunContext& context) {
  static constexpr const char* kWhere = "installationMain";
  CommandLineArguments& arguments = *context.arguments;
  GenericUI& ui = *context.ui;
  Installer& engine = *context.engine;
  std::string source;
  int64_t offset = 0;
  bool fileTree = false;
  const int64_t stamped = readBinaryImageOffset();
  // An explicit payload comes first, then a file tree, and the payload attached to this program is
  // used only when neither was named. The attached one starts at the stamped offset; a negative
  // stamp means that there is none.
  if (arguments.binGiven) {
    source = arguments.bin;
    offset = arguments.binaryOffset;
  } else if (arguments.fileTreeGiven) {
    source = arguments.fileTree;
    fileTree = true;
  } else if (stamped >= 0) {
    source = moduleFileName();
    if (source.empty()) return ErrorCode(kWhere, -1, "Fatal installer error - obtaining installation file name.");
    offset = stamped;
  }
  if (source.empty()) {
    // With no payload the usage can still be printed, so a request for help does not end in the
    // error below.
    if (arguments.help > 0) {
      ui.printUsage(arguments.help);
      ui.setExitCode(0);
      // Code 1 with an empty text ends the run without a message, since the callback reports only
      // codes below zero.
      return ErrorCode(nullptr, 1, "%s", "");
    }
    return ErrorCode(kWhere, -2, "The installer is missing the installer binary and has none specified on the command line.");
  }
  if (fileTree)
    context.logger->print("Early initialization installation with file tree: %s", source.c_str());
  else
    context.logger->print("Early initialization installation with file: %s and offset: %d", source.c_str(), int(offset));
  ErrorCode error;
  engine.init(error, source.c_str(), offset, arguments.backup ? Installer::kBackupFiles : 0,
              fileTree ? Installer::kFromFileTree : Installer::kFromPayload);
  if (error) {
    // The user learns which file could not be read; the code stays the engine's.
    const int32_t code = error.getErrorCode(0);
    ErrorCode named;
    ErrorCode::wrap(named, error, kWhere, code, "Could not read the installation from %s", source.c_str());
    return named;
  }
  if (arguments.unpackInstallGiven) engine.setUnpackDirectory(arguments.unpackInstall.c_str());
  engine.executeCommandLineOverrides(error, &ui);
  if (error) return error;
  engine.checkProductSystemRequirements(error, &ui);
  // With errors ignored, unmet requirements do not stop the run and the error is dropped here.
  if (error && !arguments.ignoreErrors) return error;
  if (arguments.help > 0) {
    ui.printUsage(arguments.help);
    ui.setExitCode(0);
    return ErrorCode(nullptr, 1, "%s", "");
  }
  engine.showSplashScreen(&ui);
  if (!arguments.binGiven && stamped >= 0) {
    if (!checkInstallerChecksum(source.c_str(), offset))
      return ErrorCode(kWhere, -3, "The checksum of the installation does not match. This could indicate a broken download.");
    context.logger->print("Checksum successfully verified.");
  }
  const char* provider = "";
  // A configuration file wins over automatic mode. With neither, the provider name stays empty,
  // and -quiet alone only brings a warning that the run may wait for input.
  if (arguments.configFileGiven) {
    provider = arguments.configFile.c_str();
  } else if (arguments.autoMode) {
    provider = "autoInstall";
  } else if (arguments.quiet) {
    ui.showMessage("Using '-quiet' option, without '-auto' or '-configFile'. Installation may block for input.", "", 1, 0);
  }
  if (const int code = ui.initInputProvider(provider); code != 0)
    return ErrorCode(kWhere, code, "Initialization of input provider failed!");
  return arguments.unpackInstallGiven ? context.manager->initAndUnpack() : context.manager->initAndRun();
}

// Plays two parts. The parent copies the log and the program and starts the copy; the child, told
// apart by -child, does the actual uninstall.
ErrorCode uninstallationMain(InstallerRunContext& context) {
  static constexpr const char* kWhere = "uninstallationMain";
  CommandLineArguments& arguments = *context.arguments;
  GenericUI& ui = *context.ui;
  Installer& engine = *context.engine;
  if (!arguments.logGiven || !arguments.uninstallAppGiven)
    return ErrorCode(kWhere, -1, "Action log and uninstall app name are required, but were not specified.");
  context.logger->print("Uninstalling. Uninstall file: %s", arguments.log.c_str());
  if (arguments.child) {
    // Signalled before the log is read, so a waiting process learns of the start even if the
    // initialization then fails.
    signalUninstallerEvent(kUninstallerStartEvent, win32::NamedEvent::defaultScope());
    ErrorCode error;
    engine.init(error, arguments.log.c_str(), 0, Installer::kUninstallMode, Installer::kFromLog);
    if (error) {
      ErrorCode wrapped;
      ErrorCode::wrap(wrapped, error, kWhere, -1, "Uninstallation initialization failed.");
      return wrapped;
    }
    if (arguments.quiet && !arguments.autoMode)
      ui.showMessage("Using '-quiet' option, without '-auto'. Uninstallation may block for input.", "", 1, 0);
    if (const int code = ui.initInputProvider(arguments.autoMode ? "autoUninstall" : "uninstall"); code != 0)
      return ErrorCode(kWhere, code, "Initialization of input provider failed.");
    return context.manager->initAndRun();
  }
  // The parent copies the log and itself into a new private folder and
  // starts the copy from there, so that the installed program can go.
  KUtils::CharString folder;
  KUtils::CharString logCopy;
  const std::string prefixBase = std::string(KUtils::getTempFolder()) + kCopyPrefix;
  // This call reports success as 0, whereas createUniqueFile and copyFile below report it as true.
  const bool haveFolder = KUtils::createTempDirectory(folder, prefixBase.c_str()) == 0;
  const std::string copyBase = haveFolder ? std::string(folder.ptr()) + "/" + kCopyPrefix : std::string();
  // The checks stop at the first failure, so copyBase is used only when the folder exists. The
  // unique file is created empty to reserve its name and is then filled by the copy.
  if (!haveFolder || !KUtils::createUniqueFile(logCopy, copyBase.c_str(), ".log") ||
      !engine.copyFile(arguments.log.c_str(), logCopy.ptr())) {
    signalUninstallerEnd();
    if (haveFolder) std::filesystem::remove_all(folder.ptr());
    return ErrorCode(kWhere, -2, "Unable to copy uninstaller log file (%s -> %s).", arguments.log.c_str(),
                     logCopy.ptr() ? logCopy.ptr() : "");
  }
  const std::string module = moduleFileName();
  if (module.empty()) {
    signalUninstallerEnd();
    std::filesystem::remove_all(folder.ptr());
    return ErrorCode(kWhere, -3, "Unable to obtain module file name!");
  }
  KUtils::CharString programCopy;
  // The mode gives the owner the right to execute the copy, without which the spawn would be
  // refused. The file's extension has no influence on that.
  if (!KUtils::createUniqueFile(programCopy, copyBase.c_str(), ".dll") || !engine.copyFile(module.c_str(), programCopy.ptr()) ||
      chmod(programCopy.ptr(), 0700) != 0) {
    signalUninstallerEnd();
    std::filesystem::remove_all(folder.ptr());
    return ErrorCode(kWhere, -4, "Unable to copy installer executable (%s -> %s).", module.c_str(),
                     programCopy.ptr() ? programCopy.ptr() : "");
  }
  // These options lead the copy back into this function, this time on the child's branch and with
  // the copied log. Options that shape the run have to be passed on here, or the child falls back
  // to its defaults.
  std::vector<std::string> argv = {programCopy.ptr(), std::string("-uninstall=") + logCopy.ptr(),
                                   "-uninstallApp=" + arguments.uninstallApp, "-child"};
  if (arguments.gui == 0) argv.push_back("-gui=0");
  argv.push_back("-quiet=" + std::to_string(arguments.quiet ? 1 : 0));
  if (arguments.autoMode) argv.push_back("-auto");
  if (arguments.debug != 0) argv.push_back("-debug=" + std::to_string(arguments.debug));
  if (arguments.prefixGiven) argv.push_back("-prefix=" + arguments.prefix);
  std::string line;
  // The quotes are for the log line only. The child receives the arguments as separate strings, so
  // a space in a path needs no quoting.
  for (const std::string& argument : argv) line += (line.empty() ? "\"" : " \"") + argument + "\"";
  context.logger->print("Calling uninstaller process. Command line: %s", line.c_str());
  context.logger->close();
  std::string failure;
  if (!spawnDetached(argv, folder.ptr(), failure)) {
    signalUninstallerEnd();
    std::filesystem::remove_all(folder.ptr());
    return ErrorCode(kWhere, -5, "Unable to create uninstall process! (%s)", failure.empty() ? "<unknown>" : failure.c_str());
  }
  // Set only once the child runs. It keeps commonMain from signalling the end, which is now up to
  // the child.
  context.childStarted = true;
  ui.setExitCode(0);
  // The positive code skips the dialog walk's result check and the error message; the exit code 0
  // set above marks the parent's run as successful.
  return ErrorCode(nullptr, 1, "All fine");
}
