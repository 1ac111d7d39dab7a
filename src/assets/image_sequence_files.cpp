// Frame and tile names of bitmap files.
#include "assets/image_sequence_files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "kldx/params/plugin_queries.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kutils/bitmgr/file_name_tags.h"
#include "kutils/imgfiles/image_file_lists.h"

namespace kldx {

namespace {

// Compared without regard to letter case, so "<FRAMENUM>" fits as well.
constexpr std::string_view kSequenceFrameTag = "<frameNum>";
// Tiles beyond these are not looked for: a stray number must not size a
// table of millions.
constexpr int32_t kMaxSequenceTiles = 100;

// The cast matters: isdigit is undefined for a negative char, which any non-ASCII byte of a name
// may be.
bool isSequenceDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Where the frame number goes in a name, and how many digits it takes.
struct SequenceFrameSlot {
  // npos means the name has no frame slot; resolveSequenceFilePath then leaves the name alone.
  size_t at = std::string_view::npos;
  size_t length = 0;
  // 0 asks for no padding, as a tag gives it; a run of digits passes on its own length.
  size_t width = 0;
};

// Both separators count on every platform. The result is 0 without a folder and name.size() when
// the name ends in a separator, so it can be used as an offset in either case.
size_t sequenceFileNameStart(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// A tag wins over digits and may stand anywhere, folders included, while digits are looked for in
// the file's own name alone.
SequenceFrameSlot findSequenceFrameSlot(std::string_view name, bool digitsAreTheFrame) {
  // The tag in any letter case, as the texture names write it.
  for (size_t at = name.find('<'); at != std::string_view::npos; at = name.find('<', at + 1)) {
    const std::string_view candidate = name.substr(at, kSequenceFrameTag.size());
    // substr cuts the candidate short near the end of the name; without the size test std::equal
    // would compare a mere prefix.
    if (candidate.size() == kSequenceFrameTag.size() &&
        std::equal(candidate.begin(), candidate.end(), kSequenceFrameTag.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                               std::tolower(static_cast<unsigned char>(b)); })) {
      return {at, kSequenceFrameTag.size(), 0};
    }
  }
  if (!digitsAreTheFrame) return {};
  const size_t start = sequenceFileNameStart(name);
  // Walks back from the end, so the last run wins: in "shot2/img_0042.png" it is "0042", length
  // and width 4, and the 2 of the folder is out of reach.
  for (size_t end = name.size(); end > start; --end) {
    if (!isSequenceDigit(name[end - 1])) continue;
    size_t begin = end - 1;
    while (begin > start && isSequenceDigit(name[begin - 1])) --begin;
    return {begin, end - begin, end - begin};
  }
  return {};
}

// Zeros go between sign and digits, and the sign is not part of the width: width 4 turns 7 into
// "0007" and -7 into "-0007". A longer number is kept whole, 12345 staying "12345".
std::string paddedSequenceFrame(int32_t frame, size_t width) {
  // Widened before the negation, as -INT_MIN does not fit 32 bits.
  std::string digits = std::to_string(frame < 0 ? -static_cast<int64_t>(frame) : int64_t{frame});
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return frame < 0 ? "-" + digits : digits;
}

// The name with its tile tags standing for tile (0, 0).
std::string firstTileName(const std::string& name) {
  // Each replacement works on the text the one before it returned, so a name may mix the tag
  // kinds.
  const std::string udim = KUtils::replaceUdimTag(name.c_str(), 0, 0);
  return KUtils::replaceUVTokens(KUtils::replaceUvTileTag(udim.c_str(), 0, 0).c_str(), 0, 0);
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

int32_t sequenceFrameOf(const ImageSequenceParams& params) {
  // Summed in 64 bits so that a large offset cannot overflow. With frameNumber 10 and frameOffset
  // 5 the result is 15 whatever `frame` is; with frameNumber INT_MIN and `frame` 3 it is 8.
  const int64_t frame = int64_t{params.frameNumber != INT_MIN ? params.frameNumber : params.frame} + params.frameOffset;
  // The lower bound leaves out INT_MIN, the value that means "follow the frame" in frameNumber.
  return static_cast<int32_t>(std::clamp<int64_t>(frame, INT_MIN + 1, INT_MAX));
}

// Works on one name in a fixed order: frame number, image file list, tiles, plain file. Each step
// sees what the former left, so a list or a tiled name may itself carry a frame number.
SequenceFileInfo resolveSequenceFilePath(const AssetPathResolution* pathResolver, const char* fileName,
                                         const ImageSequenceParams& params) {
  SequenceFileInfo info;
  std::string name = fileName ? fileName : "";
  if (const SequenceFrameSlot slot = findSequenceFrameSlot(name, params.frameSequence != 0);
      slot.at != std::string_view::npos) {
    name.replace(slot.at, slot.length, paddedSequenceFrame(sequenceFrameOf(params), slot.width));
    info.isAnimated = true;
  }
  if (pathResolver && isImageFileList(name.c_str())) {
    if (const KUtils::CharString list = pathResolver->resolve(name.c_str()); list.length() > 0) name = list.ptr();
    if (const auto list = pathResolver->getImageFileList(name.c_str(), params)) {
      // The list is asked for the plain animation frame, not for sequenceFrameOf. If it has no
      // file to give, the name stays that of the list.
      if (const char* file = getFileForFrame(list.get(), params.frame, nullptr)) name = file;
      info.isAnimated = true;
    }
  }
  if (KUtils::TileFileNamePattern pattern; pattern.parse(name.c_str() + sequenceFileNameStart(name))) {
    bool found = findTileFiles(name, info.tiles, info.tilesU, info.tilesV);
    // Tiles not in the folder the name gives may stand beside the first
    // tile the resolver finds.
    if (!found && pathResolver) {
      // Asks for one concrete file name, then takes just the folder from the answer and puts the
      // tile pattern back behind it for the second search.
      const KUtils::CharString first = pathResolver->resolve(firstTileName(name).c_str());
      if (first.length() > 0) {
        const std::string resolved = first.ptr();
        const size_t folderEnd = sequenceFileNameStart(resolved);
        found = findTileFiles(resolved.substr(0, folderEnd) + name.substr(sequenceFileNameStart(name)), info.tiles,
                              info.tilesU, info.tilesV);
      }
    }
    // A tile pattern without files ends here with an empty path and isTiled false; it does not
    // fall through to the plain lookup below.
    info.isTiled = found;
    for (const SequenceTile& tile : info.tiles) {
      if (tile.file.length() > 0) {
        info.path = tile.file;
        break;
      }
    }
    return info;
  }
  const KUtils::CharString resolved = pathResolver && !name.empty() ? pathResolver->resolve(name.c_str())
                                                                    : KUtils::CharString{};
  // An unresolved name is handed back as written, so the caller still has a text to show or try.
  info.path = resolved.length() > 0 ? resolved : KUtils::CharString(name.c_str());
  return info;
}

bool findTileFiles(const std::string& tilePath, std::vector<SequenceTile>& tiles, int32_t& countU, int32_t& countV) {
  countU = countV = 0;
  const size_t start = sequenceFileNameStart(tilePath);
  KUtils::TileFileNamePattern pattern;
  if (!pattern.parse(tilePath.c_str() + start)) return false;
  // The folder without its last separator, but a root keeps it.
  const std::filesystem::path folder = start == 0 ? std::string(".") : tilePath.substr(0, start > 1 ? start - 1 : 1);
  // With the error_code form a missing or unreadable folder makes the function return false
  // instead of throwing.
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return false;
  // Tiles the caller already had are neither sorted nor counted as a find.
  const size_t before = tiles.size();
  // A folder that stops being readable gives the tiles found so far.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string file = it->path().filename().string();
    SequenceTile tile;
    if (!pattern.match(file.c_str(), tile.u, tile.v) || tile.u < 0 || tile.v < 0 || tile.u >= kMaxSequenceTiles ||
        tile.v >= kMaxSequenceTiles) {
      continue;
    }
    tile.file = it->path().string().c_str();
    // Largest index plus one, not the number of files: tiles at u 0 and 3 give countU 4, the gap
    // included.
    countU = std::max(countU, tile.u + 1);
    countV = std::max(countV, tile.v + 1);
    tiles.push_back(std::move(tile));
  }
  // Listing order is the file system's: row by row is the same everywhere.
  std::sort(tiles.begin() + static_cast<std::ptrdiff_t>(before), tiles.end(),
            [](const SequenceTile& a, const SequenceTile& b) { return a.v != b.v ? a.v < b.v : a.u < b.u; });
  return tiles.size() > before;
}

}  // namespace kldx
