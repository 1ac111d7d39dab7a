// Level 0 of a RawBitmapBuffer plug-in: its parameters, read at time 0.
#include "kelo/parameter_list.h"
#include "raw_bitmap_types.h"
#include "texture_load_thread.h"
#include "kldx/params/param_readers.h"

namespace kldx {

namespace {

// Every parameter of the plug-in is looked up by name and read at time 0 through this one helper.
int readInt(const KUtils::KeloPlugin& plugin, const char* name) {
  return readIntParam(&plugin, findParamIndex(&plugin, name), 0, 0.0);
}

}  // namespace

// Works in the order header, pixels, decode: the type and size are checked before the pixel list
// is fetched, so a bad header costs no large read. A failure before decodeRawBitmap leaves data
// untouched.
KUtils::CharString TextureManagerLoadThread::loadRawBitmapBuffer(TextureData& data,
                                                                 const TextureManager::LoadRequest& request) {
  KUtils::KeloPlugin& plugin = *request.bitmapPlugin;
  const int32_t pixelsType = readInt(plugin, "pixels_type");
  const int32_t width = readInt(plugin, "width");
  const int32_t height = readInt(plugin, "height");
  if (KUtils::CharString error = checkRawBitmapHeader(pixelsType, width, height); error.length() > 0) return error;

  KUtils::KeloPluginParameter* param = plugin.getParameter("pixels");
  if (!param) return "Invalid pixel data in RawBitmapBuffer";
  KUtils::SharedArray<int> list = param->getIntList(0.0);
  // An empty list is not refused at once: the values are then asked for one at a time, by the
  // count the parameter reports.
  if (list.count() == 0) {
    int count = param->getCount(0.0);
    // A single value counts as one element.
    if (count == -1) count = 1;
    if (count <= 0) return "Invalid pixel data in RawBitmapBuffer";
    list.allocate(count);
    // A failed allocation shows up as a count that differs from the one asked for.
    if (list.count() != count) return "Invalid pixel data in RawBitmapBuffer";
    for (int i = 0; i < count; ++i) list[i] = param->getInt(i, 0.0);
  }
  return decodeRawBitmap(data, pixelsType, width, height, list);
}

}  // namespace kldx
