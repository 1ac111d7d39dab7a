/*
 * Turns a requested texture name into a path that opens for reading, and expands frame, tile and
 * attribute tags in names. resolveFilePath works on a copy with environment variables expanded,
 * tries the base folders, then the name as it stands, then the folder list, and changes the
 * caller's name only on success. The frame search calls it once per candidate number and lets the
 * resolver judge each result. The folder list is one shared object read from the environment under
 * a mutex, and it must be loaded before it is searched.
 */
#include "kutils/bitmgr/asset_paths.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kutils/bitmgr/bmp_log.h"
#include "kutils/bitmgr/path_resolver.h"
#include "kutils/system/environment.h"
#include "kutils/files/file_utils.h"
#include "kutils/files/path_text.h"

namespace KUtils {

namespace {

bool opensForReading(const char* path) {
  FILE* f = fopenUtf8(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

bool endsWithSeparator(const std::string& s) { return !s.empty() && isPathSeparator(s.back()); }

// Asks the resolver to confirm a found name or to find a missing one.
bool consultResolver(CharString& name, bool found, BmpPathResolver* resolver) {
  if (!resolver) return found;
  if (found) return resolver->confirmFound(name, nullptr) != 0;
  return resolver->resolveMissing(name, 0, 0, nullptr) != 0;
}

}  // namespace

// Returns the name alone when the base is null or empty or the name is not relative. Exactly one
// separator ends up between the parts: "maps" and "a.png" give "maps/a.png", as does "maps/" with
// "a.png".
std::string joinBasePath(const char* base, const char* name) {
  const std::string n(name ? name : "");
  if (!base || !*base || !isRelativePath(n.c_str())) return n;
  std::string out(base);
  if (!endsWithSeparator(out)) out += '/';
  out += !n.empty() && isPathSeparator(n[0]) ? n.substr(1) : n;
  return out;
}

AssetPathList& AssetPathList::instance() {
  static AssetPathList list;
  return list;
}

void AssetPathList::load(BmpLog* log) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (loaded_) return;
  const char* value = std::getenv("KELO_ASSETS_PATH");
  // An unset variable and one with text both count as loaded and are not read again. A variable
  // set to an empty text leaves the flag false, so the next call looks once more.
  loaded_ = !value || *value;
  if (!value) return;
  const std::string text(value);
  size_t start = 0;
  while (start < text.size()) {
    // With no further ';' find gives npos, and min turns that into the end of the text. "a;;b"
    // yields "a", an empty entry and "b", while "a;" yields just "a", because start then equals
    // the size.
    const size_t end = std::min(text.find(';', start), text.size());
    const std::string entry = text.substr(start, end - start);
    const auto before = std::chrono::steady_clock::now();
    const bool exists = pathExists(entry.c_str());
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
    if (ms > 1000.0 && log) {
      log->warning("Time for checking KELO_ASSETS_PATH path \"%s\" : %.2f seconds! Path was %saccessible.\n",
                   entry.c_str(), static_cast<double>(static_cast<float>(ms * 0.001)), exists ? "" : "not ");
      log->warning("Removing \"%s\" from the KELO_ASSETS_PATH environment variable will speed up rendering!\n",
                   entry.c_str());
    }
    entries_.push_back(entry);
    start = end + 1;
  }
}

bool AssetPathList::findFile(std::string& name) const {
  const bool absolute = name.size() > 1 && name[1] == ':';
  const size_t slash = name.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // entries() hands out a copy, so the mutex is not held while files are opened, which can take
  // long on a slow path.
  for (const std::string& entry : entries()) {
    if (entry.empty()) continue;
    std::string folder = entry.substr(0, 2047);
    if (!endsWithSeparator(folder) && folder.size() < 2047) folder += '/';
    // The bare file name is tried before the whole relative name. For "tex/a.png" and the folder
    // "D:/lib" the order is "D:/lib/a.png", then "D:/lib/tex/a.png"; a name with a drive letter
    // gets the first try alone.
    const std::string byBase = (folder + base).substr(0, 2047);
    if (opensForReading(byBase.c_str())) {
      name = byBase;
      return true;
    }
    if (!absolute) {
      const std::string whole = folder + name;
      if (opensForReading(whole.c_str())) {
        name = whole;
        return true;
      }
    }
  }
  return false;
}

std::vector<std::string> AssetPathList::entries() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return entries_;
}

void AssetPathList::resetForTests() {
  const std::lock_guard<std::mutex> guard(lock_);
  entries_.clear();
  loaded_ = false;
}

int resolveFilePath(CharString& name, BmpLog* log, const char* basePath, BmpPathResolver* resolver) {
  if (!name.ptr() || !*name.ptr()) return 0;
  CharString copy = name;
  expandEnvironmentVariables(copy);
  if (resolver) resolver->preResolve(copy);
  // Taken only after expansion and preResolve, since both may replace the text that copy holds.
  const char* text = copy.ptr() ? copy.ptr() : "";
  auto accept = [&](const std::string& path) {
    name.assign(path.c_str());
    return 1;
  };
  if (isRelativePath(text)) {
    const char* sceneBase = std::getenv("KELO_SCENE_BASE_PATH");
    if (sceneBase && *sceneBase) {
      const std::string joined = joinBasePath(sceneBase, text);
      if (opensForReading(joined.c_str())) return accept(joined);
    }
    if (basePath && *basePath) {
      const std::string joined = joinBasePath(basePath, text);
      if (opensForReading(joined.c_str())) return accept(joined);
    }
  }
  if (opensForReading(text)) return accept(text);
  AssetPathList& list = AssetPathList::instance();
  list.load(log);
  // Empty entries are skipped, so a list that starts with one (";a") still
  // searches its folders.
  std::string found(text);
  return list.findFile(found) ? accept(found) : 0;
}

// Tries the number with growing zero padding: frame 7 is looked up as 7, 07, 007 and so on up to
// 000007. The first candidate the resolver accepts wins, and name receives the candidate text, not
// the resolved path.
int searchFrameNumber(std::string& name, int32_t frame, const PathLookup& lookup) {
  std::string digits = std::to_string(frame);
  for (;;) {
    const std::string candidate = replaceAnyCase(name, "<frameNum>", digits);
    CharString resolved(candidate.c_str());
    const bool found = resolveFilePath(resolved, nullptr, lookup.basePath, nullptr) != 0;
    if (consultResolver(resolved, found, lookup.resolver)) {
      name = candidate;
      return 1;
    }
    // Checked after the lookup, so six digits are still tried, and a longer number is tried once,
    // unpadded.
    if (digits.size() > 5) return 0;
    digits.insert(digits.begin(), '0');
  }
}

int resolveFrameNumber(std::string& name, int32_t frame, const PathLookup& lookup) {
  if (searchFrameNumber(name, frame, lookup)) return 1;
  static constexpr std::string_view kTag = ".<frameNum>";
  // The tag has 11 characters, so the size test keeps the subtraction from wrapping around for
  // shorter names.
  if (name.size() > 10 && std::string_view(name).substr(name.size() - kTag.size()) == kTag) {
    std::string moved = moveFrameTagBeforeExtension(name);
    if (searchFrameNumber(moved, frame, lookup)) {
      name = moved;
      return 1;
    }
  }
  // A failed search still changes the name: the tag is cut out and 0 is returned.
  name = replaceAnyCase(name, "<frameNum>", "");
  return 0;
}

std::string expandTileFileName(const char* name, const AttributeTagTable& tags, int32_t flags, int32_t u, int32_t v,
                               const BmpEvalContext* context, const PathLookup* lookup, int32_t frame) {
  const CharString framed = substituteFrameNumber(name, frame);
  const char* text = framed.ptr() ? framed.ptr() : "";
  std::string out;
  switch (flags & kTileKindMask) {
    case kTileUdim: out = replaceUdimTag(text, u, v); break;
    case kTileUvTile: out = replaceUvTileTag(text, u, v); break;
    case kTileUVTokens: out = replaceUVTokens(text, u, v); break;
    default: out = text; break;
  }
  replaceAttributeTags(out, tags, context);
  // The search on disk comes last because the candidates need their tile and attribute tags
  // already replaced. Without a lookup no file is touched.
  if (lookup && (flags & kTagFrameNumber)) resolveFrameNumber(out, frame, *lookup);
  return out;
}

}  // namespace KUtils
