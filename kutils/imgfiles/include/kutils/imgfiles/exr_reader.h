#pragma once
// EXR images read as float RGBA or grey, with the choice of the layer whose
// channels become red, green, blue, alpha or grey.

#include <OpenEXR/ImfHeader.h>

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/img_info.h"

class MipMapTileLoaderParams;

// The OpenEXR channel names a read uses.
struct EXRChannelNames {
  KUtils::CharString red{"R"};
  KUtils::CharString green{"G"};
  KUtils::CharString blue{"B"};
  KUtils::CharString alpha{"A"};
  KUtils::CharString mono{"Y"};

  void set(const char* prefix, const char* monoSuffix);
};

KUtils::ErrorCode LoadEXRFile(KUtils::ErrorCode& out, const char* fileName, ImgBuffer* image, IMGINFO* info);
KUtils::ErrorCode LoadEXRHeader(KUtils::ErrorCode& out, const char* fileName, IMGINFO* info);
// Also fills the tiling, the level table and the value range; `params` must
// be an EXRTileLoaderParams for the channel names to be kept.
KUtils::ErrorCode LoadEXRHeaderEx(KUtils::ErrorCode& out, const char* fileName, MipMapTileLoaderParams* params);
void selectEXRChannels(const Imf::Header& header, IMGINFO* info, EXRChannelNames& names);
