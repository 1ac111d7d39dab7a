/*
 * Refills a menu in a fixed order: Clear, the recent files, a folder found near the current or
 * recent files, then the built-in folder. The shared inputs travel in one context that lives just
 * for the build, while the actions copy what they need and report back through the callbacks with
 * a path and its origin. Sections with nothing to list leave out their header too.
 */
#include "gui/files/recent_file_menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>

#include "gui/files/shorten_path.h"

namespace {

QString recentMenuText(const char* text) { return QCoreApplication::translate("TirselMainWindow", text); }

struct RecentMenuContext {
  QMenu& menu;
  QStringList nameFilters;
  QString currentFile;  // canonical; empty when the current path names no file
  RecentMenuCallback onHover;
  RecentMenuCallback onTrigger;
};

// An entry that reports `path` when chosen or hovered, checked when it
// names the current file.
void addRecentMenuEntry(const RecentMenuContext& context, QMenu& target, const QString& text, const QString& path,
                        RecentMenuFrom from) {
  QAction* action = target.addAction(text);
  // The callbacks and the path are captured by value, because the context is gone by the time the
  // user opens the menu.
  QObject::connect(action, &QAction::triggered, &target, [trigger = context.onTrigger, path, from] { trigger(path, from); });
  QObject::connect(action, &QAction::hovered, &target, [hover = context.onHover, path, from] { hover(path, from); });
  // canonicalFilePath() is empty for a file that does not exist. Without the first test, each
  // missing entry would equal an empty current file and be ticked.
  if (!context.currentFile.isEmpty() && QFileInfo(path).canonicalFilePath() == context.currentFile) {
    action->setCheckable(true);
    action->setChecked(true);
  }
}

void addRecentMenuHeader(QMenu& menu, const char* icon, const QString& title) {
  QAction* header = menu.addAction(QIcon(QString::fromLatin1(icon)), title);
  header->setEnabled(false);
  menu.addSeparator();
}

// The folder's matching files, the first `firstPage` in the menu and the
// rest `pageSize` at a time in nested "More..." submenus; no paging when
// either is 0.
void addFolderSection(const RecentMenuContext& context, const QString& title, const QString& folder, int firstPage,
                      int pageSize, RecentMenuFrom from) {
  const QFileInfoList found =
      QDir(folder).entryInfoList(context.nameFilters, QDir::Files, QDir::Name | QDir::IgnoreCase);
  // Leaves before the header and separator are added, so a folder without matching files shows no
  // trace in the menu.
  if (found.isEmpty()) return;
  addRecentMenuHeader(context.menu, ":/res/icons/browse.svg", title);
  QMenu* target = &context.menu;
  for (int i = 0; i < found.size(); ++i) {
    // Each new page is added to the previous one, so the submenus nest. With 45 files, a first
    // page of 15 and pages of 25, files 0 to 14 go in the menu, 15 to 39 in the first submenu and
    // 40 to 44 in a submenu of that one.
    if (firstPage > 0 && pageSize > 0 && i >= firstPage && (i - firstPage) % pageSize == 0)
      target = target->addMenu(recentMenuText("More..."));
    addRecentMenuEntry(context, *target, found[i].fileName(), found[i].filePath(), from);
  }
  context.menu.addSeparator();
}

// Takes a folder that exists, holds at least one entry, hidden and system ones included, and is
// not the built-in folder, which has its own section. The name filters play no part here, so a
// chosen folder can still yield no section.
bool qualifiesAsFromFolder(const QString& folder, const QString& builtInFolder) {
  const QDir dir(folder);
  if (folder.isEmpty() || !dir.exists() ||
      dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden | QDir::Drives))
    return false;
  return builtInFolder.isEmpty() || QFileInfo(folder).canonicalFilePath() != QFileInfo(builtInFolder).canonicalFilePath();
}

}  // namespace

void buildRecentFileMenu(QMenu& menu, const QStringList& files, const QString& builtInFolder,
                         const QStringList& nameFilters, const QString& currentPath, const RecentMenuCallback& onHover,
                         const RecentMenuCallback& onTrigger) {
  menu.clear();
  const QFileInfo current(currentPath);
  const RecentMenuContext context{menu, nameFilters,
                                  !currentPath.isEmpty() && current.isFile() ? current.canonicalFilePath() : QString(),
                                  onHover, onTrigger};
  if (!currentPath.isEmpty()) {
    QAction* clear = menu.addAction(QIcon(QStringLiteral(":/res/icons/trash_icon.svg")), recentMenuText("Clear"));
    QObject::connect(clear, &QAction::triggered, &menu, [onTrigger] { onTrigger(QString(), RecentMenuFrom::Clear); });
    menu.addSeparator();
  }
  if (!files.isEmpty()) {
    addRecentMenuHeader(menu, ":/res/icons/recent_icon.svg", recentMenuText("Recent"));
    for (const QString& file : files) addRecentMenuEntry(context, menu, shortenPath(file), file, RecentMenuFrom::Recent);
    menu.addSeparator();
  }

  // The current file's folder has precedence; otherwise the first recent file whose folder
  // qualifies decides, so the order of the list matters.
  QString from;
  if (!currentPath.isEmpty() && qualifiesAsFromFolder(current.absolutePath(), builtInFolder)) {
    from = current.absolutePath();
  } else {
    for (const QString& file : files) {
      if (file.isEmpty()) continue;
      if (const QString folder = QFileInfo(file).absolutePath(); qualifiesAsFromFolder(folder, builtInFolder)) {
        from = folder;
        break;
      }
    }
  }
  if (!from.isEmpty())
    addFolderSection(context, recentMenuText("From ") + shortenPath(from), from, 15, 25, RecentMenuFrom::Folder);
  if (!builtInFolder.isEmpty())
    addFolderSection(context, recentMenuText("Built-in"), builtInFolder, 0, 0, RecentMenuFrom::BuiltIn);
  // Reached with an empty menu just when there is no current path, no recent file and no matching
  // built-in file.
  if (menu.isEmpty()) menu.addAction(QStringLiteral("No recent files to show."))->setEnabled(false);
}
