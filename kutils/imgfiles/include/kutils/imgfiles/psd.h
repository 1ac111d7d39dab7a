#pragma once
// Photoshop documents: the merged composite image of the document. Layers
// and layer groups are not drawn by this reader yet.

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/error_code.h"
#include "kutils/imgfiles/img_info.h"

KUtils::ErrorCode LoadPSDHeader(const char* fileName, IMGINFO* info);
// `layerName` and `alphaName` are UTF-8 and may be null; an empty layer name
// or "Composite" loads the composite, with the alpha channel of that name
// when the document has one.
KUtils::ErrorCode loadPSD(const char* fileName, const char* layerName, const char* alphaName, ImgBuffer* buffer,
                          IMGINFO* info);
