#pragma once
// The record of one image file list (an animated texture's list of image
// files). The image readers load and read it; this library only makes,
// clears and frees it.

#include <cstdint>

#include "kutils/strings/charstring.h"
#include "kutils/storage/table.h"

namespace KUtils {

struct ImageFileList {
  int32_t frameHold = 1;
  int32_t startFrame = 0;
  float playbackRate = 1.0f;
  int32_t endCondition = 0;
  bool loaded = false;
  char fileName[1024] = {};
  Table<int32_t, 100> frames;   // per frame, an index into names
  Table<CharString, 100> names;
  int32_t currentIndex = -1;    // -1: none

  // Empties the frame table (keeping its storage), releases the names and
  // their storage, clears the loaded flag and the current index.
  void clear();
};

}  // namespace KUtils
