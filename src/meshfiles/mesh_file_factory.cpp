// The mesh file object for a file name, chosen by its extension.
#include <cstring>

#include "alembic/alembic_mesh_file.h"
#include "kutils/files/path_text.h"
#include "meshfiles/def_mesh_file.h"
#include "meshfiles/mesh_interface.h"

namespace KUtils {

// The extension stays in a local because text points at its characters for the comparisons below.
int32_t getMeshFileType(const char* fileName) {
  if (!fileName) return -1;
  const CharString extension = getFileExtension(fileName);
  const char* text = extension.ptr();
  if (!text || !*text || std::strcmp(text, "klmesh") == 0) return 0;
  return std::strcmp(text, "abc") == 0 ? 1 : -1;
}

// Lets getMeshFileType make the whole choice, so its -1 for a null name or a foreign extension
// falls to the default branch and becomes a null pointer.
std::unique_ptr<MeshFile> newDefaultMeshFile(const char* fileName) {
  switch (getMeshFileType(fileName)) {
    case 0: return std::make_unique<DefMeshFile>();
    case 1: return std::make_unique<AlembicMeshFile>();
    default: return nullptr;
  }
}

}  // namespace KUtils
