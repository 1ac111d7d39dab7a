#pragma once
// Text rules of the XML document shared by its reader and writer.

#include <cstddef>
#include <string>
#include <string_view>

namespace KUtils::XmlText {

// Tab, line feed, carriage return and space.
inline constexpr std::string_view kWhitespace = "\t\n\r ";

std::string_view trim(std::string_view text);
// Writes `text` to `out` (room for text.size() bytes) with the five
// predefined entities replaced by their characters (any other '&' stays as
// written); returns the length written, which is never more.
size_t decodeInto(std::string_view text, char* out);
// Replaces &, <, ', " and > by their entities.
std::string escape(std::string_view text);
// Whether a tag or attribute name holds only valid characters.
bool isValidName(std::string_view name);
// Whether a and b are equal ignoring the case of ASCII letters.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace KUtils::XmlText
