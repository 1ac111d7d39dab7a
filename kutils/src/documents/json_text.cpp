#include "kutils/documents/json_text.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace KUtils {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

JsonTextFault scanText(const char* text, size_t size, int maxDepth) {
  if (const void* nul = std::memchr(text, 0, size)) {
    return {static_cast<size_t>(static_cast<const char*>(nul) - text), "a NUL byte"};
  }
  int depth = 0;
  bool inString = false;
  size_t afterHighSurrogate = std::string::npos;
  for (size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        unsigned code = 0;
        if (i + 5 < size && text[i + 1] == 'u' &&
            std::from_chars(text + i + 2, text + i + 6, code, 16).ptr == text + i + 6) {
          if (code >= 0xDC00 && code <= 0xDFFF && i != afterHighSurrogate) {
            return {i, "a low surrogate escape without its high half"};
          }
          if (code >= 0xD800 && code <= 0xDBFF) afterHighSurrogate = i + 6;
        }
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return {i, "nested too deep"};
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return {};
}

// Builds the document from the reader's events, converting each number's
// text: a fraction or exponent gives a double, else the narrowest integer
// type. Text that is no number stops the parse.
class DocumentBuilder {
 public:
  DocumentBuilder(rapidjson::Document& doc, bool nanAndInfinity) : doc_(doc), nanAndInfinity_(nanAndInfinity) {}

  bool Null() { return doc_.Null(); }
  bool Bool(bool b) { return doc_.Bool(b); }
  bool Int(int i) { return doc_.Int(i); }
  bool Uint(unsigned u) { return doc_.Uint(u); }
  bool Int64(int64_t i) { return doc_.Int64(i); }
  bool Uint64(uint64_t u) { return doc_.Uint64(u); }
  bool Double(double d) { return doc_.Double(d); }
  // The text lies in the parse buffer, which dies with the parse: copied.
  bool String(const char* text, rapidjson::SizeType length, bool) { return doc_.String(text, length, true); }
  bool StartObject() { return doc_.StartObject(); }
  bool Key(const char* text, rapidjson::SizeType length, bool) { return doc_.Key(text, length, true); }
  bool EndObject(rapidjson::SizeType members) { return doc_.EndObject(members); }
  bool StartArray() { return doc_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) { return doc_.EndArray(elements); }

  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const char* end = text + length;
    const bool minus = length > 0 && text[0] == '-';
    // The common case first: a short integer.
    if (length > 0 && length < (minus ? 10u : 9u) + 1u) {
      int value = 0;
      const char* p = text + minus;
      while (p != end && *p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
      if (p == end && p != text + minus) return doc_.Int(minus ? -value : value);
    }
    const std::string_view number(text, length);
    const std::string_view body = number.substr(minus ? 1 : 0);
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    if (nanAndInfinity_) {
      if (body == "NaN") return doc_.Double(std::numeric_limits<double>::quiet_NaN());
      if (body == "Inf" || body == "Infinity") return doc_.Double(minus ? -kInfinity : kInfinity);
    }
    const bool real = number.find_first_of(".eE") != std::string_view::npos;
    if (!real) {
      int64_t i = 0;
      if (const auto [p, ec] = std::from_chars(text, end, i); ec == std::errc() && p == end) {
        return i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max()
                   ? doc_.Int(static_cast<int>(i))
                   : doc_.Int64(i);
      }
      uint64_t u = 0;
      if (const auto [p, ec] = std::from_chars(text, end, u); ec == std::errc() && p == end) return doc_.Uint64(u);
    }
    double d = 0.0;
    const auto [p, ec] = std::from_chars(text, end, d);
    if (p != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) return false;
    if (ec == std::errc::result_out_of_range) {
      // Beyond the double range: zero for a negative exponent, else infinity.
      const size_t e = number.find_first_of("eE");
      const bool tiny = e != std::string_view::npos && e + 1 < length && number[e + 1] == '-';
      d = tiny ? 0.0 : kInfinity;
      if (minus) d = -d;
    }
    return doc_.Double(d);
  }

 private:
  rapidjson::Document& doc_;
  bool nanAndInfinity_;
};

template <unsigned kFlags>
rapidjson::ParseResult parseInSitu(rapidjson::Document& doc, char* buffer, bool nanAndInfinity) {
  rapidjson::InsituStringStream input(buffer);
  rapidjson::ParseResult result;
  auto generate = [&](rapidjson::Document& target) {
    DocumentBuilder builder(target, nanAndInfinity);
    rapidjson::Reader reader;
    result = reader.Parse<kFlags>(input, builder);
    return !result.IsError();
  };
  doc.Populate(generate);
  return result;
}

}  // namespace

JsonTextFault parseJsonText(rapidjson::Document& doc, const char* text, size_t size,
                            const JsonTextOptions& options) {
  size_t skipped = 0;
  if (std::string_view(text, size).starts_with(kByteOrderMark)) skipped = kByteOrderMark.size();
  text += skipped;
  size -= skipped;
  if (JsonTextFault bad = scanText(text, size, options.maxDepth)) {
    bad.offset += skipped;
    return bad;
  }
  // Parsed in place in a copy, so that numbers reach the builder without
  // being copied again; the scan has refused NUL bytes, which would end it.
  // UTF-8 validation takes a sequence's continuation bytes before it looks
  // at them: NUL padding keeps a sequence cut by the end inside the buffer.
  std::string buffer(text, size);
  buffer.append(4, '\0');
  constexpr unsigned kFlags =
      rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag;
  const rapidjson::ParseResult result =
      options.nanAndInfinity
          ? parseInSitu<kFlags | rapidjson::kParseNanAndInfFlag>(doc, buffer.data(), true)
          : parseInSitu<kFlags>(doc, buffer.data(), false);
  if (!result.IsError()) return {};
  // The builder stops the parse only on a number it cannot convert.
  const char* message = result.Code() == rapidjson::kParseErrorTermination
                            ? "a number that is not valid"
                            : rapidjson::GetParseError_En(result.Code());
  return {result.Offset() + skipped, message};
}

}  // namespace KUtils
