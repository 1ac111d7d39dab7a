// Image, tiled image, UsdUVTexture and triplanar networks: filters, address
// modes, tiling and real-world sizes, transfer functions and colour spaces,
// and the triplanar lookups' flips.

#include <gtest/gtest.h>
#include <kelo/colour_space.h>

#include <cstring>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::block;
using mtlx_test::NetworkHost;

// A plain substring search: a line given without its newline also matches when more text follows.
bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

// Follows the filter and address strings of an image node to the three plug-ins they affect: the
// bitmap buffer, the coordinate generator and the bitmap texture.
TEST(MtlxImage, FilterAndAddressModes) {
  struct Case {
    const char* filter;
    const char* u;
    const char* v;
    std::initializer_list<const char*> buffer;
    std::initializer_list<const char*> generator;
    std::initializer_list<const char*> bitmap;
  };
  // "CLOSEST" and "Mirror" show that case is ignored, while the trailing space in "closest " makes
  // it an unknown name that gets the same filter as "linear". Mirroring also keeps wrapping on,
  // constant switches everything off, and clamp sets both clamp and wrap but stops the tiling. The
  // tile value combines the axes: 1 when both tile, 2 when only u does, 3 when only v does.
  const Case cases[] = {
      {"CLOSEST", "periodic", "periodic", {"filter_type = int -1"}, {"wrap_u = int 1", "clamp_u = int 0"},
       {"tile = int 1", "tile_u = int 1", "tile_v = int 1"}},
      {"closest ", "Mirror", "periodic", {"filter_type = int 5"}, {"mirror_u = int 1", "wrap_u = int 1"},
       {"tile = int 1", "tile_u = int 1"}},
      {"", "constant", "periodic", {"filter_type = int 5"},
       {"clamp_u = int 0", "mirror_u = int 0", "wrap_u = int 0"}, {"tile = int 3", "tile_u = int 0"}},
      {"linear", "periodic", "clamp", {"filter_type = int 5"}, {"clamp_v = int 1", "wrap_v = int 1"},
       {"tile = int 2", "tile_v = int 0"}},
      {"linear", "repeat", "constant", {}, {"wrap_u = int 1", "wrap_v = int 0"}, {"tile = int 2"}},
  };
  for (const Case& c : cases) {
    NetworkHost host;
    KeloPlugin* node = host.make("ND_image_color3", "n");
    host.setString(node, "file", "wood.png");
    host.setString(node, "filtertype", c.filter);
    host.setString(node, "uaddressmode", c.u);
    host.setString(node, "vaddressmode", c.v);
    const std::string dump = host.accessDump(node);
    const std::string buffer = block(dump, "n|file|bitmap_buffer");
    // Fatal, since the remaining checks mean little if the buffer with the file wasn't built.
    ASSERT_TRUE(has(buffer, "file = string \"wood.png\"\n")) << dump;
    for (const char* line : c.buffer) EXPECT_TRUE(has(buffer, line)) << c.filter << ": " << line << "\n" << buffer;
    const std::string generator = block(dump, "n|uvwgen2d");
    for (const char* line : c.generator) EXPECT_TRUE(has(generator, line)) << c.u << ": " << line << "\n" << generator;
    const std::string bitmap = block(dump, "n|impl");
    for (const char* line : c.bitmap) EXPECT_TRUE(has(bitmap, line)) << c.u << ": " << line << "\n" << bitmap;
    // The bitmap texture has to join both branches, or the settings checked above would have no
    // effect.
    EXPECT_TRUE(has(bitmap, "bitmap = -> n|file|bitmap_buffer\n")) << bitmap;
    EXPECT_TRUE(has(bitmap, "uvwgen = -> n|uvwgen2d\n")) << bitmap;
    EXPECT_TRUE(has(generator, "repeat_u = float 1\n")) << generator;
  }
}

// Constant tiling and sizes are worked out while the network is built and end up as plain numbers
// on the generator; linked ones have to stay textures.
TEST(MtlxImage, TilingOverRealWorldSizes) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_tiledimage_color3", "n");
  host.setColor(node, "uvtiling", 2, 3, 0);
  host.setColor(node, "uvoffset", 0.5f, 0, 0);
  // In u, tiling 2 over image size 2 times tile size 1 gives a repeat of 1, and the offset becomes
  // -(0.5 / 2) = -0.25. The image size in v is 0, and there the repeat is expected to be 1 and not
  // the tiling's 3.
  host.setColor(node, "realworldimagesize", 2, 0, 0);
  host.setColor(node, "realworldtilesize", 1, 1, 0);
  const std::string generator = block(host.accessDump(node), "n|uvwgen2d");
  for (const char* line : {"repeat_u = float 1\n", "repeat_v = float 1\n", "offset_u = float -0.25\n",
                           "offset_v = float 0\n", "wrap_u = int 1\n", "wrap_v = int 1\n"}) {
    EXPECT_TRUE(has(generator, line)) << line << generator;
  }
  // A connected tiling goes through helper arithmetic instead.
  KeloPlugin* source = host.make("ND_constant_color3", "src");
  KeloPlugin* linked = host.make("ND_tiledimage_float", "t");
  // The linked tiling passes through an image-size step, then a tile-size step, then a split into
  // channels. The offset is negated on its way by the factor -1, as in the constant case.
  host.link(linked, "uvtiling", source);
  const std::string dump = host.accessDump(linked);
  EXPECT_TRUE(has(block(dump, "t|uvtiling|imagesize"), "color_a = -> src\n")) << dump;
  EXPECT_TRUE(has(block(dump, "t|uvtiling|imagesize"), "mode = int 6\n")) << dump;
  EXPECT_TRUE(has(block(dump, "t|uvtiling|tilesize"), "color_a = -> t|uvtiling|imagesize\n")) << dump;
  EXPECT_TRUE(has(block(dump, "t|uvoffset|imagesize"), "mult_a = float -1\n")) << dump;
  const std::string gen = block(dump, "t|uvwgen2d");
  EXPECT_TRUE(has(gen, "repeat_u_tex = -> t|uvtiling|split.red\n")) << gen;
  EXPECT_TRUE(has(gen, "offset_v_tex = -> t|uvoffset|split.green\n")) << gen;
  // With a texture driving the repeat, the fixed number must not be set as well. The text
  // "repeat_u = " doesn't match "repeat_u_tex = ".
  EXPECT_FALSE(has(gen, "repeat_u = ")) << gen;
}

// A colour-space manager that knows one name.
class GammaSpaces final : public PluginBase, public ColorSpaceManagerInterface {
 public:
  // Answers for the manager interface itself and leaves other ids to the base class. The cast is
  // needed because the method is const but hands out a pointer that can be written through.
  PluginInterface* getInterface(uint64_t id) const override {
    if (id == kColorSpaceManagerInterfaceId) return const_cast<GammaSpaces*>(this);
    return PluginBase::getInterface(id);
  }
  PluginBase* getOwner() const override { return const_cast<GammaSpaces*>(this); }
  // Returning false leaves the record untouched, which tells the caller that the name isn't known.
  bool convert(const char* name, ColorSpaceRecord& record) override {
    if (std::strcmp(name, "gamma22") != 0) return false;
    record.transferFunction = 1;
    record.gamma = 2.2f;
    return true;
  }
};

// Checks how the type and the file's colour space together decide the buffer's transfer function.
TEST(MtlxImage, TransferFunctionAndColourSpace) {
  struct Case {
    const char* type;
    const char* space;
    std::initializer_list<const char*> lines;
  };
  // Vector images get function 0 and gamma 1, colour and float images function 3. A name the
  // manager refuses keeps that 3 but is still passed on to the buffer. A known one takes the
  // record's function and the inverse of its gamma: 1 / 2.2 = 0.454545.
  const Case cases[] = {
      {"ND_image_vector3", "", {"transfer_function = int 0\n", "gamma = float 1\n"}},
      {"ND_image_color3", "", {"transfer_function = int 3\n"}},
      {"ND_image_float", "unknown", {"transfer_function = int 3\n", "rgb_color_space = string \"unknown\"\n"}},
      {"ND_tiledimage_color4", "gamma22",
       {"transfer_function = int 1\n", "gamma = float 0.454545\n", "rgb_color_space = string \"gamma22\"\n"}},
  };
  for (const Case& c : cases) {
    NetworkHost host;
    GammaSpaces spaces;
    // The manager has to be on the sequence before the dump builds the network that asks for it.
    setColorSpaceManager(&host.sequence, &spaces);
    KeloPlugin* node = host.make(c.type, "n");
    host.setString(node, "file", "f.exr");
    host.setString(node, "file__colorspace__", c.space);
    const std::string buffer = block(host.accessDump(node), "n|file|bitmap_buffer");
    for (const char* line : c.lines) EXPECT_TRUE(has(buffer, line)) << c.type << ": " << line << buffer;
    // The colour-space parameter appears exactly when a name was given; the first character is
    // enough to tell.
    EXPECT_EQ(has(buffer, "rgb_color_space"), *c.space != 0) << buffer;
    host.destroy(node);
    // The manager is declared after the host and so is destroyed before it. Clearing the pointer
    // keeps the sequence from holding one to a dead object.
    setColorSpaceManager(&host.sequence, nullptr);
  }
  NetworkHost host;
  EXPECT_EQ(getColorSpaceManager(&host.sequence), nullptr);
}

// The node has input names of its own: wrapS and wrapT for the address modes, st for the
// coordinates, and scale and bias applied to the looked-up colour.
TEST(MtlxImage, UsdUVTextureReadsItsOwnInputs) {
  NetworkHost host;
  KeloPlugin* coords = host.make("ND_constant_vector2", "uv");
  KeloPlugin* node = host.make("ND_UsdUVTexture", "n");
  host.setString(node, "file", "normal.png");
  host.setString(node, "wrapS", "clamp");
  host.setColor(node, "fallback", 0.5f, 0.5f, 1, 1);
  // Scale 2 and bias -1 are the usual unpacking of a normal map: 0.5 becomes 0 and 1 stays 1. The
  // scale therefore has to come before the bias, which the links from n|impl to n|scale to n|bias
  // check.
  host.setColor(node, "scale", 2, 2, 2, 1);
  host.setColor(node, "bias", -1, -1, -1, 0);
  host.link(node, "st", coords);
  const std::string dump = host.accessDump(node);
  EXPECT_TRUE(has(block(dump, "n|impl"), "nouvw_color = alias n.fallback acolor 0.5 0.5 1 1\n")) << dump;
  // Only u is clamped, so v goes on tiling.
  EXPECT_TRUE(has(block(dump, "n|impl"), "tile = int 3\n")) << dump;
  EXPECT_TRUE(has(block(dump, "n|uvwgen2d"), "clamp_u = int 1\n")) << dump;
  EXPECT_TRUE(has(block(dump, "n|uvwgen2d"), "uvwgen = -> n|texcoord\n")) << dump;
  EXPECT_TRUE(has(block(dump, "n|texcoord"), "uvw = -> uv")) << dump;
  EXPECT_TRUE(has(block(dump, "n|scale"), "color_a = -> n|impl\n")) << dump;
  EXPECT_TRUE(has(block(dump, "n|scale"), "color_b = alias n.scale acolor 2 2 2 1\n")) << dump;
  EXPECT_TRUE(has(block(dump, "n|bias"), "color_a = -> n|scale.product\n")) << dump;
  EXPECT_TRUE(has(block(dump, "n|bias"), "mode = int 3\n")) << dump;
  // The channel outputs read the node's own colour.
  for (const char* output : {"r", "g", "b", "a"}) {
    // The single channels are looked up as float textures, while "rgb" below is looked up as a
    // colour texture.
    EXPECT_NE(node->getParameterList()->getOutputParamCache(output, kTextureFloatInterfaceId), nullptr) << output;
  }
  EXPECT_NE(node->getParameterList()->getOutputParamCache("rgb", kTextureInterfaceId), nullptr);
}

// Checks how the up axis turns the projection and which of the six lookups are mirrored. A flip is
// a repeat of -1 around an offset of 0.5.
TEST(MtlxImage, TriplanarFlipsByUpAxis) {
  struct Flip {
    const char* lookup;
    bool u;
    bool v;
  };
  struct Case {
    int upaxis;
    const char* rotation;
    std::initializer_list<Flip> flips;
  };
  // Up axis 2 needs no rotation, 1 turns by 90 degrees around the first axis, and 0 turns around
  // all three. A value out of range, here 5, behaves like 1. Lookups missing from a row aren't
  // checked for it.
  const Case cases[] = {
      {2, "vector 0 0 0",
       {{"filex", false, false}, {"filex_neg", true, false}, {"filey", true, false}, {"filez_neg", true, false}}},
      {1, "vector 90 0 0",
       {{"filex", true, false}, {"filex_neg", true, true}, {"filey", true, false}, {"filey_neg", false, false},
        {"filez_neg", true, false}}},
      {0, "vector 90 90 90", {{"filey", true, true}, {"filey_neg", true, false}, {"filez_neg", false, true}}},
      {5, "vector 90 0 0", {{"filex", true, false}, {"filex_neg", true, true}, {"filez_neg", true, false}}},
  };
  for (const Case& c : cases) {
    NetworkHost host;
    KeloPlugin* node = host.make("ND_triplanarprojection_vector3", "n");
    host.setInt(node, "upaxis", c.upaxis);
    const std::string dump = host.accessDump(node);
    const std::string impl = block(dump, "n|impl");
    EXPECT_TRUE(has(impl, std::string("texture_rotation = ") + c.rotation)) << impl;
    EXPECT_TRUE(has(impl, "texture_mode = int 2\n")) << impl;
    EXPECT_TRUE(has(impl, "texture_negy = -> n|filey_neg|texbitmap\n")) << impl;
    // Opposite sides share one bitmap buffer and differ only in their placement, so the negative x
    // lookup reads the buffer of the positive one.
    EXPECT_TRUE(has(block(dump, "n|filex_neg|texbitmap"), "bitmap = -> n|filex|bitmap_buffer\n")) << dump;
    // The vector3 type gets transfer function 0, just as a plain vector3 image does.
    EXPECT_TRUE(has(block(dump, "n|filez|bitmap_buffer"), "transfer_function = int 0\n")) << dump;
    for (const Flip& f : c.flips) {
      const std::string place = block(dump, std::string("n|") + f.lookup + "|uvwgen2d");
      EXPECT_TRUE(has(place, "offset_u = float 0.5\n")) << place;
      // Comparing with the flag checks both ways: a flipped axis must have the -1, and an
      // unflipped one must not.
      EXPECT_EQ(has(place, "repeat_u = float -1\n"), f.u) << c.upaxis << " " << f.lookup << "\n" << place;
      EXPECT_EQ(has(place, "repeat_v = float -1\n"), f.v) << c.upaxis << " " << f.lookup << "\n" << place;
    }
  }
}

}  // namespace
