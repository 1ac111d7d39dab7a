#pragma once
// The one import entry of the application: a file that is opened through
// File > Import or dropped on the window is routed by its kind to a test
// folder run, a scene or configuration load, an append, the environment
// texture or the colour look-up table. Loads are queued as tasks, never run
// here. Also the viewport's side of a file dragged over it: the placement
// preview from drag enter to drop or leave. GUI thread only.

#include <QString>
#include <Qt>

#include <array>
#include <memory>

#include "app/startup/task_info.h"
#include "kutils/maths/vector.h"

// What the import routing asks of the application.
class FileImportHost {
 public:
  // The render core exists and its scene has finished loading (or the last
  // load failed), and no snapshot or image sequence renders.
  virtual bool importsAllowed() const = 0;
  virtual void openTestFolder(const QString& path) = 0;
  // The scene test runner takes the file as a suite; true when it did.
  virtual bool startTestSuite(const QString& path) = 0;
  virtual void addTask(std::shared_ptr<BaseTaskInfo> task) = 0;
  // Each in one undo step: the environment takes the image as its texture;
  // post-processing applies the look-up table.
  virtual void useEnvironmentImage(const QString& path) = 0;
  virtual void useColourLookUpTable(const QString& path) = 0;
  // The user's choice for imported scenes (AppProps dropBehavior).
  virtual int dropBehavior() const = 0;
  // The open-or-merge question: 1 open, 2 merge at the placement, 3 merge
  // at the origin, anything else cancels.
  virtual int askOpenOrMerge(bool dragDrop) = 0;
  virtual bool confirmDiscardChanges() = 0;
  // Whether the scene tests of `folder` may run: they load its scenes in
  // place of the open one. Asked whether or not the scene has changes.
  virtual bool confirmFolderRun(const QString& folder) = 0;

  // The mesh cache conversion question for a file without a cache beside
  // it: convert (and where the cache was written), import the file itself,
  // or cancel.
  struct MeshConversion {
    enum Choice : int { Convert = 0, ImportSource = 1, Cancel = 2 };
    int choice = Cancel;
    QString output;
  };
  virtual MeshConversion askMeshConversion(const QString& path) = 0;
  // A conversion's cache was imported (usage telemetry).
  virtual void countMeshConversion() = 0;

  // The one-time warning before the first interchange import.
  virtual bool consoleMode() const = 0;
  virtual bool experimentalImportWarned() const = 0;
  virtual void setExperimentalImportWarned() = 0;
  virtual void showWarning(const QString& title, const QString& text) = 0;
  // Shows the files a USD scene file about to be imported needs, naming
  // the missing ones.
  virtual void showUsdDependencies(const QString& path) = 0;

  // The viewport's placement preview: focuses the viewport and reports
  // whether the main window is visible; leaves a transient placement tool;
  // sets the scene gizmo controller's drag and align-to-surface flags.
  virtual bool focusViewport() = 0;
  virtual void leavePlacementTool() = 0;
  virtual void setGizmoDragFlags(bool dragging, bool alignToSurface) = 0;

 protected:
  ~FileImportHost() = default;
};

// A placement as the append task carries it: three rows of four (matrix
// row, then offset), all zero for "where the file puts it".
std::array<float, 12> placementRows(const KUtils::Transform& placement);
KUtils::Transform placementFromRows(const std::array<float, 12>& rows);

class FileImport {
 public:
  // Package kinds of a viewport drag: scenes and meshes, 3D models,
  // lighting, HDRIs, materials.
  enum DragKind : int { DragScene = 0, DragModel = 1, DragLighting = 2, DragHdri = 3, DragMaterial = 4 };

  // `experimental`: the USD suffixes are scene files, and an Alembic cache
  // is imported without its mesh cache.
  FileImport(FileImportHost& host, bool experimental);

  // Routes one file. `importPartsFlags` comes only from File > Import (its
  // filter's parts): the file is then appended at its own place.
  void importFile(const QString& path, Qt::KeyboardModifiers modifiers, bool dragDrop, const int* importPartsFlags);
  // Imports the mesh cache beside `path`, or offers to make one; false
  // when the caller is to import the file itself.
  bool importThroughKLmesh(const QString& path, Qt::KeyboardModifiers modifiers, bool dragDrop);
  void confirmExperimentalImport();

  // Drag enter of a file: whether the viewport takes it (starting the
  // placement preview for scenes and meshes).
  bool acceptsDroppedFile(const QString& path, bool acceptImages);
  void beginViewportDrag(int kind);
  // Drop or leave: the placement preview ends.
  void endViewportDrag();

  const KUtils::Transform& placementTransform() const { return placement; }
  // Where the preview under the mouse puts the dragged item.
  void setPlacementTransform(const KUtils::Transform& transform) { placement = transform; }
  bool placementDragActive() const { return placementDragging; }
  bool alignToSurface() const { return aligning; }
  void setAlignToSurface(bool align) { aligning = align; }

 private:
  FileImportHost& host;
  const bool experimental;
  KUtils::Transform placement{KUtils::Matrix::identity(), {}};
  bool placementDragging = false;
  bool aligning = true;
};
