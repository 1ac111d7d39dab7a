/*
 * Scans the text once, left to right, and hands each finished assignment to a sink chosen at
 * compile time. The public entry runs parse, which cuts out a name and a value and passes them to
 * store, and store picks the sink method from the form of the value. No state outlives a call, and
 * the first malformed assignment ends the scan with an error code.
 */
#pragma once
// The extra-attribute text: name=value assignments separated by ";", with
// whitespace (tab, line feed, carriage return, space) allowed around names,
// "=" and values. Integers, reals and parenthesised tuples become typed
// attributes of the sink; anything else a text, one pair of matching quotes
// removed. Positions in messages count from the first non-blank character.

#include <cstdlib>
#include <cstring>
#include <string>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"

template <class Sink>
class AttrParser {
 public:
  // Attributes are added in text order; those before a failure remain.
  static KUtils::ErrorCode WriteEXRExtraAttributes(KUtils::ErrorCode& out, Sink& sink, KUtils::CharString text) {
    out = parse(sink, text.ptr());
    return out;
  }

 private:
  static bool isBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
  // Skips the first character, which store has already tested, so "-12" passes the digits-only set
  // and becomes an integer, while "1.5" goes on to the float test.
  static bool allOf(const char* text, const char* set) {
    for (const char* c = text + 1; *c; ++c) {
      if (!std::strchr(set, *c)) return false;
    }
    return true;
  }

  static void store(Sink& sink, const std::string& name, std::string value) {
    // The value must not be empty, since strchr would also match the terminating zero; parse
    // rejects empty values beforehand.
    const bool numeric = std::strchr("-+0123456789", value[0]) != nullptr;
    if (numeric && allOf(value.c_str(), "0123456789")) {
      sink.addInt(name.c_str(), std::atoi(value.c_str()));
    } else if (numeric && allOf(value.c_str(), "-+0123456789.e")) {
      sink.addFloat(name.c_str(), static_cast<float>(std::atof(value.c_str())));
    } else if (!sink.addTuple(name.c_str(), value.c_str())) {
      // The length test keeps a lone quote from counting as both ends of a pair.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      sink.addString(name.c_str(), value.c_str());
    }
  }

  static std::string trimmed(const char* begin, const char* end) {
    while (end > begin && isBlank(end[-1])) --end;
    return std::string(begin, end);
  }

  static KUtils::ErrorCode parse(Sink& sink, const char* text) {
    // Null succeeds without attributes, whereas an empty or blank text enters the loop and fails
    // with -3 at position 0.
    if (!text) return {};
    while (isBlank(*text)) ++text;
    const char* const origin = text;
    const auto at = [origin](const char* p) { return static_cast<long long>(p - origin); };
    const char* c = text;
    const char* nameStart = c;
    const char* valueStart = nullptr;
    std::string name;
    for (;;) {
      const bool end = *c == '\0';
      // A null valueStart means a name is being read.
      if (!valueStart) {
        if (end) return KUtils::ErrorCode(Sink::kParserWhere, -3, "Unexpected end of stream at position %lld", at(c));
        if (*c == ';') return KUtils::ErrorCode(Sink::kParserWhere, -4, "Unexpected token '%c' at position %lld", *c, at(c));
        if (*c == '=') {
          name = trimmed(nameStart, c);
          if (name.empty()) {
            return KUtils::ErrorCode(Sink::kParserWhere, -1, "attribute name expected at position %lld", at(nameStart));
          }
          ++c;
          while (isBlank(*c)) ++c;
          // The loop resumes without advancing, so for "a=;" the semicolon at position 2 is still
          // seen and gives -2.
          valueStart = c;
          continue;
        }
      } else {
        if (*c == '=') return KUtils::ErrorCode(Sink::kParserWhere, -4, "Unexpected token '%c' at position %lld", *c, at(c));
        if (end || *c == ';') {
          const std::string value = trimmed(valueStart, c);
          if (value.empty()) {
            return KUtils::ErrorCode(Sink::kParserWhere, -2, "attribute value expected at position %lld", at(valueStart));
          }
          store(sink, name, value);
          if (end) return {};
          while (*c == ';' || isBlank(*c)) ++c;
          // Trailing separators are accepted: "a=1;;" succeeds, but "a=1;b" stores a and then
          // fails with -3 at position 5.
          if (*c == '\0') return {};
          nameStart = c;
          valueStart = nullptr;
          continue;
        }
      }
      ++c;
    }
  }
};
