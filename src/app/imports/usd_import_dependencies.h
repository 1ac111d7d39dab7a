#pragma once
// What a USD file brings along when it is imported: the layers it composes,
// the asset files its attributes name and its frame-sequence files, as the
// USD support lists them, each marked when it is not where the file says.

#include <QString>

#include <cstdint>
#include <vector>

struct UsdImportDependency {
  enum Kind : uint8_t { Layer, Asset, Sequence };
  Kind kind = Layer;
  QString path;
  // A layer or asset file that is not there. A sequence, or a path holding
  // a tile or frame tag, names many files and is not looked up.
  bool missing = false;
};

// In the listing's order: layers, then assets, then sequences. Empty when
// USD support is not started or the file does not open as a layer.
std::vector<UsdImportDependency> usdImportDependencies(const QString& file);

// The nodes of the file's preview: each top-level object (mesh, point
// instancer, instance), sorted by prim path, followed by the nodes it
// places, as the USD provider builds them.
struct UsdPreviewObject {
  QString path;
  QString type;
  // 0 at the top, one more below each instancer.
  int depth = 0;
  // The triangles the preview draws for the mesh (at its reduction) and
  // those the mesh holds; both 0 for an instancer.
  int drawnTriangles = 0;
  int fullTriangles = 0;
  // How many instances its instancer places it at; 0 at the top.
  int placements = 0;
};
std::vector<UsdPreviewObject> usdPreviewObjects(const QString& file);
