#pragma once
// The process around the application object: console-wrapper detection, the
// single-instance guard, the Qt application, the settings-folder migration,
// the networking context and the resource bundle.

#include <QString>

// True when the parent process is the console wrapper "pellorn_console".
bool parentIsConsoleWrapper();

class QApplication;

// The application's set-up before anything else uses it: the instance
// property "separate_log_file", its look, the tool-tip effect, application
// and organisation names (which decide the settings folder).
void setUpApplication(QApplication& application, bool secondInstance);

// The program's look: window icon, style sheet and dark palette.
void applyProgramLook(QApplication& application);

// Moves the files of the settings folder of the older organisation name
// ("Morvo Group/Pellorn") into `newFolder` at the first start that finds no
// `newFolder`. Files that cannot be moved stay where they are.
void migrateSettingsFolder(const QString& newFolder);

// Moves the content of `source` into `destination`, recursively; a source
// file goes only once its copy exists. Folders left empty are removed.
void moveFolderContents(const QString& source, const QString& destination);

// The whole run of the program: its exit code.
int processEntry(int argc, char** argv);
