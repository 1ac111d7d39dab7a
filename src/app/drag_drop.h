#pragma once
// Files dragged onto a window from outside: drag enter asks the import
// routing whether the file is taken (starting the placement preview for
// scenes and meshes), a move tells where the drag is, leave ends the
// preview, and a drop ends it and imports the file with the Shift, Ctrl and
// Alt state of the drop. The main window also takes the asset browser's
// packages, imported in a row from the placement under the mouse.

#include <QPointF>
#include <Qt>

#include <functional>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QString;
class FileImport;
class AmbrelImport;

class FileDropHandling {
 public:
  enum class Surface {
    // Takes the first local file, images and look-up tables included.
    MainWindow,
    // Takes exactly one local file; no images.
    HomeWindow,
  };

  // Told where a drag moves, in the window's coordinates, with the keys
  // held.
  using PointerFollowing = std::function<void(const QPointF& position, Qt::KeyboardModifiers modifiers)>;

  // `assets`: where dropped asset-library packages go; none takes no
  // packages.
  FileDropHandling(FileImport& imports, Surface surface, PointerFollowing follow = {},
                   AmbrelImport* assets = nullptr);

  // Accepts the event's proposed action when the file is taken, else
  // ignores the event.
  void dragEnter(QDragEnterEvent& event);
  void dragMove(const QDragMoveEvent& event);
  void dragLeave();
  void drop(QDropEvent& event);

 private:
  // The local file the drag carries for this surface; empty for none.
  QString draggedFile(const QMimeData* data) const;

  // The asset browser's drag text; empty for none or on the home window.
  QString draggedAssets(const QMimeData* data) const;

  FileImport& imports;
  const Surface surface;
  const PointerFollowing follow;
  AmbrelImport* const assets;
};
