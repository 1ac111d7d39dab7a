// Frame and tile names of bitmap files.
#include "kldx/materials/image_sequence_files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "kldx/convert/plugin_queries.h"
#include "kldx/plugin_conversion_context.h"

namespace kldx {

namespace {

// Works out which file, or set of tile files, a bitmap name stands for at one frame.
// resolveSequenceFilePath first writes the frame number into the name and then looks for a tile
// tag, so the tile search sees the frame already filled in. For a tagged name findSequenceTiles
// lists the folder and keeps the files that match; an untagged name goes through the path
// resolver. The frame comes from sequenceFrameOf, working on parameters that
// readImageSequenceParams can fill from a plug-in.
constexpr std::string_view kSequenceFrameTag = "<frameNum";
// Tiles beyond these are not looked for: a stray number must not size a
// table of millions.
constexpr int32_t kMaxSequenceTiles = 100;

// isdigit is undefined for negative values other than EOF, and a plain char from a non-ASCII name
// may be negative; hence the cast.
bool isSequenceDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Where the frame number goes in a name, and how many digits it takes.
struct SequenceFrameSlot {
  // npos means there is no slot; resolveSequenceFilePath tests this field alone.
  size_t at = std::string_view::npos;
  size_t length = 0;
  // Zero means no padding.
  size_t width = 0;
};

// Both separators count on every platform: "a/b.png" gives 2, a name without a separator gives 0.
size_t sequenceFileNameStart(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// A closed frame tag wins over digits and is looked for in the whole name, folders included. Plain
// digits count only in the file part, and only when the caller allows it.
SequenceFrameSlot findSequenceFrameSlot(std::string_view name, bool digitsAreTheFrame) {
  if (const size_t tag = name.find(kSequenceFrameTag); tag != std::string_view::npos) {
    const size_t close = name.find('>', tag);
    if (close != std::string_view::npos) {
      size_t width = 0;
      // "<frameNum:4>" gives width 4, as strtoul stops at the '>'. The index stays in range
      // because a '>' was found further on.
      if (name[tag + kSequenceFrameTag.size()] == ':') {
        width = static_cast<size_t>(std::strtoul(std::string(name.substr(tag + kSequenceFrameTag.size() + 1)).c_str(), nullptr, 10));
      }
      // The cap bounds how many zeros a name can ask for.
      return {tag, close + 1 - tag, std::min<size_t>(width, 16)};
    }
  }
  if (!digitsAreTheFrame) return {};
  const size_t start = sequenceFileNameStart(name);
  // Scanning from the end makes the last run of digits the frame: "shot2_0010.png" gives position
  // 6 and width 4, so frame 7 becomes "shot2_0007.png".
  for (size_t end = name.size(); end > start; --end) {
    if (!isSequenceDigit(name[end - 1])) continue;
    size_t begin = end - 1;
    while (begin > start && isSequenceDigit(name[begin - 1])) --begin;
    return {begin, end - begin, end - begin};
  }
  return {};
}

// The sign is not counted in the width: frame -7 at width 4 gives "-0007". Longer numbers are
// never cut.
std::string paddedSequenceFrame(int32_t frame, size_t width) {
  // Widened to 64 bits before negating, as INT_MIN has no positive counterpart in 32 bits.
  std::string digits = std::to_string(frame < 0 ? -static_cast<int64_t>(frame) : int64_t{frame});
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return frame < 0 ? "-" + digits : digits;
}

// The tile tags, each with the number the first tile carries.
struct SequenceTileTag {
  std::string_view text;
  bool udim;
  int32_t first;
};
// The order matters: the first tag found in the name is used and any other stays plain text.
// "u1_v1" under <UVTILE> and "u0_v0" under <uvtile> are both tile 0, 0.
constexpr SequenceTileTag kSequenceTileTags[] = {{"<UDIM>", true, 1001}, {"<UVTILE>", false, 1}, {"<uvtile>", false, 0}};

// Reads a non-negative number at the front of `text`, moving past it.
bool takeSequenceNumber(std::string_view& text, int32_t& value) {
  size_t n = 0;
  while (n < text.size() && n < 9 && isSequenceDigit(text[n])) ++n;
  // On failure neither `text` nor `value` is changed. The limit of nine digits keeps the number
  // within int32_t; a tenth stays in `text` and fails the callers' next check.
  if (n == 0) return false;
  value = static_cast<int32_t>(std::strtol(std::string(text.substr(0, n)).c_str(), nullptr, 10));
  text.remove_prefix(n);
  return true;
}

// The tile a file of the folder is, when it matches the name around the tag.
bool matchSequenceTile(std::string_view file, std::string_view before, std::string_view after,
                       const SequenceTileTag& tag, int32_t& u, int32_t& v) {
  // The length is tested first so that `before` and `after` cannot overlap: with "a_" and "_a" the
  // file "a_a" would fit both and leave a negative middle.
  if (file.size() < before.size() + after.size() || file.substr(0, before.size()) != before ||
      file.substr(file.size() - after.size()) != after) {
    return false;
  }
  std::string_view middle = file.substr(before.size(), file.size() - before.size() - after.size());
  if (tag.udim) {
    int32_t number = 0;
    if (!takeSequenceNumber(middle, number) || !middle.empty() || number < tag.first) return false;
    // Ten tiles make a row: 1012 is 11 past the first, so u is 1 and v is 1.
    u = (number - tag.first) % 10;
    v = (number - tag.first) / 10;
  } else {
    if (middle.empty() || middle.front() != 'u') return false;
    middle.remove_prefix(1);
    if (!takeSequenceNumber(middle, u) || middle.substr(0, 2) != "_v") return false;
    middle.remove_prefix(2);
    if (!takeSequenceNumber(middle, v) || !middle.empty()) return false;
    // Under <UVTILE> "u2_v3" becomes 1, 2, while "u0_v1" gives u -1 and is turned down below.
    u -= tag.first;
    v -= tag.first;
  }
  return u >= 0 && v >= 0 && u < kMaxSequenceTiles && v < kMaxSequenceTiles;
}

// The tiles of a tagged name: the files of its folder that match.
void findSequenceTiles(const AssetPathResolution* pathResolver, const std::string& name, const SequenceTileTag& tag,
                       size_t at, SequenceFileInfo& info) {
  // Set before the listing, so a tagged name without matching files still counts as tiled.
  info.isTiled = true;
  const size_t start = sequenceFileNameStart(name);
  const std::string folderName = start > 0 ? name.substr(0, start - 1) : std::string(".");
  std::filesystem::path folder = folderName;
  if (pathResolver) {
    const KUtils::CharString resolved = pathResolver->resolve(folderName.c_str());
    if (resolved.length() > 0) folder = resolved.ptr();
  }
  const std::string_view filePart = std::string_view(name).substr(start);
  // `at` counts from the start of the whole name. The caller has checked that it is not before
  // `start`, or this difference would wrap.
  const std::string_view before = filePart.substr(0, at - start);
  const std::string_view after = filePart.substr(at - start + tag.text.size());
  std::error_code error;
  // With the error code given, a folder that cannot be opened yields an empty range instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string file = entry.path().filename().string();
    SequenceTile tile;
    if (!matchSequenceTile(file, before, after, tag, tile.u, tile.v)) continue;
    tile.file = entry.path().string().c_str();
    // An extent, not a count: tiles at u 0 and 3 need 4.
    info.tilesU = std::max(info.tilesU, tile.u + 1);
    info.tilesV = std::max(info.tilesV, tile.v + 1);
    info.tiles.push_back(std::move(tile));
  }
  // Directory order is unspecified; sorting by v, then u, makes the list and the path picked below
  // repeatable.
  std::sort(info.tiles.begin(), info.tiles.end(),
            [](const SequenceTile& a, const SequenceTile& b) { return a.v != b.v ? a.v < b.v : a.u < b.u; });
  for (const SequenceTile& tile : info.tiles) {
    if (tile.file.length() > 0) {
      info.path = tile.file;
      break;
    }
  }
}

}  // namespace

void readImageSequenceParams(ImageSequenceParams& params, const RendererPlugin* buffer) {
  params.frameSequence = readIntNamed(buffer, "frame_sequence") != 0 ? 1 : 0;
  params.frameNumber = readIntNamed(buffer, "frame_number");
  params.frameOffset = readIntNamed(buffer, "frame_offset");
  params.iflStartFrame = readIntNamed(buffer, "ifl_start_frame");
  params.iflPlaybackRate = readFloatNamed(buffer, "ifl_playback_rate");
  params.iflEndCondition = readIntNamed(buffer, "ifl_end_condition");
}

// INT_MIN in frameNumber means no fixed frame, so `frame` is used: frame 12 with offset -2 gives
// 10. The 64-bit sum cannot overflow before the clamp.
int32_t sequenceFrameOf(const ImageSequenceParams& params) {
  const int64_t frame = int64_t{params.frameNumber != INT_MIN ? params.frameNumber : params.frame} + params.frameOffset;
  return static_cast<int32_t>(std::clamp<int64_t>(frame, INT_MIN + 1, INT_MAX));
}

SequenceFileInfo resolveSequenceFilePath(const AssetPathResolution* pathResolver, const char* fileName,
                                         const ImageSequenceParams& params) {
  SequenceFileInfo info;
  std::string name = fileName ? fileName : "";
  if (const SequenceFrameSlot slot = findSequenceFrameSlot(name, params.frameSequence != 0);
      slot.at != std::string_view::npos) {
    name.replace(slot.at, slot.length, paddedSequenceFrame(sequenceFrameOf(params), slot.width));
    info.isAnimated = true;
  }
  for (const SequenceTileTag& tag : kSequenceTileTags) {
    // Searched in the name after the frame was written, since that may shift positions. A tag
    // found in the folder part is passed over, as only one folder is listed.
    if (const size_t at = name.find(tag.text); at != std::string::npos && at >= sequenceFileNameStart(name)) {
      findSequenceTiles(pathResolver, name, tag, at, info);
      return info;
    }
  }
  const KUtils::CharString resolved = pathResolver && !name.empty() ? pathResolver->resolve(name.c_str())
                                                                    : KUtils::CharString{};
  // A name the resolver has no answer for is kept as written.
  info.path = resolved.length() > 0 ? resolved : KUtils::CharString(name.c_str());
  return info;
}

}  // namespace kldx
