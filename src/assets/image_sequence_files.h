#pragma once
// Bitmap files that change with the frame or come in tiles: the sequence
// settings of a bitmap buffer, and the file (or tile files) a name stands for
// at one frame.
//
// A sequence name holds the frame number where the tag "<frameNum>" stands
// (a number of width n for "<frameNum:n>"); with the buffer's frame sequence
// switch on, the last run of digits of the file's own name is taken as that
// tag, its width kept. A tiled name holds "<UDIM>" (1001 + u + 10 v),
// "<UVTILE>" ("u1_v1" for the first tile) or "<uvtile>" ("u0_v0"); its tiles
// are the files of its folder that match; "$U"/"$V" ("$nU" for n digits)
// name the tile's column and row from 1, "$u"/"$v" from 0. An image file
// list (".ifl") stands for the image it shows at the frame, through the
// resolver's loaded lists.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "kldx/params/param_readers.h"
#include "kutils/strings/charstring.h"

namespace kldx {

class AssetPathResolution;

struct ImageSequenceParams {
  // The animation frame the bitmap is shown at.
  int32_t frame = 0;
  int32_t frameSequence = 0;
  // A fixed frame of the sequence; INT_MIN follows `frame`.
  int32_t frameNumber = INT_MIN;
  int32_t frameOffset = 0;
  int32_t iflStartFrame = 0;
  float iflPlaybackRate = 1.0f;
  int32_t iflEndCondition = 0;
};

struct SequenceTile {
  KUtils::CharString file;
  int32_t u = 0;
  int32_t v = 0;
};

struct SequenceFileInfo {
  // The file depends on the frame.
  bool isAnimated = false;
  bool isTiled = false;
  // The frame's file; for tiles the first tile.
  KUtils::CharString path;
  // Row by row, each row by u.
  std::vector<SequenceTile> tiles;
  int32_t tilesU = 0;
  int32_t tilesV = 0;
};

// The buffer's sequence settings; `frame` is left as the caller set it.
void readImageSequenceParams(ImageSequenceParams& params, const RendererPlugin* buffer);

// The file `fileName` names at `params.frame`, or its tiles.
SequenceFileInfo resolveSequenceFilePath(const AssetPathResolution* pathResolver, const char* fileName,
                                         const ImageSequenceParams& params);

// The frame of the sequence the parameters show.
int32_t sequenceFrameOf(const ImageSequenceParams& params);

// The files of the folder of `tilePath` whose names fit its tile pattern,
// appended to `tiles` row by row; the counts are one more than the largest
// column and row found. False (counts 0) when the name has no tile pattern,
// the folder cannot be listed or no file fits.
bool findTileFiles(const std::string& tilePath, std::vector<SequenceTile>& tiles, int32_t& countU, int32_t& countV);

}  // namespace kldx
