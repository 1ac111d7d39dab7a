#pragma once
// What is dragged onto a window from outside or from the program's
// browsers: one decider takes shell files (by the import routing, starting
// the placement preview for scenes and meshes), the asset browser's
// packages and the material browser's material drag
// ("assign-material-with-ptr"), follows the drag as mouse moves over the
// viewport, and on the drop imports the file with the drop's Shift, Ctrl
// and Alt, imports the packages in a row from the placement under the
// mouse, or keeps the material assignment. Qt's drag events feed it; the
// OLE face feeds it on Windows.

#include <QPoint>
#include <QPointF>
#include <QString>
#include <Qt>

#include <functional>
#include <optional>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class FileImport;
class AmbrelImport;
struct AmbrelImportUserParameters;

namespace kldx {
class Material;
}

// The text of the material browser's own drag.
inline constexpr const char* kMaterialDragText = "assign-material-with-ptr";

// What the drop target asks of the application beyond its imports.
class DropTargetHost {
 public:
  virtual ~DropTargetHost() = default;
  // The material the material browser's drag carries, its current
  // material; null when it has none.
  virtual kldx::Material* draggedBrowserMaterial() = 0;
  // Mouse moves over the viewport preview `material` on the object under
  // the cursor until endDrag.
  virtual void beginMaterialAssignDrag(kldx::Material* material) = 0;
  // One asset-library material dragged in, imported first when it is not
  // yet: previewed on the object under the cursor like the browser's, or
  // made a decal when it is a decal material. False refuses the drag.
  virtual bool beginAmbrelMaterialDrag(const AmbrelImportUserParameters& package) = 0;
  // Ends the drag: the placement preview stops, a material assignment is
  // kept as one undo step when applying, else taken back.
  virtual void endDrag(bool apply) = 0;
};

class TirselDropTarget {
 public:
  enum class Surface {
    // Takes the first local file, images and look-up tables included; a
    // file of a kind nothing imports is taken to be refused on its drop.
    MainWindow,
    // Takes exactly one local file; no images, no packages, no materials.
    HomeWindow,
  };
  // The drop effects a drag is answered with.
  enum Effect : int { EffectNone = 0, EffectCopy = 1, EffectLink = 4 };

  // Told where a drag moves, in the window's coordinates, with the keys
  // held.
  using PointerFollowing = std::function<void(const QPointF& position, Qt::KeyboardModifiers modifiers)>;

  // What a drag carries: its plain text and its first file's path, each
  // empty for none.
  struct DragContents {
    QString text;
    QString filePath;
  };

  // `assets`: where dropped asset-library packages go; `host`: the
  // material drags and the end of a drag. Without them no packages or no
  // materials are taken.
  TirselDropTarget(FileImport& imports, Surface surface, PointerFollowing follow = {}, AmbrelImport* assets = nullptr,
                   DropTargetHost* host = nullptr);

  // The decider. Each answers the drag's effect.
  int enter(const DragContents& contents);
  // Follows the drag only when the position or the keys changed.
  int over(QPoint position, Qt::KeyboardModifiers keys);
  void leave();
  int drop(Qt::KeyboardModifiers keys);

  // Qt's drag events: accepted with the effect's action, or ignored.
  void dragEnter(QDragEnterEvent& event);
  void dragMove(QDragMoveEvent& event);
  void dragLeave() { leave(); }
  void drop(QDropEvent& event);

  // What this surface takes of a drag's data.
  DragContents contents(const QMimeData* data) const;

 private:
  bool decide();
  int effect() const;
  bool carriesAssets() const;
  void endDrag(bool apply);

  FileImport& imports;
  const Surface surface;
  const PointerFollowing follow;
  AmbrelImport* const assets;
  DropTargetHost* const host;
  QPoint lastPosition{-10000, -10000};
  std::optional<Qt::KeyboardModifiers> lastKeys;
  bool accepted = false;
  // The drag is one asset-library material, already taken at its start:
  // the drop imports nothing more.
  bool singleMaterial = false;
  QString text;
  QString filePath;
};
