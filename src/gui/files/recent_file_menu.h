#pragma once
// The drop-down menu of a file-path property: a Clear entry, the recent
// files, the files of a nearby folder and of a built-in folder, rebuilt
// each time it opens.

#include <QString>
#include <QStringList>

#include <functional>

class QMenu;

// Where a chosen or hovered entry came from.
enum class RecentMenuFrom : int { Recent = 0, Folder = 1, BuiltIn = 2, Clear = 3 };

using RecentMenuCallback = std::function<void(const QString& path, RecentMenuFrom from)>;

// Refills `menu`. `files` are the recent files, most recent first;
// `builtInFolder` may be empty; `nameFilters` are the patterns of the
// property's file types; `currentPath` its value. Each action keeps its own
// copies of the callables.
void buildRecentFileMenu(QMenu& menu, const QStringList& files, const QString& builtInFolder,
                         const QStringList& nameFilters, const QString& currentPath, const RecentMenuCallback& onHover,
                         const RecentMenuCallback& onTrigger);
