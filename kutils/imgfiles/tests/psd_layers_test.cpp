// Layered Photoshop documents built byte by byte: named layers, groups,
// blend modes, clipping, masks, opacity and dissolve.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "big_endian.h"
#include "image_fixtures.h"
#include "kutils/imgfiles/psd.h"

namespace {

using imgtest::RecordingBuffer;
using imgtest::ScratchDir;

using imgtest::put16;
using imgtest::put32;
// Adds the characters without the ending zero, as signatures and block keys have a fixed length in
// the file.
void putText(std::vector<uint8_t>& b, const char* s) { b.insert(b.end(), s, s + std::strlen(s)); }

// Right and bottom lie just outside the rectangle, and the fields are in file order: {1, 1, 3, 4}
// starts at (1, 1) and is 3 wide and 2 high.
struct Rect {
  int32_t top, left, bottom, right;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// One channel: 8-bit samples over its rectangle, stored with `compression`
// at the document's depth.
struct Chan {
  // 0, 1 and 2 are red, green and blue, -1 is the layer's alpha and -2 its mask. A -2 channel is
  // sized by the mask's rectangle, so its layer must have `mask` set.
  int16_t id;
  std::vector<uint8_t> samples;
  // 0 is raw, 1 run-length packets, 2 zlib and 3 zlib over differences. encode() writes other
  // numbers as given, followed by plain zlib data.
  int compression = 0;
};

struct Mask {
  Rect rect;
  // The value that applies outside the mask's rectangle.
  uint8_t defaultColor;
  uint8_t flags;  // 2 disabled, 4 inverted
  // layeredPsd() doesn't read these; a test has to add them to the layer as a channel with id -2.
  std::vector<uint8_t> samples;
};

struct Layer {
  std::string name;
  Rect rect{0, 0, 0, 0};
  std::vector<Chan> channels;
  // Must have at least four characters, because layeredPsd() copies exactly four; "mul " therefore
  // ends in a space.
  const char* key = "norm";
  uint8_t opacity = 255, clipping = 0, flags = 0;  // flags 2: hidden
  int section = 0;                                 // lsct type: 1 group, 3 end of group
  const char* groupKey = nullptr;                  // the lsct record's blend key
  // Fill opacity from 0 to 255; a negative value leaves its block out of the file.
  int fill = -1;
  // Not owned, so the mask has to live until layeredPsd() has returned.
  const Mask* mask = nullptr;
};

// A layer of one colour with alpha over `rect`, every channel stored with
// `compression`.
Layer solid(const std::string& name, Rect rect, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int compression = 0) {
  const auto n = static_cast<size_t>(rect.width() * rect.height());
  Layer l;
  l.name = name;
  l.rect = rect;
  // Alpha comes first, which makes channels[1] the red one; tests that change a single channel
  // rely on this order.
  l.channels = {{-1, std::vector<uint8_t>(n, a), compression},
                {0, std::vector<uint8_t>(n, r), compression},
                {1, std::vector<uint8_t>(n, g), compression},
                {2, std::vector<uint8_t>(n, b), compression}};
  return l;
}

// Builds the record that closes a group in file order: layers are listed bottom first, so it
// follows the group's children and endOfGroup() goes before them. The blend key is put in the
// section record, while the layer's own key stays "norm".
Layer group(const std::string& name, const char* key = "norm", uint8_t opacity = 255) {
  Layer l;
  l.name = name;
  l.section = 1;
  l.groupKey = key;
  l.opacity = opacity;
  return l;
}

Layer endOfGroup() {
  Layer l;
  l.name = "</Layer group>";
  l.section = 3;
  return l;
}

// Returns a channel as the file stores it, a two-byte compression number followed by the data.
// layeredPsd() records the length of the whole, those two bytes included.
std::vector<uint8_t> encode(const Chan& c, int width, int height, int depth) {
  std::vector<uint8_t> raw;
  for (uint8_t v : c.samples) {
    raw.push_back(v);
    // The low byte shows whether the reader keeps to the high one: 10 is stored as 0x0A55, which
    // would scale to about 10.29 if both bytes counted, while the depth test expects 10 within
    // 0.01.
    if (depth == 16) raw.push_back(0x55);
  }
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(depth / 8);
  std::vector<uint8_t> out;
  put16(out, static_cast<uint32_t>(c.compression));
  if (c.compression == 0) {
    // Raw samples aren't checked against the width and height, which lets a test declare a layer
    // far larger than its data.
    out.insert(out.end(), raw.begin(), raw.end());
  } else if (c.compression == 1) {
    // Each row as one literal packet (rows here are short).
    for (int y = 0; y < height; ++y) put16(out, static_cast<uint32_t>(rowBytes + 1));
    // A packet's first byte n from 0 to 127 announces n + 1 literal bytes, so a row may have 1 to
    // 128 bytes. A 6-byte row gets the header 5 and takes 7 bytes, the length entered in the row
    // table above.
    for (int y = 0; y < height; ++y) {
      out.push_back(static_cast<uint8_t>(rowBytes - 1));
      out.insert(out.end(), raw.begin() + static_cast<ptrdiff_t>(y * rowBytes),
                 raw.begin() + static_cast<ptrdiff_t>((y + 1) * rowBytes));
    }
  } else {
    if (c.compression == 3) {  // each sample stored as the difference to the one before it
      const size_t step = static_cast<size_t>(depth / 8), columns = rowBytes / step;
      // Runs from right to left so that the sample before is still the original when it is
      // subtracted: 10, 50, 90 becomes 10, 40, 40. Each row starts anew with its first sample
      // unchanged, and a row of one sample is left alone.
      for (size_t row = 0; row < raw.size(); row += rowBytes)
        for (size_t i = columns - 1; i >= 1; --i) {
          uint8_t* p = &raw[row + i * step];
          if (depth == 8) {
            // A negative difference wraps modulo 256, and the reader's addition wraps back: 50
            // then 10 is stored as 50, 216.
            p[0] = static_cast<uint8_t>(p[0] - p[-1]);
          } else {
            // The difference is taken over the whole big-endian number, so a borrow passes from
            // the low byte to the high one.
            const auto v = static_cast<uint16_t>(((p[0] << 8) | p[1]) - ((p[-2] << 8) | p[-1]));
            p[0] = static_cast<uint8_t>(v >> 8), p[1] = static_cast<uint8_t>(v);
          }
        }
    }
    // compress() takes the room available in `size` and leaves the packed length there, so just
    // that many bytes are copied out.
    uLongf size = compressBound(raw.size());
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, raw.data(), raw.size());
    out.insert(out.end(), packed.begin(), packed.begin() + static_cast<ptrdiff_t>(size));
  }
  return out;
}

void putRect(std::vector<uint8_t>& b, const Rect& r) {
  put32(b, static_cast<uint32_t>(r.top));
  put32(b, static_cast<uint32_t>(r.left));
  put32(b, static_cast<uint32_t>(r.bottom));
  put32(b, static_cast<uint32_t>(r.right));
}

// An RGB document whose composite is (7, 8, 9) everywhere, with the layers
// in file order (bottom first) and optionally an alpha channel "Matte" of
// value `matte` in the composite.
// With `inLr16` the layers go into an "Lr16" block after an empty layer
// info, as 16-bit documents store them.
std::vector<uint8_t> layeredPsd(int width, int height, int depth, const std::vector<Layer>& layers, int matte = -1,
                                bool inLr16 = false) {
  // The matte is a fourth plane after red, green and blue, and any negative value leaves it out.
  const int channels = matte >= 0 ? 4 : 3;
  std::vector<uint8_t> b;
  putText(b, "8BPS");
  put16(b, 1);
  // Six reserved zero bytes follow the version. In the fields after them the height comes before
  // the width, and mode 3 is RGB.
  b.insert(b.end(), 6, 0);
  put16(b, static_cast<uint32_t>(channels));
  put32(b, static_cast<uint32_t>(height));
  put32(b, static_cast<uint32_t>(width));
  put16(b, static_cast<uint32_t>(depth));
  put16(b, 3);
  put32(b, 0);  // colour mode data
  std::vector<uint8_t> resources;
  if (matte >= 0) {
    putText(resources, "8BIM");
    put16(resources, 1045);
    put16(resources, 0);
    // The size is a four-byte count plus the text: "Matte" with its ending zero is 6 characters of
    // two bytes, so 4 + 12 = 16. That is even and needs no padding.
    put32(resources, 4 + 12);
    put32(resources, 6);
    for (const char* p = "Matte"; *p; ++p) put16(resources, static_cast<uint8_t>(*p));
    put16(resources, 0);
  }
  put32(b, static_cast<uint32_t>(resources.size()));
  b.insert(b.end(), resources.begin(), resources.end());

  std::vector<uint8_t> info;
  put16(info, static_cast<uint32_t>(layers.size()));
  // The records of all layers come before the pixel data of any, so the data is gathered here in
  // the same layer and channel order and added after the loop.
  std::vector<uint8_t> data;
  for (const Layer& l : layers) {
    std::vector<std::vector<uint8_t>> encoded;
    for (const Chan& c : l.channels) {
      // A mask has its own rectangle, and the row table and row length must follow that one and
      // not the layer's.
      const Rect& r = c.id == -2 ? l.mask->rect : l.rect;
      encoded.push_back(encode(c, r.width(), r.height(), depth));
    }
    putRect(info, l.rect);
    put16(info, static_cast<uint32_t>(l.channels.size()));
    for (size_t i = 0; i < l.channels.size(); ++i) {
      put16(info, static_cast<uint16_t>(l.channels[i].id));
      put32(info, static_cast<uint32_t>(encoded[i].size()));
    }
    putText(info, "8BIM");
    info.insert(info.end(), l.key, l.key + 4);
    info.push_back(l.opacity);
    info.push_back(l.clipping);
    info.push_back(l.flags);
    info.push_back(0);
    // Built separately because its length is written in front of it: mask record, blending ranges,
    // short name, then the tagged blocks.
    std::vector<uint8_t> extra;
    if (l.mask) {
      // 16 bytes of rectangle, the default colour, the flags and two bytes of padding.
      put32(extra, 20);
      putRect(extra, l.mask->rect);
      extra.push_back(l.mask->defaultColor);
      extra.push_back(l.mask->flags);
      extra.insert(extra.end(), 2, 0);
    } else {
      put32(extra, 0);
    }
    put32(extra, 0);  // blending ranges
    extra.push_back(0);
    extra.insert(extra.end(), 3, 0);  // empty Pascal name padded to 4
    putText(extra, "8BIMluni");
    // An odd name gets one more zero character to keep the block a multiple of four: "Paint" takes
    // 4 + 10 + 2 = 16 bytes and "Past" 4 + 8 = 12. The character count written next leaves the
    // padding out.
    put32(extra, static_cast<uint32_t>(4 + 2 * l.name.size() + (l.name.size() % 2 ? 2 : 0)));
    put32(extra, static_cast<uint32_t>(l.name.size()));
    for (char ch : l.name) put16(extra, static_cast<uint8_t>(ch));
    if (l.name.size() % 2) put16(extra, 0);
    if (l.fill >= 0) {
      putText(extra, "8BIMiOpa");
      put32(extra, 4);
      extra.push_back(static_cast<uint8_t>(l.fill));
      extra.insert(extra.end(), 3, 0);
    }
    if (l.section) {
      putText(extra, "8BIMlsct");
      // The short form holds just the type; the long one adds a signature and the blend key, 4 + 4
      // + 4 bytes.
      put32(extra, l.groupKey ? 12 : 4);
      put32(extra, static_cast<uint32_t>(l.section));
      if (l.groupKey) {
        putText(extra, "8BIM");
        extra.insert(extra.end(), l.groupKey, l.groupKey + 4);
      }
    }
    put32(info, static_cast<uint32_t>(extra.size()));
    info.insert(info.end(), extra.begin(), extra.end());
    for (const auto& e : encoded) data.insert(data.end(), e.begin(), e.end());
  }
  // The padding that follows is added before the length is taken below, so the stored length
  // includes it.
  info.insert(info.end(), data.begin(), data.end());
  while (info.size() % 4) info.push_back(0);
  std::vector<uint8_t> section;
  if (inLr16) {
    put32(section, 0);  // no layer info
    put32(section, 0);  // global layer mask
    putText(section, "8BIMLr16");
    put32(section, static_cast<uint32_t>(info.size()));
    section.insert(section.end(), info.begin(), info.end());
  } else {
    put32(section, static_cast<uint32_t>(info.size()));
    section.insert(section.end(), info.begin(), info.end());
    put32(section, 0);  // global layer mask
  }
  put32(b, static_cast<uint32_t>(section.size()));
  b.insert(b.end(), section.begin(), section.end());
  put16(b, 0);  // raw composite
  const auto n = static_cast<size_t>(width * height);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < n; ++i) {
      // The composite is stored plane by plane: all reds as 7, all greens as 8, all blues as 9,
      // then the matte if there is one.
      b.push_back(static_cast<uint8_t>(c == 3 ? matte : 7 + c));
      if (depth == 16) b.push_back(0);
    }
  return b;
}

class PsdLayers : public ::testing::Test {
 protected:
  // Writes the document to the same scratch file each time, loads it into the shared buffer and
  // returns the error number, 0 for success. The pixel checks read that buffer, so they belong to
  // the latest load.
  int load(const std::vector<uint8_t>& bytes, const char* layer, const char* alpha) {
    const std::string path = dir_.file("l.psd");
    imgtest::writeBytes(path, bytes);
    return loadPSD(path.c_str(), layer, alpha, &buffer_, nullptr).getErrorCode(0);
  }
  // The loaded pixel in bytes (0 to 255).
  std::vector<float> px(int x, int y) const {
    const KUtils::AColor c = buffer_.pixel(x, y);
    return {c.color.r * 255, c.color.g * 255, c.color.b * 255, c.alpha * 255};
  }
  // `want` needs four values, red to alpha, from 0 to 255. The usual tolerance allows one byte
  // step of rounding and a little float error.
  void expectPixel(int x, int y, std::vector<float> want, float tolerance = 1.01f) const {
    const std::vector<float> got = px(x, y);
    for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(want[c], got[c], tolerance) << "pixel " << x << "," << y << " channel " << c;
  }

  ScratchDir dir_;
  RecordingBuffer buffer_;
};

// Passed as the alpha name, this asks for the named layer by itself. With other alpha names the
// layer name is looked up as a group, and an ordinary layer isn't found.
constexpr const char* kSingle = "KeloSingleLayer";

TEST_F(PsdLayers, NamedLayerByCompressionAndDepth) {
  for (int depth : {8, 16})
    for (int compression : {0, 1, 2, 3}) {
      // Compressions 1 and 3 at 16 bits go through the separate block, so both places for layer
      // info are read with and without prediction.
      const bool inLr16 = depth == 16 && compression % 2 == 1;
      SCOPED_TRACE(testing::Message() << "depth " << depth << " compression " << compression << " Lr16 " << inLr16);
      Layer l = solid("Paint", {1, 1, 3, 4}, 0, 0, 0, 255, compression);
      // A gradient, so that prediction and row order show.
      for (size_t i = 0; i < 6; ++i) l.channels[1].samples[i] = static_cast<uint8_t>(10 + 40 * i);
      const auto file = layeredPsd(5, 4, depth, {solid("Under", {0, 0, 4, 5}, 1, 2, 3, 255), l}, -1, inLr16);
      ASSERT_EQ(0, load(file, "Paint", kSingle));
      // Red runs 10, 50, 90 in the first row and 130, 170, 210 in the second, so the layer's first
      // and last pixels must read 10 and 210.
      expectPixel(1, 1, {10, 0, 0, 255}, 0.01f);
      expectPixel(3, 2, {210, 0, 0, 255}, 0.01f);
      expectPixel(0, 0, {0, 0, 0, 0}, 0);  // outside the layer: transparent
      expectPixel(4, 3, {0, 0, 0, 0}, 0.01f);
    }
}

TEST_F(PsdLayers, SingleLayerModeChoices) {
  // Covers x from 3 to 5 in a document 4 wide, so two of its three columns lie outside.
  Layer past = solid("Past", {0, 3, 1, 6}, 200, 0, 0, 255);
  Layer faded = solid("Faded", {0, 0, 2, 4}, 0, 200, 0, 255);
  faded.fill = 128;
  Layer hidden = solid("Hidden", {0, 0, 2, 4}, 0, 0, 200, 255);
  hidden.flags = 2;
  const auto file = layeredPsd(4, 2, 8, {past, faded, hidden});
  // A layer reaching past the document gives the composite.
  ASSERT_EQ(0, load(file, "Past", kSingle));
  expectPixel(3, 0, {7, 8, 9, 255}, 0.01f);
  // Fill opacity 128 with opacity 255 draws at 128.
  ASSERT_EQ(0, load(file, "Faded", kSingle));
  expectPixel(0, 0, {0, 200, 0, 128});
  // A hidden layer asked by name is drawn.
  ASSERT_EQ(0, load(file, "Hidden", kSingle));
  expectPixel(2, 1, {0, 0, 200, 255});
  EXPECT_EQ(2, load(file, "Missing", kSingle));
  // No name: the composite.
  ASSERT_EQ(0, load(file, "", kSingle));
  expectPixel(1, 1, {7, 8, 9, 255}, 0.01f);
}

TEST_F(PsdLayers, CompositeAlphaNames) {
  // The layer covers (0, 0) alone and has another colour than the composite, so drawing it by
  // mistake would show in the checked pixel (1, 1).
  const auto file = layeredPsd(2, 2, 8, {solid("A", {0, 0, 1, 1}, 1, 1, 1, 255)}, 100);
  struct Case {
    const char* layer;
    const char* alpha;
    float wantAlpha;
  } cases[] = {
      {nullptr, nullptr, 255},         // no names: opaque
      {"Composite", "Matte", 100},     // the named alpha channel
      {"Composite", "Default", 255},   // "Default": opaque
      {"Composite", "Unknown", 255},   // no such channel
      {"", kSingle, 255},              // single-layer mode without a name: "Transparency"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.layer ? c.layer : "null") << "/" << (c.alpha ? c.alpha : "null"));
    ASSERT_EQ(0, load(file, c.layer, c.alpha));
    expectPixel(1, 1, {7, 8, 9, c.wantAlpha}, 0.01f);
  }
}

TEST_F(PsdLayers, BlendModesInsideAGroup) {
  // With top t and bottom b, multiply gives t * b / 255 (50 * 100 / 255 = 19.6), screen 255 - (255
  // - t) * (255 - b) / 255 (255 - 205 * 155 / 255 = 130.4) and difference |t - b| (50). Both
  // layers are opaque, so alpha stays 255.
  struct Case {
    const char* key;
    std::vector<float> want;
  } cases[] = {
      {"norm", {50, 100, 250, 255}},
      {"zzzz", {50, 100, 250, 255}},  // an unknown key draws as normal
      {"mul ", {19.6f, 58.8f, 196.1f, 255}},
      {"scrn", {130.4f, 191.2f, 253.8f, 255}},
      {"diff", {50, 50, 50, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Layer top = solid("Top", {0, 0, 1, 2}, 50, 100, 250, 255);
    top.key = c.key;
    const auto file = layeredPsd(2, 1, 8, {endOfGroup(), solid("Bottom", {0, 0, 1, 2}, 100, 150, 200, 255), top, group("G")});
    ASSERT_EQ(0, load(file, "G", "Default"));
    expectPixel(1, 0, c.want, 1.5f);
  }
}

TEST_F(PsdLayers, PassThroughAndNormalGroupOpacity) {
  // Blue under green multiplied, in a group of opacity 128: pass-through
  // draws each child at half strength, a normal group flattens them to black
  // first.
  struct Case {
    const char* key;
    std::vector<float> want;
  } cases[] = {
      {"pass", {0, 85, 85, 191}},
      {"norm", {0, 0, 0, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Layer green = solid("Green", {0, 0, 1, 1}, 0, 255, 0, 255);
    green.key = "mul ";
    // The group drawn is itself normal: the inner group's key shows.
    const auto file = layeredPsd(1, 1, 8,
                                 {endOfGroup(), endOfGroup(), solid("Blue", {0, 0, 1, 1}, 0, 0, 255, 255), green,
                                  group("Inner", c.key, 128), group("G", "pass")});
    ASSERT_EQ(0, load(file, "G", "Default"));
    // Pass-through lays green at about 0.5 over blue at about 0.5, giving alpha 0.5 + 0.5 * 0.5 =
    // 0.75 or about 191. Green and blue each keep 0.25 of that, a third of the total, hence 85.
    // The normal group is opaque black first and then takes alpha 128.
    expectPixel(0, 0, c.want, 2.0f);
  }
}

TEST_F(PsdLayers, GroupLookupAndFlattening) {
  // Read bottom first: Outer holds "Outer layer" above the group Inner, which holds "Inner layer".
  // They fill x = 0 and x = 1; nothing covers x = 2, so that pixel shows what the alpha name puts
  // behind the group.
  const auto file = layeredPsd(3, 1, 8,
                               {endOfGroup(), endOfGroup(), solid("Inner layer", {0, 1, 1, 2}, 10, 20, 30, 255),
                                group("Inner"), solid("Outer layer", {0, 0, 1, 1}, 40, 50, 60, 255), group("Outer")},
                               200);
  EXPECT_EQ(2, load(file, "Inner", "Default"));        // a nested group
  EXPECT_EQ(2, load(file, "Outer layer", "Default"));  // an ordinary layer
  ASSERT_EQ(0, load(file, "Outer", "Default"));
  expectPixel(0, 0, {40, 50, 60, 255});
  expectPixel(1, 0, {10, 20, 30, 255});
  expectPixel(2, 0, {0, 0, 0, 0}, 0.01f);
  // Another alpha name flattens onto white and takes that channel as alpha.
  ASSERT_EQ(0, load(file, "Outer", "Transparency"));
  // The document has no channel of this name, so the flattened result is opaque.
  expectPixel(2, 0, {255, 255, 255, 255}, 0.01f);
  ASSERT_EQ(0, load(file, "Outer", "Matte"));
  expectPixel(0, 0, {40, 50, 60, 200});
  expectPixel(2, 0, {255, 255, 255, 200});
  // A named group with an empty alpha name gives the composite.
  ASSERT_EQ(0, load(file, "Outer", ""));
  expectPixel(2, 0, {7, 8, 9, 255}, 0.01f);
}

TEST_F(PsdLayers, ClippedLayersColourTheirBaseOnly) {
  // Lies between the base and the visible clip, so the green layer must still find its base across
  // a hidden neighbour.
  Layer hiddenClip = solid("Hidden clip", {0, 0, 2, 4}, 0, 0, 255, 255);
  hiddenClip.clipping = 1;
  hiddenClip.flags = 2;
  Layer clip = solid("Clip", {0, 0, 2, 4}, 0, 255, 0, 255);
  clip.clipping = 1;
  const auto file = layeredPsd(4, 2, 8, {endOfGroup(), solid("Base", {0, 0, 1, 2}, 255, 0, 0, 255), hiddenClip, clip, group("G")});
  ASSERT_EQ(0, load(file, "G", "Default"));
  expectPixel(1, 0, {0, 255, 0, 255}, 0);  // the base, coloured by the visible clip
  expectPixel(3, 1, {0, 0, 0, 0}, 0);      // the clip itself is not drawn
  // Drawing the base by itself still applies the layer clipped to it.
  ASSERT_EQ(0, load(file, "Base", kSingle));
  expectPixel(0, 0, {0, 255, 0, 255}, 0.01f);
}

TEST_F(PsdLayers, LayerMasks) {
  struct Case {
    const char* name;
    uint8_t flags;
    float inside0, inside1, outside;
  } cases[] = {
      {"plain", 0, 255, 0, 0},
      {"inverted", 4, 0, 255, 255},
      {"disabled", 2, 255, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mask covers just (0, 0) with 255 and (1, 0) with 0. Pixel (2, 1) lies outside and takes
    // the default 0, which the inverted case turns into 255 like the samples; a disabled mask
    // leaves the layer opaque throughout.
    const Mask mask{{0, 0, 1, 2}, 0, c.flags, {255, 0}};
    Layer l = solid("Masked", {0, 0, 2, 3}, 90, 90, 90, 255);
    l.mask = &mask;
    l.channels.push_back({-2, mask.samples, 1});
    const auto file = layeredPsd(3, 2, 8, {l});
    ASSERT_EQ(0, load(file, "Masked", kSingle));
    EXPECT_NEAR(c.inside0, px(0, 0)[3], 1.01f);
    EXPECT_NEAR(c.inside1, px(1, 0)[3], 1.01f);
    EXPECT_NEAR(c.outside, px(2, 1)[3], 1.01f);
  }
}

TEST_F(PsdLayers, DissolveIsAllOrNothingAndRepeatable) {
  Layer l = solid("Dust", {0, 0, 8, 8}, 30, 60, 90, 128);
  l.key = "diss";
  const auto file = layeredPsd(8, 8, 8, {endOfGroup(), l, group("G")});
  std::vector<float> first;
  // The second round loads the same file again and must match pixel for pixel, so the pattern may
  // not depend on anything left over from the first.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(0, load(file, "G", "Default"));
    int opaque = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const float a = px(x, y)[3];
        // Exact comparison is intended: alpha may be 0 or 1 and nothing between, although the
        // layer's own alpha is 128.
        EXPECT_TRUE(a == 0.0f || a == 255.0f) << a;
        opaque += a == 255.0f;
        if (round == 0) first.push_back(a);
        else EXPECT_EQ(first[static_cast<size_t>(y * 8 + x)], a);
      }
    // About half of the 64 pixels should be opaque at alpha 128; the wide bounds accept an uneven
    // pattern but not a nearly empty or nearly full one.
    EXPECT_GT(opaque, 8);
    EXPECT_LT(opaque, 56);
  }
}

TEST_F(PsdLayers, BadAndTruncatedDocuments) {
  Layer zipped = solid("Z", {0, 0, 2, 3}, 1, 2, 3, 255, 2);
  // Red uses row packets while the other channels use zlib, so the cuts below reach into both
  // kinds of data.
  zipped.channels[1].compression = 1;
  const auto good = layeredPsd(3, 2, 8, {endOfGroup(), zipped, group("G")});
  ASSERT_EQ(0, load(good, "Z", kSingle));
  // Every cut ends in "error reading file" or "error in file format".
  for (size_t cut = 0; cut < good.size(); ++cut) {
    // The composite comes last in the file, so even a cut that leaves the layer Z whole must fail.
    const int code = load(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut)), "Z", kSingle);
    EXPECT_TRUE(code == 2 || code == 3) << "cut at " << cut << ": " << code;
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* layer;
    int code;
  };
  Layer huge = solid("Huge", {0, 0, 2, 3}, 1, 2, 3, 255);
  // The channels keep the 6 samples made for the small rectangle, while the record now claims 900
  // million pixels.
  huge.rect = {0, 0, 30000, 30000};  // far more pixels than its bytes
  std::vector<uint8_t> badBlend = good;
  const auto at = std::search(badBlend.begin(), badBlend.end(), std::begin("8BIMnorm"), std::end("8BIMnorm") - 1);
  // This hits the first record, the group's end marker, so a damaged record fails the load even
  // though another layer is asked for.
  at[0] = 'X';
  // The record is well formed and just its compression number is unknown, which is why code 5 is
  // expected and not the 3 for a broken file.
  Layer unknownCompression = solid("U", {0, 0, 1, 1}, 1, 2, 3, 255, 9);
  const std::vector<Case> cases = {
      {"blend-signature", badBlend, "Z", 3},
      {"layer-larger-than-its-data", layeredPsd(3, 2, 8, {huge}), "Huge", 3},
      {"unknown-channel-compression", layeredPsd(1, 1, 8, {unknownCompression}), "U", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.code, load(c.bytes, c.layer, kSingle));
  }
}

}  // namespace
