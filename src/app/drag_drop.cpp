#include "app/drag_drop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <utility>

#include "app/scene_import.h"

FileDropHandling::FileDropHandling(FileImport& imports_, Surface surface_, PointerFollowing follow_)
    : imports(imports_), surface(surface_), follow(std::move(follow_)) {}

QString FileDropHandling::draggedFile(const QMimeData* data) const {
  if (!data || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (surface == Surface::HomeWindow && urls.size() != 1) return {};
  for (const QUrl& url : urls)
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

void FileDropHandling::dragEnter(QDragEnterEvent& event) {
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
  const QString path = draggedFile(event.mimeData());
  imports.endViewportDrag();
  if (path.isEmpty()) return event.ignore();
  event.acceptProposedAction();
  const Qt::KeyboardModifiers modifiers =
      event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  imports.importFile(path, modifiers, true, nullptr);
}
