#pragma once
// The one hardened way JSON text becomes a RapidJSON document. Before the
// parser sees the text, a scan refuses raw NUL bytes (no JSON text holds
// them, and they would end an in-place parse early), lone low surrogate
// escapes (RapidJSON would store bytes that are no UTF-8) and nesting deeper
// than the caller allows (so neither the parser nor the document's
// destruction recurse without bound). Numbers reach the document as text and
// are converted with std::from_chars: RapidJSON's own full-precision
// conversion reads out of bounds on unusual inputs. A leading UTF-8
// byte-order mark, as editors write it, is skipped.

#include <rapidjson/document.h>

#include <cstddef>

namespace KUtils {

struct JsonTextOptions {
  // Arrays and objects nested deeper than this are refused.
  int maxDepth = 256;
  // Accept NaN, Inf and Infinity (signed) as numbers.
  bool nanAndInfinity = false;
};

// Where and why a text was refused; `message` is null on success.
struct JsonTextFault {
  size_t offset = 0;  // byte offset in the text as given (a skipped mark counts)
  const char* message = nullptr;  // RapidJSON's English text, or the scan's

  explicit operator bool() const { return message != nullptr; }
};

// Parses `size` bytes of `text` (no terminator needed) into `doc`, which is
// replaced. On a fault the document's content is unspecified.
JsonTextFault parseJsonText(rapidjson::Document& doc, const char* text, size_t size,
                            const JsonTextOptions& options = {});

}  // namespace KUtils
