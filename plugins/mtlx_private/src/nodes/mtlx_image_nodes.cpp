// File-texture nodes: image, tiledimage, UsdUVTexture and the triplanar
// projection turn themselves into the renderer's bitmap lookups: a buffer
// that loads the file (or takes raw pixels), a 2D placement generator with
// tiling, offset and address modes, and the lookup itself.

#include <kelo/colour_space.h>
#include <kutils/params/def_params.h>

#include <strings.h>

#include <cmath>
#include <memory>

#include "mtlx_desc.h"
#include "mtlx_inputs.h"
#include "mtlx_network_util.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

// Builds bitmap lookup networks for the nodes that read textures from files. The factories
// registered at the end create a node, whose buildHelperNetwork then creates helper plugins and
// links them into the implementation plugin. Both node classes get their pixels through one shared
// base-class routine, which settles the colour space before it creates the buffer. The image node
// adds placement and address modes, and its Usd form ends by moving the node's output to a
// scale-and-bias chain. The triplanar node feeds each buffer to two lookups, one per direction of
// an axis.
constexpr uint64_t kTexBitmap = 2004120521;
constexpr uint64_t kBitmapBuffer = 2004120511;
constexpr uint64_t kTexTriPlanar = 2015181111;


// The null tests come first because strcasecmp needs two real strings; an absent text therefore
// matches no word.
bool equalsIgnoringCase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Address modes: 0 constant, 1 clamp, 2 periodic, 3 mirror; anything else
// is periodic.
int addressMode(const char* text) {
  // Case is ignored. A null text fails all three tests and falls through to 2, so a node without
  // these inputs tiles in both directions.
  if (equalsIgnoringCase(text, "clamp")) return 1;
  if (equalsIgnoringCase(text, "constant")) return 0;
  if (equalsIgnoringCase(text, "mirror")) return 3;
  return 2;
}

// One float output of a node: channel `n` of the node's own colour.
class NodeChannel final : public PluginBase, public TextureFloatInterface {
 public:
  // The node is held by plain pointer. This works because the image node owns its channel objects,
  // so they go when it goes.
  NodeChannel(TextureInterface* node, int n) : node_(node), n_(n) {}
  PluginInterface* getInterface(uint64_t id) const override {
    if (id == kTextureFloatInterfaceId) return static_cast<TextureFloatInterface*>(const_cast<NodeChannel*>(this));
    return PluginBase::getInterface(id);
  }
  PluginBase* getOwner() const override { return const_cast<NodeChannel*>(this); }
  // Every read evaluates the node's whole colour and keeps one channel of it, so reading r, g and
  // b separately evaluates the node three times.
  float getTexFloat(const ShadeContext& context) override { return channelOf(node_->getTexColor(context), n_); }
  void getTexFloatBounds(float& min, float& max) override {
    min = 0.0f;
    max = 1.0f;
  }
  void getTexZero(float& result) override { result = 0.0f; }
  // Returning false leaves the argument unwritten, so a caller must not use it afterwards.
  bool getConstantTexFloat(float&) override { return false; }

 private:
  TextureInterface* node_;
  int n_;
};

// The bitmap steps shared by the image and triplanar nodes.
class ImageBase : public KeloMtlxTexture {
 public:
  ImageBase(MtlxNodeDesc* desc, int32_t kind) : KeloMtlxTexture(desc, kind, kTextureInterfaceId) {}

 protected:
  // The inputs read by name: a declared input the scene left unset holds
  // its declared default; an undeclared one is absent.
  bool declares(const char* name) const { return findInputDef(name) != nullptr; }
  // Gives the scene's value, else the declared default, else null for an undeclared input. Callers
  // have to accept null.
  const char* text(const char* name) {
    if (KeloPluginParameter* p = getParameter(name)) return p->getString(0, 0.0);
    const KeloParamDef* def = findInputDef(name);
    return def ? def->defaultValue.text : nullptr;
  }
  // Same order as `text`, but an undeclared input gives a default AColor that can't be told from a
  // real value. That is why `placement` records `declares` for each input before it reads one.
  AColor colorOf(const char* name) {
    if (KeloPluginParameter* p = getParameter(name)) return p->getAColor(0, 0.0);
    const KeloParamDef* def = findInputDef(name);
    return def ? def->defaultValue.acolor : AColor{};
  }

  // The buffer that loads the file of the node's input `file`: the raw
  // pixels when the node has them, null when the node lacks the input.
  KeloPlugin* makeBitmapBuffer(const char* file, PluginBase* colorSpaces, int filterType) {
    // Raw pixels win over the file: when they exist, neither the file name nor its colour space is
    // read.
    if (KeloPlugin* raw = makeRawBitmapBuffer(filterType)) return raw;
    if (!declares(file)) return nullptr;
    const std::string fileName = file;
    ColorSpaceRecord record;
    // The colour space travels in a companion input named after the file input: "file" is paired
    // with "file__colorspace__", "filex" with "filex__colorspace__".
    const char* space = text((fileName + "__colorspace__").c_str());
    record.name.assign(space ? space : "");
    const int32_t kind = outputKind();
    // The starting transfer function depends on the output type: vector outputs carry data rather
    // than colour and start with 0, while float and colour outputs start with 3. These values
    // stand unless the colour space manager is asked to convert the record.
    record.transferFunction = (kind == kMtlxVector2 || kind == kMtlxVector3 || kind == kMtlxVector4) ? 0 : 3;
    record.gamma = 1.0f;
    PluginInterface* manager = colorSpaces ? colorSpaces->getInterface(kColorSpaceManagerInterfaceId) : nullptr;
    const bool named = record.name.ptr() && *record.name.ptr();
    // The manager is consulted only when a space is named and the interface is real. Otherwise the
    // record keeps the values set above, with gamma 1.
    if (named && isRealInterface(manager)) {
      static_cast<ColorSpaceManagerInterface*>(manager)->convert(space, record);
    }
    // The helper's name is built from the input's name, so the three buffers of a triplanar node
    // get three different names.
    KeloPlugin* buffer = createHelperPlugin(kBitmapBuffer, (fileName + "|bitmap_buffer").c_str());
    if (!buffer) return nullptr;
    setHelperString(buffer, "file", text(file));
    setHelperInt(buffer, "allow_negative_colors", 1);
    setHelperInt(buffer, "filter_type", filterType);
    setHelperInt(buffer, "transfer_function", record.transferFunction);
    // The buffer takes the reciprocal of the record's gamma: 2.0 in the record is written as 0.5,
    // and the starting 1.0 stays 1.0.
    setHelperFloat(buffer, "gamma", 1.0f / record.gamma);
    // The name is read from the record again instead of reusing `named`, so the buffer gets the
    // name the record holds after the conversion step.
    if (record.name.ptr() && *record.name.ptr()) setHelperString(buffer, "rgb_color_space", record.name.ptr());
    return buffer;
  }
};

enum class ImageKind { Image, Usd };

class ImageNode final : public ImageBase {
 public:
  ImageNode(MtlxNodeDesc* desc, int32_t kind, ImageKind family) : ImageBase(desc, kind), usd_(family == ImageKind::Usd) {
    // The plain image nodes stop here; the named outputs below exist only on the Usd form.
    if (!usd_) return;
    for (int n = 0; n < 4; ++n) channels_[n] = std::make_unique<NodeChannel>(this, n);
    if (KeloParameterList* list = getParameterList()) {
      const char* names[4] = {"r", "g", "b", "a"};
      // The parameter list receives raw pointers while `channels_` keeps ownership, so the channel
      // objects must stay in place as long as the list can hand them out.
      for (int n = 0; n < 4; ++n) list->setOutputParamCache(names[n], channels_[n].get());
      // "rgb" and "rgba" both lead to the node's own colour texture, so no extra object is needed
      // for them.
      list->setOutputParamCache("rgb", static_cast<TextureInterface*>(this));
      list->setOutputParamCache("rgba", static_cast<TextureInterface*>(this));
    }
  }
  uint64_t getImplPluginType() const override { return kTexBitmap; }

  void buildHelperNetwork(KeloSequenceData* sequence) override {
    const Wiring w(*this);
    KeloPlugin* impl = implementation();
    if (!impl) return;
    const char* filter = text("filtertype");
    // Only "closest" selects -1. Every other word, and a missing input, gives 5.
    const int filterType = equalsIgnoringCase(filter, "closest") ? -1 : 5;
    if (KeloPlugin* buffer = makeBitmapBuffer("file", getColorSpaceManager(sequence), filterType)) {
      w.link(impl, "bitmap", buffer);
    }
    // UsdUVTexture's inputs carry its own names: st, wrapS/wrapT, fallback.
    forwardInput(impl, usd_ ? "fallback" : "default_", "nouvw_color");
    // The generator reads the coordinate input, which is also named differently on the two forms.
    KeloPlugin* generator = makeUVWGen2D(usd_ ? "st" : "texcoord");
    if (generator) placement(w, generator);
    const int u = addressMode(text(usd_ ? "wrapS" : "uaddressmode"));
    const int v = addressMode(text(usd_ ? "wrapT" : "vaddressmode"));
    // Periodic and mirror both count as tiling; clamp and constant do not.
    const bool tileU = u == 2 || u == 3, tileV = v == 2 || v == 3;
    setHelperInt(generator, "clamp_u", u == 1);
    setHelperInt(generator, "clamp_v", v == 1);
    setHelperInt(generator, "mirror_u", u == 3);
    setHelperInt(generator, "mirror_v", v == 3);
    // Wrapping is on for every mode except constant. Clamp therefore sets both `clamp_u` and
    // `wrap_u`, while leaving `tile_u` off further down.
    setHelperInt(generator, "wrap_u", tileU || u == 1);
    setHelperInt(generator, "wrap_v", tileV || v == 1);
    // One number encodes both directions: 1 for both, 2 for u only, 3 for v only, 0 for neither. A
    // periodic u with a constant v gives tileU true and tileV false, hence 2.
    setHelperInt(impl, "tile", tileU && tileV ? 1 : tileU ? 2 : tileV ? 3 : 0);
    setHelperInt(impl, "tile_u", tileU);
    setHelperInt(impl, "tile_v", tileV);
    if (generator) w.link(impl, "uvwgen", generator);
    // This must come last, since it takes the finished lookup as its source and replaces the
    // node's output.
    if (usd_) scaleAndBias(w, impl);
  }

 private:
  // Repeat and offset from tiling, offset and real-world sizes: constants,
  // or helper arithmetic when any of them is connected.
  void placement(const Wiring& w, KeloPlugin* generator) {
    const char* names[4] = {"uvtiling", "uvoffset", "realworldimagesize", "realworldtilesize"};
    bool present[4];
    bool connected = false;
    for (int i = 0; i < 4; ++i) {
      // One connected input is enough to send all four through helper arithmetic, because a value
      // that varies over the surface can't be folded into a constant.
      present[i] = declares(names[i]);
      if (present[i] && getParamLink(names[i])) connected = true;
    }
    if (connected) {
      if (KeloPlugin* tiling = imageSizeHelper(w, "uvtiling", false)) {
        w.link(generator, "repeat_u_tex", tiling, "red");
        w.link(generator, "repeat_v_tex", tiling, "green");
      }
      if (KeloPlugin* offset = imageSizeHelper(w, "uvoffset", true)) {
        w.link(generator, "offset_u_tex", offset, "red");
        w.link(generator, "offset_v_tex", offset, "green");
      }
      return;
    }
    // These neutral values stay when none of the four inputs is declared. As a worked case, tiling
    // (4, 2), offset (0.5, 0), image size (2, 2) and tile size (1, 1) give repeat (4/2, 2/2) = (2,
    // 1) and a u offset of -0.5/2 = -0.25.
    float repeat[2] = {1, 1}, offset[2] = {0, 0};
    if (present[0]) {
      const AColor t = colorOf(names[0]);
      repeat[0] = t.color.r, repeat[1] = t.color.g;
    }
    if (present[1]) {
      const AColor o = colorOf(names[1]);
      // The offset is negated here, just as `mult_a` of -1 negates it in the connected case; the
      // two paths must keep the same sign.
      offset[0] = -o.color.r, offset[1] = -o.color.g;
    }
    if (present[2]) {
      const AColor size = colorOf(names[2]);
      const float s[2] = {size.color.r, size.color.g};
      for (int a = 0; a < 2; ++a) {
        // Guards the division. The relative term is always far below the size itself, so in effect
        // an axis is divided when its size is at least 0.000001 in magnitude.
        if (std::fabs(s[a]) >= std::max(std::fabs(s[a]) * 0.000001f, 0.000001f)) {
          repeat[a] /= s[a];
          offset[a] /= s[a];
        } else {
          // A size of about zero resets this axis to neutral, dropping its tiling and offset. The
          // tile size below still applies, so a tile size of 2 then gives a repeat of 2.
          repeat[a] = 1;
          offset[a] = 0;
        }
      }
    }
    if (present[3]) {
      const AColor tile = colorOf(names[3]);
      const float t[2] = {tile.color.r, tile.color.g};
      for (int a = 0; a < 2; ++a) {
        repeat[a] *= t[a];
        offset[a] *= t[a];
      }
    }
    setHelperFloat(generator, "repeat_u", repeat[0]);
    setHelperFloat(generator, "repeat_v", repeat[1]);
    setHelperFloat(generator, "offset_u", offset[0]);
    setHelperFloat(generator, "offset_v", offset[1]);
  }

  // Tiling or offset over the real-world sizes, as helper arithmetic.
  KeloPlugin* imageSizeHelper(const Wiring& w, const char* param, bool negate) {
    if (!declares(param)) return nullptr;
    const std::string name = param;
    KeloPlugin* current = nullptr;
    if (declares("realworldimagesize")) {
      current = w.helper(kTexAColorOp, name + "|imagesize");
      w.input(current, "color_a", param);
      w.input(current, "color_b", "realworldimagesize");
      w.setInt(current, "mode", kColorOpDivision);
      // Negating the dividend negates the quotient, which saves a separate helper for the offset.
      if (negate) w.setFloat(current, "mult_a", -1.0f);
    }
    if (declares("realworldtilesize")) {
      KeloPlugin* tile = w.helper(kTexAColorOp, name + "|tilesize");
      if (current) w.link(tile, "color_a", current);
      w.input(tile, "color_b", "realworldtilesize");
      w.setInt(tile, "mode", kColorOpProduct);
      current = tile;
    }
    if (!current) return nullptr;
    // A last colour operation exposes the result's channels, so that `placement` can link "red" to
    // u and "green" to v.
    KeloPlugin* split = w.helper(kTexAColorOp, name + "|split");
    w.link(split, "color_a", current);
    return split;
  }

  // The lookup times `scale` plus `bias` becomes the node's output.
  void scaleAndBias(const Wiring& w, KeloPlugin* impl) {
    KeloPlugin* scaled = w.helper(kTexAColorOp, "scale");
    // A looked-up 0.5 with scale 2 and bias -1 becomes 0.5 * 2 - 1 = 0, the usual way to unpack a
    // signed normal from an image.
    w.link(scaled, "color_a", impl);
    w.input(scaled, "color_b", "scale");
    w.setInt(scaled, "mode", kColorOpProduct);
    KeloPlugin* biased = w.helper(kTexAColorOp, "bias");
    w.link(biased, "color_a", scaled, "product");
    w.input(biased, "color_b", "bias");
    w.setInt(biased, "mode", kColorOpSum);
    KeloParameterList* list = biased ? biased->getParameterList() : nullptr;
    PluginInterface* sum = list ? list->getOutputParamCache("sum", kTextureInterfaceId) : nullptr;
    // The output moves to the sum only if that interface is real; otherwise `implOutput_` keeps
    // the value it had.
    if (isRealInterface(sum)) implOutput_ = sum;
  }

  bool usd_;
  std::unique_ptr<NodeChannel> channels_[4];
};

// Three files projected along the object axes, the negative directions
// reusing the buffers with mirrored placement.
class TriplanarNode final : public ImageBase {
 public:
  using ImageBase::ImageBase;
  uint64_t getImplPluginType() const override { return kTexTriPlanar; }

  void buildHelperNetwork(KeloSequenceData* sequence) override {
    const Wiring w(*this);
    KeloPlugin* impl = implementation();
    if (!impl) return;
    KeloPluginParameter* up = getParameter("upaxis");
    const KeloParamDef* upDef = findInputDef("upaxis");
    // The scene's value comes first, then the declared default, then 2 when the input isn't
    // declared at all.
    const int a = up ? up->getInt(0, 0.0) : upDef ? upDef->defaultValue.intValue : 2;
    // The rotation turns the projection to suit the up axis: none for 2, 90 degrees about all
    // three axes for 0, and 90 degrees about the first for any other value.
    const AColor rotation = a == 0 ? AColor{{90, 90, 90}, 0} : a == 2 ? AColor{} : AColor{{90, 0, 0}, 0};
    PluginBase* spaces = getColorSpaceManager(sequence);
    KeloPlugin* x = makeBitmapBuffer("filex", spaces, 5);
    KeloPlugin* y = makeBitmapBuffer("filey", spaces, 5);
    KeloPlugin* z = makeBitmapBuffer("filez", spaces, 5);
    // The flips depend on the up axis. With 2, only filey, filex_neg and filez_neg are mirrored,
    // each in u. With 0, filey and filex_neg are mirrored in both directions, while filez_neg is
    // mirrored in v alone.
    KeloPlugin* lookupX = axisBitmap(w, x, "filex", a != 2, false);
    KeloPlugin* lookupY = axisBitmap(w, y, "filey", true, a == 0);
    KeloPlugin* lookupZ = axisBitmap(w, z, "filez", false, false);
    KeloPlugin* negX = axisBitmap(w, x, "filex_neg", true, a != 2);
    KeloPlugin* negY = axisBitmap(w, y, "filey_neg", a == 0, false);
    KeloPlugin* negZ = axisBitmap(w, z, "filez_neg", a != 0, a == 0);
    w.link(impl, "texture_negx", negX);
    w.link(impl, "texture_negy", negY);
    w.link(impl, "texture_negz", negZ);
    w.setInt(impl, "texture_mode", 2);
    handOver(impl, new DefVectorParam("texture_rotation", Vector{rotation.color.r, rotation.color.g, rotation.color.b}, 1));
    w.link(impl, "texture_x", lookupX);
    w.link(impl, "texture_y", lookupY);
    w.link(impl, "texture_z", lookupZ);
    forwardColorInput(impl, "position", "rest_position_tex", AColor{}, kSkipMissing);
    forwardColorInput(impl, "normal", "rest_normal_tex", AColor{}, kSkipMissing);
  }

 private:
  KeloPlugin* axisBitmap(const Wiring& w, KeloPlugin* buffer, const char* axis, bool flipU, bool flipV) {
    // An input that yields no buffer yields no lookup either, and no placement helper is made for
    // it.
    if (!buffer) return nullptr;
    const std::string name = axis;
    KeloPlugin* place = w.helper(kUVWGenPlace2d, name + "|uvwgen2d");
    setHelperString(place, "uv_set_name", "uv");
    w.setFloat(place, "offset_u", 0.5f);
    w.setFloat(place, "offset_v", 0.5f);
    // A repeat of -1 runs the image backwards in that direction. The buffer is untouched, which is
    // how the positive and negative lookups can share it.
    if (flipU) w.setFloat(place, "repeat_u", -1.0f);
    if (flipV) w.setFloat(place, "repeat_v", -1.0f);
    KeloPlugin* lookup = w.helper(kTexBitmap, name + "|texbitmap");
    w.link(lookup, "bitmap", buffer);
    w.link(lookup, "uvwgen", place);
    return lookup;
  }
};

template <ImageKind Kind>
Plugin* makeImage(MtlxNodeDesc* desc, int32_t kind) {
  // The family is a template argument, so each instantiation keeps the plain (desc, kind)
  // signature of a factory.
  return new ImageNode(desc, kind, Kind);
}

Plugin* makeTriplanar(MtlxNodeDesc* desc, int32_t kind) { return new TriplanarNode(desc, kind); }


}  // namespace

void addImageNodes(MtlxNodeRegistry& registry) {
  // Six output types with three nodes each make 18 registrations; the Usd names below are added
  // once, outside the loop.
  for (const char* type : {"float", "color3", "color4", "vector2", "vector3", "vector4"}) {
    const std::string t = type;
    registry.add("ND_image_" + t, classSpec(makeImage<ImageKind::Image>));
    registry.add("ND_tiledimage_" + t, classSpec(makeImage<ImageKind::Image>));
    registry.add("ND_triplanarprojection_" + t, classSpec(makeTriplanar));
  }
  registry.add("ND_UsdUVTexture", classSpec(makeImage<ImageKind::Usd>));
  registry.add("ND_UsdUVTexture_23", classSpec(makeImage<ImageKind::Usd>));
}

}  // namespace mtlx_private
