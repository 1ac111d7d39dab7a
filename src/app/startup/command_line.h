#pragma once
// The program's command line: options with one or two dashes and aliases, a
// single existing path opening as the scene, and the offline-render options
// of headless runs. It writes application settings, queues task records and
// prints information; it runs once, before initialisation.

#include <QString>
#include <QStringList>

#include <memory>

class AppProps;
struct BaseTaskInfo;

enum CommandLineResult : int { CommandLineGoOn = 0, CommandLineError = 1, CommandLineInfoOnly = 2 };

// What the command line writes into the application.
class CommandLineTarget {
 public:
  virtual AppProps& appProps() = 0;
  virtual bool consoleMode() const = 0;
  virtual void addTask(std::shared_ptr<BaseTaskInfo> task) = 0;
  virtual void selectDevice(int index) = 0;
  virtual void setForceHdrSupport() = 0;
  // Re-targets the log file; false (and the log stays) when it cannot be
  // written.
  virtual bool retargetLogFile(const QString& path) = 0;
  // Loads the session pin-image description; false when it is not valid.
  virtual bool loadDalmoPinImage(const QString& path) = 0;
  // Standard output.
  virtual void print(const QByteArray& text) = 0;
  virtual void printDeviceList() = 0;
  virtual void showCriticalError(const QString& text, const QString& title) = 0;

 protected:
  ~CommandLineTarget() = default;
};

// The text of the command line after the program name, rebuilt from the
// arguments: arguments with blanks are quoted.
QString commandLineText(const QStringList& arguments);

// `arguments` is the process's argument vector (program first).
CommandLineResult parseCommandLine(const QStringList& arguments, CommandLineTarget& target);

// "Usage: ..." and the option list.
QByteArray usageText(bool consoleMode);

// True when the arguments ask for a run without a window; read before the Qt
// application exists, so by name alone.
bool commandLineAsksHeadless(int argc, const char* const* argv);
