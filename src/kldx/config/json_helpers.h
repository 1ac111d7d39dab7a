#pragma once
// The JSON files of the program (scene configurations, test suites, presets)
// and the typed members they are made of, over RapidJSON. Member names are
// copied into the allocator given. Readers check every member's kind: a
// member of another kind reads as absent.

#include <rapidjson/document.h>

#include <cstdint>
#include <string>

#include "kutils/strings/charstring.h"
#include "kutils/colour/color.h"
#include "kutils/errors/error_code.h"
#include "kutils/maths/vector.h"

namespace kldx {

using JsonAllocator = rapidjson::Document::AllocatorType;

// Reads and parses a whole file. Code -1 "Failed to open file %s for
// reading"; -2 "Failed to parse JSON file %s (at %d bytes): %s" with the byte
// offset and the parser's English text.
KUtils::ErrorCode loadRapidJSONDocFromFile(rapidjson::Document& doc, const char* path);
// Parses a text. Code -3 "empty or null string provided"; -4 "Failed to parse
// JSON string (at %d bytes): %s".
KUtils::ErrorCode loadRapidJSONDocFromCStr(rapidjson::Document& doc, const char* text);
// Writes the document indented by 4 spaces, arrays on one line, through a
// temporary file beside `path` renamed over it, so a failed save keeps the
// old file. Code -1 "Failed to open file %s for writing"; -2 "Failed to write
// JSON file %s" (a number that is not finite, or the disk refused).
KUtils::ErrorCode saveRapidJSONDocToFile(const char* path, const rapidjson::Value& doc);
// The value as compact text; false, with `out` cleared, when it holds a
// number that is not finite.
bool jsonValueToString(KUtils::CharString& out, const rapidjson::Value& value);

void addJsonInt(rapidjson::Value& object, const char* name, int32_t value, JsonAllocator& allocator);
void addJsonDouble(rapidjson::Value& object, const char* name, double value, JsonAllocator& allocator);
// Widened to double.
void addJsonFloat(rapidjson::Value& object, const char* name, float value, JsonAllocator& allocator);
void addJsonBool(rapidjson::Value& object, const char* name, bool value, JsonAllocator& allocator);
// 12 numbers: the matrix's three vectors (x, y, z each), then the offset.
void addJsonTransform(rapidjson::Value& object, const char* name, const KUtils::Transform& value,
                      JsonAllocator& allocator);
// Nothing for an empty string.
void addJsonString(rapidjson::Value& object, const char* name, const KUtils::CharString& value,
                   JsonAllocator& allocator);
// "type" -> the text; nothing for a null text.
void addJsonType(rapidjson::Value& object, const char* type, JsonAllocator& allocator);
// Appends x, y, z to an array.
void appendJsonVector(rapidjson::Value& array, const KUtils::Vector& value, JsonAllocator& allocator);
// Red, green, blue.
void jsonAddColor(rapidjson::Value& object, const char* name, const KUtils::Color& value, JsonAllocator& allocator);

// The member, or null when `value` is no object or has no such member.
const rapidjson::Value* jsonGetMember(const rapidjson::Value& value, const char* name);
// Each getter returns false, leaving `out` unchanged, when the member is
// absent or of another kind (arrays too short or holding non-numbers).
bool jsonGetInt(const rapidjson::Value& value, const char* name, int32_t& out);
bool jsonGetFloat(const rapidjson::Value& value, const char* name, float& out);
bool jsonGetDouble(const rapidjson::Value& value, const char* name, double& out);
bool jsonGetBool(const rapidjson::Value& value, const char* name, bool& out);
bool jsonGetString(const rapidjson::Value& value, const char* name, KUtils::CharString& out);
bool jsonGetTransform(const rapidjson::Value& value, const char* name, KUtils::Transform& out);
bool jsonGetPoint(const rapidjson::Value& value, const char* name, KUtils::Vector& out);
bool jsonGetColor(const rapidjson::Value& value, const char* name, KUtils::Color& out);
// The UTF-8 bytes of a string member.
bool jsonGetByteArray(const rapidjson::Value& value, const char* name, std::string& out);

}  // namespace kldx
