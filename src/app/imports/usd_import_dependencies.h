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

// The prim path and type of each top-level object of the file's preview
// (meshes, point instancers, instances), as the preview parser lists them.
struct UsdPreviewObject {
  QString path;
  QString type;
};
std::vector<UsdPreviewObject> usdPreviewObjects(const QString& file);
