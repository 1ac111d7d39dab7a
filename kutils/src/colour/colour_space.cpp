/*
 * Maps colour space names to a primaries index and an encoding, and converts linear colours
 * between the primaries. The index (0 raw, 1 Rec.709/sRGB, 2 ACEScg) ties the name table, matrices
 * and white points together, so their order must agree. Inverse matrices and white factors are
 * computed once, on first use, and reached through ColourSpaceData::primaries(). Names are
 * compared without regard to case.
 */
#include "kutils/colour/colour_space.h"

#include <strings.h>

#include <array>
#include <cstring>

#include "colour_space_data.h"

namespace KUtils {
namespace {

// How a space's files encode their values.
constexpr ColorSpaceEncoding kLinear{0, 1.0f}, kSrgb{2, 1.0f}, kGamma18{1, 1.8f}, kGamma22{1, 2.2f};

// Several names may share one entry's meaning; primaries indexes the arrays below and must be 0 to
// 2.
struct NamedSpace {
  const char* name;
  int primaries;
  ColorSpaceEncoding encoding;
};

// Ordered by decreasing name length, which findColorSpaceInName relies on.
constexpr NamedSpace kNamedSpaces[] = {
    {"Utility - Gamma 1.8 - Rec.709 - Texture", 1, kGamma18},
    {"Utility - Gamma 2.2 - Rec.709 - Texture", 1, kGamma22},
    {"Input - Generic - sRGB - Texture", 1, kSrgb},
    {"Utility - Linear - Rec.709", 1, kLinear},
    {"sRGB Encoded AP1 - Texture", 2, kSrgb},
    {"scene-linear Rec.709-sRGB", 1, kLinear},
    {"Utility - sRGB - Texture", 1, kSrgb},
    {"Utility - Linear - sRGB", 1, kLinear},
    {"srgb_encoded_ap1_tx", 2, kSrgb},
    {"sRGB - Texture", 1, kSrgb},
    {"ACES - ACEScg", 2, kLinear},
    {"Utility - Raw", 0, kLinear},
    {"srgb_texture", 1, kSrgb},
    {"g18_rec709", 1, kGamma18},
    {"g22_rec709", 1, kGamma22},
    {"lin_rec709", 1, kLinear},
    {"srgb_ap1", 2, kSrgb},
    {"lin_srgb", 1, kLinear},
    {"g18_ap1", 2, kGamma18},
    {"g22_ap1", 2, kGamma22},
    {"lin_ap1", 2, kLinear},
    {"srgb_tx", 1, kSrgb},
    {"acescg", 2, kLinear},
    {"srgb", 1, kSrgb},
    {"raw", 0, kLinear},
};

// Each of these also appears in kNamedSpaces with the same index, so a name given out by
// colorSpacePrimariesName() can be read back by colorSpacePrimariesFromName().
constexpr const char* kPrimariesNames[] = {"raw", "lin_srgb", "acescg"};

// The matrix whose rows are r0, r1, r2.
constexpr Matrix fromRows(const Vector& r0, const Vector& r1, const Vector& r2) {
  // Matrix is initialised column by column, so the rows are transposed here.
  return {{r0.x, r1.x, r2.x}, {r0.y, r1.y, r2.y}, {r0.z, r1.z, r2.z}};
}

// The rows of each matrix sum to roughly the white point of the same index, because RGB (1, 1, 1)
// is white; change the two arrays together.
constexpr Matrix kRgbToXyz[] = {
    fromRows({0.488718f, 0.310680f, 0.200602f}, {0.176204f, 0.812985f, 0.0108109f},
             {0.0f, 0.0102048f, 0.989795f}),
    fromRows({0.412424f, 0.357579f, 0.180464f}, {0.212656f, 0.715158f, 0.0721856f},
             {0.0193324f, 0.119193f, 0.950444f}),
    fromRows({0.6624541f, 0.1340042f, 0.1561877f}, {0.2722287f, 0.6740818f, 0.0536895f},
             {-0.0055746f, 0.0040607f, 1.0103391f}),
};

constexpr Vector kWhitePoints[] = {
    {1.0f, 1.0f, 0.9999999f},
    {0.950456f, 1.0f, 1.0890577f},
    {0.9526461f, 1.0f, 1.0088252f},
};

// The Bradford cone-response matrix.
constexpr Matrix kBradford = fromRows({0.8951f, 0.2664f, -0.1614f}, {-0.7502f, 1.7135f, 0.0367f},
                                      {0.0389f, -0.0685f, 1.0296f});

// Any index out of range is treated as raw.
int validIndex(int primaries) { return primaries >= 0 && primaries <= 2 ? primaries : 0; }

Matrix inverted(Matrix m) {
  m.makeInverse();
  return m;
}

// Built inside a function-local static, which C++ initialises once even when threads race to the
// first call. The builder hands blackbodyRgb() the matrix itself: going through primaries() would
// re-enter this initialisation while it is still running.
const std::array<ColourSpaceData::Primaries, 3>& allPrimaries() {
  static const std::array<ColourSpaceData::Primaries, 3> table = [] {
    std::array<ColourSpaceData::Primaries, 3> t{};
    for (int i = 0; i < 3; ++i) {
      t[i] = {kRgbToXyz[i], inverted(kRgbToXyz[i]), kWhitePoints[i], {1.0f, 1.0f, 1.0f}};
      // Raw keeps factors of 1, so its black-body colours get no white correction.
      if (i == 0) continue;
      // Chosen so that 6500 K afterwards maps to equal R, G and B.
      const Color white = ColourSpaceData::normalizedToAverage(
          ColourSpaceData::blackbodyRgb(6500.0f, t[i].xyzToRgb));
      // If 6500 K came out as (1.25, 1, 0.75), the factors would be 0.8, 1 and 1.333, and each
      // product would be 1.
      t[i].whiteFactors = {1.0f / white.r, 1.0f / white.g, 1.0f / white.b};
    }
    return t;
  }();
  return table;
}

Color times(const Matrix& m, const Color& c) {
  const Vector v = m * Vector{c.r, c.g, c.b};
  return {v.x, v.y, v.z};
}

Matrix diagonal(const Vector& d) { return {{d.x, 0, 0}, {0, d.y, 0}, {0, 0, d.z}}; }

// Position of the last occurrence of `name` in `text` ignoring case, or -1.
long lastOccurrence(const char* text, size_t textLength, const char* name) {
  const size_t n = std::strlen(name);
  // Without this test the unsigned subtraction below would wrap for a name longer than the text.
  if (n > textLength) return -1;
  // Runs from the last possible start down to 0; the decrement sits in the condition because pos
  // is unsigned. In "srgb_a_srgb" the search for "srgb" tries position 7 first and stops there.
  for (size_t pos = textLength - n + 1; pos-- > 0;) {
    if (strncasecmp(text + pos, name, n) == 0) return static_cast<long>(pos);
  }
  return -1;
}

// The space named `name` ignoring case, or null.
const NamedSpace* namedSpace(const char* name) {
  if (!name) return nullptr;
  for (const NamedSpace& s : kNamedSpaces) {
    if (strcasecmp(name, s.name) == 0) return &s;
  }
  return nullptr;
}

}  // namespace

namespace ColourSpaceData {

const Primaries& primaries(int index) { return allPrimaries()[validIndex(index)]; }

Color normalizedToAverage(Color c) {
  const float average = (c.r + c.g + c.b) / 3.0f;
  // (3, 2, 1) has average 2 and becomes (1.5, 1, 0.5). A zero average is left as it is, to avoid
  // dividing by it.
  if (average != 0.0f) c = {c.r / average, c.g / average, c.b / average};
  return c;
}

}  // namespace ColourSpaceData

// Answers 0 both for raw and for an unknown name; colorSpaceEncodingFromName() tells the two
// apart, as it is empty only for the unknown one.
int colorSpacePrimariesFromName(const char* name) {
  const NamedSpace* s = namedSpace(name);
  return s ? s->primaries : 0;
}

std::optional<ColorSpaceEncoding> colorSpaceEncodingFromName(const char* name) {
  const NamedSpace* s = namedSpace(name);
  return s ? std::optional<ColorSpaceEncoding>(s->encoding) : std::nullopt;
}

// The longest name found wins, and among names of equal length the one that starts last in the
// text. "lin_ap1_to_srgb_tx" holds two names of 7 characters, at 0 and 11, so the answer is
// "srgb_tx". The result has the table's spelling, not the text's, and is empty when nothing
// matches.
CharString findColorSpaceInName(const char* text) {
  if (!text) return {};
  const size_t textLength = std::strlen(text);
  const NamedSpace* best = nullptr;
  long bestPosition = -1;
  size_t previousLength = 0;
  for (const NamedSpace& s : kNamedSpaces) {
    const size_t length = std::strlen(s.name);
    // Equal lengths must all be tried before stopping. Going on to shorter names would let "srgb"
    // compete with the "srgb_tx" that contains it.
    if (best && length < previousLength) break;
    previousLength = length;
    const long position = lastOccurrence(text, textLength, s.name);
    if (position > bestPosition) {
      best = &s;
      bestPosition = position;
    }
  }
  return best ? CharString(best->name) : CharString();
}

const char* colorSpacePrimariesName(int primaries) {
  // Here an index out of range gives an empty name instead of falling back to raw.
  return primaries >= 0 && primaries <= 2 ? kPrimariesNames[primaries] : "";
}

Color rgbToXyz(const Color& rgb, int primaries) {
  return times(ColourSpaceData::primaries(primaries).rgbToXyz, rgb);
}

Color xyzToRgb(const Color& xyz, int primaries) {
  return times(ColourSpaceData::primaries(primaries).xyzToRgb, xyz);
}

Matrix colorSpaceConversionMatrix(int from, int to) {
  from = validIndex(from);
  to = validIndex(to);
  // Raw has no defined relation to the others, so converting to or from it leaves values
  // unchanged.
  if (from == 0 || to == 0 || from == to) return Matrix::identity();
  const ColourSpaceData::Primaries& source = ColourSpaceData::primaries(from);
  const ColourSpaceData::Primaries& target = ColourSpaceData::primaries(to);
  // Both whites are taken into cone space; their ratio per cone is the Bradford adaptation that
  // carries the source white onto the target white.
  const Vector coneFrom = kBradford * source.whitePoint;
  const Vector coneTo = kBradford * target.whitePoint;
  const Matrix scale = diagonal({coneTo.x / coneFrom.x, coneTo.y / coneFrom.y, coneTo.z / coneFrom.z});
  // Applies right to left: source RGB to XYZ, to cones, scaled, back to XYZ, then to target RGB.
  // The order matters, as matrix products do not commute.
  return target.xyzToRgb * inverted(kBradford) * scale * kBradford * source.rgbToXyz;
}

}  // namespace KUtils
