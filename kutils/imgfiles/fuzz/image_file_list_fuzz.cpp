// Fuzz target of the image-file-list reader: the first byte chooses whether
// names are joined to the list's folder; the rest is the list's text, read
// from memory. Whatever it holds, every frame must name one of the list's
// names, and the frame lookup must answer an entry of the frame table.
#include <cstdint>
#include <cstdlib>

#include "kutils/imgfiles/image_file_lists.h"
#include "kutils/streams/pbuf_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  PBufStream stream;
  if (stream.setBuffer(const_cast<uint8_t*>(data + 1), static_cast<int32_t>(size - 1))) return 0;
  KUtils::ImageFileList list;
  if (!loadImageFileList(&list, "/nonexistent/fuzz.ifl", nullptr, &stream, data[0] & 1)) return 0;
  for (int32_t i = 0; i < list.frames.count(); ++i) {
    if (list.frames[i] < 0 || list.frames[i] >= list.names.count()) std::abort();
  }
  for (int frame = -2; frame < list.frames.count() + 2; ++frame) {
    int entry = -1;
    const char* file = getFileForFrame(&list, frame, &entry);
    if (file && (entry < 0 || entry >= list.frames.count())) std::abort();
  }
  return 0;
}
