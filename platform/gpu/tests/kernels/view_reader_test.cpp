// Register look-ups through Bindings' table and ViewReader's resolved views
// give what the plain reads give, and the spatial filter's prepared taps
// give the same pixels as its per-tap reads.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "gpu/cpu_features.h"
#include "gpu/kernels.h"
#include "gpu/post/post_kernels.h"
#include "gpu/post/svgf_kernels.h"
#include "gpu/post/svgf_testing.h"
#include "gpu/post/vector_half.h"
#include "gpu/view_readers.h"
#include "pipeline/pipeline_state.h"

namespace {

using gpu::BoundView;
using gpu::Bindings;
using gpu::KernelBinding;
using gpu::ViewReader;

constexpr auto kViewSrv = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
constexpr auto kViewUav = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
constexpr auto kViewCbv = D3D12_DESCRIPTOR_RANGE_TYPE_CBV;

// A structured buffer view of 4-byte words over `words`.
BoundView readerWordsView(std::vector<UINT32>& words) {
  BoundView v;
  v.bytes = reinterpret_cast<BYTE*>(words.data());
  v.size = words.size() * 4;
  v.elementSize = 4;
  return v;
}

// A 2-D texture view of `width` x `height` texels of `texel` bytes, rows
// `pad` bytes longer than their texels.
BoundView readerTexelsView(std::vector<BYTE>& bytes, DXGI_FORMAT format, UINT texel, UINT width, UINT height,
                           UINT pad = 0) {
  BoundView v;
  v.bytes = bytes.data();
  v.size = bytes.size();
  v.elementSize = texel;
  v.format = format;
  v.texture = true;
  v.width = width;
  v.height = height;
  v.rowPitch = width * texel + pad;
  return v;
}

class WordArray : public gpu::ViewArray {
 public:
  explicit WordArray(std::vector<std::vector<UINT32>>& elements) {
    for (auto& e : elements) views_.push_back(readerWordsView(e));
  }
  const BoundView& element(UINT index) const override { return index < views_.size() ? views_[index] : none_; }

 private:
  std::vector<BoundView> views_;
  BoundView none_;
};

Bindings::Entry singleEntry(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT space, const BoundView& view) {
  return {KernelBinding{kind, reg, space}, view, nullptr};
}

TEST(BindingsLookup, EveryRegisterFindsTheViewTheEntriesOrderGives) {
  std::vector<std::vector<UINT32>> words{{10}, {11}, {99}, {98}, {40}, {50}, {60}, {70}, {97}, {111}, {300}};
  std::vector<std::vector<UINT32>> arrayWords{{20}, {21}, {22}};
  std::vector<Bindings::Entry> entries;
  entries.push_back(singleEntry(kViewSrv, 0, 0, readerWordsView(words[0])));
  entries.push_back(singleEntry(kViewSrv, 1, 0, readerWordsView(words[1])));
  entries.push_back(singleEntry(kViewSrv, 1, 0, readerWordsView(words[2])));  // a second t1: the first holds
  entries.push_back({KernelBinding{kViewUav, 0, 0, 3}, BoundView{}, std::make_shared<WordArray>(arrayWords)});
  entries.push_back(singleEntry(kViewUav, 1, 0, readerWordsView(words[3])));  // inside the earlier array: the array holds
  entries.push_back(singleEntry(kViewSrv, 40, 0, readerWordsView(words[4])));  // past the table
  entries.push_back(singleEntry(kViewSrv, 0, 2, readerWordsView(words[5])));   // another space
  entries.push_back(singleEntry(kViewCbv, 31, 0, readerWordsView(words[6])));
  entries.push_back(singleEntry(kViewSrv, 0, 5, readerWordsView(words[7])));  // a space past the table
  entries.push_back({KernelBinding{kViewSrv, 4, 1, gpu::kUnboundedRegisters}, BoundView{},
                     std::make_shared<WordArray>(arrayWords)});
  entries.push_back(singleEntry(kViewSrv, 5, 1, readerWordsView(words[8])));  // inside the unbounded array
  entries.push_back(singleEntry(kViewUav, 111, 0, readerWordsView(words[9])));   // widens the table
  entries.push_back(singleEntry(kViewSrv, 300, 0, readerWordsView(words[10])));  // past the widest table
  const Bindings b(std::move(entries));

  struct Lookup {
    D3D12_DESCRIPTOR_RANGE_TYPE kind;
    UINT reg;
    UINT space;
    UINT32 expected;
  };
  const Lookup lookups[] = {{kViewSrv, 0, 0, 10}, {kViewSrv, 1, 0, 11}, {kViewUav, 0, 0, 20}, {kViewUav, 1, 0, 21},
                            {kViewUav, 2, 0, 22}, {kViewUav, 3, 0, 0},  {kViewSrv, 40, 0, 40}, {kViewSrv, 0, 2, 50},
                            {kViewCbv, 31, 0, 60}, {kViewSrv, 2, 0, 0},  {kViewSrv, 0, 1, 0},  {kViewSrv, 0, 5, 70},
                            {kViewSrv, 4, 1, 20},  {kViewSrv, 5, 1, 21}, {kViewSrv, 6, 1, 22}, {kViewSrv, 7, 1, 0},
                            {kViewUav, 111, 0, 111}, {kViewSrv, 111, 0, 0}, {kViewUav, 110, 0, 0}, {kViewSrv, 300, 0, 300},
                            {kViewSrv, 112, 1, 0},  {kViewSrv, 200, 0, 0}};
  for (const Lookup& l : lookups) {
    EXPECT_EQ(b.load<UINT32>(l.kind, l.reg, 0, l.space), l.expected) << l.kind << " " << l.reg << " " << l.space;
    EXPECT_EQ(ViewReader(b, l.kind, l.reg, l.space).load<UINT32>(0), l.expected)
        << l.kind << " " << l.reg << " " << l.space;
  }
  EXPECT_EQ(b.firstOutOfRange(), "");
}

// The work counters' read: the word the atomics change, 0 and a report
// past the view, 0 and none for a null view.
TEST(BindingsLookup, AnAtomicLoadReadsTheWordTheAtomicsChange) {
  std::vector<UINT32> counters{5, 9};
  std::vector<Bindings::Entry> entries;
  entries.push_back(singleEntry(kViewUav, 65, 0, readerWordsView(counters)));
  entries.push_back(singleEntry(kViewUav, 1, 0, BoundView{}));
  const Bindings b(std::move(entries));
  EXPECT_EQ(b.atomicLoad(65, 1), 9u);
  EXPECT_EQ(b.atomicAdd(65, 1, 3), 9u);
  EXPECT_EQ(b.atomicLoad(65, 1), 12u);
  EXPECT_EQ(b.atomicLoad(1, 0), 0u);
  EXPECT_EQ(b.firstOutOfRange(), "");
  EXPECT_EQ(b.atomicLoad(65, 2), 0u);
  EXPECT_EQ(b.firstOutOfRange(), "u65");
}

// Every half against its definition: sign, then mantissa x 2^-24 without
// exponent, infinity or NaN (payload kept) at exponent 31, else
// (1024 + mantissa) x 2^(exponent - 25); also on a thread that flushes
// denormal operands and results to zero (the pool's threads need not agree
// on that).
void expectEveryHalfDecodesToItsValue() {
  for (UINT i = 0; i < 65536; ++i) {
    const UINT exponent = (i >> 10) & 0x1F, mantissa = i & 0x3FF;
    float value = exponent == 0    ? std::ldexp(static_cast<float>(mantissa), -24)
                  : exponent == 31 ? std::bit_cast<float>(0x7F800000u | (mantissa << 13))
                                   : std::ldexp(static_cast<float>(1024 + mantissa), static_cast<int>(exponent) - 25);
    if (i & 0x8000) value = std::bit_cast<float>(std::bit_cast<UINT32>(value) | 0x80000000u);
    ASSERT_EQ(std::bit_cast<UINT32>(gpu::fromHalf(static_cast<UINT16>(i))), std::bit_cast<UINT32>(value)) << i;
  }
}

// A check here and on a thread with denormals zero and flushed to zero.
void onThisAndAFlushingThread(void (*check)()) {
  check();
  std::thread([check] {
    _mm_setcsr(_mm_getcsr() | 0x8040);
    check();
  }).join();
}

TEST(ViewReaderTest, EveryHalfDecodesToItsValue) { onThisAndAFlushingThread(expectEveryHalfDecodesToItsValue); }

// Every half decoded eight at a time, with three more for the one-by-one
// tail, against fromHalf bit for bit; also on a thread that flushes
// denormals.
void expectEveryHalfDecodesEightAtATimeAsOneByOne() {
  std::vector<UINT16> halves(65536 + 3);
  for (size_t i = 0; i < halves.size(); ++i) halves[i] = static_cast<UINT16>(i * 40503u);
  std::vector<float> decoded(halves.size());
  gpu::shaders::halvesToFloats(halves.data(), decoded.data(), halves.size());
  for (size_t i = 0; i < halves.size(); ++i) {
    ASSERT_EQ(std::bit_cast<UINT32>(decoded[i]), std::bit_cast<UINT32>(gpu::fromHalf(halves[i]))) << halves[i];
  }
}

TEST(VectorHalf, EveryHalfDecodesAsFromHalfDoes) {
  // Without AVX2 the halves go one by one through fromHalf itself.
  if (!gpu::avx2Available()) GTEST_SKIP() << "no AVX2 and FMA here";
  onThisAndAFlushingThread(expectEveryHalfDecodesEightAtATimeAsOneByOne);
}

// Every half through the four-halves fast path, the four-floats path and a
// format decoded by the general decoder, each against Bindings::loadTyped;
// the half and float formats also channel by channel against their bytes
// (missing channels 0, alpha 1).
TEST(ViewReaderTest, TypedReadsDecodeAsTheGeneralDecoderDoes) {
  std::vector<BYTE> halves(65536 * 2);
  for (UINT i = 0; i < 65536; ++i) {
    const auto h = static_cast<UINT16>(i);
    std::memcpy(&halves[i * 2], &h, 2);
  }
  std::vector<BYTE> floats(halves.size() * 2);
  std::mt19937 random(7);
  for (size_t i = 0; i < floats.size(); i += 4) {
    const UINT32 bits = random();
    std::memcpy(&floats[i], &bits, 4);
  }
  std::vector<BYTE> bytes(256 * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7);
  struct Format {
    DXGI_FORMAT format;
    UINT texel;
    std::vector<BYTE>* data;
    UINT channels;  // of halves or floats; 0 for the general decoder's
  };
  const Format formats[] = {{DXGI_FORMAT_R16G16B16A16_FLOAT, 8, &halves, 4},
                            {DXGI_FORMAT_R32G32B32A32_FLOAT, 16, &floats, 4},
                            {DXGI_FORMAT_R16G16_FLOAT, 4, &halves, 2},
                            {DXGI_FORMAT_R16_FLOAT, 2, &halves, 1},
                            {DXGI_FORMAT_R8G8B8A8_UNORM, 4, &bytes, 0}};
  for (const Format& f : formats) {
    const UINT texels = static_cast<UINT>(f.data->size() / f.texel);
    const UINT width = texels / 4;
    std::vector<Bindings::Entry> entries;
    entries.push_back(singleEntry(kViewSrv, 0, 0, readerTexelsView(*f.data, f.format, f.texel, width, 4)));
    const Bindings b(std::move(entries));
    const ViewReader reader(b, kViewSrv, 0);
    for (UINT y = 0; y < 4; ++y) {
      for (UINT x = 0; x < width; ++x) {
        const auto fast = std::bit_cast<std::array<UINT32, 4>>(reader.loadTyped(x, y));
        const auto general = std::bit_cast<std::array<UINT32, 4>>(b.loadTyped(kViewSrv, 0, x, y));
        ASSERT_EQ(fast, general) << f.format << " at " << x << ", " << y;
        if (f.channels == 0) continue;
        std::array<UINT32, 4> expected{0, 0, 0, std::bit_cast<UINT32>(1.0f)};
        const BYTE* texel = f.data->data() + (UINT64{y} * width + x) * f.texel;
        const UINT channelBytes = f.texel / f.channels;
        for (UINT c = 0; c < f.channels; ++c) {
          UINT32 raw = 0;
          std::memcpy(&raw, texel + c * channelBytes, channelBytes);
          expected[c] = channelBytes == 4 ? raw : std::bit_cast<UINT32>(gpu::fromHalf(static_cast<UINT16>(raw)));
        }
        ASSERT_EQ(fast, expected) << f.format << " at " << x << ", " << y;
      }
    }
    EXPECT_EQ(b.firstOutOfRange(), "");
    // Outside the texture: zeros, reported as the register's.
    EXPECT_EQ(reader.loadTyped(width, 0), (gpu::float4{0, 0, 0, 0}));
    EXPECT_EQ(b.firstOutOfRange(), "t0") << f.format;
  }
}

// The texture loader's two-channel and signed formats are written and read
// as typed texels; neither is reported as reached outside its view.
TEST(ViewReaderTest, TwoChannelAndSignedTexelsStoreAndLoad) {
  struct Case {
    DXGI_FORMAT format;
    UINT texel;
    gpu::float4 stored;
    gpu::float4 loaded;
  };
  const Case cases[] = {
      {DXGI_FORMAT_R8G8_UNORM, 2, {0.2f, 1.5f, 0.7f, 0.3f}, {51 / 255.0f, 1, 0, 1}},
      {DXGI_FORMAT_R8G8B8A8_SNORM, 4, {-1.5f, -0.5f, 0.25f, 1}, {-1, -64 / 127.0f, 32 / 127.0f, 1}},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes(2 * 2 * c.texel);
    std::vector<Bindings::Entry> entries;
    entries.push_back(singleEntry(kViewUav, 0, 0, readerTexelsView(bytes, c.format, c.texel, 2, 2)));
    const Bindings b(std::move(entries));
    b.storeTyped(0, 1, 1, c.stored);
    const gpu::float4 back = b.loadTyped(kViewUav, 0, 1, 1);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(back[i], c.loaded[i], 1e-6f) << c.format << " channel " << i;
    EXPECT_EQ(b.firstOutOfRange(), "") << c.format;
  }
  // The most negative byte reads as -1 too.
  std::vector<BYTE> lowest{0x80, 0x81, 0x7F, 0};
  std::vector<Bindings::Entry> entries;
  entries.push_back(singleEntry(kViewSrv, 0, 0, readerTexelsView(lowest, DXGI_FORMAT_R8G8B8A8_SNORM, 4, 1, 1)));
  const Bindings b(std::move(entries));
  EXPECT_EQ(b.loadTyped(kViewSrv, 0, 0, 0), (gpu::float4{-1, -1, 1, 0}));
}

TEST(ViewReaderTest, HalfElementsAndTheirBoundsMatchThePlainReads) {
  std::vector<BYTE> halves(10 * 8);
  for (size_t i = 0; i < halves.size(); i += 2) {
    const UINT16 h = gpu::toHalf(static_cast<float>(i) * 0.37f - 3.0f);
    std::memcpy(&halves[i], &h, 2);
  }
  BoundView buffer;
  buffer.bytes = halves.data();
  buffer.size = halves.size();
  buffer.elementSize = 8;
  std::vector<Bindings::Entry> entries;
  entries.push_back(singleEntry(kViewSrv, 3, 0, buffer));
  const Bindings b(std::move(entries));
  const ViewReader reader(b, kViewSrv, 3);
  for (UINT64 i = 0; i < 10; ++i) {
    const auto h = b.load<std::array<UINT16, 4>>(kViewSrv, 3, i);
    EXPECT_EQ(reader.loadHalf4(i),
              (gpu::float4{gpu::fromHalf(h[0]), gpu::fromHalf(h[1]), gpu::fromHalf(h[2]), gpu::fromHalf(h[3])}));
  }
  EXPECT_TRUE((reader.holdsElements<std::array<UINT16, 4>>(10)));
  EXPECT_FALSE((reader.holdsElements<std::array<UINT16, 4>>(11)));
  EXPECT_FALSE(reader.holdsTexels(1, 1));  // a buffer has no texels
  EXPECT_EQ(b.firstOutOfRange(), "");
  EXPECT_EQ(reader.loadHalf4(10), (gpu::float4{0, 0, 0, 0}));
  EXPECT_EQ(b.firstOutOfRange(), "t3");
}

// The spatial filter's inputs over a small frame of two surfaces: colour
// with its variance, normal and depth (some facing away), ids, history
// lengths and albedo (some below the demodulation floor). Rows 3 to 5 are
// one flat colour without variance, so that row 4's luminance stops are
// tiny and its taps' exponentials run far below the normal range. The
// frame is wide enough for taps up to four pixels apart to be filtered
// several pixels at once, between edges; a wider one holds more than one
// block of the frame's filtering. The colour
// is also kept as four floats a texel and the normals as elements of 12
// bytes whose last four are NaN halves, for inputs not laid out as rows of
// four halves.
struct SpatialFixture {
  static constexpr UINT kHeight = 9, kWideNormal = 12;
  // The width decides how each row splits into the vector paths' groups of
  // sixteen and eight and the pixels left over.
  UINT width;
  std::vector<BYTE> colour, colourFloats, albedoTexels, history;
  std::vector<BYTE> normalDepth, normalDepthWide, albedoHalves;
  std::vector<UINT32> ids, idsWide, constants;

  explicit SpatialFixture(UINT frameWidth = 43) : width(frameWidth) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto putHalves = [](std::vector<BYTE>& out, const gpu::float4& v) {
      for (const float c : v) {
        const UINT16 h = gpu::toHalf(c);
        out.insert(out.end(), reinterpret_cast<const BYTE*>(&h), reinterpret_cast<const BYTE*>(&h) + 2);
      }
    };
    for (UINT y = 0; y < kHeight; ++y) {
      for (UINT x = 0; x < width; ++x) {
        const gpu::float4 noisy{4 * unit(random), 4 * unit(random), 4 * unit(random), unit(random)};
        const gpu::float4 shown = y >= 3 && y <= 5 ? gpu::float4{1, 1, 1, 0} : noisy;
        putHalves(colour, shown);
        colourFloats.insert(colourFloats.end(), reinterpret_cast<const BYTE*>(shown.data()),
                            reinterpret_cast<const BYTE*>(shown.data()) + sizeof shown);
        const float floor = (x + y) % 5 == 0 ? 0.005f : 0.0f;
        const gpu::float4 albedo{floor + unit(random), floor > 0 ? floor : unit(random), unit(random), 1};
        putHalves(albedoTexels, albedo);
        putHalves(albedoHalves, albedo);
        const float lean = (x * 7 + y) % 11 == 0 ? -1.0f : 1.0f;
        const float nx = 0.3f * (unit(random) - 0.5f);
        putHalves(normalDepth, {nx, 0.0f, lean * std::sqrt(1 - nx * nx), 2.0f + 0.05f * unit(random)});
        normalDepthWide.insert(normalDepthWide.end(), normalDepth.end() - 8, normalDepth.end());
        normalDepthWide.insert(normalDepthWide.end(), kWideNormal - 8, BYTE{0xFF});
        ids.push_back(x + 2 * y < 14 ? 1 : 2);
        idsWide.insert(idsWide.end(), {ids.back(), 0xFFFFFFFFu});
        const UINT16 length = gpu::toHalf(1.0f + static_cast<float>((x + y) % 7));
        history.insert(history.end(), reinterpret_cast<const BYTE*>(&length),
                       reinterpret_cast<const BYTE*>(&length) + 2);
      }
    }
    // A pixel whose normal is not a number takes none of its taps (their
    // weights sum to 0) and keeps its colour; away from the frame's edges,
    // so that the vector paths filter it at the narrower steps.
    const UINT16 nan = 0x7E00;
    const UINT nanPixel = 6 * width + 20;
    std::memcpy(&normalDepth[nanPixel * 8], &nan, sizeof nan);
    std::memcpy(&normalDepthWide[nanPixel * kWideNormal], &nan, sizeof nan);
  }

  // A NaN half in one pixel's colour (green) and in another's albedo (red),
  // in other groups of sixteen than the normal's: the groups' halves are
  // then decoded one by one, both by the prepass and by the filtering.
  void putNaNColourAndAlbedo() {
    const UINT16 nan = 0x7E00;
    const UINT colourPixel = 2 * width + 9, albedoPixel = 7 * width + 26;
    std::memcpy(&colour[colourPixel * 8 + 2], &nan, sizeof nan);
    const float decoded = gpu::fromHalf(nan);
    std::memcpy(&colourFloats[colourPixel * 16 + 4], &decoded, sizeof decoded);
    std::memcpy(&albedoTexels[albedoPixel * 8], &nan, sizeof nan);
    std::memcpy(&albedoHalves[albedoPixel * 8], &nan, sizeof nan);
  }

  // How one step binds the inputs: the albedo as a texture or a buffer of
  // `albedoElements` halves-of-four (0: the frame's); the colour as four
  // halves or four floats a texel; the normals as elements of 8 or 12 bytes;
  // the ids as elements of 4 or 8 bytes.
  struct Layout {
    bool albedoTexture = true;
    UINT albedoElements = 0;
    bool floatColour = false;
    bool wideNormals = false;
    bool wideIds = false;
  };
  Bindings bindings(UINT iteration, const Layout& layout) {
    // The last word: the results are not held to an accumulation's means.
    constants = {1, iteration, 5, std::bit_cast<UINT32>(1.5f), 0, 3, 0};
    std::vector<Bindings::Entry> entries;
    entries.push_back(singleEntry(kViewCbv, 0, 0, readerWordsView(constants)));
    entries.push_back(singleEntry(
        kViewSrv, 0, 0,
        layout.floatColour ? readerTexelsView(colourFloats, DXGI_FORMAT_R32G32B32A32_FLOAT, 16, width, kHeight)
                           : readerTexelsView(colour, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, width, kHeight)));
    std::vector<BYTE>& normalBytes = layout.wideNormals ? normalDepthWide : normalDepth;
    BoundView normals;
    normals.bytes = normalBytes.data();
    normals.size = normalBytes.size();
    normals.elementSize = layout.wideNormals ? kWideNormal : 8;
    entries.push_back(singleEntry(kViewSrv, 1, 0, normals));
    BoundView idView = readerWordsView(layout.wideIds ? idsWide : ids);
    if (layout.wideIds) idView.elementSize = 8;
    entries.push_back(singleEntry(kViewSrv, 2, 0, idView));
    entries.push_back(singleEntry(kViewSrv, 3, 0, readerTexelsView(history, DXGI_FORMAT_R16_FLOAT, 2, width, kHeight)));
    if (layout.albedoTexture) {
      entries.push_back(
          singleEntry(kViewSrv, 4, 0, readerTexelsView(albedoTexels, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, width, kHeight)));
    } else {
      BoundView albedo;
      albedo.bytes = albedoHalves.data();
      albedo.size = UINT64{layout.albedoElements ? layout.albedoElements : width * kHeight} * 8;
      albedo.elementSize = 8;
      entries.push_back(singleEntry(kViewSrv, 4, 0, albedo));
    }
    return Bindings(std::move(entries));
  }
};

// Each pixel's filtered colour's bits, with the given prepared taps.
std::vector<std::array<UINT32, 4>> spatialPixels(const gpu::GraphicsKernel& kernel, UINT width, const Bindings& b,
                                                 const void* prepared) {
  std::vector<std::array<UINT32, 4>> out;
  for (UINT y = 0; y < SpatialFixture::kHeight; ++y) {
    for (UINT x = 0; x < width; ++x) {
      gpu::PixelInput in{{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, 0, 1}, {}, b};
      in.prepared = prepared;
      gpu::PixelOutput result;
      EXPECT_TRUE(kernel.pixel(in, result));
      out.push_back(std::bit_cast<std::array<UINT32, 4>>(result.colour[0]));
    }
  }
  return out;
}

// The same from the kernel's row entry, each row in runs of `run` pixels
// (the last one shorter).
std::vector<std::array<UINT32, 4>> spatialRows(const gpu::GraphicsKernel& kernel, UINT width, const Bindings& b,
                                               const void* prepared, UINT run) {
  std::vector<std::array<UINT32, 4>> out;
  std::vector<gpu::PixelOutput> results(run);
  for (UINT y = 0; y < SpatialFixture::kHeight; ++y) {
    for (UINT x = 0; x < width; x += run) {
      const UINT count = std::min(run, width - x);
      std::fill(results.begin(), results.end(), gpu::PixelOutput{});
      kernel.row(gpu::PixelRow{x, y, count, b, prepared}, results.data());
      for (UINT i = 0; i < count; ++i) out.push_back(std::bit_cast<std::array<UINT32, 4>>(results[i].colour[0]));
    }
  }
  return out;
}

const gpu::GraphicsKernel& spatialKernel() {
  static const auto kernel = gpu::findGraphicsKernel(gpu::kernelNameOf(
      gpu::shaders::svgfSpatialFilterToken().c_str(), gpu::shaders::svgfSpatialFilterToken().size() + 1));
  return *kernel;
}

TEST(SvgfPreparedTaps, GiveThePixelsThePerTapReadsGive) {
  const gpu::GraphicsKernel& kernel = spatialKernel();
  ASSERT_TRUE(kernel.prepare);
  // As many lanes at once as the processor runs, then at most eight, so the
  // eight-lane path filters whole rows where sixteen lanes would.
  for (const bool eightAtMost : {false, true}) {
    std::optional<gpu::shaders::SvgfEightLanesAtMost> cap;
    if (eightAtMost) cap.emplace();
    // A row of sixteen pixels, whose taps leave the frame on both sides at
    // once; one block of the prepass's filtering; rows whose last whole
    // group of sixteen ends at the right edge (48), or whose farthest taps
    // at the step of eight reach it from the last group but one (47); three
    // blocks side by side (the last narrower); all of them with edge columns
    // whose taps leave the frame at the wider steps.
    for (const UINT width : {16u, 43u, 47u, 48u, 300u}) {
      SpatialFixture fixture(width);
      fixture.putNaNColourAndAlbedo();
      // Rows of four halves decoded at once; with float colour or wider
      // normals, inputs taken texel by texel; with wider ids, ids copied.
      for (const auto& [floatColour, wideNormals, wideIds] :
           {std::tuple{false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}}) {
        for (const bool albedoTexture : {true, false}) {
          for (const UINT iteration : {0u, 1u, 2u, 3u, 4u}) {
            const Bindings b = fixture.bindings(iteration, {.albedoTexture = albedoTexture,
                                                            .floatColour = floatColour,
                                                            .wideNormals = wideNormals,
                                                            .wideIds = wideIds});
            const std::shared_ptr<const void> prepared = kernel.prepare(b);
            const auto where = ::testing::Message() << (eightAtMost ? "eight lanes " : "") << width << " "
                                                    << floatColour << wideNormals << wideIds << albedoTexture << " "
                                                    << iteration;
            ASSERT_TRUE(prepared) << where;
            const auto viaTaps = spatialPixels(kernel, width, b, prepared.get());
            const auto viaReads = spatialPixels(kernel, width, b, nullptr);
            EXPECT_EQ(viaTaps, viaReads) << where;
            // Runs of one row at a time: the longest, one holding eight-pixel
            // groups and leftovers, and without prepared taps.
            EXPECT_EQ(spatialRows(kernel, width, b, prepared.get(), gpu::kMaxRowPixels), viaReads) << where;
            EXPECT_EQ(spatialRows(kernel, width, b, prepared.get(), 13), viaReads) << where;
            EXPECT_EQ(spatialRows(kernel, width, b, nullptr, 13), viaReads) << where;
            EXPECT_EQ(b.firstOutOfRange(), "");
          }
        }
      }
    }
  }
}

// The filter's weights worked out in double precision from the fixture's
// decoded inputs, as the filter's arithmetic is written down: every pixel
// of every step, at both lane widths, within a relative 3e-5 of them (and
// 1e-9 beside, for values the flat rows' tiny weights make all but 0). The
// filter's single-precision sums keep its colours within about 8e-6 of
// these and its variances within about 2e-5.
TEST(SvgfSpatialFilter, FollowsItsWeightsWorkedOutInDoublePrecision) {
  const gpu::GraphicsKernel& kernel = spatialKernel();
  constexpr int kWidth = 43, kHeight = static_cast<int>(SpatialFixture::kHeight);
  SpatialFixture fixture(kWidth);
  const auto half = [](const std::vector<BYTE>& bytes, size_t at) {
    UINT16 h;
    std::memcpy(&h, &bytes[2 * at], sizeof h);
    return static_cast<double>(gpu::fromHalf(h));
  };
  const auto value = [&](const std::vector<BYTE>& bytes, int x, int y, int v) {
    return half(bytes, 4 * static_cast<size_t>(y * kWidth + x) + static_cast<size_t>(v));
  };
  const auto illumination = [&](int x, int y, int v) {
    return value(fixture.colour, x, y, v) / std::max(value(fixture.albedoTexels, x, y, v), 0.01);
  };
  const auto luma = [&](int x, int y) {
    return 0.2126 * illumination(x, y, 0) + 0.7152 * illumination(x, y, 1) + 0.0722 * illumination(x, y, 2);
  };
  const auto inside = [](int x, int y) { return x >= 0 && y >= 0 && x < kWidth && y < kHeight; };
  constexpr double kKernel[3] = {3.0 / 8, 1.0 / 4, 1.0 / 16};
  const double strength = 1.5;  // as the fixture binds it
  for (const bool eightAtMost : {false, true}) {
    std::optional<gpu::shaders::SvgfEightLanesAtMost> cap;
    if (eightAtMost) cap.emplace();
    for (const UINT iteration : {0u, 1u, 2u, 3u, 4u}) {
      const Bindings b = fixture.bindings(iteration, {});
      const std::shared_ptr<const void> prepared = kernel.prepare(b);
      ASSERT_TRUE(prepared);
      const auto filtered = spatialRows(kernel, kWidth, b, prepared.get(), gpu::kMaxRowPixels);
      const int step = 1 << iteration;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          double blur = 0, blurWeights = 0;
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              if (!inside(x + dx, y + dy)) continue;
              const double k = (dx == 0 ? 0.5 : 0.25) * (dy == 0 ? 0.5 : 0.25);
              blur += k * value(fixture.colour, x + dx, y + dy, 3);
              blurWeights += k;
            }
          }
          const double length = std::max(half(fixture.history, static_cast<size_t>(y * kWidth + x)), 1.0);
          const double lumaScale = 8 * strength * std::sqrt(blur / blurWeights) * (length < 4 ? 4 / length : 1) + 1e-4;
          const auto at = [&](int tx, int ty) { return static_cast<size_t>(ty * kWidth + tx); };
          const double depth = value(fixture.normalDepth, x, y, 3);
          std::array<double, 3> sum{};
          double weights = 0, variance = 0;
          for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
              const int tx = x + dx * step, ty = y + dy * step;
              if (!inside(tx, ty) || fixture.ids[at(tx, ty)] != fixture.ids[at(x, y)]) continue;
              double facing = 0;
              for (int v = 0; v < 3; ++v) {
                facing += value(fixture.normalDepth, x, y, v) * value(fixture.normalDepth, tx, ty, v);
              }
              const double depthStop =
                  std::fabs(depth - value(fixture.normalDepth, tx, ty, 3)) / (0.05 * std::max(depth, 1e-4));
              const double lumaStop = std::fabs(luma(x, y) - luma(tx, ty)) / lumaScale;
              const double weight = kKernel[std::abs(dx)] * kKernel[std::abs(dy)] *
                                    std::pow(std::max(0.0, facing), 128) * std::exp(-(depthStop + lumaStop));
              for (int v = 0; v < 3; ++v) sum[v] += weight * illumination(tx, ty, v);
              weights += weight;
              variance += weight * weight * value(fixture.colour, tx, ty, 3);
            }
          }
          const auto got = std::bit_cast<gpu::float4>(filtered[at(x, y)]);
          const auto where = ::testing::Message() << (eightAtMost ? "eight lanes " : "") << "step " << step << " pixel "
                                                  << x << ", " << y;
          if (!(weights > 0)) {
            for (int v = 0; v < 4; ++v) EXPECT_EQ(got[v], static_cast<float>(value(fixture.colour, x, y, v))) << where;
            continue;
          }
          std::array<double, 4> expected{};
          for (int v = 0; v < 3; ++v) {
            expected[v] = sum[v] / weights * std::max(value(fixture.albedoTexels, x, y, v), 0.01);
          }
          expected[3] = variance / (weights * weights);
          for (int v = 0; v < 4; ++v) {
            EXPECT_NEAR(got[v], expected[v], 3e-5 * std::fabs(expected[v]) + 1e-9) << where << " value " << v;
          }
        }
      }
    }
  }
}

// The temporal pass over a frame of two surfaces with history lengths from
// 0 to 6 (so both variance estimates run), motion of up to a pixel, noisy
// colour, and last frame's normals and depths that now and then differ too
// much for a history to be kept: the same bits in all eight targets with the draw's prepared inputs (the decoded
// luminance) as with each pixel's own reads, and from the kernel's row
// entry (a run's own inputs decoded at once, sixteen pixels reprojected and
// their variances worked out at once where the processor has AVX-512) in
// runs of every length, some rows moving as a whole; the frame is wide enough for runs of sixteen and
// more, edge columns among them. With the pass on, off, and on a
// checkerboard of either parity (pixels without a sample keep their
// history or take their neighbours' mean); NaN halves in a colour and in
// some colour history texels and a pixel moved past the inline rounding's range send
// their groups of sixteen pixel by pixel. The history textures' rows are
// padded, as a texture's rows are aligned.
TEST(TemporalPrepared, GiveThePixelsThePerPixelReadsGive) {
  constexpr UINT kWidth = 37, kHeight = 7, kPad = 24;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<BYTE> colourHistory, moments, lengths, motion, colour, lastNormal, normal;
  std::vector<UINT32> lastIds, ids;
  const auto putHalves = [](std::vector<BYTE>& out, std::initializer_list<float> values) {
    for (const float v : values) {
      const UINT16 h = gpu::toHalf(v);
      out.insert(out.end(), reinterpret_cast<const BYTE*>(&h), reinterpret_cast<const BYTE*>(&h) + 2);
    }
  };
  for (UINT y = 0; y < kHeight; ++y) {
    for (UINT x = 0; x < kWidth; ++x) {
      putHalves(colourHistory, {unit(random), unit(random), unit(random), unit(random)});
      putHalves(moments, {unit(random), unit(random)});
      putHalves(lengths, {static_cast<float>((x + 2 * y) % 7)});
      // Rows 0, 2 and 4 move as a whole (by less than half a pixel, by more
      // than a pixel right, by a pixel left), so that sixteen pixels read
      // the last frame's one after another, some of them past the edges;
      // the others' pixels each move their own way, by up to a pixel.
      const std::array<float, 2> wholeRows[3] = {{0.4f, -0.3f}, {1.2f, 0.0f}, {-1.0f, 0.2f}};
      const std::array<float, 2> v = y % 2 == 0 && y <= 4
                                         ? wholeRows[y / 2]
                                         : std::array<float, 2>{2 * unit(random) - 1, 2 * unit(random) - 1};
      motion.insert(motion.end(), reinterpret_cast<const BYTE*>(v.data()), reinterpret_cast<const BYTE*>(v.data()) + 8);
      putHalves(colour, {4 * unit(random), 4 * unit(random), 4 * unit(random), 1});
      // Every fifth last normal faces away too far, every seventh last
      // depth is too far off.
      putHalves(lastNormal, {0, x % 5 == 0 ? 1.0f : 0.0f, x % 5 == 0 ? 0.0f : 1.0f, x % 7 == 0 ? 4.0f : 3.0f});
      putHalves(normal, {0, 0, 1, 3.0f + 0.1f * unit(random)});
      lastIds.push_back(x < 5 ? 1 : 2);
      // In odd rows the last column is on the first column's surface, so a
      // neighbour read past either edge would count as the same surface.
      ids.push_back(x + y < 8 || (x == kWidth - 1 && y % 2 == 1) ? 1 : 2);
    }
    for (std::vector<BYTE>* history : {&colourHistory, &moments, &lengths}) {
      for (UINT i = 0; i < kPad; ++i) history->push_back(static_cast<BYTE>(random()));
    }
  }
  const UINT16 nan = 0x7C01;  // signalling: the processor's conversion would quieten it
  for (UINT x = 20; x < 25; ++x) std::memcpy(&colourHistory[5 * (8 * kWidth + kPad) + 8 * x + 2], &nan, sizeof nan);
  std::memcpy(&colour[8 * (6 * kWidth + 18) + 2], &nan, sizeof nan);
  // Moved by -2^32: the library's rounding wraps its column back to 0.
  const std::array<float, 2> far{-0x1p32f, 0.0f};
  std::memcpy(&motion[8 * (kWidth + 3)], far.data(), sizeof far);
  // Enabled, checkerboard, sample index; not an accumulated image.
  std::vector<UINT32> constants{1, 0, 0, 0};
  const auto buffer = [](std::vector<BYTE>& bytes, UINT stride) {
    BoundView v;
    v.bytes = bytes.data();
    v.size = bytes.size();
    v.elementSize = stride;
    return v;
  };
  std::vector<Bindings::Entry> entries;
  entries.push_back(singleEntry(kViewCbv, 0, 0, readerWordsView(constants)));
  entries.push_back(singleEntry(kViewSrv, 0, 0,
                                readerTexelsView(colourHistory, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, kWidth, kHeight, kPad)));
  entries.push_back(
      singleEntry(kViewSrv, 1, 0, readerTexelsView(moments, DXGI_FORMAT_R16G16_FLOAT, 4, kWidth, kHeight, kPad)));
  entries.push_back(
      singleEntry(kViewSrv, 2, 0, readerTexelsView(lengths, DXGI_FORMAT_R16_FLOAT, 2, kWidth, kHeight, kPad)));
  entries.push_back(singleEntry(kViewSrv, 3, 0, buffer(motion, 8)));
  entries.push_back(singleEntry(kViewSrv, 4, 0, buffer(colour, 8)));
  entries.push_back(singleEntry(kViewSrv, 5, 0, buffer(lastNormal, 8)));
  entries.push_back(singleEntry(kViewSrv, 6, 0, buffer(normal, 8)));
  entries.push_back(singleEntry(kViewSrv, 7, 0, readerWordsView(lastIds)));
  entries.push_back(singleEntry(kViewSrv, 8, 0, readerWordsView(ids)));
  const Bindings b(std::move(entries));
  static const auto kernel = gpu::findGraphicsKernel(gpu::kernelNameOf(
      gpu::shaders::svgfTemporalAccumulationToken().c_str(), gpu::shaders::svgfTemporalAccumulationToken().size() + 1));
  ASSERT_TRUE(kernel->prepare);
  ASSERT_TRUE(kernel->row);
  using Targets = std::array<std::array<UINT32, 4>, 8>;
  const auto targetsOf = [](const gpu::PixelOutput& result) {
    Targets bits;
    for (size_t k = 0; k < bits.size(); ++k) bits[k] = std::bit_cast<std::array<UINT32, 4>>(result.colour[k]);
    return bits;
  };
  // Outputs start as what no pass writes, so that a target left as it was
  // shows.
  gpu::PixelOutput stale;
  stale.colour.fill({-7.0f, -7.0f, -7.0f, -7.0f});
  const auto pixels = [&](const void* with) {
    std::vector<Targets> out;
    for (UINT y = 0; y < kHeight; ++y) {
      for (UINT x = 0; x < kWidth; ++x) {
        gpu::PixelInput in{{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, 0, 1}, {}, b};
        in.prepared = with;
        gpu::PixelOutput result = stale;
        EXPECT_TRUE(kernel->pixel(in, result));
        out.push_back(targetsOf(result));
      }
    }
    return out;
  };
  // Enabled, checkerboard, sample index.
  for (const auto& draw : {std::array<UINT32, 3>{1, 0, 0}, {1, 1, 0}, {1, 1, 3}, {0, 0, 0}}) {
    std::copy(draw.begin(), draw.end(), constants.begin());
    const auto where = ::testing::Message() << draw[0] << draw[1] << draw[2] << " ";
    const std::shared_ptr<const void> prepared = kernel->prepare(b);
    const auto viaReads = pixels(nullptr);
    EXPECT_EQ(pixels(prepared.get()), viaReads) << where;
    for (UINT run = 1; run <= kWidth; ++run) {
      for (const void* with : {static_cast<const void*>(prepared.get()), static_cast<const void*>(nullptr)}) {
        std::vector<Targets> out;
        std::vector<gpu::PixelOutput> results(run);
        for (UINT y = 0; y < kHeight; ++y) {
          for (UINT x = 0; x < kWidth; x += run) {
            const UINT count = std::min(run, kWidth - x);
            std::fill(results.begin(), results.end(), stale);
            kernel->row(gpu::PixelRow{x, y, count, b, with}, results.data());
            for (UINT i = 0; i < count; ++i) out.push_back(targetsOf(results[i]));
          }
        }
        EXPECT_EQ(out, viaReads) << where << "runs of " << run << (with ? " prepared" : "");
      }
    }
  }
  EXPECT_EQ(b.firstOutOfRange(), "");
}

// A sampled view's rows, eight samples at a time where the texels are four
// halves or four bytes, give each sample the bits it gives alone: point and
// linear filters under three addressing modes, over texels of every kind of
// half (NaN and infinities among them) or of bytes, at coordinates inside,
// across the edges, on texel centres and corners (zero weights), far
// outside and NaN, in a row whose length is no multiple of eight.
TEST(SampledViewRows, GiveEachSampleTheBitsItGivesAlone) {
  // Sides of powers of two, so texel centres sample at whole texels (their
  // neighbours' weights 0, an infinity among them making no NaN).
  constexpr UINT kWidth = 8, kHeight = 4;
  const UINT16 kinds[] = {0x3C00, 0xBC00, 0x0001, 0x83FF, 0x0000, 0x8000, 0x7C00,
                          0xFC00, 0x3555, 0x7BFF, 0x0400, 0xC8F0, 0x2E66};
  std::vector<float> u, v;
  for (float c = -0.13f; c < 1.13f; c += 0.0171f) {
    u.push_back(c);
    v.push_back(1.0f - c * 0.7f);
  }
  for (UINT x = 0; x <= kWidth; ++x) {
    const float centreU = (static_cast<float>(x) + 0.5f) / kWidth;
    const float centreV = (static_cast<float>(x % kHeight) + 0.5f) / kHeight;
    u.insert(u.end(), {centreU, static_cast<float>(x) / kWidth, centreU, 0.41f});
    v.insert(v.end(), {centreV, static_cast<float>(x % kHeight) / kHeight, 0.37f, centreV});
  }
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  u.insert(u.end(), {nan, 0.5f, inf, -inf, 3e9f, 0.25f, nan});
  v.insert(v.end(), {0.5f, nan, 0.5f, 0.2f, 0.4f, -3e9f, nan});
  ASSERT_NE(u.size() % 8, 0u);
  struct Case {
    DXGI_FORMAT format;
    UINT texel;
  };
  for (const Case& c : {Case{DXGI_FORMAT_R16G16B16A16_FLOAT, 8}, Case{DXGI_FORMAT_R8G8B8A8_UNORM, 4}}) {
    std::vector<BYTE> texels(kWidth * kHeight * c.texel);
    for (size_t i = 0; i < texels.size() / 2; ++i) {
      if (c.texel == 8) {
        // One NaN, in texel 5's green.
        const UINT16 h = i == 4 * 5 + 1 ? UINT16{0x7E01} : kinds[(i * 5) % std::size(kinds)];
        std::memcpy(&texels[2 * i], &h, 2);
      } else {
        texels[2 * i] = static_cast<BYTE>(i * 37);
        texels[2 * i + 1] = static_cast<BYTE>(255 - i * 11);
      }
    }
    BoundView texture = readerTexelsView(texels, c.format, c.texel, kWidth, kHeight);
    texture.levels = {gpu::TextureLevel{texels.data(), kWidth, kHeight, 1, kWidth * c.texel,
                                        UINT64{kWidth} * kHeight * c.texel}};
    for (const D3D12_FILTER filter : {D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_FILTER_MIN_MAG_MIP_LINEAR}) {
      for (const D3D12_TEXTURE_ADDRESS_MODE mode :
           {D3D12_TEXTURE_ADDRESS_MODE_CLAMP, D3D12_TEXTURE_ADDRESS_MODE_WRAP, D3D12_TEXTURE_ADDRESS_MODE_BORDER}) {
        BoundView sampler;
        sampler.sampler.Filter = filter;
        sampler.sampler.AddressU = sampler.sampler.AddressV = sampler.sampler.AddressW = mode;
        sampler.sampler.MaxLOD = 1000.0f;
        sampler.sampler.BorderColor[2] = 0.5f;
        std::vector<Bindings::Entry> entries;
        entries.push_back(singleEntry(kViewSrv, 0, 0, texture));
        entries.push_back(singleEntry(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0, 0, sampler));
        const Bindings b(std::move(entries));
        const gpu::SampledView view(b, 0, 0);
        std::vector<gpu::float4> row(u.size());
        view.sampleRow(u.data(), v.data(), u.size(), row.data());
        using Bits = std::array<UINT32, 4>;
        for (size_t i = 0; i < u.size(); ++i) {
          EXPECT_EQ(std::bit_cast<Bits>(row[i]), std::bit_cast<Bits>(view.sample(u[i], v[i])))
              << "format " << c.format << ", filter " << filter << ", address " << mode << " at (" << u[i] << ", "
              << v[i] << ")";
        }
        EXPECT_EQ(b.firstOutOfRange(), "");
      }
    }
  }
}

// Auto exposure's first pass over a frame of four halves (and of the same
// values as floats) wider and taller than the input it is given: each
// group's mean of log2(luminance held at 0 or more, plus 1e-4) over its
// pixels inside the input, summed in double row by row, at the group's
// place in the first row of means.
TEST(AutoExposureFirstPass, GivesEachGroupTheMeanLogLuminanceOfItsPixelsInsideTheInput) {
  constexpr UINT kWidth = 26, kHeight = 10, kInputWidth = 22, kInputHeight = 9, kGroupsX = 3, kGroupsY = 3;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(-0.5f, 3.0f);
  std::vector<BYTE> halves;
  std::vector<float> values;
  for (UINT i = 0; i < 4 * kWidth * kHeight; ++i) {
    const UINT16 h = gpu::toHalf(i == 4 * 30 + 1 ? std::numeric_limits<float>::quiet_NaN() : unit(random));
    halves.insert(halves.end(), reinterpret_cast<const BYTE*>(&h), reinterpret_cast<const BYTE*>(&h) + 2);
    values.push_back(gpu::fromHalf(h));
  }
  std::vector<float> expected(kGroupsX * kGroupsY);
  for (UINT gy = 0; gy < kGroupsY; ++gy) {
    for (UINT gx = 0; gx < kGroupsX; ++gx) {
      double sum = 0.0;
      UINT count = 0;
      for (UINT y = gy * 4; y < std::min(gy * 4 + 4, kInputHeight); ++y) {
        for (UINT x = gx * 8; x < std::min(gx * 8 + 8, kInputWidth); ++x) {
          const float* p = &values[4 * (y * kWidth + x)];
          sum += std::log2(std::max(0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2], 0.0f) + 1e-4f);
          ++count;
        }
      }
      expected[gy * kGroupsX + gx] = static_cast<float>(sum / count);
    }
  }
  gpu::shaders::AutoExposureConstants c{};
  c.inputWidth = c.renderWidth = kInputWidth;
  c.inputHeight = c.renderHeight = kInputHeight;
  c.firstRowLength = kInputWidth / 8;
  std::vector<UINT32> constants(sizeof c / 4);
  std::memcpy(constants.data(), &c, sizeof c);
  const auto& token = gpu::shaders::autoExposureToken();
  const auto kernel = gpu::findComputeKernel(gpu::kernelNameOf(token.c_str(), token.size() + 1));
  ASSERT_TRUE(kernel);
  std::vector<BYTE> floats(values.size() * 4);
  std::memcpy(floats.data(), values.data(), floats.size());
  for (const bool packed : {true, false}) {
    std::vector<float> means(kGroupsX * kGroupsY, -1.0f);
    BoundView meansView;
    meansView.bytes = reinterpret_cast<BYTE*>(means.data());
    meansView.size = means.size() * 4;
    meansView.elementSize = 4;
    meansView.format = DXGI_FORMAT_R32_FLOAT;
    std::vector<Bindings::Entry> entries;
    entries.push_back(singleEntry(kViewCbv, 0, 10, readerWordsView(constants)));
    const BoundView colour = packed ? readerTexelsView(halves, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, kWidth, kHeight)
                                    : readerTexelsView(floats, DXGI_FORMAT_R32G32B32A32_FLOAT, 16, kWidth, kHeight);
    entries.push_back(singleEntry(kViewSrv, 0, 0, colour));
    entries.push_back(singleEntry(kViewUav, 1, 0, meansView));
    const Bindings b(std::move(entries));
    for (UINT gy = 0; gy < kGroupsY; ++gy) {
      for (UINT gx = 0; gx < kGroupsX; ++gx) kernel->run(gpu::ComputeGroup{{gx, gy, 0}, kernel->groupSize, b});
    }
    const auto bits = [](const std::vector<float>& f) {
      std::vector<UINT32> out;
      for (const float v : f) out.push_back(std::bit_cast<UINT32>(v));
      return out;
    };
    EXPECT_EQ(bits(means), bits(expected)) << (packed ? "halves" : "floats");
    EXPECT_EQ(b.firstOutOfRange(), "");
  }
}

// A TAA draw's bindings over frames of four halves a texel and two floats of
// motion a pixel, the history sampled bilinearly.
struct TaaFrame {
  UINT width, height;
  std::vector<BYTE> source, previous, motion;
  std::vector<UINT32> constants{0};

  TaaFrame(UINT w, UINT h) : width(w), height(h) {}

  static void putTexel(std::vector<BYTE>& texels, const gpu::float4& value) {
    for (const float v : value) {
      const UINT16 half = gpu::toHalf(v);
      texels.insert(texels.end(), reinterpret_cast<const BYTE*>(&half), reinterpret_cast<const BYTE*>(&half) + 2);
    }
  }
  void putMotion(const std::array<float, 2>& v) {
    motion.insert(motion.end(), reinterpret_cast<const BYTE*>(v.data()), reinterpret_cast<const BYTE*>(v.data()) + 8);
  }

  Bindings bindings() {
    BoundView history = readerTexelsView(previous, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, width, height);
    history.levels = {gpu::TextureLevel{previous.data(), width, height, 1, width * 8, UINT64{width} * height * 8}};
    BoundView motionView;
    motionView.bytes = motion.data();
    motionView.size = motion.size();
    motionView.elementSize = 8;
    BoundView linear;
    linear.sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
    linear.sampler.AddressU = linear.sampler.AddressV = linear.sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    linear.sampler.MaxLOD = 1000.0f;
    std::vector<Bindings::Entry> entries;
    entries.push_back(singleEntry(kViewSrv, 0, 0, readerTexelsView(source, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, width, height)));
    entries.push_back(singleEntry(kViewSrv, 1, 0, history));
    entries.push_back(singleEntry(kViewSrv, 2, 0, motionView));
    entries.push_back(singleEntry(kViewSrv, 3, 0, motionView));
    entries.push_back(singleEntry(kViewCbv, 0, 0, readerWordsView(constants)));
    entries.push_back(singleEntry(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, linear));
    return Bindings(std::move(entries));
  }

  static const gpu::GraphicsKernel& kernel() {
    static const auto found = gpu::findGraphicsKernel(
        gpu::kernelNameOf(gpu::shaders::taaToken().c_str(), gpu::shaders::taaToken().size() + 1));
    return *found;
  }
};

// TAA over a frame of noisy colour with motion of up to two pixels, some of
// it leaving the image and some NaN, in later frames and a first one: the
// kernel's row entry gives each pixel the bits its pixel entry gives, in
// runs of every length up to the longest and with runs past the source's
// width (which go pixel by pixel).
TEST(TaaRows, GiveThePixelsThePerPixelReadsGive) {
  constexpr UINT kWidth = 70, kHeight = 5;
  std::mt19937 random(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  TaaFrame frame(kWidth, kHeight);
  for (UINT i = 0; i < kWidth * kHeight; ++i) {
    for (std::vector<BYTE>* texels : {&frame.source, &frame.previous}) {
      TaaFrame::putTexel(*texels, {4 * unit(random), 4 * unit(random), 4 * unit(random), 4 * unit(random)});
    }
    // Now and then a NaN motion, which samples the history at NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    frame.putMotion({i % 23 == 5 ? nan : 4 * unit(random) - 2, i % 29 == 7 ? nan : 4 * unit(random) - 2});
  }
  // Later frames, and a first one, which keeps every source.
  for (const UINT first : {0u, 1u}) {
    frame.constants[0] = first;
    const Bindings b = frame.bindings();
    const gpu::GraphicsKernel& kernel = TaaFrame::kernel();
    ASSERT_TRUE(kernel.row);
    const std::shared_ptr<const void> prepared = kernel.prepare(b);
    // Pixels one column past the source too, as a larger target has them.
    constexpr UINT kTarget = kWidth + 1;
    std::vector<std::array<UINT32, 4>> viaPixels;
    for (UINT y = 0; y < kHeight; ++y) {
      for (UINT x = 0; x < kTarget; ++x) {
        gpu::PixelInput in{{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, 0, 0}, {}, b};
        in.prepared = prepared.get();
        gpu::PixelOutput result;
        EXPECT_TRUE(kernel.pixel(in, result));
        viaPixels.push_back(std::bit_cast<std::array<UINT32, 4>>(result.colour[0]));
      }
    }
    for (const UINT run : {1u, 7u, 13u, gpu::kMaxRowPixels}) {
      std::vector<std::array<UINT32, 4>> viaRows;
      std::vector<gpu::PixelOutput> results(run);
      for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < kTarget; x += run) {
          const UINT count = std::min(run, kTarget - x);
          kernel.row(gpu::PixelRow{x, y, count, b, prepared.get()}, results.data());
          for (UINT i = 0; i < count; ++i) {
            viaRows.push_back(std::bit_cast<std::array<UINT32, 4>>(results[i].colour[0]));
          }
        }
      }
      EXPECT_EQ(viaRows, viaPixels) << run << (first ? ", first frame" : "");
    }
    EXPECT_EQ(b.firstOutOfRange(), "");
  }
}

// The centre of a 3 x 3 frame with no motion, its history the same at every
// texel: 0.9 of the history clamped to the neighbourhood's range per channel
// plus 0.1 of the centre. A NaN neighbour widens no range and a NaN history
// passes the clamp, as std::min, std::max and std::clamp take them.
TEST(TaaClamp, BlendsTheHistoryClampedToTheNeighbourhoodRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    // The neighbour is the last of the eight read (bottom right), the
    // others equal to the centre.
    gpu::float4 centre, history, neighbour;
  } cases[] = {
      {"inside", {1, 2, 3, 1}, {1.5f, 2, 2, 1}, {2, 1, 2, 1}},
      {"above and below", {1, 2, 3, 1}, {4, 0, 3, 1}, {2, 1, 2, 1}},
      {"a NaN neighbour", {1, 2, 3, 1}, {0, 0, 4, 1}, {nan, 1, nan, 1}},
      {"a NaN history", {1, 2, 3, 1}, {nan, nan, 0, 1}, {2, 1, 2, 1}},
      {"an infinite history", {1, 2, 3, 1}, {inf, -inf, 3, 1}, {inf, -inf, 2, 1}},
  };
  for (const Case& c : cases) {
    TaaFrame frame(3, 3);
    for (UINT i = 0; i < 9; ++i) {
      TaaFrame::putTexel(frame.source, i == 8 ? c.neighbour : c.centre);
      TaaFrame::putTexel(frame.previous, c.history);
      frame.putMotion({0, 0});
    }
    const Bindings b = frame.bindings();
    const gpu::GraphicsKernel& kernel = TaaFrame::kernel();
    const std::shared_ptr<const void> prepared = kernel.prepare(b);
    gpu::PixelInput in{{1.5f, 1.5f, 0, 0}, {}, b};
    in.prepared = prepared.get();
    gpu::PixelOutput result;
    EXPECT_TRUE(kernel.pixel(in, result));
    for (size_t k = 0; k < 4; ++k) {
      const float centre = gpu::fromHalf(gpu::toHalf(c.centre[k]));
      const float neighbour = gpu::fromHalf(gpu::toHalf(c.neighbour[k]));
      const float history = gpu::fromHalf(gpu::toHalf(c.history[k]));
      const float low = std::min(centre, neighbour), high = std::max(centre, neighbour);
      const float expected = 0.9f * std::clamp(history, low, high) + (1.0f - 0.9f) * centre;
      EXPECT_EQ(std::bit_cast<UINT32>(result.colour[0][k]), std::bit_cast<UINT32>(expected))
          << c.what << " channel " << k << ": " << result.colour[0][k] << " against " << expected;
    }
  }
}

// The final pass over every half in every colour channel (NaNs, infinities,
// negatives and subnormals included), from a texture of four halves (whose
// channels the draw tabulates) and from one of four floats holding the same
// values (computed per pixel): the same bits for each set of corrections.
TEST(FinalPassChannels, GiveTheBitsThePerPixelStepsGive) {
  // As many texels as there are halves, so the draw tabulates (a smaller
  // frame works its channels out per pixel); every half is in each channel.
  // Pixel by pixel and through the row entry.
  constexpr UINT kWidth = 256, kHeight = 256;
  static_assert(kWidth % gpu::kMaxRowPixels == 0);
  std::vector<BYTE> halves, floats;
  for (UINT t = 0; t < kWidth * kHeight; ++t) {
    for (UINT c = 0; c < 4; ++c) {
      const auto h = static_cast<UINT16>(c < 3 ? (3 * t + c) & 0xFFFF : 0x3C00);
      const float f = gpu::fromHalf(h);
      halves.insert(halves.end(), reinterpret_cast<const BYTE*>(&h), reinterpret_cast<const BYTE*>(&h) + 2);
      floats.insert(floats.end(), reinterpret_cast<const BYTE*>(&f), reinterpret_cast<const BYTE*>(&f) + 4);
    }
  }
  struct Case {
    const char* what;
    float exposureBias, redExposure, blueWhiteBalance, contrastSlope;
    bool hable;
    float gamma;
    bool hdr;
  } cases[] = {
      {"plain sRGB", 0, 1, 1, 1, false, 1, false},
      {"exposure, white balance and contrast", 1.5f, 0.8f, 1.3f, 0.7f, false, 1, false},
      {"Hable and gamma", 0, 1, 1, 1, true, 2.2f, false},
      {"HDR", 0, 1, 1, 1, false, 1, true},
      {"a negative exposure", 0, -0.5f, 1, 1, false, 1, false},
  };
  for (const Case& c : cases) {
    gpu::shaders::FinalPassConstants constants{};
    for (size_t i = 0; i < 3; ++i) constants.exposureAndWB[i] = constants.whiteBalance[i] = 1.0f;
    constants.exposureBias = c.exposureBias;
    constants.exposureAndWB[0] = c.redExposure;
    constants.whiteBalanceOn = c.blueWhiteBalance != 1.0f;
    constants.whiteBalance[2] = c.blueWhiteBalance;
    constants.contrastSlope = c.contrastSlope;
    constants.filmicType = c.hable ? 1 : 0;
    constants.hableShoStr = 0.22f;
    constants.hableLinStr = 0.3f;
    constants.hableLinAngle = 0.1f;
    constants.hableToeStr = 0.2f;
    constants.hableYScale = 1.2f;
    constants.filmicGamma = c.gamma;
    constants.hdrOn = c.hdr;
    constants.hdrWhiteLevel = 200.0f;
    constants.hdrLuminanceClamp = 1000.0f;
    std::vector<UINT32> words(sizeof constants / 4);
    std::memcpy(words.data(), &constants, sizeof constants);
    const auto run = [&](std::vector<BYTE>& texels, DXGI_FORMAT format, UINT texel, bool tabulated) {
      std::vector<Bindings::Entry> entries;
      entries.push_back(singleEntry(kViewCbv, 0, 1, readerWordsView(words)));
      entries.push_back(singleEntry(kViewSrv, 0, 0, readerTexelsView(texels, format, texel, kWidth, kHeight)));
      const Bindings b(std::move(entries));
      static const auto kernel = gpu::findGraphicsKernel(gpu::kernelNameOf(
          gpu::shaders::finalPassPixelToken().c_str(), gpu::shaders::finalPassPixelToken().size() + 1));
      const std::shared_ptr<const void> prepared = kernel->prepare(b);
      std::vector<std::array<UINT32, 4>> out;
      for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < kWidth; ++x) {
          gpu::PixelInput in{{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, 0, 0}, {}, b};
          in.prepared = prepared.get();
          gpu::PixelOutput result;
          EXPECT_TRUE(kernel->pixel(in, result));
          out.push_back(std::bit_cast<std::array<UINT32, 4>>(result.colour[0]));
        }
      }
      // The row entry gives each pixel the same bits.
      std::vector<std::array<UINT32, 4>> viaRows;
      std::vector<gpu::PixelOutput> results(gpu::kMaxRowPixels);
      for (UINT y = 0; y < kHeight && kernel->row; ++y) {
        for (UINT x = 0; x < kWidth; x += gpu::kMaxRowPixels) {
          kernel->row(gpu::PixelRow{x, y, gpu::kMaxRowPixels, b, prepared.get()}, results.data());
          for (const gpu::PixelOutput& r : results) viaRows.push_back(std::bit_cast<std::array<UINT32, 4>>(r.colour[0]));
        }
      }
      EXPECT_EQ(viaRows, out) << tabulated;
      EXPECT_EQ(b.firstOutOfRange(), "") << tabulated;
      return out;
    };
    EXPECT_EQ(run(halves, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, true), run(floats, DXGI_FORMAT_R32G32B32A32_FLOAT, 16, false))
        << c.what;
  }
}

// The weighted firefly filter over a 20 x 12 frame of noisy colour with a
// few sparks, normals and depths that part it into surfaces: with depth
// views that hold the frame, nothing is reported; with one a texel short,
// the read past it is reported as before, and the colour comes out the
// same (the missing depth reads 0 either way).
// A typed view of `texels` texels of `texel` bytes over `values`.
BoundView typedView(std::vector<float>& values, DXGI_FORMAT format, UINT texel, size_t texels) {
  BoundView v;
  v.bytes = reinterpret_cast<BYTE*>(values.data());
  v.size = texels * texel;
  v.elementSize = texel;
  v.format = format;
  return v;
}

TEST(FireflyNeighbourhood, ReportsADepthOrColourViewTooShortAndFiltersAsWithTheFullOne) {
  constexpr UINT kWidth = 20, kHeight = 12;
  std::mt19937 random(9);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<UINT32> colour;
  std::vector<float> normals, depths;
  for (UINT i = 0; i < kWidth * kHeight; ++i) {
    const float v = i % 17 == 3 ? 500.0f : unit(random);
    colour.push_back(static_cast<UINT32>(gpu::toHalf(v)) | static_cast<UINT32>(gpu::toHalf(v * 0.5f)) << 16);
    colour.push_back(static_cast<UINT32>(gpu::toHalf(v)) | static_cast<UINT32>(gpu::toHalf(1.0f)) << 16);
    normals.insert(normals.end(), {0.0f, (i % kWidth) < 9 ? 0.0f : 0.6f, (i % kWidth) < 9 ? 1.0f : 0.8f, 0.0f});
    depths.push_back(i / kWidth < 5 ? 2.0f : 2.0f + unit(random));
  }
  static const auto kernel = gpu::findComputeKernel(
      gpu::kernelNameOf(gpu::shaders::fireflyFilterToken().c_str(), gpu::shaders::fireflyFilterToken().size() + 1));
  ASSERT_TRUE(kernel);
  const auto filtered = [&](size_t depthTexels, const char* reported, size_t missingWords = 0) {
    std::vector<UINT32> words = colour;
    std::vector<UINT32> constants{kWidth, kHeight, std::bit_cast<UINT32>(1e6f), 0, 0};
    std::vector<Bindings::Entry> entries;
    entries.push_back(singleEntry(kViewCbv, 0, 0, readerWordsView(constants)));
    BoundView colourView = readerWordsView(words);
    colourView.size -= 4 * missingWords;
    entries.push_back(singleEntry(kViewUav, 0, 0, colourView));
    entries.push_back(singleEntry(kViewSrv, 1, 0, typedView(normals, DXGI_FORMAT_R32G32B32A32_FLOAT, 16, kWidth * kHeight)));
    entries.push_back(singleEntry(kViewSrv, 2, 0, typedView(depths, DXGI_FORMAT_R32_FLOAT, 4, depthTexels)));
    const Bindings b(std::move(entries));
    for (UINT gy = 0; gy < (kHeight + 7) / 8; ++gy) {
      for (UINT gx = 0; gx < (kWidth + 7) / 8; ++gx) kernel->run(gpu::ComputeGroup{{gx, gy, 0}, kernel->groupSize, b});
    }
    EXPECT_EQ(b.firstOutOfRange(), reported);
    return words;
  };
  const std::vector<UINT32> full = filtered(kWidth * kHeight, "");
  EXPECT_NE(full, colour);  // the sparks were tamed
  std::vector<float> shortDepths = depths;
  shortDepths.back() = 0.0f;  // what the short view reads there
  std::swap(depths, shortDepths);
  const std::vector<UINT32> withZero = filtered(kWidth * kHeight, "");
  std::swap(depths, shortDepths);
  EXPECT_EQ(filtered(kWidth * kHeight - 1, "t2"), withZero);
  // A colour view a word short: reported, its last word read as 0 and left
  // as it was, the rest filtered as over a full view holding that 0.
  std::vector<UINT32> shortColour = colour;
  shortColour.back() = 0;
  std::swap(colour, shortColour);
  std::vector<UINT32> zeroWord = filtered(kWidth * kHeight, "");
  std::swap(colour, shortColour);
  std::vector<UINT32> shortWords = filtered(kWidth * kHeight, "u0", 1);
  EXPECT_EQ(shortWords.back(), colour.back());
  shortWords.pop_back();
  zeroWord.pop_back();
  EXPECT_EQ(shortWords, zeroWord);
}

// With a factor buffer bound at u1, each pixel's factor is what its colour
// was scaled by: below 1 exactly at the sparks the filter lowered, 1
// elsewhere, so the render elements can follow the beauty.
TEST(FireflyNeighbourhood, EachPixelsFactorIsTheScaleItsColourTook) {
  constexpr UINT kWidth = 20, kHeight = 12;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(0.5f, 1.0f);
  std::vector<UINT32> colour;
  for (UINT i = 0; i < kWidth * kHeight; ++i) {
    const float v = i % 23 == 7 ? 400.0f : unit(random);
    colour.push_back(static_cast<UINT32>(gpu::toHalf(v)) | static_cast<UINT32>(gpu::toHalf(v)) << 16);
    colour.push_back(static_cast<UINT32>(gpu::toHalf(v)) | static_cast<UINT32>(gpu::toHalf(1.0f)) << 16);
  }
  static const auto kernel = gpu::findComputeKernel(
      gpu::kernelNameOf(gpu::shaders::fireflyFilterToken().c_str(), gpu::shaders::fireflyFilterToken().size() + 1));
  ASSERT_TRUE(kernel);
  std::vector<UINT32> words = colour, factors(kWidth * kHeight, std::bit_cast<UINT32>(-1.0f));
  std::vector<UINT32> constants{kWidth, kHeight, std::bit_cast<UINT32>(1e6f), 1, 0};
  std::vector<Bindings::Entry> entries;
  entries.push_back(singleEntry(kViewCbv, 0, 0, readerWordsView(constants)));
  entries.push_back(singleEntry(kViewUav, 0, 0, readerWordsView(words)));
  entries.push_back(singleEntry(kViewUav, 1, 0, readerWordsView(factors)));
  const Bindings b(std::move(entries));
  for (UINT gy = 0; gy < (kHeight + 7) / 8; ++gy) {
    for (UINT gx = 0; gx < (kWidth + 7) / 8; ++gx) kernel->run(gpu::ComputeGroup{{gx, gy, 0}, kernel->groupSize, b});
  }
  int lowered = 0;
  for (UINT i = 0; i < kWidth * kHeight; ++i) {
    SCOPED_TRACE(i);
    const float factor = std::bit_cast<float>(factors[i]);
    const float before = gpu::fromHalf(static_cast<UINT16>(colour[2 * i] & 0xFFFF));
    const float after = gpu::fromHalf(static_cast<UINT16>(words[2 * i] & 0xFFFF));
    if (words[2 * i] == colour[2 * i]) {
      EXPECT_EQ(factor, 1.0f);
    } else {
      ++lowered;
      EXPECT_LT(factor, 1.0f);
      EXPECT_NEAR(after, before * factor, 1e-3f * before);
    }
  }
  EXPECT_GT(lowered, 0);
}

// The unweighted filter, small and large, over frames of noise with sparks
// (some side by side, some beside pixels that set their limit), its groups
// run one after another, against pixel-by-pixel filtering in the groups'
// order: each pixel's luminance against twice its brightest neighbour's
// (neighbours outside the frame left out) or the ceiling, its red, green
// and blue scaled down to that limit when over it.
TEST(FireflyNeighbourhood, GroupsGiveWhatPixelByPixelFilteringInTheirOrderGives) {
  struct Case {
    UINT width, height;
    int radius;
    float ceiling;
  };
  const Case cases[] = {{21, 13, 1, 1e6f}, {21, 13, 2, 1e6f}, {16, 8, 1, 3.0f}, {5, 3, 2, 10.0f}, {1, 1, 1, 0.5f}};
  const auto& small = gpu::shaders::fireflyFilterToken();
  const auto& large = gpu::shaders::fireflyFilterLargeToken();
  for (const Case& c : cases) {
    std::mt19937 random(c.width * 31 + static_cast<UINT>(c.radius));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<UINT32> colour;
    for (UINT i = 0; i < c.width * c.height; ++i) {
      // One pixel in ten a spark, one in twenty 20 (a spark beside one
      // is tamed to twice that); a NaN and an infinity.
      const float kind = unit(random);
      const float v = i == 9    ? std::numeric_limits<float>::quiet_NaN()
                      : i == 30 ? std::numeric_limits<float>::infinity()
                      : kind < 0.1f  ? 100.0f + 900.0f * unit(random)
                      : kind < 0.15f ? 20.0f
                                     : unit(random);
      colour.push_back(static_cast<UINT32>(gpu::toHalf(v)) | static_cast<UINT32>(gpu::toHalf(unit(random))) << 16);
      colour.push_back(static_cast<UINT32>(gpu::toHalf(v * 0.25f)) | static_cast<UINT32>(gpu::toHalf(1.0f)) << 16);
    }
    const auto half = [](UINT32 word, int upper) {
      return gpu::fromHalf(static_cast<UINT16>(upper ? word >> 16 : word));
    };
    const auto luminance = [&](const std::vector<UINT32>& w, UINT64 p) {
      return 0.2126f * half(w[2 * p], 0) + 0.7152f * half(w[2 * p], 1) + 0.0722f * half(w[2 * p + 1], 0);
    };
    std::vector<UINT32> expected = colour;
    for (UINT gy = 0; gy < (c.height + 7) / 8; ++gy) {
      for (UINT gx = 0; gx < (c.width + 7) / 8; ++gx) {
        for (UINT y = gy * 8; y < std::min(gy * 8 + 8, c.height); ++y) {
          for (UINT x = gx * 8; x < std::min(gx * 8 + 8, c.width); ++x) {
            const UINT64 p = UINT64{y} * c.width + x;
            float brightest = 0.0f;
            for (int dy = -c.radius; dy <= c.radius; ++dy) {
              for (int dx = -c.radius; dx <= c.radius; ++dx) {
                const int nx = static_cast<int>(x) + dx, ny = static_cast<int>(y) + dy;
                if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= static_cast<int>(c.width) ||
                    ny >= static_cast<int>(c.height))
                  continue;
                brightest = std::max(brightest, luminance(expected, UINT64(ny) * c.width + UINT64(nx)));
              }
            }
            const float l = luminance(expected, p), limit = std::min(2.0f * brightest, c.ceiling);
            if (!(l > limit && l > 0.0f)) continue;
            const float scale = limit / l;
            const auto scaled = [&](UINT32 word, int upper) { return UINT32{gpu::toHalf(half(word, upper) * scale)}; };
            expected[2 * p] = scaled(expected[2 * p], 0) | scaled(expected[2 * p], 1) << 16;
            expected[2 * p + 1] = scaled(expected[2 * p + 1], 0) | (expected[2 * p + 1] & 0xFFFF0000u);
          }
        }
      }
    }
    ASSERT_NE(expected, colour) << c.width << "x" << c.height;  // some pixels were tamed
    const auto& token = c.radius == 1 ? small : large;
    const auto kernel = gpu::findComputeKernel(gpu::kernelNameOf(token.c_str(), token.size() + 1));
    ASSERT_TRUE(kernel);
    // Weighted over one surface facing the camera every neighbour is
    // alike, so the weighted path must give the same pixels.
    std::vector<float> normals, depths(std::size_t{c.width} * c.height, 1.0f);
    for (std::size_t i = 0; i < depths.size(); ++i) normals.insert(normals.end(), {0.0f, 0.0f, 1.0f, 0.0f});
    for (const UINT weighted : {0u, 1u}) {
      std::vector<UINT32> words = colour;
      std::vector<UINT32> constants{c.width, c.height, std::bit_cast<UINT32>(c.ceiling), 1 - weighted, 0};
      std::vector<Bindings::Entry> entries;
      entries.push_back(singleEntry(kViewCbv, 0, 0, readerWordsView(constants)));
      entries.push_back(singleEntry(kViewUav, 0, 0, readerWordsView(words)));
      entries.push_back(singleEntry(kViewSrv, 1, 0,
                                    typedView(normals, DXGI_FORMAT_R32G32B32A32_FLOAT, 16, c.width * c.height)));
      entries.push_back(singleEntry(kViewSrv, 2, 0, typedView(depths, DXGI_FORMAT_R32_FLOAT, 4, c.width * c.height)));
      const Bindings b(std::move(entries));
      for (UINT gy = 0; gy < (c.height + 7) / 8; ++gy) {
        for (UINT gx = 0; gx < (c.width + 7) / 8; ++gx) {
          kernel->run(gpu::ComputeGroup{{gx, gy, 0}, kernel->groupSize, b});
        }
      }
      EXPECT_EQ(words, expected) << c.width << "x" << c.height << " radius " << c.radius << " weighted " << weighted;
      EXPECT_EQ(b.firstOutOfRange(), "");
    }
  }
}

// Constants naming a frame whose colour words number more than 2^63: the
// filter reads its colour through the checked loads, which report the
// reads past the views, not read far past them unchecked.
TEST(FireflyNeighbourhood, AFrameTooLargeForItsViewsIsReadThroughTheChecks) {
  // 2 x width x height wraps to a count whose last word seems to lie inside
  // a view of 400 KB.
  constexpr UINT kWidth = 4294770693u, kHeight = 1073790977u;
  std::vector<UINT32> words(100352, 0x3C003C00u);
  std::vector<float> normals(4 * 64, 0.0f), depths(64, 1.0f);
  std::vector<UINT32> constants{kWidth, kHeight, std::bit_cast<UINT32>(1e6f), 0, 0};
  std::vector<Bindings::Entry> entries;
  entries.push_back(singleEntry(kViewCbv, 0, 0, readerWordsView(constants)));
  entries.push_back(singleEntry(kViewUav, 0, 0, readerWordsView(words)));
  entries.push_back(singleEntry(kViewSrv, 1, 0, typedView(normals, DXGI_FORMAT_R32G32B32A32_FLOAT, 16, 64)));
  entries.push_back(singleEntry(kViewSrv, 2, 0, typedView(depths, DXGI_FORMAT_R32_FLOAT, 4, 64)));
  const Bindings b(std::move(entries));
  static const auto kernel = gpu::findComputeKernel(
      gpu::kernelNameOf(gpu::shaders::fireflyFilterToken().c_str(), gpu::shaders::fireflyFilterToken().size() + 1));
  ASSERT_TRUE(kernel);
  kernel->run(gpu::ComputeGroup{{0, 0, 0}, kernel->groupSize, b});
  EXPECT_NE(b.firstOutOfRange(), "");
}

// A view shorter than the frame: no prepared taps, so the reads outside it
// are the pixels' own (and reported as theirs).
TEST(SvgfPreparedTaps, AreNotMadeWhenAViewDoesNotHoldTheFrame) {
  const gpu::GraphicsKernel& kernel = spatialKernel();
  SpatialFixture fixture;
  const Bindings shortAlbedo =
      fixture.bindings(0, {.albedoTexture = false, .albedoElements = fixture.width * SpatialFixture::kHeight - 1});
  EXPECT_FALSE(kernel.prepare(shortAlbedo));
  EXPECT_EQ(shortAlbedo.firstOutOfRange(), "");
  const Bindings off = fixture.bindings(0, {});
  fixture.constants[0] = 0;  // the filter switched off: each pixel copies its colour
  EXPECT_FALSE(kernel.prepare(off));
}


// The first colour's bits that a pixel kernel's pixel entry gives the
// pixels of a width x height frame, each pixel's input set up by
// `setUp(x, y, in)` when given (its varyings, say).
std::vector<std::array<UINT32, 4>> colourBitsOfPixels(
    const gpu::GraphicsKernel& kernel, const Bindings& b, const void* prepared, UINT width, UINT height,
    const std::function<void(UINT, UINT, gpu::PixelInput&)>& setUp = nullptr) {
  std::vector<std::array<UINT32, 4>> out;
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      gpu::PixelInput in{{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, 0, 0}, {}, b};
      in.prepared = prepared;
      if (setUp) setUp(x, y, in);
      gpu::PixelOutput result;
      EXPECT_TRUE(kernel.pixel(in, result));
      out.push_back(std::bit_cast<std::array<UINT32, 4>>(result.colour[0]));
    }
  }
  return out;
}

// The first colour's bits that a row entry gives the pixels of a width x
// height frame in runs of `run` pixels: row(x, y, count, results) fills
// results[0..count) for pixels x to x + count - 1 of row y.
template <class Row>
std::vector<std::array<UINT32, 4>> colourBitsInRuns(UINT width, UINT height, UINT run, const Row& row) {
  std::vector<std::array<UINT32, 4>> out;
  std::vector<gpu::PixelOutput> results(run);
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; x += run) {
      const UINT count = std::min(run, width - x);
      row(x, y, count, results.data());
      for (UINT i = 0; i < count; ++i) out.push_back(std::bit_cast<std::array<UINT32, 4>>(results[i].colour[0]));
    }
  }
  return out;
}

// A texture view over `bytes` that can be sampled at level 0.
BoundView sampledTexelsView(std::vector<BYTE>& bytes, DXGI_FORMAT format, UINT texel, UINT width, UINT height) {
  BoundView v = readerTexelsView(bytes, format, texel, width, height);
  v.levels = {gpu::TextureLevel{bytes.data(), width, height, 1, width * texel, UINT64{width} * height * texel}};
  return v;
}

// Full-screen kernels reading their texture coordinate (bloom's two steps,
// the present with both layers over the result, into the video encoder's
// order): the interpolated row entry gives each pixel of runs of several
// lengths the bits the pixel entry gives it with the same coordinates.
// The coordinates stray past the textures' edges and fall on texel centres.
TEST(PostRows, OfTextureCoordinatesGiveThePixelsThePixelEntryGives) {
  constexpr UINT kWidth = 70, kHeight = 4;
  constexpr UINT kFrame = kWidth + 1;  // pixels one column past the textures too
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto texels = [&](UINT texel, UINT width, UINT height) {
    std::vector<BYTE> bytes;
    for (UINT i = 0; i < width * height * texel / 2; ++i) {
      const UINT16 half = texel == 8 ? gpu::toHalf(3 * unit(random) - 0.5f) : static_cast<UINT16>(random());
      bytes.insert(bytes.end(), reinterpret_cast<const BYTE*>(&half), reinterpret_cast<const BYTE*>(&half) + 2);
    }
    return bytes;
  };
  std::vector<BYTE> large = texels(8, kWidth, kHeight), small = texels(8, kWidth / 2, kHeight / 2);
  std::vector<BYTE> result = texels(4, kWidth, kHeight), overlay = texels(4, kWidth, kHeight),
                    gizmos = texels(4, kWidth, kHeight);
  BoundView point, linear;
  point.sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
  linear.sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
  for (BoundView* s : {&point, &linear}) {
    s->sampler.AddressU = s->sampler.AddressV = s->sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    s->sampler.MaxLOD = 1000.0f;
  }
  const auto half4 = [](std::vector<BYTE>& bytes, UINT w, UINT h) {
    return sampledTexelsView(bytes, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, w, h);
  };
  const auto bytes4 = [](std::vector<BYTE>& bytes) {
    return sampledTexelsView(bytes, DXGI_FORMAT_R8G8B8A8_UNORM, 4, kWidth, kHeight);
  };
  struct Case {
    const std::string& token;
    std::vector<UINT32> constants;
    std::vector<std::pair<UINT, BoundView>> textures;
  };
  std::vector<Case> cases;
  cases.push_back({gpu::shaders::bloomUpscaleToken(), {std::bit_cast<UINT32>(0.75f)},
                   {{0, half4(large, kWidth, kHeight)}, {1, half4(small, kWidth / 2, kHeight / 2)}}});
  for (const UINT iteration : {0u, 1u}) {
    cases.push_back({gpu::shaders::bloomDownscaleToken(), {iteration, std::bit_cast<UINT32>(0.5f)},
                     {{0, half4(large, kWidth, kHeight)}}});
  }
  std::vector<UINT32> presentConstants(14, 0);
  presentConstants[0] = presentConstants[11] = 1;  // the overlay over the result; blue first
  presentConstants[12] = kWidth;                   // the target's size
  presentConstants[13] = kHeight;
  cases.push_back({gpu::shaders::resultPresentPixelToken(), presentConstants,
                   {{0, bytes4(result)}, {1, bytes4(overlay)}, {3, bytes4(gizmos)}}});
  for (Case& c : cases) {
    const auto kernel = gpu::findGraphicsKernel(gpu::kernelNameOf(c.token.c_str(), c.token.size() + 1));
    ASSERT_TRUE(kernel && kernel->interpolatedRow) << c.token;
    std::vector<Bindings::Entry> entries;
    entries.push_back(singleEntry(kViewCbv, 0, 0, readerWordsView(c.constants)));
    entries.push_back(singleEntry(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0, 0, point));
    entries.push_back(singleEntry(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, linear));
    for (const auto& [reg, view] : c.textures) entries.push_back(singleEntry(kViewSrv, reg, 0, view));
    const Bindings b(std::move(entries));
    const std::shared_ptr<const void> prepared = kernel->prepare(b);
    // Each pixel's coordinates: its centre's, off by up to two texels, or
    // the centre's exactly on the first row.
    std::vector<std::array<float, 2>> uv;
    for (UINT y = 0; y < kHeight; ++y) {
      for (UINT x = 0; x < kFrame; ++x) {
        const float jitter = y == 0 ? 0.0f : 4 * unit(random) - 2;
        uv.push_back({(static_cast<float>(x) + 0.5f + jitter) / kWidth, (static_cast<float>(y) + 0.5f) / kHeight});
      }
    }
    const auto viaPixels =
        colourBitsOfPixels(*kernel, b, prepared.get(), kFrame, kHeight, [&](UINT x, UINT y, gpu::PixelInput& in) {
          in.varyings[0] = uv[y * kFrame + x][0];
          in.varyings[1] = uv[y * kFrame + x][1];
        });
    for (const UINT run : {1u, 9u, gpu::kMaxRowPixels}) {
      const auto viaRows = colourBitsInRuns(kFrame, kHeight, run, [&](UINT x, UINT y, UINT count, gpu::PixelOutput* out) {
        std::array<std::vector<float>, 2> coordinates;
        for (UINT i = 0; i < count; ++i) {
          for (size_t k = 0; k < 2; ++k) coordinates[k].push_back(uv[y * kFrame + x + i][k]);
        }
        gpu::RowVaryings varyings{};
        varyings[0] = coordinates[0].data();
        varyings[1] = coordinates[1].data();
        kernel->interpolatedRow(gpu::PixelRow{x, y, count, b, prepared.get()}, varyings, out);
      });
      EXPECT_EQ(viaRows, viaPixels) << c.token << ", runs of " << run;
    }
    EXPECT_EQ(b.firstOutOfRange(), "") << c.token;
  }
}

// The post-process blend of the raw colour with the denoised one (the
// spatial filter's texture, or the AI denoiser's buffer, bound or not): its
// row entry gives each pixel the bits its pixel entry gives, in runs of
// several lengths, also past the frame's width (which go pixel by pixel)
// and over an output wider than the render size.
TEST(PostProcessRows, GiveThePixelsThePixelEntryGives) {
  constexpr UINT kWidth = 70, kHeight = 3;
  std::mt19937 random(9);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto halves = [&](UINT pixels) {
    std::vector<BYTE> bytes;
    for (UINT i = 0; i < 4 * pixels; ++i) {
      const UINT16 half = i % 97 == 5 ? UINT16{0x7E01} : gpu::toHalf(4 * unit(random) - 1);  // a NaN now and then
      bytes.insert(bytes.end(), reinterpret_cast<const BYTE*>(&half), reinterpret_cast<const BYTE*>(&half) + 2);
    }
    return bytes;
  };
  std::vector<BYTE> raw = halves(kWidth * kHeight), filtered = halves(kWidth * kHeight),
                    ai = halves(2 * kWidth * kHeight);
  const auto buffer = [](std::vector<BYTE>& bytes) {
    BoundView v;
    v.bytes = bytes.data();
    v.size = bytes.size();
    v.elementSize = 8;
    return v;
  };
  struct Case {
    bool aiResult, bound;
    UINT outWidth;
  } cases[] = {{false, true, kWidth}, {false, false, kWidth}, {true, true, kWidth}, {true, false, kWidth},
               {false, true, 2 * kWidth}};
  const auto kernel = gpu::findGraphicsKernel(gpu::kernelNameOf(gpu::shaders::postProcessPixelToken().c_str(),
                                                                gpu::shaders::postProcessPixelToken().size() + 1));
  ASSERT_TRUE(kernel && kernel->row);
  for (const Case& c : cases) {
    std::vector<UINT32> constants{std::bit_cast<UINT32>(0.3f), c.aiResult, kWidth, kHeight, c.outWidth, kHeight};
    std::vector<Bindings::Entry> entries;
    entries.push_back(singleEntry(kViewCbv, 0, 0, readerWordsView(constants)));
    entries.push_back(singleEntry(kViewSrv, 4, 0, buffer(raw)));
    if (c.bound) {
      entries.push_back(singleEntry(kViewSrv, 0, 0,
                                    readerTexelsView(filtered, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, kWidth, kHeight)));
      entries.push_back(singleEntry(kViewSrv, 6, 0, buffer(ai)));
    }
    const Bindings b(std::move(entries));
    const std::shared_ptr<const void> prepared = kernel->prepare(b);
    const UINT target = c.outWidth + 1;
    const auto viaPixels = colourBitsOfPixels(*kernel, b, prepared.get(), target, kHeight);
    for (const UINT run : {1u, 9u, gpu::kMaxRowPixels}) {
      const auto viaRows = colourBitsInRuns(target, kHeight, run, [&](UINT x, UINT y, UINT count, gpu::PixelOutput* out) {
        kernel->row(gpu::PixelRow{x, y, count, b, prepared.get()}, out);
      });
      EXPECT_EQ(viaRows, viaPixels) << "AI result " << c.aiResult << ", bound " << c.bound << ", output "
                                    << c.outWidth << ", runs of " << run;
    }
  }
}

}  // namespace
