#pragma once
// The pin types of a review session's points of interest, read from the
// JSON file the command line names: an id and an icon image per type. The
// icons go to the renderer as one atlas, side by side, scaled with the
// render size (the icons are drawn for 1920 × 1080). GUI thread only.

#include <QString>

#include <cstdint>
#include <vector>

class ViewportRendering;

class DalmoPinTypes {
 public:
  // Loads `path` when it is not empty.
  explicit DalmoPinTypes(const QString& path);

  // Reads the file: {"pins": [{"type_id": n, "image_path": "..."}, ...]};
  // a type id met again is skipped, and so are elements that are not
  // objects or lack a whole 32-bit type id or a non-empty image path.
  // False (logged, no types kept) when the file cannot be read, is larger
  // than 1 MiB, is not a JSON object or has no "pins" list.
  bool load(const QString& path);
  bool isValid() const { return loaded_; }
  void removeAt(int index);

  // Packs the icons for a render of `width` × `height` and hands the atlas
  // to the renderer; without a size yet (0 or less) at the size they are
  // drawn for. Icons that cannot be read, or whose size or pixel
  // format differs from the first one read, drop their type. The first
  // upload gives the renderer the type ids (this object keeps none after).
  void uploadIconAtlas(ViewportRendering& renderer, int width, int height);

  const std::vector<int32_t>& typeIds() const { return typeIds_; }
  const std::vector<QString>& iconPaths() const { return iconPaths_; }

 private:
  const QString arrayKey_ = QStringLiteral("pins");
  const QString pathKey_ = QStringLiteral("image_path");
  const QString idKey_ = QStringLiteral("type_id");
  std::vector<int32_t> typeIds_;
  std::vector<QString> iconPaths_;
  bool loaded_ = false;
};
