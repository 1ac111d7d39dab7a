#include "kutils/imgfiles/image_file_lists.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <strings.h>
#include <unordered_map>

#include "kutils/strings/cstring.h"
#include "kutils/files/outside_file.h"
#include "kutils/files/path_text.h"
#include "kutils/streams/pfile_stream.h"

namespace {

constexpr int kMaxLine = 2047;
constexpr int kMaxRepeat = 1000;
// Repeat counts let a small list name a great many frames; a list of more
// frames than this (over 12 hours at 24 frames a second) is refused rather
// than filling memory.
constexpr int32_t kMaxFrames = int32_t{1} << 20;
// Lists naming lists, each a new file, would otherwise nest as deep as the
// files go and run the reader off its stack.
constexpr int kMaxListNesting = 64;

struct LoadContext {
  std::set<std::string> included;
  std::unordered_map<std::string, int32_t> nameIndex;
  char error[2048] = {};
  int depth = 0;
  PStream* stream = nullptr;
  int relativeNames = 0;
};

// Reads a stream line by line through a small buffer.
class LineReader {
 public:
  explicit LineReader(PStream& stream) : stream_(stream) {}
  // False at the end of the stream. Keeps at most kMaxLine characters.
  bool next(std::string& line) {
    line.clear();
    bool any = false;
    while (true) {
      if (position_ == available_) {
        int32_t read = 0;
        if (stream_.Read(buffer_, sizeof buffer_, read) || read <= 0) return any;
        position_ = 0;
        available_ = read;
      }
      const char c = buffer_[position_++];
      any = true;
      if (c == '\n') return true;
      if (line.size() < kMaxLine) line.push_back(c);
    }
  }

 private:
  PStream& stream_;
  char buffer_[4096];
  int32_t position_ = 0, available_ = 0;
};

// The lines of a whole file read into memory, as LineReader gives them.
class TextLines {
 public:
  explicit TextLines(const std::string& text) : text_(text) {}
  bool next(std::string& line) {
    if (position_ >= text_.size()) return false;
    const size_t end = std::min(text_.find('\n', position_), text_.size());
    line.assign(text_, position_, std::min<size_t>(end - position_, kMaxLine));
    position_ = end + 1;
    return true;
  }

 private:
  const std::string& text_;
  size_t position_ = 0;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Cuts the comment, the repeat count and the surrounding blanks; the count
// is 1 without one.
std::string parseLine(const std::string& raw, int& repeat) {
  std::string text = raw.substr(0, raw.find_first_of("\r;"));
  repeat = 1;
  size_t end = text.size();
  while (end > 1 && isBlank(text[end - 1])) --end;
  size_t digits = end;
  while (digits > 1 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
  if (digits < end && digits >= 1 && isBlank(text[digits - 1])) {
    std::sscanf(text.c_str() + digits, "%d", &repeat);
    text.resize(digits);
  }
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool readImageFileList(KUtils::ImageFileList& list, const std::string& path, LoadContext& context, bool topLevel) {
  if (!context.included.insert(path).second) return true;
  if (topLevel) KUtils::strCopy(list.fileName, path.c_str(), sizeof list.fileName);
  if (context.depth > kMaxListNesting) {
    std::snprintf(context.error, sizeof context.error, "\"%s\" is nested deeper than %d lists", path.c_str(),
                  kMaxListNesting);
    return false;
  }
  ++context.depth;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{context.depth};
  // A list file is read whole through the bounded reader: a name from a
  // scene may be a pipe or a device, which must not block or fill memory.
  std::string text;
  PStream* stream = topLevel ? context.stream : nullptr;
  if (!stream) {
    if (!KUtils::readOutsideFile(path.c_str(), KUtils::kMaxConfigFileBytes, text).empty()) {
      if (topLevel)
        std::snprintf(context.error, sizeof context.error, "Error opening file");
      else
        std::snprintf(context.error, sizeof context.error, "Error opening included file \"%s\"", path.c_str());
      return false;
    }
  }
  std::optional<LineReader> streamLines;
  std::optional<TextLines> fileLines;
  if (stream)
    streamLines.emplace(*stream);
  else
    fileLines.emplace(text);
  const auto next = [&](std::string& line) { return stream ? streamLines->next(line) : fileLines->next(line); };
  const KUtils::CharString folder = KUtils::getPathDirectory(path.c_str());
  std::string raw;
  while (next(raw)) {
    int repeat = 1;
    const std::string name = parseLine(raw, repeat);
    if (name.empty() || repeat < 1) continue;
    repeat = std::min(repeat, kMaxRepeat);
    const bool relative = context.relativeNames && folder.ptr() && *folder.ptr() && name.find_first_of("/\\") == std::string::npos;
    const KUtils::CharString joined = KUtils::joinPath(relative ? folder.ptr() : nullptr, name.c_str());
    const std::string full = joined.ptr() ? joined.ptr() : "";
    if (isImageFileList(full.c_str())) {
      // Nested entries join this table: the name map's indices are this
      // list's, so a name met first in a nested list stays valid here.
      if (!readImageFileList(list, full, context, false)) return false;
      list.names.append(KUtils::CharString(full.c_str()));
      continue;
    }
    if (repeat > kMaxFrames - list.frames.count()) {
      std::snprintf(context.error, sizeof context.error, "more than %d frames", static_cast<int>(kMaxFrames));
      return false;
    }
    auto [it, added] = context.nameIndex.try_emplace(full, list.names.count());
    if (added) list.names.append(KUtils::CharString(full.c_str()));
    // The storage doubles rather than growing by the table's step, which
    // would copy a long list's frames once for every hundred added.
    const int32_t have = list.frames.count(), needed = have + repeat;
    if (needed > list.frames.capacity()) {
      list.frames.setCount(std::max(needed, 2 * list.frames.capacity()), true);
      list.frames.setCount(have);
    }
    for (int i = 0; i < repeat; ++i) list.frames.append(it->second);
  }
  return true;
}

}  // namespace

bool isImageFileList(const char* fileName) {
  if (!fileName || !*fileName) return false;
  const char* dot = std::strrchr(fileName, '.');
  return dot && strncasecmp(dot + 1, "ifl", 3) == 0;
}

bool loadImageFileList(KUtils::ImageFileList* list, const char* fileName, KUtils::ProgressCallback* log, PStream* stream,
                       int relativeNames) {
  const char* name = fileName ? fileName : "";
  if (std::strcmp(name, list->fileName) == 0) {
    if (!list->loaded && log) log->messageLevel9998("Image file list \"%s\" failed to load.", name);
    return list->loaded;
  }
  list->clear();
  LoadContext context;
  context.stream = stream;
  context.relativeNames = relativeNames;
  list->loaded = readImageFileList(*list, name, context, true);
  if (log) {
    if (list->loaded)
      log->messageLevel39998("Image file list \"%s\" loaded.\n", name);
    else
      log->messageLevel9998("Image file list \"%s\" failed to load: %s\n", name, context.error);
  }
  return list->loaded;
}

const char* getFileForFrame(const KUtils::ImageFileList* list, int frame, int* entryIndex) {
  const int32_t n = list->frames.count();
  if (n == 0 || list->endCondition > 2 || list->endCondition < 0) return nullptr;
  const auto a = static_cast<int64_t>(static_cast<float>(frame - list->startFrame) * list->playbackRate);
  const int64_t hold = std::max(list->frameHold, 1);
  const int64_t c = int64_t{n} * hold;
  int64_t entry = 0;
  if (list->endCondition == 2) {
    entry = a <= 0 ? 0 : a >= c ? n - 1 : a / hold;
  } else {
    const int64_t k = ((a % c) + c) % c;
    entry = k / hold;
    const int64_t cycle = a >= 0 ? a / c : -((-a + c - 1) / c);
    if (list->endCondition == 1 && (cycle & 1)) entry = n - 1 - entry;
  }
  if (entryIndex) *entryIndex = static_cast<int>(entry);
  const int32_t index = const_cast<KUtils::ImageFileList*>(list)->frames[static_cast<int32_t>(entry)];
  return const_cast<KUtils::ImageFileList*>(list)->names[index].ptr();
}
