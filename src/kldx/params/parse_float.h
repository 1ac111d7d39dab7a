#pragma once
// Locale-independent reading of decimal numbers from text files.

namespace kldx {

// Reads a number at *cursor: blanks and tabs, an optional sign, digits, an
// optional '.' with digits, an optional exponent ('e' or 'E', optional sign,
// digits; none counts as 0). Digits accumulate in single precision. A number
// is present when the first character after the sign is a digit or a '.'
// follows the integer digits ("." alone reads 0). *cursor always moves past
// what was consumed; `out` is written only when a number was present, and
// may then be infinite (or NaN for 0 with a huge exponent): callers that
// need finite values check.
bool parseFloat(const char** cursor, float& out);

}  // namespace kldx
