// The three ways a file row picks a file: the browse button's dialog, a
// file dropped on the label, and the recent-file menu the label opens, in
// which hovering previews an entry and leaving without a choice reverts
// the preview. Each pick is one undo step.

#include <QCursor>
#include <QDir>
#include <QFileInfo>

#include "gui/property_links/property_ui_links_manager.h"
#include "gui/property_links/property_value_text.h"
#include "gui/property_links/recent_files_and_menu.h"
#include "gui/files/recent_file_menu.h"
#include "props/kldx_property_desc.h"
#include "undo/property_change_actions.h"
#include "app/shell_text.h"

namespace {

kldx::Variant pathVariant(const QString& path) { return kldx::Variant(charStringOf(path)); }

// A property holding anything but a string gives an empty path, so asString is read only from a
// string value.
QString currentPath(const kldx::Property& property) {
  return property.value().type() == kldx::Variant::Type::String ? charText(property.value().asString()) : QString();
}

}  // namespace

// Looks for the first link whose property differs and applies the path to the whole row once. With
// two links holding "a.png" and "b.png", the path "b.png" is applied because of the first, and the
// loop ends there. A row without links, or one that has the path everywhere, writes nothing.
void PropertyUILinksManager::writeIfDifferent(UIData& row, const QString& path) {
  const kldx::Variant value = pathVariant(path);
  for (PropertyLink* link = row.links; link != nullptr; link = link->nextInRow) {
    if (link->property->value() == value) continue;
    applyUIValue(row, value);
    return;
  }
}

void PropertyUILinksManager::onBrowseClicked(UIData& row) {
  if (row.links == nullptr) return;
  // The dialog starts in the folder of the first recent file. canonicalPath is empty for a file
  // that no longer exists, so a stale entry falls back to the default folder.
  QString folder;
  if (row.recent != nullptr && !row.recent->list.files.isEmpty())
    folder = QFileInfo(row.recent->list.files.first()).canonicalPath();
  if (folder.isEmpty() && row.recent != nullptr) folder = row.recent->defaultFolder;
  const kldx::PropertyDesc& desc = row.links->property->desc();
  QWidget* parent = row.widget != nullptr ? row.widget->parentWidget() : nullptr;
  const QString path = openFileName(parent, charText(desc.fileDialogCaption), folder, charText(desc.fileDialogFilter));
  // A cancelled dialog returns an empty path and must leave both the property and the recent list
  // alone.
  if (path.isEmpty()) return;
  applyUIValue(row, pathVariant(path));
  if (row.recent != nullptr) row.recent->list.add(path);
}

// The whole row is compared first: a path that each link already holds changes nothing and does
// not enter the recent list either.
void PropertyUILinksManager::onFileDropped(UIData& row, const QString& path) {
  const kldx::Variant value = pathVariant(path);
  bool differs = false;
  for (PropertyLink* link = row.links; link != nullptr && !differs; link = link->nextInRow)
    differs = !(link->property->value() == value);
  if (!differs) return;
  applyUIValue(row, value);
  if (row.recent != nullptr) row.recent->list.add(path);
}

void PropertyUILinksManager::showRecentMenu(UIData& row) {
  if (row.links == nullptr || row.recent == nullptr) return;
  RecentFilesAndMenu& recent = *row.recent;
  const kldx::PropertyDesc& desc = row.links->property->desc();
  QStringList filters;
  for (int index = 0; index < desc.fileFilters.count(); ++index) filters << charText(desc.fileFilters[index]);
  UIData* const target = &row;
  const bool preview = desc.hoverPreview;
  const RecentMenuCallback onHover = [this, target, preview](const QString& path, RecentMenuFrom) {
    if (preview) writeIfDifferent(*target, path);
  };
  // When hovering has already written the entry, the write here finds no difference, and the
  // chosen flag alone keeps the edit. Without preview this is the write itself. Only an entry
  // picked from the folder part is added to the recent list.
  const RecentMenuCallback onChoose = [this, target, &recent](const QString& path, RecentMenuFrom from) {
    writeIfDifferent(*target, path);
    recent.chosen = true;
    if (from == RecentMenuFrom::Folder) recent.list.add(path);
  };
  // The record outlives the menu, so a flag left from an earlier choice would make a mere preview
  // count as chosen.
  recent.chosen = false;
  recent.menu.currentPath = currentPath(*row.links->property);
  buildRecentFileMenu(recent.menu, recent.list.files, recent.builtInFolder, filters, recent.menu.currentPath, onHover,
                      onChoose);
  // exec returns only once the menu has closed, so the flag covers the hovers and the choice
  // alike. What they changed is then taken out of collectedAction as one action, leaving that
  // pointer empty for the next menu.
  collectingActions = true;
  recent.menu.exec(QCursor::pos());
  collectingActions = false;
  std::unique_ptr<CorePropsChangeAction> collected = std::move(collectedAction);
  if (!collected) return;
  if (recent.chosen) {
    collected->setUnionMerge(false);
    app->addUndoAction(std::move(collected));
  } else {
    // Back to the value before the menu; no step is recorded.
    collected->undo();
  }
}
