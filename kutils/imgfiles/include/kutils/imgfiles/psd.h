#pragma once
// Photoshop documents as one RGBA image of the document's size: the merged
// composite, one named layer, or one named top-level layer group drawn from
// its layers.

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/img_info.h"

KUtils::ErrorCode LoadPSDHeader(const char* fileName, IMGINFO* info);
// `layerName` and `alphaName` are UTF-8 and may be null. With the alpha name
// "KeloSingleLayer" the named layer is drawn alone; otherwise a named
// top-level group is drawn, or, with either name empty or the layer name
// "Composite", the composite with the alpha channel of that name (the
// alpha names "Transparency" and "Default" steer the alpha).
KUtils::ErrorCode loadPSD(const char* fileName, const char* layerName, const char* alphaName, ImgBuffer* buffer,
                          IMGINFO* info);
