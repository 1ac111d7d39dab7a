#pragma once
// Assimp's way into the files an import opens: the interchange file and
// every file it names (material libraries, buffers, images, archives), each
// a regular file within the outside-file cap, so that a pipe, a device or a
// file past the cap is refused instead of waited for, and read where Assimp
// asks, so that a reader telling a file's kind by its start reads only
// that. A PLY file whose header claims more entries than its bytes can hold
// is refused before a reader sizes its tables from the claim. The
// program's imports and the mesh converter both read through it.
#include <assimp/IOSystem.hpp>

#include <functional>
#include <set>
#include <string>
#include <utility>

namespace kldx {

class OutsideFileIOSystem final : public Assimp::IOSystem {
 public:
  // Told "<path> not read: <reason>" once for each file left out (Assimp
  // opens a file once for every reader it asks whether it can read it).
  using Report = std::function<void(const std::string& text)>;
  explicit OutsideFileIOSystem(Report report) : report_(std::move(report)) {}

  // Only regular files (a link counts when it leads to one) exist here.
  bool Exists(const char* path) const override;
  char getOsSeparator() const override { return '/'; }
  // Reads only; the open file, or null with the reason logged.
  Assimp::IOStream* Open(const char* path, const char* mode) override;
  void Close(Assimp::IOStream* stream) override;

  // Whether `path` names a regular file, asked without opening it.
  static bool isRegularFile(const char* path);

 private:
  void leftOut(const char* path, const std::string& reason) const;

  Report report_;
  mutable std::set<std::string> reported_;
};

}  // namespace kldx
