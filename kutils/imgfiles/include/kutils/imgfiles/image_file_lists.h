#pragma once
// Image file lists (".ifl"): the images of an animated texture, one entry a
// line with an optional repeat count, nested lists included once.

#include "kutils/pixels/image_file_list.h"
#include "kutils/reporting/progress_callback.h"
#include "kutils/streams/pstream.h"

// Loads (or confirms) the list; `log` and `stream` may be null. With a
// stream the top-level list is read from it instead of the file.
bool loadImageFileList(KUtils::ImageFileList* list, const char* fileName, KUtils::ProgressCallback* log, PStream* stream,
                       int relativeNames);
// The file shown at an animation frame, or null.
const char* getFileForFrame(const KUtils::ImageFileList* list, int frame, int* entryIndex);
// True when the text after the last "." begins with "ifl", in any case.
bool isImageFileList(const char* fileName);
