/*
 * Loads a klimg picture, or just its size, for callers that want plain RGBA floats. Both loaders
 * first run readLayout, which checks the file and picks its channels; a non-empty reason ends the
 * load. The full load then closes that file and opens it again through RIFileMT, whose workers
 * hand blocks to KLImgImageReader. The reader fills two float arrays owned by the loader, and the
 * target buffer is sized and filled from them only once each pixel has received colour.
 */
#include "kutils/imgfiles/klimg_image.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/klimg_bmp_buffer.h"
#include "kutils/klimg/klimg_format.h"
#include "kutils/klimg/ri_file.h"
#include "pixel_store.h"

namespace KUtils {

namespace {

// Which channel-list positions hold the colour and the alpha.
class KLImgChannelFinder : public RIFileCallback {
 public:
  // The list position is kept, not the alias; if two entries carry the same alias, the later call
  // wins.
  bool setChannel(int32_t index, int32_t, int32_t alias, const char*, uint32_t) override {
    if (alias == KLImgBmpBuffer::kColorId) colour = index;
    if (alias == KLImgBmpBuffer::kAlphaId) alpha = index;
    return true;
  }
  int32_t colour = -1, alpha = -1;
};

// A channel block is deflated at most 1032 to 1, and a pixel's colour takes
// at least one float.
constexpr int64_t kDeflateExpansion = 1032;
constexpr int64_t kLeastPixelBytes = 4;

// Zero marks a tag that holds no float pixels, which parseTag uses to turn it away.
int32_t floatComponents(uint32_t type) {
  switch (type) {
    case klimg::kChannel1F: return 1;
    case klimg::kChannel2F: return 2;
    case klimg::kChannel3F: return 3;
    case klimg::kChannel4F: return 4;
    default: return 0;
  }
}

// The open file's size, channels and what else a read needs; an empty
// `reason` when the file is usable.
struct KLImgLayout {
  int32_t width = 0, height = 0, colour = -1, alpha = -1;
  const char* reason = "";
};

// The first failed check sets the reason and returns. The file is left for the caller to close,
// whatever the outcome.
KLImgLayout readLayout(RIFile& file, const char* fileName) {
  KLImgLayout layout;
  if (!fileName || file.Open(fileName, nullptr)) {
    layout.reason = "cannot open the file";
    return layout;
  }
  if (file.ReadInfoTags(nullptr)) {
    layout.reason = "no tag index (a damaged or truncated file)";
    return layout;
  }
  const int32_t resolution = file.findTag(klimg::kResolution, 0);
  const klimg::TagHeader* r = resolution >= 0 ? &file.getTagInfo(resolution)->header : nullptr;
  // Both sides must be positive as signed 32-bit numbers; the products and indexes further on rely
  // on it.
  if (!r || static_cast<int32_t>(r->p[0]) <= 0 || static_cast<int32_t>(r->p[1]) <= 0) {
    layout.reason = "no image size";
    return layout;
  }
  // The whole image is held before its tags arrive: a size the file's bytes
  // could not fill is refused before anything is allocated.
  std::error_code error;
  const auto bytes = std::filesystem::file_size(fileName, error);
  // The product is formed in 64 bits. A 1000-byte file allows 1000 * 1032 / 4 = 258000 pixels, so
  // a claimed 508 by 508 (258064) is refused while 507 by 507 passes.
  if (error || !imgfiles::fitsExpansion(int64_t{static_cast<int32_t>(r->p[0])} * static_cast<int32_t>(r->p[1]),
                                         kLeastPixelBytes, static_cast<int64_t>(bytes), kDeflateExpansion)) {
    layout.reason = "an image size its data could not fill";
    return layout;
  }
  findKLImgChannels(file, layout.colour, layout.alpha);
  if (layout.colour < 0) {
    layout.reason = "no colour channel";
    return layout;
  }
  layout.width = static_cast<int32_t>(r->p[0]);
  layout.height = static_cast<int32_t>(r->p[1]);
  return layout;
}

// Level 0's float colour and alpha tags into whole-image arrays as the
// workers inflate them; each tag's pixels are copied under a lock, so
// overlapping tags of a damaged file cannot race.
class KLImgImageReader : public RIFileCallback {
 public:
  // Keeps references, so the layout and both arrays must outlive the reader. The colour array has
  // three floats a pixel, hence a third of its size for the coverage flags.
  KLImgImageReader(const KLImgLayout& layout, std::vector<float>& colour, std::vector<float>& alpha)
      : layout_(layout), colour_(colour), alpha_(alpha), covered_(colour.size() / 3, 0) {}

  // The test of alpha against zero keeps a tag whose channel reads as -1 from matching a layout
  // without alpha.
  int32_t parseTag(const klimg::TagHeader& h) override {
    const auto channel = static_cast<int32_t>(h.p[7]);
    const bool wanted = floatComponents(h.type) > 0 && h.p[6] == 0 &&
                        (channel == layout_.colour || (layout_.alpha >= 0 && channel == layout_.alpha));
    return wanted ? 1 : -1;
  }

  bool setImageData(MBVTable& data, int32_t count, int32_t channel, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t,
                    int32_t level) override {
    // Subtracting the block's size avoids the overflow that x + w could cause: at width 100 a
    // 32-wide block may start at 68 at most. A block outside the image is skipped without an
    // error, and complete() finds the hole if colour is missing.
    if (level != 0 || x < 0 || y < 0 || w <= 0 || h <= 0 || x > layout_.width - w || y > layout_.height - h) return true;
    const int64_t bytes = int64_t{count} * data.elementSize();
    const int64_t pixels = int64_t{w} * h;
    if (count <= 0 || bytes % (pixels * 4) != 0) return true;
    // The component count comes from the data's size: a 16 by 16 block of 3072 bytes gives 3072 /
    // (256 * 4) = 3.
    const auto components = static_cast<int32_t>(bytes / (pixels * 4));
    if (components < 1 || components > 4) return true;
    // Read into a local array before the lock is taken, so workers wait for each other only during
    // the copy.
    std::vector<float> values(static_cast<size_t>(bytes / 4));
    data.read(0, count, values.data());
    const bool isColour = channel == layout_.colour;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int32_t py = 0; py < h; ++py)
      for (int32_t px = 0; px < w; ++px) {
        const float* p = &values[(static_cast<size_t>(py) * w + px) * components];
        const size_t i = static_cast<size_t>(y + py) * layout_.width + (x + px);
        if (isColour) {
          // Missing components repeat the last one: a single value becomes grey, two give p[0],
          // p[1], p[1], and a fourth is dropped.
          for (int c = 0; c < 3; ++c) colour_[i * 3 + c] = p[std::min(c, components - 1)];
          covered_[i] = 1;
        } else {
          alpha_[i] = components >= 3 ? (p[0] + p[1] + p[2]) / 3.0f : p[0];
        }
      }
    return true;
  }

  // Looks at colour only, since missing alpha keeps its starting value. It takes no lock, so call
  // it after parsing has returned.
  bool complete() const { return std::all_of(covered_.begin(), covered_.end(), [](char c) { return c != 0; }); }

 private:
  const KLImgLayout& layout_;
  std::vector<float>& colour_;
  std::vector<float>& alpha_;
  std::vector<char> covered_;
  std::mutex mutex_;
};

// Reports four floats a pixel (4 * 32 = 128 bits) even without an alpha channel, because the
// loader supplies one.
void describe(IMGINFO* info, const KLImgLayout& layout) {
  if (!info) return;
  *info = IMGINFO{};
  info->width = layout.width;
  info->height = layout.height;
  info->channels = 4;
  info->bitsPerPixel = 128;
  info->bytesPerPixel = 16;
  info->sampleKind = kSampleKindFloat;
}

ErrorCode refusal(const char* where, int32_t code, const char* reason) { return ErrorCode(where, code, "%s", reason); }

}  // namespace

// With a channel list the results are list positions; without one they are the ids found in the
// tags themselves. A list that fails to parse leaves both at -1, and the tags are not searched
// instead.
void findKLImgChannels(RIFile& file, int32_t& colour, int32_t& alpha) {
  colour = alpha = -1;
  if (const int32_t list = file.findTag(klimg::kChannelList, 0); list >= 0) {
    KLImgChannelFinder finder;
    if (!file.ParseOneTag(list, finder)) {
      if (const int32_t names = file.findTag(klimg::kLongNames, 0); names >= 0) (void)file.ParseOneTag(names, finder);
      colour = finder.colour;
      alpha = finder.alpha;
    }
    return;
  }
  for (int32_t i = 0; i < std::min(file.tagCount(), 30); ++i) {
    const klimg::TagHeader& h = file.getTagInfo(i)->header;
    if (!klimg::isChannelTag(h.type)) continue;
    if (h.p[7] == KLImgBmpBuffer::kColorId) colour = KLImgBmpBuffer::kColorId;
    if (h.p[7] == KLImgBmpBuffer::kAlphaId) alpha = KLImgBmpBuffer::kAlphaId;
  }
}

ErrorCode LoadKLImgHeader(const char* fileName, IMGINFO* info) {
  RIFile file;
  const KLImgLayout layout = readLayout(file, fileName);
  (void)file.Close();
  if (*layout.reason) return refusal("LoadKLImgHeader", kImgErrFormat, layout.reason);
  describe(info, layout);
  return {};
}

ErrorCode LoadKLImgFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info, ThreadManager* threads) {
  KLImgLayout layout;
  {
    RIFile file;
    layout = readLayout(file, fileName);
    (void)file.Close();
  }
  if (*layout.reason) return refusal("LoadKLImgFile", kImgErrFormat, layout.reason);
  if (!buffer) return imageErrorToErrorCode(kImgErrInternal);
  const size_t pixels = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height);
  // Alpha starts at 1, so pixels that no alpha tag reaches come out opaque.
  std::vector<float> colour(pixels * 3, 0.0f), alpha(pixels, 1.0f);
  KLImgImageReader reader(layout, colour, alpha);
  RIFileMT file(threads, 0);
  const bool read = !file.Open(fileName, nullptr) && !file.ParseFile(reader, 0);
  (void)file.Close();
  if (!read) return refusal("LoadKLImgFile", kImgErrFormat, "its image data cannot be read (a damaged file)");
  if (!reader.complete()) return refusal("LoadKLImgFile", kImgErrFormat, "its colour tags do not cover the image");
  // The caller's buffer is first touched here, so a file that fails to read leaves it as it was.
  buffer->setSize(layout.width, layout.height);
  if (!buffer->allocate()) return imageErrorToErrorCode(kImgErrMemory);
  for (int32_t y = 0; y < layout.height; ++y)
    for (int32_t x = 0; x < layout.width; ++x) {
      const size_t i = static_cast<size_t>(y) * layout.width + x;
      buffer->setPixelAColor(x, y, AColor{{colour[i * 3], colour[i * 3 + 1], colour[i * 3 + 2]}, alpha[i]});
    }
  describe(info, layout);
  return {};
}

}  // namespace KUtils
