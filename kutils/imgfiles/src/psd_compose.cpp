// Turns a Photoshop document into one RGBA image: the merged composite, one
// named layer, or one named top-level group drawn from its layers with the
// layer blend modes, clipping, masks, opacity, pass-through groups and
// dissolve.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/blend_modes.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/psd.h"
#include "pixel_store.h"
#include "psd_document.h"

using KUtils::ErrorCode;
using namespace KUtils::imgfiles::psd;

namespace {

// Photoshop nests groups at most ten deep; deeper trees are refused so that
// the group buffers alive at once stay few.
constexpr int kMaxNesting = 64;

// Clamps before the cast, since converting an out-of-range float to a byte is undefined. The
// fraction is cut off, not rounded: 0.5 becomes 127.5 and then 127.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(255.0f * v, 0.0f, 255.0f)); }

// Row-major position of a document point in a plane laid over `r`. With top 10, left 20 and width
// 5, the point y 12, x 23 gives 2 * 5 + 3 = 13. The point must lie inside `r`; nothing is checked
// here. Subtracting in 64 bits keeps extreme layer coordinates from overflowing.
size_t indexIn(const Rect& r, int32_t y, int32_t x) {
  return static_cast<size_t>(int64_t{y} - r.top) * static_cast<size_t>(r.width()) + static_cast<size_t>(int64_t{x} - r.left);
}

// Swapping with an empty vector gives the memory back, which clear() need not do. The mask object
// stays, but with its plane gone maskValue falls back to the default colour, so call this only
// after the last read of the mask.
void releasePixels(Layer& layer) {
  layer.pixels.release();
  if (layer.mask) std::vector<uint8_t>().swap(layer.mask->plane);
}

// Draws into the document's output planes. Composing changes the document itself: visibility,
// blend keys, masks, tree links and bounds are overwritten as it goes, so one Document serves one
// composition.
class Compositor {
 public:
  explicit Compositor(Document& doc)
      : doc_(doc), document_{0, 0, static_cast<int32_t>(doc.header.height), static_cast<int32_t>(doc.header.width)} {}

  // Either name being empty replaces both, so a layer name without an alpha name also yields the
  // composite, drawn opaque. Otherwise a top-level group is drawn within its own bounds, widened
  // to the document, and put on white unless the alpha name is "Default".
  int composeGroupMode(std::u32string layerName, std::u32string alphaName) {
    const bool requestAlphaEmpty = alphaName.empty();
    if (layerName.empty() || alphaName.empty()) layerName = U"Composite", alphaName = U"Transparency";
    const int alphaIndex = findAlphaIndex(alphaName);
    if (layerName == U"Composite") {
      compositeBranch();
      if (alphaName == U"Default" || requestAlphaEmpty)
        setAlphaOpaque();
      else if (alphaIndex >= 0)
        multiplyAlpha(alphaIndex);
      return kOk;
    }
    if (const int result = buildGroupTree()) return result;
    Layer* group = nullptr;
    for (Layer& l : doc_.layers)
      if (l.name == layerName && !l.parent && l.sectionType == 1) {
        group = &l;
        break;
      }
    if (!group) return kReadFailed;
    // The requested group is shown even if hidden in the document; its children keep their own
    // visibility.
    group->visible = 1;
    computeBounds(*group);
    // A group has to be drawn through a canvas of its own here, so a pass-through or other blend
    // key becomes normal. Dissolve stays because it changes the alpha of the group's pixels.
    if (!group->hasKey("diss")) group->setKey("norm");
    beginOutput(intersect(group->bounds, document_));
    drawGroup(*group, doc_.output);
    // loadPSD indexes the output by document width and height, so planes that cover only the
    // group's bounds must be widened first. The alpha channel plane is also laid out over the
    // whole document.
    expandOutputToDocument();
    if (alphaName != U"Default") {
      flattenOnWhite();
      if (alphaIndex >= 0) multiplyAlpha(alphaIndex);
    }
    return kOk;
  }

  // Draws one layer by itself. The group tree is not built in this mode, so `parent` stays null
  // and no ancestor's opacity or mask takes part. An empty name gives the composite with the
  // "Transparency" channel, if there is one, as alpha.
  int composeSingleLayerMode(std::u32string layerName) {
    const std::u32string alphaName = layerName.empty() ? U"Transparency" : U"Default";
    if (layerName.empty()) layerName = U"Composite";
    const int alphaIndex = findAlphaIndex(alphaName);
    if (layerName == U"Composite") {
      compositeBranch();
      if (alphaName == U"Default")
        setAlphaOpaque();
      else if (alphaIndex >= 0)
        multiplyAlpha(alphaIndex);
      return kOk;
    }
    const auto found = std::find_if(doc_.layers.begin(), doc_.layers.end(), [&](const Layer& l) { return l.name == layerName; });
    if (found == doc_.layers.end()) return kReadFailed;
    Layer& layer = *found;
    layer.visible = 1;
    if (!layer.hasKey("diss")) layer.setKey("norm");
    // A layer is drawn wherever it lies inside the document; one reaching
    // past its edges gives the composite image.
    const Rect& r = layer.rect;
    if (r.top >= 0 && r.left >= 0 && r.bottom <= document_.bottom && r.right <= document_.right) {
      // The output spans the document from the start, so no widening is needed; whatever the layer
      // does not cover stays zero, alpha included.
      beginOutput(document_);
      drawLayer(layer, doc_.output);
    } else {
      compositeBranch();
    }
    return kOk;
  }

 private:
  // The document's alpha channel of that name, as a composite channel index.
  int findAlphaIndex(const std::u32string& name) const {
    // A bitmap document's channels are one bit deep: none serves as alpha.
    if (doc_.header.mode == 0) return -1;
    for (size_t i = 0; i < doc_.alphaNames.size(); ++i)
      if (doc_.alphaNames[i] == name) {
        // Alpha channels follow the colour channels in the composite: with three colour channels,
        // the second alpha name has index 3 + 1 = 4. A name without a stored plane gives -1, which
        // callers take as no alpha.
        const size_t index = static_cast<size_t>(colourChannels(doc_.header.mode)) + i;
        return index < doc_.composite.size() ? static_cast<int>(index) : -1;
      }
    return -1;
  }

  // An empty rectangle becomes the zero one, leaving planes with no pixels. Drawing into them does
  // nothing, and widening them later gives a fully transparent document.
  void beginOutput(const Rect& rect) {
    doc_.output.reset(rect.empty() ? Rect{} : rect);
  }

  void expandOutputToDocument() {
    // The old planes are moved out first because reset() overwrites the output with zeros. Pixels
    // outside the kept area remain transparent black.
    Planes old = std::move(doc_.output);
    doc_.output.reset(document_);
    const Rect keep = intersect(old.rect, document_);
    if (keep.empty()) return;
    for (int32_t y = keep.top; y < keep.bottom; ++y)
      for (size_t c = 0; c < 4; ++c)
        std::memcpy(&doc_.output.rgba[c][indexIn(document_, y, keep.left)], &old.rgba[c][indexIn(old.rect, y, keep.left)],
                    static_cast<size_t>(keep.width()));
  }

  // The merged image as the output, alpha 255.
  void compositeBranch() {
    beginOutput(document_);
    Planes& out = doc_.output;
    const Header& h = doc_.header;
    const size_t pixels = document_.area();
    std::fill(out.rgba[3].begin(), out.rgba[3].end(), uint8_t{255});
    if (h.mode == 0) {
      // Bitmap rows are padded to whole bytes, leftmost pixel in the highest bit. For width 10 a
      // row takes 2 bytes, and x = 9 is read from byte 1 with a shift of 6. A set bit is black.
      const size_t rowBytes = (h.width + 7) / 8;
      for (size_t i = 0; i < pixels; ++i) {
        const size_t x = i % h.width, y = i / h.width;
        const bool set = (doc_.composite[0][y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        out.rgba[0][i] = out.rgba[1][i] = out.rgba[2][i] = set ? 0 : 255;
      }
      return;
    }
    // Planes absent from the composite are not read; their samples keep the initial zero.
    const size_t colours = std::min<size_t>(static_cast<size_t>(colourChannels(h.mode)), doc_.composite.size());
    uint8_t samples[4] = {};
    for (size_t i = 0; i < pixels; ++i) {
      for (size_t c = 0; c < colours; ++c) samples[c] = doc_.composite[c][i];
      uint8_t rgb[3];
      convertToRGB(doc_, samples, rgb);
      out.rgba[0][i] = rgb[0], out.rgba[1][i] = rgb[1], out.rgba[2][i] = rgb[2];
    }
  }

  void multiplyAlpha(int channel) {
    const std::vector<uint8_t>& plane = doc_.composite[static_cast<size_t>(channel)];
    std::vector<uint8_t>& alpha = doc_.output.rgba[3];
    // Scales the existing alpha, so 255 keeps it and 0 clears it. The result is cut to a whole
    // number: 128 over 200 gives 100.39, stored as 100.
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(plane[i] / 255.0f * alpha[i]);
  }

  void flattenOnWhite() {
    Planes& out = doc_.output;
    for (size_t i = 0; i < out.rgba[3].size(); ++i) {
      // Only fully transparent pixels turn white. Partly transparent ones keep their colour and
      // just become opaque.
      if (out.rgba[3][i] == 0) out.rgba[0][i] = out.rgba[1][i] = out.rgba[2][i] = 255;
      out.rgba[3][i] = 255;
    }
  }

  void setAlphaOpaque() { std::fill(doc_.output.rgba[3].begin(), doc_.output.rgba[3].end(), uint8_t{255}); }

  // Parents and children from the section records: walking from the top
  // record down, a group record opens a group and an end record closes it.
  int buildGroupTree() {
    // The links are raw pointers into `doc_.layers`, so the vector must not grow or be reordered
    // once the tree is built. An end record becomes a child of the group it closes; the drawing
    // and bounds code passes over it. An end record with no open group changes nothing.
    Layer* current = nullptr;
    int depth = 0;
    for (auto it = doc_.layers.rbegin(); it != doc_.layers.rend(); ++it) {
      Layer& l = *it;
      l.parent = current;
      if (current) current->children.push_back(&l);
      if (l.sectionType == 1) {
        // The limit also bounds the recursion of computeBounds and drawGroup. The 65th group open
        // at once is refused.
        if (++depth > kMaxNesting) return kBadFormat;
        current = &l;
      } else if (l.sectionType == 2 && current) {
        current = current->parent;
        --depth;
      }
    }
    // The walk ran from the top down, but painting needs the bottom child first.
    for (Layer& l : doc_.layers) std::reverse(l.children.begin(), l.children.end());
    return kOk;
  }

  // Unites the children's rectangles, nested groups first. Top 0, left 0, bottom 10, right 10 with
  // top 5, left -3, bottom 20, right 8 gives 0, -3, 20, 10. The result may reach past the
  // document, so callers intersect it.
  static void computeBounds(Layer& group) {
    for (Layer* child : group.children) {
      if (child->sectionType == 2) continue;
      if (child->sectionType == 1) computeBounds(*child);
      const Rect& add = child->sectionType == 1 ? child->bounds : child->rect;
      // The first rectangle is taken whole: a union with the initial zero rectangle would pull the
      // bounds to the document's origin.
      if (group.bounds.empty())
        group.bounds = add;
      else if (!add.empty())
        group.bounds = {std::min(group.bounds.top, add.top), std::min(group.bounds.left, add.left),
                        std::max(group.bounds.bottom, add.bottom), std::max(group.bounds.right, add.right)};
    }
  }

  // Coverage from 0 to 1. Outside the mask's rectangle, or without a loaded plane, the default
  // colour counts, and inversion applies to it as well: a default of 255 inverted hides the pixel.
  static float maskValue(const Layer& layer, int32_t y, int32_t x) {
    if (!layer.mask || layer.mask->disabled) return 1.0f;
    const LayerMask& m = *layer.mask;
    const uint8_t v = m.rect.contains(y, x) && !m.plane.empty() ? m.plane[indexIn(m.rect, y, x)] : m.defaultColor;
    return m.invert ? 1.0f - v / 255.0f : v / 255.0f;
  }

  // The layer's own mask times those of its pass-through ancestors.
  static float maskFactor(const Layer& layer, int32_t y, int32_t x) {
    float m = maskValue(layer, y, x);
    // Stops at the first ancestor that is not pass-through, because that group applies its own
    // mask when its finished canvas is drawn as a layer.
    for (const Layer* p = layer.parent; p && p->hasKey("pass"); p = p->parent) m *= maskValue(*p, y, x);
    return m;
  }

  void drawChild(Layer& child, Planes& target) {
    if (child.sectionType == 0) drawLayer(child, target);
    if (child.sectionType == 1) drawGroup(child, target);
  }

  // A pass-through group has no canvas: its children blend straight with what is already in
  // `target`, and each takes on the group's mask and opacity in drawLayer. Other groups are first
  // composed apart, on transparent pixels, and then blended as one layer.
  void drawGroup(Layer& group, Planes& target) {
    if (group.children.empty() || !group.visible || group.opacity == 0) return;
    loadLayerChannels(group, doc_);  // the group's own mask
    if (group.hasKey("pass")) {
      for (Layer* child : group.children) drawChild(*child, target);
    } else {
      Planes canvas;
      canvas.reset(intersect(group.bounds, document_));
      for (Layer* child : group.children) drawChild(*child, canvas);
      // The canvas takes the place of the group's pixels. drawLayer loads channels only for
      // section type 0, so it does not overwrite them.
      group.pixels = std::move(canvas);
      drawLayer(group, target);
    }
    // Must come after the children: in a pass-through group they read this group's mask plane
    // while they are drawn.
    releasePixels(group);
  }

  // Serves both plain layers, whose pixels are loaded here, and groups, whose pixels drawGroup has
  // composed. Clipped layers are merged in before the base itself is blended, so they share its
  // mask, opacity and blend mode.
  void drawLayer(Layer& layer, Planes& target) {
    if (!layer.visible) return;
    if (layer.sectionType == 0) {
      loadLayerChannels(layer, doc_);
      applyClipping(layer);
    }
    Planes& px = layer.pixels;
    if (px.loaded() && !px.rect.empty()) {
      const Rect& r = px.rect;
      float a = layer.opacity / 255.0f;
      if (layer.hasKey("diss")) {
        // Dissolve has already used up the layer's mask and opacity in deciding which pixels
        // survive. Both are therefore dropped, and the rest is blended as normal; keeping them
        // would apply them twice.
        dissolve(layer, a);
        layer.mask.reset();
        layer.setKey("norm");
        a = 1.0f;
      }
      // Pass-through groups have no canvas to carry their opacity, so it is multiplied into each
      // child. A layer at 128 inside such a group at 128 ends at about 0.25.
      for (const Layer* p = layer.parent; p && p->hasKey("pass"); p = p->parent) a *= p->opacity / 255.0f;
      // Looked up only now because dissolve may just have changed the key.
      const KUtils::LayerBlendOperator blend = KUtils::layerBlendModes()[KUtils::findLayerBlendMode(layer.blendKey)].blend;
      // Only the overlap is visited, which keeps both plane indices in range.
      const Rect area = intersect(r, target.rect);
      constexpr float k = 1.0f / 255.0f;
      for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x) {
          const size_t s = indexIn(r, y, x), d = indexIn(target.rect, y, x);
          const KUtils::BlendColor source{px.rgba[0][s] * k, px.rgba[1][s] * k, px.rgba[2][s] * k,
                                          px.rgba[3][s] * k * a * maskFactor(layer, y, x)};
          const KUtils::BlendColor backdrop{target.rgba[0][d] * k, target.rgba[1][d] * k, target.rgba[2][d] * k,
                                            target.rgba[3][d] * k};
          KUtils::BlendColor out{};
          blend(backdrop, source, out);
          target.rgba[0][d] = toByte(out.r), target.rgba[1][d] = toByte(out.g), target.rgba[2][d] = toByte(out.b);
          target.rgba[3][d] = toByte(out.a);
        }
    }
    if (layer.sectionType == 0) releasePixels(layer);
  }

  // Every pixel becomes fully opaque or fully transparent by a fixed
  // pseudo-random pattern (a generator of its own, so loads on several
  // threads do not disturb each other's pattern).
  static void dissolve(Layer& layer, float a) {
    // The fixed seed gives the same pattern on every load. Numbers are drawn only for pixels with
    // a chance strictly between 0 and 1, so a change to mask or opacity also shifts the pattern of
    // the pixels after it.
    std::minstd_rand random(737893334);
    Planes& px = layer.pixels;
    const Rect& r = px.rect;
    const bool group = layer.sectionType != 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) {
        uint8_t& alpha = px.rgba[3][indexIn(r, y, x)];
        const float m = maskValue(layer, y, x);
        // For a layer, its own alpha counts towards the chance: alpha 128 at half opacity without
        // a mask gives 0.25, so a draw of 0.2 makes the pixel 255 and 0.3 makes it 0. For a group,
        // only mask and opacity count, and surviving pixels keep the alpha composed on the canvas.
        const float t = group ? m * a : m * alpha / 255.0f * a;
        if (t <= 0.0f) {
          alpha = 0;
        } else if (t >= 1.0f) {
          if (!group) alpha = 255;
        } else {
          const float draw = static_cast<float>(random() % 1001) * 0.001f;
          if (!(t > draw)) alpha = 0;
          else if (!group) alpha = 255;
        }
      }
  }

  // The clipped layers above `base` blend into its colours inside its
  // rectangle, then are not drawn again.
  void applyClipping(Layer& base) {
    // The index comes from pointer arithmetic, so `base` must be an element of `doc_.layers`. The
    // run ends at the first layer that is not clipped; a hidden clipped layer is skipped without
    // ending it.
    for (auto j = static_cast<size_t>(&base - doc_.layers.data()) + 1; j < doc_.layers.size() && doc_.layers[j].clipping; ++j) {
      Layer& clip = doc_.layers[j];
      if (!clip.visible) continue;
      loadLayerChannels(clip, doc_);
      const KUtils::LayerBlendOperator blend = KUtils::layerBlendModes()[KUtils::findLayerBlendMode(clip.blendKey)].blend;
      Planes& b = base.pixels;
      Planes& c = clip.pixels;
      if (b.loaded() && c.loaded()) {
        const Rect area = intersect(c.rect, b.rect);
        constexpr float k = 1.0f / 255.0f;
        for (int32_t y = area.top; y < area.bottom; ++y)
          for (int32_t x = area.left; x < area.right; ++x) {
            const size_t bi = indexIn(b.rect, y, x), ci = indexIn(c.rect, y, x);
            // The base's mask and alpha only weigh the blend. Its alpha is not written back, so
            // the base keeps its shape, and drawLayer still applies the mask once.
            const KUtils::BlendColor backdrop{b.rgba[0][bi] * k, b.rgba[1][bi] * k, b.rgba[2][bi] * k,
                                              maskValue(base, y, x) * b.rgba[3][bi] * k};
            const KUtils::BlendColor source{c.rgba[0][ci] * k, c.rgba[1][ci] * k, c.rgba[2][ci] * k,
                                            maskValue(clip, y, x) * clip.opacity * k * c.rgba[3][ci] * k};
            KUtils::BlendColor out{};
            blend(backdrop, source, out);
            b.rgba[0][bi] = toByte(out.r), b.rgba[1][bi] = toByte(out.g), b.rgba[2][bi] = toByte(out.b);
          }
      }
      // The walk over the group's children reaches this layer after its base; being hidden keeps
      // it from being drawn a second time.
      clip.visible = 0;
      releasePixels(clip);
    }
  }

  Document& doc_;
  const Rect document_;
};

}  // namespace

ErrorCode LoadPSDHeader(const char* fileName, IMGINFO* info) {
  FILE* file = openImageFile(fileName, "rb");
  if (!file) return KUtils::imageErrorToErrorCode(KUtils::kImgErrOpen);
  Header h;
  const int result = readPSDHeader(file, h);
  std::fclose(file);
  if (result == kOk && info) {
    // Describes the RGBA image loadPSD delivers, not the channels and depth stored in the file.
    // `info` is left untouched on failure.
    info->width = static_cast<int32_t>(h.width);
    info->height = static_cast<int32_t>(h.height);
    info->bitsPerPixel = 32;
    info->channels = 4;
    info->bytesPerPixel = 4;
  }
  return psdResultToErrorCode(result);
}

// The buffer is sized and `info` filled only after the composition has succeeded, so a failed read
// or compose leaves both as they were.
ErrorCode loadPSD(const char* fileName, const char* layerName, const char* alphaName, ImgBuffer* buffer, IMGINFO* info) {
  const std::u32string layer = fromUtf8(layerName), alpha = fromUtf8(alphaName);
  Document doc;
  if (const int result = readPSDDocument(fileName, layer, doc)) return psdResultToErrorCode(result);
  Compositor compositor(doc);
  // One reserved alpha name selects single-layer mode and is not looked up as a channel; any other
  // value goes to group mode.
  const int result = alpha == U"KeloSingleLayer" ? compositor.composeSingleLayerMode(layer)
                                                 : compositor.composeGroupMode(layer, alpha);
  if (result) return psdResultToErrorCode(result);
  const auto width = static_cast<int32_t>(doc.header.width), height = static_cast<int32_t>(doc.header.height);
  buffer->setSize(width, height);
  if (!buffer->allocate()) return KUtils::imageErrorToErrorCode(KUtils::kImgErrMemory);
  const float k = 1.0f / 255.0f;
  const Planes& out = doc.output;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
      buffer->setPixelAColor(x, y, KUtils::imgfiles::makeColor(out.rgba[0][i] * k, out.rgba[1][i] * k, out.rgba[2][i] * k, out.rgba[3][i] * k));
    }
  if (info) {
    info->width = width;
    info->height = height;
    info->bitsPerPixel = 32;
    info->channels = 4;
    info->bytesPerPixel = 4;
  }
  return {};
}
