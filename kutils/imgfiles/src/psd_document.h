#pragma once
// The in-memory model of a Photoshop document: header, palette, alpha
// channel names, the layer records with the positions of their channel
// data, and the merged composite planes. The reader fills it; the compositor
// draws layers from it, reading each layer's pixels only when it is drawn.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kutils/errors/error_code.h"

namespace KUtils::imgfiles::psd {

// Result codes of the reader and the compositor.
enum Result { kOk = 0, kNotOpened = 1, kReadFailed = 2, kBadFormat = 4, kUnsupported = 5 };

ErrorCode psdResultToErrorCode(int result);

struct Rect {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  int64_t width() const { return int64_t{right} - left; }
  int64_t height() const { return int64_t{bottom} - top; }
  bool empty() const { return width() <= 0 || height() <= 0; }
  size_t area() const { return empty() ? 0 : static_cast<size_t>(width()) * static_cast<size_t>(height()); }
  bool contains(int32_t y, int32_t x) const { return y >= top && y < bottom && x >= left && x < right; }
};

Rect intersect(const Rect& a, const Rect& b);

struct Header {
  uint16_t channels = 0, depth = 0, mode = 0;
  uint32_t height = 0, width = 0;
};

// One channel of a layer record: where its data lies in the file.
struct Channel {
  int16_t id = 0;  // 0.. colour, -1 transparency, -2 user mask, -3 real user mask
  uint16_t compression = 0;
  uint32_t dataSize = 0;  // stored bytes after the compression field
  int64_t filePosition = 0;
};

// Four 8-bit planes (red, green, blue, alpha) over a rectangle.
struct Planes {
  Rect rect;
  std::array<std::vector<uint8_t>, 4> rgba;
  void reset(const Rect& r) {
    rect = r;
    for (auto& p : rgba) p.assign(r.area(), 0);
  }
  void release() {
    for (auto& p : rgba) std::vector<uint8_t>().swap(p);
  }
  bool loaded() const { return !rgba[3].empty(); }
};

struct LayerMask {
  Rect rect;
  uint8_t defaultColor = 0, disabled = 0, invert = 0;
  std::vector<uint8_t> plane;  // over `rect`, read with the layer
};

struct Layer {
  std::vector<Channel> channels;
  Rect rect;
  Rect bounds;  // a group's union of its children
  char blendKey[4] = {'n', 'o', 'r', 'm'};
  uint8_t opacity = 255, visible = 1, clipping = 0;
  std::u32string name;
  int32_t sectionType = 0;  // 0 layer, 1 group, 2 end of a group
  Layer* parent = nullptr;
  std::vector<Layer*> children;
  std::unique_ptr<LayerMask> mask;
  Planes pixels;  // while the layer (or the group's children) is drawn

  bool hasKey(const char* key) const { return std::char_traits<char>::compare(blendKey, key, 4) == 0; }
  void setKey(const char* key) { std::char_traits<char>::copy(blendKey, key, 4); }
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

struct Document {
  Header header;
  std::vector<uint8_t> palette;  // 768 bytes: reds, greens, blues; or none
  std::vector<std::u32string> alphaNames;
  std::vector<Layer> layers;  // file order, bottom first
  std::vector<std::vector<uint8_t>> composite;  // merged planes, 8 bits a sample
  Planes output;
  std::unique_ptr<FILE, FileCloser> file;
};

// Colour channels of a colour mode (one for bitmap, grey, indexed, duotone).
int colourChannels(uint16_t mode);

// Code points of a UTF-8 text; null gives none.
std::u32string fromUtf8(const char* text);

int readPSDHeader(FILE* file, Header& header);
// Opens the file and reads every section; the layer records only when
// `layerName` names one (neither empty nor "Composite").
int readPSDDocument(const char* fileName, const std::u32string& layerName, Document& document);
// Reads, reduces to 8 bits and converts to RGBA the channels of `layer`
// (and its mask plane). Unreadable data leaves zeros.
void loadLayerChannels(Layer& layer, Document& document);
// One pixel of the mode's colour channels (8-bit samples) as 8-bit RGB.
void convertToRGB(const Document& document, const uint8_t* samples, uint8_t rgb[3]);

}  // namespace KUtils::imgfiles::psd
