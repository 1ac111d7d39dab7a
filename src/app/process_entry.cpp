#include "app/process_entry.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QResource>
#include <QSharedMemory>
#include <QStandardPaths>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "app/startup/browser_config.h"
#include "app/startup/command_line.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "app/imports/embedded_browser_view.h"
#include "app/startup/qt_message_route.h"
#include "app/tirsel_app.h"
#include "app/version.h"
#include "gui/dialogs/message_box.h"
#include "gui/widgets/theme/dark_palette.h"
#include "harnel/worker_pool_join.h"
#include "kldx/render_log.h"
#include "kutils/processes/crash_dump.h"
#include "morvo_networking/networking_context.h"
#include "app/shell_text.h"

namespace {

// A message box, or in console mode the line "<kind>: <text>".
void showBox(bool console, QMessageBox::Icon icon, const QString& title, const QString& text) {
  if (console) {
    const char* kind = icon == QMessageBox::Critical ? "Error" : icon == QMessageBox::Warning ? "Warning" : "Information";
    std::printf("%s: %s\n", kind, text.toUtf8().constData());
    std::fflush(stdout);
    return;
  }
  QMessageBox box(icon, title, text, QMessageBox::Ok);
  box.exec();
}

// Removes `folder` and the folders below it that are empty, bottom-up;
// nothing that holds a file goes.
bool removeEmptyFolders(const QString& folder) {
  QDir dir(folder);
  bool empty = true;
  for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
    empty = (entry.isDir() && !entry.isSymLink() && removeEmptyFolders(entry.filePath())) && empty;
  return empty && QDir().rmdir(folder);
}

// One instance at a time: false when another running instance holds the
// guard. A segment left by a killed instance goes once nobody is attached
// to it; its removal also removes the key file, and the new key file may
// name another stale segment, so each attempt clears what it finds first.
bool createInstanceGuard(QSharedMemory& guard) {
  constexpr int attempts = 3;
  for (int i = 0; i < attempts; ++i) {
    if (guard.attach()) guard.detach();
    if (guard.create(1, QSharedMemory::ReadWrite)) return true;
    if (guard.error() != QSharedMemory::AlreadyExists) return true;  // other failures: run as the first
  }
  return false;
}

}  // namespace

void applyProgramLook(QApplication& application) {
  // The icon and the style sheet are compiled into the program's library.
  Q_INIT_RESOURCE(program);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/res/icons/main_app_icon_green.svg")));
  QFile styleSheet(QStringLiteral(":/res/tirsel_style.qss"));
  application.setStyleSheet(styleSheet.open(QIODevice::ReadOnly) ? QString::fromUtf8(styleSheet.readAll()) : QString());
  QApplication::setPalette(makeDarkPalette());
}

void setUpApplication(QApplication& application, bool secondInstance) {
  application.setProperty("separate_log_file", secondInstance);
  applyProgramLook(application);
  QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
  QCoreApplication::setApplicationName(QStringLiteral("Pellorn"));
  QCoreApplication::setOrganizationName(QStringLiteral("Morvo"));
}

bool parentIsConsoleWrapper() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The command name in parentheses may hold blanks: the fields after it
  // start behind the last ')'. They are: state, parent id.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  char state = 0;
  int parent = 0;
  if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) return false;
  const QString image = QFileInfo(QStringLiteral("/proc/%1/exe").arg(parent)).symLinkTarget();
  return image.contains(QLatin1String("pellorn_console"));
}

void moveFolderContents(const QString& source, const QString& destination) {
  QDir target(destination);
  if (!target.mkpath(QStringLiteral("."))) return;
  const QString prefix = target.canonicalPath() + QLatin1Char('/');
  for (const QFileInfo& entry : QDir(source).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    const QString to = prefix + entry.fileName();
    if (entry.isDir()) {
      if (QDir().mkpath(to)) moveFolderContents(entry.canonicalFilePath(), to);
    } else if (QFile::copy(entry.canonicalFilePath(), to)) {
      QFile::remove(entry.canonicalFilePath());
    }
  }
}

void migrateSettingsFolder(const QString& newFolder) {
  if (QFileInfo::exists(newFolder) || !QDir().mkpath(newFolder)) return;
  const QString suffix = QStringLiteral("Morvo/Pellorn");
  if (!newFolder.endsWith(suffix)) return;
  const QString oldFolder = newFolder.left(newFolder.size() - suffix.size()) + QStringLiteral("Morvo Group/Pellorn");
  if (!QFileInfo(oldFolder).isDir()) return;
  for (const char* name : {"custom_quality_preset.json", "defaults.pellorn", "pellorn.ini"})
    QFile::copy(oldFolder + QLatin1Char('/') + QLatin1String(name), newFolder + QLatin1Char('/') + QLatin1String(name));
  const QString oldScenes = oldFolder + QStringLiteral("/SampleScenes");
  if (!QFileInfo(oldScenes).isDir()) return;
  const QString newScenes = newFolder + QStringLiteral("/SampleScenes");
  moveFolderContents(oldScenes, newScenes);
  // Only emptied folders go; the marker only when nothing stayed behind.
  if (!removeEmptyFolders(oldScenes)) return;
  QFile marker(oldFolder + QStringLiteral("/SampleScenes_MOVED.txt"));
  if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
    marker.write((QStringLiteral("Files moved to ") + newScenes).toUtf8());
}

int processEntry(int argc, char** argv) {
  // First made, last dropped: every object that queues parallel work is gone
  // before the pool is waited for.
  const Harnel::WorkerPoolJoin workerPool;
  // Qt's notes go to the debug log, from the platform plug-in's first.
  QtMessageRoute qtMessages;
  // A headless run behaves as a console run: boxes print, tasks that fail
  // end the program.
  const bool headless = commandLineAsksHeadless(argc, argv);
  const bool console = headless || parentIsConsoleWrapper();
  // Headless runs draw off screen; so do console runs without a display,
  // which only print or render to files.
  const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                         qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  if (headless || (console && noDisplay)) qputenv("QT_QPA_PLATFORM", "offscreen");
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  // Qt sees a fixed argument vector; the real command line is ours.
  int qtArgc = 2;
  char qtName[] = "qapp";
  char qtStyle[] = "-style=fusion";
  char* qtArgv[] = {qtName, qtStyle, nullptr};
  // The asset browser's page needs its web engine set up before the toolkit
  // starts; a run without a display shows no page.
  if (qgetenv("QT_QPA_PLATFORM") != "offscreen") prepareEmbeddedBrowser();
  QApplication application(qtArgc, qtArgv);

  QSharedMemory guard(QStringLiteral("pellorn_shmem"));
  bool second = false;
  if (!createInstanceGuard(guard)) {
    second = true;
    if (console || headless) {
      std::printf("Warning: Application is already running. Performance may be reduced.\n");
      std::fflush(stdout);
    } else if (TirselMessageBox::showMessage(nullptr, QStringLiteral("Warning"),
                                             QStringLiteral("Application is already running.\nPerformance will be "
                                                            "reduced!\n\nContinue with new instance?"),
                                             QMessageBox::Yes | QMessageBox::No,
                                             TirselMessageBox::Question) != QMessageBox::Yes) {
      return 0;
    }
  }

  setUpApplication(application, second);

  const QString settings = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  migrateSettingsFolder(settings);
  const QString folder = QCoreApplication::applicationDirPath();

  // The embedded browser's configuration, with the pin of the asset-library
  // service's certificate; its context outlives the window's views.
  const CertificatePin pin = certificatePin(QString::fromLatin1(ambrelCertificatePath));
  if (pin.failed) application.setProperty("ambrel_cert_exception_failed", true);
  const BrowserConfig browser =
      makeBrowserConfig(settings, folder, pin, qEnvironmentVariableIntValue("KLDX_CEF_DEBUG_PORT"));
  const std::shared_ptr<void> browserContext = startEmbeddedBrowser(browser);

  qputenv("KELO_DR_HACK_PELLORN", "1");
  Morvo::Networking::NetworkingContextInitializerRAII networking(0);
  KUtils::CharString networkingError;
  if (!networking.initializeDefault((folder + QStringLiteral("/networking")).toUtf8().constData(), networkingError)) {
    showBox(console, QMessageBox::Critical, QStringLiteral("Morvo Pellorn"), qStringOf(networkingError));
    networking.deinitialize(true);
    return 250;
  }

  int exitCode = 0;
  {
    TirselApp app(makeSystemRenderer, console, headless);
    qtMessages.flush();
    KUtils::installCrashHandler(crashDumpName().constData());
    if (!pin.message.isEmpty()) kldx::logWarning("%s", pin.message.constData());
    kldx::logDev("Embedded browser configuration made (cache %s).", browser.cachePath.toUtf8().constData());
    if (!QResource::registerResource(folder + QStringLiteral("/pellorn.dat"))) {
      kldx::logError("Failed to load pellorn.dat resource file");
      showBox(console, QMessageBox::Warning, QStringLiteral("Pellorn"),
              QStringLiteral("The file pellorn.dat is missing!\n\nSome features will not work."));
    }
    exitCode = app.run(arguments);
  }
  networking.deinitialize(true);
  return exitCode;
}
