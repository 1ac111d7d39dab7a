/*
 * Sorts a drag into asset packages or a local file and hands it to the matching import. Package
 * text is tried first on enter and on drop, so data carrying both text and files counts as
 * packages. Entering prepares the placement, a package drop reads it, and leaving or dropping ends
 * the viewport drag.
 */
#include "app/drag_drop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <utility>

#include "app/asset_library_import.h"
#include "app/scene_import.h"

FileDropHandling::FileDropHandling(FileImport& imports_, Surface surface_, PointerFollowing follow_,
                                   AmbrelImport* assets_)
    : imports(imports_), surface(surface_), follow(std::move(follow_)), assets(assets_) {}

QString FileDropHandling::draggedAssets(const QMimeData* data) const {
  if (!assets || surface != Surface::MainWindow || !data || !data->hasText()) return {};
  const QString text = data->text();
  return isAmbrelAssetDragData(text) ? text : QString();
}

QString FileDropHandling::draggedFile(const QMimeData* data) const {
  if (!data || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  // Counts all addresses, local or not: one file together with one web link is refused here, while
  // the main window would take the file.
  if (surface == Surface::HomeWindow && urls.size() != 1) return {};
  for (const QUrl& url : urls)
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

void FileDropHandling::dragEnter(QDragEnterEvent& event) {
  if (const QString text = draggedAssets(event.mimeData()); !text.isEmpty()) {
    // Starts from identity, so that a package dropped before any move does not land at the
    // placement of an earlier drag.
    imports.setPlacementTransform({KUtils::Matrix::identity(), {}});
    QList<AmbrelImportUserParameters> packages;
    // The client is asked only about a package the drag names.
    const bool named = parseAmbrelDragData(text, packages);
    // Text that names no package passes kind 0 and is still accepted; its drop then imports
    // nothing.
    imports.beginViewportDrag(named ? assets->ambrelPackageKind(packages.front().id) : 0);
    event.acceptProposedAction();
    return;
  }
  const QString path = draggedFile(event.mimeData());
  if (!path.isEmpty() && imports.acceptsDroppedFile(path, surface == Surface::MainWindow)) {
    event.acceptProposedAction();
    return;
  }
  event.ignore();
}

void FileDropHandling::dragMove(const QDragMoveEvent& event) {
  if (follow) follow(event.position(), event.modifiers());
}

void FileDropHandling::dragLeave() { imports.endViewportDrag(); }

void FileDropHandling::drop(QDropEvent& event) {
  if (const QString text = draggedAssets(event.mimeData()); !text.isEmpty()) {
    event.acceptProposedAction();
    QList<AmbrelImportUserParameters> packages;
    // The placement is read while the drag is still on; the drag ends only after the import call.
    if (parseAmbrelDragData(text, packages)) assets->importAmbrelPackages(packages, imports.placementTransform(), true);
    imports.endViewportDrag();
    return;
  }
  const QString path = draggedFile(event.mimeData());
  // Ended before the path is checked, so a drop without a usable file leaves no preview behind
  // either.
  imports.endViewportDrag();
  if (path.isEmpty()) return event.ignore();
  event.acceptProposedAction();
  // Drops the other modifier bits: Ctrl with a keypad key arrives as Ctrl alone.
  const Qt::KeyboardModifiers modifiers =
      event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  imports.importFile(path, modifiers, true, nullptr);
}
