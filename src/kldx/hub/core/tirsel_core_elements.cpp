// The render core's render elements: the frame's beauty, alpha, elements
// and multimattes read back into an image region for the image writers.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kldx/d3d/gpu_resources.h"
#include "kldx/tables/half_float.h"
#include "kldx/hub/frames/element_channels.h"
#include "kldx/hub/frames/element_readback.h"
#include "kldx/hub/frames/mapped_readback.h"
#include "tirsel_core.h"
#include "kldx/d3d/render_device.h"
#include "kldx/tables/srgb_to_linear.h"

namespace kldx {
namespace {

constexpr const char* kSaveMattes = "kldx::TirselCore::saveRawOutputElements::<lambda_1>::operator ()";
constexpr const char* kReadElement = "kldx::TirselCore::readRenderElement";
constexpr uint64_t kElementReadbackPixelBytes = 16;
constexpr const char* kFollowFirefly = "kldx::TirselCore::followFireflyFilter";
// Frame-constant words post-processing writes.
constexpr size_t kApplyExposureWord = 0;
constexpr size_t kExposureWord = 1;
constexpr size_t kAutoExposureWord = 3;
constexpr size_t kExposureColorWord = 4;

// Copies `bytes` of a first-device buffer kept in the unordered-access state
// into the read-back buffer and waits for the copy.
void copyToReadback(CommandWrapper& commands, ID3D12Resource* source, ID3D12Resource* readback, uint64_t bytes) {
  commands.transition(source, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
  commands.list()->CopyBufferRegion(readback, 0, source, 0, bytes);
  commands.transition(source, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  commands.execute();
  commands.waitIdle();
}

// The beauty pixels of the final image at render size, as floats: one
// output pixel, or the mean of a 2 × 2 block when the output is twice the
// render size.
class BeautyElementSource {
 public:
  BeautyElementSource(int32_t outputWidth, int32_t renderWidth) : width_(outputWidth), halved_(outputWidth != renderWidth) {}

  // Display-referred 8-bit pixels: components / 255.
  std::array<float, 4> bytes(std::span<const uint8_t> image, int32_t x, int32_t y) const {
    std::array<float, 4> sum{};
    const int32_t taps = halved_ ? 2 : 1;
    for (int32_t dy = 0; dy < taps; ++dy) {
      for (int32_t dx = 0; dx < taps; ++dx) {
        const uint8_t* p = &image[offset(x * taps + dx, y * taps + dy) * 4];
        for (size_t c = 0; c < 4; ++c) sum[c] += static_cast<float>(p[c]) / 255.0f;
      }
    }
    if (halved_) {
      for (float& c : sum) c *= 0.25f;
    }
    return sum;
  }

  // Linear 16-bit float pixels; a 2 × 2 block is summed at half precision.
  std::array<float, 4> halves(std::span<const uint8_t> image, int32_t x, int32_t y) const {
    std::array<float, 4> result{};
    for (size_t c = 0; c < 4; ++c) {
      if (!halved_) {
        result[c] = halfAt(image, offset(x, y), c);
        continue;
      }
      float sum = halfAt(image, offset(2 * x, 2 * y), c);
      for (auto [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
        sum = halfToFloat(floatToHalf(sum + halfAt(image, offset(2 * x + dx, 2 * y + dy), c)));
      }
      result[c] = sum * 0.25f;
    }
    return result;
  }

 private:
  size_t offset(int32_t x, int32_t y) const { return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x); }
  static float halfAt(std::span<const uint8_t> image, size_t pixel, size_t c) {
    uint16_t half = 0;
    std::memcpy(&half, &image[pixel * 8 + c * 2], 2);
    return halfToFloat(half);
  }

  int32_t width_;
  bool halved_;
};

float* channelPixel(KUtils::RegionChannel& channel, int32_t pixel) {
  return reinterpret_cast<float*>(channel.storage->element(pixel));
}

bool hasPixelStorage(const KUtils::RegionChannel& channel) {
  return channel.storage && channel.storage->pageCount() > 0;
}

// The index of the first channel of `layout` with the id, -1 when none.
int32_t elementChannelIndex(const std::vector<ElementChannel>& layout, int32_t id) {
  const auto found = std::find_if(layout.begin(), layout.end(), [id](const ElementChannel& c) { return c.id == id; });
  return found == layout.end() ? -1 : static_cast<int32_t>(found - layout.begin());
}

// A colour channel's pixel as linear values: channels saved for 8-bit files
// hold sRGB-encoded colours, which the rebuild must not multiply.
KUtils::Color linearChannelColour(KUtils::RegionChannel& channel, int32_t pixel, bool encoded) {
  const float* v = channelPixel(channel, pixel);
  KUtils::Color colour{v[0], v[1], v[2]};
  if (encoded) srgbToLinear(colour);
  return colour;
}

// A demodulated raw beauty holds the lighting divided by the albedo: its
// colour becomes raw × albedo + the self-illumination and the background
// (those of the two channels the save has), which the division left out.
// Alpha stays.
void rebuildDemodulatedRawBeauty(KUtils::KLRegionData& region, const std::vector<ElementChannel>& layout,
                                 int32_t pixels, bool displayReferred) {
  constexpr int32_t kRawId = 1018, kAlbedoId = 1004, kSelfIlluminationId = 1006, kBackgroundId = 1007;
  const int32_t raw = elementChannelIndex(layout, kRawId);
  const int32_t albedo = elementChannelIndex(layout, kAlbedoId);
  std::vector<KUtils::RegionChannel*> additive;
  for (const int32_t id : {kSelfIlluminationId, kBackgroundId}) {
    const int32_t index = elementChannelIndex(layout, id);
    if (index >= 0 && hasPixelStorage(region.channel(index))) additive.push_back(&region.channel(index));
  }
  if (raw < 0 || albedo < 0 || additive.empty()) return;
  KUtils::RegionChannel& rawChannel = region.channel(raw);
  KUtils::RegionChannel& albedoChannel = region.channel(albedo);
  if (!hasPixelStorage(rawChannel) || !hasPixelStorage(albedoChannel)) return;
  for (int32_t p = 0; p < pixels; ++p) {
    const KUtils::Color a = linearChannelColour(albedoChannel, p, displayReferred);
    float* out = channelPixel(rawChannel, p);
    out[0] *= a.r;
    out[1] *= a.g;
    out[2] *= a.b;
    for (KUtils::RegionChannel* channel : additive) {
      const KUtils::Color e = linearChannelColour(*channel, p, displayReferred);
      out[0] += e.r;
      out[1] += e.g;
      out[2] += e.b;
    }
  }
}

}  // namespace

std::array<float, 3> TirselCore::getElementColorMultiplier() {
  const KUtils::Color whiteBalance = scene ? scene->cameraView().exposure.whiteBalance : KUtils::Color{1.0f, 1.0f, 1.0f};
  ElementExposure exposure;
  exposure.applyExposure = frameConstants.frame[kApplyExposureWord] != 0;
  exposure.exposureStops = constantFloat(frameConstants.frame, kExposureWord);
  if (exposure.applyExposure && frameConstants.frame[kAutoExposureWord] != 0 && postProcess) {
    exposure.autoExposureStops = postProcess->readAutoExposureValue();
  }
  for (size_t c = 0; c < 3; ++c) exposure.exposureColor[c] = constantFloat(frameConstants.frame, kExposureColorWord + c);
  return elementColorMultiplier(whiteBalance, exposure);
}

template <class Element>
bool TirselCore::readRenderElement(std::span<Element> destination, ID3D12Resource* readback, OutputType kind) {
  const auto k = static_cast<uint32_t>(kind);
  ID3D12Resource* output = outputs.output(0, activeOutputSet, k);
  if (!output) return false;
  const uint64_t bytes = uint64_t{getOutputPixelSize(k)} * static_cast<uint64_t>(renderHeight) *
                         static_cast<uint64_t>(renderWidth);
  if (destination.size_bytes() < bytes) return false;
  copyToReadback(*devices.front()->directWrapper, output, readback, bytes);
  const MappedReadback mapped(readback, kReadElement, __LINE__);
  if (!mapped.data()) return false;
  std::memcpy(destination.data(), mapped.data(), bytes);
  return true;
}

template bool TirselCore::readRenderElement<uint16_t>(std::span<uint16_t>, ID3D12Resource*, OutputType);
template bool TirselCore::readRenderElement<float>(std::span<float>, ID3D12Resource*, OutputType);

namespace {

// The output of `kind` whole, `components` values a pixel; empty when it
// cannot be read.
template <class Element>
std::vector<Element> readWholeOutput(TirselCore& core, ID3D12Resource* readback, OutputType kind, uint32_t components) {
  std::vector<Element> values(size_t{components} * static_cast<size_t>(core.renderWidth) *
                              static_cast<size_t>(core.renderHeight));
  if (!core.readRenderElement<Element>(values, readback, kind)) values.clear();
  return values;
}

// Takes the Background output from the first three components of each
// pixel of `values` (`components` a pixel), no component below 0: the
// Additional output becomes the self-illumination alone. Both are means
// over the same samples, so a pixel without emission comes out 0 exactly.
void subtractBackground(TirselCore& core, ID3D12Resource* readback, std::vector<float>& values, uint32_t components) {
  const std::vector<float> background = readWholeOutput<float>(core, readback, OutputType::Background, 3);
  if (background.empty()) return;
  for (size_t p = 0; p < background.size() / 3; ++p) {
    for (size_t c = 0; c < 3; ++c) {
      float& v = values[p * components + c];
      v = std::max(0.0f, v - background[p * 3 + c]);
    }
  }
}

// Reads the output of `kind` whole and unpacks it into the channel: the
// special mode through `special`, every other through `colour`; with
// `lessBackground`, the Background output is taken from its colours first.
template <class Element, class Special, class Colour>
void readElementChannel(TirselCore& core, uint32_t mode, uint32_t specialMode, KUtils::RegionChannel& channel,
                        ID3D12Resource* readback, OutputType kind, const Special& special, const Colour& colour,
                        bool lessBackground = false) {
  if (!hasPixelStorage(channel)) return;
  const uint32_t components = getOutputChannelCount(static_cast<uint32_t>(kind));
  std::vector<Element> values = readWholeOutput<Element>(core, readback, kind, components);
  if (values.empty()) return;
  if constexpr (std::is_same_v<Element, float>) {
    if (lessBackground) subtractBackground(core, readback, values, components);
  }
  const ElementPixels<Element> source{values, components, core.renderWidth, core.renderHeight};
  if (mode == specialMode) {
    special(source, *channel.storage);
  } else {
    colour(source, *channel.storage);
  }
}

// A float output into the channel: mode 4 its first two components, any
// other its colours scaled and encoded.
void readFloatChannel(TirselCore& core, uint32_t mode, KUtils::RegionChannel& channel, ID3D12Resource* readback,
                      OutputType kind, bool encodeSrgb, const std::array<float, 3>& multiplier, bool lessBackground) {
  readElementChannel<float>(
      core, mode, 4, channel, readback, kind, readFloatElementXY,
      [&](const FloatElementPixels& source, KUtils::ChannelBuffer& destination) {
        readFloatElementRgb(source, destination, encodeSrgb, multiplier);
      },
      lessBackground);
}

// Scales the light elements of `layout` by the factor the firefly filter
// scaled each pixel's beauty by (`factors`, one float a pixel, read back
// through `readback`): in linear light they sum to the beauty, and then to
// what the filter left of it.
void followFireflyFilter(KUtils::KLRegionData& region, const std::vector<ElementChannel>& layout,
                         ID3D12Resource* factors, CommandWrapper& commands, ID3D12Resource* readback, int32_t pixels,
                         bool displayReferred) {
  copyToReadback(commands, factors, readback, static_cast<uint64_t>(pixels) * 4);
  const MappedReadback mapped(readback, kFollowFirefly, __LINE__);
  if (!mapped.data()) return;
  std::vector<float> factor(static_cast<size_t>(pixels));
  std::memcpy(factor.data(), mapped.data(), factor.size() * sizeof(float));
  for (size_t i = 0; i < layout.size(); ++i) {
    const ElementChannel& c = layout[i];
    KUtils::RegionChannel& channel = region.channel(static_cast<int32_t>(i));
    if (c.role != ElementChannelRole::Element || c.source.scale != ElementScale::Element ||
        (displayReferred && c.source.encodeForDisplay) || !hasPixelStorage(channel)) {
      continue;
    }
    for (int32_t p = 0; p < pixels; ++p) {
      const float f = factor[static_cast<size_t>(p)];
      if (!(f >= 0.0f && f < 1.0f)) continue;
      float* out = channelPixel(channel, p);
      for (size_t k = 0; k < 3; ++k) out[k] *= f;
    }
  }
}

}  // namespace

void TirselCore::readHalfElementChannel(uint32_t mode, KUtils::RegionChannel& channel, ID3D12Resource* readback,
                                        OutputType kind, bool encodeSrgb, const std::array<float, 3>& multiplier) {
  readElementChannel<uint16_t>(*this, mode, 2, channel, readback, kind, readHalfElementFourth,
                               [&](const HalfElementPixels& source, KUtils::ChannelBuffer& destination) {
                                 readHalfElementRgb(source, destination, encodeSrgb, multiplier);
                               });
}

void TirselCore::readFloatElementChannel(uint32_t mode, KUtils::RegionChannel& channel, ID3D12Resource* readback,
                                         OutputType kind, bool encodeSrgb, const std::array<float, 3>& multiplier) {
  readFloatChannel(*this, mode, channel, readback, kind, encodeSrgb, multiplier, false);
}

bool TirselCore::saveRawOutputElements(KUtils::KLRegionData& region, bool withAlpha, bool displayReferred) {
  if (!outputsReady() || (scene && scene->isBroken())) return false;
  // The beauty is read 1:1 or as 2 x 2 blocks; any other ratio of output to
  // render size would read past the final image.
  const bool sameSize = outputWidth == renderWidth && outputHeight == renderHeight;
  if (!sameSize && (outputWidth != 2 * renderWidth || outputHeight != 2 * renderHeight)) return false;
  composeStillFrame();

  const size_t deviceCount = std::max<size_t>(devices.size(), 1);
  const auto matteCount = static_cast<int32_t>(outputs.matteTextures.size() / deviceCount);
  const std::vector<ElementChannel> layout =
      elementChannelLayout(outputMask, withAlpha, albedoChannelSwitch(), matteCount, matteDescriptors);
  region.setChannelCount(static_cast<int32_t>(layout.size()));
  for (size_t i = 0; i < layout.size(); ++i) {
    const ElementChannel& c = layout[i];
    region.setChannel(static_cast<int32_t>(i), c.type, c.id, c.name.c_str(), c.flags);
  }
  region.setRect(0, 0, renderWidth, renderHeight);
  region.allocateStorage();

  const std::array<float, 3> multiplier = getElementColorMultiplier();
  const bool scaled = !isNoMultiplier(multiplier);
  const int32_t pixels = renderWidth * renderHeight;

  // The final image into the beauty and alpha channels.
  {
    const size_t outputPixels = static_cast<size_t>(outputWidth) * static_cast<size_t>(outputHeight);
    std::vector<uint8_t> image(outputPixels * (displayReferred ? 4 : 8));
    // The channel stores red, green, blue and alpha in that order, so the
    // bytes are taken as the final image holds them. A frame without its
    // final image is no frame to save.
    if (!copyBeauty(image, !displayReferred, false, displayReferred)) return false;
    const BeautyElementSource beauty(outputWidth, renderWidth);
    KUtils::RegionChannel& colour = region.channel(0);
    KUtils::RegionChannel* alpha = withAlpha ? &region.channel(1) : nullptr;
    for (int32_t y = 0; y < renderHeight; ++y) {
      for (int32_t x = 0; x < renderWidth; ++x) {
        std::array<float, 4> value = displayReferred ? beauty.bytes(image, x, y) : beauty.halves(image, x, y);
        if (!displayReferred && scaled) {
          for (size_t c = 0; c < 3; ++c) value[c] *= multiplier[c];
        }
        const int32_t pixel = y * renderWidth + x;
        std::copy(value.begin(), value.end(), channelPixel(colour, pixel));
        if (alpha) *channelPixel(*alpha, pixel) = value[3];
      }
    }
  }
  if (layout.size() < 2) return true;

  RenderDevice& first = *devices.front();
  const D3D12_HEAP_PROPERTIES readbackHeap{D3D12_HEAP_TYPE_READBACK, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                           D3D12_MEMORY_POOL_UNKNOWN, first.nodeMask, first.nodeMask};
  ComPtr<ID3D12Resource> readback;
  createBufferResource(readback, first, static_cast<uint64_t>(pixels) * kElementReadbackPixelBytes,
                       D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, readbackHeap);
  if (!readback) return false;

  const std::array<float, 3> white{1.0f, 1.0f, 1.0f};
  std::vector<uint8_t> sampleCounts;
  for (size_t i = 0; i < layout.size(); ++i) {
    const ElementChannel& c = layout[i];
    KUtils::RegionChannel& channel = region.channel(static_cast<int32_t>(i));
    if (c.role == ElementChannelRole::Element) {
      const ElementSource& s = c.source;
      const auto kind = static_cast<uint32_t>(s.kind);
      const bool encode = displayReferred && s.encodeForDisplay;
      const std::array<float, 3>& scale = s.scale == ElementScale::Element ? multiplier : white;
      if (getOutputPixelSize(kind) == 2 * getOutputChannelCount(kind)) {
        readHalfElementChannel(s.mode, channel, readback.get(), s.kind, encode, scale);
      } else {
        readFloatChannel(*this, s.mode, channel, readback.get(), s.kind, encode, scale, s.lessBackground);
      }
    } else if (c.role == ElementChannelRole::Multimatte) {
      // The first device's samples per pixel, read once for every matte. A
      // scene that counts none has given every pixel the frame's samples.
      if (sampleCounts.empty()) {
        const auto frameSamples = static_cast<uint8_t>(std::clamp(samplesAccumulated, 0, 255));
        sampleCounts.assign(static_cast<size_t>(pixels), frameSamples);
        if (ID3D12Resource* counts = scene ? scene->sampleCountBuffer(0) : nullptr) {
          copyToReadback(*first.directWrapper, counts, readback.get(), static_cast<uint64_t>(pixels));
          const MappedReadback mapped(readback.get(), kSaveMattes, __LINE__);
          if (mapped.data()) std::memcpy(sampleCounts.data(), mapped.data(), sampleCounts.size());
        }
      }
      ID3D12Resource* matte = outputs.matteTextures[static_cast<size_t>(c.matte)].get();
      if (!matte || !hasPixelStorage(channel)) continue;
      copyToReadback(*first.directWrapper, matte, readback.get(), static_cast<uint64_t>(pixels) * 4);
      const MappedReadback mapped(readback.get(), kSaveMattes, __LINE__);
      if (!mapped.data()) continue;
      for (int32_t p = 0; p < pixels; ++p) {
        const auto pixel = static_cast<size_t>(p);
        float* out = channelPixel(channel, p);
        for (size_t b = 0; b < 4; ++b) out[b] = multimatteCoverage(mapped.data()[pixel * 4 + b], sampleCounts[pixel]);
      }
    } else if (c.role == ElementChannelRole::RawBeauty && hasPixelStorage(channel)) {
      std::vector<uint16_t> raw(static_cast<size_t>(pixels) * 4);
      if (!readRenderElement<uint16_t>(raw, readback.get(), OutputType::Rgb)) continue;
      for (int32_t p = 0; p < pixels; ++p) {
        float* out = channelPixel(channel, p);
        for (size_t k = 0; k < 4; ++k) out[k] = halfToFloat(raw[static_cast<size_t>(p) * 4 + k]);
        if (scaled) {
          for (size_t k = 0; k < 3; ++k) out[k] *= multiplier[k];
        }
      }
    }
  }
  if (ID3D12Resource* factors = postProcess ? postProcess->fireflyFactors(renderWidth, renderHeight) : nullptr) {
    followFireflyFilter(region, layout, factors, *first.directWrapper, readback.get(), pixels, displayReferred);
  }
  // The albedo channel comes after the raw beauty, so the rebuild waits for
  // every channel.
  if (rawBeautyDemodulated) rebuildDemodulatedRawBeauty(region, layout, pixels, displayReferred);
  return true;
}

}  // namespace kldx
