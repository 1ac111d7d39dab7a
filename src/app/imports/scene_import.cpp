/*
 * Takes a path the user opened or dropped, tells its kind by name and turns it into a host call or
 * a queued task. importFile does the sorting and settles whether the file is opened or merged, and
 * where. importThroughKLmesh may call it again with a converted mesh cache in place of the source.
 * The drag methods run earlier, at drag enter, and share the `placement` that a later merge uses.
 */
#include "app/imports/scene_import.h"

#include <QFileInfo>

#include "app/imports/file_kinds.h"
#include "kelo/usd_support.h"

namespace {

// The all-zero transform stands for "not placed": appendedRootTransform answers it with no
// transform, so the root stays where its file puts it.
constexpr KUtils::Transform kUnplacedTransform{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}};

}  // namespace

// The matrix is stored by columns and written out by rows, with the offset closing each row: an
// identity matrix with offset (5, 6, 7) gives 1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7.
std::array<float, 12> placementRows(const KUtils::Transform& t) {
  const KUtils::Matrix& m = t.m;
  return {m.c0.x, m.c1.x, m.c2.x, t.offset.x, m.c0.y, m.c1.y, m.c2.y, t.offset.y,
          m.c0.z, m.c1.z, m.c2.z, t.offset.z};
}

// The inverse of placementRows: each column is picked from every fourth value, so the first is
// r[0], r[4], r[8].
KUtils::Transform placementFromRows(const std::array<float, 12>& r) {
  return {{{r[0], r[4], r[8]}, {r[1], r[5], r[9]}, {r[2], r[6], r[10]}}, {r[3], r[7], r[11]}};
}

FileImport::FileImport(FileImportHost& host_, bool experimental_) : host(host_), experimental(experimental_) {}

// The order of the tests matters because the extension lists overlap. Alembic comes before the
// cache sources, which also list abc, and the cache sources come before the interchange formats,
// which also list ply and obj. A null `importPartsFlags` leaves opening or merging to the drop
// behaviour; a given mask means a merge without placement and without a question.
void FileImport::importFile(const QString& path, Qt::KeyboardModifiers modifiers, bool dragDrop,
                            const int* importPartsFlags) {
  if (!host.importsAllowed()) return;
  if (fileExtension(path).isEmpty()) {
    // A folder runs its scene tests, which load one scene after another.
    if (host.confirmFolderRun(path)) host.openTestFolder(path);
    return;
  }
  if (isConfigFile(path)) {
    if (host.startTestSuite(path)) return;
    // With Ctrl only the configuration is applied to the current scene;
    // otherwise it loads with its main scene.
    if (modifiers & Qt::ControlModifier)
      host.addTask(std::make_shared<LoadConfigTaskInfo>(path));
    else
      host.addTask(std::make_shared<LoadSceneTaskInfo>(path));
    return;
  }
  if (isEnvironmentImage(path)) return host.useEnvironmentImage(path);
  if (isColourLookUpTable(path)) return host.useColourLookUpTable(path);

  bool interchange = false;
  if (isMeshCacheFile(path)) {
    // Imported as it is.
  } else if (isAlembicCacheFile(path)) {
    // With the experimental features on, the archive is imported directly and no conversion is
    // offered.
    if (!experimental && importThroughKLmesh(path, modifiers, dragDrop)) return;
  } else if (isSceneFile(path, experimental)) {
    // Imported as it is.
  } else if (isKLmeshSourceFormat(path)) {
    // The mesh cache is offered first; a file imported as it is goes
    // through the interchange reader where that reads its kind.
    if (importThroughKLmesh(path, modifiers, dragDrop)) return;
    // Of the cache sources that get here, ply and obj go on; bin, geo, hclassic, bgeo, bhclassic
    // and prt end with the warning.
    if (!isAssimpImportFormat(path)) {
      // Houdini geometry, RealFlow and particle caches have no reader here.
      host.showWarning(QStringLiteral("Import failed"),
                       QStringLiteral("This build has no reader for .%1 files.").arg(QFileInfo(path).suffix()));
      return;
    }
    interchange = true;
  } else if (isAssimpImportFormat(path)) {
    interchange = true;
  } else {
    // Nothing here takes the file: the user is told which kind it is and
    // what would take it.
    const QString suffix = QFileInfo(path).suffix();
    // True here means a USD file with the experimental features off, since with them on the scene
    // branch above has taken it.
    if (isSceneFile(path, true))
      host.showWarning(QStringLiteral("Import refused"),
                       QStringLiteral("USD files (.%1) are imported only with the experimental features on: start "
                                      "the program with KLDX_ENABLE_EXPERIMENTAL_FEATURES=1.")
                           .arg(suffix));
    else
      host.showWarning(QStringLiteral("Import refused"),
                       QStringLiteral("This build imports no .%1 files. It takes scenes (.klscene), configurations "
                                      "(.pellorn), mesh caches (.klmesh), Alembic caches and the interchange "
                                      "formats listed in the import dialog's filter.")
                           .arg(suffix));
    return;
  }

  KUtils::Transform placed = placement;
  bool merge = true;
  if (importPartsFlags) {
    placed = kUnplacedTransform;
  } else {
    // Behaviour 0 asks each time, 1 opens the file in place of the scene, 2 merges it where the
    // file puts it and 3 merges it at the drop placement. Other values, like a cancelled question,
    // import nothing.
    switch (host.dropBehavior()) {
      case 0:
        switch (host.askOpenOrMerge(dragDrop)) {
          case 1:
            merge = false;
            break;
          case 2:
            break;
          case 3:
            placed = kUnplacedTransform;
            break;
          default:
            return;
        }
        break;
      case 1:
        if (!host.confirmDiscardChanges()) return;
        merge = false;
        break;
      case 2:
        placed = kUnplacedTransform;
        break;
      case 3:
        break;
      default:
        return;
    }
  }
  // Comes after the choice above, so a cancelled import shows no warning.
  if (interchange) confirmExperimentalImport();
  if (KUtils::keloIsUsdSceneFile(path.toUtf8().constData())) host.showUsdDependencies(path);
  if (!merge) return host.addTask(std::make_shared<LoadSceneTaskInfo>(path));
  auto append = std::make_shared<AppendSceneTaskInfo>(path);
  append->placement = placementRows(placed);
  append->importPartsFlags = importPartsFlags ? *importPartsFlags : 0;
  host.addTask(std::move(append));
}

// True means the file has been dealt with, which includes a cancelled question; the caller must
// then stop, or the file would be imported twice. False means the user wants the source itself.
// The nested importFile call gets a ".klmesh" companion, which is imported as it is, so the
// recursion ends there.
bool FileImport::importThroughKLmesh(const QString& path, Qt::KeyboardModifiers modifiers, bool dragDrop) {
  if (const QString companion = meshCacheCompanion(path); meshCacheCurrent(companion, path)) {
    importFile(companion, modifiers, dragDrop, nullptr);
    return true;
  }
  const FileImportHost::MeshConversion answer = host.askMeshConversion(path);
  if (answer.choice == FileImportHost::MeshConversion::ImportSource) return false;
  // A conversion that left no output file imports nothing, yet still counts as dealt with.
  if (answer.choice == FileImportHost::MeshConversion::Convert && QFileInfo::exists(answer.output)) {
    importFile(answer.output, modifiers, dragDrop, nullptr);
    host.countMeshConversion();
  }
  return true;
}

// Shown until the host reports it as already warned, and skipped in console mode, where the flag
// is left unset.
void FileImport::confirmExperimentalImport() {
  if (host.consoleMode() || host.experimentalImportWarned()) return;
  host.showWarning(QStringLiteral("Experimental feature"),
                   QStringLiteral("Additional file formats such as\nFBX, OBJ, 3DS, PLY, STL, TER, DAE, GLTF\nare supported "
                                  "experimentally through a third party library.\n"));
  host.setExperimentalImportWarned();
}

bool FileImport::acceptsDroppedFile(const QString& path, bool acceptImages) {
  // Reset even for a file that is then refused, so the position of an earlier drag does not carry
  // over. The identity matrix is not all zero, so a drop that sets no position still counts as
  // placed.
  placement = {KUtils::Matrix::identity(), {}};
  switch (dragAcceptance(path, acceptImages, experimental)) {
    case DragAcceptance::Placed:
      beginViewportDrag(DragScene);
      return true;
    case DragAcceptance::Accepted:
      return true;
    case DragAcceptance::Refused:
      break;
  }
  return false;
}

// Without viewport focus nothing starts. `placementDragging` is set just for kinds that are
// placed, and it tells endViewportDrag whether there are gizmo flags to take back.
void FileImport::beginViewportDrag(int kind) {
  if (!host.focusViewport()) return;
  // HDRIs and materials are not placed.
  if (kind == DragHdri || kind == DragMaterial) return;
  host.leavePlacementTool();
  placementDragging = true;
  host.setGizmoDragFlags(true, aligning);
}

// Does nothing unless a placement drag is running, so it may follow a drag of an image or a
// material, or be called twice.
void FileImport::endViewportDrag() {
  if (!placementDragging) return;
  placementDragging = false;
  host.setGizmoDragFlags(false, aligning);
}
