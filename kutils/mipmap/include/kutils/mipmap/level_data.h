#pragma once
// Direct access to the pixel memory of one mip level: what its samples are,
// where they lie (row blocks or tiles) and which corrector turns them into
// colours. On a tiled buffer the level and its tiles are held while the
// caller reads them; the holds are listed so that they can be given back.

#include <cstdint>
#include <vector>

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/bitmaps/pixel_formats.h"

namespace KUtils {

class Resource;

// The holds taken by getLevelInfo on a tiled buffer, given back by
// visitTiles.
struct TileHoldList {
  std::vector<Resource*> tiles;
  std::vector<Resource*> levelArrays;
};

// The record getLevelInfo fills. Fields a format does not describe keep the
// caller's values.
struct BmpLevelData {
  // 0: 8-bit integer samples (also RGBE bytes), 1: half floats, 2: floats.
  int32_t channelType = 0;
  int32_t channelCount = 0;
  int32_t isRGBE = 0;
  ImgBufferLayout layout;
  // The buffer's BmpColorCorrector of its format.
  const void* colorCorrector = nullptr;
  TileHoldList holds;
};

// What a format's level data says about it: -1 leaves a field as it was;
// `readsLevel` false answers without describing the level.
struct LevelDataTraits {
  int32_t channelType = -1;
  int32_t channelCount = -1;
  int32_t isRGBE = -1;
  bool readsLevel = false;
};

template <class T>
inline constexpr LevelDataTraits kLevelDataTraits{};
template <int Maya>
inline constexpr LevelDataTraits kLevelDataTraits<RGBE32Bmp<Maya>>{0, 4, 1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<AColorBmp>{2, 4, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<ColorBmp>{2, 3, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<Float2Bmp>{2, -1, -1, false};
template <> inline constexpr LevelDataTraits kLevelDataTraits<HalfBmp>{1, 4, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<MonoAlphaU16Bmp>{-1, -1, -1, false};
template <> inline constexpr LevelDataTraits kLevelDataTraits<MonoAlphaU8Bmp>{0, -1, -1, false};
template <> inline constexpr LevelDataTraits kLevelDataTraits<MonoFPBmp>{2, 1, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<MonoFPBmpMaya>{2, 1, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<MonoHalfBmp>{1, 1, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<MonoHalfBmpMaya>{1, 1, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<MonoS8Bmp>{0, 1, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<MonoS8BmpMaya>{0, 1, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<MonoU16Bmp>{-1, 1, -1, false};
template <> inline constexpr LevelDataTraits kLevelDataTraits<MonoU16BmpMaya>{-1, 1, -1, false};
template <> inline constexpr LevelDataTraits kLevelDataTraits<MonoU8Bmp>{0, 1, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<MonoU8BmpMaya>{0, 1, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<RGB24Bmp>{0, 3, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<RGB24BmpMaya>{0, 3, -1, false};
template <> inline constexpr LevelDataTraits kLevelDataTraits<RGB24BmpMayaSigned>{0, 3, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<RGB24BmpSigned>{0, 3, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<RGB32Bmp>{0, 4, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<RGB32BmpSigned>{0, 4, -1, true};
template <> inline constexpr LevelDataTraits kLevelDataTraits<RGB48Bmp>{-1, 3, -1, false};
template <> inline constexpr LevelDataTraits kLevelDataTraits<RGB48BmpMaya>{-1, 3, -1, false};
template <> inline constexpr LevelDataTraits kLevelDataTraits<RGB64Bmp>{-1, 4, -1, false};
template <> inline constexpr LevelDataTraits kLevelDataTraits<RGB64BmpSigned>{-1, 4, -1, false};

// Writes the format's values and the corrector into `data`; answers
// whether the level is to be described.
template <class T>
bool writeLevelDataTraits(BmpLevelData& data, const void* corrector) {
  constexpr LevelDataTraits t = kLevelDataTraits<T>;
  data.colorCorrector = corrector;
  if (t.channelType >= 0) data.channelType = t.channelType;
  if (t.channelCount >= 0) data.channelCount = t.channelCount;
  if (t.isRGBE >= 0) data.isRGBE = t.isRGBE;
  return t.readsLevel;
}

}  // namespace KUtils
