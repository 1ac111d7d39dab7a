#pragma once
// Typed attribute insertion into an OpenEXR header, shared by the attribute
// export and the extra-attribute text parser. A count of numbers decides the
// OpenEXR type: 1 scalar, 2 and 3 vectors, 4 a box, 9 and 16 matrices.

#include <OpenEXR/ImfHeader.h>

#include <cstdint>

#include "kutils/errors/error_code.h"

class ExrHeaderWrapper {
 public:
  // The operation name the text parser reports its errors under.
  static constexpr const char* kParserWhere =
      "`anonymous-namespace'::AttrParser<class `anonymous namespace'::ExrHeaderWrapper>::WriteEXRExtraAttributes";

  explicit ExrHeaderWrapper(Imf::Header& header) : header_(header) {}

  void addInt(const char* name, int32_t value);
  void addFloat(const char* name, float value);
  void addDouble(const char* name, double value);
  void addString(const char* name, const char* value);
  // Counts 1, 2, 3, 4, 9, 16 (ints: 9 and 16 widen to double matrices);
  // false, with nothing inserted, for any other count.
  bool addInts(const char* name, int32_t count, const int32_t* values);
  bool addFloats(const char* name, int32_t count, const float* values);
  bool addDoubles(const char* name, int32_t count, const double* values);
  // At most 16 tokens by the number grammar; false when one fails it.
  bool addIntTokens(const char* name, int32_t count, const char* const* tokens);
  bool addFloatTokens(const char* name, int32_t count, const char* const* tokens);
  // A parenthesised list of 1 to 4, 9 or 16 numbers; false (nothing
  // inserted) for any other value.
  bool addTuple(const char* name, const char* value);

  Imf::Header& header() { return header_; }

 private:
  Imf::Header& header_;
};

// Integer token: a first character of "-+0123456789", then digits only.
// Float token: the same first character, then "-+0123456789.e" only.
bool isIntToken(const char* text);
bool isFloatToken(const char* text);
bool parseIntTokens(int32_t count, const char* const* tokens, int32_t* values);
bool parseFloatTokens(int32_t count, const char* const* tokens, float* values);

// The extra-attribute text into a header, parsed with the "C" numeric locale
// on this thread whatever the user's locale.
KUtils::ErrorCode writeEXRHeaderAttributes(KUtils::ErrorCode& out, Imf::Header& header, const char* text);
