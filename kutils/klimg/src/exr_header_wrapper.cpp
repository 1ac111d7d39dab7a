/*
 * Turns text and plain arrays into typed attributes on an OpenEXR header, with the number of
 * values choosing the attribute type. Text arrives either as separate tokens or as one tuple such
 * as "(1, 2, 3)"; it is checked character by character, converted, and passed to the array
 * methods, which insert into the shared header_. A false result from these methods means that
 * nothing was inserted. The free function at the end wraps a header and lets the attribute parser
 * drive the wrapper over a whole text.
 */
#include "kutils/klimg/exr_header_wrapper.h"

#include "kutils/klimg/attr_parser.h"
#include "kutils/strings/locale_guard.h"

#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool isBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The first character must be a sign or a digit and the others must come from rest, so null and
// empty text fail. Only the character set is checked, not the order of the characters.
bool tokenWith(const char* text, const char* rest) {
  if (!text || !*text || !std::strchr("-+0123456789", *text)) return false;
  for (const char* c = text + 1; *c; ++c) {
    if (!std::strchr(rest, *c)) return false;
  }
  return true;
}

}  // namespace

bool isIntToken(const char* text) { return tokenWith(text, "0123456789"); }
// Because of the first-character rule "-0.5" and "1e-3" pass while ".5" does not; an upper-case
// "1E3" fails too, as only a small e is listed.
bool isFloatToken(const char* text) { return tokenWith(text, "-+0123456789.e"); }

bool parseIntTokens(int32_t count, const char* const* tokens, int32_t* values) {
  for (int32_t i = 0; i < count; ++i) {
    if (!isIntToken(tokens[i])) return false;
    values[i] = std::atoi(tokens[i]);
  }
  return true;
}

// Stops at the first bad token with the earlier values already written, so values may be used only
// after a true result.
bool parseFloatTokens(int32_t count, const char* const* tokens, float* values) {
  for (int32_t i = 0; i < count; ++i) {
    if (!isFloatToken(tokens[i])) return false;
    values[i] = static_cast<float>(std::atof(tokens[i]));
  }
  return true;
}

// Header::insert copies the attribute. A name that already exists is overwritten if its type is
// the same; with a different type OpenEXR throws, and nothing here catches that.
void ExrHeaderWrapper::addInt(const char* name, int32_t value) { header_.insert(name, Imf::IntAttribute(value)); }
void ExrHeaderWrapper::addFloat(const char* name, float value) { header_.insert(name, Imf::FloatAttribute(value)); }
void ExrHeaderWrapper::addDouble(const char* name, double value) { header_.insert(name, Imf::DoubleAttribute(value)); }
void ExrHeaderWrapper::addString(const char* name, const char* value) {
  // A std::string must not be built from a null pointer, so null is stored as empty text.
  header_.insert(name, Imf::StringAttribute(value ? value : ""));
}

bool ExrHeaderWrapper::addInts(const char* name, int32_t count, const int32_t* v) {
  switch (count) {
    case 1:
      addInt(name, v[0]);
      return true;
    case 2:
      header_.insert(name, Imf::V2iAttribute(Imath::V2i(v[0], v[1])));
      return true;
    case 3:
      header_.insert(name, Imf::V3iAttribute(Imath::V3i(v[0], v[1], v[2])));
      return true;
    case 4:
      // Four values are two corners, not a vector: (0, 0, 1919, 1079) becomes a box with min (0,
      // 0) and max (1919, 1079).
      header_.insert(name, Imf::Box2iAttribute(Imath::Box2i(Imath::V2i(v[0], v[1]), Imath::V2i(v[2], v[3]))));
      return true;
    case 9:
    // Integer matrices are stored as double matrices, since a double holds every int32_t exactly
    // where a float would round above 2^24.
    case 16: {
      double d[16];
      for (int32_t i = 0; i < count; ++i) d[i] = v[i];
      return addDoubles(name, count, d);
    }
    default:
      return false;
  }
}

bool ExrHeaderWrapper::addFloats(const char* name, int32_t count, const float* v) {
  switch (count) {
    case 1:
      addFloat(name, v[0]);
      return true;
    case 2:
      header_.insert(name, Imf::V2fAttribute(Imath::V2f(v[0], v[1])));
      return true;
    case 3:
      header_.insert(name, Imf::V3fAttribute(Imath::V3f(v[0], v[1], v[2])));
      return true;
    case 4:
      header_.insert(name, Imf::Box2fAttribute(Imath::Box2f(Imath::V2f(v[0], v[1]), Imath::V2f(v[2], v[3]))));
      return true;
    case 9:
      header_.insert(name, Imf::M33fAttribute(Imath::M33f(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8])));
      return true;
    case 16:
      header_.insert(name, Imf::M44fAttribute(Imath::M44f(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                                           v[10], v[11], v[12], v[13], v[14], v[15])));
      return true;
    default:
      return false;
  }
}

bool ExrHeaderWrapper::addDoubles(const char* name, int32_t count, const double* v) {
  switch (count) {
    case 1:
      addDouble(name, v[0]);
      return true;
    case 2:
      header_.insert(name, Imf::V2dAttribute(Imath::V2d(v[0], v[1])));
      return true;
    case 3:
      header_.insert(name, Imf::V3dAttribute(Imath::V3d(v[0], v[1], v[2])));
      return true;
    // Four doubles are narrowed and stored as a float box, so this count loses precision while the
    // others keep it.
    case 4: {
      const float f[4] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                          static_cast<float>(v[3])};
      return addFloats(name, 4, f);
    }
    case 9:
      header_.insert(name, Imf::M33dAttribute(Imath::M33d(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8])));
      return true;
    case 16:
      header_.insert(name, Imf::M44dAttribute(Imath::M44d(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                                           v[10], v[11], v[12], v[13], v[14], v[15])));
      return true;
    default:
      return false;
  }
}

bool ExrHeaderWrapper::addIntTokens(const char* name, int32_t count, const char* const* tokens) {
  int32_t values[16];
  // The count test has to come first: it keeps the parser from writing past the 16 slots.
  return count <= 16 && parseIntTokens(count, tokens, values) && addInts(name, count, values);
}

bool ExrHeaderWrapper::addFloatTokens(const char* name, int32_t count, const char* const* tokens) {
  float values[16];
  return count <= 16 && parseFloatTokens(count, tokens, values) && addFloats(name, count, values);
}

bool ExrHeaderWrapper::addTuple(const char* name, const char* value) {
  if (!value || *value != '(') return false;
  const char* close = std::strchr(value + 1, ')');
  if (!close) return false;
  for (const char* c = close + 1; *c; ++c) {
    if (!isBlank(*c)) return false;
  }
  // Starting with one token makes the count one more than the number of commas. "()" therefore
  // gives a single empty token, which fails both token checks below.
  std::vector<std::string> tokens(1);
  for (const char* c = value + 1; c < close; ++c) {
    if (*c == ',') {
      tokens.emplace_back();
    } else {
      tokens.back() += *c;
    }
  }
  const auto n = static_cast<int32_t>(tokens.size());
  // These are the counts that the array methods accept, and they also bound the fixed arrays
  // below.
  if (n > 4 && n != 9 && n != 16) return false;
  std::vector<const char*> texts;
  // Trims each token in place, then keeps its c_str(). The tokens must not be changed after this
  // loop, or the pointers in texts would dangle.
  for (std::string& t : tokens) {
    const size_t first = t.find_first_not_of("\t\n\r ");
    const size_t last = t.find_last_not_of("\t\n\r ");
    t = first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
    texts.push_back(t.c_str());
  }
  // One token with a point or exponent turns the whole tuple into floats: "(1, 2)" becomes a V2i,
  // "(1, 2.5)" a V2f. Tuples of 9 or 16 go to the float path even if all are integers, which is
  // why v needs only four slots.
  bool integers = n <= 4;
  for (const char* t : texts) integers = integers && isIntToken(t);
  if (integers) {
    int32_t v[4];
    return parseIntTokens(n, texts.data(), v) && addInts(name, n, v);
  }
  float v[16];
  return parseFloatTokens(n, texts.data(), v) && addFloats(name, n, v);
}

KUtils::ErrorCode writeEXRHeaderAttributes(KUtils::ErrorCode& out, Imf::Header& header, const char* text) {
  // atof takes its decimal point from the current locale, so the guard is created before parsing
  // and lives until the parser has returned.
  kldx::LocaleGuard numericC;
  ExrHeaderWrapper wrapper(header);
  return AttrParser<ExrHeaderWrapper>::WriteEXRExtraAttributes(out, wrapper, KUtils::CharString(text));
}
