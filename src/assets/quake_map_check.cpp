#include "assets/quake_map_check.h"

#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

namespace kldx {

namespace {

// The map's layout: "IBSP", its version, then 17 lumps of (offset, size).
constexpr size_t kHeaderSize = 8;
constexpr size_t kLumpCount = 17;
constexpr size_t kLumpTableEnd = kHeaderSize + 8 * kLumpCount;
constexpr size_t kTexturesLump = 1, kMeshVerticesLump = 11, kFacesLump = 13;
constexpr size_t kTextureSize = 72, kTextureNameSize = 64, kFaceSize = 104;
// Face words read: texture, first mesh vertex, mesh vertex count.
constexpr size_t kFaceTexture = 0, kFaceFirstMeshVertex = 20, kFaceMeshVertexCount = 24;
// Assimp builds a vertex per face vertex: far beyond any real map.
constexpr int64_t kMaxFaceVertices = int64_t{1} << 22;
// Assimp reads a whole map into memory, and so each texture entry the map
// names.
constexpr uint64_t kMaxMapSize = uint64_t{1} << 28;
// What the texture entries of the map may unpack to in all, against the
// archive's bytes: a zip entry may claim a thousand times what it holds.
constexpr uint64_t kTextureBytesPerArchiveByte = 32;

int32_t wordAt(const std::string& bytes, size_t offset) {
  int32_t value;
  std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

struct ArchiveCloser {
  void operator()(void* archive) const { unzClose(archive); }
};

}  // namespace

std::string quakeMapFault(const std::string& map) {
  if (map.size() < kHeaderSize) return "its header is cut short";
  // Assimp reads nothing further of a map of another kind.
  if (map.compare(0, 4, "IBSP") != 0) return {};
  if (map.size() < kLumpTableEnd) return "its lump table is cut short";
  std::array<int64_t, kLumpCount> offsets{}, sizes{};
  for (size_t i = 0; i < kLumpCount; ++i) {
    offsets[i] = wordAt(map, kHeaderSize + 8 * i);
    sizes[i] = wordAt(map, kHeaderSize + 8 * i + 4);
    if (offsets[i] < 0 || sizes[i] < 0 || offsets[i] + sizes[i] > static_cast<int64_t>(map.size())) {
      return "lump " + std::to_string(i) + " lies outside the map";
    }
  }
  const int64_t textures = sizes[kTexturesLump] / static_cast<int64_t>(kTextureSize);
  for (int64_t t = 0; t < textures; ++t) {
    const char* name = map.data() + offsets[kTexturesLump] + t * static_cast<int64_t>(kTextureSize);
    if (std::memchr(name, '\0', kTextureNameSize) == nullptr) return "texture " + std::to_string(t) + " has no name end";
  }
  const int64_t meshVertices = sizes[kMeshVerticesLump] / 4;
  const int64_t faces = sizes[kFacesLump] / static_cast<int64_t>(kFaceSize);
  int64_t faceVertices = 0;
  for (int64_t f = 0; f < faces; ++f) {
    const size_t face = static_cast<size_t>(offsets[kFacesLump] + f * static_cast<int64_t>(kFaceSize));
    const int32_t texture = wordAt(map, face + kFaceTexture);
    const int64_t first = wordAt(map, face + kFaceFirstMeshVertex);
    const int64_t count = wordAt(map, face + kFaceMeshVertexCount);
    if (texture != -1 && (texture < 0 || texture >= textures)) {
      return "face " + std::to_string(f) + " names texture " + std::to_string(texture);
    }
    if (first < 0 || count < 0 || first + count > meshVertices) {
      return "face " + std::to_string(f) + " names mesh vertices outside the map";
    }
    faceVertices += count;
    if (faceVertices > kMaxFaceVertices) return "its faces name more than " + std::to_string(kMaxFaceVertices) + " vertices";
  }
  return {};
}

namespace {

// The texture names of a map `quakeMapFault` found sound.
std::vector<std::string> checkedMapTextureNames(const std::string& map) {
  std::vector<std::string> names;
  if (map.compare(0, 4, "IBSP") != 0) return names;
  const size_t offset = static_cast<size_t>(wordAt(map, kHeaderSize + 8 * kTexturesLump));
  const size_t count = static_cast<size_t>(wordAt(map, kHeaderSize + 8 * kTexturesLump + 4)) / kTextureSize;
  for (size_t t = 0; t < count; ++t) names.emplace_back(map.data() + offset + t * kTextureSize);
  return names;
}

// A name as Assimp's archive reader keys an entry and looks one up: forward
// slashes, no leading dots or slashes, and "folder/../" taken out.
std::string archiveName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  name.erase(0, std::min(name.find_first_not_of("./"), name.size()));
  for (size_t up = name.find("/../"); up != std::string::npos; up = name.find("/../")) {
    const size_t folder = up == 0 ? std::string::npos : name.rfind('/', up - 1);
    if (folder == std::string::npos) {
      name.erase(0, up + 4);
    } else {
      name.erase(folder, up + 3 - folder);
    }
  }
  return name;
}

// The name of the entry at the archive's current position as Assimp keys
// it, and its record.
std::string currentEntry(void* archive, unz_file_info64& info) {
  std::array<char, 256> entry{};
  if (unzGetCurrentFileInfo64(archive, &info, entry.data(), entry.size(), nullptr, 0, nullptr, 0) != UNZ_OK) return {};
  return archiveName(std::string(entry.data(), std::min<size_t>(info.size_filename, entry.size())));
}

// Assimp unpacks each entry the map names as a texture (its name and an
// image extension) whole: each is held to the map's cap, and all of them to
// what an archive of this size may hold.
std::string textureEntriesFault(void* archive, const char* path, const std::string& map,
                                const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::set<std::string> named;
  for (const std::string& name : names) named.insert(archiveName(name));
  struct stat file{};
  const uint64_t archiveBytes = ::stat(path, &file) == 0 ? static_cast<uint64_t>(file.st_size) : 0;
  const uint64_t budget = std::max(kMaxMapSize, archiveBytes * kTextureBytesPerArchiveByte);
  uint64_t total = 0;
  for (int found = unzGoToFirstFile(archive); found == UNZ_OK; found = unzGoToNextFile(archive)) {
    unz_file_info64 info{};
    const std::string name = currentEntry(archive, info);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || !named.count(name.substr(0, dot))) continue;
    if (info.uncompressed_size > kMaxMapSize) {
      return map + ": its texture " + name + " unpacks to " + std::to_string(info.uncompressed_size) +
             " bytes, more than " + std::to_string(kMaxMapSize);
    }
    total += info.uncompressed_size;
    if (total > budget) {
      return map + ": its textures unpack to more than the " + std::to_string(budget) + " bytes an archive of " +
             std::to_string(archiveBytes) + " bytes may hold";
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> quakeMapTextureNames(const std::string& map) {
  return quakeMapFault(map).empty() ? checkedMapTextureNames(map) : std::vector<std::string>{};
}

std::string quakeArchiveMapFault(const char* path, std::vector<std::string>* textureNames) {
  if (textureNames) textureNames->clear();
  const std::unique_ptr<void, ArchiveCloser> archive(unzOpen64(path));
  if (!archive) return {};
  // Assimp lists the archive's entries sorted by name and reads the first map.
  std::string firstMap;
  std::vector<std::string> firstNames;
  for (int found = unzGoToFirstFile(archive.get()); found == UNZ_OK; found = unzGoToNextFile(archive.get())) {
    unz_file_info64 info{};
    const std::string name = currentEntry(archive.get(), info);
    // The entries Assimp may take for the map.
    if (name.empty() || info.uncompressed_size == 0 || name.find("maps/") == std::string::npos || name.find(".bsp") == std::string::npos) {
      continue;
    }
    if (info.uncompressed_size > kMaxMapSize) return name + " is larger than " + std::to_string(kMaxMapSize) + " bytes";
    // An entry that cannot be unpacked is not read by Assimp either.
    if (unzOpenCurrentFile(archive.get()) != UNZ_OK) continue;
    std::string map(static_cast<size_t>(info.uncompressed_size), '\0');
    const int read = unzReadCurrentFile(archive.get(), map.data(), static_cast<unsigned>(map.size()));
    unzCloseCurrentFile(archive.get());
    // A map that does not unpack whole is not checked, so it is refused.
    if (read != static_cast<int>(map.size())) return name + " does not unpack whole";
    if (std::string fault = quakeMapFault(map); !fault.empty()) return name + ": " + fault;
    if (firstMap.empty() || name < firstMap) {
      firstMap = name;
      firstNames = checkedMapTextureNames(map);
    }
  }
  if (std::string fault = textureEntriesFault(archive.get(), path, firstMap, firstNames); !fault.empty()) return fault;
  if (textureNames) *textureNames = std::move(firstNames);
  return {};
}

}  // namespace kldx
