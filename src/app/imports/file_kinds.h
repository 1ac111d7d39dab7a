#pragma once
// What a file is, told by its name alone: a renderer scene, a configuration
// file, an interchange mesh for the mesh-format library, a source the mesh
// cache converter reads, a mesh or Alembic cache, an environment image, a
// colour look-up table, or (without an extension) a folder of scene tests.
// Also what the viewport does with a file dragged over it.

#include <QString>

// The text after the last "." of the file name (the part after the last
// "/"); empty when the name has no dot.
QString fileExtension(const QString& path);

// ".pellorn" or ".kldx", any letter case.
bool isConfigFile(const QString& path);
// ".klscene", any letter case; with `experimental` also the USD suffixes.
bool isSceneFile(const QString& path, bool experimental);
// The same with the process's experimental-features switch.
bool isSceneFile(const QString& path);
// One of the formats the mesh-format library reads.
bool isAssimpImportFormat(const QString& path);
// A format the mesh cache converter turns into ".klmesh".
bool isKLmeshSourceFormat(const QString& path);
bool isMeshCacheFile(const QString& path);
bool isAlembicCacheFile(const QString& path);
// Images that become the environment texture; ".jpeg" is taken as ".jpg".
bool isEnvironmentImage(const QString& path);
bool isColourLookUpTable(const QString& path);

// The mesh cache of a source file: in the program's cache folder, named by
// the source's base name and a short hash of its whole path, so that two
// sources of one name keep caches of their own and nothing is written
// beside the source.
QString meshCacheCompanion(const QString& path);
// The cache is there and newer than its source: an edited source is
// converted again.
bool meshCacheCurrent(const QString& cache, const QString& source);

// What a file dragged over the viewport gets at drag enter.
enum class DragAcceptance {
  Refused,
  // Taken, no placement preview (test folders, images, look-up tables).
  Accepted,
  // Taken with the placement preview of a scene or mesh.
  Placed,
};
// Images and look-up tables are taken only with `acceptImages` (the main
// window; the home window refuses them).
DragAcceptance dragAcceptance(const QString& path, bool acceptImages, bool experimental);
